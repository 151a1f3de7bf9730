#pragma once
// CRC-32 (reflected polynomial 0xEDB88320) of streams, files and texts as eight upper-case hex digits.
#include <QByteArray>
#include <QIODevice>
#include <QString>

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
