// AES-256-CBC, MD5, Base64 and CRC-32 against their published vectors, and the AES helper's padding,
// key derivation and text forms.
#include "TestUtil.h"
#include "services/AESCrypto.h"
#include "services/CRC32.h"
#include "services/Encrypts.h"
#include "services/Secrets.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QTemporaryDir>

using namespace X01Crypto;

// The first tests hold the block functions, digests and codings against known values. The later
// ones use AesCbcEncryptBlocks and AesCbcDecryptBlocks as a yardstick for TAESCrypto, because
// these add and remove no padding. If aesCbcNist fails, look there first: several later failures
// may follow from it.
class TestPrimitives : public QObject
{
    Q_OBJECT
private slots:
    void aesCbcNist_data();
    void aesCbcNist();
    void md5Rfc1321_data();
    void md5Rfc1321();
    void base64Rfc4648_data();
    void base64Rfc4648();
    void base64RejectsBadText_data();
    void base64RejectsBadText();
    void crc32();
    void keyAndVectorDerivation();
    void pkcs7Padding_data();
    void pkcs7Padding();
    void decipherPaddingCount_data();
    void decipherPaddingCount();
    void invalidBufferSize();
    void textForms();
    void hexToStrHonoursByteOrderMark_data();
    void hexToStrHonoursByteOrderMark();
    void streamsAndFiles();
    void wipe();
};

// NIST SP 800-38A, F.2.5 / F.2.6 (CBC-AES256).
static const char* const kNistKey = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
static const char* const kNistIv = "000102030405060708090a0b0c0d0e0f";
// Each line is one 16-byte block in hex, and the lines of the cipher text below correspond to
// these one by one.
static const char* const kNistPlain = "6bc1bee22e409f96e93d7e117393172a"
                                      "ae2d8a571e03ac9c9eb76fac45af8e51"
                                      "30c81c46a35ce411e5fbc1191a0a52ef"
                                      "f69f2445df4f9b17ad2b417be66c3710";
static const char* const kNistCipher = "f58c4c04d6e5f1ba779eabfb5f7bfbd6"
                                       "9cfc4e967edb808d679f777bc6702c7d"
                                       "39f23369a9d9bacfa530e26304231461"
                                       "b2eb05e2c39be9fcda6c19078c6a9d1b";

void TestPrimitives::aesCbcNist_data()
{
    QTest::addColumn<int>("blocks");
    QTest::newRow("one block") << 1;
    QTest::newRow("two blocks") << 2;
    QTest::newRow("four blocks") << 4;
}

void TestPrimitives::aesCbcNist()
{
    QFETCH(int, blocks);
    const QByteArray key = QByteArray::fromHex(kNistKey);
    const QByteArray iv = QByteArray::fromHex(kNistIv);
    // In CBC a cipher block depends on the plain blocks up to it and not on later ones. The first
    // 16 * blocks bytes of the long vector are therefore a valid vector themselves, such as 32
    // bytes for two blocks.
    const QByteArray plain = QByteArray::fromHex(kNistPlain).left(16 * blocks);
    const QByteArray cipher = QByteArray::fromHex(kNistCipher).left(16 * blocks);
    QCOMPARE(AesCbcEncryptBlocks(key, iv, plain).toHex(), cipher.toHex());
    QCOMPARE(AesCbcDecryptBlocks(key, iv, cipher).toHex(), plain.toHex());
}

void TestPrimitives::md5Rfc1321_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("empty") << QByteArray("") << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
    QTest::newRow("a") << QByteArray("a") << QByteArray("0cc175b9c0f1b6a831c399e269772661");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
    QTest::newRow("message digest") << QByteArray("message digest") << QByteArray("f96b697d7cb7938d525a2f31aaf161d0");
    QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                              << QByteArray("c3fcd3d76192e4007dfb496cca67e13b");
    // At 62 bytes there is no room left in the 64-byte MD5 block for the end mark and the length,
    // so a second block is needed. The eighty digits below cross the block border with data as
    // well.
    QTest::newRow("alphanumeric") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
                                  << QByteArray("d174ab98d277d9f5a5611c2c9f419d9f");
    QTest::newRow("eighty digits") << QByteArray("1234567890").repeated(8)
                                   << QByteArray("57edf4a22be3c955ac49da2e2107b67a");
}

void TestPrimitives::md5Rfc1321()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, digest);
    QCOMPARE(Md5Hex(input), digest);
    // The component's form: lower-case hex of the ANSI text.
    TEncrypt e;
    // getMD5 takes text, not bytes. The inputs are plain ASCII, so the conversion cannot change
    // them and the same digests apply.
    QCOMPARE(e.getMD5(QString::fromLatin1(input)), QString::fromLatin1(digest));
}

void TestPrimitives::base64Rfc4648_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("encoded");
    // The lengths from 0 to 6 cover each remainder of a division by three: one byte over needs two
    // "=" signs, two bytes over need one, and none over needs no sign.
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
    QTest::newRow("f") << QByteArray("f") << QByteArray("Zg==");
    QTest::newRow("fo") << QByteArray("fo") << QByteArray("Zm8=");
    QTest::newRow("foo") << QByteArray("foo") << QByteArray("Zm9v");
    QTest::newRow("foob") << QByteArray("foob") << QByteArray("Zm9vYg==");
    QTest::newRow("fooba") << QByteArray("fooba") << QByteArray("Zm9vYmE=");
    QTest::newRow("foobar") << QByteArray("foobar") << QByteArray("Zm9vYmFy");
}

void TestPrimitives::base64Rfc4648()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, encoded);
    QCOMPARE(Base64Encode(plain), encoded);
    // The result is optional so that an empty input, which decodes to an empty array, can be told
    // from text that is refused.
    const auto decoded = Base64Decode(encoded);
    QVERIFY(decoded.has_value());
    QCOMPARE(*decoded, plain);
}

void TestPrimitives::base64RejectsBadText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("short quantum") << QByteArray("Zm9vY");
    QTest::newRow("foreign character") << QByteArray("Zm9v!mFy");
    // Line breaks are not skipped, so Base64 text wrapped into lines has to be joined before it is
    // decoded.
    QTest::newRow("line break") << QByteArray("Zm9v\r\nYmFy");
    // Padding may stand just at the end. Two encoded texts put together, as here, are refused as a
    // whole and not decoded up to the first "=".
    QTest::newRow("padding inside") << QByteArray("Zg==Zm9v");
}

void TestPrimitives::base64RejectsBadText()
{
    QFETCH(QByteArray, text);
    QVERIFY(!Base64Decode(text).has_value());
}

void TestPrimitives::crc32()
{
    TCRC32 crc;
    QCOMPARE(crc.Version(), QStringLiteral("2010008-001"));
    QCOMPARE(crc.GetCRC32ByStr(QStringLiteral("123456789")), QStringLiteral("CBF43926"));
    // Empty input gives eight zeros, so the result keeps its fixed width of eight characters.
    QCOMPARE(crc.GetCRC32ByStr(QString()), QStringLiteral("00000000"));

    // Longer than one read chunk, read from the start whatever the position.
    QByteArray big(200000, Qt::Uninitialized);
    // The pattern repeats every 251 bytes, a prime number, so it does not line up with read chunks
    // of a round size. Chunks skipped, repeated or read in the wrong order would change the
    // checksum.
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i % 251);
    QBuffer buffer(&big);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    buffer.seek(1234);
    QCOMPARE(crc.GetCRC32ByStream(buffer), QStringLiteral("A745C145"));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("nine.txt"));
    QVERIFY(WriteBytes(file, "123456789"));
    QCOMPARE(crc.CalcFileByName(file), QStringLiteral("CBF43926"));
    // A missing file gives the same text as empty input and raises no error, so a caller who has
    // to tell the two apart must test for the file first.
    QCOMPARE(crc.CalcFileByName(dir.filePath(QStringLiteral("missing"))), QStringLiteral("00000000"));
}

void TestPrimitives::keyAndVectorDerivation()
{
    TAESCrypto aes;
    aes.SetPassword(QStringLiteral("A12345678"));
    const QByteArray salt = Secrets().KeySalt.toLatin1();
    // Both values come from the password and the salt by MD5, written as 32 capital hex digits.
    // For the vector the password is reversed first, so A12345678 becomes 87654321A; without this
    // step both would be the same digest.
    const QByteArray key = QCryptographicHash::hash("A12345678" + salt, QCryptographicHash::Md5).toHex().toUpper();
    const QByteArray iv = QCryptographicHash::hash("87654321A" + salt, QCryptographicHash::Md5).toHex().toUpper();
    QCOMPARE(aes.AesKey(), QString::fromLatin1(key));
    QCOMPARE(aes.AesIV(), QString::fromLatin1(iv));
    // The key is the 32 hex characters themselves, the vector the raw digest.
    const QByteArray plain = QByteArray::fromHex(kNistPlain);
    // The same kind of hex text is used in two ways. As key its 32 characters serve directly as
    // the 32 bytes AES-256 needs; as vector it is decoded to 16 bytes. Swapping the two would give
    // wrong lengths.
    const QByteArray viaPrimitive = AesCbcEncryptBlocks(key, QByteArray::fromHex(iv), plain);
    // Encrypt adds a padding block after the 64 bytes of plain text, so just the common part is
    // compared.
    QCOMPARE(aes.Encrypt(plain).left(plain.size()), viaPrimitive);
}

void TestPrimitives::pkcs7Padding_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("cipherLength");
    // Empty input is a case of its own: it gives empty output, not a block made of padding, and
    // Decrypt turns empty input back into empty output.
    QTest::newRow("empty gives nothing") << 0 << 0;
    QTest::newRow("one byte") << 1 << 16;
    QTest::newRow("nine bytes") << 9 << 16;
    QTest::newRow("fifteen bytes") << 15 << 16;
    // Full blocks gain another one, because the last byte has to be a padding count. Without the
    // extra block the last byte of the data would be read as that count.
    QTest::newRow("one block gains a block") << 16 << 32;
    QTest::newRow("two blocks gain a block") << 32 << 48;
    QTest::newRow("33 bytes") << 33 << 48;
}

void TestPrimitives::pkcs7Padding()
{
    QFETCH(int, length);
    QFETCH(int, cipherLength);
    TAESCrypto aes;
    aes.SetPassword(QStringLiteral("pad-test"));
    const QByteArray plain(length, 'x');
    const QByteArray cipher = aes.Encrypt(plain);
    QCOMPARE(cipher.size(), cipherLength);
    QCOMPARE(aes.Decrypt(cipher), plain);
    if (length == 0)
        return;
    // Decrypt has already removed the padding, so the raw block function is used to see it. For
    // nine bytes of text n is 16 - 9 = 7, and the block must end in seven bytes of value 7.
    const QByteArray raw =
        AesCbcDecryptBlocks(aes.AesKey().toLatin1(), QByteArray::fromHex(aes.AesIV().toLatin1()), cipher);
    const int n = cipherLength - length;
    QCOMPARE(raw.right(n), QByteArray(n, char(n)));
}

void TestPrimitives::decipherPaddingCount_data()
{
    QTest::addColumn<int>("lastByte");
    QTest::addColumn<int>("kept");
    QTest::newRow("count 1") << 1 << 31;
    QTest::newRow("count 16") << 16 << 16;
    // A count outside 1 to 16 cannot be valid padding. Decrypt then raises no error but drops the
    // last 16 bytes, so 16 of the 32 bytes are kept.
    QTest::newRow("count 0 drops the block") << 0 << 16;
    QTest::newRow("count 17 drops the block") << 17 << 16;
    QTest::newRow("count 255 drops the block") << 255 << 16;
}

void TestPrimitives::decipherPaddingCount()
{
    QFETCH(int, lastByte);
    QFETCH(int, kept);
    TAESCrypto aes;
    aes.SetPassword(QStringLiteral("pad-test"));
    QByteArray plain(32, 'p');
    plain[31] = char(lastByte);
    // Encrypt would add its own correct padding, so the block function is used to put a chosen
    // value in the last byte. The bytes before it stay 'p', which shows that the last byte alone
    // decides how much is removed.
    const QByteArray cipher =
        AesCbcEncryptBlocks(aes.AesKey().toLatin1(), QByteArray::fromHex(aes.AesIV().toLatin1()), plain);
    QCOMPARE(aes.Decrypt(cipher), plain.left(kept));
}

void TestPrimitives::invalidBufferSize()
{
    TAESCrypto aes;
    aes.SetPassword(QStringLiteral("size"));
    bool ownClass = false;
    QString text;
    // The exception is caught by hand, because its class matters here as well as its text. The 17
    // bytes are one more than a full block, which CBC without its padding cannot have.
    try {
        aes.Decrypt(QByteArray(17, 'a'));
    } catch (const EAESBufferSize& e) {
        ownClass = true;
        text = e.Text();
    }
    QVERIFY(ownClass);
    QCOMPARE(text, QStringLiteral("Invalid buffer size for decryption"));
    // Zero is a multiple of the block size too, so empty input passes and gives an empty result.
    QVERIFY(aes.Decrypt(QByteArray()).isEmpty());
}

void TestPrimitives::textForms()
{
    TAESCrypto aes;
    aes.SetPassword(QStringLiteral("texts"));
    const QString text = U("臺北市　稅捐");
    const QByteArray bytes = aes.EncryptStrToBytes(text);
    // The text is enciphered as UTF-8. The hex and Base64 forms below must be the very same cipher
    // bytes written differently, which works because the result does not vary from call to call.
    QCOMPARE(aes.Decrypt(bytes), text.toUtf8());
    const QString hex = aes.EncryptStrToHex(text);
    QCOMPARE(hex, QString::fromLatin1(bytes.toHex().toUpper()));
    QCOMPARE(aes.DecryptHexToStr(hex), text);
    const QString b64 = aes.EncryptStrToB64(text);
    QCOMPARE(b64, QString::fromLatin1(bytes.toBase64()));
    QCOMPARE(aes.DecryptB64ToStr(b64.toLatin1()), text);
}

void TestPrimitives::hexToStrHonoursByteOrderMark_data()
{
    QTest::addColumn<QByteArray>("plain");
    const QString text = U("臺北");
    QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QByteArray le("\xFF\xFE");
    // Each UTF-16 unit is split into two bytes, the low one first here and the high one first in
    // the big-endian loop below. The array already starts with the matching mark.
    for (QChar c : text)
        le += char(c.unicode() & 0xFF), le += char(c.unicode() >> 8);
    QTest::newRow("UTF-16 LE mark") << le;
    QByteArray be("\xFE\xFF");
    for (QChar c : text)
        be += char(c.unicode() >> 8), be += char(c.unicode() & 0xFF);
    QTest::newRow("UTF-16 BE mark") << be;
    // Text without a mark is read as UTF-8, which is what EncryptStrToHex produces. A mark in the
    // data selects the decoding and is not part of the returned text.
    QTest::newRow("no mark") << text.toUtf8();
}

void TestPrimitives::hexToStrHonoursByteOrderMark()
{
    QFETCH(QByteArray, plain);
    TAESCrypto aes;
    aes.SetPassword(QStringLiteral("bom"));
    // toHex writes small letters, while the helper's own hex form uses capitals, so this also
    // shows that reading accepts both.
    QCOMPARE(aes.DecryptHexToStr(QString::fromLatin1(aes.Encrypt(plain).toHex())), U("臺北"));
}

void TestPrimitives::streamsAndFiles()
{
    TAESCrypto aes;
    aes.SetPassword(QStringLiteral("streams"));
    QByteArray plain("stream content of some length");
    QBuffer in(&plain);
    QVERIFY(in.open(QIODevice::ReadOnly));
    in.seek(5); // enciphering always starts at the beginning
    QByteArray cipherBytes("HEAD");
    QBuffer out(&cipherBytes);
    QVERIFY(out.open(QIODevice::ReadWrite));
    // The output is written from its current position, so the four bytes HEAD have to stay in
    // front. This lets a caller write a header of its own before the cipher text.
    out.seek(4);
    aes.EncryptStream(in, out);
    QCOMPARE(cipherBytes.mid(4), aes.Encrypt(plain));
    // Deciphering runs from the current position.
    out.seek(4);
    QByteArray back;
    QBuffer backBuf(&back);
    QVERIFY(backBuf.open(QIODevice::WriteOnly));
    aes.DecryptStream(out, backBuf);
    QCOMPARE(back, plain);
    // The first call has read the input to its end. The full result here means that this form goes
    // back to the start as well.
    QCOMPARE(aes.EncryptStreamToB64(in), Base64Encode(aes.Encrypt(plain)));

    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("p.txt"));
    const QString c = dir.filePath(QStringLiteral("c.bin"));
    const QString r = dir.filePath(QStringLiteral("r.txt"));
    QVERIFY(WriteBytes(p, plain));
    QVERIFY(aes.EncryptFile(p, c));
    QVERIFY(aes.DecryptFile(c, r));
    QCOMPARE(ReadBytes(r), plain);
    const QString missing = dir.filePath(QStringLiteral("none"));
    // The error text carries the full path of the missing source, for deciphering as well as for
    // enciphering.
    QCOMPARE(ErrorOf([&] { aes.EncryptFile(missing, c); }), QStringLiteral("File not found:") + missing);
    QCOMPARE(ErrorOf([&] { aes.DecryptFile(missing, c); }), QStringLiteral("File not found:") + missing);
}

void TestPrimitives::wipe()
{
    QByteArray bytes("secret");
    QString text = QStringLiteral("secret");
    // Wipe changes the caller's own object and leaves it empty, for byte arrays and strings alike.
    // Clear does the same for the key and the vector, so a password has to be set again before the
    // helper is used further.
    Wipe(bytes);
    Wipe(text);
    QVERIFY(bytes.isEmpty());
    QVERIFY(text.isEmpty());
    TAESCrypto aes;
    aes.SetPassword(QStringLiteral("wipe me"));
    aes.Clear();
    QVERIFY(aes.AesKey().isEmpty());
    QVERIFY(aes.AesIV().isEmpty());
}

#include "TestPrimitives.moc"
QObject* MakeTestPrimitives() { return new TestPrimitives; }
