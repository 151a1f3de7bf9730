#include "ClassPageAB0.h"

#include "records/StructFile.h"
#include "services/StartupSettings.h"
#include "services/VerifyLIB.h"

#include <array>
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

QString FormatLine(const QString& lineNo, const QString& label, const QString& value)
{
    return kFormatOpener + lineNo + kFormatLineWord + label + value + kFormatSuffix + kCRLF;
}

QString NumberLine(const QString& lineNo, const QString& label, const QString& value)
{
    return kNumberOpener + lineNo + kNumberLineWord + label + value + kCRLF;
}

QString BlankLine(const QString& lineNo, const QString& message)
{
    return kBlankOpener + lineNo + kFormatLineWord + message;
}

bool HasRows(const TStructRecord* record) { return record && record->ActiveRecord() && record->Count() > 0; }

// A field of the walked record set with its label. Fields keep their objects while the set is walked,
// so they are looked up once per Verify rather than once per row.
struct LabelledField
{
    const TXField* field;
    QString label;
};

const TXField* Field(const TStructRecord& record, const char16_t* name) { return &record.FieldByName(Str(name)); }

template <size_t N>
std::vector<LabelledField> Resolve(const TStructRecord& record, const std::array<FieldLabel, N>& table)
{
    std::vector<LabelledField> fields;
    fields.reserve(N);
    for (const FieldLabel& f : table)
        fields.push_back({Field(record, f.field), Str(f.label)});
    return fields;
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

void TPIA_PAGEAB0::VerifyEquipmentRows()
{
    const TStructRecord& row = *FPageAD1;
    const std::vector<LabelledField> codes = Resolve(row, kEquipmentCodes);
    const std::vector<LabelledField> amounts = Resolve(row, kEquipmentAmounts);
    const TXField* law = Field(row, u"A_00");
    const TXField* kind = Field(row, u"A_01");
    const TXField* installDate = Field(row, u"A_07");
    const TXField* certificateDate = Field(row, u"A_08");
    const TXField* certificateNo = Field(row, u"A_09");
    const TXField* credit = Field(row, u"A_15");
    const TXField* creditThisYear = Field(row, u"A_17");
    const TXField* year = Field(row, u"A_22");
    const QString& deadline = StartupSettings().FilingDeadline;

    for (FPageAD1->First(); !FPageAD1->Eof(); FPageAD1->Next()) {
        const QString lineNo = LineNoText(row);

        for (const LabelledField& f : codes) {
            const QString value = f.field->AsString();
            if (HasNonAscii(value))
                m_equipFormat += FormatLine(lineNo, f.label, value);
        }
        for (const LabelledField& f : amounts) {
            const QString value = f.field->AsString();
            if (IsBadNumberText(value))
                m_equipFormat += NumberLine(lineNo, f.label, value);
            if (HasNonAscii(value))
                m_equipFormat += FormatLine(lineNo, f.label, value);
        }
        const QString yearText = year->AsString();
        if (!IsDigitsOrDots(yearText))
            m_equipFormat += kNumberOpener + lineNo +
                             QStringLiteral(" 行  申報興建、營運及防治污染設備或技術適用投資抵減稅額明細表年度︰【") +
                             yearText + QStringLiteral("】") + kCRLF;

        if (IsBlankText(law->AsString()))
            m_blankLaw += BlankLine(lineNo, QStringLiteral("「適用法律」欄位空白"));
        if (IsBlankText(kind->AsString()))
            m_blankLaw += BlankLine(lineNo, QStringLiteral("「投資類別」欄位空白"));
        if (IsBlankText(certificateDate->AsString()))
            m_certificate += BlankLine(lineNo, QStringLiteral("「目地事業主管機關核發證明日期」欄位空白"));
        if (IsSpaceOnly(certificateNo->AsString()))
            m_certificate += BlankLine(lineNo, QStringLiteral("「目地事業主管機關核發證明文號」欄位空白"));

        const QString date = installDate->AsString();
        if (date > deadline && (credit->AsNumber() > 0 || creditThisYear->AsNumber() > 0))
            m_deadline += kCRLF + kNumberOpener + lineNo + QStringLiteral(" 行\u3000") +
                          QStringLiteral("預定安裝日期:【") + date + QStringLiteral("】\u3000") +
                          QStringLiteral("可抵減稅額（M）欄:【") + credit->AsString() + QStringLiteral("】\u3000") +
                          QStringLiteral("本年度抵減稅額（O）欄:【") + creditThisYear->AsString() +
                          QStringLiteral("】");
    }
}

void TPIA_PAGEAB0::VerifyAmountRows()
{
    const TStructRecord& row = *FPageAD3;
    const std::vector<LabelledField> codes = Resolve(row, kAmountCodes);
    struct ResolvedItem
    {
        const TXField* code;
        std::array<const TXField*, 5> amounts;
    };
    std::vector<ResolvedItem> items;
    for (const AmountItem& item : kAmountItems) {
        ResolvedItem resolved{Field(row, item.code), {}};
        for (size_t i = 0; i < item.amounts.size(); ++i)
            resolved.amounts[i] = Field(row, item.amounts[i]);
        items.push_back(resolved);
    }
    const TXField* law = Field(row, u"A_01");

    for (FPageAD3->First(); !FPageAD3->Eof(); FPageAD3->Next()) {
        const QString lineNo = LineNoText(row);

        for (const LabelledField& f : codes) {
            const QString value = f.field->AsString();
            if (HasNonAscii(value))
                m_amountFormat += FormatLine(lineNo, f.label, value);
        }
        for (const ResolvedItem& item : items) {
            // The item text is only built when one of its amounts is at fault.
            QString itemText;
            for (size_t i = 0; i < item.amounts.size(); ++i) {
                const QString value = item.amounts[i]->AsString();
                const bool badNumber = IsBadNumberText(value);
                const bool mark = HasMarkChar(value);
                const bool nonAscii = HasNonAscii(value);
                if (!badNumber && !mark && !nonAscii)
                    continue;
                if (itemText.isNull())
                    itemText = QStringLiteral("金額類別(") + item.code->Text() + QStringLiteral(")之");
                const QString label = itemText + Str(kItemAmountLabels[i]);
                if (badNumber)
                    m_amountFormat += NumberLine(lineNo, label, value);
                if (mark)
                    m_amountFormat += NumberLine(lineNo, label, value);
                if (nonAscii)
                    m_amountFormat += FormatLine(lineNo, label, value);
            }
        }
        if (IsBlankText(law->AsString()))
            m_blankLaw += BlankLine(lineNo, QStringLiteral("「適用法律」欄位空白"));
    }
}

void TPIA_PAGEAB0::Verify()
{
    m_blankLaw.clear();
    m_certificate.clear();
    m_deadline.clear();
    m_equipFormat.clear();
    m_amountFormat.clear();

    if (HasRows(FPageAD1))
        VerifyEquipmentRows();
    if (HasRows(FPageAD3))
        VerifyAmountRows();

    const auto file = [this](const QString& code, const QString& detail) {
        FError.Add(QStringLiteral(" \u300A") + code + QStringLiteral("\u300B "), FError.ErrorCodeText(code), detail);
    };
    if (!m_blankLaw.isEmpty())
        file(QStringLiteral("AD06"), m_blankLaw + kCRLF);
    if (!m_certificate.isEmpty())
        file(QStringLiteral("AD07"), m_certificate + kCRLF);
    const bool amountRows = FPageAD2 && FPageAD2->Count() > 0;
    if ((FDetailCount > 0) != amountRows)
        file(QStringLiteral("AD08"),
             kCRLF + QString(13, u' ') + QStringLiteral("表號：AD1及表號AD2應同時存在") + kCRLF);
    if (!m_deadline.isEmpty())
        file(QStringLiteral("AD11"),
             kCRLF + QString(7, QChar(0x3000)) + QString(11, u' ') + m_deadline + kCRLF + kCRLF);
    if (!m_equipFormat.isEmpty() || !m_amountFormat.isEmpty()) {
        QString detail;
        if (!m_equipFormat.isEmpty())
            detail += kCRLF + m_equipFormat;
        if (!m_amountFormat.isEmpty())
            detail += kCRLF + m_amountFormat;
        file(QStringLiteral("AD12"), detail + kCRLF);
    }
}
