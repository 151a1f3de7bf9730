/*
 * Computes CRC-32 with zlib and gives it as hexadecimal text, for bytes at hand, for streams and
 * for data arriving in pieces. TCrc32Stream keeps one CRC per gigabyte and joins them when asked,
 * so two runs can be combined without their bytes.
 */
#include "CRC32.h"

#include <QFile>
#include <zlib.h>

namespace {

constexpr qint64 kChunk = 65521;

// Leading zeros are kept, 1A2B giving 00001A2B, because the envelope code relies on exactly eight
// characters.
QString Hex8(uLong crc) { return QStringLiteral("%1").arg(quint32(crc), 8, 16, QLatin1Char('0')).toUpper(); }

// len must fit zlib's uInt; the callers' pieces, kChunk or at most 1 << 30 bytes, do.
uLong Update(uLong crc, const char* data, qint64 len)
{
    return crc32(crc, reinterpret_cast<const Bytef*>(data), uInt(len));
}

} // namespace

QString TCRC32::CrcOf(const QByteArray& bytes)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    for (qint64 at = 0; at < bytes.size(); at += kChunk)
        crc = Update(crc, bytes.constData() + at, qMin(kChunk, bytes.size() - at));
    return Hex8(crc);
}

QByteArray TCRC32::CrcTextOf(const QByteArray& bytes) { return CrcOf(bytes).toLatin1(); }

QString TCRC32::GetCRC32ByStream(QIODevice& stream) const
{
    uLong crc = crc32(0L, Z_NULL, 0);
    if (!stream.isSequential())
        stream.seek(0);
    char buffer[kChunk];
    for (;;) {
        const qint64 n = stream.read(buffer, kChunk);
        if (n <= 0)
            break;
        crc = Update(crc, buffer, n);
    }
    return Hex8(crc);
}

QString TCRC32::CalcFileByName(const QString& fileName) const
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return Hex8(crc32(0L, Z_NULL, 0));
    return GetCRC32ByStream(f);
}

QString TCRC32::GetCRC32ByStr(const QString& text) const
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = char(text.at(i).unicode() & 0xFF);
    return CrcOf(bytes);
}

void TCrc32Stream::Add(const char* data, qint64 size)
{
    constexpr qint64 kSegment = qint64(1) << 30;
    while (size > 0) {
        TSegment& segment = m_segments.back();
        const qint64 n = qMin(size, kSegment - segment.length);
        segment.crc = quint32(Update(segment.crc, data, n));
        segment.length += n;
        m_length += n;
        data += n;
        size -= n;
        if (segment.length == kSegment)
            m_segments.push_back(TSegment{});
    }
}

quint32 TCrc32Stream::Value() const
{
    uLong crc = m_segments.front().crc;
    for (size_t k = 1; k < m_segments.size(); ++k)
        crc = crc32_combine(crc, m_segments[k].crc, z_off_t(m_segments[k].length));
    return quint32(crc);
}

QByteArray TCrc32Stream::Text() const { return Hex8(Value()).toLatin1(); }

QByteArray TCrc32Stream::CombinedText(const TCrc32Stream& first, const TCrc32Stream& second)
{
    uLong crc = first.Value();
    // crc32_combine needs the length of the part being appended, so the segments are joined one at
    // a time; an empty last segment changes nothing.
    for (const TSegment& segment : second.m_segments)
        crc = crc32_combine(crc, segment.crc, z_off_t(segment.length));
    return Hex8(crc).toLatin1();
}
