#include "PreCheck.h"

#include "FieldConstraint.h"
#include "services/AppError.h"
#include "services/TAXFunSys.h"
#include "services/Utf8Bytes.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QStringList>
#include <algorithm>
#include <cstring>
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
    // The sub-table keys as UTF-8, sorted, so that a serial number can be looked up without decoding it;
    // only used when every key survives the round trip.
    std::vector<QByteArray> KeyBytes;
    bool KeyBytesExact = true;
    const TCardRules* SerialNoCard = nullptr; // once resolved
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

    // The same answer as Find(table, serialText()), where the serial number is the text of serialBytes;
    // the text is only built for a serial number that names a sub-table.
    template <class SerialText>
    const TCardRules* Find(const QString& table, QByteArrayView serialBytes, const SerialText& serialText)
    {
        TTableRules* rules = Table(table);
        if (!rules)
            return nullptr;
        if (!rules->KeyBytesExact || std::binary_search(rules->KeyBytes.cbegin(), rules->KeyBytes.cend(), serialBytes,
                                                        [](const auto& a, const auto& b) { return Less(a, b); }))
            return Find(table, serialText());
        if (!rules->WithSerialNo)
            return nullptr;
        if (!rules->SerialNoCard)
            rules->SerialNoCard = Card(*rules, table, QStringLiteral("serialNo"));
        return rules->SerialNoCard;
    }

private:
    static bool Less(QByteArrayView a, QByteArrayView b) { return a.compare(b) < 0; }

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
            for (const QString& key : rules->SubTables.keys()) {
                QByteArray bytes = key.toUtf8();
                rules->KeyBytesExact = rules->KeyBytesExact && Utf8Bytes::ToText(bytes) == key;
                rules->KeyBytes.push_back(std::move(bytes));
            }
            std::sort(rules->KeyBytes.begin(), rules->KeyBytes.end());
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

// The pieces of a line between "|", kept in one list that is reused from line to line.
void SplitPieces(QByteArrayView line, std::vector<QByteArrayView>& pieces)
{
    pieces.clear();
    if (line.isEmpty())
        return;
    const char* data = line.data();
    const qsizetype size = line.size();
    qsizetype start = 0;
    for (qsizetype at; (at = Utf8Bytes::FindByte(data, start, size, '|')) >= 0; start = at + 1)
        pieces.emplace_back(data + start, at - start);
    pieces.emplace_back(data + start, size - start);
}

} // namespace

int PreCheckDataFile(const QString& FileName, const QJsonObject* Document, bool CheckFields, const QString& TableGroup,
                     const TPreCheckErrorEvent& OnError)
{
    if (!QFileInfo(FileName).isFile() || !Document)
        return pcrPassed;

    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return pcrReadFailed;
    // A leading byte order mark is skipped.
    if (file.read(3) != QByteArrayView("\xEF\xBB\xBF") && !file.seek(0))
        return pcrReadFailed;

    TCardResolver resolver(Document->value(QLatin1String("tableDefinitions")).toObject());
    QStringList structural;
    QStringList constraints;
    bool allLinesFit = true;
    bool noStructuralProblem = true;
    bool allPiecesFit = true;

    const bool groupOfCards = TableGroup == QLatin1String("X00") || TableGroup == QLatin1String("C00");
    const QString firstCardTable = TableGroup.left(1) + QStringLiteral("01");
    const QString secondCardTable = TableGroup.left(1) + QStringLiteral("02");

    // A file that is not UTF-8 as a whole gets no findings (a sequence cut off at its end counts too): the
    // bytes are judged as the lines are read, and what the lines gave counts only once the whole file passed.
    // The debug log waits for that too, and so does an error in the document.
    Utf8Bytes::TLineReader reader(file, true);
    const auto judgeBytes = [&reader] {
        reader.ReadToEnd();
        return reader.ReadFailed() ? pcrReadFailed : reader.Valid() ? pcrPassed : pcrNotUtf8;
    };
    QStringList debugLog;
    std::vector<QByteArrayView> pieces;
    QByteArrayView line;
    int lineNo = 0;
    try {
        while (reader.Valid() && reader.NextLine(line)) {
            ++lineNo;
            // Texts for the messages, built only when one is written.
            const auto lineText = [lineNo] { return QString::number(lineNo); };
            SplitPieces(line, pieces);
            if (pieces.size() < 3) {
                structural << QStringLiteral("第") + lineText() + QStringLiteral("行, 表號, 流水號無此表定義");
                allLinesFit = noStructuralProblem = false;
                continue;
            }
            // Pieces after the line's last non-ASCII byte have as many code units as bytes.
            const char* asciiFrom = line.data() + Utf8Bytes::AsciiTailStart(line);
            const auto units = [asciiFrom](QByteArrayView bytes) {
                return bytes.data() >= asciiFrom ? bytes.size() : Utf8Bytes::Utf16Length(bytes);
            };

            QString ownTable;
            QByteArrayView serialBytes = pieces.at(1);
            if (groupOfCards) {
                if (pieces.at(2) == "1")
                    ownTable = firstCardTable;
                else if (pieces.at(2) == "2")
                    ownTable = secondCardTable;
                else
                    ownTable = TableGroup;
            } else if (!TableGroup.isEmpty()) {
                ownTable = TableGroup;
            } else {
                ownTable = Utf8Bytes::ToText(pieces.at(1));
                serialBytes = pieces.at(2);
            }
            const QString& table = ownTable;
            QString serialCache;
            bool serialDecoded = false;
            const auto serial = [&]() -> const QString& {
                if (!serialDecoded) {
                    serialCache = Utf8Bytes::ToText(serialBytes);
                    serialDecoded = true;
                }
                return serialCache;
            };
            const auto where = [&] {
                return QStringLiteral("第") + lineText() + QStringLiteral("行, 表號: ") + table +
                       QStringLiteral(", 流水號: ") + serial();
            };

            if (!TableGroup.isEmpty() && units(serialBytes) != 7) {
                structural << where() + QStringLiteral(" 流水號位數不足");
                allLinesFit = noStructuralProblem = false;
            }

            const TCardRules* card = resolver.Find(table, serialBytes, serial);
            if (!card) {
                structural << where() + QStringLiteral(" 無此表定義");
                allLinesFit = noStructuralProblem = false;
                continue;
            }

            const qsizetype m = static_cast<qsizetype>(card->size());
            const qsizetype n = static_cast<qsizetype>(pieces.size());
            if (n != m) {
                structural << where() + QStringLiteral(": 欄位個數為:") + QString::number(n) +
                                  QStringLiteral(", 與定義的") + QString::number(m) + QStringLiteral("個欄位相異");
                allLinesFit = allPiecesFit = false;
                debugLog
                    << QStringLiteral("Line %1: table count = %2PIO count = %3, Not Match").arg(lineNo).arg(m).arg(n);
                continue;
            }
            if (!CheckFields)
                continue;

            for (qsizetype i = 0; i < m; ++i) {
                const TFieldRule& rule = (*card)[static_cast<std::size_t>(i)];
                const QByteArrayView piece = pieces.at(static_cast<std::size_t>(i));
                const int fieldNo = static_cast<int>(i) + 1;
                if (!rule.Constraints.isEmpty()) {
                    const QString value = Utf8Bytes::ToText(piece);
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
                const qsizetype pieceUnits = units(piece);
                if (pieceUnits > rule.Length) {
                    allPiecesFit = false;
                    structural << where() + QStringLiteral("的第") + QString::number(fieldNo) +
                                      QStringLiteral("欄位長度為:") + QString::number(pieceUnits) +
                                      QStringLiteral(", 比定義的長度") + QString::number(rule.Length) +
                                      QStringLiteral("長");
                    debugLog << QStringLiteral("  Field %1 is too long: def is %2, data is %3")
                                    .arg(fieldNo)
                                    .arg(rule.Length)
                                    .arg(pieceUnits);
                }
            }
        }

    } catch (...) {
        if (const int judged = judgeBytes(); judged != pcrPassed)
            return judged;
        throw;
    }
    if (const int judged = judgeBytes(); judged != pcrPassed)
        return judged;
    for (const QString& text : debugLog)
        WriteDebugLog(text, 0);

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
