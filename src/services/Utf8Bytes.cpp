#include "Utf8Bytes.h"

#include <QIODevice>
#include <QStringDecoder>
#include <algorithm>
#include <bit>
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

qsizetype AsciiTailStart(QByteArrayView bytes)
{
    constexpr quint64 kHigh = 0x8080808080808080ULL;
    const char* data = bytes.data();
    qsizetype n = bytes.size();
    while (n >= 8) {
        quint64 w;
        std::memcpy(&w, data + n - 8, sizeof w);
        if (w & kHigh)
            break;
        n -= 8;
    }
    while (n > 0 && static_cast<unsigned char>(data[n - 1]) < 0x80)
        --n;
    return n;
}

namespace {

// The sequence at p (p < end) when it is well-formed: where the next one starts; null when it is not.
const unsigned char* NextSequence(const unsigned char* p, const unsigned char* end)
{
    const auto continuation = [](unsigned char c) { return IsContinuation(c); };
    const unsigned char c = *p;
    if (c < 0x80)
        return p + 1;
    if (c < 0xC2)
        return nullptr; // a continuation byte without a lead, or an overlong two-byte form
    if (c < 0xE0)
        return end - p >= 2 && continuation(p[1]) ? p + 2 : nullptr;
    if (c < 0xF0) {
        if (end - p < 3)
            return nullptr;
        const unsigned char c1 = p[1];
        const bool second = c == 0xE0   ? c1 >= 0xA0 && c1 <= 0xBF // no overlong form
                            : c == 0xED ? c1 >= 0x80 && c1 <= 0x9F // no surrogate
                                        : continuation(c1);
        return second && continuation(p[2]) ? p + 3 : nullptr;
    }
    if (c < 0xF5) {
        if (end - p < 4)
            return nullptr;
        const unsigned char c1 = p[1];
        const bool second = c == 0xF0   ? c1 >= 0x90 && c1 <= 0xBF // no overlong form
                            : c == 0xF4 ? c1 >= 0x80 && c1 <= 0x8F // nothing above U+10FFFF
                                        : continuation(c1);
        return second && continuation(p[2]) && continuation(p[3]) ? p + 4 : nullptr;
    }
    return nullptr;
}

#if defined(__SSE2__)
// Sixteen bytes from a sequence start that hold only ASCII, two-byte sequences and three-byte sequences whose
// second byte may be any continuation byte (leads E1 to EC, EE, EF: most Chinese text): how many of them end on
// a sequence boundary. 0 when they hold anything else or are not well-formed; the sequence walk judges those.
qsizetype PlainBlockLength(const unsigned char* p)
{
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto bits = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
    const unsigned nonAscii = bits(block);
    if (!nonAscii)
        return 16;
    // As signed bytes: continuation bytes are -128 to -65, leads C2 to DF -62 to -33, leads E0 to EF -32 to -17.
    const auto between = [&](int low, int high) {
        return _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8(static_cast<char>(low - 1))),
                             _mm_cmplt_epi8(block, _mm_set1_epi8(static_cast<char>(high + 1))));
    };
    const auto equal = [&](int value) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(value))); };
    const unsigned continuation = bits(_mm_cmplt_epi8(block, _mm_set1_epi8(-64)));
    const unsigned lead2 = bits(between(-62, -33));
    const unsigned lead3 = bits(between(-32, -17)) & ~bits(_mm_or_si128(equal(0xE0), equal(0xED)));
    if (nonAscii != (continuation | lead2 | lead3))
        return 0;
    // Every continuation byte must be one that a lead before it asks for, and every byte asked for inside the
    // block a continuation byte.
    const unsigned askedFor = (lead2 | lead3) << 1 | lead3 << 2;
    if ((askedFor & 0xFFFF) != continuation)
        return 0;
    if (askedFor >> 16 == 0)
        return 16;
    // The last sequence goes on after the block: it is judged again from its lead.
    return 31 - std::countl_zero(lead2 | lead3);
}
#endif

} // namespace

bool IsValid(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
#if defined(__SSE2__)
    while (end - p >= 16) {
        if (const qsizetype plain = PlainBlockLength(p)) {
            p += plain;
            continue;
        }
        // The block's sequences one by one, up to the first that ends past it.
        for (const unsigned char* const blockEnd = p + 16; p < blockEnd;)
            if (!(p = NextSequence(p, end)))
                return false;
    }
#endif
    constexpr quint64 kHigh = 0x8080808080808080ULL;
    while (p < end) {
        quint64 w = kHigh;
        if (end - p >= 8)
            std::memcpy(&w, p, sizeof w);
        if (!(w & kHigh))
            p += 8; // eight ASCII bytes
        else if (!(p = NextSequence(p, end)))
            return false;
    }
    return true;
}

namespace {

// Bits set in a word that only has bits at the top of its bytes; without a hardware population count a
// multiplication adds the eight bytes' bits up in the top byte.
inline int HighBitCount(quint64 highBits) { return static_cast<int>(((highBits >> 7) * 0x0101010101010101ULL) >> 56); }

} // namespace

qsizetype Utf16Length(QByteArrayView bytes)
{
    // Eight bytes at a time: a continuation byte has bit 7 set and bit 6 clear, a four-byte lead bits 7 to 4 set.
    constexpr quint64 kHigh = 0x8080808080808080ULL;
    const char* p = bytes.data();
    qsizetype n = bytes.size();
    qsizetype units = 0;
    while (n >= 8) {
        quint64 w;
        std::memcpy(&w, p, sizeof w);
        if (w & kHigh) {
            const quint64 continuation = w & ~(w << 1) & kHigh;
            const quint64 fourByteLead = w & (w << 1) & (w << 2) & (w << 3) & kHigh;
            units += 8 - HighBitCount(continuation) + HighBitCount(fourByteLead);
        } else {
            units += 8;
        }
        p += 8;
        n -= 8;
    }
    for (const char c : QByteArrayView(p, n)) {
        const auto byte = static_cast<unsigned char>(c);
        units += !IsContinuation(byte);
        units += byte >= 0xF0;
    }
    return units;
}

qsizetype UnitsEnd(QByteArrayView bytes, qsizetype from, qsizetype units)
{
    constexpr quint64 kHigh = 0x8080808080808080ULL;
    const char* data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype end = from;
    qsizetype counted = 0;
    while (end < size && counted < units) {
        if (size - end >= 8) {
            // Up to eight ASCII bytes at once; fewer when fewer units are wanted (the first bytes in memory
            // are the low bytes of a little-endian word).
            quint64 w;
            std::memcpy(&w, data + end, sizeof w);
            const qsizetype wanted = std::min<qsizetype>(units - counted, 8);
            quint64 mask = kHigh;
            if (wanted < 8) {
                if constexpr (std::endian::native == std::endian::little)
                    mask &= (quint64(1) << (wanted * 8)) - 1;
                else
                    mask = 0;
            }
            if (mask && !(w & mask)) {
                end += wanted;
                counted += wanted;
                continue;
            }
        }
        const auto lead = static_cast<unsigned char>(data[end]);
        const int width = lead >= 0xF0 ? 2 : 1;
        if (counted + width > units)
            return -1;
        counted += width;
        end = std::min(size, end + (lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1));
    }
    return end;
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
            result.Valid = IsValid(QByteArrayView(buffer.constData(), complete));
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
        m_validated = std::max<qsizetype>(0, m_validated - m_pos);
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
    Validate();
    return got > 0;
}

void TLineReader::Validate()
{
    if (!m_validate || !m_valid)
        return;
    const qsizetype size = m_buffer.size();
    // A sequence cut off by the end of the block waits for the next block; at the end of the device it is an error.
    const qsizetype complete = m_atEnd ? size : CompleteLength(m_buffer.constData(), size);
    if (complete > m_validated)
        m_valid = IsValid(QByteArrayView(m_buffer.constData() + m_validated, complete - m_validated));
    m_validated = complete;
}

void TLineReader::ReadToEnd()
{
    while (!m_atEnd) {
        // Bytes not judged yet (the start of a sequence cut off by the block end) stay for the next block.
        m_pos = m_validate && m_valid ? std::max(m_pos, m_validated) : m_buffer.size();
        m_scanned = 0;
        Fill();
    }
    m_pos = m_buffer.size();
    m_scanned = 0;
}

qsizetype FindLineEnd(const char* data, qsizetype from, qsizetype size)
{
#if defined(__SSE2__)
    // One pass for both bytes, sixteen at a time.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; size - from >= 16; from += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
        const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf));
        if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(ends)))
            return from + std::countr_zero(mask);
    }
    for (; from < size; ++from)
        if (data[from] == '\r' || data[from] == '\n')
            return from;
    return -1;
#else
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
#endif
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
