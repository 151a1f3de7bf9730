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
// MD5 of bytes that arrive in pieces.
class TMd5Stream
{
public:
    TMd5Stream();
    ~TMd5Stream();
    TMd5Stream(const TMd5Stream&) = delete;
    TMd5Stream& operator=(const TMd5Stream&) = delete;
    void Add(const char* data, qint64 size);
    QByteArray Final(); // the 16-byte digest

private:
    struct Context;
    Context* m_ctx;
};

// Base64 text decoded as it arrives, accepting exactly what Base64Decode accepts (the standard alphabet, one
// or two "=" only at the very end, a whole number of quanta).
class TBase64StreamDecoder
{
public:
    // Appends the bytes decoded so far to `out`; after a fault it appends nothing more.
    void Add(const char* text, qint64 size, QByteArray& out);
    // Whether the whole text was Base64.
    bool Finish() const { return !m_failed && m_quantumSize == 0; }

private:
    unsigned char m_quantum[4] = {};
    int m_quantumSize = 0;
    int m_padding = 0;
    bool m_failed = false;
};

// Overwrites the bytes or characters and empties the value.
void Wipe(QByteArray& secret);
void Wipe(QString& secret);
// Overwrites the bytes and empties the value, keeping its allocation for the next piece.
void Cleanse(QByteArray& secret);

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

    // AES-256-CBC decipherment of a cipher text that arrives in pieces, with Decrypt's padding rule; the
    // key and vector are taken when it is made.
    class TStreamDecryptor
    {
    public:
        explicit TStreamDecryptor(const TAESCrypto& aes);
        ~TStreamDecryptor();
        TStreamDecryptor(const TStreamDecryptor&) = delete;
        TStreamDecryptor& operator=(const TStreamDecryptor&) = delete;
        // Appends the plain bytes known so far to `out` (the last block is held back for the padding).
        void Add(const char* cipher, qint64 size, QByteArray& out);
        // The held-back block without its padding; raises EAESBufferSize when the cipher text was not a
        // whole number of blocks.
        void Finish(QByteArray& out);

    private:
        struct Context;
        Context* m_ctx;
    };

    // Whole files; true when the output file exists afterwards.
    bool EncryptFile(const QString& inputName, const QString& outputName) const;
    bool DecryptFile(const QString& inputName, const QString& outputName) const;

private:
    QByteArray m_key; // 32 ASCII bytes
    QByteArray m_iv;  // 16 bytes
};
