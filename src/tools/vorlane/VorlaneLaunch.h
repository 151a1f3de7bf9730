#pragma once
// The launcher's reading of its hand-off document: which program to start, checked, without starting it.
#include <QString>
#include <QStringList>

// Reads the document and returns the absolute path of the executable program it names. Raises EAppError
// with the text to show when the document is missing, broken or names no program that can be started.
QString VorlaneProgramOf(const QString& documentPath);

// The arguments to start that program with: "VorlaneSuccess", then the files the document carries. Raises
// EAppError when a file is not an absolute path: nothing but a file may follow, never an option.
QStringList VorlaneArgumentsOf(const QString& documentPath);
