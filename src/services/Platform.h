#pragma once
// The one place that knows the operating system: registry, code page 950, file attributes,
// starting programs, the executable's own path and the system folders.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

class QFile;

namespace Platform {

// Full path of the running executable (Qt separators). Tests may point it into a temporary tree.
QString ExecutablePath();
void SetExecutablePathOverride(const QString& path); // empty: back to the real one

// Registry under HKEY_CURRENT_USER ("Software\Zelmar\Zad" style key paths).
// Windows: the real registry. Elsewhere: a per-user INI file (see RegistryFile()).
QString RegistryFile();
void SetRegistryFileOverride(const QString& path); // empty: back to the default file
std::optional<QString> RegReadString(const QString& keyPath, const QString& name);
std::optional<qint64> RegReadInt(const QString& keyPath, const QString& name);
void RegWriteString(const QString& keyPath, const QString& name, const QString& value);
void RegWriteInt(const QString& keyPath, const QString& name, qint64 value);
// Creates the key when missing (a no-op in the file form, where keys exist with their values).
void RegCreateKey(const QString& keyPath);

// System ANSI code page (950). `lossless` tells whether every character could be held.
QByteArray ToAnsi(const QString& text, bool* lossless = nullptr);
QString FromAnsi(const QByteArray& bytes, bool* valid = nullptr);
// Whether the ANSI code page can hold every character of the text.
bool AnsiCanHold(const QString& text);

// File attributes. Hidden is a Windows attribute (a no-op returning false elsewhere);
// read-only is the attribute on Windows, the owner's write permission elsewhere.
bool IsHidden(const QString& path);
bool SetHidden(const QString& path, bool hidden);
bool IsReadOnly(const QString& path);
bool SetReadOnly(const QString& path, bool readOnly);
// Resets hidden, system and read-only.
bool SetNormalAttributes(const QString& path);

// Copies the rest of `from` to `to`, both open, inside the kernel where it can (no pass through the program's
// memory); false on a read or write failure, with part of the data possibly written.
bool CopyFileData(QFile& from, QFile& to);

// Starts a program without waiting for it. False when it could not be started.
bool StartProgram(const QString& program, const QStringList& arguments, const QString& workingFolder = {});
// Opens a file or web address in the user's default program. Tests may replace the opener.
bool OpenInDefaultProgram(const QString& pathOrUrl);
void SetOpenOverride(std::function<bool(const QString&)> opener); // empty: back to the real one

// The system temporary folder with a trailing separator.
QString SystemTempDir();
// Milliseconds since the system started.
quint64 TickCount();
// Debugger output (a trace line nobody sees unless a debugger listens).
void DebuggerOutput(const QString& text);

// Ends the program at once with the exit code. Tests install a handler that throws instead.
[[noreturn]] void TerminateProgram(int exitCode);
void SetTerminateOverride(std::function<void(int)> handler);

// Removes a directory entry itself: a symbolic link (or junction) goes, never what it points to. False when the
// entry is still there.
bool RemoveEntryNoFollow(const QString& path);
// The system's own error box, for messages that must be shown before any toolkit library is loaded. False where
// the system has none (the caller then writes the message to standard error).
bool ShowSystemErrorBox(const QString& caption, const QString& text);
// Keeps the current folder out of the system's search for libraries (Windows); a no-op elsewhere.
void ExcludeCurrentFolderFromLibrarySearch();

// INI files shared with other programs: only the written key's line changes, every other byte stays. Windows: the
// system's profile routines. Elsewhere: the same edit under a lock file, written to a temporary file in the same
// folder and renamed over the file, so that no reader sees half a file. A missing file reads as empty; writing
// returns false (and leaves the file as it was) when it cannot be read or replaced.
QString ReadProfileString(const QString& file, const QString& section, const QString& key);
bool WriteProfileStrings(const QString& file, const QString& section,
                         const QList<std::pair<QString, QString>>& keyValues);

// Whether standard input is a terminal someone can type at.
bool StdinIsTerminal();
// Standard output and error pass bytes unchanged (Windows would otherwise turn each LF into CR LF, doubling the
// CR of a text that already holds the platform's line ends); a no-op elsewhere.
void UseBinaryStdStreams();
// Reads a line from the terminal without echo, the prompt on standard error; nullopt when standard input is
// not a terminal. The echo comes back also when the program is interrupted at the prompt (Ctrl-C).
std::optional<QString> ReadSecretFromTerminal(const QString& prompt);

} // namespace Platform
