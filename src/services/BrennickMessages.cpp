/*
 * Keeps a table of messages by ID and delivers them as finished texts. The CSV loaders and
 * SetMsgText go through Store, which replaces the text of an existing item or appends a new one. A
 * vector owns the items, and a hash of normalized IDs points into it; Changed rebuilds the hash,
 * so code that alters the vector or an ID must call it. GetMsg finds the item or asks the forward
 * table, inserts the arguments with FormatMessage and lets OnGetMsg alter the result.
 */
#include "BrennickMessages.h"

#include "services/AppError.h"
#include "services/CSVNewParser.h"
#include "services/VerifyLIB.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// The index and Find both use this form, so " ab1 " and "AB1" meet at the same entry.
QString Key(const QString& id) { return DelphiTrim(id).toUpper(); }

// The largest index, width or precision of a format specifier.
constexpr int kMaxFormatNumber = 9999;

// Replaces the two characters backslash and n, in either case, by CR LF. SaveToCSVFile writes line
// breaks in that form.
QString WithLineBreaks(const QString& text)
{
    static const QRegularExpression escaped(QStringLiteral("\\\\[nN]"));
    QString out = text;
    out.replace(escaped, QStringLiteral("\r\n"));
    return out;
}

} // namespace

// --- TMessageItem ---

void TMessageItem::SetMsgID(const QString& id)
{
    const QString key = Key(id);
    // An ID that differs only in case or outer blanks counts as the same, and the stored spelling
    // stays.
    if (key == Key(m_id))
        return;
    if (m_owner && m_owner->Find(key))
        RaiseAppError(QStringLiteral("MsgID=\"") + key + QStringLiteral("\"已經存在."));
    m_id = key;
    if (m_owner)
        m_owner->Changed();
}

void TMessageItem::SetText(const QString& text)
{
    // CR LF stands first in the pattern, or the pair would count as two breaks. "a" with a final
    // break gives one line, and an empty text gives no lines.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    MsgText = text.split(lineBreak);
    if (!MsgText.isEmpty() && MsgText.last().isEmpty())
        MsgText.removeLast();
}

QString TMessageItem::Text() const { return MsgText.join(QStringLiteral("\r\n")); }

// --- TMessageItems ---

TMessageItem& TMessageItems::Add()
{
    // The constructor is private and open to this class as a friend, which std::make_unique could
    // not use. The new item has an empty ID until SetMsgID is called.
    m_items.push_back(std::unique_ptr<TMessageItem>(new TMessageItem(this)));
    Changed();
    return *m_items.back();
}

TMessageItem& TMessageItems::AddItem(const QString& id, const QString& text)
{
    auto item = std::unique_ptr<TMessageItem>(new TMessageItem(this));
    item->m_id = DelphiTrim(id);
    item->SetText(text);
    // A duplicate ID is not refused here; the item is stored, but Find keeps returning the earlier
    // one.
    m_items.push_back(std::move(item));
    Changed();
    return *m_items.back();
}

void TMessageItems::Delete(int index)
{
    // The index must lie from 0 to Count() - 1. Pointers to the other items stay valid, since each
    // item has its own allocation.
    m_items.erase(m_items.begin() + index);
    Changed();
}

void TMessageItems::Clear()
{
    m_items.clear();
    Changed();
}

TMessageItem* TMessageItems::Find(const QString& id) const { return m_index.value(Key(id), nullptr); }

void TMessageItems::Changed()
{
    m_index.clear();
    for (const auto& item : m_items) {
        const QString key = Key(item->m_id);
        // Keeps the first of several items with one ID. When that one is deleted, the rebuild
        // makes the next one findable.
        if (!m_index.contains(key))
            m_index.insert(key, item.get());
    }
}

// --- TMessagesManager ---

void TMessagesManager::SetMsgForward(TMessagesManager* forward)
{
    // The walk starts at the new forward itself, so a manager cannot forward to itself either. A
    // loop would make Lookup call itself without end for an unknown ID. Null ends forwarding.
    for (TMessagesManager* m = forward; m; m = m->m_forward)
        if (m == this)
            RaiseAppError(QStringLiteral("不可指定已經在MsgForward列表內的元件."));
    m_forward = forward;
}

void TMessagesManager::Clear() { m_items.Clear(); }

void TMessagesManager::Store(const QString& id, const QString& text)
{
    // An existing item keeps its position and the spelling of its ID.
    if (TMessageItem* item = m_items.Find(id))
        item->SetText(text);
    else
        m_items.AddItem(id, text);
}

bool TMessagesManager::LoadFromCSVFile(const QString& fileName, TTextEncoding encoding)
{
    TCSVParser parser;
    if (!parser.LoadFromFile(fileName, encoding))
        return false;
    // The table is not cleared first, so a second file adds to the first and overrides the IDs
    // they share.
    for (int i = 0; i < parser.Count(); ++i) {
        const TCSVParser::TLine& line = parser.GetLine(i);
        if (line.Count() < 2)
            continue;
        Store(line.GetColumn(0), WithLineBreaks(line.GetColumn(1)));
    }
    return true;
}

bool TMessagesManager::LoadFromNewCSVFile(const QString& fileName, TTextEncoding encoding)
{
    if (!QFile::exists(fileName))
        return false;
    TCSVNewParser parser;
    parser.loadFromFile(fileName, encoding, u',');
    for (const QStringList& row : parser.Rows()) {
        if (row.size() < 2)
            continue;
        // The fields after the first are joined again with commas, so a row A1,x,y gives the text
        // "x,y". Backslash-n is left as it stands here, unlike in LoadFromCSVFile.
        Store(row.first(), row.mid(1).join(u','));
    }
    return true;
}

void TMessagesManager::SaveToCSVFile(const QString& fileName, TTextEncoding encoding, bool writeBom) const
{
    QString text;
    for (int i = 0; i < m_items.Count(); ++i) {
        const TMessageItem& item = m_items.Items(i);
        QString body = item.MsgText.join(QStringLiteral("\\n"));
        body.replace(u'"', QStringLiteral("\"\""));
        text += u'"' + item.MsgID() + QStringLiteral("\",\"") + body + QStringLiteral("\"\r\n");
    }
    QSaveFile f(fileName);
    const QByteArray bytes = EncodeSettingsText(text, encoding, writeBom);
    // A short write or a failed commit raises, and QSaveFile then leaves the earlier file in
    // place.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw EStreamError(QStringLiteral("Stream write error"));
}

// Null args mean the text is returned without formatting, percent signs included; an empty list
// still runs FormatMessage, which turns %% into %.
QString TMessagesManager::Lookup(const QString& id, const QStringList* args) const
{
    const QString trimmed = DelphiTrim(id);
    QString raw;
    if (const TMessageItem* item = m_items.Find(trimmed)) {
        raw = DelphiTrim(item->Text());
    } else if (m_forward) {
        // The answer of the forward table is returned as it is: its own event and its own
        // not-found setting apply, not those of this table.
        return args ? m_forward->GetMsg(id, *args) : m_forward->GetMsg(id);
    } else if (RaiseExceptionIfNotFound) {
        RaiseAppError(QStringLiteral("訊息MsgID=\"") + trimmed + QStringLiteral("\"不存在."));
    }
    QString result = args ? FormatMessage(raw, *args) : raw;
    // Also runs for an unknown ID when no exception is wanted, with an empty raw text, so the
    // handler can supply a message.
    if (OnGetMsg)
        OnGetMsg(const_cast<TMessagesManager&>(*this), trimmed, raw, args ? *args : QStringList(), result);
    return result;
}

QString TMessagesManager::GetMsg(const QString& id) const { return Lookup(id, nullptr); }

QString TMessagesManager::GetMsg(const QString& id, const QStringList& args) const { return Lookup(id, &args); }

QString TMessagesManager::GetMsgText(const QString& id) const
{
    // Looks in this table alone, without forwarding or event; an unknown ID gives the same empty
    // text as an empty message.
    const TMessageItem* item = m_items.Find(id);
    return item ? DelphiTrim(item->Text()) : QString();
}

void TMessagesManager::SetMsgText(const QString& id, const QString& text) { Store(id, text); }

const QStringList* TMessagesManager::GetMsgStrings(const QString& id) const
{
    const TMessageItem* item = m_items.Find(id);
    // Points into the item itself, so it is valid only as long as the item exists.
    return item ? &item->MsgText : nullptr;
}

// --- argument insertion ---

QString FormatMessage(const QString& format, const QStringList& args)
{
    QString out;
    // The argument the next specifier takes. An index moves it for the later ones too: "%1:s %s"
    // with a, b, c gives "b c".
    int next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c != u'%') {
            out += c;
            continue;
        }
        if (i + 1 < n && format.at(i + 1) == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // %[index:][-][width][.precision]type
        qsizetype j = i + 1;
        // A number past the limit makes the specifier malformed: it would overflow or pad a text to gigabytes.
        bool tooLarge = false;
        const auto number = [&](int& value) {
            bool any = false;
            value = 0;
            // isDigit also accepts digits of other scripts, for which subtracting '0' would give a
            // wrong value, hence the ASCII limit.
            while (j < n && format.at(j).isDigit() && format.at(j).unicode() < 128) {
                // With 999 read so far, one more digit still fits, up to 9999; 10000 is refused at
                // its last digit, when the value is 1000. The digits are consumed all the same.
                if (value > kMaxFormatNumber / 10)
                    tooLarge = true;
                else
                    value = value * 10 + (format.at(j).unicode() - '0');
                ++j;
                any = true;
            }
            return any;
        };
        int index = -1;
        int value = 0;
        // Digits are an index only when a colon follows. Otherwise the position goes back and they
        // are read again as the width, as in "%5s".
        const qsizetype save = j;
        if (number(value) && j < n && format.at(j) == u':')
            index = value, ++j;
        else
            j = save;
        const bool left = j < n && format.at(j) == u'-';
        if (left)
            ++j;
        int width = 0;
        number(width);
        int precision = -1;
        if (j < n && format.at(j) == u'.') {
            ++j;
            // A point without digits sets the precision to 0, which empties a %s argument.
            number(precision);
        }
        // The text ends inside a specifier, so the rest is copied as written.
        if (j >= n) {
            out += format.mid(i);
            break;
        }
        const QChar type = format.at(j).toLower();
        if (tooLarge || (type != u's' && type != u'd' && type != u'u' && type != u'x')) {
            out += format.mid(i, j - i + 1);
            i = j;
            continue;
        }
        if (index >= 0)
            next = index;
        if (next >= args.size()) {
            out += format.mid(i, j - i + 1);
            i = j;
            continue;
        }
        QString arg = args.at(next++);
        if (type == u's') {
            if (precision >= 0)
                arg.truncate(precision);
        } else if (precision > arg.size()) {
            arg = arg.rightJustified(precision, u'0');
        }
        // The width pads and never cuts: "%-5s" with "ab" gives "ab" and three blanks.
        if (arg.size() < width)
            arg = left ? arg.leftJustified(width) : arg.rightJustified(width);
        out += arg;
        // Stops at the type letter; the loop's own step moves past it.
        i = j;
    }
    return out;
}
