// x01dat: enciphers a settings table (CSV) into the program's protected form and back.
#include "X01Version.h"
#include "services/AESCrypto.h"
#include "services/AESEncrypt.h"
#include "services/AppError.h"
#include "services/Encrypts.h"
#include "services/Platform.h"
#include "services/Secrets.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

// Wrong usage has its own exit code, apart from the 1 that stands for a file that could not be
// read, written or converted.
constexpr int kUsage = 64;

const char* const kHelp =
    "usage: x01dat encrypt|decrypt IN OUT [--password-file FILE] [--secrets FILE]\n"
    "  Enciphers or deciphers a settings file (filing type SVC, CRC prefix, AES for new files).\n"
    "usage: x01dat envelope|open-envelope IN OUT --password-file FILE [--legacy] [--secrets FILE]\n"
    "  Puts a filing file into the AES envelope (--legacy: the legacy block envelope) under the tax\n"
    "  registration number in FILE, or takes it out again (either envelope).\n"
    "  --password-file FILE  the password is the first line of FILE (default: the settings password)\n"
    "  --secrets FILE        INI file with a [Secrets] section overriding the built-in values\n"
    "  -V, --version         prints the product version\n"
    "  -h, --help            prints this help\n";

// One line naming the problem, and where the help is.
int usageError(const QString& problem)
{
    // Returns the exit code as well as printing, so that a caller can report and leave in a single
    // return statement.
    QTextStream(stderr) << "x01dat: " << problem << " (x01dat --help)" << Qt::endl;
    return kUsage;
}

// The first line of the file, without its line break.
bool ReadPasswordFile(const QString& name, QString& password)
{
    // False means only that the file could not be opened. An empty file succeeds and gives an
    // empty password.
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray line = f.readLine();
    // The guard is attached to the raw bytes for the rest of the function; the password handed to
    // the caller is a separate QString.
    X01Crypto::WipeGuard guard(line);
    // Removes line breaks only, so "abc \r\n" becomes "abc " and the trailing blank stays part of
    // the password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    password = QString::fromUtf8(line);
    return true;
}

} // namespace

// Checks the command line completely before touching a file, then takes one of two paths: the
// envelope commands work on a filing file under a number read from a file, while encrypt and
// decrypt work on a settings file through TEncrypt. Returns 0 on success, 1 when the work fails
// and 64 for wrong usage.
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
    const QCommandLineOption legacyOption(QStringLiteral("legacy"));
    parser.addOptions({help, version, passwordOption, secretsOption, legacyOption});
    // parse() leaves the reporting of mistakes to this program, where process() would print its
    // own message and exit, so the message format and the code 64 stay under control here.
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
    // Everything below indexes positional[0] to [2] without a further check and relies on exactly
    // three. Help and version are answered earlier because they come without these arguments.
    if (positional.size() != 3)
        return usageError(QStringLiteral("expected a command, IN and OUT, got %1 argument(s)").arg(positional.size()));
    const QStringList commands{QStringLiteral("encrypt"), QStringLiteral("decrypt"), QStringLiteral("envelope"),
                               QStringLiteral("open-envelope")};
    // Later tests depend on this list: "envelope" is searched as a substring to catch both
    // envelope commands, and whatever is not "encrypt" at the end is taken as decrypt. A new
    // command needs a look at both places.
    if (!commands.contains(positional[0]))
        return usageError(
            QStringLiteral("unknown command '%1' (encrypt, decrypt, envelope or open-envelope)").arg(positional[0]));
    // Must come before the work below, since the default settings password is read from Secrets()
    // and the file may override it.
    if (parser.isSet(secretsOption) && !LoadSecretsFile(parser.value(secretsOption))) {
        err << "x01dat: cannot read " << parser.value(secretsOption) << Qt::endl;
        return 1;
    }
    const QString passwordFile = parser.value(passwordOption);
    if (positional[0].contains(QStringLiteral("envelope"))) {
        // There is no default here, unlike for settings files: the number belongs to the filing
        // file, so the option is required.
        if (passwordFile.isEmpty())
            return usageError(QStringLiteral("the tax registration number is read from --password-file FILE"));
        QString number;
        if (!ReadPasswordFile(passwordFile, number)) {
            err << "x01dat: cannot read " << passwordFile << Qt::endl;
            return 1;
        }
        try {
            if (positional[0] == QStringLiteral("open-envelope")) {
                // --legacy is not consulted when opening, because either envelope is accepted.
                DecryptFilingFile(positional[1], positional[2], number);
            } else {
                // The input is read and enciphered in memory before the target is opened. Opening
                // for writing empties an existing file, so a failure to read IN leaves the old OUT
                // as it was.
                QFile in(positional[1]);
                if (!in.open(QIODevice::ReadOnly))
                    RaiseAppError(QStringLiteral("cannot read ") + positional[1]);
                TAESEncrypt writer;
                writer.FixedCBC = parser.isSet(legacyOption);
                writer.PW = Platform::ToAnsi(number);
                writer.EncryptByString(in.readAll());
                // Creates the missing folders of OUT, since opening a file for writing does not.
                QDir().mkpath(QFileInfo(positional[2]).absolutePath());
                QFile target(positional[2]);
                // A write that takes fewer bytes than the envelope holds counts as a failure, just
                // like a target that cannot be opened. Both end in the handler below with exit
                // code 1.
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

    // Both directions use the same settings, so a file written by encrypt is read back by decrypt
    // with the same type, CRC setting and password.
    TEncrypt cipher;
    cipher.Tax = TTaxType::SVC;
    cipher.CheckCRC = true;
    cipher.CryptoType = TCryptoType::ctAES;
    cipher.FileSource = positional[1];
    cipher.FileDestination = positional[2];
    // The second condition does the reading itself: on success the password is already in
    // cipher.PW and neither branch runs.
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
