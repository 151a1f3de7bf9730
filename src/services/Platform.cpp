/*
 * Gives the rest of the program one set of calls for what differs between Windows and POSIX
 * systems: stored settings, code page text, files and locks, processes, the terminal, and the
 * hand-over of file names to a window that already runs. The branch is chosen at compile time, and
 * most failures come back as a status, an empty optional or false. Settings calls meet in
 * openRegistry, which picks the real registry or an INI file. File opening and locking check the
 * opened handle or descriptor as well as the name, because the name can change hands in between.
 * The overrides and the interrupt clean-up pointer are plain globals without a lock, so they are
 * to be set before other threads use them.
 */
#include "Platform.h"

#include "ProfileIni.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef Q_OS_WIN
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <windows.h>
// <windows.h> maps RegCreateKey to RegCreateKeyW; ours is a different function.
#undef RegCreateKey
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#endif
#include <QRandomGenerator>
#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace Platform {
namespace {
// An empty text or an empty function means that no override is set, so passing one to the setter
// brings the normal behaviour back.
QString g_exeOverride;
QString g_registryOverride;
std::function<bool(const QString&)> g_openOverride;
std::function<void(int)> g_terminateOverride;

// Opens the store behind a key path so that the caller can use bare value names. Both kinds of
// slash are accepted and leading ones are dropped: "\Software\X" becomes "Software/X". On Windows
// this is the real registry as long as no override file is set; otherwise the key becomes a group
// of the INI file, which stays open for the life of the returned object.
std::unique_ptr<QSettings> openRegistry(const QString& keyPath)
{
    QString key = keyPath;
    key.replace(u'\\', u'/');
    // A leading slash would double the separator after HKEY_CURRENT_USER in the native path below.
    while (key.startsWith(u'/'))
        key.remove(0, 1);
#ifdef Q_OS_WIN
    if (g_registryOverride.isEmpty()) {
        auto s = std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\") + QDir::toNativeSeparators(key),
                                             QSettings::NativeFormat);
        return s;
    }
#endif
    auto s = std::make_unique<QSettings>(RegistryFile(), QSettings::IniFormat);
    s->beginGroup(key);
    return s;
}

#ifndef Q_OS_WIN
// Converts with iconv; substitutes '?' for what the target cannot hold and reports it.
QByteArray iconvConvert(const char* to, const char* from, const QByteArray& input, const QByteArray& substitute,
                        int unitSize, bool* lossless)
{
    if (lossless)
        *lossless = true;
    iconv_t cd = iconv_open(to, from);
    // With no converter for this pair of encodings the result is empty and counts as lossy, so
    // AnsiCanHold then answers false.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (lossless)
            *lossless = false;
        return {};
    }
    QByteArray out;
    // A first guess, not a limit. Ten input bytes start with 36 bytes of room, but a substitute of
    // three bytes for each unreadable byte can need more: 100 such bytes start with 216 and need
    // 300. Both places below that run short double the buffer.
    out.resize(input.size() * 2 + 16);
    char* inPtr = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    while (inLeft > 0) {
        // iconv moves both pointers and lowers both counts even when it stops early, so the next
        // round carries on exactly where this one ended. Any result but -1 means that the whole
        // input has been converted.
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            // The resize may move the buffer, so the write position is kept as an offset and
            // turned back into a pointer afterwards.
            const qsizetype used = outPtr - out.data();
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = static_cast<size_t>(out.size() - used);
            continue;
        }
        // EILSEQ or EINVAL: skip one input unit and put the substitute in its place.
        if (lossless)
            *lossless = false;
        size_t skip = static_cast<size_t>(unitSize);
        if (unitSize == 1 && inLeft > 0) {
            // UTF-8 input: skip the whole sequence.
            const auto lead = static_cast<unsigned char>(*inPtr);
            skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        }
        // A sequence cut off at the end of the input is shorter than its first byte promises.
        // Without this limit inPtr would leave the buffer and the unsigned inLeft would wrap round
        // to a huge count.
        skip = std::min(skip, inLeft);
        inPtr += skip;
        inLeft -= skip;
        while (outLeft < static_cast<size_t>(substitute.size()) + 1) {
            const qsizetype used = outPtr - out.data();
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = static_cast<size_t>(out.size() - used);
        }
        memcpy(outPtr, substitute.constData(), static_cast<size_t>(substitute.size()));
        outPtr += substitute.size();
        outLeft -= static_cast<size_t>(substitute.size());
    }
    iconv_close(cd);
    // The buffer was larger than needed; only the part written so far is the result.
    out.resize(outPtr - out.data());
    return out;
}
#endif
#ifndef Q_OS_WIN
// Missing and Link are kept apart from Failed because WriteProfileStrings treats them differently:
// a missing file is created, a link is refused with a status of its own.
enum class TProfileRead { Read, Missing, Link, NotRegular, Failed };

// The profile file's bytes and status, read through one descriptor that never follows a link.
TProfileRead readProfileFile(const QString& path, QByteArray& out, struct stat& st)
{
    out.clear();
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps a FIFO under this name from holding the open until a writer comes; the
    // S_ISREG test below then turns it away.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Kept at once, since the lstat below may overwrite errno.
        const int e = errno;
        if (e == ENOENT)
            return TProfileRead::Missing;
        struct stat link
        {
        };
        // ELOOP is the usual answer of O_NOFOLLOW to a link. The lstat catches a link for which
        // the system gave another code.
        if (e == ELOOP || (::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode)))
            return TProfileRead::Link;
        return TProfileRead::Failed;
    }
    TProfileRead result = TProfileRead::Read;
    // The status comes from the descriptor and not from the name, so mode and owner belong to the
    // very file whose bytes are read. WriteProfileStrings later gives that mode and owner to the
    // replacement.
    if (::fstat(fd, &st) != 0) {
        result = TProfileRead::Failed;
    } else if (!S_ISREG(st.st_mode)) {
        result = TProfileRead::NotRegular;
    } else {
        char block[16384];
        for (;;) {
            const ssize_t got = ::read(fd, block, sizeof block);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                // out may hold the first part of the file here, so callers have to look at the
                // result before they use the bytes.
                result = TProfileRead::Failed;
                break;
            }
            if (got == 0)
                break;
            out.append(block, got);
        }
    }
    ::close(fd);
    return result;
}

// write may take fewer bytes than it is given, so the loop goes on from the first byte not yet
// taken. A call broken off by a signal is repeated; any other error, or no progress, gives false
// with part of the bytes possibly written.
bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}
#endif
} // namespace

// The override comes first, then the application object, then the system itself. The last way
// works before a QCoreApplication exists. On Windows the result is empty when the path cannot be
// had.
QString ExecutablePath()
{
    if (!g_exeOverride.isEmpty())
        return g_exeOverride;
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
#ifdef Q_OS_WIN
    // Before the application object exists (the installation check runs then).
    std::wstring buffer(32768, L'\0');
    // A path that does not fit returns the buffer's full size, which is why n equal to the size is
    // refused: the text would be cut short.
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (n == 0 || n >= buffer.size())
        return {};
    return QDir::fromNativeSeparators(QString::fromWCharArray(buffer.data(), int(n)));
#else
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
#endif
}

void SetExecutablePathOverride(const QString& path) { g_exeOverride = path; }

// The INI file that stands in for the registry. On Windows openRegistry comes here only when an
// override is set, so the default location serves the other systems.
QString RegistryFile()
{
    if (!g_registryOverride.isEmpty())
        return g_registryOverride;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Zelmar/registry.ini");
}

void SetRegistryFileOverride(const QString& path) { g_registryOverride = path; }

// nullopt means that there is no such value, so a caller can tell a missing setting from one
// stored as empty text.
std::optional<QString> RegReadString(const QString& keyPath, const QString& name)
{
    auto s = openRegistry(keyPath);
    const QVariant v = s->value(name);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

// Numbers in the INI file are text, so they are parsed here. A value that is no whole number, such
// as "12a", gives nullopt just as a missing one does.
std::optional<qint64> RegReadInt(const QString& keyPath, const QString& name)
{
    auto s = openRegistry(keyPath);
    const QVariant v = s->value(name);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

void RegWriteString(const QString& keyPath, const QString& name, const QString& value)
{
    auto s = openRegistry(keyPath);
    s->setValue(name, value);
    // Writes the change out now instead of when QSettings next finds time, so another process or
    // the next openRegistry reads the new value.
    s->sync();
}

void RegWriteInt(const QString& keyPath, const QString& name, qint64 value)
{
    auto s = openRegistry(keyPath);
    s->setValue(name, value);
    s->sync();
}

// Creates the key, with its parents, in the real registry only; a key that exists is merely opened
// and closed again, so calling it twice does no harm. An INI group has no life without a value in
// it, so with a settings file there is nothing to do.
void RegCreateKey(const QString& keyPath)
{
#ifdef Q_OS_WIN
    if (g_registryOverride.isEmpty()) {
        HKEY key = nullptr;
        // A subkey path given to the registry must not begin with a backslash, so a single leading
        // one is cut: "\Software\X" becomes "Software\X".
        const std::wstring path =
            QDir::toNativeSeparators(keyPath).remove(0, keyPath.startsWith(u'\\') ? 1 : 0).toStdWString();
        if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) ==
            ERROR_SUCCESS)
            RegCloseKey(key);
    }
#else
    Q_UNUSED(keyPath);
#endif
}

// Gives the text in code page 950 whatever the system's own code page is, so files read the same
// on each machine. What the code page lacks becomes "?", and lossless then turns false; it may be
// null when the caller does not care.
QByteArray ToAnsi(const QString& text, bool* lossless)
{
#ifdef Q_OS_WIN
    // The Windows conversion treats a length of zero as an error, so empty text is answered here,
    // as lossless.
    if (text.isEmpty()) {
        if (lossless)
            *lossless = true;
        return {};
    }
    // A character beyond the 16-bit range (never in code page 950) is one "?", not one per UTF-16 unit.
    QString units = text;
    bool beyond = false;
    for (qsizetype i = 0; i < units.size(); ++i) {
        if (units.at(i).isHighSurrogate() && i + 1 < units.size() && units.at(i + 1).isLowSurrogate()) {
            // The pair shrinks to one unit, and the loop moves on to the unit after it: an "A", an
            // emoji and a "B" are four units before and three after, "A?B".
            units.replace(i, 2, u'?');
            // The "?" put in by hand is itself a valid character, so usedDefault would stay FALSE
            // for it. This flag carries the loss instead.
            beyond = true;
        }
    }
    const auto* w = reinterpret_cast<const wchar_t*>(units.utf16());
    BOOL usedDefault = FALSE;
    // The first call only measures; the second fills a buffer of exactly that many bytes.
    const int n = WideCharToMultiByte(950, 0, w, int(units.size()), nullptr, 0, "?", &usedDefault);
    QByteArray out(n, Qt::Uninitialized);
    WideCharToMultiByte(950, 0, w, int(units.size()), out.data(), n, "?", &usedDefault);
    if (lossless)
        *lossless = !usedDefault && !beyond;
    return out;
#else
    return iconvConvert("CP950", "UTF-8", text.toUtf8(), QByteArrayLiteral("?"), 1, lossless);
#endif
}

// Always gives some text back: valid says whether the bytes were proper code page 950, while bytes
// that were not are replaced. A caller that must not accept damaged text has to look at valid.
QString FromAnsi(const QByteArray& bytes, bool* valid)
{
#ifdef Q_OS_WIN
    if (bytes.isEmpty()) {
        if (valid)
            *valid = true;
        return {};
    }
    // In strict mode one bad byte makes the call return 0, which is the test for valid. Only then
    // are the flags dropped, so that the measuring and the filling below run in the same lenient
    // mode and agree on the length.
    const int n = MultiByteToWideChar(950, MB_ERR_INVALID_CHARS, bytes.constData(), int(bytes.size()), nullptr, 0);
    if (valid)
        *valid = n > 0;
    const DWORD flags = n > 0 ? MB_ERR_INVALID_CHARS : 0;
    const int m = MultiByteToWideChar(950, flags, bytes.constData(), int(bytes.size()), nullptr, 0);
    QString out(m, Qt::Uninitialized);
    MultiByteToWideChar(950, flags, bytes.constData(), int(bytes.size()), reinterpret_cast<wchar_t*>(out.data()), m);
    return out;
#else
    // U+FFFD in UTF-8 for bytes code page 950 cannot read.
    const QByteArray utf8 = iconvConvert("UTF-8", "CP950", bytes, QByteArrayLiteral("\xEF\xBF\xBD"), 1, valid);
    return QString::fromUtf8(utf8);
#endif
}

// Runs the whole conversion and throws its bytes away, so that this answer can never differ from
// what ToAnsi does with the same text.
bool AnsiCanHold(const QString& text)
{
    bool lossless = false;
    ToAnsi(text, &lossless);
    return lossless;
}

// Tells what a name stands for and keeps nothing open. Opened means slightly different things: on
// Windows the file was really opened for reading and closed again, elsewhere it is a regular file
// by its status, whoever may read it. Links are followed.
TOpenResult ProbeRegularFile(const QString& path)
{
#ifdef Q_OS_WIN
    const DWORD a = GetFileAttributesW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()));
    if (a == INVALID_FILE_ATTRIBUTES) {
        const DWORD e = GetLastError();
        // A missing folder on the way counts as a missing file, as ENOENT and ENOTDIR do in the
        // other branch.
        return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? TOpenResult::Missing : TOpenResult::Failed;
    }
    if (a & FILE_ATTRIBUTE_DIRECTORY)
        return TOpenResult::NotRegular;
    // Device names (NUL, COM1, \\.\pipe\...) only show themselves on a handle.
    QFile file;
    qint64 size = 0;
    const TOpenResult opened = OpenRegularFile(path, file, size);
    return opened == TOpenResult::Opened ? TOpenResult::Opened : opened;
#else
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return (errno == ENOENT || errno == ENOTDIR) ? TOpenResult::Missing : TOpenResult::Failed;
    return S_ISREG(st.st_mode) ? TOpenResult::Opened : TOpenResult::NotRegular;
#endif
}

// Opens a regular file for reading and hands it to the caller's QFile, which then owns the handle
// and closes it. Folders, devices and pipes are turned away as NotRegular. size is the length at
// the moment of opening, and 0 with any other result than Opened; systemError gets a code only
// when the system's open call itself fails.
TOpenResult OpenRegularFile(const QString& path, QFile& file, qint64& size, int* systemError)
{
    size = 0;
    if (systemError)
        *systemError = 0;
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(path); // keeps the wide text alive
    const auto* w = reinterpret_cast<const wchar_t*>(native.utf16());
    const DWORD a = GetFileAttributesW(w);
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
        return TOpenResult::NotRegular;
    // All three kinds of sharing are allowed, so that reading a file does not stop other programs
    // from writing, renaming or deleting it meanwhile.
    HANDLE h = CreateFileW(w, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (systemError)
            *systemError = int(e);
        return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? TOpenResult::Missing : TOpenResult::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER length{};
    // A device name opens like a file, so the handle is asked what it is: only a disk file that is
    // no folder and has a length passes.
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !GetFileSizeEx(h, &length)) {
        CloseHandle(h);
        return TOpenResult::NotRegular;
    }
    // Ownership moves in two steps, from the handle to the descriptor and from there to the QFile.
    // Until this call succeeds CloseHandle is due on failure; afterwards _close is, because it
    // closes the handle too. Doing both would close the handle twice.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return TOpenResult::Failed;
    }
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        return TOpenResult::Failed;
    }
    size = length.QuadPart;
    return TOpenResult::Opened;
#else
    const TOpenResult probe = ProbeRegularFile(path);
    if (probe != TOpenResult::Opened)
        return probe;
    // Non-blocking, so that a FIFO put in the file's place after the probe cannot hold the open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (systemError)
            *systemError = errno;
        // Opening a socket file gives ENXIO, which is a matter of the file's kind and not of
        // rights.
        return errno == ENOENT ? TOpenResult::Missing : errno == ENXIO ? TOpenResult::NotRegular : TOpenResult::Failed;
    }
    struct stat st
    {
    };
    // The probe looked at the name, this looks at what was really opened. Another file may have
    // taken the name between the two.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return TOpenResult::NotRegular;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return TOpenResult::Failed;
    }
    size = st.st_size;
    return TOpenResult::Opened;
#endif
}

// Asks the system about the open handle, so a file that grew since it was opened shows its present
// length; -1 when no length can be had. CopyFileData uses it to notice growth.
qint64 OpenFileSize(QFile& file)
{
#ifdef Q_OS_WIN
    LARGE_INTEGER length{};
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &length))
        return -1;
    return length.QuadPart;
#else
    struct stat st
    {
    };
    if (file.handle() < 0 || ::fstat(file.handle(), &st) != 0)
        return -1;
    return st.st_size;
#endif
}

// Copies size bytes from the current position of one open file to that of the other, and reports a
// source that ended sooner or holds more as SizeChanged. Both files should be unbuffered: the
// kernel copy moves the descriptors' own positions, and a QFile buffer would know nothing of that.
// copied tells how many bytes reached the target, also on failure.
TCopyResult CopyFileData(QFile& from, QFile& to, qint64 size)
{
    TCopyResult result;
    qint64 left = size;
#ifdef Q_OS_LINUX
    // copy_file_range moves the data inside the kernel; a file system that cannot do it says so at once.
    const int in = from.handle();
    const int out = to.handle();
    if (in >= 0 && out >= 0) {
        bool started = false;
        while (left > 0) {
            // One call asks for 1 GiB at most, so a file of 2.5 GiB takes at least three rounds.
            // The call may also copy less than asked, and the loop then goes on with the rest.
            const ssize_t copied =
                ::copy_file_range(in, nullptr, out, nullptr, size_t(std::min<qint64>(left, 1 << 30)), 0);
            if (copied == 0)
                break; // ended early
            if (copied < 0) {
                // These codes mean that the two files cannot be copied this way at all, which
                // shows on the first call. Once something has been copied, an error is a real one
                // and ends the work.
                if (!started && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
                    break; // the plain loop below
                // The kernel does not say which side failed; these codes are the target's.
                const int e = errno;
                const bool write = e == ENOSPC || e == EDQUOT || e == EFBIG || e == EROFS;
                return {write ? TCopyResult::WriteFailed : TCopyResult::ReadFailed, e, result.copied};
            }
            started = true;
            left -= copied;
            result.copied += copied;
        }
        // When nothing was copied the descriptors are where they were.
    }
#endif
    // Also reached when the kernel copy returned 0 before the end. Some file systems do that
    // although there is data, so a plain read decides: if it gives nothing either, left stays
    // above 0 and the result is SizeChanged.
    if (left > 0) {
        QByteArray block(1 << 20, Qt::Uninitialized);
        while (left > 0) {
            const qint64 got = from.read(block.data(), std::min<qint64>(left, block.size()));
            // The code is fetched in the return itself, before another system call can overwrite
            // it.
            if (got < 0)
                return {TCopyResult::ReadFailed, LastSystemError(), result.copied};
            if (got == 0)
                break;
            if (to.write(block.constData(), got) != got)
                return {TCopyResult::WriteFailed, LastSystemError(), result.copied};
            left -= got;
            result.copied += got;
        }
    }
    if (left > 0) {
        result.kind = TCopyResult::SizeChanged;
        return result;
    }
    // Nothing beyond the size the file had: a file still being written is not followed.
    char extra = 0;
    // The position is now just behind the last byte copied, so a single byte that can still be
    // read proves that the file is longer than size. The length is asked as well, so either sign
    // is enough.
    if (OpenFileSize(from) > size || from.read(&extra, 1) > 0)
        result.kind = TCopyResult::SizeChanged;
    return result;
}

// Holds the code of the latest system call on this thread. Call it right after the failure, since
// even a close in between can change it.
int LastSystemError()
{
#ifdef Q_OS_WIN
    return int(GetLastError());
#else
    return errno;
#endif
}

namespace {
// What a system error means for a folder or file the user chose, the same on every platform.
enum class TCause { Other, NoRight, ReadOnlyDisk, DiskFull, TooLarge, Missing, NotFolder, Exists };

// Folds the system's many codes into the few causes that have a message of their own, so both
// platforms say the same thing. A file held open by another program (ERROR_SHARING_VIOLATION)
// counts as a missing right.
TCause causeOf(int systemError)
{
#ifdef Q_OS_WIN
    switch (DWORD(systemError)) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return TCause::NoRight;
    case ERROR_WRITE_PROTECT:
        return TCause::ReadOnlyDisk;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return TCause::DiskFull;
    case ERROR_FILE_TOO_LARGE:
        return TCause::TooLarge;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return TCause::Missing;
    case ERROR_DIRECTORY:
        return TCause::NotFolder;
    // Windows has two codes for this: creating a file gives the first, creating a folder the
    // second.
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return TCause::Exists;
    default:
        return TCause::Other;
    }
#else
    switch (systemError) {
    case EACCES:
    case EPERM:
        return TCause::NoRight;
    case EROFS:
        return TCause::ReadOnlyDisk;
    case ENOSPC:
    case EDQUOT:
        return TCause::DiskFull;
    case EFBIG:
        return TCause::TooLarge;
    case ENOENT:
        return TCause::Missing;
    case ENOTDIR:
        return TCause::NotFolder;
    case EEXIST:
        return TCause::Exists;
    default:
        return TCause::Other;
    }
#endif
}
} // namespace

// The known causes get fixed wording; the rest gets the system's own message. Some texts speak of
// folders and of writing, as ENOENT reads "the folder does not exist", so this suits errors of a
// target and not those of reading a file.
QString SystemErrorText(int systemError)
{
    switch (causeOf(systemError)) {
    case TCause::NoRight:
        return QStringLiteral("沒有寫入權限");
    case TCause::ReadOnlyDisk:
        return QStringLiteral("位於唯讀的磁碟");
    case TCause::DiskFull:
        return QStringLiteral("磁碟空間不足");
    case TCause::TooLarge:
        return QStringLiteral("檔案大小超過系統限制");
    case TCause::Missing:
        return QStringLiteral("資料夾不存在");
    case TCause::NotFolder:
        return QStringLiteral("該名稱已是一個檔案，不是資料夾");
    case TCause::Exists:
        return QStringLiteral("同名的檔案已存在");
    case TCause::Other:
        break;
    }
#ifdef Q_OS_WIN
    // FormatMessageW allocates the buffer itself, so it has to go back through LocalFree. When the
    // code has no message the buffer stays null, which LocalFree accepts, and the number is shown
    // instead. The message ends with a line break, which trimmed removes.
    wchar_t* buffer = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, DWORD(systemError), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text =
        n ? QString::fromWCharArray(buffer, int(n)).trimmed() : QStringLiteral("系統錯誤 %1").arg(systemError);
    LocalFree(buffer);
    return text;
#else
    // Code 0 means that no error was recorded; strerror would call that a success in the middle of
    // an error message.
    if (systemError == 0)
        return QStringLiteral("原因不明");
    return QString::fromLocal8Bit(std::strerror(systemError));
#endif
}

// Finds out by trying: the folder is created if it is missing, then a small file is made in it and
// removed. nullopt means that both worked. Permission bits alone would not show a full disk or a
// read-only mount. A folder made on the way stays, also when the later test fails.
std::optional<QString> FolderWriteProblem(const QString& folder)
{
    QString dir = folder;
    // Stops at one character, so that the root folder "/" is not cut down to nothing.
    while (dir.size() > 1 && (dir.endsWith(u'/') || dir.endsWith(u'\\')))
        dir.chop(1);
    const QFileInfo info(dir);
    if (info.exists() && !info.isDir())
        return QStringLiteral("該名稱已是一個檔案，不是資料夾");
    if (!info.exists()) {
        // The nearest folder that exists is the one that refuses.
        QString parent = dir;
        // Climbs until something exists: for "/data/a/b" with only "/data" there, parent ends as
        // "/data". The second condition ends the loop at a path that is its own parent, such as
        // "/".
        while (!QFileInfo(parent).exists() && parent != QFileInfo(parent).path())
            parent = QFileInfo(parent).path();
        if (!QFileInfo(parent).isDir())
            return QStringLiteral("資料夾無法建立：") + QDir::toNativeSeparators(parent) +
                   QStringLiteral(" 不是資料夾");
        if (!QDir().mkpath(dir)) {
            // The parent exists and is a folder, so this call goes straight to the probe file and
            // does not call itself again. If it finds no fault with the parent, only the general
            // message is left.
            if (const std::optional<QString> cause = FolderWriteProblem(parent))
                return QStringLiteral("資料夾無法建立：") + QDir::toNativeSeparators(parent) + u' ' + *cause;
            return QStringLiteral("資料夾無法建立");
        }
    }
    // The random name, together with CREATE_NEW or O_EXCL below, keeps the test from ever touching
    // a file that is already there.
    const QString probe = dir + QStringLiteral("/x01probe-") +
                          QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".tmp");
#ifdef Q_OS_WIN
    // Deleting on close is agreed when the file is made, so nothing is left behind even if the
    // program dies before CloseHandle.
    HANDLE h =
        CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(probe).utf16()), GENERIC_WRITE | DELETE,
                    0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return SystemErrorText(int(GetLastError()));
    CloseHandle(h);
#else
    const int fd = ::open(QFile::encodeName(probe).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Saved before the stat below, which may change errno.
        const int e = errno;
        struct stat st
        {
        };
        if ((e == EACCES || e == EPERM) && ::stat(QFile::encodeName(dir).constData(), &st) == 0 &&
            st.st_uid != ::geteuid()) {
            // Another user's folder that only they may write: say whose, so that it can be put right.
            const QString owner = QFileInfo(dir).owner();
            // The owner is given by name, or by number when the system has no name for it. The
            // mode is shown in octal with four digits: 755 becomes "0755".
            return SystemErrorText(e) + QStringLiteral("：資料夾屬於另一個使用者 %1，權限 %2")
                                            .arg(owner.isEmpty() ? QString::number(st.st_uid) : owner)
                                            .arg(QString::number(st.st_mode & 07777, 8).rightJustified(4, u'0'));
        }
        return SystemErrorText(e);
    }
    ::close(fd);
    ::unlink(QFile::encodeName(probe).constData());
#endif
    return std::nullopt;
}

#ifndef Q_OS_WIN
namespace {
// Walks the folder with the system's raw bytes, since Qt cannot list these names faithfully.
// decodable is handed down: once one folder on the path fails the test, everything below it counts
// as undecodable too, because its full path can no longer be written as text.
void collectUndecodable(const QByteArray& folder, bool decodable, bool recursive, const QByteArray& suffix,
                        QStringList& out)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + '/' + name;
        // Qt's own test: a name it cannot turn into text and back.
        const bool nameDecodable = decodable && QFile::encodeName(QFile::decodeName(name)) == name;
        struct stat st
        {
        };
        // lstat does not follow links, so a link to a folder is not entered and a loop of links
        // cannot trap the recursion.
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (recursive)
                collectUndecodable(path, nameDecodable, recursive, suffix, out);
            continue;
        }
        // The ending is compared without regard to the case of Latin letters, so ".TXT" matches
        // ".txt".
        if (nameDecodable || !name.toLower().endsWith(suffix.toLower()))
            continue;
        // A link counts when it leads to something that exists and is no folder; a dangling one is
        // passed over.
        if (S_ISLNK(st.st_mode) && (::stat(path.constData(), &st) != 0 || S_ISDIR(st.st_mode)))
            continue;
        // Good for showing to the user only: the text does not turn back into the bytes of the
        // name, so the file cannot be opened through it.
        out.append(QFile::decodeName(path));
    }
    ::closedir(dir);
}
} // namespace
#endif

// Gives the files that the normal Qt listing would lose. The folder passed in counts as decodable
// itself, since it came as text. On Windows names are UTF-16 and the list is empty.
QStringList UndecodableFiles(const QString& folder, bool recursive, const QByteArray& suffix)
{
    QStringList found;
#ifndef Q_OS_WIN
    QString f = folder;
    while (f.size() > 1 && f.endsWith(u'/'))
        f.chop(1);
    collectUndecodable(QFile::encodeName(f), true, recursive, suffix, found);
#else
    Q_UNUSED(folder);
    Q_UNUSED(recursive);
    Q_UNUSED(suffix);
#endif
    return found;
}

// True for a free name and for a regular file that may be replaced. A dangling link does not exist
// for Qt but is a link, so it passes the first test by and is refused by the second. Outside
// Windows the file's own state does not matter, since a rename needs rights on the folder.
bool CanReplaceFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (!info.isFile())
        return false;
#ifdef Q_OS_WIN
    // Replacing needs what deleting needs: no handle open without delete sharing.
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), DELETE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    CloseHandle(h);
#endif
    return true;
}

bool IsHidden(const QString& path)
{
#ifdef Q_OS_WIN
    const DWORD a = GetFileAttributesW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()));
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_HIDDEN);
#else
    Q_UNUSED(path);
    return false;
#endif
}

// Changes the one bit and keeps the other attributes as they are. Other systems have no such
// attribute, so the answer there is false and nothing happens.
bool SetHidden(const QString& path, bool hidden)
{
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(path); // keeps the wide text alive
    const auto* w = reinterpret_cast<const wchar_t*>(native.utf16());
    const DWORD a = GetFileAttributesW(w);
    if (a == INVALID_FILE_ATTRIBUTES)
        return false;
    return SetFileAttributesW(w, hidden ? (a | FILE_ATTRIBUTE_HIDDEN) : (a & ~DWORD(FILE_ATTRIBUTE_HIDDEN)));
#else
    Q_UNUSED(path);
    Q_UNUSED(hidden);
    return false;
#endif
}

// Outside Windows this looks at the owner's write bit, not at whether the present user could
// write. A missing file is not read-only on either side.
bool IsReadOnly(const QString& path)
{
#ifdef Q_OS_WIN
    const DWORD a = GetFileAttributesW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()));
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
#else
    const QFileInfo info(path);
    return info.exists() && !(info.permissions() & QFileDevice::WriteOwner);
#endif
}

// Touches the owner's write permission only; the bits of the group and of others stay as they
// were. False when the file is missing or the change is refused.
bool SetReadOnly(const QString& path, bool readOnly)
{
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(path); // keeps the wide text alive
    const auto* w = reinterpret_cast<const wchar_t*>(native.utf16());
    const DWORD a = GetFileAttributesW(w);
    if (a == INVALID_FILE_ATTRIBUTES)
        return false;
    return SetFileAttributesW(w, readOnly ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~DWORD(FILE_ATTRIBUTE_READONLY)));
#else
    QFile file(path);
    if (!file.exists())
        return false;
    QFileDevice::Permissions p = file.permissions();
    if (readOnly)
        p &= ~QFileDevice::Permissions(QFileDevice::WriteOwner | QFileDevice::WriteUser);
    else
        p |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    return file.setPermissions(p);
#endif
}

// On Windows this clears the hidden, system and read-only marks in one go; elsewhere only the
// write permission has to come back.
bool SetNormalAttributes(const QString& path)
{
#ifdef Q_OS_WIN
    return SetFileAttributesW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                              FILE_ATTRIBUTE_NORMAL);
#else
    return SetReadOnly(path, false);
#endif
}

#ifdef Q_OS_WIN
namespace {
std::wstring nativePath(const QString& path) { return QDir::toNativeSeparators(path).toStdWString(); }

// Volume serial number and file index together identify a file on Windows. The comparison holds
// because both handles are open: the index of a deleted file can be used again only after the last
// handle is closed.
bool sameFile(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION ia{};
    BY_HANDLE_FILE_INFORMATION ib{};
    return GetFileInformationByHandle(a, &ia) && GetFileInformationByHandle(b, &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
}

// Locks just the first byte, which works on an empty file as well, and fails at once instead of
// waiting. It serves as a lock on the whole file only because both Create and TryTake ask for the
// same byte.
bool lockHandle(HANDLE h)
{
    OVERLAPPED at{};
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}
} // namespace

// Fails when the name is taken, so a caller never gets hold of a file that someone else put there
// first.
bool CreateOwnerOnlyFile(const QString& path)
{
    // The folder's inherited ACL already limits the file to its user.
    HANDLE h = CreateFileW(nativePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

bool CreateOwnerOnlyFolder(const QString& path) { return CreateDirectoryW(nativePath(path).c_str(), nullptr); }

bool CreateSharedFolder(const QString& path) { return CreateDirectoryW(nativePath(path).c_str(), nullptr); }

// Frees the lock but leaves the file in place; removing it is the work of RemoveAndRelease, after
// which m_handle is null and nothing is left to do here.
FileLock::~FileLock()
{
    if (m_handle)
        CloseHandle(static_cast<HANDLE>(m_handle));
}

// Sharing for deletion is needed for the object's own sake: RemoveAndRelease deletes the file
// while this handle is still open. The name must be new, so null also means that the file exists
// already.
std::unique_ptr<FileLock> FileLock::Create(const QString& path)
{
    HANDLE h = CreateFileW(nativePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    // The object owns the handle from here on, so the early return below closes it through the
    // destructor.
    std::unique_ptr<FileLock> lock(new FileLock);
    lock->m_path = path;
    lock->m_handle = h;
    if (!lockHandle(h) || !lock->NamesFile())
        return nullptr;
    return lock;
}

// Takes over a lock file that exists, without waiting. heldElsewhere turns true only when another
// holder is the reason for the failure; a missing file or missing rights leave it false, so a
// caller can tell a live owner from a leftover.
std::unique_ptr<FileLock> FileLock::TryTake(const QString& path, bool* heldElsewhere)
{
    if (heldElsewhere)
        *heldElsewhere = false;
    HANDLE h = CreateFileW(nativePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (heldElsewhere)
            *heldElsewhere = GetLastError() == ERROR_SHARING_VIOLATION;
        return nullptr;
    }
    std::unique_ptr<FileLock> lock(new FileLock);
    lock->m_path = path;
    lock->m_handle = h;
    if (!lockHandle(h)) {
        if (heldElsewhere)
            *heldElsewhere = GetLastError() == ERROR_LOCK_VIOLATION;
        return nullptr;
    }
    // Another process may have removed the file between the open and the lock. The lock would then
    // sit on a file that no name leads to, and a second process could lock a new file of the same
    // name.
    if (!lock->NamesFile())
        return nullptr;
    return lock;
}

// Compares the file held with the file that now has the name. Access 0 asks for the file's data
// only as far as identity goes, and the link flag makes a link put in the file's place count as a
// different file.
bool FileLock::NamesFile() const
{
    HANDLE other = CreateFileW(nativePath(m_path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (other == INVALID_HANDLE_VALUE)
        return false;
    const bool same = sameFile(static_cast<HANDLE>(m_handle), other);
    CloseHandle(other);
    return same;
}

void FileLock::RemoveAndRelease()
{
    // Deleted while the lock is still held, so nobody can take it over in between. The object
    // holds nothing afterwards and this must not be called again.
    DeleteFileW(nativePath(m_path).c_str()); // gone for good once the handle below is closed
    CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

namespace {
void (*g_interruptCleanup)() = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Runs on a thread of its own, not in a signal context; the default handler then ends the process.
        if (g_interruptCleanup)
            g_interruptCleanup();
        return FALSE;
    default:
        return FALSE;
    }
}
} // namespace

void InstallInterruptCleanup(void (*cleanup)())
{
    // The first clean-up stays for the life of the process; later calls change nothing.
    if (g_interruptCleanup)
        return;
    // Set before the handler is registered, so an event that arrives at once already finds it.
    g_interruptCleanup = cleanup;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

#else

bool CreateOwnerOnlyFile(const QString& path)
{
    // O_EXCL refuses a name that exists, a link included, so the file is certainly a new one of
    // this user.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    // The mode is given explicitly: a umask can only narrow it, but make sure nothing wider got through.
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
    return true;
}

bool CreateOwnerOnlyFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), S_IRWXU) != 0)
        return false;
    ::chmod(name.constData(), S_IRWXU);
    return true;
}

// The final mode is 1777, as on the system's temporary folder: everyone may add entries, but the
// sticky bit lets only the owner of an entry, the owner of the folder or the administrator remove
// them.
bool CreateSharedFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), S_IRWXU) != 0)
        return false;
    // Made for the owner first, opened to all only once the sticky bit is on it (a umask would narrow the mode).
    ::chmod(name.constData(), S_ISVTX | S_IRWXU | S_IRWXG | S_IRWXO);
    return true;
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the last descriptor drops the lock
}

// The same promise as on Windows, kept with flock. That lock belongs to this one opening of the
// file, so a second TryTake is refused even inside the same process, and O_CLOEXEC keeps programs
// started meanwhile from holding it on.
std::unique_ptr<FileLock> FileLock::Create(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<FileLock> lock(new FileLock);
    lock->m_path = path;
    lock->m_fd = fd;
    // Between the creation and the lock another process may have taken the file for a stale one and removed it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !lock->NamesFile())
        return nullptr;
    return lock;
}

std::unique_ptr<FileLock> FileLock::TryTake(const QString& path, bool* heldElsewhere)
{
    if (heldElsewhere)
        *heldElsewhere = false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<FileLock> lock(new FileLock);
    lock->m_path = path;
    lock->m_fd = fd;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK is flock's answer when another holder has the lock; other errors say nothing
        // about a holder.
        if (heldElsewhere)
            *heldElsewhere = errno == EWOULDBLOCK;
        return nullptr;
    }
    if (!lock->NamesFile())
        return nullptr;
    return lock;
}

// Device and inode number together identify a file. fstat looks at the file held, lstat at the
// name without following a link, so a removed, renamed or replaced file gives false.
bool FileLock::NamesFile() const
{
    struct stat held
    {
    };
    struct stat named
    {
    };
    return ::fstat(m_fd, &held) == 0 && ::lstat(QFile::encodeName(m_path).constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The name goes first and the lock second. A process that has the old file open and gets the lock
// after the close finds in NamesFile that the name is gone, and gives up.
void FileLock::RemoveAndRelease()
{
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
}

namespace {
void (*g_interruptCleanup)() = nullptr;
// The signal handler writes to end 1, the watcher thread reads from end 0. The one byte sent is
// the signal's number.
int g_interruptPipe[2] = {-1, -1};

// Only an async-signal-safe write here: the clean-up itself runs on the watcher thread.
extern "C" void onInterruptSignal(int signal)
{
    // The handler can interrupt any code, also code about to read errno after a call of its own,
    // so the value is put back.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_interruptPipe[1], &byte, 1);
    errno = saved;
}

// Sleeps in the read until a signal's byte arrives, then runs the clean-up on an ordinary thread,
// where locks and memory may be used.
void watchInterrupts()
{
    for (;;) {
        unsigned char byte = 0;
        const ssize_t got = ::read(g_interruptPipe[0], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1)
            return;
        if (g_interruptCleanup)
            g_interruptCleanup();
        // End as the signal would have, so that the parent sees the usual status.
        const int signal = byte;
        struct sigaction action
        {
        };
        // The handler is replaced by the default action and the signal is unblocked for this
        // thread, which may have inherited a mask that blocks it. The kill then ends the process,
        // and the pause keeps this thread from going round again before that happens.
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        ::kill(::getpid(), signal);
        ::pause();
    }
}
} // namespace

void InstallInterruptCleanup(void (*cleanup)())
{
    if (g_interruptCleanup || ::pipe2(g_interruptPipe, O_CLOEXEC) != 0)
        return;
    g_interruptCleanup = cleanup;
    try {
        // The watcher starts before any handler is installed, so a signal that is caught always
        // has a reader at the pipe.
        std::thread(watchInterrupts).detach();
    } catch (const std::system_error&) {
        return; // no watcher: the signals keep their default
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // The present action is only read here, so that it can be looked at before it is replaced.
        struct sigaction previous
        {
        };
        ::sigaction(signal, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN)
            continue; // e.g. started with nohup, or in the background by a shell
        struct sigaction action
        {
        };
        action.sa_handler = onInterruptSignal;
        sigemptyset(&action.sa_mask);
        // Lets system calls that the signal interrupts go on, so the rest of the program does not
        // see spurious errors while the watcher cleans up.
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}
#endif

bool StartProgram(const QString& program, const QStringList& arguments, const QString& workingFolder)
{
    return QProcess::startDetached(program, arguments, workingFolder);
}

// The caller gives the parameters twice, as one text and as a list, because each platform uses
// only one of them. Windows receives the text exactly as written, with no quoting added by Qt.
// Both forms therefore have to mean the same.
bool StartProgramWithParameters(const QString& program, const QString& parameterText, const QStringList& arguments)
{
#ifdef Q_OS_WIN
    Q_UNUSED(arguments);
    QProcess process;
    process.setProgram(QDir::toNativeSeparators(program));
    process.setNativeArguments(parameterText);
    return process.startDetached();
#else
    Q_UNUSED(parameterText);
    return QProcess::startDetached(program, arguments);
#endif
}

bool OpenInDefaultProgram(const QString& pathOrUrl)
{
    if (g_openOverride)
        return g_openOverride(pathOrUrl);
    // The "://" decides: a path such as "C:/a/b.txt" has only ":/" and is opened as a local file.
    const QUrl url = pathOrUrl.contains(QStringLiteral("://")) ? QUrl(pathOrUrl) : QUrl::fromLocalFile(pathOrUrl);
    return QDesktopServices::openUrl(url);
}

void SetOpenOverride(std::function<bool(const QString&)> opener) { g_openOverride = std::move(opener); }

// The result always ends with a slash, so callers can append a file name directly.
QString SystemTempDir()
{
    QString dir = QDir::tempPath();
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

// Milliseconds from a clock that setting the time does not move; the starting point is arbitrary,
// so only differences mean something. Two seconds and 500,000,000 ns give 2500.
quint64 TickCount()
{
#ifdef Q_OS_WIN
    return GetTickCount64();
#else
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<quint64>(ts.tv_sec) * 1000u + static_cast<quint64>(ts.tv_nsec) / 1000000u;
#endif
}

void DebuggerOutput(const QString& text)
{
#ifdef Q_OS_WIN
    OutputDebugStringW(reinterpret_cast<const wchar_t*>(text.utf16()));
#else
    Q_UNUSED(text);
#endif
}

namespace {
// Chooses the form by where the stream goes. A Windows console gets UTF-16, which shows Chinese
// whatever its code page is; a file or pipe gets UTF-8. Elsewhere it is UTF-8 in both cases.
// Errors end the writing silently.
void writeStandard(bool error, const QString& text)
{
    if (text.isEmpty())
        return;
#ifdef Q_OS_WIN
    HANDLE handle = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    // A program without a console may have no standard handles at all; the text is then dropped.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0;
    // This call succeeds only for a real console, which makes it the test for redirected output.
    if (GetConsoleMode(handle, &mode)) {
        const auto* w = reinterpret_cast<const wchar_t*>(text.utf16());
        DWORD left = DWORD(text.size());
        // The console may take less than the whole text in one call, so the rest is offered again
        // until nothing is left.
        while (left > 0) {
            DWORD written = 0;
            if (!WriteConsoleW(handle, w, left, &written, nullptr) || written == 0)
                return;
            w += written;
            left -= written;
        }
        return;
    }
    // Anything else gets the bytes unchanged; the C runtime's buffers are emptied first to keep the order.
    fflush(error ? stderr : stdout);
    const QByteArray bytes = text.toUtf8();
    const char* p = bytes.constData();
    DWORD left = DWORD(bytes.size());
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, p, left, &written, nullptr) || written == 0)
            return;
        p += written;
        left -= written;
    }
#else
    const QByteArray bytes = text.toUtf8();
    FILE* stream = error ? stderr : stdout;
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    fflush(stream);
#endif
}

// A write-only device whose UTF-8 bytes go to writeStandard (a stateful decoder: a character split between
// two writes comes out whole).
class StandardDevice : public QIODevice
{
public:
    // Text: "\n" is written as the platform's line end.
    explicit StandardDevice(bool error) : m_error(error)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::Text);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        writeStandard(m_error, m_decoder.decode(QByteArrayView(data, size)));
        // Reports all bytes as taken even when the decoder still holds the start of a character. A
        // smaller number would make the caller send those bytes a second time.
        return size;
    }

private:
    bool m_error;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};
} // namespace

void WriteStdout(const QString& text) { writeStandard(false, text); }
void WriteStderr(const QString& text) { writeStandard(true, text); }

// One device for the whole process, made on first use; callers must not delete it. Sharing it also
// keeps a half-received character in one decoder.
QIODevice* StdoutDevice()
{
    static StandardDevice device(false);
    return &device;
}

QIODevice* StderrDevice()
{
    static StandardDevice device(true);
    return &device;
}

// Windows shells pass patterns on as typed, other shells expand them before the program starts, so
// only Windows has work to do. "in\*.txt" becomes "in\a.txt" and "in\b.txt", sorted by name
// without regard to case.
QStringList ExpandWildcards(const QStringList& arguments)
{
#ifdef Q_OS_WIN
    QStringList out;
    for (const QString& argument : arguments) {
        const QString name = QDir::fromNativeSeparators(argument);
        const qsizetype slash = name.lastIndexOf(u'/');
        // Without a slash lastIndexOf gives -1, so the pattern starts at 0 and is the whole
        // argument.
        const QString pattern = name.mid(slash + 1);
        // Only the last part may hold a pattern; an option is never one.
        if (argument.startsWith(QStringLiteral("--")) || !(pattern.contains(u'*') || pattern.contains(u'?')) ||
            name.left(slash + 1).contains(u'*') || name.left(slash + 1).contains(u'?')) {
            out.append(argument);
            continue;
        }
        const QString folder = slash >= 0 ? name.left(slash + 1) : QString();
        const QStringList matches =
            QDir(folder.isEmpty() ? QStringLiteral(".") : folder)
                .entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
        // A pattern that matches nothing stays as typed, so the caller still sees it instead of an
        // argument that vanished.
        if (matches.isEmpty()) {
            out.append(argument);
            continue;
        }
        for (const QString& match : matches)
            out.append(QDir::toNativeSeparators(folder + match));
    }
    return out;
#else
    return arguments;
#endif
}

// The override runs first, but if it returns the process ends all the same; a handler that wants
// to go on has to leave by an exception. exit runs the static destructors, unlike EndProcess on
// Windows.
void TerminateProgram(int exitCode)
{
    if (g_terminateOverride)
        g_terminateOverride(exitCode);
    std::exit(exitCode);
}

void SetTerminateOverride(std::function<void(int)> handler) { g_terminateOverride = std::move(handler); }

// True means that the name is free afterwards, also when there was nothing to remove. What a link
// points to is never touched. A real folder with something in it stays, and the answer is then
// false.
bool RemoveEntryNoFollow(const QString& path)
{
#ifdef Q_OS_WIN
    const std::wstring w = QDir::toNativeSeparators(path).toStdWString();
    const DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        return true;
    if (a & FILE_ATTRIBUTE_DIRECTORY) // a folder link or junction: removes the link only
        RemoveDirectoryW(w.c_str());
    else {
        // Windows refuses to delete a read-only file, so the mark is taken off first.
        if ((a & FILE_ATTRIBUTE_READONLY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT))
            SetFileAttributesW(w.c_str(), a & ~DWORD(FILE_ATTRIBUTE_READONLY));
        DeleteFileW(w.c_str());
    }
    // The name itself is looked at again, so the result does not depend on which of the calls
    // above ran.
    return GetFileAttributesW(w.c_str()) == INVALID_FILE_ATTRIBUTES;
#else
    // unlink needs no write permission on the entry itself, so nothing is changed before.
    const QByteArray native = QFile::encodeName(path);
    if (::unlink(native.constData()) == 0 || errno == ENOENT)
        return true;
    struct stat st
    {
    };
    // Reached when unlink failed, for example on a folder. If the entry has gone in the meantime,
    // the aim is met all the same.
    return ::lstat(native.constData(), &st) != 0 && errno == ENOENT;
#endif
}

// False tells the caller that nothing was shown and that the text has to reach the user in some
// other way.
bool ShowSystemErrorBox(const QString& caption, const QString& text)
{
#ifdef Q_OS_WIN
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.utf16()),
                reinterpret_cast<const wchar_t*>(caption.utf16()), MB_OK | MB_ICONERROR | MB_TASKMODAL);
    return true;
#else
    Q_UNUSED(caption);
    Q_UNUSED(text);
    return false;
#endif
}

void ExcludeCurrentFolderFromLibrarySearch()
{
#ifdef Q_OS_WIN
    SetDllDirectoryW(L"");
#endif
}

void EndProcess(int code)
{
#ifdef Q_OS_WIN
    // TerminateProcess runs no exit handlers and no destructors, so text still in the C runtime's
    // buffers would be lost without this flush. On other systems the function does nothing and
    // returns, and callers have to allow for that.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(code));
#else
    Q_UNUSED(code);
#endif
}

void AnnounceRunningFromProgramFolder()
{
#ifdef Q_OS_WIN
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    // Searches backwards for the last separator: "C:\Apps\X\x.exe" leaves "C:\Apps\X", which ends
    // as "c:/apps/x" in the name. When the path could not be read, nothing is announced.
    const std::size_t slash = n == 0 || n >= path.size() ? std::wstring::npos : path.find_last_of(L'\\', n);
    if (slash == std::wstring::npos)
        return;
    path.resize(slash);
    // The installer spells the folder the same way: long names, lower case.
    std::wstring folder(32768, L'\0');
    const DWORD length = GetLongPathNameW(path.c_str(), folder.data(), DWORD(folder.size()));
    if (length == 0 || length >= folder.size())
        folder = path;
    else
        folder.resize(length);
    CharLowerBuffW(folder.data(), DWORD(folder.size()));
    // After the "Global\" prefix a kernel object's name may not hold a backslash, so the
    // separators have to change.
    std::replace(folder.begin(), folder.end(), L'\\', L'/');
    // Never closed: the system closes it when the process ends. Without it (a name too long, no rights) the
    // program still runs; only the installer cannot see it.
    CreateMutexW(nullptr, FALSE, (L"Global\\X01Verifier:" + folder).c_str());
#endif
}

#ifdef Q_OS_WIN
namespace {
// A symbolic link or junction, not any reparse point (a cloud file's placeholder is one too).
bool isLinkEntry(const QString& path)
{
    const QFileInfo info(path);
    return info.isSymbolicLink() || info.isJunction();
}
} // namespace
#endif

// A missing file, section or key, a link and a failed read all give empty text, so this cannot
// tell an empty value from an absent one. Outside Windows the value's bytes are read as code page
// 950, the encoding in which WriteProfileStrings stores them.
QString ReadProfileString(const QString& file, const QString& section, const QString& key)
{
#ifdef Q_OS_WIN
    const std::wstring path = QDir::toNativeSeparators(file).toStdWString();
    if (isLinkEntry(file))
        return {};
    std::wstring buffer(4096, L'\0');
    const DWORD n = GetPrivateProfileStringW(section.toStdWString().c_str(), key.toStdWString().c_str(), L"",
                                             buffer.data(), DWORD(buffer.size()), path.c_str());
    return QString::fromWCharArray(buffer.data(), int(n));
#else
    QByteArray text;
    struct stat st
    {
    };
    if (readProfileFile(file, text, st) != TProfileRead::Read)
        return {};
    const auto value = ProfileIni::Value(text, section.toLatin1(), key.toLatin1());
    return value ? FromAnsi(*value) : QString();
#endif
}

// Sets several keys of one section. On Windows the system writes them one by one, so a failure can
// leave some of them changed; elsewhere the whole text is built first and replaces the file in one
// step, so either all are changed or none.
TProfileWrite WriteProfileStrings(const QString& file, const QString& section,
                                  const QList<std::pair<QString, QString>>& keyValues)
{
#ifdef Q_OS_WIN
    const std::wstring path = QDir::toNativeSeparators(file).toStdWString();
    if (isLinkEntry(file))
        return TProfileWrite::Link;
    const DWORD a = GetFileAttributesW(path.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
        return TProfileWrite::ReadOnly;
    bool ok = true;
    for (const auto& [key, value] : keyValues) {
        QString clean = value;
        // A line break inside a value would start a new line of the file and be read as another
        // entry.
        clean.remove(u'\r').remove(u'\n');
        // The call stands before "&& ok", so the remaining keys are still written after one has
        // failed.
        ok = WritePrivateProfileStringW(section.toStdWString().c_str(), key.toStdWString().c_str(),
                                        clean.toStdWString().c_str(), path.c_str()) &&
             ok;
    }
    return ok ? TProfileWrite::Written : TProfileWrite::Failed;
#else
    // The other writers of the file are this product's programs: they take the same lock, so no one's edit of
    // another key is lost between reading and renaming.
    QLockFile lock(file + QStringLiteral(".lock"));
    // Times are in milliseconds: a lock file older than 30 seconds may be taken for a leftover and
    // broken, and a live one is waited for up to 10 seconds.
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(10000))
        return TProfileWrite::Failed;
    QByteArray before;
    struct stat st
    {
    };
    // Read only once the lock is held, since an earlier copy could miss another program's edit and
    // then overwrite it.
    const TProfileRead read = readProfileFile(file, before, st);
    if (read == TProfileRead::Link)
        return TProfileWrite::Link;
    if (read != TProfileRead::Read && read != TProfileRead::Missing)
        return TProfileWrite::Failed;
    const bool exists = read == TProfileRead::Read;
    const QByteArray name = QFile::encodeName(file);
    if (exists) {
        // Read-only for everyone counts for the administrator too.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(name.constData(), W_OK) != 0)
            return TProfileWrite::ReadOnly;
        // Only the administrator can hand the new file back to another user with fchown, so anyone
        // else would change the file's owner by replacing it.
        if (st.st_uid != ::geteuid() && ::geteuid() != 0)
            return TProfileWrite::OtherOwner;
    }
    QByteArray after = before;
    // Each pair is applied to the text the one before it left, so the order of the list counts.
    for (const auto& [key, value] : keyValues)
        after = ProfileIni::SetValue(after, section.toLatin1(), key.toLatin1(), ToAnsi(value));
    // Nothing to change means that the file keeps its time and identity. A missing file goes on
    // even with equal texts, so that it is created.
    if (after == before && exists)
        return TProfileWrite::Written;
    // A new file beside it, renamed over the name: the name is replaced, never followed; the new file takes the
    // old one's mode and owner (a new file gets the usual mode for the user's umask).
    const QByteArray temporary = name + ".x01tmp" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    // While it replaces an existing file, the new one is open to its owner only, so the contents
    // are never more widely readable than the old file's mode allowed.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          exists ? S_IRUSR | S_IWUSR : 0666);
    if (fd < 0)
        return TProfileWrite::Failed;
    bool ok = writeAll(fd, after);
    // The owner is set before the mode, because a change of owner can clear the special bits that
    // the mode brings back.
    if (ok && exists)
        ok = ::fchown(fd, st.st_uid, st.st_gid) == 0 && ::fchmod(fd, st.st_mode & 07777) == 0;
    // The data has to be on the disk before the rename, or a crash could leave the name on an
    // unfinished file. The call stands before "&& ok" here and on the close, so the descriptor is
    // closed after a failure too.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.constData(), name.constData()) != 0) {
        ::unlink(temporary.constData());
        return TProfileWrite::Failed;
    }
    return TProfileWrite::Written;
#endif
}

// Terminal

#ifndef Q_OS_WIN
namespace {
// Signal handlers get no argument of ours, so the terminal's two states and the earlier handlers
// live in globals. They serve one prompt at a time.
termios g_savedTerminal{};
termios g_silentTerminal{};
struct sigaction g_previousActions[3];
// The order matters: the index into this list is also the index of the saved action in
// g_previousActions.
const int kInterrupts[3] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previousStop
{
};
struct sigaction g_previousContinue
{
};

// Gives the terminal its echo back, then lets the signal do what it did before.
extern "C" void restoreTerminalAndReraise(int signal)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    for (int i = 0; i < 3; ++i)
        if (kInterrupts[i] == signal)
            sigaction(signal, &g_previousActions[i], nullptr);
    // The signal is blocked while its own handler runs, so it is delivered again on return, this
    // time to the action restored above.
    raise(signal);
}

// Ctrl-Z at the prompt: the shell gets its terminal back as it was, and the stop happens as usual once the
// handler returns (the signal is blocked until then).
extern "C" void restoreTerminalAndStop(int)
{
    const int saved = errno;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    struct sigaction stop
    {
    };
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    raise(SIGTSTP);
    errno = saved;
}

// Continued (fg): the echo goes off again, and the next Ctrl-Z is caught again.
extern "C" void silenceTerminalAgain(int)
{
    const int saved = errno;
    struct sigaction stop
    {
    };
    stop.sa_handler = restoreTerminalAndStop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &stop, nullptr);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_silentTerminal);
    errno = saved;
}
} // namespace
#endif

// Stops the C runtime on Windows from turning "\n" into "\r\n", which would otherwise add a second
// carriage return to text that already has its line ends.
void UseBinaryStdStreams()
{
#ifdef Q_OS_WIN
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
}

bool StdinIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

// Asks for a line without showing what is typed. nullopt means that there was no answer: no
// terminal, the end of the input, or Ctrl-C on Windows; pressing Enter alone gives empty text. The
// prompt goes to the error stream, so redirected output stays free of it.
std::optional<QString> ReadSecretFromTerminal(const QString& prompt)
{
    if (!StdinIsTerminal())
        return std::nullopt;
#ifdef Q_OS_WIN
    writeStandard(true, prompt); // the local code page would lose the Chinese
    // _getwch reads without echo and leaves the console's mode alone; Ctrl-C comes as character 3.
    QString text;
    int c = _getwch();
    for (; c != L'\r' && c != L'\n' && c != WEOF && c != 3; c = _getwch())
        text.append(QChar(c));
    // The Enter key is not echoed either, so the cursor has to be moved on by hand.
    writeStandard(true, QStringLiteral("\n"));
    if (c == 3)
        return std::nullopt;
    return text;
#else
    fputs(prompt.toUtf8().constData(), stderr);
    if (tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0)
        return std::nullopt;
    struct sigaction restore
    {
    };
    restore.sa_handler = restoreTerminalAndReraise;
    sigemptyset(&restore.sa_mask);
    // The handlers are in place before the echo goes off further down, so there is no moment in
    // which Ctrl-C would leave the shell with a silent terminal.
    for (int i = 0; i < 3; ++i)
        sigaction(kInterrupts[i], &restore, &g_previousActions[i]);
    g_silentTerminal = g_savedTerminal;
    // Only the echo is cleared. The terminal still collects a whole line, so backspace works and
    // fgets returns at Enter.
    g_silentTerminal.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // A stop (Ctrl-Z) and a continue (fg) in the middle: the shell sets the terminal as it likes meanwhile, so
    // the echo is turned off again on the way back.
    struct sigaction stop
    {
    };
    stop.sa_handler = restoreTerminalAndStop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    struct sigaction resume = stop;
    resume.sa_handler = silenceTerminalAgain;
    sigaction(SIGTSTP, &stop, &g_previousStop);
    sigaction(SIGCONT, &resume, &g_previousContinue);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_silentTerminal);
    char buffer[256] = {};
    const bool ok = fgets(buffer, sizeof buffer, stdin) != nullptr;
    // These two go before the echo comes back. Otherwise a continue arriving late would run
    // silenceTerminalAgain and turn the echo off for good.
    sigaction(SIGTSTP, &g_previousStop, nullptr);
    sigaction(SIGCONT, &g_previousContinue, nullptr);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    for (int i = 0; i < 3; ++i)
        sigaction(kInterrupts[i], &g_previousActions[i], nullptr);
    fputs("\n", stderr);
    QString text = ok ? QString::fromUtf8(buffer) : QString();
    std::fill(std::begin(buffer), std::end(buffer), '\0');
    if (!ok)
        return std::nullopt;
    // Only the line end is cut; spaces at the end may belong to the secret.
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    return text;
#endif
}

// Gives memory that, on Windows and Linux, starts at a multiple of its own size, as huge pages
// need. bytes must therefore be a power of two and, on Linux, a multiple of the page size. Null
// when there is no memory; release it with FreeLargeBlock and the same size.
void* AllocateLargeBlock(std::size_t bytes)
{
#if defined(Q_OS_WIN)
    return _aligned_malloc(bytes, bytes);
#elif defined(Q_OS_LINUX)
    // Twice the size is mapped and cut down to the aligned block inside it.
    void* mapped = mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    // Rounds up to the next multiple. With bytes 0x200000 and a mapping at 0x300000 the block
    // starts at 0x400000; 0x100000 bytes are given back in front and 0x100000 behind. With a start
    // already at a multiple nothing goes in front and the whole second half goes behind.
    const std::uintptr_t aligned = (start + bytes - 1) / bytes * bytes;
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const std::uintptr_t tail = start + 2 * bytes - (aligned + bytes); tail > 0)
        munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    void* block = reinterpret_cast<void*>(aligned);
    madvise(block, bytes, MADV_HUGEPAGE); // only advice: without huge pages it is ordinary memory
    return block;
#else
    return std::malloc(bytes);
#endif
}

// bytes must be the size asked for, since munmap frees exactly that range and knows nothing of the
// block. A null block is accepted.
void FreeLargeBlock(void* block, std::size_t bytes)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(bytes);
    _aligned_free(block);
#elif defined(Q_OS_LINUX)
    if (block)
        munmap(block, bytes);
#else
    Q_UNUSED(bytes);
    std::free(block);
#endif
}

} // namespace Platform

// ---- The running window's channel ----

namespace Platform {
namespace {
QString g_channelOverride;
constexpr quint32 kMaxHandOver = 1u << 20; // bytes of paths in one hand-over
constexpr char kTaken = 'k';

// Paths joined by NUL, which no path holds; the length goes first.
QByteArray handOverMessage(const QStringList& files)
{
    const QByteArray text = files.join(QChar(u'\0')).toUtf8();
    QByteArray message(4, '\0');
    const quint32 n = quint32(text.size());
    // The lowest byte goes first, whatever the machine's own order: 300 bytes of text give 2C 01
    // 00 00. The reader puts the number together in the same order.
    for (int i = 0; i < 4; ++i)
        message[i] = char((n >> (8 * i)) & 0xff);
    return message + text;
}

// Splitting empty text gives one empty part, so a start without files would look like one file
// with no name; removing empty parts makes it an empty list.
QStringList handOverFiles(const QByteArray& text)
{
    QStringList files = QString::fromUtf8(text).split(QChar(u'\0'));
    files.removeAll(QString());
    return files;
}
} // namespace

// Shared by the owner and the listening thread, and kept on the heap so that its address stays
// put. The name, the handle and the callback are set before the thread starts and not changed
// while it runs, so only stopping has to be atomic. received is called on the listening thread,
// not on the one that made the channel.
struct InstanceChannel::State
{
    std::function<void(const QStringList&)> received;
    std::thread thread;
    std::atomic<bool> stopping{false};
    QString name;
#ifdef Q_OS_WIN
    HANDLE pipe = INVALID_HANDLE_VALUE;
#else
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
#endif
};

// The same program folder always gives the same name, so copies in different folders do not answer
// for one another. The hash gives 32 characters of even length with no separators, which matters
// for sockets, whose paths are short. Without a runtime folder the name is empty, and Listen and
// HandOver then give up.
QString InstanceChannel::Name()
{
    if (!g_channelOverride.isEmpty())
        return g_channelOverride;
    QString folder = QFileInfo(ExecutablePath()).absolutePath();
#ifdef Q_OS_WIN
    // Windows paths do not depend on case, so differently typed spellings of one folder must give
    // one name.
    folder = folder.toLower();
    // Pipe names are shared by every user of the machine: the user's name is part of it.
    wchar_t user[257] = {};
    DWORD userLength = 257;
    if (!GetUserNameW(user, &userLength))
        user[0] = L'\0';
    folder = QString::fromWCharArray(user) + u'|' + folder;
#endif
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
#ifdef Q_OS_WIN
    return QStringLiteral("\\\\.\\pipe\\X01Verifier-") + hash;
#else
    // The user's own runtime folder (0700): no other user can reach or take the name.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/X01Verifier-") + hash;
#endif
}

void InstanceChannel::SetNameOverride(const QString& name) { g_channelOverride = name; }

#ifdef Q_OS_WIN
namespace {
// A byte pipe may deliver a message in several pieces, so reading goes on until size bytes are
// there. False when the other side goes away first.
bool pipeReadAll(HANDLE pipe, char* data, DWORD size)
{
    while (size > 0) {
        DWORD got = 0;
        if (!ReadFile(pipe, data, size, &got, nullptr) || got == 0)
            return false;
        data += got;
        size -= got;
    }
    return true;
}

bool pipeWriteAll(HANDLE pipe, const char* data, DWORD size)
{
    while (size > 0) {
        DWORD put = 0;
        if (!WriteFile(pipe, data, size, &put, nullptr) || put == 0)
            return false;
        data += put;
        size -= put;
    }
    return true;
}

// The user a process runs as, to tell a pipe of this user's from one another user made under the same name.
std::vector<char> processUser(HANDLE process)
{
    std::vector<char> user;
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return user;
    DWORD size = 0;
    // The first call fails on purpose and only tells the size needed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user.resize(size);
    // The result holds a pointer to an identifier stored further on in the same bytes, so the
    // vector must outlive every use of it.
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size))
        user.clear();
    CloseHandle(token);
    return user;
}

// Any step that fails counts as "not this user", so paths are sent only to a server whose user is
// known.
bool serverIsThisUser(HANDLE pipe)
{
    ULONG pid = 0;
    if (!GetNamedPipeServerProcessId(pipe, &pid))
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return false;
    const std::vector<char> server = processUser(process);
    CloseHandle(process);
    const std::vector<char> self = processUser(GetCurrentProcess());
    return !server.empty() && !self.empty() &&
           EqualSid(reinterpret_cast<const TOKEN_USER*>(server.data())->User.Sid,
                    reinterpret_cast<const TOKEN_USER*>(self.data())->User.Sid);
}

HANDLE openPipe(const std::wstring& name)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const HANDLE pipe =
            CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        // Only a busy pipe is worth another try. After the wait a third program may be quicker and
        // take the free turn, which is why there are several attempts.
        if (pipe != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY)
            return pipe;
        // Another start is handing over: its turn ends soon.
        if (!WaitNamedPipeW(name.c_str(), 2000))
            break;
    }
    return INVALID_HANDLE_VALUE;
}
} // namespace

// Null when the pipe cannot be made, above all because another window already listens under this
// name. Requests are served one after another on a single pipe, which is disconnected and used
// again.
std::unique_ptr<InstanceChannel> InstanceChannel::Listen(std::function<void(const QStringList&)> received)
{
    const QString name = Name();
    // The first instance only: a name someone else already holds is never joined.
    const HANDLE pipe = CreateNamedPipeW(
        reinterpret_cast<const wchar_t*>(name.utf16()), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 65536, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return nullptr;
    std::unique_ptr<InstanceChannel> channel(new InstanceChannel);
    channel->m_state = std::make_unique<State>();
    State* state = channel->m_state.get();
    state->received = std::move(received);
    state->name = name;
    state->pipe = pipe;
    state->thread = std::thread([state] {
        for (;;) {
            // A client may connect between the creation of the pipe and this call. That is
            // reported as an error but means a good connection.
            const bool connected = ConnectNamedPipe(state->pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
            if (state->stopping)
                break;
            char head[4];
            if (connected && pipeReadAll(state->pipe, head, 4)) {
                quint32 n = 0;
                for (int i = 0; i < 4; ++i)
                    n |= quint32(quint8(head[i])) << (8 * i);
                // A length above the limit is never allocated. Such a request gets no answer, so
                // the sender's HandOver returns false.
                QByteArray text(n <= kMaxHandOver ? qsizetype(n) : 0, '\0');
                if (n <= kMaxHandOver && pipeReadAll(state->pipe, text.data(), DWORD(n))) {
                    // The answer goes out only after the callback has returned, so the sender
                    // hears "taken" when the files have really been passed on.
                    state->received(handOverFiles(text));
                    pipeWriteAll(state->pipe, &kTaken, 1);
                    // Disconnecting throws away what the client has not read yet, so this waits
                    // until it has the answer.
                    FlushFileBuffers(state->pipe);
                }
            }
            DisconnectNamedPipe(state->pipe);
        }
    });
    return channel;
}

InstanceChannel::~InstanceChannel()
{
    // Set before the wake-up connection; the other way round the thread could treat that
    // connection as an ordinary client and go back to waiting, and the join would never return.
    m_state->stopping = true;
    // A connection of its own wakes the waiting thread.
    const HANDLE wake = openPipe(m_state->name.toStdWString());
    if (wake != INVALID_HANDLE_VALUE)
        CloseHandle(wake);
    m_state->thread.join();
    CloseHandle(m_state->pipe);
}

// True only when the running window has confirmed the files. On false the caller must deal with
// them itself.
bool InstanceChannel::HandOver(const QStringList& files)
{
    const QString name = Name();
    const HANDLE pipe = openPipe(name.toStdWString());
    if (pipe == INVALID_HANDLE_VALUE)
        return false;
    bool taken = false;
    // Checked before a byte is sent, so the paths never reach another user's program.
    if (serverIsThisUser(pipe)) {
        // The running window may come to the front.
        AllowSetForegroundWindow(ASFW_ANY);
        const QByteArray message = handOverMessage(files);
        char answer = 0;
        taken = pipeWriteAll(pipe, message.constData(), DWORD(message.size())) && pipeReadAll(pipe, &answer, 1) &&
                answer == kTaken;
    }
    CloseHandle(pipe);
    return taken;
}
#else
namespace {
bool socketAddress(const QString& name, sockaddr_un& address)
{
    const QByteArray path = QFile::encodeName(name);
    address = {};
    address.sun_family = AF_UNIX;
    // The path has to be shorter than the field, so that one of the zeros set above remains as its
    // end. A path cut to fit would name a different socket.
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    return true;
}

bool socketReadAll(int fd, char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = ::recv(fd, data, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means that the other side has closed. A wait that runs past the limit of limitWaits
        // comes back as an error and ends here too.
        if (got <= 0)
            return false;
        data += got;
        size -= std::size_t(got);
    }
    return true;
}

bool socketWriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // With MSG_NOSIGNAL a closed connection gives an error; without it SIGPIPE would end the
        // whole program.
        const ssize_t put = ::send(fd, data, size, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        size -= std::size_t(put);
    }
    return true;
}

// A start that hangs half-way through its hand-over holds nobody up for long.
void limitWaits(int fd, int seconds)
{
    // The limit applies to each single recv or send, not to the exchange as a whole.
    const timeval limit{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

int connectTo(const sockaddr_un& address)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int rc;
    do
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

std::unique_ptr<InstanceChannel> InstanceChannel::Listen(std::function<void(const QStringList&)> received)
{
    const QString name = Name();
    sockaddr_un address;
    if (!socketAddress(name, address))
        return nullptr;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    const auto bindTo = [&] { return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0; };
    bool bound = bindTo();
    if (!bound && errno == EADDRINUSE) {
        // A socket nobody answers on is what a killed run left behind; one that answers is another window's.
        if (const int other = connectTo(address); other >= 0) {
            ::close(other);
        } else {
            struct stat info;
            // Removes the entry only if it is a socket; an ordinary file or a link under this name
            // stays, and the second bind then fails.
            if (::lstat(address.sun_path, &info) == 0 && S_ISSOCK(info.st_mode))
                ::unlink(address.sun_path);
            bound = bindTo();
        }
    }
    struct stat info;
    // The lstat records which socket file is ours, for the comparison in the destructor.
    if (!bound || ::listen(fd, 8) != 0 || ::lstat(address.sun_path, &info) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<InstanceChannel> channel(new InstanceChannel);
    channel->m_state = std::make_unique<State>();
    State* state = channel->m_state.get();
    state->received = std::move(received);
    state->name = name;
    state->fd = fd;
    state->device = info.st_dev;
    state->inode = info.st_ino;
    state->thread = std::thread([state] {
        for (;;) {
            const int client = ::accept4(state->fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (state->stopping) {
                if (client >= 0)
                    ::close(client);
                break;
            }
            if (client < 0) {
                // These two concern one call or one client only. Other errors end the loop, and no
                // further files are taken from then on.
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                break;
            }
            limitWaits(client, 10);
            ucred peer{};
            socklen_t peerSize = sizeof peer;
            char head[4];
            // The system itself states the peer's user, and this is checked before anything is
            // read. The length and the limit then work as on Windows, and an unanswered client
            // sees a failed hand-over.
            if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) == 0 && peer.uid == ::geteuid() &&
                socketReadAll(client, head, 4)) {
                quint32 n = 0;
                for (int i = 0; i < 4; ++i)
                    n |= quint32(quint8(head[i])) << (8 * i);
                QByteArray text(n <= kMaxHandOver ? qsizetype(n) : 0, '\0');
                if (n <= kMaxHandOver && socketReadAll(client, text.data(), n)) {
                    state->received(handOverFiles(text));
                    socketWriteAll(client, &kTaken, 1);
                }
            }
            ::close(client);
        }
    });
    return channel;
}

InstanceChannel::~InstanceChannel()
{
    m_state->stopping = true;
    ::shutdown(m_state->fd, SHUT_RDWR); // wakes the waiting accept
    // The descriptor is closed only after the thread has ended. Closed earlier, its number could
    // be given to another file while accept4 still uses it.
    m_state->thread.join();
    ::close(m_state->fd);
    // Only its own socket: a later window may have taken the name meanwhile.
    sockaddr_un address;
    struct stat info;
    if (socketAddress(m_state->name, address) && ::lstat(address.sun_path, &info) == 0 &&
        info.st_dev == m_state->device && info.st_ino == m_state->inode)
        ::unlink(address.sun_path);
}

bool InstanceChannel::HandOver(const QStringList& files)
{
    sockaddr_un address;
    if (!socketAddress(Name(), address))
        return false;
    const int fd = connectTo(address);
    if (fd < 0)
        return false;
    // Without a limit a window that has stopped responding would hold up this start for ever; with
    // it the hand-over fails and the caller goes on by itself.
    limitWaits(fd, 10);
    const QByteArray message = handOverMessage(files);
    char answer = 0;
    const bool taken = socketWriteAll(fd, message.constData(), std::size_t(message.size())) &&
                       socketReadAll(fd, &answer, 1) && answer == kTaken;
    ::close(fd);
    return taken;
}
#endif

} // namespace Platform
