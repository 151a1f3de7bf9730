// Quarnel: the desktop program. Without the argument VorlaneSuccess it hands over to the launcher and
// ends; with it, it opens the main window.
#include "X01Version.h"
#include "reports/ReportFonts.h"
#include "reports/ui/unitPassWdSetUp.h"
#include "services/Platform.h"
#include "services/RunScratch.h"
#include "services/VerifyLIB.h"
#include "services/ui/QtPrompter.h"
#include "shell/InstallCheck.h"
#include "shell/Startup.h"
#include "shell/ui/QtTranslation.h"
#include "shell/ui/QuarnelWindows.h"

#include <QApplication>
#include <QTimer>
#include <optional>

int main(int argc, char* argv[])
{
    Platform::AnnounceRunningFromProgramFolder(); // the installer and uninstaller wait for it to end
    CheckInstallationBeforeQt(argc, argv);        // before the application object loads any plugin; ends on a fault
    std::optional<TPlatformPluginCheck> platformCheck(std::in_place, ProgramFolder(), &ReportPlatformPluginFault);
    QApplication app(argc, argv);
    platformCheck.reset();
    // An interrupted run takes its scratch copy and pictures with it (start-up removes what a killed run left).
    RunScratch::InstallInterruptCleanup();
    QCoreApplication::setApplicationName(QStringLiteral("Quarnel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(X01_VERSION_TEXT));
    InstallReportFontSubstitutions();
    InstallQtTranslation();

    QtPrompter prompter;
    PrompterScope scope(prompter);
    InstallPdfPasswordWindow(prompter);
    TStartupModules modules;
    std::unique_ptr<TQuarnelWindows> windows;
    std::unique_ptr<Platform::InstanceChannel> channel;
    const TInteractiveRun interactive{
        [&] { windows = std::make_unique<TQuarnelWindows>(prompter, *modules.dmAllPages); },
        [&] {
            // A later start of this user's from this folder hands its files to this window.
            channel = Platform::InstanceChannel::Listen([&windows](const QStringList& files) {
                QMetaObject::invokeMethod(qApp, [&windows, files] {
                    if (windows)
                        windows->TakeHandedFiles(files);
                });
            });
            windows->Show();
            // For the start-up benchmark: end as soon as the main window has been shown.
            if (qEnvironmentVariableIsSet("X01_EXIT_WHEN_SHOWN"))
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            return QApplication::exec();
        },
    };
    const int code = RunProgramStartup(QApplication::arguments(), modules, interactive, QDate::currentDate(), true);
    channel.reset(); // before the windows it hands files to
    windows.reset();
    return code;
}
