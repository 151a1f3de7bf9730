#include "CBCEncrypt.h"

#include "services/AESCrypto.h"
#include "services/AppError.h"
#include "services/CRC32.h"
#include "services/Platform.h"
#include "services/Secrets.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace X01Crypto;

namespace {

constexpr int kBlock = 16;
constexpr int kMinLegacyLength = 48;
constexpr int kMinLegacyPassword = 8;

[[noreturn]] void Fail(const QString& text) { throw EStreamError(text); }

void XorInto(char* block, const QByteArray& key)
{
    for (int i = 0; i < kBlock; ++i)
        block[i] = char(block[i] ^ key[i]);
}

void XorInto(char* block, const char* other)
{
    for (int i = 0; i < kBlock; ++i)
        block[i] = char(block[i] ^ other[i]);
}

struct LegacyKeys
{
    QByteArray chain; // K1
    QByteArray mask;  // K2
    ~LegacyKeys()
    {
        Wipe(chain);
        Wipe(mask);
    }
};

void DeriveLegacyKeys(const QByteArray& pw, LegacyKeys& keys)
{
    const QByteArray salt = Platform::ToAnsi(Secrets().LegacySalt);
    QByteArray forward = pw + salt;
    WipeGuard g1(forward);
    QByteArray reversed(pw.size(), Qt::Uninitialized);
    WipeGuard g2(reversed);
    for (qsizetype i = 0; i < pw.size(); ++i)
        reversed[i] = pw[pw.size() - 1 - i];
    reversed += salt;
    keys.chain = Md5(forward);
    keys.mask = Md5(reversed);
}

void MaskEvenBlocks(QByteArray& data, const QByteArray& mask)
{
    for (qsizetype at = 0; at < data.size(); at += 2 * kBlock)
        XorInto(data.data() + at, mask);
}

} // namespace

QByteArray ReadEnvelopeFile(const QString& fileName)
{
    if (fileName.isEmpty())
        Fail(QStringLiteral("File Name is Empty!!"));
    if (!QFileInfo(fileName).isFile())
        Fail(QStringLiteral("File not found:") + fileName);
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("Stream read error"));
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        Fail(QStringLiteral("Stream read error"));
    return data;
}

TCBCEncrypt::~TCBCEncrypt() { Wipe(PW); }

void TCBCEncrypt::RunDecrypt(const QByteArray& source)
{
    m_source = source;
    m_result.clear();
    DecryptToResult(m_source);
}

void TCBCEncrypt::RunEncrypt(const QByteArray& source)
{
    m_source = source;
    m_result.clear();
    EncryptToResult(m_source);
}

void TCBCEncrypt::DecryptByFile(const QString& fileName)
{
    m_inputFileName = fileName;
    RunDecrypt(ReadEnvelopeFile(fileName));
}

void TCBCEncrypt::DecryptByStream(QIODevice& stream)
{
    if (!stream.isSequential())
        stream.seek(0);
    RunDecrypt(stream.readAll());
}

void TCBCEncrypt::DecryptByString(const QByteArray& text) { RunDecrypt(text); }

void TCBCEncrypt::EncryptByFile(const QString& fileName)
{
    m_inputFileName = fileName;
    RunEncrypt(ReadEnvelopeFile(fileName));
}

void TCBCEncrypt::EncryptByStream(QIODevice& stream)
{
    if (!stream.isSequential())
        stream.seek(0);
    RunEncrypt(stream.readAll());
}

void TCBCEncrypt::EncryptByString(const QByteArray& text) { RunEncrypt(text); }

void TCBCEncrypt::SaveToFile(const QString& fileName) const
{
    if (fileName.isEmpty())
        Fail(QStringLiteral("File Name is Empty!!"));
    m_outputFileName = fileName;
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(m_result) != m_result.size() || !f.commit())
        Fail(QStringLiteral("Stream write error"));
}

void TCBCEncrypt::SaveToStream(QIODevice& stream) const
{
    if (!m_result.isEmpty() && stream.write(m_result) != m_result.size())
        Fail(QStringLiteral("Stream write error"));
}

void TCBCEncrypt::EncryptToResult(const QByteArray& source) { LegacyEncrypt(source); }

void TCBCEncrypt::DecryptToResult(const QByteArray& source) { LegacyDecrypt(source); }

void TCBCEncrypt::LegacyEncrypt(const QByteArray& plain)
{
    if (plain.size() < kMinLegacyLength)
        Fail(QStringLiteral("Data is not enough!!"));
    if (PW.size() < kMinLegacyPassword)
        Fail(QStringLiteral("Password of length must At least 8 !!"));
    LegacyKeys keys;
    DeriveLegacyKeys(PW, keys);

    QByteArray data = plain + TCRC32::CrcTextOf(plain);
    const int n = kBlock - int(data.size() % kBlock);
    // The pad byte spells the count in decimal when written in hexadecimal (16 -> 0x16).
    data.append(n, char((n / 10) * 16 + n % 10));

    const QByteArray start = Md5(data.mid(kBlock));
    XorInto(data.data(), start);
    XorInto(data.data(), keys.chain);
    for (qsizetype at = kBlock; at < data.size(); at += kBlock) {
        XorInto(data.data() + at, data.constData() + at - kBlock);
        XorInto(data.data() + at, keys.chain);
    }
    MaskEvenBlocks(data, keys.mask);
    SetResult(data);
}

void TCBCEncrypt::LegacyDecrypt(const QByteArray& cipher)
{
    if (cipher.size() % kBlock != 0)
        Fail(QStringLiteral("Encry Data length error!!"));
    if (cipher.size() < kMinLegacyLength)
        Fail(QStringLiteral("Encry Data is not enough!!At least ") + QString::number(kMinLegacyLength) +
             QStringLiteral(" bytes !!"));
    if (PW.size() < kMinLegacyPassword)
        Fail(QStringLiteral("Password of length must At least 8 !!"));
    LegacyKeys keys;
    DeriveLegacyKeys(PW, keys);

    QByteArray chained = cipher;
    MaskEvenBlocks(chained, keys.mask);
    QByteArray plain = chained;
    for (qsizetype at = kBlock; at < plain.size(); at += kBlock) {
        XorInto(plain.data() + at, chained.constData() + at - kBlock);
        XorInto(plain.data() + at, keys.chain);
    }
    const QByteArray start = Md5(plain.mid(kBlock));
    XorInto(plain.data(), start);
    XorInto(plain.data(), keys.chain);

    const auto last = static_cast<unsigned char>(plain.back());
    const int high = last >> 4;
    const int low = last & 0x0F;
    const int n = high * 10 + low;
    const bool decimal = high <= 9 && low <= 9;
    if (!decimal || n < 1 || n > kBlock || plain.size() - n < 8)
        Fail(QStringLiteral("Password or Data is error!!"));
    plain.chop(n);
    const QByteArray crcText = plain.right(8);
    plain.chop(8);
    if (TCRC32::CrcTextOf(plain) != crcText)
        Fail(QStringLiteral("Password or Data is error!!"));
    SetResult(plain);
}
