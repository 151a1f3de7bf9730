/*
 * Enciphers and deciphers strings, streams and files with AES-256 in CBC mode, and supplies the
 * MD5, Base64 and memory-wiping helpers this needs. A password is turned into a key and an IV that
 * stay in the TAESCrypto object; the string, stream and file methods all pass through Encrypt or
 * Decrypt, which handle the padding around CbcBlocks. TStreamDecryptor does the same deciphering
 * piece by piece, and TBase64StreamDecoder likewise decodes text in pieces, so both carry
 * unfinished input from one Add to the next. Failures of libcrypto, reading or writing surface as
 * EStreamError.
 */
#include "AESCrypto.h"

#include "services/Platform.h"
#include "services/Secrets.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>
#include <array>
#include <cstring>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace {

constexpr int kBlock = 16;

// These deleters let unique_ptr release the contexts when a Check throws halfway.
struct CtxFree
{
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct EncodeCtxFree
{
    void operator()(EVP_ENCODE_CTX* c) const { EVP_ENCODE_CTX_free(c); }
};

// Every libcrypto status goes through here.
void Check(int status)
{
    if (status != 1)
        throw EStreamError(QStringLiteral("AES cipher error"));
}

// Works on whole blocks only: the caller must have padded the data already, and gets the padding
// back when deciphering. Output is as long as input.
QByteArray CbcBlocks(const QByteArray& key, const QByteArray& iv, const QByteArray& data, bool encrypt)
{
    Q_ASSERT(key.size() == 32 && iv.size() == kBlock && data.size() % kBlock == 0);
    if (data.isEmpty())
        return {};
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        Check(0);
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    Check(EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, v, encrypt ? 1 : 0));
    // libcrypto would otherwise add a padding block of its own when enciphering, and reject a bad
    // one when deciphering; both are decided in Encrypt and Decrypt instead.
    Check(EVP_CIPHER_CTX_set_padding(ctx.get(), 0));
    QByteArray out(data.size() + kBlock, Qt::Uninitialized);
    int n1 = 0;
    int n2 = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    Check(EVP_CipherUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(data.constData()),
                           int(data.size())));
    Check(EVP_CipherFinal_ex(ctx.get(), o + n1, &n2));
    out.truncate(n1 + n2);
    return out;
}

// Reads everything from the device's current position; a failed read is a stream error.
QByteArray ReadRest(QIODevice& input)
{
    QByteArray all;
    char buffer[65536];
    for (;;) {
        const qint64 n = input.read(buffer, sizeof buffer);
        if (n < 0)
            throw EStreamError(QStringLiteral("Stream read error"));
        if (n == 0)
            break;
        all.append(buffer, n);
    }
    return all;
}

void WriteAll(QIODevice& output, const QByteArray& data)
{
    if (data.isEmpty())
        return;
    // A short write counts as a failure, so a truncated result is never taken for a complete one.
    if (output.write(data) != data.size())
        throw EStreamError(QStringLiteral("Stream write error"));
}

QByteArray ReadWholeFile(const QString& name)
{
    // Tested before opening so that a missing name or a folder gets a message with the name in it.
    if (!QFileInfo(name).isFile())
        throw EStreamError(QStringLiteral("File not found:") + name);
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        throw EStreamError(QStringLiteral("Stream read error"));
    return ReadRest(f);
}

// QSaveFile collects the data in a temporary file and replaces the target at commit. If writing
// throws, the object is destroyed uncommitted and an existing file of that name stays as it was.
bool WriteWholeFile(const QString& name, const QByteArray& data)
{
    QSaveFile f(name);
    if (!f.open(QIODevice::WriteOnly))
        throw EStreamError(QStringLiteral("Stream write error"));
    WriteAll(f, data);
    if (!f.commit())
        throw EStreamError(QStringLiteral("Stream write error"));
    return QFileInfo::exists(name);
}

} // namespace

namespace X01Crypto {

QByteArray Md5(const QByteArray& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    Check(EVP_Digest(data.constData(), size_t(data.size()), digest, &len, EVP_md5(), nullptr));
    return QByteArray(reinterpret_cast<const char*>(digest), int(len));
}

// The digits are lower case, unlike the upper-case hex that TAESCrypto uses for its key and texts.
QByteArray Md5Hex(const QByteArray& data) { return Md5(data).toHex(); }

struct TMd5Stream::Context
{
    EVP_MD_CTX* md = nullptr;
};

// A constructor that throws gets no destructor call, so each failing branch frees what has been
// made so far before Check(0) raises the error.
TMd5Stream::TMd5Stream() : m_ctx(new Context)
{
    m_ctx->md = EVP_MD_CTX_new();
    if (!m_ctx->md) {
        delete m_ctx;
        Check(0);
    }
    if (EVP_DigestInit_ex(m_ctx->md, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(m_ctx->md);
        delete m_ctx;
        Check(0);
    }
}

TMd5Stream::~TMd5Stream()
{
    EVP_MD_CTX_free(m_ctx->md);
    delete m_ctx;
}

void TMd5Stream::Add(const char* data, qint64 size)
{
    if (size > 0)
        Check(EVP_DigestUpdate(m_ctx->md, data, size_t(size)));
}

// Ends the digest: the context is not initialised again, so Final is called once and no Add may
// follow it.
QByteArray TMd5Stream::Final()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    Check(EVP_DigestFinal_ex(m_ctx->md, digest, &len));
    return QByteArray(reinterpret_cast<const char*>(digest), int(len));
}

namespace {
// The value of a Base64 character, -1 for "=", -2 for anything else.
constexpr std::array<signed char, 256> kBase64Values = [] {
    std::array<signed char, 256> t{};
    for (auto& v : t)
        v = -2;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    t['='] = -1;
    return t;
}();

// For the fast path, the value of a character at each of the four places of a quantum, already shifted to its
// place among the three decoded bytes as they lie in memory (first byte lowest); anything outside the
// alphabet, "=" included, sets the bit kNotAlphabet.
constexpr quint32 kNotAlphabet = 0x80000000u;
using TPlaceTable = std::array<quint32, 256>;
constexpr TPlaceTable PlaceTable(int place)
{
    TPlaceTable t{};
    for (int c = 0; c < 256; ++c) {
        const int v = kBase64Values[c];
        if (v < 0) {
            t[c] = kNotAlphabet;
            continue;
        }
        // Place 1 with the value 22 gives 22 << 12 = 0x016000, the bytes 01 60 00. The next line
        // reverses their order to 0x006001, so that a little-endian store puts 01 first in memory.
        // One character can thus feed two output bytes, and OR-ing four places completes all
        // three.
        const quint32 bits = quint32(v) << (18 - 6 * place); // big-endian 24-bit group
        t[c] = ((bits >> 16) & 0xFF) | (((bits >> 8) & 0xFF) << 8) | ((bits & 0xFF) << 16);
    }
    return t;
}
constexpr std::array<TPlaceTable, 4> kPlaces = {PlaceTable(0), PlaceTable(1), PlaceTable(2), PlaceTable(3)};
} // namespace

// Appends to `out` what can be decoded so far; up to three characters of an unfinished quantum
// wait in m_quantum for the next call. Once m_failed is set, later calls do nothing, but bytes
// decoded before the bad character remain in `out`. `text` must not point into `out`, since the
// resize may move it.
void TBase64StreamDecoder::Add(const char* text, qint64 size, QByteArray& out)
{
    if (m_failed || size <= 0)
        return;
    const qsizetype start = out.size();
    // Five new characters after three carried ones make two quanta, or 6 bytes; the room is (5 / 4
    // + 2) * 3 = 9, which also covers the extra byte of the last four-byte store.
    out.resize(start + (size / 4 + 2) * 3);
    char* o = out.data() + start;
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    for (qint64 i = 0; i < size;) {
        // The fast path needs a quantum boundary. With characters carried over, the careful path
        // runs until the quantum is full and then the loop returns here.
        if (m_quantumSize == 0 && m_padding == 0) {
            // Whole quanta of alphabet characters; a quantum with "=" or a stray byte takes the careful way.
            // Four bytes are stored for three: the output has room for one more quantum than it needs.
            for (; size - i >= 4; i += 4) {
                // "TWFu" has the values 19, 22, 5 and 46, which combine to 0x6E614D; stored lowest
                // byte first this is 4D 61 6E, "Man". The fourth stored byte is zero and the next
                // quantum overwrites it.
                const quint32 bits =
                    kPlaces[0][t[i]] | kPlaces[1][t[i + 1]] | kPlaces[2][t[i + 2]] | kPlaces[3][t[i + 3]];
                if (bits & kNotAlphabet)
                    break;
                const quint32 bytes = qToLittleEndian(bits);
                std::memcpy(o, &bytes, 4);
                o += 3;
            }
            if (i == size)
                break;
        }
        const int v = kBase64Values[t[i++]];
        if (v == -2 || (m_padding > 0 && v != -1)) {
            m_failed = true; // not Base64, or data after the padding
            break;
        }
        if (v == -1 && ++m_padding > 2) {
            m_failed = true;
            break;
        }
        // Padding enters the quantum as zero bits and is counted in m_padding. "TQ==" gives
        // 0x4D0000 with two pads, so only 3 - 2 = 1 byte is written. The count is never reset
        // here, which makes any later data character a failure.
        m_quantum[m_quantumSize++] = static_cast<unsigned char>(v < 0 ? 0 : v);
        if (m_quantumSize == 4) {
            const unsigned bits = (unsigned(m_quantum[0]) << 18) | (unsigned(m_quantum[1]) << 12) |
                                  (unsigned(m_quantum[2]) << 6) | unsigned(m_quantum[3]);
            const char bytes[3] = {char(bits >> 16), char((bits >> 8) & 0xFF), char(bits & 0xFF)};
            std::memcpy(o, bytes, size_t(3 - m_padding));
            o += 3 - m_padding;
            m_quantumSize = 0;
        }
    }
    out.truncate(o - out.constData());
}

QByteArray Base64Encode(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    // Every started group of three bytes takes four characters, so 5 bytes need 8. The extra byte
    // is for the terminating NUL that EVP_EncodeBlock writes but does not count.
    QByteArray out(4 * ((data.size() + 2) / 3) + 1, Qt::Uninitialized);
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(data.constData()), int(data.size()));
    out.truncate(n);
    return out;
}

std::optional<QByteArray> Base64Decode(const QByteArray& text)
{
    if (text.isEmpty())
        return QByteArray();
    // The decoder would pass over line breaks and a PEM end marker; our texts never hold either.
    for (char c : text)
        if (c == '\r' || c == '\n' || c == '-' || c == ' ' || c == '\t')
            return std::nullopt;
    std::unique_ptr<EVP_ENCODE_CTX, EncodeCtxFree> ctx(EVP_ENCODE_CTX_new());
    if (!ctx)
        return std::nullopt;
    EVP_DecodeInit(ctx.get());
    QByteArray out(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    int n1 = 0;
    int n2 = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_DecodeUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(text.constData()),
                         int(text.size())) < 0)
        return std::nullopt;
    if (EVP_DecodeFinal(ctx.get(), o + n1, &n2) != 1)
        return std::nullopt;
    out.truncate(n1 + n2);
    // A whole number of quanta only; the decoder accepts a short tail silently otherwise.
    if (text.size() % 4 != 0)
        return std::nullopt;
    return out;
}

QByteArray AesCbcEncryptBlocks(const QByteArray& key, const QByteArray& iv, const QByteArray& data)
{
    return CbcBlocks(key, iv, data, true);
}

QByteArray AesCbcDecryptBlocks(const QByteArray& key, const QByteArray& iv, const QByteArray& data)
{
    return CbcBlocks(key, iv, data, false);
}

// Overwrites the bytes before letting the buffer go; OPENSSL_cleanse is used because a plain
// memset on memory about to be freed may be optimised away. data() detaches a shared array, so
// other copies of the same secret are not reached.
void Wipe(QByteArray& secret)
{
    if (!secret.isEmpty())
        OPENSSL_cleanse(secret.data(), size_t(secret.size()));
    secret.clear();
}

// Unlike Wipe, this keeps the allocation, so a buffer refilled in a loop need not be allocated
// again.
void Cleanse(QByteArray& secret)
{
    if (!secret.isEmpty())
        OPENSSL_cleanse(secret.data(), size_t(secret.size()));
    secret.resize(0);
}

void Wipe(QString& secret)
{
    if (!secret.isEmpty())
        OPENSSL_cleanse(secret.data(), size_t(secret.size()) * sizeof(QChar));
    secret.clear();
}

} // namespace X01Crypto

using namespace X01Crypto;

// Sets a key and IV of the right lengths at once, so the object can be used before SetPassword is
// called.
TAESCrypto::TAESCrypto() { SetPasswordAnsi(QByteArray()); }

TAESCrypto::~TAESCrypto() { Clear(); }

void TAESCrypto::SetPassword(const QString& password)
{
    QByteArray ansi = Platform::ToAnsi(password);
    WipeGuard guard(ansi);
    SetPasswordAnsi(ansi);
}

// The key is the MD5 of password and salt written as 32 upper-case hex characters, and those
// characters themselves are the 32 key bytes of AES-256. The IV is the raw 16-byte MD5 of the
// reversed password and the salt: for "ab" the digests cover "ab" + salt and "ba" + salt. Changing
// the letter case or the order would make existing data undecipherable.
void TAESCrypto::SetPasswordAnsi(const QByteArray& ansiPassword)
{
    const QByteArray salt = Platform::ToAnsi(Secrets().KeySalt);
    QByteArray forward = ansiPassword + salt;
    WipeGuard g1(forward);
    QByteArray reversed(ansiPassword.size(), Qt::Uninitialized);
    WipeGuard g2(reversed);
    for (qsizetype i = 0; i < ansiPassword.size(); ++i)
        reversed[i] = ansiPassword[ansiPassword.size() - 1 - i];
    reversed += salt;
    QByteArray digest = Md5(forward);
    WipeGuard g3(digest);
    // Overwrites the previous key and IV; plain assignment would release their buffers with the
    // contents still in them.
    Clear();
    m_key = digest.toHex().toUpper();
    m_iv = Md5(reversed);
}

QString TAESCrypto::AesKey() const { return QString::fromLatin1(m_key).toUpper(); }

QString TAESCrypto::AesIV() const { return QString::fromLatin1(m_iv.toHex().toUpper()); }

// Leaves both empty, so a new password must be set before the next use; CbcBlocks expects 32 and
// 16 bytes.
void TAESCrypto::Clear()
{
    Wipe(m_key);
    Wipe(m_iv);
}

// Padding is always added to non-empty text, each added byte holding the count: 20 bytes get 12
// more, and 16 bytes get a full block of 16. Empty text stays empty, which Decrypt mirrors.
QByteArray TAESCrypto::Encrypt(const QByteArray& plain) const
{
    if (plain.isEmpty())
        return {};
    const int pad = kBlock - int(plain.size() % kBlock);
    QByteArray padded = plain;
    // The append below detaches the copy from `plain`, so the guard wipes the padded copy and not
    // the caller's data.
    WipeGuard guard(padded);
    padded.append(pad, char(pad));
    return AesCbcEncryptBlocks(m_key, m_iv, padded);
}

QByteArray TAESCrypto::Decrypt(const QByteArray& cipher) const
{
    if (cipher.size() % kBlock != 0)
        throw EAESBufferSize();
    QByteArray plain = AesCbcDecryptBlocks(m_key, m_iv, cipher);
    if (plain.isEmpty())
        return plain;
    // Only the count byte is trusted; a count outside 1..16 drops the whole last block.
    const int n = static_cast<unsigned char>(plain.back());
    // From 32 deciphered bytes a last byte of 3 leaves 29; a last byte of 0 or 200 leaves 16.
    plain.truncate(plain.size() - ((n >= 1 && n <= kBlock) ? n : kBlock));
    return plain;
}

QByteArray TAESCrypto::EncryptStrToBytes(const QString& text) const
{
    QStringEncoder encoder(Encoding);
    return Encrypt(encoder.encode(text));
}

QString TAESCrypto::EncryptStrToHex(const QString& text) const
{
    return QString::fromLatin1(EncryptStrToBytes(text).toHex().toUpper());
}

QString TAESCrypto::EncryptStrToB64(const QString& text) const
{
    return QString::fromLatin1(Base64Encode(EncryptStrToBytes(text)));
}

void TAESCrypto::EncryptStream(QIODevice& input, QIODevice& output) const
{
    // A random-access device is enciphered from its beginning wherever it stands; a sequential one
    // from what is still unread.
    if (!input.isSequential() && !input.seek(0))
        throw EStreamError(QStringLiteral("Stream read error"));
    WriteAll(output, Encrypt(ReadRest(input)));
}

QByteArray TAESCrypto::EncryptStreamToB64(QIODevice& input) const
{
    if (!input.isSequential() && !input.seek(0))
        throw EStreamError(QStringLiteral("Stream read error"));
    return Base64Encode(Encrypt(ReadRest(input)));
}

// There is no rewind here, unlike in EncryptStream, so the caller must place the input at the
// first cipher byte.
void TAESCrypto::DecryptStream(QIODevice& input, QIODevice& output) const
{
    WriteAll(output, Decrypt(ReadRest(input)));
}

QByteArray TAESCrypto::DecryptB64ToBytes(const QByteArray& b64) const
{
    const auto cipher = Base64Decode(b64);
    if (!cipher)
        throw EStreamError(QStringLiteral("Stream read error"));
    return Decrypt(*cipher);
}

QString TAESCrypto::DecryptB64ToStr(const QByteArray& b64) const
{
    QStringDecoder decoder(Encoding);
    return decoder.decode(DecryptB64ToBytes(b64));
}

void TAESCrypto::DecryptB64ToStream(const QByteArray& b64, QIODevice& output) const
{
    WriteAll(output, DecryptB64ToBytes(b64));
}

// A byte order mark in the deciphered text overrides the configured Encoding. fromHex skips
// characters that are not hex digits, so a damaged text shows up at the earliest in Decrypt's
// length check.
QString TAESCrypto::DecryptHexToStr(const QString& hex) const
{
    const QByteArray plain = Decrypt(QByteArray::fromHex(hex.toLatin1()));
    QStringConverter::Encoding encoding = Encoding;
    if (plain.startsWith("\xEF\xBB\xBF"))
        encoding = QStringConverter::Utf8;
    else if (plain.startsWith("\xFF\xFE"))
        encoding = QStringConverter::Utf16LE;
    else if (plain.startsWith("\xFE\xFF"))
        encoding = QStringConverter::Utf16BE;
    QStringDecoder decoder(encoding); // skips the mark itself
    return decoder.decode(plain);
}

struct TAESCrypto::TStreamDecryptor::Context
{
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> cipher; // keeps cipher bytes short of a block itself
    qint64 cipherSize = 0;
    unsigned char held[kBlock] = {}; // the last plain block seen
    bool holding = false;
};

// The cipher context takes its own copy of the key and IV, so clearing `aes` afterwards does not
// disturb a running decryption. The catch block frees m_ctx because the destructor does not run
// after a throw.
TAESCrypto::TStreamDecryptor::TStreamDecryptor(const TAESCrypto& aes) : m_ctx(new Context)
{
    m_ctx->cipher.reset(EVP_CIPHER_CTX_new());
    try {
        if (!m_ctx->cipher)
            Check(0);
        const auto* k = reinterpret_cast<const unsigned char*>(aes.m_key.constData());
        const auto* v = reinterpret_cast<const unsigned char*>(aes.m_iv.constData());
        Check(EVP_CipherInit_ex(m_ctx->cipher.get(), EVP_aes_256_cbc(), nullptr, k, v, 0));
        Check(EVP_CIPHER_CTX_set_padding(m_ctx->cipher.get(), 0));
    } catch (...) {
        delete m_ctx;
        throw;
    }
}

TAESCrypto::TStreamDecryptor::~TStreamDecryptor()
{
    OPENSSL_cleanse(m_ctx->held, sizeof m_ctx->held);
    delete m_ctx;
}

// With 40 bytes first, libcrypto returns 32 and keeps 8; 16 go to `out` and 16 are held. Another 8
// bytes complete a block, so the held one is released and the new one takes its place. `cipher`
// must not point into `out`, which may move when it grows.
void TAESCrypto::TStreamDecryptor::Add(const char* cipher, qint64 size, QByteArray& out)
{
    if (size <= 0)
        return;
    m_ctx->cipherSize += size;
    // The plain text goes straight after the held block; the newest block is held back, since the padding is
    // only known at the end.
    const qsizetype start = out.size();
    out.resize(start + kBlock + size + kBlock);
    auto* o = reinterpret_cast<unsigned char*>(out.data() + start);
    const int held = m_ctx->holding ? kBlock : 0;
    std::memcpy(o, m_ctx->held, size_t(held));
    int n = 0;
    Check(
        EVP_CipherUpdate(m_ctx->cipher.get(), o + held, &n, reinterpret_cast<const unsigned char*>(cipher), int(size)));
    const int plain = held + n;
    if (plain >= kBlock) {
        std::memcpy(m_ctx->held, o + plain - kBlock, kBlock);
        m_ctx->holding = true;
        // truncate only shortens the array, so the held-back block would otherwise stay readable
        // in its spare room.
        OPENSSL_cleanse(o + plain - kBlock, kBlock);
        out.truncate(start + plain - kBlock);
    } else {
        out.truncate(start);
    }
}

// Must follow the last Add, since only now is the held block known to carry the padding count. A
// count of 5 appends 11 bytes and 16 appends none. Without any input nothing is appended.
void TAESCrypto::TStreamDecryptor::Finish(QByteArray& out)
{
    if (m_ctx->cipherSize % kBlock != 0)
        throw EAESBufferSize();
    if (!m_ctx->holding)
        return;
    const int n = m_ctx->held[kBlock - 1];
    out.append(reinterpret_cast<const char*>(m_ctx->held), kBlock - ((n >= 1 && n <= kBlock) ? n : kBlock));
    OPENSSL_cleanse(m_ctx->held, sizeof m_ctx->held);
    m_ctx->holding = false;
}

// The input is read and enciphered completely before the output is opened, so both names may be
// the same file.
bool TAESCrypto::EncryptFile(const QString& inputName, const QString& outputName) const
{
    return WriteWholeFile(outputName, Encrypt(ReadWholeFile(inputName)));
}

bool TAESCrypto::DecryptFile(const QString& inputName, const QString& outputName) const
{
    return WriteWholeFile(outputName, Decrypt(ReadWholeFile(inputName)));
}
