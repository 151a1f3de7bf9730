#pragma once
// The framed text of the error list window (header, body, footer) and its save as a text file.
#include "services/UserFile.h"

#include <QByteArray>
#include <QString>

struct ErrorListHeading
{
    QString ban;          // business number of the file
    QString ext;          // ".X01"
    QString dataYear;     // "114"
    int versionMajor = 0; // product version of the program
    int versionMinor = 0;
    int versionRelease = 0;
    int versionBuild = 0;
    QString rocToday; // seven-digit ROC date of the list
};

// Kind "1" lists format errors, any other kind content errors. The body's lines may end with CR, LF or CR LF.
QString ComposeErrorList(const QString& errorText, const QString& kind, int count, const ErrorListHeading& heading);

// Today's seven-digit ROC date, or the date of SOURCE_DATE_EPOCH when set (reproducible lists).
QString ListDateStamp();

enum class SavedEncoding { Ansi, Utf8 };
// Writes the list in the ANSI code page (950). A list holding characters that code page cannot hold is written
// as UTF-8 with a byte order mark instead, so that nothing is lost; the result says which. Throws EAppError when
// the file cannot be written.
SavedEncoding SaveErrorListFile(const QString& path, const QString& text);

// What the message board shows of a report: its first `maxLines` lines and, when there are more, a line
// saying how many are left out (the whole report is still saved by the board's Save button).
inline constexpr int kMessageBoardMaxLines = 10000;
QString MessageBoardShownText(const QString& text, int maxLines = kMessageBoardMaxLines);
