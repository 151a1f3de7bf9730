// The filing file envelope: the AES envelope (layout, wrapped lines, header, every error), the legacy
// block envelope (layout against a direct reading of its definition, padding, minimum sizes, errors),
// and the routing between them.
#include "TestUtil.h"
#include "services/AESCrypto.h"
#include "services/AESEncrypt.h"
#include "services/CRC32.h"
#include "services/Secrets.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

const QByteArray kNumber = "A12345678"; // a nine-character tax registration number
// This comes to 119 bytes: 37 in the first line, whose four Chinese characters take three bytes
// each, and 82 in the second. That is above the 48 bytes the legacy form asks for, and with 8 CRC
// characters and one padding byte it fills eight legacy blocks exactly.
const QByteArray kFiling = QByteArray("12345675|A000000|0|114|") + U("興建營運").toUtf8() + "\r\n" +
                           "12345675|1|1|000001|" + QByteArray(60, '9') + "\r\n";

QByteArray Md5(const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Md5); }

// Both arguments need at least 16 bytes, since the loop indexes them without looking at their
// size. An MD5 digest is exactly that long, so keys and blocks combine directly.
QByteArray XorBlock(const QByteArray& a, const QByteArray& b)
{
    QByteArray out(16, '\0');
    for (int i = 0; i < 16; ++i)
        out[i] = char(a[i] ^ b[i]);
    return out;
}

// The parameter is a copy, so the caller's password keeps its order.
QByteArray Reversed(QByteArray b)
{
    std::reverse(b.begin(), b.end());
    return b;
}

// The legacy layout written straight from its definition, with Qt's MD5 and a byte-wise CRC.
QByteArray ReferenceLegacy(const QByteArray& plain, const QByteArray& pw)
{
    const QByteArray salt = Secrets().LegacySalt.toLatin1();
    // Two keys come from one password: k1 goes into each block, k2 (from the password read
    // backwards) only into every second one.
    const QByteArray k1 = Md5(pw + salt);
    const QByteArray k2 = Md5(Reversed(pw) + salt);
    // Latin-1 maps each byte to one character, so the UTF-8 bytes of the filing reach the CRC
    // unchanged in number and value.
    QByteArray p = plain + TCRC32().GetCRC32ByStr(QString::fromLatin1(plain)).toLatin1();
    // n runs from 1 to 16: text that already fills its blocks gets a whole block more, so there is
    // padding in every case.
    const int n = 16 - int(p.size() % 16);
    // The pad byte is the decimal count read as hexadecimal digits: 9 gives 0x09, 10 gives 0x10
    // and 16 gives 0x16, not 0x0A or 0x10 as in the usual block padding.
    p.append(n, char(QByteArray::number(n).toInt(nullptr, 16)));
    QList<QByteArray> c;
    // The starting value is the MD5 of everything after the first block. A reader can therefore
    // recover the later blocks first, hash them, and then open the first one.
    const QByteArray v = Md5(p.mid(16));
    c.append(XorBlock(XorBlock(p.left(16), v), k1));
    // Chaining uses the block as it was before k2 is applied, which is why k2 waits for the
    // separate loop below.
    for (int i = 1; i < p.size() / 16; ++i)
        c.append(XorBlock(XorBlock(p.mid(16 * i, 16), c.last()), k1));
    QByteArray out;
    // Blocks 0, 2, 4 and so on get k2 on top; the odd ones go out as they are.
    for (int i = 0; i < c.size(); ++i)
        out += (i % 2 == 0) ? XorBlock(c[i], k2) : c[i];
    return out;
}

// The last piece gets a line end too, even when it is shorter than the width. The width must be
// above zero, or the loop would not advance.
QByteArray Wrap(const QByteArray& text, int width)
{
    QByteArray out;
    for (int i = 0; i < text.size(); i += width)
        out += text.mid(i, width) + "\r\n";
    return out;
}

// An envelope with the given header plain text and body, CRC made to match.
QByteArray ForgedEnvelope(const QByteArray& headerB64, const QByteArray& bodyB64)
{
    return "AES," + TCRC32::CrcTextOf(headerB64 + ',' + bodyB64) + ',' + headerB64 + ',' + bodyB64;
}

// Enciphers any header text under the header password, which does not depend on the filer's
// password. Error rows use it to get a well-formed cipher around contents that are wrong.
QByteArray HeaderCipher(const QByteArray& plainHeader)
{
    TAESCrypto aes;
    aes.SetPassword(Secrets().EnvelopeHeaderPassword);
    return X01Crypto::Base64Encode(aes.Encrypt(plainHeader));
}

QByteArray AesEnvelope(const QByteArray& plain, const QByteArray& pw)
{
    TAESEncrypt w;
    w.PW = pw;
    w.EncryptByString(plain);
    return w.getString();
}

// FixedCBC has to be set before enciphering, because it selects the legacy block form instead of
// the AES text.
QByteArray LegacyEnvelope(const QByteArray& plain, const QByteArray& pw)
{
    TAESEncrypt w;
    w.FixedCBC = true;
    w.PW = pw;
    w.EncryptByString(plain);
    return w.getString();
}

// Returns the message of the error that the reading raised. With allowCBC false, legacy bytes are
// not routed to the legacy reader but judged as an AES envelope.
QString DecryptError(const QByteArray& file, const QByteArray& pw, bool allowCBC = true)
{
    TAESEncrypt r;
    r.PW = pw;
    r.AllowCBC = allowCBC;
    return ErrorOf([&] { r.DecryptByString(file); });
}

} // namespace

// Qt Test runs the private slots in the order declared here, and a slot ending in _data supplies
// the rows for the slot of the same name.
class TestEnvelope : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test function and each data row, so the secrets start from the defaults
    // whatever ran before.
    void init() { SetSecrets(DefaultSecrets()); }
    void aesLayout();
    void aesRoundTripWithWrappedLines_data();
    void aesRoundTripWithWrappedLines();
    void aesHeaderValues();
    void aesErrors_data();
    void aesErrors();
    void aesFailureEmptiesResult();
    void legacyLayout_data();
    void legacyLayout();
    void legacyRoundTripThroughRouting();
    void legacyErrors_data();
    void legacyErrors();
    void passwordLengthPerFormat();
    void detection();
    void fileOperations();
};

void TestEnvelope::aesLayout()
{
    const QByteArray file = AesEnvelope(kFiling, kNumber);
    QVERIFY(!file.contains('\r') && !file.contains('\n'));
    const QList<QByteArray> parts = file.split(',');
    QCOMPARE(parts.size(), 4);
    QCOMPARE(parts[0], QByteArray("AES"));
    // The CRC covers the Base64 text of header and body with the comma between them, not the
    // deciphered bytes.
    QCOMPARE(parts[1], TCRC32::CrcTextOf(parts[2] + ',' + parts[3]));
    TAESCrypto body;
    body.SetPasswordAnsi(kNumber);
    // Enciphering the same bytes again must give the same body, so this holds only while the
    // cipher text depends on nothing but password and plain text.
    QCOMPARE(parts[3], X01Crypto::Base64Encode(body.Encrypt(kFiling)));
    TAESCrypto header;
    // The header password is written out instead of taken from Secrets(), so a changed default
    // makes this test fail rather than pass unnoticed.
    header.SetPassword(QStringLiteral("plom19870923XRB512"));
    const QString h = header.DecryptB64ToStr(parts[2]);
    // Seven values are expected: version, a 14-digit time, the CRC of the plain text, and four
    // empty ones after it, hence the four commas at the end.
    const QRegularExpression shape(QStringLiteral("^1\\.0,\\d{14},") + TCRC32::CrcOf(kFiling) +
                                   QStringLiteral(",,,,$"));
    QVERIFY2(shape.match(h).hasMatch(), qPrintable(h));
}

void TestEnvelope::aesRoundTripWithWrappedLines_data()
{
    QTest::addColumn<int>("width");
    // Width 0 means that the envelope is left as written; Wrap is not called for it.
    QTest::newRow("one line") << 0;
    QTest::newRow("76 columns") << 76;
    QTest::newRow("10 columns") << 10;
}

void TestEnvelope::aesRoundTripWithWrappedLines()
{
    QFETCH(int, width);
    QByteArray file = AesEnvelope(kFiling, kNumber);
    if (width) {
        QList<QByteArray> parts = file.split(',');
        // Starts at 1 so that the leading "AES" mark stays whole. The CRC part is wrapped as well,
        // so line ends also stand right before the commas.
        for (int i = 1; i < 4; ++i)
            parts[i] = Wrap(parts[i], width);
        file = parts.join(',');
    }
    TAESEncrypt r;
    r.PW = kNumber;
    r.DecryptByString(file);
    QCOMPARE(r.getString(), kFiling);
    QCOMPARE(r.DecryptHeader.PlainCRC(), TCRC32::CrcOf(kFiling));
}

void TestEnvelope::aesHeaderValues()
{
    TAESEncrypt w;
    w.PW = kNumber;
    w.EncryptHeader.Tax = QStringLiteral("X01");
    // The header is itself a comma-separated line, so a comma, quotes and non-Latin text are the
    // values most likely to break it on the way back.
    w.EncryptHeader.Id = QStringLiteral("has,comma");
    w.EncryptHeader.certTp = QStringLiteral("has \"quotes\"");
    w.EncryptHeader.extData = U("臺北");
    w.EncryptByString(kFiling);
    // The test sets neither version nor date: enciphering fills both in on the writer's own header
    // object.
    QCOMPARE(w.EncryptHeader.Version(), QStringLiteral("1.0"));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{14}$")).match(w.EncryptHeader.CreateDate).hasMatch());

    TAESEncrypt r;
    r.PW = kNumber;
    r.DecryptByString(w.getString());
    QCOMPARE(r.DecryptHeader.Values(), w.EncryptHeader.Values());
    // The order matters as well as the names, since the header stores values by position.
    QCOMPARE(TAESHeader::Keys(), QStringList({QStringLiteral("Version"), QStringLiteral("CreateDate"),
                                              QStringLiteral("PlainCRC"), QStringLiteral("Tax"), QStringLiteral("Id"),
                                              QStringLiteral("CerTp"), QStringLiteral("ExtData")}));
}

void TestEnvelope::aesErrors_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("pw");
    QTest::addColumn<QString>("message");
    const QByteArray good = AesEnvelope(kFiling, kNumber);
    const QList<QByteArray> parts = good.split(',');
    const QString format = U("格式錯誤，解密失敗！");
    const QString password = U("密碼錯誤，解密失敗！");

    QTest::newRow("wrong password") << good << QByteArray("B87654321") << password;
    QTest::newRow("short password") << good << QByteArray("12345")
                                    << QStringLiteral("Password of length must At least 6 !!");
    QTest::newRow("no comma") << QByteArray("AES") << kNumber << format;
    QTest::newRow("three parts") << parts.mid(0, 3).join(',') << kNumber << format;
    QTest::newRow("five parts") << good + ",x" << kNumber << format;
    QByteArray header = good;
    // The sum of the two sizes and the two commas is the index of the header's first character; 5
    // more lands inside it.
    const qsizetype h = parts[0].size() + parts[1].size() + 2 + 5;
    // Swapping between A and B guarantees a change and stays within the Base64 alphabet, so it is
    // the CRC that no longer fits.
    header[h] = header[h] == 'A' ? 'B' : 'A';
    QTest::newRow("one character of the header") << header << kNumber << format;
    QByteArray body = good;
    // Base64 ends in at most two "=" signs, so the sixth character from the end is data, not
    // padding.
    body[body.size() - 6] = body[body.size() - 6] == 'A' ? 'B' : 'A';
    QTest::newRow("one character of the body") << body << kNumber << format;
    QTest::newRow("CRC part") << "AES,00000000," + parts[2] + ',' + parts[3] << kNumber << format;
    QTest::newRow("header not Base64") << ForgedEnvelope("!!!!", parts[3]) << kNumber
                                       << QStringLiteral("Data is error!!");
    // Fifteen bytes are valid Base64 but not a whole number of 16-byte AES blocks.
    QTest::newRow("header of a wrong size") << ForgedEnvelope(X01Crypto::Base64Encode("fifteen bytes.."), parts[3])
                                            << kNumber << QStringLiteral("Data is error!!");
    // One value short of the seven that a header holds.
    QTest::newRow("six header values") << ForgedEnvelope(HeaderCipher("1.0,a,b,c,d,e"), parts[3]) << kNumber
                                       << QStringLiteral("Data Header is error!!");
    // Body and password are right here, but the header claims another CRC for the plain text. The
    // reader cannot tell this from a wrong password and reports it as one.
    QTest::newRow("plain CRC differs") << ForgedEnvelope(HeaderCipher("1.0,20260101120000,00000000,,,,"), parts[3])
                                       << kNumber << password;
    // The header is intact and the outer CRC fits, so the reading gets as far as the body, and its
    // failure is reported as a wrong password.
    QTest::newRow("body not Base64") << ForgedEnvelope(parts[2], "%%%%") << kNumber << password;
}

void TestEnvelope::aesErrors()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, pw);
    QFETCH(QString, message);
    QCOMPARE(DecryptError(file, pw), message);
}

// A failed reading must not leave the text of an earlier, successful one in the object, where a
// caller could take it for the new result.
void TestEnvelope::aesFailureEmptiesResult()
{
    const QByteArray good = AesEnvelope(kFiling, kNumber);
    TAESEncrypt r;
    r.PW = kNumber;
    r.DecryptByString(good);
    QCOMPARE(r.getString(), kFiling);
    r.PW = "B87654321";
    QCOMPARE(ErrorOf([&] { r.DecryptByString(good); }), U("密碼錯誤，解密失敗！"));
    QVERIFY(r.getString().isEmpty());
}

void TestEnvelope::legacyLayout_data()
{
    QTest::addColumn<int>("plainLength");
    QTest::addColumn<int>("padCount");
    // The count follows from the length plus 8 CRC characters: 56 + 8 = 64 leaves no remainder, so
    // 16 bytes are added; 63 + 8 = 71 leaves 7, so 9 are.
    QTest::newRow("length+8 a multiple of 16: sixteen bytes 0x16") << 56 << 16;
    QTest::newRow("nine bytes 0x09") << 63 << 9;
    QTest::newRow("ten bytes 0x10") << 62 << 10;
    QTest::newRow("one byte 0x01") << 55 << 1;
}

void TestEnvelope::legacyLayout()
{
    QFETCH(int, plainLength);
    QFETCH(int, padCount);
    QByteArray plain(plainLength, Qt::Uninitialized);
    for (int i = 0; i < plainLength; ++i)
        plain[i] = char('a' + i % 26);
    const QByteArray file = LegacyEnvelope(plain, kNumber);
    QCOMPARE(file.size(), plainLength + 8 + padCount);
    // Compared as hexadecimal so that a failure prints readable bytes.
    QCOMPARE(file.toHex(), ReferenceLegacy(plain, kNumber).toHex());
}

void TestEnvelope::legacyRoundTripThroughRouting()
{
    const QByteArray file = LegacyEnvelope(kFiling, kNumber);
    QVERIFY(!file.startsWith("AES"));
    TAESEncrypt r;
    r.PW = kNumber;
    // Nothing tells the reader which form this is; it has to recognise the legacy bytes by itself.
    r.DecryptByString(file);
    QCOMPARE(r.getString(), kFiling);
    TCBCEncrypt legacyOnly;
    legacyOnly.PW = kNumber;
    legacyOnly.DecryptByString(file);
    QCOMPARE(legacyOnly.getString(), kFiling);
    QCOMPARE(legacyOnly.Version(), QStringLiteral("2021.07.16-001"));
}

void TestEnvelope::legacyErrors_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("pw");
    QTest::addColumn<bool>("allowCBC");
    QTest::addColumn<QString>("message");
    const QByteArray good = LegacyEnvelope(kFiling, kNumber);
    const QString bad = QStringLiteral("Password or Data is error!!");
    // The password is too short as well, so the expected message shows that the size is checked
    // first.
    QTest::newRow("32 bytes, before the password") << good.left(32) << QByteArray("short") << true
                                                   << QStringLiteral("Encry Data is not enough!!At least 48 bytes !!");
    // 50 bytes pass the minimum of 48 but are three blocks and two bytes.
    QTest::newRow("not a whole block") << good.left(50) << kNumber << true
                                       << QStringLiteral("Encry Data length error!!");
    QTest::newRow("seven-character password")
        << good << QByteArray("1234567") << true << QStringLiteral("Password of length must At least 8 !!");
    QTest::newRow("wrong password") << good << QByteArray("B87654321") << true << bad;
    QByteArray damaged = good;
    // Byte 20 lies in the second block. The flipped bit carries into the third block through the
    // chaining, and into the first through the MD5 that starts it, so the CRC at the end no longer
    // fits.
    damaged[20] = char(damaged[20] ^ 0x40);
    QTest::newRow("damaged block") << damaged << kNumber << true << bad;
    QTest::newRow("read as AES when not allowed") << good << kNumber << false << U("格式錯誤，解密失敗！");
}

void TestEnvelope::legacyErrors()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, pw);
    QFETCH(bool, allowCBC);
    QFETCH(QString, message);
    QCOMPARE(DecryptError(file, pw, allowCBC), message);
}

void TestEnvelope::passwordLengthPerFormat()
{
    // Six and seven characters are enough for the AES form, though the legacy form asks for eight.
    for (const QByteArray& pw : {QByteArray("123456"), QByteArray("1234567")}) {
        TAESEncrypt r;
        r.PW = pw;
        r.DecryptByString(AesEnvelope(kFiling, pw));
        QCOMPARE(r.getString(), kFiling);
    }
    TAESEncrypt w;
    w.PW = "12345";
    QCOMPARE(ErrorOf([&] { w.EncryptByString(kFiling); }), QStringLiteral("Password of length must At least 6 !!"));
    w.FixedCBC = true;
    w.PW = "1234567";
    QCOMPARE(ErrorOf([&] { w.EncryptByString(kFiling); }), QStringLiteral("Password of length must At least 8 !!"));
    w.PW = kNumber;
    // One byte below the legacy minimum of 48, with a password that is long enough.
    QCOMPARE(ErrorOf([&] { w.EncryptByString(QByteArray(47, 'x')); }), QStringLiteral("Data is not enough!!"));
    // FixedCBC reads only the legacy form.
    TAESEncrypt r;
    r.FixedCBC = true;
    r.PW = kNumber;
    const QString message = ErrorOf([&] { r.DecryptByString(AesEnvelope(kFiling, kNumber)); });
    // Either refusal will do; what matters is that AES text is not accepted as legacy data.
    QVERIFY2(message == QStringLiteral("Encry Data length error!!") ||
                 message == QStringLiteral("Password or Data is error!!"),
             qPrintable(message));
}

void TestEnvelope::detection()
{
    QByteArray aes = AesEnvelope(kFiling, kNumber);
    QCOMPARE(DetectEnvelope(aes), TEnvelopeKind::AES);
    QCOMPARE(DetectEnvelope(LegacyEnvelope(kFiling, kNumber)), TEnvelopeKind::Legacy);
    QBuffer buffer(&aes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QVERIFY(TAESEncrypt::CheckAESHeader(buffer));
    // The check must put the device back to the start, or the reading that follows would miss the
    // bytes it looked at.
    QCOMPARE(buffer.pos(), 0);
    QByteArray plain = kFiling;
    QBuffer plainBuffer(&plain);
    QVERIFY(plainBuffer.open(QIODevice::ReadOnly));
    QVERIFY(!TAESEncrypt::CheckAESHeader(plainBuffer));
}

void TestEnvelope::fileOperations()
{
    QTemporaryDir dir;
    const QString aesFile = dir.filePath(QStringLiteral("12345675.X01"));
    const QString legacyFile = dir.filePath(QStringLiteral("legacy.X01"));
    const QString out = dir.filePath(QStringLiteral("plain.tmp"));
    QVERIFY(WriteBytes(aesFile, AesEnvelope(kFiling, kNumber)));
    QVERIFY(WriteBytes(legacyFile, LegacyEnvelope(kFiling, kNumber)));

    for (const QString& f : {aesFile, legacyFile}) {
        // Removing the last output makes sure that the comparison reads what this round wrote.
        QFile::remove(out);
        DecryptFilingFile(f, out, QString::fromLatin1(kNumber));
        QCOMPARE(ReadBytes(out), kFiling);
    }
    QFile::remove(out);
    QCOMPARE(ErrorOf([&] { DecryptFilingFile(aesFile, out, QStringLiteral("B87654321")); }), U("密碼錯誤，解密失敗！"));
    // A wrong password must leave no destination file behind, not even an empty one.
    QVERIFY(!QFileInfo::exists(out));

    TAESEncrypt e;
    e.PW = kNumber;
    QCOMPARE(ErrorOf([&] { e.DecryptByFile(QString()); }), QStringLiteral("File Name is Empty!!"));
    QCOMPARE(ErrorOf([&] { e.SaveToFile(QString()); }), QStringLiteral("File Name is Empty!!"));
    const QString missing = dir.filePath(QStringLiteral("missing.X01"));
    QCOMPARE(ErrorOf([&] { e.DecryptByFile(missing); }), QStringLiteral("File not found:") + missing);
    e.DecryptByFile(aesFile);
    QCOMPARE(e.getInputFileName(), aesFile);
    QByteArray streamed;
    QBuffer sb(&streamed);
    QVERIFY(sb.open(QIODevice::WriteOnly));
    e.SaveToStream(sb);
    QCOMPARE(streamed, kFiling);
    // The output path now serves as a plain input file for EncryptByFile, whose result is fetched
    // from memory with getString.
    QVERIFY(WriteBytes(out, kFiling));
    e.EncryptByFile(out);
    QVERIFY(e.getString().startsWith("AES,"));
}

#include "TestEnvelope.moc"
// The class is visible only in this file, so the test runner gets its object here. It has no
// parent: the caller owns it.
QObject* MakeTestEnvelope() { return new TestEnvelope; }
