// vorlane: the launcher. Reads the hand-off document named on its command line and starts the program
// it names again with the argument VorlaneSuccess, followed by the files the document carries. It checks
// the document only; it makes no network request. A broken document is reported in a message box and a non-zero exit
// code.
#include "VorlaneLaunch.h"
#include "X01Version.h"
#include "services/AppError.h"
#include "shell/TAXXSVorlane.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTextStream>
#include <cstdlib>

#ifdef Q_OS_WIN
// <windows.h> first: <shellapi.h> needs its types.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#endif

namespace {
enum ExitCode { kStarted = 0, kBrokenDocument = 1, kStartFailed = 2, kUsage = 64 };

const QString kCaption = QStringLiteral("系統異常例外");

// Platforms on which nobody can answer a box.
bool canShowBox()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return false;
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (platform.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
#endif
    return true;
}

int report(int argc, char* argv[], const QString& text, int code)
{
    QTextStream(stderr) << "vorlane: " << text << Qt::endl;
    if (canShowBox()) {
        QApplication app(argc, argv);
        QMessageBox::critical(nullptr, kCaption, text);
    }
    return code;
}

} // namespace

int main(int argc, char* argv[])
{
    // The document path arrives unquoted as the whole parameter text, so blanks in it split it into
    // several arguments; they are joined again.
    QStringList pieces;
#ifdef Q_OS_WIN
    int wideCount = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &wideCount)) {
        for (int i = 1; i < wideCount; ++i)
            pieces.append(QString::fromWCharArray(wide[i]));
        LocalFree(wide);
    }
#else
    for (int i = 1; i < argc; ++i)
        pieces.append(QString::fromLocal8Bit(argv[i]));
#endif
    // The program hands over an absolute path, which never starts with "-": only then are options read, so
    // that a piece of a path with blanks is never taken for one.
    if (!pieces.isEmpty() && pieces.first().startsWith(u'-')) {
        QCommandLineParser parser;
        const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
        const QCommandLineOption version(QStringList{QStringLiteral("V"), QStringLiteral("version")});
        parser.addOptions({help, version});
        const bool parsed = parser.parse(QStringList{QStringLiteral("vorlane")} + pieces);
        if (parsed && parser.isSet(help)) {
            QTextStream(stdout) << "usage: vorlane TAX.xml\n"
                                   "  Reads the hand-off document and starts the program it names with the argument\n"
                                   "  VorlaneSuccess. The path may hold blanks unquoted; -- ends the options.\n"
                                   "  -V, --version  prints the product version\n"
                                   "  -h, --help     prints this help\n";
            return kStarted;
        }
        if (parsed && parser.isSet(version)) {
            QTextStream(stdout) << "vorlane " << X01_VERSION_TEXT << Qt::endl;
            return kStarted;
        }
        if (!parsed) {
            QTextStream(stderr) << "vorlane: " << parser.errorText() << " (vorlane --help)" << Qt::endl;
            return kUsage;
        }
        pieces = parser.positionalArguments();
    }
    const QString documentPath = pieces.join(u' ');
    if (documentPath.isEmpty()) {
        QTextStream(stderr) << "vorlane: no hand-off document given (vorlane --help)" << Qt::endl;
        return kUsage;
    }

    QString program;
    QStringList arguments;
    try {
        program = VorlaneProgramOf(documentPath);
        arguments = VorlaneArgumentsOf(documentPath);
    } catch (const EAppError& e) {
        return report(argc, argv, e.Text(), kBrokenDocument);
    }

    if (!QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath()))
        return report(argc, argv, QStringLiteral("無法啟動程式：%1").arg(QDir::toNativeSeparators(program)),
                      kStartFailed);
    return kStarted;
}
