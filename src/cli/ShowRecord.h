#pragma once
// x01check --show LINE FILE: one record of a plain filing file with the names of its fields from the table
// definitions, and the fields the file's findings name marked.
#include "verify/VerifyRun.h"

#include <QString>
#include <functional>

// One field of the record.
struct TShownField
{
    int number = 0;       // the "|" piece, 1-based
    QString name;         // the field's name in the table definitions (empty for a piece beyond them)
    QString value;        // the piece as the line holds it
    qsizetype length = 0; // the piece's length as the pre-check counts it
    int maxLength = -1;   // the definitions' length; -1 for a piece beyond them
    QList<std::pair<QString, QString>> findings; // error code (empty for a format line) and text
};

struct TShownRecord
{
    qint64 line = 0;
    QString table; // "X00", "X01", "X02"; empty when no definition fits the line
    QString card;  // the card's description in the definitions
    QList<TShownField> fields;
    QList<std::pair<QString, QString>> otherFindings; // findings about the line that name no field of it
};

// The record at `line` of the plain filing `file`, with the findings of its verification; nullopt with
// `problem` set when the line cannot be shown.
std::optional<TShownRecord> RecordAtLine(const QString& file, qint64 line, const VerifyReport* report,
                                         QString& problem);

// The record as text lines, and as one JSON object (the "record" object of the report schema).
QString RecordText(const QString& file, const TShownRecord& record);
void WriteRecordJson(const QString& file, const QString& ban, const TShownRecord& record,
                     const std::function<void(const QString&)>& sink);
