#pragma once
// The one place that knows the operating system: registry, code page 950, file attributes,
// starting programs, the executable's own path and the system folders.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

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

// Opening a file the user chose. A FIFO, a socket, a device or a folder is never opened for reading (a FIFO
// would block the open for ever, a device never ends); the check is made again on the open handle, so a path
// swapped in between is caught too.
enum class TOpenResult { Opened, Missing, NotRegular, Failed };
// Whether the path names a regular file (a link to one counts), judged without opening it.
TOpenResult ProbeRegularFile(const QString& path);
// Opens a regular file for reading (unbuffered); `size` receives its size. `systemError` receives the
// system's error code of a failed open.
TOpenResult OpenRegularFile(const QString& path, QFile& file, qint64& size, int* systemError = nullptr);

// The size of an open file as the file system has it now; -1 when it cannot be told.
qint64 OpenFileSize(QFile& file);

// What a copy of a chosen file came to.
struct TCopyResult
{
    enum Kind { Ok, ReadFailed, WriteFailed, SizeChanged } kind = Ok;
    int systemError = 0; // the system's error code of a failed read or write, 0 when unknown
    qint64 copied = 0;
};
// Copies exactly `size` bytes of `from` (from its current position) to `to`, both open, inside the kernel
// where it can (no pass through the program's memory). A file that ends early or has grown beyond `size`
// is SizeChanged and is not followed. Part of the data may be written on failure.
TCopyResult CopyFileData(QFile& from, QFile& to, qint64 size);

// The system's last error code (errno, GetLastError) and a short Traditional Chinese text for a code:
// "沒有寫入權限", "磁碟空間不足", ..., else the system's own text.
int LastSystemError();
QString SystemErrorText(int systemError);
// Why nothing can be written into the folder (it is created when missing), or nullopt when a file can be
// created there. Probes with a file of its own that it removes again.
std::optional<QString> FolderWriteProblem(const QString& folder);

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

} // namespace Platform
