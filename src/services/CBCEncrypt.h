#pragma once
// The legacy block envelope of filing files: MD5-keyed chain and mask stages over a CRC-tailed,
// padded copy of the content. The result of every operation is kept in memory until saved.
#include "services/AppError.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QString>

// The bytes of an envelope as they are read: exactly `size` bytes of the device, in pieces. A device that ends
// early raises "Stream read error", or, for a named file, the message that the file changed while read.
class TEnvelopeReader
{
public:
    TEnvelopeReader(QIODevice& device, qint64 size, QString fileName = {});
    qint64 Size() const { return m_size; }
    // The next min(n, what is left) bytes.
    qint64 Read(char* data, qint64 n);
    // The first bytes (up to n) without taking them.
    QByteArray Peek(qint64 n);

private:
    qint64 ReadDevice(char* data, qint64 n);
    QIODevice& m_device;
    qint64 m_size;
    qint64 m_taken = 0;
    QByteArray m_peeked;
    QString m_fileName;
};

// A failed write of deciphered bytes; the system's error code comes with it.
class EEnvelopeWriteError : public EStreamError
{
public:
    explicit EEnvelopeWriteError(int systemError)
        : EStreamError(QStringLiteral("Stream write error")), SystemError(systemError)
    {
    }
    int SystemError;
};

// Writes deciphered bytes; raises EEnvelopeWriteError when the output refuses them.
void WriteEnvelopeOutput(QIODevice& output, const char* data, qint64 size);

class TCBCEncrypt
{
public:
    TCBCEncrypt() = default;
    virtual ~TCBCEncrypt();
    TCBCEncrypt(const TCBCEncrypt&) = delete;
    TCBCEncrypt& operator=(const TCBCEncrypt&) = delete;

    QByteArray PW; // in the ANSI code page
    QString Version() const { return QStringLiteral("2021.07.16-001"); }

    void DecryptByFile(const QString& fileName);
    void DecryptByStream(QIODevice& stream);
    void DecryptByString(const QByteArray& text);
    void EncryptByFile(const QString& fileName);
    void EncryptByStream(QIODevice& stream);
    void EncryptByString(const QByteArray& text);

    // Deciphers the reader's bytes onto the output as they are read, so that memory stays small whatever the
    // size; the output must allow seeking. Raises the envelope's texts; the output then holds garbage.
    void DecryptStream(TEnvelopeReader& input, QIODevice& output);

    void SaveToFile(const QString& fileName) const;
    void SaveToStream(QIODevice& stream) const;
    QByteArray getString() const { return m_result; }
    QString getInputFileName() const { return m_inputFileName; }
    QString getOutputFileName() const { return m_outputFileName; }

protected:
    // Encipher the source copy into the result; decipher a stream onto the output.
    virtual void EncryptToResult(const QByteArray& source);
    virtual void DecryptToOutput(TEnvelopeReader& input, QIODevice& output);
    void LegacyEncrypt(const QByteArray& plain);
    void LegacyDecrypt(TEnvelopeReader& input, QIODevice& output);
    void SetResult(const QByteArray& bytes) { m_result = bytes; }
    void ClearResult() { m_result.clear(); }

private:
    void RunDecrypt(const QByteArray& source);
    void RunEncrypt(const QByteArray& source);

    QByteArray m_source;
    QByteArray m_result;
    QString m_inputFileName;
    mutable QString m_outputFileName;
};

// Reads a whole file for the envelope components; raises their error texts.
QByteArray ReadEnvelopeFile(const QString& fileName);
