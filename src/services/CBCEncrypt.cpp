/*
 * Enciphers and deciphers the legacy envelope, in memory or, for deciphering, piece by piece onto
 * a seekable output. The file, stream and string calls lead to RunEncrypt or RunDecrypt, which
 * reset m_result and then call a virtual step that defaults to LegacyEncrypt or LegacyDecrypt.
 * Enciphering appends a CRC text and padding, chains the blocks with K1 and masks every second one
 * with K2. Deciphering undoes this in one pass and restores the first block last, as it depends on
 * all the others. PW must be set beforehand; errors are raised as exceptions.
 */
#include "CBCEncrypt.h"

#include "services/AESCrypto.h"
#include "services/AppError.h"
#include "services/CRC32.h"
#include "services/ChosenFile.h"
#include "services/Platform.h"
#include "services/Secrets.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstring>

using namespace X01Crypto;

namespace {

constexpr int kBlock = 16;
// The same minimum serves two checks: content to encipher and whole envelopes to decipher. For an
// envelope, 48 bytes mean at least two blocks after C0, which LegacyDecrypt needs for its held
// tail.
constexpr int kMinLegacyLength = 48;
constexpr int kMinLegacyPassword = 8;

[[noreturn]] void Fail(const QString& text) { throw EStreamError(text); }

// out = a XOR b XOR c for one block, eight bytes at a time; out may be a.
void XorBlock(char* out, const char* a, const char* b, const char* c)
{
    for (int i = 0; i < kBlock; i += 8) {
        quint64 x;
        quint64 y;
        quint64 z;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        std::memcpy(&z, c + i, 8);
        x ^= y ^ z;
        std::memcpy(out + i, &x, 8);
    }
}

void XorInto(char* block, const char* other)
{
    for (int i = 0; i < kBlock; i += 8) {
        quint64 x;
        quint64 y;
        std::memcpy(&x, block + i, 8);
        std::memcpy(&y, other + i, 8);
        x ^= y;
        std::memcpy(block + i, &x, 8);
    }
}

void XorInto(char* block, const QByteArray& key) { XorInto(block, key.constData()); }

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

// K1 is the MD5 of password and salt, K2 that of the password's bytes in reverse order and the
// same salt: for abcdefgh the second input starts with hgfedcba. Bytes are reversed, not
// characters, so a two-byte ANSI character comes out swapped too.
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

// Touches offsets 0, 32, 64 and so on, one whole block at each, so the size must be a multiple of
// 16.
void MaskEvenBlocks(QByteArray& data, const QByteArray& mask)
{
    for (qsizetype at = 0; at < data.size(); at += 2 * kBlock)
        XorInto(data.data() + at, mask);
}

// Must stay a multiple of kBlock: LegacyDecrypt walks each piece in whole blocks and keeps its
// last 16 bytes as the predecessor of the next piece's first block.
constexpr qint64 kPiece = 1 << 20;

} // namespace

void WriteEnvelopeOutput(QIODevice& output, const char* data, qint64 size)
{
    if (size > 0 && output.write(data, size) != size)
        throw EEnvelopeWriteError(Platform::LastSystemError());
}

TEnvelopeReader::TEnvelopeReader(QIODevice& device, qint64 size, QString fileName)
    : m_device(device), m_size(size), m_fileName(std::move(fileName))
{
}

// Repeats because a device may give fewer bytes than asked; it returns only with all n bytes in
// place, otherwise it throws.
qint64 TEnvelopeReader::ReadDevice(char* data, qint64 n)
{
    qint64 got = 0;
    while (got < n) {
        const qint64 r = m_device.read(data + got, n - got);
        if (r < 0)
            Fail(QStringLiteral("Stream read error"));
        if (r == 0) {
            if (!m_fileName.isEmpty())
                throw EFileFault(FileChangedMessage(m_fileName, m_size));
            Fail(QStringLiteral("Stream read error"));
        }
        got += r;
    }
    return got;
}

// Bytes left by Peek go out first and the device supplies the rest, so the order is kept. m_taken
// rises only here, and once it reaches m_size the result is 0, which ends LegacyDecrypt's loop.
qint64 TEnvelopeReader::Read(char* data, qint64 n)
{
    n = std::min(n, m_size - m_taken);
    if (n <= 0)
        return 0;
    qint64 done = 0;
    if (!m_peeked.isEmpty()) {
        done = std::min<qint64>(n, m_peeked.size());
        std::memcpy(data, m_peeked.constData(), size_t(done));
        m_peeked.remove(0, done);
    }
    if (done < n)
        done += ReadDevice(data + done, n - done);
    m_taken += done;
    return done;
}

// Peeked bytes still count as left, since m_taken is untouched. A longer second Peek reads just
// the missing part: after Peek(4), Peek(10) reads 6 more.
QByteArray TEnvelopeReader::Peek(qint64 n)
{
    n = std::min(n, m_size - m_taken);
    if (m_peeked.size() < n) {
        const qint64 have = m_peeked.size();
        m_peeked.resize(n);
        ReadDevice(m_peeked.data() + have, n - have);
    }
    return m_peeked.left(n);
}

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

// Clears the old result first and stores the new one only after DecryptToOutput returns, so a
// failure leaves the result empty, not half deciphered.
void TCBCEncrypt::RunDecrypt(const QByteArray& source)
{
    m_source = source;
    m_result.clear();
    QBuffer input(&m_source);
    input.open(QIODevice::ReadOnly);
    QByteArray plain;
    QBuffer output(&plain);
    output.open(QIODevice::WriteOnly);
    TEnvelopeReader reader(input, m_source.size());
    DecryptToOutput(reader, output);
    output.close();
    m_result = plain;
}

void TCBCEncrypt::DecryptStream(TEnvelopeReader& input, QIODevice& output) { DecryptToOutput(input, output); }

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
    // QSaveFile writes beside the target and replaces it at commit, so a failed save leaves an
    // existing file as it was.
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

void TCBCEncrypt::DecryptToOutput(TEnvelopeReader& input, QIODevice& output) { LegacyDecrypt(input, output); }

// With P for plain and C for cipher blocks, C0 = P0 ^ MD5(P1...Pm) ^ K1 and Ci = Pi ^ C(i-1) ^ K1;
// the mask K2 then goes over the even blocks. Content of 48 bytes becomes 56 with the CRC text and
// 64 with padding.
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

    // Taken now because the loop below overwrites these plain blocks. Padding and CRC text are
    // included, just as LegacyDecrypt feeds them to startValue.
    const QByteArray start = Md5(data.mid(kBlock));
    XorInto(data.data(), start);
    XorInto(data.data(), keys.chain);
    // Must run upwards: the block before has to be in its chained form already, and not yet
    // masked.
    for (qsizetype at = kBlock; at < data.size(); at += kBlock) {
        XorInto(data.data() + at, data.constData() + at - kBlock);
        XorInto(data.data() + at, keys.chain);
    }
    MaskEvenBlocks(data, keys.mask);
    SetResult(data);
}

void TCBCEncrypt::LegacyDecrypt(TEnvelopeReader& input, QIODevice& output)
{
    const qint64 size = input.Size();
    if (size % kBlock != 0)
        Fail(QStringLiteral("Encry Data length error!!"));
    if (size < kMinLegacyLength)
        Fail(QStringLiteral("Encry Data is not enough!!At least ") + QString::number(kMinLegacyLength) +
             QStringLiteral(" bytes !!"));
    if (PW.size() < kMinLegacyPassword)
        Fail(QStringLiteral("Password of length must At least 8 !!"));
    LegacyKeys keys;
    DeriveLegacyKeys(PW, keys);

    // P0 needs the MD5 of every later plain block, so its place is filled last. The padding and the CRC
    // text lie in the last two blocks, which are held back until the end.
    const QByteArray firstPlace(kBlock, '\0');
    // Sixteen zero bytes put P1 at offset 16. The later seek goes to absolute offset 0, so the
    // output must stand at its start on entry.
    WriteEnvelopeOutput(output, firstPlace.constData(), kBlock);
    TMd5Stream startValue; // of P1 ... Pm
    TCrc32Stream restCrc;  // of the content after P0
    char first[kBlock];    // C0
    char previous[kBlock]; // the last cipher block of the previous piece
    const char* chain = keys.chain.constData();
    QByteArray piece(kPiece, Qt::Uninitialized);
    // The newest plain blocks, at most two, wait at the start of the buffer; a piece's plain blocks follow them.
    QByteArray plain(2 * kBlock + kPiece, Qt::Uninitialized);
    WipeGuard plainGuard(plain);
    qint64 heldSize = 0;
    qint64 index = 0;
    for (;;) {
        const qint64 got = input.Read(piece.data(), piece.size());
        if (got == 0)
            break;
        char* const made = plain.data() + heldSize;
        char* p = made;
        for (qint64 at = 0; at < got; at += kBlock, ++index) {
            char* c = piece.data() + at;
            // The mask comes off before the block serves as a predecessor, as the chain was built
            // on unmasked blocks. index counts across pieces, so the even blocks stay the same
            // ones.
            if (index % 2 == 0)
                XorInto(c, keys.mask);
            if (index == 0) {
                std::memcpy(first, c, kBlock);
                continue;
            }
            const char* before = at ? c - kBlock : previous;
            XorBlock(p, c, before, chain);
            p += kBlock;
        }
        std::memcpy(previous, piece.constData() + got - kBlock, kBlock);
        startValue.Add(made, p - made);
        heldSize = p - plain.constData();
        // All but the newest 32 bytes is surely content, since padding (up to 16) and CRC text (8)
        // take at most 24.
        if (heldSize > 2 * kBlock) {
            const qint64 ready = heldSize - 2 * kBlock;
            restCrc.Add(plain.constData(), ready);
            WriteEnvelopeOutput(output, plain.constData(), ready);
            std::memmove(plain.data(), plain.constData() + ready, 2 * kBlock);
            heldSize = 2 * kBlock;
        }
    }
    Wipe(piece);
    QByteArray held = plain.left(heldSize);
    WipeGuard heldGuard(held);
    Wipe(plain);
    QByteArray p0(first, kBlock);
    WipeGuard p0Guard(p0);
    XorInto(p0.data(), startValue.Final());
    XorInto(p0.data(), keys.chain);

    Q_ASSERT(held.size() == 2 * kBlock);
    // Reads the decimal count back: 0x16 gives 1 * 10 + 6 = 16, while 0x0A is refused for its low
    // digit. With n = 8, the held 32 bytes end in 16 bytes of content, 8 of CRC text and 8 of
    // padding.
    const auto last = static_cast<unsigned char>(held.back());
    const int high = last >> 4;
    const int low = last & 0x0F;
    const int n = high * 10 + low;
    const bool decimal = high <= 9 && low <= 9;
    if (!decimal || n < 1 || n > kBlock || size - n < 8)
        Fail(QStringLiteral("Password or Data is error!!"));
    const qint64 tail = held.size() - n - 8;
    restCrc.Add(held.constData(), tail);
    WriteEnvelopeOutput(output, held.constData(), tail);
    const QByteArray crcText = held.mid(tail, 8);
    Wipe(held);
    // P0 is known last but comes first in the content, so its CRC is joined in front of restCrc.
    // It is written only after this check passes.
    TCrc32Stream firstCrc;
    firstCrc.Add(p0.constData(), kBlock);
    if (TCrc32Stream::CombinedText(firstCrc, restCrc) != crcText)
        Fail(QStringLiteral("Password or Data is error!!"));
    if (!output.seek(0))
        throw EEnvelopeWriteError(Platform::LastSystemError());
    WriteEnvelopeOutput(output, p0.constData(), kBlock);
}
