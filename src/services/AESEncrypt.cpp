#include "AESEncrypt.h"

#include "services/AppError.h"
#include "services/CRC32.h"
#include "services/Platform.h"
#include "services/Secrets.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QStringEncoder>

using namespace X01Crypto;

namespace {

constexpr int kMinAesPassword = 6;

[[noreturn]] void Fail(const QString& text) { throw EStreamError(text); }

QByteArray WithoutLineBreaks(QByteArray part)
{
    part.replace('\r', QByteArray());
    part.replace('\n', QByteArray());
    return part;
}

const QString& FormatError()
{
    static const QString text = QStringLiteral("格式錯誤，解密失敗！");
    return text;
}

const QString& PasswordError()
{
    static const QString text = QStringLiteral("密碼錯誤，解密失敗！");
    return text;
}

} // namespace

QList<QByteArray> SplitQuotedCommas(const QByteArray& text)
{
    QList<QByteArray> parts;
    QByteArray current;
    qsizetype i = 0;
    const qsizetype n = text.size();
    for (;;) {
        current.clear();
        if (i < n && text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        current += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                current += text[i++];
            }
        }
        while (i < n && text[i] != ',')
            current += text[i++];
        parts.append(current);
        if (i >= n)
            break;
        ++i; // the comma
    }
    return parts;
}

QByteArray JoinQuotedCommas(const QList<QByteArray>& values)
{
    QByteArray out;
    for (qsizetype k = 0; k < values.size(); ++k) {
        if (k)
            out += ',';
        const QByteArray& v = values[k];
        if (v.contains(',') || v.contains('"')) {
            QByteArray q = v;
            q.replace("\"", "\"\"");
            out += '"' + q + '"';
        } else {
            out += v;
        }
    }
    return out;
}

TAESHeader::TAESHeader()
{
    m_values = {QStringLiteral("1.0"), QString(), QString()};
    QByteArray pw = Platform::ToAnsi(Secrets().EnvelopeHeaderPassword);
    WipeGuard guard(pw);
    m_aes.SetPasswordAnsi(pw);
}

QStringList TAESHeader::Keys()
{
    return {QStringLiteral("Version"), QStringLiteral("CreateDate"), QStringLiteral("PlainCRC"), QStringLiteral("Tax"),
            QStringLiteral("Id"),      QStringLiteral("CerTp"),      QStringLiteral("ExtData")};
}

QStringList TAESHeader::Values() const { return {Version(), CreateDate, PlainCRC(), Tax, Id, certTp, extData}; }

QByteArray TAESHeader::GetHeader()
{
    CreateDate = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    QList<QByteArray> values;
    for (const QString& v : Values())
        values.append(v.toUtf8());
    return Base64Encode(m_aes.Encrypt(JoinQuotedCommas(values)));
}

void TAESHeader::ReadHeader(const QByteArray& b64)
{
    QByteArray plain;
    try {
        const auto cipher = Base64Decode(b64);
        if (!cipher)
            Fail(QStringLiteral("Data is error!!"));
        plain = m_aes.Decrypt(*cipher);
    } catch (const EStreamError&) {
        Fail(QStringLiteral("Data is error!!"));
    }
    const QList<QByteArray> parts = SplitQuotedCommas(plain);
    if (parts.size() != 7)
        Fail(QStringLiteral("Data Header is error!!"));
    QStringList v;
    for (const QByteArray& p : parts)
        v.append(QString::fromUtf8(p));
    m_values = {v[0], v[1], v[2]};
    CreateDate = v[1];
    Tax = v[3];
    Id = v[4];
    certTp = v[5];
    extData = v[6];
}

bool TAESEncrypt::StartsWithAES(const QByteArray& bytes) { return bytes.startsWith("AES"); }

bool TAESEncrypt::CheckAESHeader(QIODevice& stream) { return StartsWithAES(stream.peek(3)); }

void TAESEncrypt::EncryptToResult(const QByteArray& source)
{
    if (FixedCBC) {
        LegacyEncrypt(source);
        return;
    }
    if (PW.size() < kMinAesPassword)
        Fail(QStringLiteral("Password of length must At least 6 !!"));
    m_aes.SetPasswordAnsi(PW);
    EncryptHeader.SetPlainCRC(TCRC32::CrcOf(source));
    const QByteArray body = Base64Encode(m_aes.Encrypt(source));
    m_aes.Clear();
    const QByteArray header = EncryptHeader.GetHeader();
    const QByteArray crc = TCRC32::CrcTextOf(header + ',' + body);
    SetResult(QByteArrayLiteral("AES,") + crc + ',' + header + ',' + body);
}

void TAESEncrypt::DecryptToResult(const QByteArray& source)
{
    if (FixedCBC || (!StartsWithAES(source) && AllowCBC)) {
        try {
            LegacyDecrypt(source);
        } catch (...) {
            ClearResult();
            throw;
        }
        return;
    }
    AesDecrypt(source);
}

void TAESEncrypt::AesDecrypt(const QByteArray& source)
{
    ClearResult();
    if (PW.size() < kMinAesPassword)
        Fail(QStringLiteral("Password of length must At least 6 !!"));
    m_aes.SetPasswordAnsi(PW);
    struct KeyWipe
    {
        TAESCrypto& aes;
        ~KeyWipe() { aes.Clear(); }
    } keyWipe{m_aes};

    if (!source.contains(','))
        Fail(FormatError());
    const QList<QByteArray> parts = SplitQuotedCommas(source);
    if (parts.size() != 4)
        Fail(FormatError());
    const QByteArray crc = WithoutLineBreaks(parts[1]);
    const QByteArray header = WithoutLineBreaks(parts[2]);
    const QByteArray body = WithoutLineBreaks(parts[3]);
    if (TCRC32::CrcTextOf(header + ',' + body) != crc)
        Fail(FormatError());

    DecryptHeader.ReadHeader(header);

    QByteArray plain;
    try {
        const auto cipher = Base64Decode(body);
        if (!cipher)
            Fail(PasswordError());
        plain = m_aes.Decrypt(*cipher);
    } catch (const EStreamError&) {
        Fail(PasswordError());
    }
    if (TCRC32::CrcOf(plain) != DecryptHeader.PlainCRC())
        Fail(PasswordError());
    SetResult(plain);
}

TEnvelopeKind DetectEnvelope(const QByteArray& bytes)
{
    return TAESEncrypt::StartsWithAES(bytes) ? TEnvelopeKind::AES : TEnvelopeKind::Legacy;
}

void DecryptFilingFile(const QString& source, const QString& destination, const QString& taxNumber)
{
    TAESEncrypt envelope;
    envelope.PW = Platform::ToAnsi(taxNumber);
    envelope.DecryptByFile(source);
    envelope.SaveToFile(destination);
}
