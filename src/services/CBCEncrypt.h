#pragma once
// The legacy block envelope of filing files: MD5-keyed chain and mask stages over a CRC-tailed,
// padded copy of the content. The result of every operation is kept in memory until saved.
#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QString>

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

    void SaveToFile(const QString& fileName) const;
    void SaveToStream(QIODevice& stream) const;
    QByteArray getString() const { return m_result; }
    QString getInputFileName() const { return m_inputFileName; }
    QString getOutputFileName() const { return m_outputFileName; }

protected:
    // Encipher / decipher the source copy into the result.
    virtual void EncryptToResult(const QByteArray& source);
    virtual void DecryptToResult(const QByteArray& source);
    void LegacyEncrypt(const QByteArray& plain);
    void LegacyDecrypt(const QByteArray& cipher);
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
