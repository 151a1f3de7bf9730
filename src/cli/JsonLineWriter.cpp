/*
 * Builds JSON text by appending characters to one buffer and handing that to the sink whenever a
 * piece is full. The value methods and Key first call BeforeValue, which decides on the comma from
 * a stack with one flag per open container. The caller keeps the order: each Begin has its End,
 * and inside an object each value follows a Key. What remains in the buffer leaves with Flush,
 * which the destructor also calls.
 */
#include "JsonLineWriter.h"

namespace {
constexpr qsizetype kPiece = 16 * 1024;
}

TJsonLineWriter::TJsonLineWriter(std::function<void(const QString&)> sink) : m_sink(std::move(sink))
{
    m_buffer.reserve(kPiece + 16);
}

// The sink may run once more here, so whatever it captures must outlive the writer.
TJsonLineWriter::~TJsonLineWriter() { Flush(); }

void TJsonLineWriter::Flush()
{
    if (m_buffer.isEmpty())
        return;
    m_sink(m_buffer);
    m_buffer.clear();
}

// Flushes before appending, so the buffer takes a 16385th character only when that is the low half
// of a pair.
void TJsonLineWriter::Put(QChar c)
{
    // A high surrogate waits for its partner.
    if (m_buffer.size() >= kPiece && !c.isLowSurrogate())
        Flush();
    m_buffer += c;
}

void TJsonLineWriter::Put(QStringView text)
{
    for (QChar c : text)
        Put(c);
}

// For [1,2], BeginArray pushes true; 1 finds it true, writes no comma and clears it; 2 finds it
// false and gets the comma. At the top level the stack is empty and nothing is written.
void TJsonLineWriter::BeforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_first.empty()) {
        if (!m_first.back())
            Put(u',');
        m_first.back() = false;
    }
}

void TJsonLineWriter::BeginObject()
{
    BeforeValue();
    Put(u'{');
    m_first.push_back(true);
}

void TJsonLineWriter::EndObject()
{
    m_first.pop_back();
    Put(u'}');
}

void TJsonLineWriter::BeginArray()
{
    BeforeValue();
    Put(u'[');
    m_first.push_back(true);
}

void TJsonLineWriter::EndArray()
{
    m_first.pop_back();
    Put(u']');
}

// The key takes the comma between members; m_afterKey then lets its value pass without one.
void TJsonLineWriter::Key(QStringView key)
{
    BeforeValue();
    Quote(key);
    Put(u':');
    m_afterKey = true;
}

void TJsonLineWriter::String(QStringView text)
{
    BeforeValue();
    Quote(text);
}

void TJsonLineWriter::Quote(QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    Put(u'"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'"':
            Put(QStringView(u"\\\""));
            continue;
        case u'\\':
            Put(QStringView(u"\\\\"));
            continue;
        case u'\b':
            Put(QStringView(u"\\b"));
            continue;
        case u'\f':
            Put(QStringView(u"\\f"));
            continue;
        case u'\n':
            Put(QStringView(u"\\n"));
            continue;
        case u'\r':
            Put(QStringView(u"\\r"));
            continue;
        case u'\t':
            Put(QStringView(u"\\t"));
            continue;
        default:
            break;
        }
        // A surrogate without its partner cannot be written as UTF-8; it is written as its escape.
        const bool lone = (c.isHighSurrogate() && (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())) ||
                          (c.isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate()));
        if (c.unicode() < 0x20 || lone) {
            const char16_t u = c.unicode();
            const char16_t escape[] = {u'\\',
                                       u'u',
                                       char16_t(hex[(u >> 12) & 15]),
                                       char16_t(hex[(u >> 8) & 15]),
                                       char16_t(hex[(u >> 4) & 15]),
                                       char16_t(hex[u & 15])};
            Put(QStringView(escape, 6));
            continue;
        }
        Put(c);
    }
    Put(u'"');
}

void TJsonLineWriter::Int(qint64 value)
{
    BeforeValue();
    Put(QString::number(value));
}

void TJsonLineWriter::Bool(bool value)
{
    BeforeValue();
    Put(value ? QStringView(u"true") : QStringView(u"false"));
}

void TJsonLineWriter::Null()
{
    BeforeValue();
    Put(QStringView(u"null"));
}
