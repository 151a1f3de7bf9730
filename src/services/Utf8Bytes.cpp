#include "Utf8Bytes.h"

#include <QIODevice>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>

namespace Utf8Bytes {

bool IsAscii(QByteArrayView bytes)
{
    const char* p = bytes.data();
    qsizetype n = bytes.size();
    constexpr quint64 kHigh = 0x8080808080808080ULL;
    while (n >= 32) {
        quint64 w[4];
        std::memcpy(w, p, sizeof w);
        if ((w[0] | w[1] | w[2] | w[3]) & kHigh)
            return false;
        p += 32;
        n -= 32;
    }
    while (n >= 8) {
        quint64 w;
        std::memcpy(&w, p, sizeof w);
        if (w & kHigh)
            return false;
        p += 8;
        n -= 8;
    }
    unsigned char rest = 0;
    while (n-- > 0)
        rest |= static_cast<unsigned char>(*p++);
    return rest < 0x80;
}

qsizetype Utf16Length(QByteArrayView bytes)
{
    qsizetype units = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        units += !IsContinuation(byte);
        units += byte >= 0xF0;
    }
    return units;
}

QString ToText(QByteArrayView bytes)
{
    if (IsAscii(bytes))
        return QString::fromLatin1(bytes);
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

namespace {

// Length of the part of a block that ends on a sequence boundary: a sequence whose lead byte is among the
// last three bytes and that needs more bytes than the block holds is left for the next block.
qsizetype CompleteLength(const char* data, qsizetype size)
{
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(data[size - back]);
        if (IsContinuation(byte))
            continue;
        const qsizetype needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return needed > back ? size - back : size;
    }
    return size;
}

} // namespace

TScanResult ScanUtf8(QIODevice& device, const std::function<void(QByteArrayView block)>& onBlock)
{
    TScanResult result;
    QByteArray buffer(kBlockSize + 4, Qt::Uninitialized);
    qsizetype carried = 0; // the start of a sequence cut off by the previous block
    for (;;) {
        const qint64 got = device.read(buffer.data() + carried, kBlockSize);
        if (got < 0)
            result.ReadFailed = true;
        if (got <= 0)
            break;
        if (onBlock)
            onBlock(QByteArrayView(buffer.constData() + carried, got));
        const qsizetype filled = carried + got;
        if (result.Valid) {
            const qsizetype complete = CompleteLength(buffer.constData(), filled);
            result.Valid = QByteArrayView(buffer.constData(), complete).isValidUtf8();
            carried = filled - complete;
            std::memmove(buffer.data(), buffer.constData() + complete, carried);
        }
    }
    if (carried > 0)
        result.Valid = false;
    return result;
}

bool TLineReader::Fill()
{
    if (m_atEnd)
        return false;
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    const qsizetype had = m_buffer.size();
    m_buffer.resize(had + kBlockSize);
    const qint64 got = m_device.read(m_buffer.data() + had, kBlockSize);
    m_buffer.resize(had + std::max<qint64>(got, 0));
    if (got < 0)
        m_readFailed = true;
    if (got <= 0)
        m_atEnd = true;
    return got > 0;
}

qsizetype FindLineEnd(const char* data, qsizetype from, qsizetype size)
{
    // A window keeps a file whose lines end with CR alone from searching far ahead for an LF on every line.
    constexpr qsizetype kWindow = 4096;
    while (from < size) {
        const qsizetype window = std::min(size - from, kWindow);
        const char* start = data + from;
        const auto* lf = static_cast<const char*>(std::memchr(start, '\n', window));
        const auto* cr = static_cast<const char*>(std::memchr(start, '\r', lf ? lf - start : window));
        if (cr)
            return cr - data;
        if (lf)
            return lf - data;
        from += window;
    }
    return -1;
}

bool TLineReader::NextLine(QByteArrayView& line)
{
    for (;;) {
        const char* data = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        const qsizetype end = FindLineEnd(data, m_pos + m_scanned, size);
        if (end >= 0 && !(data[end] == '\r' && end + 1 == size && !m_atEnd)) {
            line = QByteArrayView(data + m_pos, end - m_pos);
            m_pos = data[end] == '\r' && end + 1 < size && data[end + 1] == '\n' ? end + 2 : end + 1;
            m_scanned = 0;
            return true;
        }
        // Nothing found, or a CR whose LF may still be unread.
        m_scanned = (end >= 0 ? end : size) - m_pos;
        if (!Fill() && end < 0) {
            if (m_pos >= m_buffer.size())
                return false;
            line = QByteArrayView(m_buffer.constData() + m_pos, m_buffer.size() - m_pos);
            m_pos = m_buffer.size();
            m_scanned = 0;
            return true;
        }
    }
}

} // namespace Utf8Bytes
