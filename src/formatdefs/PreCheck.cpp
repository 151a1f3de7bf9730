#include "PreCheck.h"

#include "FieldConstraint.h"
#include "services/AppError.h"
#include "services/TAXFunSys.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QStringDecoder>
#include <QStringList>
#include <memory>
#include <vector>

namespace {

struct TFieldRule
{
    int Length = 0;
    QStringList Constraints;
    QString RangeText;
};

using TCardRules = std::vector<TFieldRule>;

// One table of the document with the field lists of the cards used so far, so that a card's definitions are
// walked once per run and not once per line.
struct TTableRules
{
    bool WithSerialNo = false;
    QJsonObject SubTables;
    QHash<QString, std::shared_ptr<const TCardRules>> Cards;
};

[[noreturn]] void RaiseBadDocument(const QString& table)
{
    RaiseAppError(QStringLiteral("表格定義文件內容有誤，無法檢查表號 ") + table + QStringLiteral(" 的資料！"));
}

class TCardResolver
{
public:
    explicit TCardResolver(QJsonObject tableDefinitions) : m_tableDefinitions(std::move(tableDefinitions)) {}

    // The rules of table T's card for serial number S, or null when the table or the card is not defined.
    const TCardRules* Find(const QString& table, const QString& serial)
    {
        TTableRules* rules = Table(table);
        if (!rules)
            return nullptr;
        if (const auto hit = rules->Cards.constFind(serial); hit != rules->Cards.cend())
            return hit->get();
        if (rules->SubTables.contains(serial))
            return Card(*rules, table, serial);
        if (!rules->WithSerialNo)
            return nullptr;
        return Card(*rules, table, QStringLiteral("serialNo"));
    }

private:
    TTableRules* Table(const QString& table)
    {
        if (const auto hit = m_tables.find(table); hit != m_tables.end())
            return hit->get();
        const QJsonValue value = m_tableDefinitions.value(table);
        std::shared_ptr<TTableRules> rules;
        if (!value.isUndefined()) {
            const QJsonObject object = value.toObject();
            const QJsonValue withSerialNo = object.value(QLatin1String("subTableWithSerialNo"));
            const QJsonValue subTables = object.value(QLatin1String("subTables"));
            if (!value.isObject() || !withSerialNo.isBool() || !subTables.isObject())
                RaiseBadDocument(table);
            rules = std::make_shared<TTableRules>();
            rules->WithSerialNo = withSerialNo.toBool();
            rules->SubTables = subTables.toObject();
        }
        return m_tables.insert(table, std::move(rules))->get();
    }

    // Resolves a card key once; a missing key is remembered as undefined.
    const TCardRules* Card(TTableRules& rules, const QString& table, const QString& key)
    {
        if (const auto hit = rules.Cards.constFind(key); hit != rules.Cards.cend())
            return hit->get();
        std::shared_ptr<const TCardRules> card;
        const QJsonValue value = rules.SubTables.value(key);
        if (!value.isUndefined())
            card = ResolveCard(value, table);
        rules.Cards.insert(key, card);
        return card.get();
    }

    static std::shared_ptr<const TCardRules> ResolveCard(const QJsonValue& cardValue, const QString& table)
    {
        const QJsonValue definitions = cardValue.toObject().value(QLatin1String("definitions"));
        if (!definitions.isObject())
            RaiseBadDocument(table);
        const QJsonObject fields = definitions.toObject();
        auto card = std::make_shared<TCardRules>();
        card->reserve(fields.size());
        for (qsizetype i = 1; i <= fields.size(); ++i) {
            const QJsonValue field = fields.value(QString::number(i));
            const QJsonValue length = field.toObject().value(QLatin1String("length"));
            if (!field.isObject() || !length.isDouble())
                RaiseBadDocument(table);
            const QJsonObject object = field.toObject();
            TFieldRule rule;
            rule.Length = length.toInt();
            if (object.contains(QLatin1String("range")))
                rule.RangeText = object.value(QLatin1String("range")).toString();
            else if (object.contains(QLatin1String("decdefinition")))
                rule.RangeText = object.value(QLatin1String("decdefinition")).toString();
            if (object.contains(QLatin1String("constraint"))) {
                const QJsonValue words = object.value(QLatin1String("constraint"));
                if (!words.isArray())
                    RaiseBadDocument(table);
                for (const QJsonValue& word : words.toArray())
                    rule.Constraints.append(word.toString());
            }
            card->push_back(std::move(rule));
        }
        return card;
    }

    QJsonObject m_tableDefinitions;
    QHash<QString, std::shared_ptr<TTableRules>> m_tables;
};

// The words are evaluated in order up to the first failure; the message is that of the list's last word.
QString ConstraintMessage(const QString& word, int lineNo, int fieldNo, const QString& value, const QString& range)
{
    const QString prefix = QStringLiteral("         媒體檔第") + QString::number(lineNo) + QStringLiteral("行的第") +
                           QString::number(fieldNo);
    const QString tail = QStringLiteral("，【") + value + QStringLiteral("】並未在定義範圍之內");
    if (word == QLatin1String("ASCII"))
        return prefix + QStringLiteral("欄位定義應不得有全形字，【") + value + QStringLiteral("】當中包含全形字元");
    if (word == QLatin1String("NONASCII"))
        return prefix + QStringLiteral("欄位定義應全為中文或全形字，【") + value + QStringLiteral("】當中包含半形字元");
    if (word == QLatin1String("NUMBER"))
        return prefix + QStringLiteral("欄位定義應為數字，【") + value + QStringLiteral("】當中包含非數字之字元");
    if (word == QLatin1String("INTRANGE"))
        return prefix + QStringLiteral("欄位定義應為數字，並介於") +
               QString(range).replace(QLatin1String(".."), QStringLiteral("到")) + QStringLiteral("之間，【") + value +
               QStringLiteral("】並未在定義範圍之內");
    if (word == QLatin1String("FLOATALLLENGTH"))
        return prefix + QStringLiteral("欄位定義應為數字，其整數長度應小於或等於") +
               QString(range).replace(u'.', QStringLiteral("，而小數的長度應小於或等於")) + tail;
    const qsizetype dot = range.indexOf(u'.');
    if (word == QLatin1String("FLOATINTLENGTH"))
        return prefix + QStringLiteral("欄位定義應為數字，其整數長度應小於或等於") +
               (dot < 0 ? range : range.left(dot)) + tail;
    if (word == QLatin1String("FLOATDECLENGTH"))
        return prefix + QStringLiteral("欄位定義應為數字，其小數長度應小於或等於") +
               (dot < 0 ? QString() : range.mid(dot + 1)) + tail;
    return {};
}

QString JoinLines(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + QLatin1String("\r\n");
    return text;
}

QStringList Framed(const QStringList& constraintLines)
{
    if (constraintLines.isEmpty())
        return {};
    return QStringList{QStringLiteral("【00】   格式檢查錯誤")} + constraintLines + QStringList{QString(70, u'_')};
}

// Lines end at CR LF, CR or LF; text after the last line end is a line too.
std::vector<QStringView> SplitLines(QStringView text)
{
    std::vector<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.push_back(text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.sliced(start));
    return lines;
}

} // namespace

int PreCheckDataFile(const QString& FileName, const QJsonObject* Document, bool CheckFields, const QString& TableGroup,
                     const TPreCheckErrorEvent& OnError)
{
    if (!QFileInfo(FileName).isFile() || !Document)
        return pcrPassed;

    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return pcrReadFailed;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return pcrReadFailed;
    file.close();

    // Stateless: a sequence cut off at the end of the file is an error too. A leading byte order mark is skipped.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return pcrNotUtf8;

    TCardResolver resolver(Document->value(QLatin1String("tableDefinitions")).toObject());
    QStringList structural;
    QStringList constraints;
    bool allLinesFit = true;
    bool noStructuralProblem = true;
    bool allPiecesFit = true;

    const std::vector<QStringView> lines = SplitLines(text);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const int lineNo = static_cast<int>(index) + 1;
        const QString lineText = QString::number(lineNo);
        const QStringView line = lines[index];
        const QList<QStringView> pieces = line.isEmpty() ? QList<QStringView>() : line.split(u'|');
        if (pieces.size() < 3) {
            structural << QStringLiteral("第") + lineText + QStringLiteral("行, 表號, 流水號無此表定義");
            allLinesFit = noStructuralProblem = false;
            continue;
        }

        QString table;
        QString serial = pieces.at(1).toString();
        if (TableGroup == QLatin1String("X00") || TableGroup == QLatin1String("C00")) {
            const QString prefix = TableGroup.left(1);
            if (pieces.at(2) == u"1")
                table = prefix + QStringLiteral("01");
            else if (pieces.at(2) == u"2")
                table = prefix + QStringLiteral("02");
            else
                table = TableGroup;
        } else if (!TableGroup.isEmpty()) {
            table = TableGroup;
        } else {
            table = pieces.at(1).toString();
            serial = pieces.at(2).toString();
        }
        const QString where = QStringLiteral("第") + lineText + QStringLiteral("行, 表號: ") + table +
                              QStringLiteral(", 流水號: ") + serial;

        if (!TableGroup.isEmpty() && serial.size() != 7) {
            structural << where + QStringLiteral(" 流水號位數不足");
            allLinesFit = noStructuralProblem = false;
        }

        const TCardRules* card = resolver.Find(table, serial);
        if (!card) {
            structural << where + QStringLiteral(" 無此表定義");
            allLinesFit = noStructuralProblem = false;
            continue;
        }

        const qsizetype m = static_cast<qsizetype>(card->size());
        const qsizetype n = pieces.size();
        if (n != m) {
            structural << where + QStringLiteral(": 欄位個數為:") + QString::number(n) + QStringLiteral(", 與定義的") +
                              QString::number(m) + QStringLiteral("個欄位相異");
            allLinesFit = allPiecesFit = false;
            WriteDebugLog(
                QStringLiteral("Line %1: table count = %2PIO count = %3, Not Match").arg(lineNo).arg(m).arg(n), 0);
            continue;
        }
        if (!CheckFields)
            continue;

        for (qsizetype i = 0; i < m; ++i) {
            const TFieldRule& rule = (*card)[static_cast<std::size_t>(i)];
            const QStringView piece = pieces.at(i);
            const int fieldNo = static_cast<int>(i) + 1;
            if (!rule.Constraints.isEmpty()) {
                const QString value = piece.toString();
                bool passed = true;
                for (const QString& word : rule.Constraints) {
                    if (!CheckFieldConstraint(value, word, rule.RangeText)) {
                        passed = false;
                        break;
                    }
                }
                if (!passed) {
                    const QString message =
                        ConstraintMessage(rule.Constraints.last(), lineNo, fieldNo, value, rule.RangeText);
                    if (!message.isEmpty())
                        constraints << message;
                }
            }
            if (piece.size() > rule.Length) {
                allPiecesFit = false;
                structural << where + QStringLiteral("的第") + QString::number(fieldNo) +
                                  QStringLiteral("欄位長度為:") + QString::number(piece.size()) +
                                  QStringLiteral(", 比定義的長度") + QString::number(rule.Length) +
                                  QStringLiteral("長");
                WriteDebugLog(QStringLiteral("  Field %1 is too long: def is %2, data is %3")
                                  .arg(fieldNo)
                                  .arg(rule.Length)
                                  .arg(piece.size()),
                              0);
            }
        }
    }

    structural.prepend(QStringLiteral("錯誤代號0018 資料型態檢查不符:"));

    int result = pcrPassed;
    QString report;
    if (allLinesFit) {
        if (!CheckFields)
            return pcrPassed;
        if (allPiecesFit) {
            if (constraints.isEmpty())
                return pcrPassed;
            report = JoinLines(Framed(constraints));
            result = pcrConstraint;
        } else {
            report = JoinLines(structural + Framed(constraints));
            result = pcrFieldLength;
        }
    } else {
        report = JoinLines(structural);
        result = noStructuralProblem ? pcrPieceCount : pcrStructure;
    }
    if (OnError)
        OnError(nullptr, report);
    return result;
}
