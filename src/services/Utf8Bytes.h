#pragma once
// Helpers that work on UTF-8 bytes without decoding them: the verification reads large files whose
// pieces are counted in UTF-16 code units, and most of their lines are plain ASCII.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class QIODevice;

namespace Utf8Bytes {

bool IsAscii(QByteArrayView bytes);

// Continuation bytes, 0x80 to 0xBF: the second and later bytes of a UTF-8 sequence, never the first.
inline bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Where the ASCII run at the end of the bytes starts: every byte from there on is below 0x80.
qsizetype AsciiTailStart(QByteArrayView bytes);

// Well-formed UTF-8: no overlong form, no surrogate, nothing above U+10FFFF, no sequence cut off. The same
// judgement as QByteArrayView::isValidUtf8(), with a faster pass over ASCII runs.
bool IsValid(QByteArrayView bytes);

// UTF-16 code units of valid UTF-8, counted from the lead bytes: a four-byte sequence gives a surrogate pair.
qsizetype Utf16Length(QByteArrayView bytes);

// Where the first `units` UTF-16 code units of valid UTF-8 end, counted from `from`; the end of the bytes when
// they hold fewer. -1 when the cut would fall between the two halves of a surrogate pair.
qsizetype UnitsEnd(QByteArrayView bytes, qsizetype from, qsizetype units);

// Decodes, keeping an initial byte order mark as U+FEFF (QString::fromUtf8 drops it).
QString ToText(QByteArrayView bytes);

// Reads the device to its end in large blocks and validates it as one UTF-8 text: a sequence cut off at the
// end counts as an error. Every block read is also handed to onBlock when given.
struct TScanResult
{
    bool Valid = true;
    bool ReadFailed = false;
};
TScanResult ScanUtf8(QIODevice& device, const std::function<void(QByteArrayView block)>& onBlock = {});

// Calls found(index) for every byte c of the bytes, in order, until found returns false. One pass over the
// bytes, sixteen at a time where the processor has vector compares: a filing line has some thirty "|" a
// couple of bytes apart, which a search restarted per piece pays for in calls.
template <class Found> void ForEachByte(QByteArrayView bytes, char c, Found&& found)
{
    const char* data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i pattern = _mm_set1_epi8(c);
    for (; size - i >= 16; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, pattern))); mask;
             mask &= mask - 1)
            if (!found(i + std::countr_zero(mask)))
                return;
    }
#else
    if constexpr (std::endian::native == std::endian::little) {
        constexpr quint64 kLow7 = 0x7F7F7F7F7F7F7F7FULL;
        const quint64 pattern = 0x0101010101010101ULL * static_cast<unsigned char>(c);
        for (; size - i >= 8; i += 8) {
            quint64 w;
            std::memcpy(&w, data + i, sizeof w);
            const quint64 x = w ^ pattern;
            for (quint64 zero = ~(((x & kLow7) + kLow7) | x | kLow7); zero; zero &= zero - 1)
                if (!found(i + (std::countr_zero(zero) >> 3)))
                    return;
        }
    }
#endif
    for (; i < size; ++i)
        if (data[i] == c && !found(i))
            return;
}

// Where the first of the bytes a, b or c lies at or after `from`; the size of the bytes when none does. Sixteen
// bytes at a time where the processor has vector compares: the envelope reader skips long Base64 runs with it.
inline qsizetype IndexOfAny(QByteArrayView bytes, qsizetype from, char a, char b, char c)
{
    const char* data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i pa = _mm_set1_epi8(a);
    const __m128i pb = _mm_set1_epi8(b);
    const __m128i pc = _mm_set1_epi8(c);
    for (; size - i >= 16; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, pa), _mm_cmpeq_epi8(block, pb)), _mm_cmpeq_epi8(block, pc));
        if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)))
            return i + std::countr_zero(mask);
    }
#endif
    for (; i < size; ++i)
        if (data[i] == a || data[i] == b || data[i] == c)
            return i;
    return size;
}

// One piece of a line cut at a separator.
struct TPiece
{
    qsizetype From = 0;
    qsizetype Size = 0;
    bool Ascii = true;
};

// Cuts bytes at every byte c (ASCII, not 0) into at most `most` pieces (the last one ends at the next c or at the
// end) and returns how many it wrote to out; none for empty bytes. The same pass finds the pieces that are
// ASCII.
inline qsizetype CutPieces(QByteArrayView bytes, char c, TPiece* out, qsizetype most)
{
    const char* data = bytes.data();
    const qsizetype size = bytes.size();
    if (size == 0 || most <= 0)
        return 0;
    qsizetype count = 0;
    qsizetype start = 0;
    qsizetype lastHigh = -1; // the last byte from 0x80 up before the piece's end
    char tail[16] = {};      // the last bytes, padded with zeros, which are neither c nor from 0x80 up
    for (qsizetype i = 0; i < size; i += 16) {
        const char* block = data + i;
        if (size - i < 16) {
            std::memcpy(tail, block, static_cast<std::size_t>(size - i));
            block = tail;
        }
        unsigned bars = 0;
        unsigned high = 0;
#if defined(__SSE2__)
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
        bars = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
        high = static_cast<unsigned>(_mm_movemask_epi8(v));
#else
        for (int k = 0; k < 16; ++k) {
            bars |= unsigned(block[k] == c) << k;
            high |= unsigned(static_cast<unsigned char>(block[k]) >= 0x80) << k;
        }
#endif
        for (; bars; bars &= bars - 1) {
            const int at = std::countr_zero(bars);
            if (const unsigned below = high & ((1u << at) - 1))
                lastHigh = i + std::bit_width(below) - 1;
            out[count++] = TPiece{start, i + at - start, lastHigh < start};
            start = i + at + 1;
            if (count == most)
                return count;
        }
        if (high)
            lastHigh = i + std::bit_width(high) - 1;
    }
    out[count++] = TPiece{start, size - start, lastHigh < start};
    return count;
}

// How many bytes c the bytes hold, sixteen at a time.
inline qsizetype CountByte(QByteArrayView bytes, char c)
{
    const char* data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype count = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Each match subtracts one from its lane (a match compares as -1); the lanes are summed before they can wrap.
    const __m128i pattern = _mm_set1_epi8(c);
    while (size - i >= 16) {
        __m128i lanes = _mm_setzero_si128();
        for (int round = 0; round < 255 && size - i >= 16; ++round, i += 16)
            lanes = _mm_sub_epi8(lanes,
                                 _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), pattern));
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
    }
#endif
    for (; i < size; ++i)
        count += data[i] == c;
    return count;
}

// Index of the first CR or LF at or after from, or -1.
qsizetype FindLineEnd(const char* data, qsizetype from, qsizetype size);

// Reads a device line by line in large blocks. Lines end at CR LF, CR or LF; text after the last line
// end is a line too. A line stays valid until the next call.
// With validate on, the bytes are also judged as one UTF-8 text while they are read, as ScanUtf8 judges them.
class TLineReader
{
public:
    explicit TLineReader(QIODevice& device, bool validate = false) : m_device(device), m_validate(validate) {}
    bool NextLine(QByteArrayView& line);
    bool ReadFailed() const { return m_readFailed; }
    // Every byte read so far is well-formed; at the end of the device a sequence cut off counts as an error.
    bool Valid() const { return m_valid; }
    // Reads (and judges) the rest of the device without cutting it into lines.
    void ReadToEnd();

private:
    bool Fill();
    void Validate();

    QIODevice& m_device;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qsizetype m_scanned = 0;   // bytes after m_pos known to hold no line end
    qsizetype m_validated = 0; // bytes of m_buffer already judged
    bool m_atEnd = false;
    bool m_readFailed = false;
    bool m_validate = false;
    bool m_valid = true;
};

constexpr qint64 kBlockSize = 1 << 20;

} // namespace Utf8Bytes
