#pragma once
// The launcher's reading of its hand-off document: which program to start, checked, without starting it.
#include <QString>

// Reads the document and returns the absolute path of the executable program it names. Raises EAppError
// with the text to show when the document is missing, broken or names no program that can be started.
QString VorlaneProgramOf(const QString& documentPath);
