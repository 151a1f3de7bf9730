#include "Startup.h"

#include "InstallCheck.h"
#include "ServiceAddresses.h"
#include "SettingsBootstrap.h"
#include "TAXXSVorlane.h"
#include "reports/RptVeriErrLst.h"
#include "services/AppError.h"
#include "services/Platform.h"
#include "services/StartupSettings.h"
#include "services/TAXCom.h"
#include "services/TAXFunSys.h"
#include "services/VerifyLIB.h"
#include "verify/DmPage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {
const QString kProxyFile = QStringLiteral("Upload.Ini");

// Writes the end of the run to the action log however the sequence ends.
struct ShutdownGuard
{
    ~ShutdownGuard() { VerifyLibShutdown(); }
};

bool isBlankOrControl(QChar c) { return c.unicode() <= 32; }
} // namespace

TStartupModules::TStartupModules() = default;
TStartupModules::~TStartupModules() = default;

StartupCourse CourseOf(const QStringList& arguments)
{
    return arguments.size() > 1 && arguments.at(1) == kVorlaneSuccess ? StartupCourse::Interactive
                                                                      : StartupCourse::HandOff;
}

QStringList HandOffFiles(const QStringList& arguments)
{
    QStringList files;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments.at(i).isEmpty())
            files.append(QFileInfo(arguments.at(i)).absoluteFilePath());
    return files;
}

QStringList SplitProxyText(const QString& text)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < n && isBlankOrControl(text.at(i)))
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        if (text.at(i) == u'"') {
            // A quoted item; a doubled quote inside stands for one.
            ++i;
            while (i < n) {
                if (text.at(i) == u'"') {
                    if (i + 1 < n && text.at(i + 1) == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text.at(i++);
            }
        } else {
            const qsizetype start = i;
            while (i < n && !isBlankOrControl(text.at(i)) && text.at(i) != u':')
                ++i;
            item = text.mid(start, i - start);
        }
        items.append(item);
        skipBlanks();
        if (i < n && text.at(i) == u':') {
            if (i + 1 == n)
                items.append(QString());
            ++i;
            skipBlanks();
        }
    }
    return items;
}

bool PrepareProxySettings()
{
    const QString productRoot = ProductRoot();
    const int access = DirWriteTest(productRoot);
    if (access < -1) {
        ShowDirAccessMsg(productRoot, kProxyFile, access);
        return false;
    }
    // The file is shared with the product's other programs: only the two lines are written, every other byte stays.
    const QString ini = productRoot + kProxyFile;
    const QString section = QStringLiteral("SSL");
    const QString ipKey = QStringLiteral("PROXY_IP");
    const QString portKey = QStringLiteral("PROXY_PORT");
    TStartupSettings& settings = MutableStartupSettings();
    const QString proxy = GetProxyServer(QStringLiteral("zad"));
    if (!proxy.trimmed().isEmpty()) {
        const QStringList items = SplitProxyText(proxy);
        if (!Platform::WriteProfileStrings(ini, section, {{ipKey, items.value(0)}, {portKey, items.value(1)}})) {
            // The registry's proxy is still the one to use, even when the file could not take it.
            WriteActionLog(kProxyFile + QStringLiteral(" 寫入失敗."));
            settings.ProxyIP = items.value(0);
            settings.ProxyPort = items.value(1);
            return true;
        }
    }
    settings.ProxyIP = Platform::ReadProfileString(ini, section, ipKey);
    settings.ProxyPort = Platform::ReadProfileString(ini, section, portKey);
    return true;
}

void PrepareWorkFolder()
{
    const QString work = WorkFolder();
    TStartupSettings& settings = MutableStartupSettings();
    settings.WorkPath = IncludeBackslash(work);
    settings.DebugMode = false;

    // Emptied, except the page-picture folders of runs still going (another window, x01check): what cannot be
    // removed stays, and a later step that needs it fails there.
    const QString pictures = QDir::cleanPath(PagePictureRoot());
    const auto removeEntry = [](const QFileInfo& entry) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath()); // a link itself, never what it points to
    };
    const auto isRunEntry = [](const QString& name) {
        return name.startsWith(QStringLiteral("run")) && name.size() > 3 && name.at(3).isDigit();
    };
    for (const QFileInfo& entry :
         QDir(work).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const bool kept =
            (QDir::cleanPath(entry.absoluteFilePath()) == pictures && entry.isDir() && !entry.isSymLink()) ||
            isRunEntry(entry.fileName()); // another start's own scratch folder: judged by its lock
        if (!kept)
            removeEntry(entry);
    }
    SweepStaleScratch();
    // What is left among the pictures is a live run's folder and lock; anything else is debris.
    for (const QFileInfo& entry :
         QDir(pictures).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (!isRunEntry(entry.fileName()))
            removeEntry(entry);
    QDir().rmdir(pictures); // only when empty

    ForceDirs(work);
    Platform::SetHidden(work, true);
}

void CheckInstallationBeforeQt()
{
    const QString program = ProgramFolder();
    const QStringList reported = CheckInstalledLibraries(program);
    if (!reported.isEmpty()) {
        // No Qt library may load now: the message goes through the system's box, or to standard error where
        // there is none.
        VerifyLibStartup();
        const QString text = InstallationCheckMessage(reported);
        if (!Platform::ShowSystemErrorBox(kErrorCaption, text)) {
            const QByteArray bytes = (text + QStringLiteral("\r\n")).toLocal8Bit();
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
            std::fflush(stderr);
        }
        VerifyLibShutdown();
        Platform::TerminateProgram(StartupExit::InstallationCheck);
    }
    RestrictPluginSearch(program);
}

int RunProgramStartup(const QStringList& arguments, TStartupModules& modules, const TInteractiveRun& interactive,
                      const QDate& today, bool librariesChecked)
{
    try {
        VerifyLibStartup();
        ShutdownGuard shutdown;

        const QStringList reported = librariesChecked ? QStringList() : CheckInstalledLibraries(ProgramFolder());
        if (!reported.isEmpty()) {
            ShowErrorMsg(InstallationCheckMessage(reported));
            return StartupExit::InstallationCheck;
        }

        MutableStartupSettings().FilingDeadline = QStringLiteral("1150601");

        if (!PrepareProxySettings())
            return StartupExit::ProductRoot;

        // The application title captions the box of an error that leaves a command (ShowExceptionBox). It is not
        // made Qt's display name, which the platform would append to every window and box caption.
        modules.dmAllPages = std::make_unique<TdmAllPages>();
        modules.qrVeriErrLst = std::make_unique<TQRVeriErrLst>();
        modules.dmTAXCom = std::make_unique<TdmTAXCom>();

        PrepareWorkFolder();

        RunSettingsBootstrap(modules.dmTAXCom->MsgManager, ProgramVersionOf(modules.dmAllPages->VersionControl1),
                             LoadServiceAddresses(ProgramFolder()), today);

        if (CourseOf(arguments) == StartupCourse::HandOff)
            return StartLauncher(HandOffFiles(arguments)) ? StartupExit::Normal : StartupExit::LauncherMissing;

        if (interactive.CreateWindows)
            interactive.CreateWindows();
        QFile::remove(LauncherCopyPath()); // an undeletable copy is overwritten by the next hand-off
        return interactive.Exec ? interactive.Exec() : StartupExit::Normal;
    } catch (const EAppError& e) {
        ShowExceptionBox(e.Text());
    } catch (const std::exception& e) {
        ShowExceptionBox(QString::fromUtf8(e.what()));
    }
    return StartupExit::Unexpected;
}
