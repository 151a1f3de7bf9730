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
#include <cstdlib>

namespace {
const QString kProxyFile = QStringLiteral("Upload.Ini");

// Writes the end of the run to the action log however the sequence ends.
struct ShutdownGuard
{
    ~ShutdownGuard() { VerifyLibShutdown(); }
};

bool isBlankOrControl(QChar c) { return c.unicode() <= 32; }

// The action log's words for a proxy file left as it was; the path follows.
QString ProfileNotWrittenText(Platform::TProfileWrite result)
{
    switch (result) {
    case Platform::TProfileWrite::Link:
        return QStringLiteral(" 是符號連結，未讀寫: ");
    case Platform::TProfileWrite::ReadOnly:
        return QStringLiteral(" 為唯讀檔案，未寫入: ");
    case Platform::TProfileWrite::OtherOwner:
        return QStringLiteral(" 屬於其他使用者，未寫入: ");
    case Platform::TProfileWrite::Written:
    case Platform::TProfileWrite::Failed:
        break;
    }
    return QStringLiteral(" 寫入失敗. ");
}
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
        const Platform::TProfileWrite written =
            Platform::WriteProfileStrings(ini, section, {{ipKey, items.value(0)}, {portKey, items.value(1)}});
        if (written != Platform::TProfileWrite::Written) {
            // The registry's proxy is still the one to use, even when the file could not take it.
            WriteActionLog(kProxyFile + ProfileNotWrittenText(written) + QDir::toNativeSeparators(ini));
            settings.ProxyIP = items.value(0);
            settings.ProxyPort = items.value(1);
            return true;
        }
    } else if (const QFileInfo info(ini); info.isSymLink() || info.isJunction()) {
        WriteActionLog(kProxyFile + QStringLiteral(" 是符號連結，未讀取: ") + QDir::toNativeSeparators(ini));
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

namespace {
// A message before the application object exists: no Qt library may load now, so it goes through the system's
// box, or to standard error where there is none; the action log has the start and the end.
void showWithoutQt(const QString& text)
{
    VerifyLibStartup();
    if (!Platform::ShowSystemErrorBox(kErrorCaption, text)) {
        const QByteArray bytes = (text + QStringLiteral("\r\n")).toLocal8Bit();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }
    VerifyLibShutdown();
}
} // namespace

void CheckInstallationBeforeQt(int argc, const char* const* argv)
{
    if (const QString option = RefusedQtOption(argc, argv); !option.isEmpty()) {
        showWithoutQt(RefusedQtOptionMessage(option, QStringLiteral("Quarnel")));
        Platform::TerminateProgram(StartupExit::RefusedOption);
    }
    const QString program = ProgramFolder();
    const QStringList reported = CheckInstalledLibraries(program);
    if (!reported.isEmpty()) {
        showWithoutQt(InstallationCheckMessage(reported));
        Platform::TerminateProgram(StartupExit::InstallationCheck);
    }
    RestrictPluginSearch(program);
}

void ReportPlatformPluginFault(const QStringList& folders, const QString& qtText)
{
    Q_UNUSED(qtText);
    showWithoutQt(InstallationCheckMessage(folders));
    std::_Exit(StartupExit::InstallationCheck); // from inside the application object's construction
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

        // A window of this user's open from this folder takes the files: no second one starts.
        const QStringList files =
            CourseOf(arguments) == StartupCourse::HandOff ? HandOffFiles(arguments) : HandOffFiles(arguments.mid(1));
        if (!files.isEmpty() && Platform::InstanceChannel::HandOver(files)) {
            WriteActionLog(QStringLiteral("檔案交給執行中的視窗審核: ") +
                           QDir::toNativeSeparators(files.join(QStringLiteral(", "))));
            return StartupExit::Normal;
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
