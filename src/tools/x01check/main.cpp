// x01check: the verifier without windows. Parse, run, print, exit code; the work is the job class's.
#include "cli/CheckJob.h"
#include "cli/ReportCommands.h"
#include "services/Platform.h"
#include "services/RunScratch.h"
#include "services/VerifyLIB.h"
#include "shell/InstallCheck.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <memory>

int main(int argc, char* argv[])
{
    Platform::AnnounceRunningFromProgramFolder(); // the installer and uninstaller wait for it to end
    // Before any Qt object can load a plugin: the program folder's libraries, checked read-only.
    if (const int code = CheckToolInstallation(argc, argv))
        return code;
    SilenceRuntimeDirNotice();
    // Painting forms needs a GUI application; without a display it runs on the offscreen platform.
    std::unique_ptr<QCoreApplication> app;
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw.append(QString::fromLocal8Bit(argv[i]));
    {
        // No usable platform plugin ends the run with the installation check's message, not an abort.
        const TPlatformPluginCheck platformCheck(ProgramFolder(), &ReportToolPlatformFault);
        if (NeedsGuiApplication(raw)) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
            // Only an X11 or Wayland desktop has a display variable; Windows always has its own platform.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
                qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
            app = std::make_unique<QGuiApplication>(argc, argv);
        } else {
            app = std::make_unique<QCoreApplication>(argc, argv);
        }
    }
    QCoreApplication::setApplicationName(QStringLiteral("x01check"));
    // An interrupted run takes its scratch copy and pictures with it; what a killed run left is removed here.
    RunScratch::InstallInterruptCleanup();
    SweepStaleScratch();
    const int code = RunX01Check(QCoreApplication::arguments().mid(1));
    RunScratch::RemoveAll();
    app.reset();
    Platform::EndProcess(code);
    return code;
}
