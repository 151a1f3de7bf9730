#pragma once
// The program's entry sequence, run once per process: installation check, filing deadline, proxy file,
// modules, work folder, settings bootstrap, and then one of the two courses chosen by the first argument:
// the hand-off to the launcher, or the interactive run with the windows and the message loop.
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TdmAllPages;
class TdmTAXCom;
class TQRVeriErrLst;

enum class StartupCourse { HandOff, Interactive };

// Only the first argument after the program's own name counts: exactly "VorlaneSuccess" opens the
// interactive run.
StartupCourse CourseOf(const QStringList& arguments);
// The files a hand-off run was started with (every argument after the program's name), as absolute paths:
// the run that the launcher starts has another current folder.
QStringList HandOffFiles(const QStringList& arguments);

// Exit codes of the program.
namespace StartupExit {
enum : int {
    Normal = 0,
    InstallationCheck = 1, // library files that the installation did not put there or that were altered
    ProductRoot = 2,       // the product root cannot hold the proxy file
    Unexpected = 3,        // an error left the start-up sequence
    LauncherMissing = 4,   // the launcher could not be started
    RefusedOption = 5,     // a Qt option on the command line that would load code from elsewhere
};
}

// The modules of every run, owned by the application for the life of the process.
struct TStartupModules
{
    TStartupModules();
    ~TStartupModules();
    std::unique_ptr<TdmAllPages> dmAllPages;
    std::unique_ptr<TQRVeriErrLst> qrVeriErrLst;
    std::unique_ptr<TdmTAXCom> dmTAXCom;
};

// What the interactive run adds: its windows (created in order) and the message loop.
struct TInteractiveRun
{
    std::function<void()> CreateWindows;
    std::function<int()> Exec;
};

// Splits the registry's proxy text at ":" and at blanks and control characters (a double-quoted part is
// one item), the way the proxy file's two values are taken from it.
QStringList SplitProxyText(const QString& text);

// Writes the registry's proxy into "Upload.Ini" of the product root when there is one, then reads
// "PROXY_IP" and "PROXY_PORT" back into the start-up settings. False (after the folder message) when
// the product root cannot be written.
bool PrepareProxySettings();

// Empties the work folder (creating it when missing) and hides it.
void PrepareWorkFolder();

// The installation check as the program's very first step, before its application object exists (which loads
// plugins): unlisted library files below the program folder are deleted and Qt's plugin search is restricted to
// the program's own folders. When anything is reported, the message is shown without Qt (the system's error box
// on Windows, standard error elsewhere) and the process ends with StartupExit::InstallationCheck. Before that, a
// Qt option that loads code (RefusedQtOption) ends it with StartupExit::RefusedOption.
void CheckInstallationBeforeQt(int argc, const char* const* argv);
// The desktop program's report for TPlatformPluginCheck: the installation check's message naming the platform
// plugin folders, exit code StartupExit::InstallationCheck.
[[noreturn]] void ReportPlatformPluginFault(const QStringList& folders, const QString& qtText);

// The whole sequence. Files it is started with go to a window already running from this folder when one
// listens (Platform::InstanceChannel): the run then ends there. Returns the process's exit code; the interactive
// course returns what Exec returns.
// `librariesChecked`: CheckInstallationBeforeQt already ran in this process, so the check is not repeated.
int RunProgramStartup(const QStringList& arguments, TStartupModules& modules, const TInteractiveRun& interactive,
                      const QDate& today = QDate::currentDate(), bool librariesChecked = false);
