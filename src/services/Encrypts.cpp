/*
 * Turns a whole plain text into the protected format and back, in memory. The public operations
 * each set up a wipe, check the settings, read everything, pass it to EncryptBytes or DecryptBytes
 * and write the result last, so a failure before that leaves the destination untouched. Both byte
 * routines first let the type pick head text and password, then derive two digests kept as
 * members; the password digest masks the head digest to form the check block. Failures found here
 * are thrown as EStreamError.
 */
#include "Encrypts.h"

#include "services/CRC32.h"
#include "services/Platform.h"
#include "services/Secrets.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <functional>

using namespace X01Crypto;

namespace {

[[noreturn]] void Fail(const QString& text) { throw EStreamError(text); }

// key16 must hold at least 16 bytes and repeats over the data: byte 17 is combined with key byte
// 1. XOR undoes itself, so the same call enciphers and deciphers.
QByteArray XorBlocks(const QByteArray& data, const QByteArray& key16)
{
    QByteArray out = data;
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = char(out[i] ^ key16[i % 16]);
    return out;
}

QByteArray ReadFileWhole(const QString& name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("Stream read error"));
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        Fail(QStringLiteral("Stream read error"));
    return data;
}

// QSaveFile writes to a temporary file and replaces the target at commit(), so a failed or short
// write leaves an existing destination as it was.
void WriteFileWhole(const QString& name, const QByteArray& data)
{
    QSaveFile f(name);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
        Fail(QStringLiteral("Stream write error"));
}

QByteArray ReadDevice(QIODevice& d)
{
    // A random-access device is read from its start wherever it stood; a sequential one gives only
    // what is still to come.
    if (!d.isSequential() && !d.seek(0))
        Fail(QStringLiteral("Stream read error"));
    return d.readAll();
}

void WriteDevice(QIODevice& d, const QByteArray& data)
{
    if (!data.isEmpty() && d.write(data) != data.size())
        Fail(QStringLiteral("Stream write error"));
}

// Wipes on every way out when the component asks for it.
class OperationWipe
{
public:
    explicit OperationWipe(std::function<void()> wipe) : m_wipe(std::move(wipe)) {}
    // Runs during unwinding as well, so an exception from a check or from the cipher still wipes.
    ~OperationWipe() { m_wipe(); }
    OperationWipe(const OperationWipe&) = delete;
    OperationWipe& operator=(const OperationWipe&) = delete;

private:
    std::function<void()> m_wipe;
};

} // namespace

TEncrypt::~TEncrypt()
{
    // The password goes even with ClearPw off, where Wipe() returns at once.
    X01Crypto::Wipe(PW);
    Wipe();
}

void TEncrypt::CheckFileNames() const
{
    if (FileSource.isEmpty())
        Fail(QStringLiteral("來源檔案不可以空白!!"));
    if (FileDestination.isEmpty())
        Fail(QStringLiteral("目的檔案不可以空白!!"));
    if (!QFileInfo(FileSource).isFile())
        Fail(QStringLiteral("來源檔案不存在!!"));
}

void TEncrypt::CheckSettings() const
{
    if (Tax == TTaxType::DEF && HeadPw.isEmpty())
        Fail(QStringLiteral("TAX選擇DEF表示自訂HEAD，HeadPw不可以空白!!"));
    if (PW.isEmpty())
        Fail(QStringLiteral("密碼不可以空白!!"));
}

void TEncrypt::Wipe()
{
    if (!ClearPw)
        return;
    X01Crypto::Wipe(PW);
    X01Crypto::Wipe(DataHead);
    X01Crypto::Wipe(PwOfMD5);
    X01Crypto::Wipe(HeadOfMD5);
    // The digests go back to 16 bytes, the length the fields start with and XorBlocks relies on.
    PwOfMD5 = QByteArray(16, '\0');
    HeadOfMD5 = QByteArray(16, '\0');
    m_aes.Clear();
}

// For ZAD and INX the caller's PW becomes the head text and the configured password does the
// enciphering; the other types use PW as the password and differ in the head.
QString TEncrypt::ChooseHeadAndPassword()
{
    const TSecretSettings& s = Secrets();
    switch (Tax) {
    case TTaxType::ZAD:
        DataHead = PW;
        return s.ZadPassword;
    case TTaxType::INX:
        DataHead = PW;
        return s.InxPassword;
    case TTaxType::IRC:
        DataHead = s.IrcHeadText;
        break;
    case TTaxType::PUA:
    case TTaxType::PEA:
    case TTaxType::BLR:
    case TTaxType::SVC:
        DataHead = s.SharedHeadText;
        break;
    case TTaxType::DEF:
        DataHead = HeadPw;
        break;
    }
    return PW;
}

void TEncrypt::DigestsForCBC(const QString& password)
{
    QByteArray ansiPw = Platform::ToAnsi(password);
    WipeGuard g(ansiPw);
    PwOfMD5 = Md5(ansiPw);
    QByteArray head = Platform::ToAnsi(DataHead);
    WipeGuard guard(head);
    HeadOfMD5 = Md5(head);
}

void TEncrypt::DigestsForAES(const QString& password)
{
    // The key has to be set first: both digests are taken over text enciphered with it, not over
    // the plain password and head as in the other variant.
    m_aes.SetPassword(password);
    QByteArray pwHex = m_aes.EncryptStrToHex(password).toLatin1();
    WipeGuard g1(pwHex);
    QByteArray headHex = m_aes.EncryptStrToHex(DataHead).toLatin1();
    WipeGuard g2(headHex);
    PwOfMD5 = Md5(pwHex);
    HeadOfMD5 = Md5(headHex);
}

QByteArray TEncrypt::EncryptBytes(const QByteArray& plain)
{
    QString password = ChooseHeadAndPassword();
    OperationWipe guard([&password] { X01Crypto::Wipe(password); });
    if (CheckCRC && plain.size() < 9)
        Fail(QStringLiteral("來源資料資料異常(資料量不足)!!"));
    if (!CheckCRC && plain.isEmpty())
        Fail(QStringLiteral("來源資料空白!!"));

    QByteArray out;
    if (CryptoType == TCryptoType::ctCBC) {
        DigestsForCBC(password);
        out = XorBlocks(HeadOfMD5, PwOfMD5) + XorBlocks(plain, PwOfMD5);
    } else {
        DigestsForAES(password);
        out = XorBlocks(HeadOfMD5, PwOfMD5) + m_aes.Encrypt(plain);
    }
    // The CRC covers the check block and the body, not the plain text. With CheckCRC on, 20 bytes
    // under ctCBC become 8 + 16 + 20 = 44.
    m_crc = TCRC32::CrcOf(out);
    if (CheckCRC)
        out.prepend(m_crc.toLatin1());
    return out;
}

QByteArray TEncrypt::DecryptBytes(const QByteArray& source)
{
    QString password = ChooseHeadAndPassword();
    OperationWipe guard([&password] { X01Crypto::Wipe(password); });
    QByteArray data = source;
    if (CheckCRC) {
        if (data.size() < 9)
            Fail(QStringLiteral("來源資料資料異常(資料量不足)!!"));
        m_crc = TCRC32::CrcOf(data.mid(8));
        if (QString::fromLatin1(data.left(8)) != m_crc)
            Fail(QStringLiteral("來源資料資料可能毀損(CRC ERROR)!!"));
        data.remove(0, 8);
    } else {
        m_crc.clear();
        if (data.isEmpty())
            Fail(QStringLiteral("來源資料空白!!"));
    }
    // At least one byte of body must follow the 16-byte check block.
    if (data.size() <= 16)
        Fail(QStringLiteral("來源資料錯誤，資料過短!!"));

    const QByteArray check = data.left(16);
    const QByteArray body = data.mid(16);
    // CryptoType is not consulted: each variant's digests are tried against the check block, and
    // the one that matches decides how the body is read. The second attempt overwrites the digests
    // of the first.
    DigestsForCBC(password);
    if (XorBlocks(check, PwOfMD5) == HeadOfMD5)
        return XorBlocks(body, PwOfMD5);
    DigestsForAES(password);
    if (XorBlocks(check, PwOfMD5) == HeadOfMD5)
        return m_aes.Decrypt(body);
    Fail(QStringLiteral("密碼錯誤或資料異常"));
}

void TEncrypt::Encrypt()
{
    OperationWipe wipe([this] { Wipe(); });
    CheckFileNames();
    CheckSettings();
    const QByteArray plain = ReadFileWhole(FileSource);
    WriteFileWhole(FileDestination, EncryptBytes(plain));
}

void TEncrypt::Decrypt()
{
    OperationWipe wipe([this] { Wipe(); });
    CheckFileNames();
    CheckSettings();
    const QByteArray source = ReadFileWhole(FileSource);
    WriteFileWhole(FileDestination, DecryptBytes(source));
}

void TEncrypt::EncryptByStream(QIODevice& source, QIODevice& destination)
{
    OperationWipe wipe([this] { Wipe(); });
    CheckSettings();
    WriteDevice(destination, EncryptBytes(ReadDevice(source)));
}

void TEncrypt::DecryptByStream(QIODevice& source, QIODevice& destination)
{
    OperationWipe wipe([this] { Wipe(); });
    CheckSettings();
    WriteDevice(destination, DecryptBytes(ReadDevice(source)));
}

QString TEncrypt::getMD5(const QString& text) const { return QString::fromLatin1(Md5Hex(Platform::ToAnsi(text))); }

QString TEncrypt::getPwOfMd5() const { return QString::fromLatin1(PwOfMD5.toHex()); }

QString TEncrypt::getHeadofMd5() const { return QString::fromLatin1(HeadOfMD5.toHex()); }
