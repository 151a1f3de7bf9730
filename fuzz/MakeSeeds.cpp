// x01fuzzseeds SOURCE_ROOT OUT: writes the seed corpora of the fuzz targets into OUT/<target>/, from the
// test fixtures and samples of the source tree and from enciphered files made with the project's own writers.
// Its output is committed under fuzz/corpus; run it again when a format changes.
#include "services/AESCrypto.h"
#include "services/AESEncrypt.h"
#include "services/CRC32.h"
#include "services/Encrypts.h"
#include "services/Secrets.h"
#include "services/StartupSettings.h"
#include "shell/TAXXSVorlane.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

namespace {

const QByteArray kNumber = QByteArrayLiteral("A12345678"); // the fuzz targets' fixed tax registration number

QString g_out;

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        std::exit(1);
    }
    return f.readAll();
}

// Seeds are named by content, like libFuzzer's own corpus files.
void Seed(const QString& target, const QByteArray& bytes)
{
    const QString folder = g_out + u'/' + target;
    QDir().mkpath(folder);
    const QString name = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    QFile f(folder + u'/' + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
        std::exit(1);
    }
}

QByteArray Option(int value, const QByteArray& rest) { return QByteArray(1, char(value)) + rest; }

QByteArray Envelope(const QByteArray& plain, bool legacy)
{
    TAESEncrypt w;
    w.PW = kNumber;
    w.FixedCBC = legacy;
    w.EncryptHeader.Tax = QStringLiteral("X01");
    w.EncryptByString(plain);
    return w.getString();
}

QByteArray Protected(const QString& work, const QByteArray& plain, TTaxType tax, TCryptoType type, bool crc)
{
    const QString source = work + QStringLiteral("/plain");
    const QString target = work + QStringLiteral("/enc");
    QFile f(source);
    if (!f.open(QIODevice::WriteOnly) || f.write(plain) != plain.size())
        std::exit(1);
    f.close();
    TEncrypt e;
    e.FileSource = source;
    e.FileDestination = target;
    e.PW = Secrets().SettingsFilePassword;
    e.Tax = tax;
    e.HeadPw = QStringLiteral("HEADTEXT");
    e.CheckCRC = crc;
    e.CryptoType = type;
    e.Encrypt();
    return ReadAll(target);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: x01fuzzseeds SOURCE_ROOT OUT\n");
        return 64;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    g_out = QString::fromLocal8Bit(argv[2]);
    SetSecrets(DefaultSecrets());
    QTemporaryDir work;

    // Filings: the samples and the record and format fixtures.
    QList<QByteArray> filings;
    for (const char* path :
         {"samples/12345675.X01", "samples/errors/12345675.X01", "tests/formatdefs/data/big5.X01",
          "tests/formatdefs/data/lf_only.X01", "tests/records/data/bom.X01", "tests/records/data/lf-only.X01"})
        filings.append(ReadAll(root + u'/' + QLatin1String(path)));
    for (const QByteArray& f : filings) {
        Seed(QStringLiteral("precheck"), f);
        Seed(QStringLiteral("dmpage"), f);
        Seed(QStringLiteral("verifyrun"), f);
    }

    // Envelopes of the valid sample, by every way the envelope target reads its input.
    const QByteArray filing = filings.first();
    const QByteArray aes = Envelope(filing, false);
    const QByteArray legacy = Envelope(filing, true);
    Seed(QStringLiteral("aesencrypt"), Option(0, aes));
    Seed(QStringLiteral("aesencrypt"), Option(0, legacy));
    Seed(QStringLiteral("aesencrypt"), Option(1, legacy));
    Seed(QStringLiteral("aesencrypt"), Option(2, aes.mid(aes.indexOf(',', 4) + 1)));
    const QByteArray fixedBody = QByteArrayLiteral("12345675|A000000|x\r\n");
    Seed(QStringLiteral("aesencrypt"),
         Option(3, "1.0,20250415120000," + TCRC32::CrcTextOf(fixedBody) + ",X01,\"a,b\",\"\"\"q\"\"\",ext"));
    Seed(QStringLiteral("aesencrypt"), Option(4, filing.left(200)));
    // The whole run reads both envelopes with the same number.
    Seed(QStringLiteral("verifyrun"), aes);
    Seed(QStringLiteral("verifyrun"), legacy);
    Seed(QStringLiteral("verifyrun"), Envelope(filings.at(1), false));

    // Protected files of the message table under several types, both body ciphers, with and without CRC.
    const QByteArray table = ReadAll(root + QStringLiteral("/resources/x01.csv"));
    struct
    {
        int index; // the type's place in the target's list
        TTaxType tax;
        TCryptoType type;
        bool crc;
    } const files[] = {{0, TTaxType::SVC, TCryptoType::ctAES, true},
                       {0, TTaxType::SVC, TCryptoType::ctCBC, true},
                       {1, TTaxType::ZAD, TCryptoType::ctAES, true},
                       {3, TTaxType::IRC, TCryptoType::ctCBC, false},
                       {5, TTaxType::DEF, TCryptoType::ctAES, false}};
    for (const auto& f : files) {
        const int option = f.index | (f.crc ? 0 : 0x40);
        Seed(QStringLiteral("encrypt"), Option(option, Protected(work.path(), table, f.tax, f.type, f.crc)));
    }

    // Message tables: the shipped one and one with quoting, escaped line breaks and format specifiers.
    Seed(QStringLiteral("messages"), table);
    Seed(QStringLiteral("messages"),
         QByteArrayLiteral("\"M1\",\"line one\\nline two\"\r\n'M2','it''s %s and %1:s, %-5.2s%%'\r\n"
                           "\"M3\",\"a,b\r\nc\"\"d\"\r\nm1,\"%d %x %u %s\"\r\nbare\r\n"));

    // Tax-office tables.
    Seed(QStringLiteral("csvnewparser"), ReadAll(root + QStringLiteral("/resources/TaxAdd.csv")));
    Seed(QStringLiteral("csvnewparser"), QByteArrayLiteral("\xEF\xBB\xBF"
                                                           "A01, \"\" ,x,\r\n\r\n\"q\",,\nB02,y"));

    // Launcher documents as the program writes them, with a program that is not there.
    TStartupSettings settings;
    settings.SystemId = QStringLiteral("x01");
    settings.SystemName = QStringLiteral("投資抵減媒體申報審核系統");
    settings.TaxVersion = QStringLiteral("115.00");
    settings.TaxVerDate = QStringLiteral("1150415");
    settings.UpdateBaseURL = QStringLiteral("https://update.example/servlet?");
    const QString written =
        WriteTAXVorlane(work.path() + u'/', settings, QStringLiteral("C:/Zelmar/ZAD/BIN/Quarnel.exe"));
    const QByteArray document = ReadAll(written);
    Seed(QStringLiteral("vorlane"), document);
    Seed(QStringLiteral("vorlane"), QByteArrayLiteral("<?xml version=\"1.0\"?><TAXVorlane><SysInfo><ExePath>.</ExePath>"
                                                      "<ExeName>../x</ExeName></SysInfo></TAXVorlane>"));

    QTextStream(stdout) << "seeds written to " << g_out << Qt::endl;
    return 0;
}
