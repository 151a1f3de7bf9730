#pragma once
// The summary table of a batch, one writer for the desktop's summary window and x01check --summary: the same
// words, columns and CSV. Also the table of findings, one row per line a finding names, and the CSV cells
// every table here is written with.
#include "verify/VerifyRun.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One file's line of the summary.
struct TSummaryLine
{
    QString file; // as shown
    QString ban;
    QString outcome;   // OutcomeName; empty for a file a stopped batch did not verify
    int codes = -1;    // error codes listed ("合計錯誤項目"); -1: the outcome has no list
    qint64 lines = -1; // lines the findings name; -1: the outcome has no findings
    QString sha256;    // of the file's bytes, lower-case hex; empty when it cannot be read
};

// The line of a verified file (or one a stopped batch did not reach). The hash is left to the caller.
TSummaryLine SummaryLineOf(const QString& file, const VerifyReport& report, bool verified = true);
// The outcome in the summary's words: 審核無誤, 資料內容錯誤, 資料格式錯誤, …; 未審核（已中斷） for none.
QString SummaryOutcomeText(const QString& outcomeName);
// 檔案, 統一編號, 審核結果, 錯誤項目數, 錯誤行數, SHA-256
QStringList SummaryHeader();
QStringList SummaryCells(const TSummaryLine& line);
QByteArray SummaryCsv(const QList<TSummaryLine>& lines);
// The same table as one JSON document: {"schemaVersion": 2, "files": [...]}.
QByteArray SummaryJson(const QList<TSummaryLine>& lines);

// 檔案, 統一編號, 錯誤代號, 行號, 欄位, 說明
QStringList FindingsHeader();
// One row per occurrence of a content finding, per pre-check or loading finding line.
QList<QStringList> FindingRows(const QString& file, const VerifyReport& report);
// The same lines as data, in the same order.
QList<ErrorListFinding> FindingsOf(const VerifyReport& report);
// The rows of those lines, as FindingRows writes them.
QList<QStringList> FindingRows(const QString& file, const QString& ban, const QList<ErrorListFinding>& findings);

// A cell as CSV writes it: quoted when it holds a comma, a quote or a line end, and with a leading apostrophe
// when a spreadsheet would take it for a formula (=, +, -, @, a tab or a CR first).
QString CsvCell(const QString& text);
// Rows as a CSV file: UTF-8 with a byte order mark, CR LF line ends.
QByteArray CsvDocument(const QStringList& header, const QList<QStringList>& rows);

// The SHA-256 of a file's bytes in lower-case hex; empty when it cannot be read.
QString FileSha256(const QString& path);
