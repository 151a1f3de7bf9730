#pragma once
// CRC-32 (reflected polynomial 0xEDB88320) of streams, files and texts as eight upper-case hex digits.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <vector>

class TCRC32
{
public:
    QString Version() const { return QStringLiteral("2010008-001"); }

    // The whole stream, read from its start.
    QString GetCRC32ByStream(QIODevice& stream) const;
    // A file that cannot be opened gives the CRC of no bytes, "00000000".
    QString CalcFileByName(const QString& fileName) const;
    // The characters taken one byte each (callers pass ASCII).
    QString GetCRC32ByStr(const QString& text) const;

    static QString CrcOf(const QByteArray& bytes);
    static QByteArray CrcTextOf(const QByteArray& bytes); // the same as ASCII bytes
};

// CRC-32 of bytes that arrive in pieces.
class TCrc32Stream
{
public:
    void Add(const char* data, qint64 size);
    quint32 Value() const;
    qint64 Length() const { return m_length; }
    QByteArray Text() const; // eight upper-case hexadecimal digits
    // The CRC of the bytes of `first` followed by those of `second`.
    static QByteArray CombinedText(const TCrc32Stream& first, const TCrc32Stream& second);

private:
    qint64 m_length = 0;
    // The CRC of each gigabyte, kept for joining (zlib's join takes a length that may be 32 bits wide).
    struct TSegment
    {
        quint32 crc = 0;
        qint64 length = 0;
    };
    std::vector<TSegment> m_segments{TSegment{}};
};
