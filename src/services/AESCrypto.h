#pragma once
// The AES-256 helper of the protected file format and the filing file envelope, and the only unit that
// talks to OpenSSL: AES-256-CBC, MD5, Base64 and wiping of secrets come from libcrypto through here.
#include "services/AppError.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringConverter>
#include <optional>

// The input of an AES decipherment is not a whole number of blocks.
class EAESBufferSize : public EStreamError
{
public:
    EAESBufferSize() : EStreamError(QStringLiteral("Invalid buffer size for decryption")) {}
};

namespace X01Crypto {

QByteArray Md5(const QByteArray& data);
// Lower-case hexadecimal MD5 of the bytes.
QByteArray Md5Hex(const QByteArray& data);
// Standard alphabet with "=" padding, no line breaks.
QByteArray Base64Encode(const QByteArray& data);
// Strict decoding; nullopt when the text is not Base64.
std::optional<QByteArray> Base64Decode(const QByteArray& text);
// Raw AES-256-CBC without padding; the data length must be a multiple of 16.
QByteArray AesCbcEncryptBlocks(const QByteArray& key, const QByteArray& iv, const QByteArray& data);
QByteArray AesCbcDecryptBlocks(const QByteArray& key, const QByteArray& iv, const QByteArray& data);
// Overwrites the bytes or characters and empties the value.
void Wipe(QByteArray& secret);
void Wipe(QString& secret);

// Wipes a local secret on every way out of its scope.
class WipeGuard
{
public:
    explicit WipeGuard(QByteArray& secret) : m_secret(secret) {}
    ~WipeGuard() { Wipe(m_secret); }
    WipeGuard(const WipeGuard&) = delete;
    WipeGuard& operator=(const WipeGuard&) = delete;

private:
    QByteArray& m_secret;
};

} // namespace X01Crypto

// AES-256-CBC with PKCS#7 padding under a key and vector derived from a password and the key salt.
class TAESCrypto
{
public:
    TAESCrypto();
    ~TAESCrypto();
    TAESCrypto(const TAESCrypto&) = delete;
    TAESCrypto& operator=(const TAESCrypto&) = delete;

    // Text encoding for the text forms; UTF-8 from construction.
    QStringConverter::Encoding Encoding = QStringConverter::Utf8;

    // Setting the password derives the key and the vector (the text in the ANSI code page).
    void SetPassword(const QString& password);
    void SetPasswordAnsi(const QByteArray& ansiPassword);
    // The key's 32 characters and the vector as 32 hexadecimal digits, both upper case.
    QString AesKey() const;
    QString AesIV() const;
    // Wipes the derived key and vector.
    void Clear();

    QByteArray Encrypt(const QByteArray& plain) const;
    QByteArray Decrypt(const QByteArray& cipher) const;

    QByteArray EncryptStrToBytes(const QString& text) const;
    QString EncryptStrToHex(const QString& text) const;
    QString EncryptStrToB64(const QString& text) const;

    // Enciphers the whole input (from its start) onto the output's current position.
    void EncryptStream(QIODevice& input, QIODevice& output) const;
    QByteArray EncryptStreamToB64(QIODevice& input) const;
    // Deciphers the input from its current position to its end onto the output.
    void DecryptStream(QIODevice& input, QIODevice& output) const;
    QByteArray DecryptB64ToBytes(const QByteArray& b64) const;
    QString DecryptB64ToStr(const QByteArray& b64) const;
    void DecryptB64ToStream(const QByteArray& b64, QIODevice& output) const;
    // Honours a byte order mark at the start of the plain bytes, else uses Encoding.
    QString DecryptHexToStr(const QString& hex) const;

    // Whole files; true when the output file exists afterwards.
    bool EncryptFile(const QString& inputName, const QString& outputName) const;
    bool DecryptFile(const QString& inputName, const QString& outputName) const;

private:
    QByteArray m_key; // 32 ASCII bytes
    QByteArray m_iv;  // 16 bytes
};
