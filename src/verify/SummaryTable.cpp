/*
 * Turns verification reports into tables: a summary with one line per file, as CSV or JSON, and a
 * list with one row per finding. SummaryLineOf reduces a report to its counts but does not fill in
 * the digest, which FileSha256 can supply. A negative count means that no number is known, and is
 * written as an empty cell in CSV and as null in JSON. Quoting happens only in CsvDocument, so the
 * functions that build rows hand over plain text.
 */
#include "SummaryTable.h"

#include "services/Platform.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

TSummaryLine SummaryLineOf(const QString& file, const VerifyReport& report, bool verified)
{
    TSummaryLine line;
    line.file = file;
    line.ban = report.ban;
    // A file that was not verified keeps the default outcome and counts, so it cannot pass for one
    // with zero errors.
    if (!verified)
        return line;
    line.outcome = OutcomeName(report.outcome);
    // Without an error list, zero is claimed only for an Ok outcome; otherwise codes keeps its
    // initial value.
    if (report.errorList)
        line.codes = report.errorList->count;
    else if (report.outcome == VerifyOutcome::Ok)
        line.codes = 0;
    // Counts occurrences, not codes: two findings with 3 and 2 occurrences give 5. Pre-check
    // findings are counted only when there are no such findings, and only for the outcomes named
    // below.
    if (!report.findings.isEmpty()) {
        line.lines = 0;
        for (const TErrMsgData& finding : report.findings)
            line.lines += finding.Err_Occurrences.size();
    } else if (report.outcome == VerifyOutcome::Ok || report.outcome == VerifyOutcome::FormatErrors ||
               report.outcome == VerifyOutcome::PrecheckFailed) {
        line.lines = report.precheckFindings.size();
    }
    return line;
}

QString SummaryOutcomeText(const QString& outcomeName)
{
    // The words of the lists' own titles where there is one.
    static const QList<QPair<QString, QString>> names = {
        {QStringLiteral("ok"), QStringLiteral("審核無誤")},
        {QStringLiteral("content-errors"), QStringLiteral("資料內容錯誤")},
        {QStringLiteral("format-errors"), QStringLiteral("資料格式錯誤")},
        {QStringLiteral("precheck-failed"), QStringLiteral("格式檢查有誤")},
        {QStringLiteral("wrong-year"), QStringLiteral("非本年度資料")},
        {QStringLiteral("empty"), QStringLiteral("無任何資料")},
        {QStringLiteral("bom"), QStringLiteral("含 UTF-8 BOM 符號")},
        {QStringLiteral("undecodable"), QStringLiteral("非 UTF-8 編碼")},
        {QStringLiteral("unreadable"), QStringLiteral("無法讀取")},
        {QStringLiteral("needs-van"), QStringLiteral("需要稅籍編號")},
    };
    if (outcomeName.isEmpty())
        return QStringLiteral("未審核（已中斷）");
    for (const auto& [name, text] : names)
        if (name == outcomeName)
            return text;
    // A name missing from the table is shown as it is, so a new outcome still appears in the
    // summary.
    return outcomeName;
}

// The columns must stay in the order in which SummaryCells fills them.
QStringList SummaryHeader()
{
    return {QStringLiteral("檔案"),       QStringLiteral("統一編號"), QStringLiteral("審核結果"),
            QStringLiteral("錯誤項目數"), QStringLiteral("錯誤行數"), QStringLiteral("SHA-256")};
}

QStringList SummaryCells(const TSummaryLine& line)
{
    // An empty cell keeps an unknown count apart from a real 0.
    const auto count = [](qint64 n) { return n < 0 ? QString() : QString::number(n); };
    return {line.file, line.ban, SummaryOutcomeText(line.outcome), count(line.codes), count(line.lines), line.sha256};
}

QByteArray SummaryCsv(const QList<TSummaryLine>& lines)
{
    QList<QStringList> rows;
    for (const TSummaryLine& line : lines)
        rows.append(SummaryCells(line));
    return CsvDocument(SummaryHeader(), rows);
}

QByteArray SummaryJson(const QList<TSummaryLine>& lines)
{
    const auto countOrNull = [](qint64 n) { return n < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(n); };
    QJsonArray files;
    // For a file without an outcome the name is null, while outcomeText still carries the words
    // for an interrupted run.
    for (const TSummaryLine& line : lines)
        files.append(QJsonObject{
            {QStringLiteral("file"), line.file},
            {QStringLiteral("ban"), line.ban},
            {QStringLiteral("outcome"), line.outcome.isEmpty() ? QJsonValue(QJsonValue::Null) : line.outcome},
            {QStringLiteral("outcomeText"), SummaryOutcomeText(line.outcome)},
            {QStringLiteral("errorCodes"), countOrNull(line.codes)},
            {QStringLiteral("findingLines"), countOrNull(line.lines)},
            {QStringLiteral("sha256"), line.sha256.isEmpty() ? QJsonValue(QJsonValue::Null) : line.sha256},
        });
    return QJsonDocument(QJsonObject{{QStringLiteral("schemaVersion"), 2}, {QStringLiteral("files"), files}})
        .toJson(QJsonDocument::Indented);
}

// FindingRows fills its cells in this order; change both together.
QStringList FindingsHeader()
{
    return {QStringLiteral("檔案"), QStringLiteral("統一編號"), QStringLiteral("錯誤代號"),
            QStringLiteral("行號"), QStringLiteral("欄位"),     QStringLiteral("說明")};
}

// Gives one entry per occurrence, so a finding without occurrences adds none. Pre-check findings
// follow with an empty code, as they carry none.
QList<ErrorListFinding> FindingsOf(const VerifyReport& report)
{
    QList<ErrorListFinding> findings;
    for (const TErrMsgData& finding : report.findings)
        for (const TErrOccurrence& occurrence : finding.Err_Occurrences)
            findings.append({TError::GetStringId(finding.Err_ID), occurrence.Line, occurrence.Field,
                             finding.OccurrenceText(occurrence).toString().trimmed(), occurrence.FieldId});
    for (const TFindingAt& finding : report.precheckFindings)
        findings.append({QString(), finding.line, finding.field, finding.text});
    return findings;
}

QList<QStringList> FindingRows(const QString& file, const QString& ban, const QList<ErrorListFinding>& findings)
{
    QList<QStringList> rows;
    // A negative line number means the finding names no line, and its cell stays empty.
    for (const ErrorListFinding& finding : findings)
        rows.append({file, ban, finding.code, finding.line < 0 ? QString() : QString::number(finding.line),
                     finding.field, finding.text});
    return rows;
}

QList<QStringList> FindingRows(const QString& file, const VerifyReport& report)
{
    return FindingRows(file, report.ban, FindingsOf(report));
}

QString CsvCell(const QString& text)
{
    QString cell = text;
    // Spreadsheet programs may run a cell with such a first character as a formula; the apostrophe
    // makes it text. It applies to plain values too: "-5" becomes "'-5".
    if (!cell.isEmpty() && QStringView(u"=+-@\t\r").contains(cell.front()))
        cell.prepend(u'\'');
    // Tested after the apostrophe is added, so that it ends up inside the quotes: =A1,2 becomes
    // "'=A1,2". Inner quotes are doubled, so a"b becomes "a""b".
    if (!cell.contains(u',') && !cell.contains(u'"') && !cell.contains(u'\n') && !cell.contains(u'\r'))
        return cell;
    return u'"' + cell.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

QByteArray CsvDocument(const QStringList& header, const QList<QStringList>& rows)
{
    // The byte order mark lets spreadsheet programs recognise the file as UTF-8.
    QByteArray out = QByteArrayLiteral("\xEF\xBB\xBF");
    const auto add = [&out](const QStringList& cells) {
        QStringList quoted;
        for (const QString& cell : cells)
            quoted << CsvCell(cell);
        out += quoted.join(u',').toUtf8() + "\r\n";
    };
    add(header);
    for (const QStringList& row : rows)
        add(row);
    return out;
}

// Gives the digest as 64 lowercase hex digits, or an empty string when the file cannot be opened
// or read; SummaryJson writes that as null.
QString FileSha256(const QString& path)
{
    // Only a regular file: a FIFO or a device would never end.
    QFile file;
    qint64 size = 0;
    if (Platform::OpenRegularFile(path, file, size) != Platform::TOpenResult::Opened)
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // False when reading stops before the end, so the digest of a partly read file is not
    // returned.
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}
