#include "PreCheck.h"

#include "FieldConstraint.h"
#include "services/AppError.h"
#include "services/FileRange.h"
#include "services/Parallel.h"
#include "services/TAXFunSys.h"
#include "services/Utf8Bytes.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

struct TFieldRule
{
    int Length = 0;
    TFieldConstraint Constraint;
    // For the message: the list's last word and the range text.
    QString LastWord;
    QString RangeText;
};

struct TCardRules
{
    std::vector<TFieldRule> Fields;
    // The same lengths again and the fields with constraint words, for quick passes over a line's pieces.
    std::vector<qsizetype> Lengths;
    std::vector<std::size_t> Constrained;
};

// One table of the document with the field lists of the cards used so far, so that a card's definitions are
// walked once per run and not once per line.
struct TTableRules
{
    bool WithSerialNo = false;
    QJsonObject SubTables;
    std::unordered_map<QString, std::shared_ptr<const TCardRules>> Cards;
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

    // The rules of a table, or null when it is not defined.
    TTableRules* Table(const QString& table)
    {
        if (const auto hit = m_tables.find(table); hit != m_tables.end())
            return hit->second.get();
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
            std::sort(rules->KeyBytes.begin(), rules->KeyBytes.end(),
                      [](const auto& a, const auto& b) { return Less(a, b); });
        }
        return m_tables.emplace(table, std::move(rules)).first->second.get();
    }

    // The rules of the table's card for serial number S, or null when the card is not defined.
    const TCardRules* Find(TTableRules& rules, const QString& table, const QString& serial)
    {
        if (const auto hit = rules.Cards.find(serial); hit != rules.Cards.end())
            return hit->second.get();
        if (rules.SubTables.contains(serial))
            return Card(rules, table, serial);
        if (!rules.WithSerialNo)
            return nullptr;
        return Card(rules, table, QStringLiteral("serialNo"));
    }

    // The same answer as Find(rules, table, serialText()), where the serial number is the text of serialBytes;
    // the text is only built for a serial number that names a sub-table.
    template <class SerialText>
    const TCardRules* Find(TTableRules& rules, const QString& table, QByteArrayView serialBytes,
                           const SerialText& serialText)
    {
        if (!rules.KeyBytesExact || std::binary_search(rules.KeyBytes.cbegin(), rules.KeyBytes.cend(), serialBytes,
                                                       [](const auto& a, const auto& b) { return Less(a, b); }))
            return Find(rules, table, serialText());
        if (!rules.WithSerialNo)
            return nullptr;
        if (!rules.SerialNoCard)
            rules.SerialNoCard = Card(rules, table, QStringLiteral("serialNo"));
        return rules.SerialNoCard;
    }

private:
    // Shorter first, so that a serial number is mostly told from the keys by its size alone.
    static bool Less(QByteArrayView a, QByteArrayView b)
    {
        return a.size() != b.size() ? a.size() < b.size() : a.compare(b) < 0;
    }

    // Resolves a card key once; a missing key is remembered as undefined.
    const TCardRules* Card(TTableRules& rules, const QString& table, const QString& key)
    {
        if (const auto hit = rules.Cards.find(key); hit != rules.Cards.end())
            return hit->second.get();
        std::shared_ptr<const TCardRules> card;
        const QJsonValue value = rules.SubTables.value(key);
        if (!value.isUndefined())
            card = ResolveCard(value, table);
        rules.Cards.emplace(key, card);
        return card.get();
    }

    static std::shared_ptr<const TCardRules> ResolveCard(const QJsonValue& cardValue, const QString& table)
    {
        const QJsonValue definitions = cardValue.toObject().value(QLatin1String("definitions"));
        if (!definitions.isObject())
            RaiseBadDocument(table);
        const QJsonObject fields = definitions.toObject();
        auto card = std::make_shared<TCardRules>();
        card->Fields.reserve(fields.size());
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
                QStringList constraints;
                // Walked as a constant: a changeable array copies itself first, and Qt does not check that
                // copy's memory.
                const QJsonArray array = words.toArray();
                for (const QJsonValue& word : array)
                    constraints.append(word.toString());
                rule.Constraint = TFieldConstraint(constraints, rule.RangeText);
                if (!constraints.isEmpty())
                    rule.LastWord = constraints.last();
            }
            card->Lengths.push_back(rule.Length);
            if (!rule.Constraint.IsEmpty())
                card->Constrained.push_back(card->Fields.size());
            card->Fields.push_back(std::move(rule));
        }
        return card;
    }

    QJsonObject m_tableDefinitions;
    // Standard maps: Qt 6.4's hash ends the program when it runs out of memory while it inserts.
    std::unordered_map<QString, std::shared_ptr<TTableRules>> m_tables;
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
    qsizetype start = 0;
    Utf8Bytes::ForEachByte(line, '|', [&](qsizetype at) {
        pieces.emplace_back(data + start, at - start);
        start = at + 1;
        return true;
    });
    pieces.emplace_back(data + start, line.size() - start);
}

// The first piece from `from` on with more bytes than its length, or `size`; a loop of its own, as most lines have
// no such piece.
qsizetype LongerThan(const QByteArrayView* pieces, const qsizetype* lengths, qsizetype from, qsizetype size)
{
    while (from < size && pieces[from].size() <= lengths[from])
        ++from;
    return from;
}

// What the lines of a file, or of a piece of it, gave.
struct TFindings
{
    QStringList Structural;
    QStringList Constraints;
    QStringList DebugLog;
    // Where each line of the two lists lies, in the same order.
    QList<TFindingAt> StructuralAt;
    QList<TFindingAt> ConstraintsAt;
    bool AllLinesFit = true;
    bool NoStructuralProblem = true;
    bool AllPiecesFit = true;

    bool Any() const { return !Structural.isEmpty() || !Constraints.isEmpty() || !DebugLog.isEmpty(); }

    // A line of the report and the line and piece of the file it names (column -1: none).
    void AddStructural(const QString& text, int lineNo, int column = -1)
    {
        Structural << text;
        StructuralAt.append({lineNo, column, {}, text});
    }
    void AddConstraint(const QString& text, int lineNo, int column)
    {
        Constraints << text;
        ConstraintsAt.append({lineNo, column, {}, text.trimmed()});
    }

    // The findings of the lines that follow.
    void Append(const TFindings& later)
    {
        Structural += later.Structural;
        Constraints += later.Constraints;
        StructuralAt += later.StructuralAt;
        ConstraintsAt += later.ConstraintsAt;
        DebugLog += later.DebugLog;
        AllLinesFit = AllLinesFit && later.AllLinesFit;
        NoStructuralProblem = NoStructuralProblem && later.NoStructuralProblem;
        AllPiecesFit = AllPiecesFit && later.AllPiecesFit;
    }
};

// Checks lines one after the other; no line's check depends on another line.
class TLineChecker
{
public:
    TLineChecker(QJsonObject tableDefinitions, bool checkFields, const QString& tableGroup)
        : m_resolver(std::move(tableDefinitions)), m_checkFields(checkFields),
          m_groupOfCards(tableGroup == QLatin1String("X00") || tableGroup == QLatin1String("C00")),
          m_groupTable{tableGroup}, m_firstCardTable{tableGroup.left(1) + QStringLiteral("01")},
          m_secondCardTable{tableGroup.left(1) + QStringLiteral("02")}
    {
    }

    void Check(QByteArrayView line, int lineNo);
    TFindings& Found() { return m_found; }

private:
    // A table the lines of a group can name, looked up on the first line that names it.
    struct TGroupTable
    {
        QString Name;
        TTableRules* Rules = nullptr;
        bool Resolved = false;
    };

    TTableRules* Rules(TGroupTable& table)
    {
        if (!table.Resolved) {
            table.Rules = m_resolver.Table(table.Name);
            table.Resolved = true;
        }
        return table.Rules;
    }

    TCardResolver m_resolver;
    bool m_checkFields;
    bool m_groupOfCards;
    TGroupTable m_groupTable;
    TGroupTable m_firstCardTable;
    TGroupTable m_secondCardTable;
    std::vector<QByteArrayView> m_pieces;
    TFindings m_found;
};

void TLineChecker::Check(QByteArrayView line, int lineNo)
{
    // Texts for the messages, built only when one is written.
    const auto lineText = [lineNo] { return QString::number(lineNo); };
    SplitPieces(line, m_pieces);
    if (m_pieces.size() < 3) {
        m_found.AddStructural(QStringLiteral("第") + lineText() + QStringLiteral("行, 表號, 流水號無此表定義"), lineNo);
        m_found.AllLinesFit = m_found.NoStructuralProblem = false;
        return;
    }

    // Without a group the line names its table.
    TGroupTable* groupTable = nullptr;
    QString namedTable;
    QByteArrayView serialBytes = m_pieces.at(1);
    if (m_groupOfCards) {
        const QByteArrayView kind = m_pieces.at(2);
        if (kind.size() == 1 && kind.front() == '1')
            groupTable = &m_firstCardTable;
        else if (kind.size() == 1 && kind.front() == '2')
            groupTable = &m_secondCardTable;
        else
            groupTable = &m_groupTable;
    } else if (!m_groupTable.Name.isEmpty()) {
        groupTable = &m_groupTable;
    } else {
        namedTable = Utf8Bytes::ToText(m_pieces.at(1));
        serialBytes = m_pieces.at(2);
    }
    const QString& table = groupTable ? groupTable->Name : namedTable;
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
        return QStringLiteral("第") + lineText() + QStringLiteral("行, 表號: ") + table + QStringLiteral(", 流水號: ") +
               serial();
    };

    // Valid UTF-8 never has more code units than bytes, and as many only when it is ASCII.
    const bool sevenUnits = serialBytes.size() == 7
                                ? Utf8Bytes::IsAscii(serialBytes)
                                : serialBytes.size() > 7 && Utf8Bytes::Utf16Length(serialBytes) == 7;
    if (groupTable && !sevenUnits) {
        m_found.AddStructural(where() + QStringLiteral(" 流水號位數不足"), lineNo);
        m_found.AllLinesFit = m_found.NoStructuralProblem = false;
    }

    TTableRules* rules = groupTable ? Rules(*groupTable) : m_resolver.Table(table);
    const TCardRules* card = rules ? m_resolver.Find(*rules, table, serialBytes, serial) : nullptr;
    if (!card) {
        m_found.AddStructural(where() + QStringLiteral(" 無此表定義"), lineNo);
        m_found.AllLinesFit = m_found.NoStructuralProblem = false;
        return;
    }

    const qsizetype m = static_cast<qsizetype>(card->Fields.size());
    const qsizetype n = static_cast<qsizetype>(m_pieces.size());
    if (n != m) {
        m_found.AddStructural(where() + QStringLiteral(": 欄位個數為:") + QString::number(n) +
                                  QStringLiteral(", 與定義的") + QString::number(m) + QStringLiteral("個欄位相異"),
                              lineNo);
        m_found.AllLinesFit = m_found.AllPiecesFit = false;
        m_found.DebugLog
            << QStringLiteral("Line %1: table count = %2PIO count = %3, Not Match").arg(lineNo).arg(m).arg(n);
        return;
    }
    if (!m_checkFields)
        return;

    // Constraint findings and length findings go to lists of their own, each in the order of the fields.
    for (const std::size_t i : card->Constrained) {
        const TFieldRule& rule = card->Fields[i];
        const QByteArrayView piece = m_pieces[i];
        if (!rule.Constraint.Passes(piece)) {
            const QString message = ConstraintMessage(rule.LastWord, lineNo, static_cast<int>(i) + 1,
                                                      Utf8Bytes::ToText(piece), rule.RangeText);
            if (!message.isEmpty())
                m_found.AddConstraint(message, lineNo, static_cast<int>(i) + 1);
        }
    }
    // Only a piece of more bytes than allowed can have more code units.
    const qsizetype* const lengths = card->Lengths.data();
    for (qsizetype i = LongerThan(m_pieces.data(), lengths, 0, m); i < m;
         i = LongerThan(m_pieces.data(), lengths, i + 1, m)) {
        const QByteArrayView piece = m_pieces[static_cast<std::size_t>(i)];
        const qsizetype pieceUnits = Utf8Bytes::Utf16Length(piece);
        if (pieceUnits > lengths[i]) {
            const int fieldNo = static_cast<int>(i) + 1;
            const int length = static_cast<int>(lengths[i]);
            m_found.AllPiecesFit = false;
            m_found.AddStructural(where() + QStringLiteral("的第") + QString::number(fieldNo) +
                                      QStringLiteral("欄位長度為:") + QString::number(pieceUnits) +
                                      QStringLiteral(", 比定義的長度") + QString::number(length) + QStringLiteral("長"),
                                  lineNo, fieldNo);
            m_found.DebugLog << QStringLiteral("  Field %1 is too long: def is %2, data is %3")
                                    .arg(fieldNo)
                                    .arg(length)
                                    .arg(pieceUnits);
        }
    }
}

// The report of the findings of a whole file that is UTF-8.
int Report(const TFindings& found, bool checkFields, const TPreCheckErrorEvent& onError, TPreCheckRun& run)
{
    for (const QString& text : found.DebugLog)
        WriteDebugLog(text, 0);

    const QStringList structural = QStringList{QStringLiteral("錯誤代號0018 資料型態檢查不符:")} + found.Structural;
    int result = pcrPassed;
    QString report;
    if (found.AllLinesFit) {
        if (!checkFields)
            return pcrPassed;
        if (found.AllPiecesFit) {
            if (found.Constraints.isEmpty())
                return pcrPassed;
            report = JoinLines(Framed(found.Constraints));
            run.Findings = found.ConstraintsAt;
            result = pcrConstraint;
        } else {
            report = JoinLines(structural + Framed(found.Constraints));
            run.Findings = found.StructuralAt + found.ConstraintsAt;
            result = pcrFieldLength;
        }
    } else {
        report = JoinLines(structural);
        run.Findings = found.StructuralAt;
        result = found.NoStructuralProblem ? pcrPieceCount : pcrStructure;
    }
    if (onError)
        onError(nullptr, report);
    return result;
}

// A large file checked in pieces on several threads. The pieces end after an LF, which always ends a line
// and never belongs to a UTF-8 sequence, so each piece is read as a file of its own. Nothing when the pieces could
// answer differently from one pass: the file is not cut, not UTF-8, cannot be read, or the document raises an error;
// one pass then gives the answer.
std::optional<TFindings> CheckInPieces(const QString& fileName, qint64 start, const QJsonObject& tableDefinitions,
                                       bool checkFields, const QString& tableGroup, Parallel::TSplitRun& run)
{
    using Parallel::TOnePass;
    using Parallel::TSplitRun;
    if (Parallel::ThreadCount() <= 1) {
        run = TSplitRun::Single(TOnePass::OneThread);
        return std::nullopt;
    }
    const qint64 size = QFileInfo(fileName).size();
    std::vector<qint64> offsets = Parallel::LineStartOffsets(fileName, size, Parallel::PieceBytes(size), "\n");
    if (offsets.empty()) {
        run = TSplitRun::Single(TOnePass::PieceFailed);
        return std::nullopt;
    }
    if (offsets.size() < 3 || offsets[1] <= start) {
        run = TSplitRun::Single(TOnePass::OnePiece);
        return std::nullopt;
    }
    offsets[0] = start;
    const int pieces = static_cast<int>(offsets.size()) - 1;

    // Each thread gets a document of its own, made from its JSON text. A document whose text does not give
    // it back (a number beyond what the text keeps exactly, for one) could answer differently on the
    // threads, so one pass checks it.
    const QByteArray json = QJsonDocument(tableDefinitions).toJson(QJsonDocument::Compact);
    if (QJsonDocument::fromJson(json).object() != tableDefinitions) {
        run = TSplitRun::Single(TOnePass::DocumentDiffers);
        return std::nullopt;
    }

    // A piece's lines are numbered from 1 at first and counted; a piece with findings is checked again once
    // the lines before it are known, which for a file without findings costs nothing. Every piece but the
    // last ends after an LF, so its lines are its line ends.
    std::vector<std::optional<TFindings>> found(pieces);
    std::vector<qint64> lines(pieces, 0);
    std::vector<char> notUtf8(pieces, 0);
    const auto check = [&](int i, int firstLineNo) {
        found[i].reset();
        TFileRange range(fileName, offsets[i], offsets[i + 1]);
        if (!range.Open())
            return;
        Utf8Bytes::TLineReader reader(range, true);
        TLineChecker checker(QJsonDocument::fromJson(json).object(), checkFields, tableGroup);
        QByteArrayView line;
        qint64 lineNo = firstLineNo;
        while (reader.Valid() && reader.NextLine(line) && lineNo <= std::numeric_limits<int>::max())
            checker.Check(line, static_cast<int>(lineNo++));
        reader.ReadToEnd();
        lines[i] = lineNo - firstLineNo;
        notUtf8[i] = !reader.ReadFailed() && !reader.Valid();
        if (reader.Valid() && !reader.ReadFailed() && lineNo <= std::numeric_limits<int>::max())
            found[i] = std::move(checker.Found());
    };
    try {
        Parallel::For(pieces, [&](int i) { check(i, 1); });
        std::vector<int> again;
        std::vector<int> firstLineNo(pieces, 1);
        qint64 before = 0;
        for (int i = 0; i < pieces; ++i) {
            if (!found[i] || before >= std::numeric_limits<int>::max()) {
                run = TSplitRun::Single(notUtf8[i] ? TOnePass::NotUtf8 : TOnePass::PieceFailed);
                return std::nullopt;
            }
            firstLineNo[i] = static_cast<int>(before) + 1;
            before += lines[i];
            if (i > 0 && found[i]->Any())
                again.push_back(i);
        }
        Parallel::For(static_cast<int>(again.size()), [&](int k) { check(again[k], firstLineNo[again[k]]); });
    } catch (const std::bad_alloc&) {
        throw; // one pass would only run out again
    } catch (const std::exception&) {
        run = TSplitRun::Single(TOnePass::PieceFailed);
        return std::nullopt;
    }
    TFindings all;
    for (const std::optional<TFindings>& piece : found) {
        if (!piece) {
            run = TSplitRun::Single(TOnePass::PieceFailed);
            return std::nullopt;
        }
        all.Append(*piece);
    }
    run = TSplitRun::InParts(pieces);
    return all;
}

} // namespace

int PreCheckDataFile(const QString& FileName, const QJsonObject* Document, bool CheckFields, const QString& TableGroup,
                     const TPreCheckErrorEvent& OnError, TPreCheckRun* Run, bool KnownUtf8)
{
    TPreCheckRun ignored;
    TPreCheckRun& run = Run ? *Run : ignored;
    run = TPreCheckRun();
    if (!QFileInfo(FileName).isFile() || !Document)
        return pcrPassed;

    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return pcrReadFailed;
    // A leading byte order mark is skipped.
    if (file.read(3) != QByteArrayView("\xEF\xBB\xBF") && !file.seek(0))
        return pcrReadFailed;

    const QJsonObject tableDefinitions = Document->value(QLatin1String("tableDefinitions")).toObject();
    if (const std::optional<TFindings> found =
            CheckInPieces(FileName, file.pos(), tableDefinitions, CheckFields, TableGroup, run.Split)) {
        run.ValidUtf8 = true; // every piece was read and valid
        return Report(*found, CheckFields, OnError, run);
    }

    // A file that is not UTF-8 as a whole gets no findings (a sequence cut off at its end counts too): the
    // bytes are judged as the lines are read, and what the lines gave counts only once the whole file passed.
    // The debug log waits for that too, and so does an error in the document.
    Utf8Bytes::TLineReader reader(file, !KnownUtf8);
    const auto judgeBytes = [&reader] {
        reader.ReadToEnd();
        return reader.ReadFailed() ? pcrReadFailed : reader.Valid() ? pcrPassed : pcrNotUtf8;
    };
    TLineChecker checker(tableDefinitions, CheckFields, TableGroup);
    QByteArrayView line;
    int lineNo = 0;
    try {
        while (reader.Valid() && reader.NextLine(line))
            checker.Check(line, ++lineNo);
    } catch (const std::bad_alloc&) {
        throw; // no judgement of the bytes: what ran out was memory
    } catch (...) {
        if (const int judged = judgeBytes(); judged != pcrPassed)
            return judged;
        throw;
    }
    if (const int judged = judgeBytes(); judged != pcrPassed)
        return judged;
    run.ValidUtf8 = true;
    return Report(checker.Found(), CheckFields, OnError, run);
}
