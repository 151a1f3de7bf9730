#include "Platform.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <malloc.h>
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#include <time.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace Platform {
namespace {
QString g_exeOverride;
QString g_registryOverride;
std::function<bool(const QString&)> g_openOverride;
std::function<void(int)> g_terminateOverride;

std::unique_ptr<QSettings> openRegistry(const QString& keyPath)
{
    QString key = keyPath;
    key.replace(u'\\', u'/');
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
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (lossless)
            *lossless = false;
        return {};
    }
    QByteArray out;
    out.resize(input.size() * 2 + 16);
    char* inPtr = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    while (inLeft > 0) {
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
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
    out.resize(outPtr - out.data());
    return out;
}
#endif
} // namespace

QString ExecutablePath()
{
    if (!g_exeOverride.isEmpty())
        return g_exeOverride;
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

void SetExecutablePathOverride(const QString& path) { g_exeOverride = path; }

QString RegistryFile()
{
    if (!g_registryOverride.isEmpty())
        return g_registryOverride;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Zelmar/registry.ini");
}

void SetRegistryFileOverride(const QString& path) { g_registryOverride = path; }

std::optional<QString> RegReadString(const QString& keyPath, const QString& name)
{
    auto s = openRegistry(keyPath);
    const QVariant v = s->value(name);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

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
    s->sync();
}

void RegWriteInt(const QString& keyPath, const QString& name, qint64 value)
{
    auto s = openRegistry(keyPath);
    s->setValue(name, value);
    s->sync();
}

void RegCreateKey(const QString& keyPath)
{
#ifdef Q_OS_WIN
    if (g_registryOverride.isEmpty()) {
        HKEY key = nullptr;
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

QByteArray ToAnsi(const QString& text, bool* lossless)
{
#ifdef Q_OS_WIN
    if (text.isEmpty()) {
        if (lossless)
            *lossless = true;
        return {};
    }
    const auto* w = reinterpret_cast<const wchar_t*>(text.utf16());
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(950, 0, w, int(text.size()), nullptr, 0, "?", &usedDefault);
    QByteArray out(n, Qt::Uninitialized);
    WideCharToMultiByte(950, 0, w, int(text.size()), out.data(), n, "?", &usedDefault);
    if (lossless)
        *lossless = !usedDefault;
    return out;
#else
    return iconvConvert("CP950", "UTF-8", text.toUtf8(), QByteArrayLiteral("?"), 1, lossless);
#endif
}

QString FromAnsi(const QByteArray& bytes, bool* valid)
{
#ifdef Q_OS_WIN
    if (bytes.isEmpty()) {
        if (valid)
            *valid = true;
        return {};
    }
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

bool AnsiCanHold(const QString& text)
{
    bool lossless = false;
    ToAnsi(text, &lossless);
    return lossless;
}

bool CopyFileData(QFile& from, QFile& to)
{
#ifdef Q_OS_LINUX
    // copy_file_range moves the data inside the kernel; a file system that cannot do it says so at once.
    const int in = from.handle();
    const int out = to.handle();
    if (in >= 0 && out >= 0) {
        bool started = false;
        for (;;) {
            const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (copied == 0)
                return true;
            if (copied < 0) {
                if (!started && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
                    break; // the plain loop below
                return false;
            }
            started = true;
        }
        // Nothing was copied: the descriptors are where they were.
    }
#endif
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = from.read(block.data(), block.size());
        if (got <= 0)
            return got == 0;
        if (to.write(block.constData(), got) != got)
            return false;
    }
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

bool SetHidden(const QString& path, bool hidden)
{
#ifdef Q_OS_WIN
    const auto* w = reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16());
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

bool SetReadOnly(const QString& path, bool readOnly)
{
#ifdef Q_OS_WIN
    const auto* w = reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16());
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

bool SetNormalAttributes(const QString& path)
{
#ifdef Q_OS_WIN
    return SetFileAttributesW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                              FILE_ATTRIBUTE_NORMAL);
#else
    return SetReadOnly(path, false);
#endif
}

bool StartProgram(const QString& program, const QStringList& arguments, const QString& workingFolder)
{
    return QProcess::startDetached(program, arguments, workingFolder);
}

bool OpenInDefaultProgram(const QString& pathOrUrl)
{
    if (g_openOverride)
        return g_openOverride(pathOrUrl);
    const QUrl url = pathOrUrl.contains(QStringLiteral("://")) ? QUrl(pathOrUrl) : QUrl::fromLocalFile(pathOrUrl);
    return QDesktopServices::openUrl(url);
}

void SetOpenOverride(std::function<bool(const QString&)> opener) { g_openOverride = std::move(opener); }

QString SystemTempDir()
{
    QString dir = QDir::tempPath();
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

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

void TerminateProgram(int exitCode)
{
    if (g_terminateOverride)
        g_terminateOverride(exitCode);
    std::exit(exitCode);
}

void SetTerminateOverride(std::function<void(int)> handler) { g_terminateOverride = std::move(handler); }

void* AllocateLargeBlock(std::size_t bytes)
{
#if defined(Q_OS_WIN)
    return _aligned_malloc(bytes, bytes);
#elif defined(Q_OS_LINUX)
    void* block = std::aligned_alloc(bytes, bytes);
    if (block)
        madvise(block, bytes, MADV_HUGEPAGE); // only advice: without huge pages it is ordinary memory
    return block;
#else
    return std::malloc(bytes);
#endif
}

void FreeLargeBlock(void* block)
{
#ifdef Q_OS_WIN
    _aligned_free(block);
#else
    std::free(block);
#endif
}

} // namespace Platform
