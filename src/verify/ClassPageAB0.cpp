#include "ClassPageAB0.h"

#include "RowSlices.h"
#include "records/StructFile.h"
#include "services/StartupSettings.h"
#include "services/Utf8Bytes.h"
#include "services/VerifyLIB.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace {

const QString kCRLF = QStringLiteral("\r\n");
const QString kFormatOpener = QStringLiteral("\u3000\u3000 \u3000\u3000\u3000\u3000 第 ");
const QString kFormatLineWord = QStringLiteral("  行  ");
const QString kNumberOpener = QString(7, QChar(0x3000)) + QStringLiteral("第 ");
const QString kNumberLineWord = QStringLiteral(" 行  ");
const QString kBlankOpener = kCRLF + QString(13, u' ') + QStringLiteral("           第 ");
const QString kFormatSuffix = QStringLiteral(" 格式錯誤(不可有全型或中文字)");

struct FieldLabel
{
    const char16_t* field;
    const char16_t* label;
};

// clang-format off
// Equipment-row fields that must hold no full-width or Chinese character.
const std::array<FieldLabel, 8> kEquipmentCodes{{
    {u"A_00", u"【適用法條】："},
    {u"A_01", u"【投資類別】："},
    {u"A_03", u"【數量】："},
    {u"A_05", u"【訂購日期】："},
    {u"A_06", u"【交貨日期】："},
    {u"A_07", u"【預訂安裝日期】："},
    {u"A_08", u"【目地事業主管機關核發證明 日期】："},
    {u"A_12", u"【購置來源】："},
}};

// Equipment-row amounts.
const std::array<FieldLabel, 7> kEquipmentAmounts{{
    {u"A_13", u"【 實       際       成       本   】："},
    {u"A_14", u"【 抵       減       率       ％   】："},
    {u"A_15", u"【 可   抵   減   稅   額      (M) 】："},
    {u"A_16", u"【 以前年度累計已抵減稅額      (N) 】："},
    {u"A_17", u"【 本 年 度 抵 減 稅 額        (O) 】："},
    {u"A_18", u"【 屬最後年度不得留抵下年度稅額(R) 】："},
    {u"A_19", u"【 尚  未  抵  減  稅  額      (Q) 】："},
}};

// Amount-row code fields.
const std::array<FieldLabel, 5> kAmountCodes{{
    {u"A_01", u"【適用法條】："},
    {u"A_02", u"【金額項次別(1)】："},
    {u"A_09", u"【項次別(2)】："},
    {u"B_02", u"【項次別(3)】："},
    {u"B_09", u"【項次別(4)】："},
}};

// Labels of the five amounts of an item, by position: year Y, Y-4, Y-3, Y-2, Y-1.
const std::array<const char16_t*, 5> kItemAmountLabels{
    u"【   申  報  當  年  度 (Y)  抵  減  稅  額    】：",
    u"【   Y-4 年  度  抵  減  稅  額    】：",
    u"【   Y-3 年  度  抵  減  稅  額    】：",
    u"【   Y-2 年  度  抵  減  稅  額    】：",
    u"【   Y-1 年  度  抵  減  稅  額    】：",
};

struct AmountItem
{
    const char16_t* code;
    std::array<const char16_t*, 5> amounts;
};

const std::array<AmountItem, 4> kAmountItems{{
    {u"A_02", {u"A_03", u"A_04", u"A_05", u"A_06", u"A_07"}},
    {u"A_09", {u"A_10", u"A_11", u"A_12", u"A_13", u"A_14"}},
    {u"B_02", {u"B_03", u"B_04", u"B_05", u"B_06", u"B_07"}},
    {u"B_09", {u"B_10", u"B_11", u"B_12", u"B_13", u"B_14"}},
}};
// clang-format on

QString Str(const char16_t* text) { return QString::fromUtf16(text); }

// The name a label gives its field: without the brackets, the colon and the blanks that align the labels.
QString FieldNameOf(const QString& label)
{
    QString name;
    for (QChar c : label)
        if (c != u' ' && c != u'【' && c != u'】' && c != u'：')
            name += c;
    return name;
}

// The lines of one group, and where each line's own words lie in them.
struct TCollector
{
    QString text;
    QList<TErrOccurrence> at;

    bool isEmpty() const { return text.isEmpty(); }

    // head + words + tail, the words being what the line says about the field.
    void Put(qint64 line, const QString& field, const QString& fieldId, const QString& head, const QString& words,
             const QString& tail = {})
    {
        text += head;
        at.append({line, field, text.size(), words.size(), fieldId});
        text += words;
        text += tail;
    }

    // The lines of `later` after these; `later` is left empty, so that its lines are not held twice.
    void Append(TCollector&& later)
    {
        if (text.isEmpty()) {
            text = std::exchange(later.text, {});
            at = std::exchange(later.at, {});
            return;
        }
        AppendCopy(later);
        later = {};
    }

    void AppendCopy(const TCollector& later)
    {
        const qsizetype base = text.size();
        text += later.text;
        at.reserve(at.size() + later.at.size());
        for (TErrOccurrence occurrence : later.at) {
            occurrence.TextAt += base;
            at.append(std::move(occurrence));
        }
    }
};

// Occurrences of a collector placed `by` characters further on in a detail.
void Shifted(QList<TErrOccurrence>& into, const TCollector& from, qsizetype by)
{
    into.reserve(into.size() + from.at.size());
    for (TErrOccurrence occurrence : from.at) {
        occurrence.TextAt += by;
        into.append(std::move(occurrence));
    }
}

bool HasRows(const TStructRecord* record) { return record && record->ActiveRecord() && record->Count() > 0; }

// A field of the walked record set with its label. Fields keep their objects while the set is walked,
// so they are looked up once per walk rather than once per row.
struct LabelledField
{
    const TXField* field;
    QString label;
    QString name; // the field's name in the label
};

const TXField* Field(const TStructRecord& record, const char16_t* name) { return &record.FieldByName(Str(name)); }

template <size_t N>
std::vector<LabelledField> Resolve(const TStructRecord& record, const std::array<FieldLabel, N>& table)
{
    std::vector<LabelledField> fields;
    fields.reserve(N);
    for (const FieldLabel& f : table)
        fields.push_back({Field(record, f.field), Str(f.label), FieldNameOf(Str(f.label))});
    return fields;
}

// The rules look at AsString() of a field: its bytes decoded and padded with blanks to its width. For the
// usual field of ASCII bytes the same answers come from the bytes shown and the count of padding blanks after
// them, which spares building a text (or the padded bytes) for every field of every row; any other field is
// judged on its text.
bool IsAsciiField(const TXField& f) { return f.IsAsciiValue(); }

// One look-up per byte instead of two comparisons.
constexpr std::array<bool, 256> kDigitOrDot = [] {
    std::array<bool, 256> table{};
    for (int c = '0'; c <= '9'; ++c)
        table[c] = true;
    table['.'] = true;
    return table;
}();
constexpr auto IsDigitOrDot = [](char c) { return kDigitOrDot[static_cast<unsigned char>(c)]; };

// Without the characters up to 32 at both ends.
QByteArrayView TrimmedBytes(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && static_cast<unsigned char>(bytes.front()) <= 32)
        bytes = bytes.sliced(1);
    while (!bytes.isEmpty() && static_cast<unsigned char>(bytes.back()) <= 32)
        bytes.chop(1);
    return bytes;
}

bool FieldHasNonAscii(const TXField& f) { return !IsAsciiField(f); }

bool FieldIsBlank(const TXField& f)
{
    const TXField::TPaddedView v = f.PaddedView();
    if (!v.ascii)
        return IsBlankText(f.AsString());
    return TrimmedBytes(v.bytes).isEmpty();
}

// IsSpaceOnly(f.AsString()) from the bytes: only blanks and ideographic spaces (U+3000). Any other byte or
// sequence, a broken one too, decodes to some other character.
bool FieldIsSpaceOnly(const TXField& f)
{
    QByteArrayView bytes = f.PaddedView().bytes;
    while (!bytes.isEmpty()) {
        if (bytes.front() == ' ')
            bytes = bytes.sliced(1);
        else if (bytes.startsWith("\xE3\x80\x80"))
            bytes = bytes.sliced(3);
        else
            return false;
    }
    return true;
}

bool FieldIsDigitsOrDots(const TXField& f)
{
    if (!IsAsciiField(f))
        return IsDigitsOrDots(f.AsString());
    // A padding blank is neither.
    const TXField::TPaddedView v = f.PaddedView();
    return v.pad == 0 && v.bytes.size() >= f.DataLen() && std::all_of(v.bytes.begin(), v.bytes.end(), IsDigitOrDot);
}

struct TAmountFaults
{
    bool badNumber = false; // not blank, and not digits and dots after an optional leading minus
    bool mark = false;      // holds "!" or one of "J" to "R"
};

// Any amount but digits and dots alone. `v`: f.PaddedView().
TAmountFaults JudgeOtherAmount(const TXField& f, const TXField::TPaddedView& v)
{
    if (!v.ascii) {
        const QString text = f.AsString();
        return {IsBadNumberText(text), HasMarkChar(text)};
    }
    QByteArrayView t = TrimmedBytes(v.bytes);
    if (t.startsWith('-'))
        t = t.sliced(1);
    const auto other = std::find_if_not(t.begin(), t.end(), IsDigitOrDot);
    if (other == t.end())
        return {};
    // The bytes before `other` (blanks, a minus, digits, dots) are no marks.
    return {true, std::any_of(other, t.end(), [](char c) { return c == '!' || (c >= 'J' && c <= 'R'); })};
}

// Both judged in one pass over the bytes of an ASCII amount. `v`: f.PaddedView(), known to the caller.
inline TAmountFaults JudgeAmount(const TXField& f, const TXField::TPaddedView& v)
{
    // The usual amount, digits only, has nothing to trim and no minus.
    if (v.ascii && std::all_of(v.bytes.begin(), v.bytes.end(), IsDigitOrDot))
        return {};
    return JudgeOtherAmount(f, v);
}

// The line number of the current row as the messages show it, built once per row and only when needed.
class TLineNo
{
public:
    explicit TLineNo(const TXField& field) : m_field(field) {}
    void NextRow() { m_text.clear(); }
    qint64 Number() const { return m_field.AsNumber(); }
    const QString& operator()()
    {
        if (m_text.isEmpty())
            m_text = QString::number(m_field.AsNumber()).rightJustified(7, u'0');
        return m_text;
    }

private:
    const TXField& m_field;
    QString m_text;
};

// The five collectors of one Verify; every row adds its lines at the end.
struct TRuleTexts
{
    TCollector blankLaw;     // AD06
    TCollector certificate;  // AD07
    TCollector deadline;     // AD11
    TCollector equipFormat;  // AD12
    TCollector amountFormat; // AD12

    std::array<TCollector*, 5> All() { return {&blankLaw, &certificate, &deadline, &equipFormat, &amountFormat}; }

    // The lines of `later` after these; `later` is left empty.
    void Append(TRuleTexts&& later)
    {
        const auto to = All();
        const auto from = later.All();
        for (size_t i = 0; i < to.size(); ++i)
            to[i]->Append(std::move(*from[i]));
    }
};

const QString kYearField = QStringLiteral("申報興建、營運及防治污染設備或技術適用投資抵減稅額明細表年度");
// A blank field: its name, and the line's words.
struct TBlank
{
    QString field;
    QString words;
};
TBlank Blank(const QString& field) { return {field, u'「' + field + QStringLiteral("」欄位空白")}; }
const TBlank kLawBlank = Blank(QStringLiteral("適用法律"));
const TBlank kKindBlank = Blank(QStringLiteral("投資類別"));
const TBlank kCertificateDateBlank = Blank(QStringLiteral("目地事業主管機關核發證明日期"));
const TBlank kCertificateNoBlank = Blank(QStringLiteral("目地事業主管機關核發證明文號"));

// The three kinds of line of the format and blank groups.
void FormatLine(TCollector& c, TLineNo& lineNo, const TXField& of, const QString& field, const QString& label,
                const QString& value)
{
    c.Put(lineNo.Number(), field, of.FieldName(), kFormatOpener + lineNo() + kFormatLineWord,
          label + value + kFormatSuffix, kCRLF);
}

void NumberLine(TCollector& c, TLineNo& lineNo, const TXField& of, const QString& field, const QString& label,
                const QString& value)
{
    c.Put(lineNo.Number(), field, of.FieldName(), kNumberOpener + lineNo() + kNumberLineWord, label + value, kCRLF);
}

void BlankLine(TCollector& c, TLineNo& lineNo, const TXField& of, const TBlank& blank)
{
    c.Put(lineNo.Number(), blank.field, of.FieldName(), kBlankOpener + lineNo() + kFormatLineWord, blank.words);
}

} // namespace

TPIA_PAGEAB0::TPIA_PAGEAB0(TStructRecord* errorTable) : FError(errorTable) {}

void TPIA_PAGEAB0::Clear() { FError.Clear(); }

void TPIA_PAGEAB0::SetData(TStructRecord* PageAD1, TStructRecord* PageAD2, TStructRecord* PageAD3)
{
    FPageAD1 = PageAD1;
    FPageAD2 = PageAD2;
    FPageAD3 = PageAD3;
    FDetailCount = PageAD1 ? PageAD1->Count() : 0;
}

QString TPIA_PAGEAB0::FieldByName(const QString& aName) const
{
    if (!FPageAD1)
        return QString();
    return FPageAD1->FieldByName(aName).AsString();
}

QString TPIA_PAGEAB0::LineNoText(const TStructRecord& record)
{
    // FromLineNo is stored padded with blanks on the right; the messages zero-fill it on the left.
    const qint64 lineNo = record.FieldByName(QStringLiteral("FromLineNo")).AsNumber();
    return QString::number(lineNo).rightJustified(7, u'0');
}

namespace {

void VerifyEquipmentRows(TStructRecord& rows, TRuleTexts& texts)
{
    const std::vector<LabelledField> codes = Resolve(rows, kEquipmentCodes);
    const std::vector<LabelledField> amounts = Resolve(rows, kEquipmentAmounts);
    const TXField* law = Field(rows, u"A_00");
    const TXField* kind = Field(rows, u"A_01");
    const TXField* installDate = Field(rows, u"A_07");
    const TXField* certificateDate = Field(rows, u"A_08");
    const TXField* certificateNo = Field(rows, u"A_09");
    const TXField* credit = Field(rows, u"A_15");
    const TXField* creditThisYear = Field(rows, u"A_17");
    const TXField* year = Field(rows, u"A_22");
    const QString& deadline = StartupSettings().FilingDeadline;
    TLineNo lineNo(*Field(rows, u"FromLineNo"));

    for (rows.First(); !rows.Eof(); rows.Next()) {
        lineNo.NextRow();

        for (const LabelledField& f : codes) {
            if (FieldHasNonAscii(*f.field))
                FormatLine(texts.equipFormat, lineNo, *f.field, f.name, f.label, f.field->AsString());
        }
        for (const LabelledField& f : amounts) {
            const TXField::TPaddedView v = f.field->PaddedView();
            const bool nonAscii = !v.ascii;
            const bool badNumber = JudgeAmount(*f.field, v).badNumber;
            if (badNumber)
                NumberLine(texts.equipFormat, lineNo, *f.field, f.name, f.label, f.field->AsString());
            if (nonAscii)
                FormatLine(texts.equipFormat, lineNo, *f.field, f.name, f.label, f.field->AsString());
        }
        if (!FieldIsDigitsOrDots(*year))
            texts.equipFormat.Put(lineNo.Number(), kYearField, year->FieldName(),
                                  kNumberOpener + lineNo() + kNumberLineWord,
                                  kYearField + QStringLiteral("︰【") + year->AsString() + QStringLiteral("】"), kCRLF);

        if (FieldIsBlank(*law))
            BlankLine(texts.blankLaw, lineNo, *law, kLawBlank);
        if (FieldIsBlank(*kind))
            BlankLine(texts.blankLaw, lineNo, *kind, kKindBlank);
        if (FieldIsBlank(*certificateDate))
            BlankLine(texts.certificate, lineNo, *certificateDate, kCertificateDateBlank);
        if (FieldIsSpaceOnly(*certificateNo))
            BlankLine(texts.certificate, lineNo, *certificateNo, kCertificateNoBlank);

        // The date is the field at fault; the two amounts say why it matters.
        if (installDate->CompareAsString(deadline) > 0 && (credit->AsNumber() > 0 || creditThisYear->AsNumber() > 0))
            texts.deadline.Put(
                lineNo.Number(), QStringLiteral("預定安裝日期"), installDate->FieldName(),
                kCRLF + kNumberOpener + lineNo() + QStringLiteral(" 行\u3000"),
                QStringLiteral("預定安裝日期:【") + installDate->AsString() + QStringLiteral("】\u3000") +
                    QStringLiteral("可抵減稅額（M）欄:【") + credit->AsString() + QStringLiteral("】\u3000") +
                    QStringLiteral("本年度抵減稅額（O）欄:【") + creditThisYear->AsString() + QStringLiteral("】"));
    }
}

void VerifyAmountRows(TStructRecord& rows, TRuleTexts& texts)
{
    const std::vector<LabelledField> codes = Resolve(rows, kAmountCodes);
    struct ResolvedItem
    {
        const TXField* code;
        std::array<const TXField*, 5> amounts;
    };
    std::vector<ResolvedItem> items;
    for (const AmountItem& item : kAmountItems) {
        ResolvedItem resolved{Field(rows, item.code), {}};
        for (size_t i = 0; i < item.amounts.size(); ++i)
            resolved.amounts[i] = Field(rows, item.amounts[i]);
        items.push_back(resolved);
    }
    const TXField* law = Field(rows, u"A_01");
    TLineNo lineNo(*Field(rows, u"FromLineNo"));
    std::array<QString, 5> amountNames;
    for (size_t i = 0; i < amountNames.size(); ++i)
        amountNames[i] = FieldNameOf(Str(kItemAmountLabels[i]));

    for (rows.First(); !rows.Eof(); rows.Next()) {
        lineNo.NextRow();

        for (const LabelledField& f : codes) {
            if (FieldHasNonAscii(*f.field))
                FormatLine(texts.amountFormat, lineNo, *f.field, f.name, f.label, f.field->AsString());
        }
        for (const ResolvedItem& item : items) {
            // The item text is only built when one of its amounts is at fault.
            QString itemText;
            for (size_t i = 0; i < item.amounts.size(); ++i) {
                const TXField& amount = *item.amounts[i];
                const TXField::TPaddedView v = amount.PaddedView();
                const bool nonAscii = !v.ascii;
                const auto [badNumber, mark] = JudgeAmount(amount, v);
                if (!badNumber && !mark && !nonAscii)
                    continue;
                const QString value = amount.AsString();
                if (itemText.isNull())
                    itemText = QStringLiteral("金額類別(") + item.code->Text() + QStringLiteral(")之");
                const QString label = itemText + Str(kItemAmountLabels[i]);
                const QString name = itemText + amountNames[i];
                if (badNumber)
                    NumberLine(texts.amountFormat, lineNo, amount, name, label, value);
                if (mark)
                    NumberLine(texts.amountFormat, lineNo, amount, name, label, value);
                if (nonAscii)
                    FormatLine(texts.amountFormat, lineNo, amount, name, label, value);
            }
        }
        if (FieldIsBlank(*law))
            BlankLine(texts.blankLaw, lineNo, *law, kLawBlank);
    }
}

// Each slice collects texts of its own, which are added in the order of the rows. A walk only reads what
// is shared (the tables above, the settings) and writes its own slice's fields and texts.
Parallel::TSplitRun VerifyRows(TStructRecord& rows, void (*verify)(TStructRecord&, TRuleTexts&), TRuleTexts& texts)
{
    std::vector<TRuleTexts> slices(RowSlices::Count(rows));
    const Parallel::TSplitRun run =
        RowSlices::Walk(rows, [&](int index, TStructRecord& slice) { verify(slice, slices[index]); });
    // Room for all the lines first; each slice's are let go once they are added.
    const auto into = texts.All();
    for (size_t c = 0; c < into.size(); ++c) {
        qsizetype size = into[c]->text.size();
        qsizetype count = into[c]->at.size();
        for (TRuleTexts& slice : slices) {
            size += slice.All()[c]->text.size();
            count += slice.All()[c]->at.size();
        }
        if (slices.size() > 1 || !into[c]->text.isEmpty()) {
            into[c]->text.reserve(size);
            into[c]->at.reserve(count);
        }
    }
    for (TRuleTexts& slice : slices)
        texts.Append(std::move(slice));
    return run;
}

} // namespace

void TPIA_PAGEAB0::Verify()
{
    TRuleTexts texts;
    EquipmentWalk = AmountWalk = Parallel::TSplitRun();
    if (HasRows(FPageAD1))
        EquipmentWalk = VerifyRows(*FPageAD1, VerifyEquipmentRows, texts);
    if (HasRows(FPageAD3))
        AmountWalk = VerifyRows(*FPageAD3, VerifyAmountRows, texts);

    const auto file = [this](const QString& code, const QString& detail, QList<TErrOccurrence> occurrences) {
        FError.Add(QStringLiteral(" \u300A") + code + QStringLiteral("\u300B "), FError.ErrorCodeText(code), detail,
                   std::move(occurrences));
    };
    // A group's detail: head + its lines + tail, its occurrences moved along by the head.
    const auto group = [&file](const QString& code, const QString& head, TCollector& lines, const QString& tail) {
        QList<TErrOccurrence> occurrences;
        Shifted(occurrences, lines, head.size());
        lines.at.clear();
        file(code, head + std::exchange(lines.text, {}) + tail, std::move(occurrences));
    };
    if (!texts.blankLaw.isEmpty())
        group(QStringLiteral("AD06"), {}, texts.blankLaw, kCRLF);
    if (!texts.certificate.isEmpty())
        group(QStringLiteral("AD07"), {}, texts.certificate, kCRLF);
    const bool amountRows = FPageAD2 && FPageAD2->Count() > 0;
    if ((FDetailCount > 0) != amountRows) {
        TCollector both;
        both.Put(-1, {}, {}, QString(13, u' '), QStringLiteral("表號：AD1及表號AD2應同時存在"));
        group(QStringLiteral("AD08"), kCRLF, both, kCRLF);
    }
    if (!texts.deadline.isEmpty())
        group(QStringLiteral("AD11"), kCRLF + QString(7, QChar(0x3000)) + QString(11, u' '), texts.deadline,
              kCRLF + kCRLF);
    if (!texts.equipFormat.isEmpty() || !texts.amountFormat.isEmpty()) {
        TCollector both;
        if (!texts.equipFormat.isEmpty()) {
            both.text = kCRLF;
            both.Append(std::move(texts.equipFormat));
        }
        if (!texts.amountFormat.isEmpty()) {
            both.text += kCRLF;
            both.Append(std::move(texts.amountFormat));
        }
        group(QStringLiteral("AD12"), {}, both, kCRLF);
    }
}

namespace {

bool IsDataYear(const TXField& year, const QString& dataYear)
{
    return year.FieldDataType() == dtString ? year.CompareAsString(dataYear) == 0 : year.Text() == dataYear;
}

// Walks from the first row and stops on the first of another year.
std::optional<QString> WalkToOtherYear(TStructRecord& rows, const QString& dataYear)
{
    const TXField* year = nullptr; // looked up on the first row
    for (rows.First(); !rows.Eof(); rows.Next()) {
        if (!year)
            year = &rows.FieldByName(QStringLiteral("A_22"));
        if (!IsDataYear(*year, dataYear))
            return year->Text();
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> FirstOtherDataYear(TStructRecord& equipment, const QString& dataYear, Parallel::TSplitRun* run)
{
    std::vector<std::optional<QString>> years(RowSlices::Count(equipment));
    const Parallel::TSplitRun walked = RowSlices::Walk(
        equipment, [&](int index, TStructRecord& slice) { years[index] = WalkToOtherYear(slice, dataYear); });
    if (run)
        *run = walked;
    for (const std::optional<QString>& year : years)
        if (year)
            return year;
    return std::nullopt;
}
