#pragma once
// The one place that knows the operating system: registry, code page 950, file attributes,
// starting programs, the executable's own path and the system folders.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QFile;
class QIODevice;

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
// Whether a new file may be renamed over `path`: nothing is there, or a regular file no program holds open against
// replacing (a PDF viewer on Windows).
bool CanReplaceFile(const QString& path);

// Files below `folder` whose path the system holds in bytes that are not UTF-8 text (Linux; none on Windows): Qt's
// listings leave them out. Each as Qt reads such a path (U+FFFD in place of the bytes it cannot read), so it can at
// least be named. Only names ending in `suffix` (ASCII case ignored); with `recursive` the subfolders too, links to
// folders never followed.
QStringList UndecodableFiles(const QString& folder, bool recursive, const QByteArray& suffix);

// Creates a file or folder that must not exist yet, for the owner only (0600 / 0700; on Windows the folder's
// inherited per-user access). False when the name exists or cannot be made. A link in its place is not followed.
bool CreateOwnerOnlyFile(const QString& path);
bool CreateOwnerOnlyFolder(const QString& path);
// Creates a folder that every user's runs share, made like the system's temporary folder: writable by all, with
// the sticky bit, so that each user may remove only their own entries (on Windows it inherits its parent's
// access). False when the name exists or cannot be made.
bool CreateSharedFolder(const QString& path);

// A lock this process holds on a file; the system drops it when the process ends, however it ends (flock on
// Linux, LockFileEx on Windows), so another process can tell a live holder from one that is gone.
class FileLock
{
public:
    ~FileLock(); // releases the lock; the file stays
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Creates `path` (it must not exist) and locks it. Null when it exists, cannot be made, or was taken or
    // removed by another process before the lock was in place.
    static std::unique_ptr<FileLock> Create(const QString& path);
    // Locks an existing lock file without waiting. Null when it is missing, or held by a live process
    // (`heldElsewhere` set), or was removed or replaced meanwhile.
    static std::unique_ptr<FileLock> TryTake(const QString& path, bool* heldElsewhere = nullptr);
    // Whether the path still names the locked file: a lock on a file that was removed or replaced guards nothing.
    bool NamesFile() const;
    // Removes the lock file while the lock is still held, then releases it.
    void RemoveAndRelease();
    const QString& Path() const { return m_path; }

private:
    FileLock() = default;
    QString m_path;
#ifdef Q_OS_WIN
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

// On an interrupt (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl-C, Ctrl-Break, closing the console window, log-off)
// runs `cleanup` outside the signal handler, then ends the process as the interrupt would have. Signals that
// were ignored when the program started stay ignored. Installed once per process.
void InstallInterruptCleanup(void (*cleanup)());

// Starts a program without waiting for it. False when it could not be started.
bool StartProgram(const QString& program, const QStringList& arguments, const QString& workingFolder = {});
// Starts a program without waiting for it, with a parameter text given exactly (Windows: the command line is
// the quoted program and this text, unquoted and unchanged). Elsewhere a program gets a list of arguments:
// `arguments` then. False when it could not be started.
bool StartProgramWithParameters(const QString& program, const QString& parameterText, const QStringList& arguments);
// Opens a file or web address in the user's default program. Tests may replace the opener.
bool OpenInDefaultProgram(const QString& pathOrUrl);
void SetOpenOverride(std::function<bool(const QString&)> opener); // empty: back to the real one

// The system temporary folder with a trailing separator.
QString SystemTempDir();
// Milliseconds since the system started.
quint64 TickCount();
// Debugger output (a trace line nobody sees unless a debugger listens).
void DebuggerOutput(const QString& text);

// Standard output and error of a command-line program. A console gets the text as it is (WriteConsoleW on
// Windows); anything else (a pipe, a file) gets UTF-8 bytes, unchanged ("\n" stays "\n").
void WriteStdout(const QString& text);
void WriteStderr(const QString& text);
// The same as devices for a QTextStream (UTF-8 in, decoded on the way through).
QIODevice* StdoutDevice();
QIODevice* StderrDevice();
// File arguments with "*" or "?": Windows shells pass them on unexpanded, so the program expands them
// itself (sorted; an argument that matches nothing stays as it is). Elsewhere the shell has done it.
QStringList ExpandWildcards(const QStringList& arguments);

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
// Tells the installer and the uninstaller, until this process ends however it ends, that a program runs from this
// executable's folder (Windows: the named mutex "Global\X01Verifier:" and the folder's long path in lower case
// with "/" between folders, which packaging/windows/X01Verifier.nsi looks for); a no-op elsewhere.
void AnnounceRunningFromProgramFolder();
// Ends the process with `code` once its work is done, its files closed and its scratch entries removed. On
// Windows the C++ runtime's own shutdown is skipped: under Wine it was seen to hang there, with every other
// thread gone, after runs that used worker threads. Elsewhere it returns and the caller returns `code`.
void EndProcess(int code);

// The channel through which a later start hands its files to the program window already running, one per user
// and program folder (Windows: a named pipe of this user's, on this machine only; elsewhere a local socket in
// the user's own runtime folder). `received` runs on the channel's own thread, once per hand-over, with the
// paths as given; the sender hears that they were taken once it has returned.
class InstanceChannel
{
public:
    ~InstanceChannel(); // stops listening
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // Null when the channel cannot be opened, or another window of this user and folder holds it.
    static std::unique_ptr<InstanceChannel> Listen(std::function<void(const QStringList&)> received);
    // Hands the files to the window that listens; false when none listens or it did not take them.
    static bool HandOver(const QStringList& files);
    // The channel's name: tests point it elsewhere (empty: back to the one of this executable's folder).
    static QString Name();
    static void SetNameOverride(const QString& name);

private:
    InstanceChannel() = default;
    struct State;
    std::unique_ptr<State> m_state;
};

// INI files shared with other programs: only the written key's line changes, every other byte stays. Windows: the
// system's profile routines. Elsewhere: the same edit under a lock file, written to a temporary file in the same
// folder and renamed over the file, so that no reader sees half a file. A missing file reads as empty; writing
// returns why it was not written (and leaves the file as it was). A symbolic link in the file's place is never
// followed: it reads as empty and is not written. A read-only file is not written; a rewritten file keeps its mode
// and owner, and one that would lose its owner (another user's, written by a user who cannot give it back) is
// not written either.
enum class TProfileWrite {
    Written,
    Link,       // a symbolic link (or junction) stands in the file's place
    ReadOnly,   // the file is read-only (or this user may not write it)
    OtherOwner, // another user's file, which a rewrite would make this user's
    Failed,     // it cannot be read or replaced (not a regular file, a full disk, ...)
};
QString ReadProfileString(const QString& file, const QString& section, const QString& key);
TProfileWrite WriteProfileStrings(const QString& file, const QString& section,
                                  const QList<std::pair<QString, QString>>& keyValues);

// Whether standard input is a terminal someone can type at.
bool StdinIsTerminal();
// Standard output and error pass bytes unchanged (Windows would otherwise turn each LF into CR LF, doubling the
// CR of a text that already holds the platform's line ends); a no-op elsewhere.
void UseBinaryStdStreams();
// Reads a line from the terminal without echo, the prompt on standard error; nullopt when standard input is
// not a terminal. The echo comes back also when the program is interrupted at the prompt (Ctrl-C).
std::optional<QString> ReadSecretFromTerminal(const QString& prompt);

// Memory for a large block of records: aligned to its size and backed by huge pages where the system
// offers them; plain allocated memory elsewhere. Null when there is no memory. Give it back with
// FreeLargeBlock and the same size; on Linux it goes back to the system at once, so that a block given up
// on one thread is not kept by that thread's allocator.
void* AllocateLargeBlock(std::size_t bytes);
void FreeLargeBlock(void* block, std::size_t bytes);

} // namespace Platform
