#pragma once
// The one place that knows the operating system: registry, code page 950, file attributes,
// starting programs, the executable's own path and the system folders.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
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

// Memory for a large block of records: aligned to its size and backed by huge pages where the system
// offers them; plain allocated memory elsewhere. Null when there is no memory. Give it back with
// FreeLargeBlock.
void* AllocateLargeBlock(std::size_t bytes);
void FreeLargeBlock(void* block);

} // namespace Platform
