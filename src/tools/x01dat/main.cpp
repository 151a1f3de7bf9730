// x01dat: enciphers a settings table (CSV) into the program's protected form and back.
#include "X01Version.h"
#include "services/AESCrypto.h"
#include "services/AppError.h"
#include "services/Encrypts.h"
#include "services/Secrets.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

namespace {

constexpr int kUsage = 64;

void PrintUsage(QTextStream& err)
{
    err << "usage: x01dat encrypt|decrypt IN OUT [--password-file FILE] [--secrets FILE]\n"
           "  Enciphers or deciphers a settings file (filing type SVC, CRC prefix, AES for new files).\n"
           "  --password-file FILE  the password is the first line of FILE (default: the settings password)\n"
           "  --secrets FILE        INI file with a [Secrets] section overriding the built-in values\n";
    err.flush();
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
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.contains(QStringLiteral("--version"))) {
        out << "x01dat " << X01_VERSION_TEXT << Qt::endl;
        return 0;
    }

    QString passwordFile;
    QStringList positional;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if ((a == QStringLiteral("--password-file") || a == QStringLiteral("--secrets")) && i + 1 < args.size()) {
            const QString value = args.at(++i);
            if (a == QStringLiteral("--secrets")) {
                if (!LoadSecretsFile(value)) {
                    err << "x01dat: cannot read " << value << Qt::endl;
                    return 1;
                }
            } else {
                passwordFile = value;
            }
        } else if (a.startsWith(QStringLiteral("--"))) {
            PrintUsage(err);
            return kUsage;
        } else {
            positional.append(a);
        }
    }
    if (positional.size() != 3 ||
        (positional[0] != QStringLiteral("encrypt") && positional[0] != QStringLiteral("decrypt"))) {
        PrintUsage(err);
        return kUsage;
    }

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
