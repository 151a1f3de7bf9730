#pragma once
// Where one finding of a report lies, for scripts and spreadsheets: kept beside the report's text as the
// check finds it, so nothing has to pick the text apart afterwards.
#include <QString>

struct TFindingAt
{
    qint64 line = -1; // the file's line, 1-based; -1 when the finding is about the whole file
    int column = -1;  // the "|" piece, 1-based; -1 when the report names none
    QString field;    // the field's name as the report names it; empty when it names none
    QString text;     // the report's own line, without its line end
};
