#pragma once
// The line-by-line format pre-check of a plain filing file against the table-definitions document.
#include "services/FindingAt.h"
#include "services/Parallel.h"

#include <QJsonObject>
#include <QString>
#include <functional>

class QObject;

// Receives the composed report text (lines ending in CR LF). Sender is always null.
using TPreCheckErrorEvent = std::function<void(QObject* Sender, const QString& Msg)>;

enum TPreCheckResult : int {
    pcrPassed = 0,      // nothing found (also: no such file, no document)
    pcrPieceCount = 1,  // only piece-count mismatches (over-long pieces possibly too)
    pcrFieldLength = 2, // all piece counts right, some piece too long (constraint findings appended)
    pcrStructure = 3,   // unknown table or card, short serial number, fewer than three pieces
    pcrConstraint = 5,  // only constraint findings
    pcrNotUtf8 = -1,    // the file is not valid UTF-8; nothing was reported
    pcrReadFailed = -2, // the file exists but cannot be read; nothing was reported
};

// How a pre-check ran.
struct TPreCheckRun
{
    Parallel::TSplitRun Split;
    bool ValidUtf8 = false;     // the whole file was read and is valid UTF-8
    QList<TFindingAt> Findings; // the lines of the report that name a fault, in its order
};

// Checks every line of FileName. Document may be null (absent). TableGroup is "X00", "C00", another table
// code, or empty. OnError, when set, is called at most once with the whole report; any result other than
// pcrPassed means the file must not be loaded. A malformed document raises EAppError. Run, when given, tells
// how the check ran. KnownUtf8 says the whole file was already judged valid UTF-8 (by the reading that wrote
// it), so one pass reads it without judging it again.
int PreCheckDataFile(const QString& FileName, const QJsonObject* Document, bool CheckFields, const QString& TableGroup,
                     const TPreCheckErrorEvent& OnError, TPreCheckRun* Run = nullptr, bool KnownUtf8 = false);
