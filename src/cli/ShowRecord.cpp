/*
 * Pairs one line of a "|"-separated filing file with its card's field definitions and attaches a
 * verification's findings to the fields they concern. RecordAtLine does the reading and matching
 * and fills a TShownRecord; RecordText and WriteRecordJson only format that record. An empty table
 * or name, or a maxLength of -1, carries "not defined" from the first step to both outputs.
 */
#include "ShowRecord.h"

#include "cli/JsonLineWriter.h"
#include "formatdefs/TableDefinitions.h"
#include "services/Utf8Bytes.h"
#include "verify/BaseLib.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

namespace {

// The name a definition gives, without the list of its values ("適用法條 ('3700', …)").
QString fieldName(const QString& comment)
{
    // Only a bracket after the first character cuts the text, so a comment that begins with " ("
    // is kept whole instead of giving an empty name.
    const qsizetype values = comment.indexOf(QStringLiteral(" ("));
    return (values > 0 ? comment.left(values) : comment).trimmed();
}

// Removes blanks inside the text as well as at its ends, so two spellings of a name that differ
// only in spacing compare equal.
QString withoutBlanks(QString text)
{
    text.remove(u' ');
    text.remove(QChar(0x3000));
    return text;
}

// Whether a finding's field is this one: by its name, or by its start ("本年度抵減稅額" for the field with "(O)").
bool sameField(const QString& defined, const QString& named)
{
    const QString a = withoutBlanks(defined);
    const QString b = withoutBlanks(named);
    // The empty name must be refused first: every text starts with an empty one, so a finding
    // without a field name would land on the first field.
    return !b.isEmpty() && (a == b || a.startsWith(b));
}

// The messages spell some names with one character of their own ("適用法律" for 適用法條, "目地事業…" for 目的事業…).
bool nearlySameField(const QString& defined, const QString& named)
{
    const QString a = withoutBlanks(defined);
    const QString b = withoutBlanks(named);
    // Characters are compared place by place, so the lengths must agree. Below four characters one
    // difference is too large a share of the name to count as a misspelling.
    if (a.size() != b.size() || a.size() < 4)
        return false;
    int differing = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        differing += a.at(i) != b.at(i) ? 1 : 0;
    // Exactly one: 適用法律 against 適用法條 differs only in the last character and matches. Equal names
    // give 0 and fail here, which does no harm because sameField is tried before.
    return differing == 1;
}

// The result is a view into the caller's characters, so it must be copied before that text goes
// away, as the toString() in RecordAtLine does.
QStringView trimmedWords(QStringView text)
{
    while (!text.isEmpty() && (text.front().isSpace() || text.front() == QChar(0x3000)))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == QChar(0x3000)))
        text.chop(1);
    return text;
}

} // namespace

// Lines count from 1. With a null report the record is still built, only without findings. Each
// failure returns nullopt with the reason in `problem`.
std::optional<TShownRecord> RecordAtLine(const QString& file, qint64 line, const VerifyReport* report, QString& problem)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("無法開啟檔案（%1）。 Cannot open the file.").arg(input.errorString());
        return std::nullopt;
    }
    QByteArray wanted;
    qint64 count = 0;
    while (!input.atEnd()) {
        QByteArray text = input.readLine();
        // A blank line still holds its line end, so an empty result together with an error means a
        // failed read; leaving here keeps such a read from being counted as a line.
        if (text.isEmpty() && input.error() != QFileDevice::NoError)
            break;
        ++count;
        if (count == line) {
            // Takes off LF and CRLF alike; a CR left behind would become part of the last field's
            // value and length.
            while (text.endsWith('\n') || text.endsWith('\r'))
                text.chop(1);
            wanted = text;
            break;
        }
    }
    // Tested before the count, because a failed read also leaves the count short and would be
    // reported as a file with too few lines.
    if (input.error() != QFileDevice::NoError) {
        problem = QStringLiteral("無法讀取檔案（%1）。 Cannot read the file.").arg(input.errorString());
        return std::nullopt;
    }
    if (count < line) {
        problem = QStringLiteral("檔案只有 %1 行，沒有第 %2 行。 The file has %1 lines; there is no line %2.")
                      .arg(count)
                      .arg(line);
        return std::nullopt;
    }
    // Checked on the raw bytes: decoding first would replace bad bytes with substitute characters
    // and hide the problem.
    if (!Utf8Bytes::IsValid(wanted)) {
        problem = QStringLiteral("第 %1 行不是 UTF-8 文字（加密檔請先解密）。 Line %1 is not UTF-8 text; --show reads "
                                 "plain filing files only.")
                      .arg(line);
        return std::nullopt;
    }

    TShownRecord record;
    record.line = line;
    // Splitting the bytes cannot cut a character in two, since no byte of a multi-byte UTF-8
    // character equals "|". Empty pieces are kept, so positions stay equal to field numbers.
    const QList<QByteArray> pieces = wanted.split('|');
    // The line's table as the pre-check tells it: the kind of card in the third piece, the card by its number.
    const QByteArray kind = pieces.size() > 2 ? pieces.at(2) : QByteArray();
    const QString table = kind == "1"   ? QStringLiteral("X01")
                          : kind == "2" ? QStringLiteral("X02")
                                        : QStringLiteral("X00");
    QJsonObject card;
    // If the definitions cannot be loaded, the card stays empty and the fields are shown by number
    // only.
    if (const std::optional<QJsonObject> document = LoadTableDefinitions()) {
        const QJsonObject subTables = document->value(QStringLiteral("tableDefinitions"))
                                          .toObject()
                                          .value(table)
                                          .toObject()
                                          .value(QStringLiteral("subTables"))
                                          .toObject();
        const QString serial = pieces.size() > 1 ? QString::fromUtf8(pieces.at(1)) : QString();
        // A card number without an entry of its own falls back to the table's "serialNo" entry; if
        // that is absent too, the object is empty.
        card = subTables.value(subTables.contains(serial) ? serial : QStringLiteral("serialNo")).toObject();
    }
    const QJsonObject definitions = card.value(QStringLiteral("definitions")).toObject();
    if (!definitions.isEmpty()) {
        record.table = table;
        record.card = card.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("comment")).toString();
    }
    // Covers the longer side. Five pieces against eight definitions give eight fields, the last
    // three named but empty; eight pieces against five give three nameless fields with maxLength
    // -1.
    const qsizetype fields = std::max<qsizetype>(pieces.size(), definitions.size());
    for (qsizetype i = 0; i < fields; ++i) {
        TShownField field;
        field.number = static_cast<int>(i) + 1;
        const QJsonObject definition = definitions.value(QString::number(field.number)).toObject();
        if (!definition.isEmpty()) {
            field.name = fieldName(definition.value(QStringLiteral("comment")).toString());
            field.maxLength = definition.value(QStringLiteral("length")).toInt(-1);
        }
        if (i < pieces.size()) {
            field.value = QString::fromUtf8(pieces.at(i));
            field.length = Utf8Bytes::Utf16Length(pieces.at(i));
        }
        record.fields.append(field);
    }

    // The findings about this line: on the field they name where it is one of the record's.
    auto place = [&record](const QString& id, const QString& named, int column, const QString& text) {
        // The matcher is the outer loop, so every field is tried for a proper match before any is
        // tried for a near one. A column of 0 or more decides by number alone and the name is
        // ignored; -1 means go by name. The first hit takes the finding, so it is never listed
        // twice.
        for (const auto& matches : {sameField, nearlySameField})
            for (TShownField& field : record.fields)
                if (field.number == column || (column < 0 && matches(field.name, named))) {
                    field.findings.append({id, text});
                    return;
                }
        record.otherFindings.append({id, text});
    };
    // Verification findings are placed before the pre-check's, which fixes their order on a field
    // that has both. The pre-check's carry an empty code.
    if (report) {
        for (const TErrMsgData& finding : report->findings)
            for (const TErrOccurrence& occurrence : finding.Err_Occurrences)
                if (occurrence.Line == line)
                    place(TError::GetStringId(finding.Err_ID), occurrence.Field, -1,
                          trimmedWords(finding.OccurrenceText(occurrence)).toString());
        for (const TFindingAt& finding : report->precheckFindings)
            if (finding.line == line)
                place(QString(), finding.field, finding.column, finding.text);
    }
    return record;
}

// Gives a heading, then one line per field with "* " in front of those with findings, then the
// findings that fit no field. A field shows its length against the defined one, such as 4/10, or
// 4/- when none is defined.
QString RecordText(const QString& file, const TShownRecord& record)
{
    QString text = QStringLiteral("== %1: 第 %2 行 line %2: ").arg(QDir::toNativeSeparators(file)).arg(record.line);
    text += record.table.isEmpty() ? QStringLiteral("無此表定義 no definition fits the line")
                                   : record.table + u' ' + record.card;
    text += u'\n';
    auto findingText = [](const std::pair<QString, QString>& finding) {
        return (finding.first.isEmpty() ? QString() : finding.first + u' ') + finding.second;
    };
    for (const TShownField& field : record.fields) {
        text += field.findings.isEmpty() ? QStringLiteral("  ") : QStringLiteral("* ");
        text += QStringLiteral("%1 %2：【%3】 %4/%5")
                    .arg(field.number, 2)
                    .arg(field.name.isEmpty() ? QStringLiteral("（未定義 not defined）") : field.name, field.value)
                    .arg(field.length)
                    .arg(field.maxLength < 0 ? QStringLiteral("-") : QString::number(field.maxLength));
        for (const auto& finding : field.findings)
            text += QStringLiteral("  ← ") + findingText(finding);
        text += u'\n';
    }
    for (const auto& finding : record.otherFindings)
        text += QStringLiteral("  ← ") + findingText(finding) + u'\n';
    return text;
}

// Members are written in alphabetical order at each level, so a new one belongs at its sorted
// place. What the record marks as empty or -1 for table, card, name, maxLength and finding code
// goes out as JSON null.
void WriteRecordJson(const QString& file, const QString& ban, const TShownRecord& record,
                     const std::function<void(const QString&)>& sink)
{
    TJsonLineWriter json(sink);
    auto findings = [&json](const QList<std::pair<QString, QString>>& list) {
        json.BeginArray();
        for (const auto& finding : list) {
            json.BeginObject();
            if (finding.first.isEmpty())
                json.NullMember(u"id");
            else
                json.Member(u"id", finding.first);
            json.Member(u"text", finding.second);
            json.EndObject();
        }
        json.EndArray();
    };
    json.BeginObject();
    json.Member(u"ban", ban);
    json.Key(u"card");
    // The test is on the table, not the card text: a defined card without a description gives an
    // empty string, not null.
    if (record.table.isEmpty())
        json.Null();
    else
        json.String(record.card);
    json.Key(u"fields");
    json.BeginArray();
    for (const TShownField& field : record.fields) {
        json.BeginObject();
        json.Key(u"findings");
        findings(field.findings);
        json.Member(u"length", field.length);
        json.Key(u"maxLength");
        if (field.maxLength < 0)
            json.Null();
        else
            json.Int(field.maxLength);
        json.Key(u"name");
        if (field.name.isEmpty())
            json.Null();
        else
            json.String(field.name);
        json.Member(u"number", field.number);
        json.Member(u"value", field.value);
        json.EndObject();
    }
    json.EndArray();
    json.Member(u"file", file);
    json.Member(u"line", record.line);
    json.Key(u"otherFindings");
    findings(record.otherFindings);
    json.Member(u"schemaVersion", 2);
    json.Key(u"table");
    if (record.table.isEmpty())
        json.Null();
    else
        json.String(record.table);
    json.EndObject();
}
