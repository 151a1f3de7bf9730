// The filing file envelope deciphered with a fixed tax registration number. The first byte chooses how the
// rest is used:
//   0  the bytes as a file, routed by their start (AES envelope or legacy envelope)
//   1  the bytes as a file, read as a legacy envelope only
//   2  "header,body" of an AES envelope, the envelope CRC made to match, so the parts behind it are reached
//   3  the plain text of an AES envelope header, enciphered under the header password, with a fixed body
//   4  a plain filing enciphered by both writers and deciphered again; it must come back unchanged
#include "FuzzSupport.h"
#include "services/AESCrypto.h"
#include "services/AESEncrypt.h"
#include "services/CRC32.h"
#include "services/Secrets.h"

namespace {

const QByteArray kNumber = QByteArrayLiteral("A12345678");

QByteArray WithoutLineBreaks(QByteArray part)
{
    part.replace('\r', QByteArray());
    part.replace('\n', QByteArray());
    return part;
}

// Deciphers; a failure must leave no result behind.
void Decipher(const QByteArray& file, bool legacyOnly)
{
    TAESEncrypt reader;
    reader.PW = kNumber;
    reader.FixedCBC = legacyOnly;
    try {
        reader.DecryptByString(file);
    } catch (const EAppError&) {
        if (!reader.getString().isEmpty())
            X01Fuzz::Fail("a failed decipherment left a result");
    }
}

QByteArray WithMatchingCrc(const QByteArray& parts)
{
    const QList<QByteArray> split = SplitQuotedCommas(parts);
    QByteArray crc = "00000000";
    if (split.size() == 2)
        crc = TCRC32::CrcTextOf(WithoutLineBreaks(split[0]) + ',' + WithoutLineBreaks(split[1]));
    return "AES," + crc + ',' + parts;
}

QByteArray WithHeaderPlainText(const QByteArray& headerPlain)
{
    static const QByteArray body = [] {
        TAESCrypto aes;
        aes.SetPasswordAnsi(kNumber);
        return X01Crypto::Base64Encode(aes.Encrypt(QByteArrayLiteral("12345675|A000000|x\r\n")));
    }();
    TAESCrypto header;
    header.SetPassword(Secrets().EnvelopeHeaderPassword);
    const QByteArray headerB64 = X01Crypto::Base64Encode(header.Encrypt(headerPlain));
    return "AES," + TCRC32::CrcTextOf(headerB64 + ',' + body) + ',' + headerB64 + ',' + body;
}

void RoundTrip(const QByteArray& plain, bool legacy)
{
    TAESEncrypt writer;
    writer.PW = kNumber;
    writer.FixedCBC = legacy;
    try {
        writer.EncryptByString(plain);
    } catch (const EAppError&) {
        return; // too short for the legacy envelope
    }
    TAESEncrypt reader;
    reader.PW = kNumber;
    reader.FixedCBC = legacy;
    try {
        reader.DecryptByString(writer.getString());
    } catch (const EAppError&) {
        X01Fuzz::Fail("a file the writer made cannot be read back");
    }
    if (reader.getString() != plain)
        X01Fuzz::Fail("a file read back differs from what was written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    X01Fuzz::Init();
    if (size == 0)
        return 0;
    const QByteArray rest = X01Fuzz::Bytes(data + 1, size - 1);
    switch (data[0] % 5) {
    case 0:
        Decipher(rest, false);
        break;
    case 1:
        Decipher(rest, true);
        break;
    case 2:
        Decipher(WithMatchingCrc(rest), false);
        break;
    case 3:
        Decipher(WithHeaderPlainText(rest), false);
        break;
    default:
        RoundTrip(rest, false);
        RoundTrip(rest, true);
        break;
    }
    return 0;
}
