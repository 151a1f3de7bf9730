/*
 * Gathers findings in the order they are filed, rates their codes against a borrowed error table
 * and joins them into one text. Add looks up the plain code inside a decorated ID and stores the
 * message wrapped; InportError passes another collection's entries through the same lookup and
 * Add. A lookup moves the table's current row, and the field read after it comes from that row.
 */
#include "BaseLib.h"

#include "records/StructFile.h"
#include "services/AppError.h"
#include "services/VerifyLIB.h"

namespace {

const QString kOpenId = QStringLiteral(" \u300A"); // " 《"
const QChar kCloseId = QChar(0x300B);              // "》"
constexpr int kMessageWidth = 500;
constexpr QChar kCR = u'\r';

} // namespace

TError::TError(TStructRecord* errorTable) : m_errorTable(errorTable) {}

TError::~TError() { Clear(); }

// Drops the entries and the fatal mark only; the two code lists and the duplicate setting stay as
// they are.
void TError::Clear()
{
    FFatalError = false;
    while (!FList.isEmpty())
        FList.removeLast();
}

bool TError::HasErrorId(const QString& ID) const
{
    for (const TErrMsgData& entry : FList)
        if (entry.Err_ID == ID)
            return true;
    return false;
}

void TError::Add(const QString& ID, const QString& Msg, const QString& Dtl, QList<TErrOccurrence> Occurrences)
{
    // Rated before the duplicate test, so a repeated fatal ID that is not stored still sets the
    // mark.
    if (IsFatalErrorCode(GetStringId(ID)))
        FFatalError = true;
    if (HasErrorId(ID) && !FCanDuplicate)
        return;
    TErrMsgData entry;
    entry.Err_ID = ID == QStringLiteral(" \u300A02##\u300B ") ? QStringLiteral(" \u300A0205\u300B ") : ID;
    entry.Err_Msg = WrapErrorText(Msg, kMessageWidth);
    // Stored unwrapped, because the occurrences' TextAt and TextLength count characters in this
    // text.
    entry.Err_Dtl = Dtl;
    entry.Err_Text = Msg;
    entry.Err_Occurrences = std::move(Occurrences);
    FList.append(std::move(entry));
}

void TError::InportError(const TError& Errors)
{
    // A copy, so that importing a collection into itself ends.
    const QList<TErrMsgData> entries = Errors.FList;
    for (const TErrMsgData& entry : entries) {
        const QString code = GetStringId(entry.Err_ID);
        if (IsFatalErrorCode(code)) {
            // With duplicates off, Add may store nothing; the size shows whether the last entry is
            // the new one.
            const qsizetype before = FList.size();
            Add(entry.Err_ID, entry.Err_Msg, entry.Err_Dtl, entry.Err_Occurrences);
            if (FList.size() > before)
                FList.last().Err_Text = entry.Err_Text; // the message before its first wrapping
            setErrorListN(code);
        } else {
            FFatalError = true;
            setErrorListY(code);
        }
    }
}

QString TError::ComposeErrorStr() const
{
    QString text;
    // Starts at 1 for the single blank before the first entry; the loop adds two blanks and two
    // CRs per entry.
    qsizetype size = 1;
    for (const TErrMsgData& entry : FList)
        size += entry.Err_ID.size() + 2 + entry.Err_Msg.size() + 1 + entry.Err_Dtl.size() + 1;
    text.reserve(size);
    for (qsizetype i = 0; i < FList.size(); ++i) {
        const TErrMsgData& entry = FList.at(i);
        if (i == 0)
            text += u' ';
        text += entry.Err_ID + QStringLiteral("  ") + entry.Err_Msg + kCR + entry.Err_Dtl + kCR;
    }
    return text;
}

TErrMsgData TError::GetErrorMsg(int index) const
{
    if (index < 0 || index >= FList.size())
        throw EAppError(QStringLiteral("陣列中不存在的引數%1").arg(index));
    return FList.at(index);
}

// Replaces the entry as given: no wrapping, no rating of its code.
void TError::SetErrorMsg(int index, const TErrMsgData& data)
{
    if (index < 0 || index >= FList.size())
        throw EAppError(QStringLiteral("陣列中不存在的引數%1").arg(index));
    FList[index] = data;
}

QString TError::GetStringId(const QString& str)
{
    // 1-based positions, 0 when absent, as the ID layout is described.
    const qsizetype p = str.indexOf(kOpenId) + 1;
    const qsizetype q = str.indexOf(kCloseId) + 1;
    if (p < q) {
        // For " 《AD06》 " p is 1 and q is 7, so four characters from index 2 give "AD06". Without
        // the leading blank p is 0 and q is 6, and four characters from index 1 give the same.
        const qsizetype length = q - p - 2;
        return length > 0 ? str.mid(p + 1, length) : QString();
    }
    if (p == 0 || q == 0)
        return DelphiTrim(str);
    return QString();
}

bool TError::LocateCode(const QString& code) const
{
    if (!m_errorTable || !m_errorTable->ActiveRecord())
        return false;
    // The method is const, but the walk moves the shared table: a caller in the middle of its own
    // walk loses its place.
    TStructRecord& table = *m_errorTable;
    const TXField& codeField = table.FieldByName(QStringLiteral("R_01"));
    for (table.First(); !table.Eof(); table.Next()) {
        if (codeField.AsString() == code)
            return true;
    }
    return false;
}

bool TError::IsFatalErrorCode(const QString& code) const
{
    if (!LocateCode(code))
        return false;
    return m_errorTable->FieldByName(QStringLiteral("FATAL_ERROR")).AsString().toUpper() == QStringLiteral("Y");
}

QString TError::ErrorCodeText(const QString& code) const
{
    if (!LocateCode(code)) {
        ShowErrorMsg(QStringLiteral("找不錯誤代碼"));
        return QString();
    }
    return m_errorTable->FieldByName(QStringLiteral("R_02")).AsString();
}

QString WrapErrorText(const QString& text, int width)
{
    if (width <= 0 || text.size() <= width)
        return text;
    QString result;
    // Each piece adds at most 13 blanks and a CR: 1200 characters at width 500 make three pieces
    // and 1229 characters.
    result.reserve(text.size() + (text.size() / width + 1) * 14);
    qsizetype pos = 0;
    bool first = true;
    while (pos < text.size()) {
        // At width 1 a pair is taken whole, since shortening the piece to nothing would never
        // advance pos.
        qsizetype length = std::min<qsizetype>(width, text.size() - pos);
        // Keep a surrogate pair in one piece.
        if (pos + length < text.size() && text.at(pos + length - 1).isHighSurrogate())
            length = length > 1 ? length - 1 : length + 1;
        if (!first)
            result += QString(13, u' ');
        result += QStringView(text).mid(pos, length);
        result += kCR;
        pos += length;
        first = false;
    }
    return result;
}
