// The protected file format: layout, both body variants, every filing type, every error text, the wipe,
// and CryptFile.
#include "TestUtil.h"
#include "services/CRC32.h"
#include "services/Encrypts.h"
#include "services/Secrets.h"
#include "services/TAXCom.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

// Both enums are used as columns of test data, which Qt stores as QVariant, so they must be
// declared as meta types. The macro has to stand at global scope, ahead of the first addColumn
// that uses the type.
Q_DECLARE_METATYPE(TTaxType)
Q_DECLARE_METATYPE(TCryptoType)

namespace {

// This gives the raw 16 bytes, the form the file layout uses, and not the 32 hex digits that
// getMD5 returns.
QByteArray Md5(const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Md5); }

// The key repeats every 16 bytes, so byte 17 is combined with key byte 1. Doing it twice gives the
// data back. The key must have at least 16 bytes, which an MD5 digest has.
QByteArray Xor(const QByteArray& data, const QByteArray& key)
{
    QByteArray out = data;
    for (int i = 0; i < out.size(); ++i)
        out[i] = char(out[i] ^ key[i % 16]);
    return out;
}

// The sample holds quotes, Chinese text in UTF-8 and a CR LF, so any conversion of encoding or
// line ends on the way would show as a changed byte.
const QByteArray kPlain = QByteArray("\"TAXE0101\",\"") + U("無法建立目錄「%s」").toUtf8() + "\"\r\n";

} // namespace

// Most tests go through the two helpers, which write a source file, run a fresh TEncrypt on it and
// return the bytes it produced. The layout tests then rebuild those bytes from digests and
// TAESCrypto, so the format is checked independently of TEncrypt's own reader.
class TestProtectedFile : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void roundTrip_data();
    void roundTrip();
    void digestXorLayout();
    void aesLayout();
    void aesBodyLength_data();
    void aesBodyLength();
    void byteIdenticalReEncryption();
    void readingIgnoresCryptoType();
    void errors_data();
    void errors();
    void damageAnywhereIsCrcError_data();
    void damageAnywhereIsCrcError();
    void wrongPassword_data();
    void wrongPassword();
    void prefixMismatchBetweenWriterAndReader();
    void wipeAfterEveryOperation();
    void keepsSettingsWithoutWipe();
    void noPartialDestination();
    void streams();
    void cryptFile();

private:
    // One directory serves the whole run, and the helpers use the same few names in it: plain, enc
    // and dec. A test that needs an earlier result has to keep the returned bytes, as the next
    // helper call overwrites the file.
    QTemporaryDir m_dir;
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QByteArray encrypt(const QByteArray& plain, const QString& pw, TTaxType tax, TCryptoType type, bool crc = true);
    QByteArray decrypt(const QByteArray& file, const QString& pw, TTaxType tax, bool crc = true);
};

void TestProtectedFile::init()
{
    SetSecrets(DefaultSecrets());
    // Several tests check that a destination does not exist after an error. A file left by an
    // earlier test or data row would make them fail, so the directory is emptied each time.
    for (const QString& name : QDir(m_dir.path()).entryList(QDir::Files))
        QFile::remove(m_dir.filePath(name));
}

QByteArray TestProtectedFile::encrypt(const QByteArray& plain, const QString& pw, TTaxType tax, TCryptoType type,
                                      bool crc)
{
    WriteBytes(path("plain"), plain);
    // A new object is used for each call, because TEncrypt by default clears its password after an
    // operation and keeps other state, such as the CRC text.
    TEncrypt e;
    e.FileSource = path("plain");
    e.FileDestination = path("enc");
    e.PW = pw;
    e.Tax = tax;
    // The head text of the caller matters for the DEF type, which demands one. It is set for the
    // other types as well, and the digest-XOR layout test shows that SVC uses the shared text
    // instead.
    e.HeadPw = QStringLiteral("my own head");
    e.CryptoType = type;
    e.CheckCRC = crc;
    e.Encrypt();
    return ReadBytes(path("enc"));
}

// CryptoType is left at its default, since reading does not depend on it. An error from Decrypt
// passes through to the caller, who catches it with ErrorOf, and then nothing is returned.
QByteArray TestProtectedFile::decrypt(const QByteArray& file, const QString& pw, TTaxType tax, bool crc)
{
    WriteBytes(path("enc"), file);
    TEncrypt e;
    e.FileSource = path("enc");
    e.FileDestination = path("dec");
    e.PW = pw;
    e.Tax = tax;
    e.HeadPw = QStringLiteral("my own head");
    e.CheckCRC = crc;
    e.Decrypt();
    return ReadBytes(path("dec"));
}

void TestProtectedFile::roundTrip_data()
{
    QTest::addColumn<TTaxType>("tax");
    QTest::addColumn<TCryptoType>("type");
    QTest::addColumn<bool>("crc");
    const std::pair<const char*, TTaxType> taxes[] = {
        {"ZAD", TTaxType::ZAD}, {"PUA", TTaxType::PUA}, {"PEA", TTaxType::PEA}, {"IRC", TTaxType::IRC},
        {"BLR", TTaxType::BLR}, {"SVC", TTaxType::SVC}, {"INX", TTaxType::INX}, {"DEF", TTaxType::DEF}};
    // Eight filing types with two body kinds give 16 rows. The two rows without the CRC prefix
    // bring the table to 18.
    for (const auto& [name, tax] : taxes) {
        QTest::addRow("%s AES", name) << tax << TCryptoType::ctAES << true;
        QTest::addRow("%s digest-XOR", name) << tax << TCryptoType::ctCBC << true;
    }
    QTest::newRow("SVC AES without prefix") << TTaxType::SVC << TCryptoType::ctAES << false;
    QTest::newRow("SVC digest-XOR without prefix") << TTaxType::SVC << TCryptoType::ctCBC << false;
}

void TestProtectedFile::roundTrip()
{
    QFETCH(TTaxType, tax);
    QFETCH(TCryptoType, type);
    QFETCH(bool, crc);
    // The password holds Chinese characters, so writer and reader must turn it into bytes in the
    // same way for the round trip to succeed.
    const QByteArray file = encrypt(kPlain, U("密碼pw"), tax, type, crc);
    QVERIFY(file != kPlain);
    QCOMPARE(decrypt(file, U("密碼pw"), tax, crc), kPlain);
}

void TestProtectedFile::digestXorLayout()
{
    const QByteArray file = encrypt(kPlain, QStringLiteral("qorvimple"), TTaxType::SVC, TCryptoType::ctCBC);
    const QByteArray pwMd5 = Md5("qorvimple");
    const QByteArray headMd5 = Md5(Secrets().SharedHeadText.toLatin1());
    // The file starts with eight characters of CRC text over everything after them, then 16 bytes
    // of check block, then the body from offset 24. The offsets in the damage test follow from
    // this.
    QCOMPARE(file.left(8), TCRC32::CrcTextOf(file.mid(8)));
    // The check block joins the digests of the head text and the password. A reader who knows both
    // can rebuild it and so recognise a wrong password before touching the body.
    QCOMPARE(file.mid(8, 16), Xor(headMd5, pwMd5));
    // The key starts again from its first byte at the body. The XOR keeps the length, so the file
    // is exactly 24 bytes longer than the plain text.
    QCOMPARE(file.mid(24), Xor(kPlain, pwMd5));
    QCOMPARE(file.size(), 24 + kPlain.size());
}

void TestProtectedFile::aesLayout()
{
    // ZAD: the caller's password is the head text, the built-in one the key.
    const QByteArray file = encrypt(kPlain, QStringLiteral("caller"), TTaxType::ZAD, TCryptoType::ctAES);
    TAESCrypto aes;
    aes.SetPassword(Secrets().ZadPassword);
    // In the AES form the digests are not taken from the texts themselves. Each text is first
    // enciphered with the password's own key and written as capital hex, and the MD5 is taken of
    // that hex text. Using the plain texts, as the other body kind does, would give a different
    // check block.
    const QByteArray pwMd5 = Md5(aes.EncryptStrToHex(Secrets().ZadPassword).toLatin1());
    const QByteArray headMd5 = Md5(aes.EncryptStrToHex(QStringLiteral("caller")).toLatin1());
    QCOMPARE(file.left(8), TCRC32::CrcTextOf(file.mid(8)));
    // The CRC letters must be capitals, because the prefix is compared with text and not with a
    // number.
    QVERIFY(file.left(8).toUpper() == file.left(8));
    QCOMPARE(file.mid(8, 16), Xor(headMd5, pwMd5));
    // The body is the plain output of TAESCrypto with the same password, so its padding rules
    // apply here unchanged.
    QCOMPARE(file.mid(24), aes.Encrypt(kPlain));
}

void TestProtectedFile::aesBodyLength_data()
{
    QTest::addColumn<int>("plainLength");
    QTest::addColumn<int>("bodyLength");
    QTest::newRow("nine bytes") << 9 << 16;
    // Sixteen bytes fill a block, so a padding block follows and the body has 32 bytes. With 8
    // bytes of prefix and 16 of check block, the file has 56.
    QTest::newRow("sixteen bytes gain a block") << 16 << 32;
    QTest::newRow("forty-eight bytes gain a block") << 48 << 64;
    QTest::newRow("fifty bytes") << 50 << 64;
}

void TestProtectedFile::aesBodyLength()
{
    QFETCH(int, plainLength);
    QFETCH(int, bodyLength);
    const QByteArray plain(plainLength, 'z');
    const QByteArray file = encrypt(plain, QStringLiteral("pw"), TTaxType::SVC, TCryptoType::ctAES);
    QCOMPARE(file.size(), 8 + 16 + bodyLength);
    QCOMPARE(decrypt(file, QStringLiteral("pw"), TTaxType::SVC), plain);
}

// Nothing random goes into the file, so equal input gives equal bytes. The streams and cryptFile
// tests rely on this when they compare whole files. A password that differs in its last letter
// must still change the result.
void TestProtectedFile::byteIdenticalReEncryption()
{
    const QByteArray a = encrypt(kPlain, QStringLiteral("qorvimple"), TTaxType::SVC, TCryptoType::ctAES);
    const QByteArray b = encrypt(kPlain, QStringLiteral("qorvimple"), TTaxType::SVC, TCryptoType::ctAES);
    QCOMPARE(a, b);
    QVERIFY(a != encrypt(kPlain, QStringLiteral("qorvimplf"), TTaxType::SVC, TCryptoType::ctAES));
}

void TestProtectedFile::readingIgnoresCryptoType()
{
    const QByteArray file = encrypt(kPlain, QStringLiteral("pw"), TTaxType::IRC, TCryptoType::ctCBC);
    WriteBytes(path("enc"), file);
    // The file was written with digest-XOR, yet both settings read it. The body kind is taken from
    // the file, so a caller need not know how a file was made.
    for (TCryptoType type : {TCryptoType::ctAES, TCryptoType::ctCBC}) {
        TEncrypt e;
        e.FileSource = path("enc");
        e.FileDestination = path("dec");
        e.PW = QStringLiteral("pw");
        e.Tax = TTaxType::IRC;
        e.CryptoType = type;
        e.Decrypt();
        QCOMPARE(ReadBytes(path("dec")), kPlain);
    }
}

void TestProtectedFile::errors_data()
{
    QTest::addColumn<bool>("decipher");
    QTest::addColumn<QString>("source"); // "" no name, "missing", or the bytes to put in the file
    QTest::addColumn<bool>("destination");
    QTest::addColumn<TTaxType>("tax");
    QTest::addColumn<QString>("headPw");
    QTest::addColumn<QString>("pw");
    QTest::addColumn<bool>("crc");
    QTest::addColumn<QString>("message");
    const QString ten = QStringLiteral("0123456789");
    const QString pw = QStringLiteral("pw");
    // These seven errors must read the same in both directions, so the rows are built once for
    // each.
    for (bool d : {false, true}) {
        const char* dir = d ? "decipher" : "encipher";
        QTest::addRow("%s: no source name", dir)
            << d << QString() << true << TTaxType::SVC << QString() << pw << true << U("來源檔案不可以空白!!");
        QTest::addRow("%s: no destination name", dir)
            << d << ten << false << TTaxType::SVC << QString() << pw << true << U("目的檔案不可以空白!!");
        QTest::addRow("%s: missing source", dir) << d << QStringLiteral("missing") << true << TTaxType::SVC << QString()
                                                 << pw << true << U("來源檔案不存在!!");
        QTest::addRow("%s: DEF without head", dir) << d << ten << true << TTaxType::DEF << QString() << pw << true
                                                   << U("TAX選擇DEF表示自訂HEAD，HeadPw不可以空白!!");
        QTest::addRow("%s: empty password", dir)
            << d << ten << true << TTaxType::SVC << QString() << QString() << true << U("密碼不可以空白!!");
        // Eight bytes are no more than the prefix itself. With checking on, the size test applies
        // to enciphering too, although the source is plain text there.
        QTest::addRow("%s: eight bytes with prefix", dir)
            << d << QStringLiteral("12345678") << true << TTaxType::SVC << QString() << pw << true
            << U("來源資料資料異常(資料量不足)!!");
        // An empty source column means that no file name is set, so a file that exists but has no
        // content needs this marker.
        QTest::addRow("%s: empty without prefix", dir) << d << QStringLiteral("<empty>") << true << TTaxType::SVC
                                                       << QString() << pw << false << U("來源資料空白!!");
    }
    // Sixteen bytes hold a check block but no body. The row below reaches the same error without a
    // prefix, which shows that the prefix is taken off before the length is judged.
    QTest::newRow("decipher: 16 bytes after the prefix") << true << QStringLiteral("<crc16>") << true << TTaxType::SVC
                                                         << QString() << pw << true << U("來源資料錯誤，資料過短!!");
    QTest::newRow("decipher: 16 bytes without prefix")
        << true << QStringLiteral("0123456789ABCDEF") << true << TTaxType::SVC << QString() << pw << false
        << U("來源資料錯誤，資料過短!!");
    QTest::newRow("decipher: bad prefix") << true << QStringLiteral("00000000") + ten + ten << true << TTaxType::SVC
                                          << QString() << pw << true << U("來源資料資料可能毀損(CRC ERROR)!!");
    // Thirty bytes are long enough for a check block and a body, and checking is off. The data
    // therefore gets as far as the password test and fails there.
    QTest::newRow("decipher: not a protected file")
        << true << ten + ten + ten << true << TTaxType::SVC << QString() << pw << false << U("密碼錯誤或資料異常");
}

void TestProtectedFile::errors()
{
    QFETCH(bool, decipher);
    QFETCH(QString, source);
    QFETCH(bool, destination);
    QFETCH(TTaxType, tax);
    QFETCH(QString, headPw);
    QFETCH(QString, pw);
    QFETCH(bool, crc);
    QFETCH(QString, message);
    TEncrypt e;
    if (source == QStringLiteral("missing")) {
        e.FileSource = path("no such file");
    } else if (!source.isEmpty()) {
        QByteArray bytes = source.toLatin1();
        if (source == QStringLiteral("<empty>"))
            bytes.clear();
        if (source == QStringLiteral("<crc16>")) {
            bytes = QByteArray(16, 'q');
            // The prefix has to be correct here, otherwise the CRC error would come first and the
            // length test would not be reached.
            bytes.prepend(TCRC32::CrcTextOf(bytes));
        }
        WriteBytes(path("src"), bytes);
        e.FileSource = path("src");
    }
    if (destination)
        e.FileDestination = path("dst");
    e.Tax = tax;
    e.HeadPw = headPw;
    e.PW = pw;
    e.CheckCRC = crc;
    QCOMPARE(ErrorOf([&] { decipher ? e.Decrypt() : e.Encrypt(); }), message);
    // Whatever the error, no destination file may have been created, not even an empty one.
    QVERIFY(!QFileInfo::exists(path("dst")));
}

void TestProtectedFile::damageAnywhereIsCrcError_data()
{
    QTest::addColumn<TCryptoType>("type");
    QTest::addColumn<int>("offset");
    for (auto [name, type] : {std::pair{"AES", TCryptoType::ctAES}, std::pair{"digest-XOR", TCryptoType::ctCBC}}) {
        // The offsets hit each part of the layout once: 0 lies in the prefix, 10 in the check
        // block from 8 to 23, and 24 is the first byte of the body.
        QTest::addRow("%s prefix", name) << type << 0;
        QTest::addRow("%s check block", name) << type << 10;
        QTest::addRow("%s body start", name) << type << 24;
        QTest::addRow("%s last byte", name) << type << -1;
    }
}

void TestProtectedFile::damageAnywhereIsCrcError()
{
    QFETCH(TCryptoType, type);
    QFETCH(int, offset);
    QByteArray file = encrypt(kPlain, QStringLiteral("pw"), TTaxType::SVC, type);
    // The length differs between the body kinds because of the padding, so the last byte is marked
    // by -1 and worked out here.
    const int at = offset < 0 ? int(file.size()) - 1 : offset;
    // One flipped bit is the smallest possible damage, and CRC-32 detects any single changed bit.
    // The prefix is tested before the password, so the user is told of a damaged file and not of a
    // wrong password.
    file[at] = char(file[at] ^ 0x01);
    QCOMPARE(ErrorOf([&] { decrypt(file, QStringLiteral("pw"), TTaxType::SVC); }),
             U("來源資料資料可能毀損(CRC ERROR)!!"));
}

void TestProtectedFile::wrongPassword_data()
{
    QTest::addColumn<TCryptoType>("type");
    QTest::addColumn<TTaxType>("writeTax");
    QTest::addColumn<TTaxType>("readTax");
    QTest::newRow("AES") << TCryptoType::ctAES << TTaxType::SVC << TTaxType::SVC;
    QTest::newRow("digest-XOR") << TCryptoType::ctCBC << TTaxType::SVC << TTaxType::SVC;
    // Here the password is right, but the reader's filing type brings another head text. The check
    // block differs just as with a wrong password, so the message is the same.
    QTest::newRow("other type's head text") << TCryptoType::ctAES << TTaxType::SVC << TTaxType::IRC;
}

void TestProtectedFile::wrongPassword()
{
    QFETCH(TCryptoType, type);
    QFETCH(TTaxType, writeTax);
    QFETCH(TTaxType, readTax);
    const QByteArray file = encrypt(kPlain, QStringLiteral("right"), writeTax, type);
    // One thing at a time is made wrong: the password when the types agree, and the filing type
    // alone when they differ.
    const QString pw = writeTax == readTax ? QStringLiteral("wrong") : QStringLiteral("right");
    QCOMPARE(ErrorOf([&] { decrypt(file, pw, readTax); }), U("密碼錯誤或資料異常"));
    QVERIFY(!QFileInfo::exists(path("dec")));
}

void TestProtectedFile::prefixMismatchBetweenWriterAndReader()
{
    const QByteArray withPrefix = encrypt(kPlain, QStringLiteral("pw"), TTaxType::SVC, TCryptoType::ctAES, true);
    // A reader that expects no prefix takes the eight CRC characters as the start of the check
    // block, so everything is shifted by eight bytes and the password test fails.
    QCOMPARE(ErrorOf([&] { decrypt(withPrefix, QStringLiteral("pw"), TTaxType::SVC, false); }),
             U("密碼錯誤或資料異常"));
    const QByteArray without = encrypt(kPlain, QStringLiteral("pw"), TTaxType::SVC, TCryptoType::ctAES, false);
    // In the other direction the first eight bytes of the check block are taken for CRC text, and
    // this fails before the password is looked at. Writer and reader must therefore agree on
    // CheckCRC.
    QCOMPARE(ErrorOf([&] { decrypt(without, QStringLiteral("pw"), TTaxType::SVC, true); }),
             U("來源資料資料可能毀損(CRC ERROR)!!"));
}

void TestProtectedFile::wipeAfterEveryOperation()
{
    WriteBytes(path("plain"), kPlain);
    TEncrypt e;
    QCOMPARE(e.Version(), QStringLiteral("20210714-001"));
    e.FileSource = path("plain");
    e.FileDestination = path("enc");
    e.Tax = TTaxType::SVC;
    e.PW = QStringLiteral("qorvimple");
    e.Encrypt();
    const QString zeros(32, u'0');
    // By default an operation clears the password, the head text and both digests. The digests
    // become 16 zero bytes, shown as 32 zeros, while the CRC text stays available to the caller.
    QVERIFY(e.PW.isEmpty());
    QVERIFY(e.getDataHead().isEmpty());
    QCOMPARE(e.getPwOfMd5(), zeros);
    QCOMPARE(e.getHeadofMd5(), zeros);
    QCOMPARE(e.CRC(), QString::fromLatin1(ReadBytes(path("enc")).left(8)));
    // The file names are still set, but the password is gone, so it must be given again before
    // each operation.
    QCOMPARE(ErrorOf([&] { e.Encrypt(); }), U("密碼不可以空白!!"));
    // Also after a failure.
    e.PW = QStringLiteral("wrong");
    e.FileSource = path("enc");
    e.FileDestination = path("dec");
    QCOMPARE(ErrorOf([&] { e.Decrypt(); }), U("密碼錯誤或資料異常"));
    QVERIFY(e.PW.isEmpty());
    QCOMPARE(e.getPwOfMd5(), zeros);
}

void TestProtectedFile::keepsSettingsWithoutWipe()
{
    WriteBytes(path("plain"), kPlain);
    TEncrypt e;
    // With ClearPw off the values used in the operation stay readable, which lets the checks below
    // see what went into the check block. The password also remains for further calls on the same
    // object.
    e.ClearPw = false;
    e.CryptoType = TCryptoType::ctCBC;
    e.FileSource = path("plain");
    e.FileDestination = path("enc");
    e.Tax = TTaxType::SVC;
    e.PW = QStringLiteral("qorvimple");
    e.Encrypt();
    QCOMPARE(e.PW, QStringLiteral("qorvimple"));
    QCOMPARE(e.getDataHead(), Secrets().SharedHeadText);
    QCOMPARE(e.getPwOfMd5(), QString::fromLatin1(Md5("qorvimple").toHex()));
    QCOMPARE(e.getHeadofMd5(), e.getMD5(Secrets().SharedHeadText));
    // Checking is switched off before the second write, so the file has no prefix and the read
    // below, with the same setting, accepts it. The CRC text is then empty and does not keep the
    // value of the first write.
    e.CheckCRC = false;
    e.Encrypt(); // the password is still set
    e.FileSource = path("enc");
    e.FileDestination = path("dec");
    e.Decrypt();
    QCOMPARE(ReadBytes(path("dec")), kPlain);
    QVERIFY(e.CRC().isEmpty());
}

void TestProtectedFile::noPartialDestination()
{
    const QByteArray file = encrypt(kPlain, QStringLiteral("right"), TTaxType::SVC, TCryptoType::ctAES);
    // The destination already has content this time. The password must be tested before the file
    // is opened for writing, or a failed attempt would destroy what was there.
    WriteBytes(path("dec"), "previous content");
    QCOMPARE(ErrorOf([&] {
                 WriteBytes(path("enc"), file);
                 TEncrypt e;
                 e.FileSource = path("enc");
                 e.FileDestination = path("dec");
                 e.PW = QStringLiteral("wrong");
                 e.Tax = TTaxType::SVC;
                 e.Decrypt();
             }),
             U("密碼錯誤或資料異常"));
    QCOMPARE(ReadBytes(path("dec")), QByteArray("previous content"));
}

void TestProtectedFile::streams()
{
    QByteArray plain = kPlain;
    QBuffer in(&plain);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArray cipher;
    QBuffer out(&cipher);
    QVERIFY(out.open(QIODevice::WriteOnly));
    TEncrypt e;
    e.Tax = TTaxType::PEA;
    e.PW = QStringLiteral("stream pw");
    e.EncryptByStream(in, out);
    // The stream form gives the same bytes as the file form. No CryptoType was set on this object,
    // so the match also shows that AES with a prefix is the default.
    QCOMPARE(cipher, encrypt(kPlain, QStringLiteral("stream pw"), TTaxType::PEA, TCryptoType::ctAES));
    QBuffer cin(&cipher);
    QVERIFY(cin.open(QIODevice::ReadOnly));
    QByteArray back;
    QBuffer bout(&back);
    QVERIFY(bout.open(QIODevice::WriteOnly));
    // The first call cleared the password. This refusal must come before anything is read or
    // written, because the next call uses the same two buffers and expects the input at its start
    // and the output empty.
    QCOMPARE(ErrorOf([&] { e.DecryptByStream(cin, bout); }), U("密碼不可以空白!!"));
    e.PW = QStringLiteral("stream pw");
    e.DecryptByStream(cin, bout);
    QCOMPARE(back, kPlain);
}

void TestProtectedFile::cryptFile()
{
    // CryptFile works through this module's own Encrypt object, so the module has to exist before
    // the call.
    TdmTAXCom module;
    QCOMPARE(dmTAXCom(), &module);
    const QString csv = path("table.csv");
    const QString dat = path("table.dat");
    const QString tmp = path("Tmp.dat");
    WriteBytes(csv, kPlain);
    // The old table is there beforehand to show that enciphering replaces it completely.
    WriteBytes(dat, "old table");
    QCOMPARE(CryptFile(csv, dat, SettingsFilePassword(), kCryptEncrypt), dat);
    QVERIFY(!QFileInfo::exists(csv)); // the plain copy never stays
    // The comparison shows which settings CryptFile uses: filing type SVC, an AES body and a CRC
    // prefix. The helper writes to its own file names and leaves the table files alone.
    QCOMPARE(ReadBytes(dat), encrypt(kPlain, QStringLiteral("qorvimple"), TTaxType::SVC, TCryptoType::ctAES));
    QVERIFY(module.Encrypt.PW.isEmpty());

    WriteBytes(tmp, "stale");
    CryptFile(dat, tmp, SettingsFilePassword(), kCryptDecrypt);
    QCOMPARE(ReadBytes(tmp), kPlain);
    // Deciphering leaves its source in place, while enciphering deletes it. A caller who still
    // needs the plain file after enciphering has to copy it first.
    QVERIFY(QFileInfo::exists(dat));

    // Errors reach the caller; the old destination is gone.
    QCOMPARE(ErrorOf([&] { CryptFile(dat, tmp, QStringLiteral("wrong"), kCryptDecrypt); }), U("密碼錯誤或資料異常"));
    // This differs from TEncrypt alone, which keeps the old content after a failure. Here a reader
    // finds no file at all and cannot take an outdated table for the new one.
    QVERIFY(!QFileInfo::exists(tmp));
}

#include "TestProtectedFile.moc"
QObject* MakeTestProtectedFile() { return new TestProtectedFile; }
