// x01dat: enciphers a settings table (CSV) into the program's protected form and back.
#include "X01Version.h"
#include "services/AESCrypto.h"
#include "services/AESEncrypt.h"
#include "services/AppError.h"
#include "services/Encrypts.h"
#include "services/Platform.h"
#include "services/Secrets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

constexpr int kUsage = 64;

void PrintUsage(QTextStream& err)
{
    err << "usage: x01dat encrypt|decrypt IN OUT [--password-file FILE] [--secrets FILE]\n"
           "  Enciphers or deciphers a settings file (filing type SVC, CRC prefix, AES for new files).\n"
           "usage: x01dat envelope|open-envelope IN OUT --password-file FILE [--legacy] [--secrets FILE]\n"
           "  Puts a filing file into the AES envelope (--legacy: the legacy block envelope) under the tax\n"
           "  registration number in FILE, or takes it out again (either envelope).\n"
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
    bool legacy = false;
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
        } else if (a == QStringLiteral("--legacy")) {
            legacy = true;
        } else if (a.startsWith(QStringLiteral("--"))) {
            PrintUsage(err);
            return kUsage;
        } else {
            positional.append(a);
        }
    }
    const QStringList commands{QStringLiteral("encrypt"), QStringLiteral("decrypt"), QStringLiteral("envelope"),
                               QStringLiteral("open-envelope")};
    if (positional.size() != 3 || !commands.contains(positional[0])) {
        PrintUsage(err);
        return kUsage;
    }
    if (positional[0].contains(QStringLiteral("envelope"))) {
        QString number;
        if (passwordFile.isEmpty() || !ReadPasswordFile(passwordFile, number)) {
            err << "x01dat: the tax registration number is read from --password-file FILE" << Qt::endl;
            return passwordFile.isEmpty() ? kUsage : 1;
        }
        try {
            if (positional[0] == QStringLiteral("open-envelope")) {
                DecryptFilingFile(positional[1], positional[2], number);
            } else {
                QFile in(positional[1]);
                if (!in.open(QIODevice::ReadOnly))
                    RaiseAppError(QStringLiteral("cannot read ") + positional[1]);
                TAESEncrypt writer;
                writer.FixedCBC = legacy;
                writer.PW = Platform::ToAnsi(number);
                writer.EncryptByString(in.readAll());
                QDir().mkpath(QFileInfo(positional[2]).absolutePath());
                QFile target(positional[2]);
                if (!target.open(QIODevice::WriteOnly) || target.write(writer.getString()) != writer.getString().size())
                    RaiseAppError(QStringLiteral("cannot write ") + positional[2]);
            }
        } catch (const EAppError& e) {
            err << "x01dat: " << e.Text() << Qt::endl;
            return 1;
        }
        X01Crypto::Wipe(number);
        return 0;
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
