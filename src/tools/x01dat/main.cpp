// x01dat: enciphers a settings table (CSV) into the program's protected form and back.
#include "X01Version.h"
#include "services/AESCrypto.h"
#include "services/AppError.h"
#include "services/Encrypts.h"
#include "services/Secrets.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

namespace {

constexpr int kUsage = 64;

const char* const kHelp =
    "usage: x01dat encrypt|decrypt IN OUT [--password-file FILE] [--secrets FILE]\n"
    "  Enciphers or deciphers a settings file (filing type SVC, CRC prefix, AES for new files).\n"
    "  --password-file FILE  the password is the first line of FILE (default: the settings password)\n"
    "  --secrets FILE        INI file with a [Secrets] section overriding the built-in values\n"
    "  -V, --version         prints the product version\n"
    "  -h, --help            prints this help\n";

// One line naming the problem, and where the help is.
int usageError(const QString& problem)
{
    QTextStream(stderr) << "x01dat: " << problem << " (x01dat --help)" << Qt::endl;
    return kUsage;
}

// The first line of the file, without its line break.
bool ReadPasswordFile(const QString& name, QString& password)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray line = f.readLine();
    X01Crypto::WipeGuard guard(line);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    password = QString::fromUtf8(line);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("V"), QStringLiteral("version")});
    const QCommandLineOption passwordOption(QStringLiteral("password-file"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption secretsOption(QStringLiteral("secrets"), QString(), QStringLiteral("FILE"));
    parser.addOptions({help, version, passwordOption, secretsOption});
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        out << kHelp;
        return 0;
    }
    if (parser.isSet(version)) {
        out << "x01dat " << X01_VERSION_TEXT << Qt::endl;
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 3)
        return usageError(QStringLiteral("expected encrypt|decrypt IN OUT, got %1 argument(s)").arg(positional.size()));
    if (positional[0] != QStringLiteral("encrypt") && positional[0] != QStringLiteral("decrypt"))
        return usageError(QStringLiteral("unknown command '%1' (encrypt or decrypt)").arg(positional[0]));
    if (parser.isSet(secretsOption) && !LoadSecretsFile(parser.value(secretsOption))) {
        err << "x01dat: cannot read " << parser.value(secretsOption) << Qt::endl;
        return 1;
    }
    const QString passwordFile = parser.value(passwordOption);

    TEncrypt cipher;
    cipher.Tax = TTaxType::SVC;
    cipher.CheckCRC = true;
    cipher.CryptoType = TCryptoType::ctAES;
    cipher.FileSource = positional[1];
    cipher.FileDestination = positional[2];
    if (passwordFile.isEmpty()) {
        cipher.PW = Secrets().SettingsFilePassword;
    } else if (!ReadPasswordFile(passwordFile, cipher.PW)) {
        err << "x01dat: cannot read " << passwordFile << Qt::endl;
        return 1;
    }
    try {
        if (positional[0] == QStringLiteral("encrypt"))
            cipher.Encrypt();
        else
            cipher.Decrypt();
    } catch (const EAppError& e) {
        err << "x01dat: " << e.Text() << Qt::endl;
        return 1;
    }
    return 0;
}
