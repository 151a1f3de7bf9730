#pragma once
// The AES envelope of filing files ("AES", CRC, enciphered header, enciphered body, as Base64 texts);
// files without the "AES" start are handed to the legacy block envelope.
#include "services/AESCrypto.h"
#include "services/CBCEncrypt.h"

#include <QStringList>

// The seven header values of the AES envelope, enciphered under the envelope header password.
class TAESHeader
{
public:
    TAESHeader();

    QString Version() const { return m_values.at(0); }
    QString CreateDate;
    QString PlainCRC() const { return m_values.at(2); }
    QString Tax;
    QString Id;
    QString certTp;
    QString extData;

    // Stamps CreateDate with the local time and returns the enciphered header as Base64.
    QByteArray GetHeader();
    // Deciphers and fills the values; raises "Data is error!!" or "Data Header is error!!".
    void ReadHeader(const QByteArray& b64);
    // The values under their keys, in order.
    static QStringList Keys();
    QStringList Values() const;

private:
    friend class TAESEncrypt;
    void SetPlainCRC(const QString& crc) { m_values[2] = crc; }
    QStringList m_values; // Version and PlainCRC live here; the free texts in the members
    TAESCrypto m_aes;
};

class TAESEncrypt : public TCBCEncrypt
{
public:
    TAESEncrypt() = default;

    TAESHeader EncryptHeader;
    TAESHeader DecryptHeader;
    bool FixedCBC = false; // only the legacy envelope, both ways
    bool AllowCBC = true;  // read files without the "AES" start as legacy envelopes

    // True when the stream starts with "AES"; the position is kept.
    static bool CheckAESHeader(QIODevice& stream);
    static bool StartsWithAES(const QByteArray& bytes);

protected:
    void EncryptToResult(const QByteArray& source) override;
    void DecryptToOutput(TEnvelopeReader& input, QIODevice& output) override;

private:
    void AesDecrypt(TEnvelopeReader& input, QIODevice& output);
    TAESCrypto m_aes;
};

// Splits at commas; a part opened by a double quote runs to its closing quote, doubled quotes inside
// stand for one. Used for the envelope parts and the header values.
QList<QByteArray> SplitQuotedCommas(const QByteArray& text);
QByteArray JoinQuotedCommas(const QList<QByteArray>& values);

// What kind of envelope the bytes of a filing file are.
enum class TEnvelopeKind { AES, Legacy };
TEnvelopeKind DetectEnvelope(const QByteArray& bytes);

// Deciphers an enciphered filing file into the destination (created or replaced) with the taxpayer's
// tax registration number as password, as a stream: memory stays small whatever the file's size. With
// `chosenSize` at 0 or more, exactly that many bytes are read (the size the file had when chosen). Raises
// EStreamError with the envelope's text on any failure, EFileFault when the source is no regular file or
// changed size while read, or the destination's folder cannot be written; nothing is written then.
void DecryptFilingFile(const QString& source, const QString& destination, const QString& taxNumber,
                       qint64 chosenSize = -1);
