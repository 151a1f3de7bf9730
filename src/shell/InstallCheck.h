#pragma once
// The installation check: the library files below the program folder must be the ones the installation put
// there. "Dlist.dat" in the program folder lists them, one a line: the path relative to the program folder with
// "/" between folders, a tab, and the SHA-256 of the content in hexadecimal ("#" starts a comment line). The
// staging step writes it with cmake/X01LibraryList.cmake. Symbolic links are never followed.
#include <QList>
#include <QString>
#include <QStringList>

inline const QString kLibraryListName = QStringLiteral("Dlist.dat");

// Whether a file name is one of the platform's library files: *.dll on Windows, *.so and *.so.* elsewhere
// (without regard to case).
bool IsLibraryFileName(const QString& name);

enum class LibraryFault {
    NotListed,   // a library file the list does not name
    Altered,     // listed, but its content differs or it is not a plain file
    Link,        // a symbolic link named as a library, or a link to a folder
    ListMissing, // library files are there but the list cannot be read
    NoPlatform,  // a folder where Qt found no usable platform plugin
};
struct TLibraryFinding
{
    QString path; // full path, native separators
    LibraryFault fault;
};

enum class LibraryCheckMode {
    RemoveUnlisted, // the desktop program: an unlisted library file or library-named link is deleted
    ReadOnly,       // the command line: everything is only reported
};

// Walks the program folder and its subfolders (links are not followed) and returns what is reported. In the
// removing mode a deleted entry is not reported; an entry that cannot be deleted is. Without a readable list
// nothing can be told apart, so nothing is deleted and the list itself is reported.
QList<TLibraryFinding> FindLibraryFaults(const QString& programFolder, LibraryCheckMode mode);
// The desktop program's check: the reported full paths.
QStringList CheckInstalledLibraries(const QString& programFolder);

// "發生錯誤，檔案來源有問題:" followed by the reported paths and the request to install again.
QString InstallationCheckMessage(const QStringList& reported);
// The same for the command line, one line per finding with its cause.
QString InstallationCheckConsoleMessage(const QList<TLibraryFinding>& findings);

// The folders Qt may load plugins from: the program folder, plus Qt's configured plugin folder where that is
// where the deployed plugins live (inside the program folder, or the system's Qt outside Windows). Never the
// current folder or QT_PLUGIN_PATH.
QStringList ProgramPluginFolders(const QString& programFolder);
// Makes those Qt's only plugin folders. Call before the application object is created.
void RestrictPluginSearch(const QString& programFolder);

// Qt's command-line options that load code, or load it from elsewhere: a folder of platform plugins
// (-platformpluginpath), a plugin or style chosen by name (-platform, -platformtheme, -plugin, -style), the
// testability library (-testability). Qt takes them wherever they stand (also after "--"), in either dash form and
// with "=" where it allows one. The first such argument as given, or an empty text.
QString RefusedQtOption(int argc, const char* const* argv);
// The message for it, one line (Chinese, then English), `program` in front.
QString RefusedQtOptionMessage(const QString& option, const QString& program);

// While the application object is made: when Qt finds no usable platform plugin its fatal message would abort the
// program; instead `report` gets the platform plugin folders searched and Qt's text, shows the installation
// check's message and ends the process (it must not return). Other messages go on to the previous handler, which
// is put back when this goes.
class TPlatformPluginCheck
{
public:
    using Report = void (*)(const QStringList& folders, const QString& qtText);
    TPlatformPluginCheck(const QString& programFolder, Report report);
    ~TPlatformPluginCheck();
    TPlatformPluginCheck(const TPlatformPluginCheck&) = delete;
    TPlatformPluginCheck& operator=(const TPlatformPluginCheck&) = delete;
};

// x01check's first step, before its application object: Qt's code-loading options are refused (exit code 64),
// then the read-only check of the program folder. Returns 0 and restricts the plugin search when all is well;
// otherwise prints the findings to standard error and returns 3.
int CheckToolInstallation(int argc, const char* const* argv);
// x01check's report for TPlatformPluginCheck: the findings on standard error, exit code 3.
[[noreturn]] void ReportToolPlatformFault(const QStringList& folders, const QString& qtText);
