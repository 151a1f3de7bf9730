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
#include <QStringDecoder>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef Q_OS_WIN
#include <windows.h>
// <windows.h> maps RegCreateKey to RegCreateKeyW; ours is a different function.
#undef RegCreateKey
#else
#include <cerrno>
#include <iconv.h>
#include <time.h>
#include <unistd.h>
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
#ifdef Q_OS_WIN
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (n == 0 || n >= buffer.size())
        return {};
    return QDir::fromNativeSeparators(QString::fromWCharArray(buffer.data(), int(n)));
#else
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
#endif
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
    // A character beyond the 16-bit range (never in code page 950) is one "?", not one per UTF-16 unit.
    QString units = text;
    bool beyond = false;
    for (qsizetype i = 0; i < units.size(); ++i) {
        if (units.at(i).isHighSurrogate() && i + 1 < units.size() && units.at(i + 1).isLowSurrogate()) {
            units.replace(i, 2, u'?');
            beyond = true;
        }
    }
    const auto* w = reinterpret_cast<const wchar_t*>(units.utf16());
    BOOL usedDefault = FALSE;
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

namespace {
void writeStandard(bool error, const QString& text)
{
    if (text.isEmpty())
        return;
#ifdef Q_OS_WIN
    HANDLE handle = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const auto* w = reinterpret_cast<const wchar_t*>(text.utf16());
        DWORD left = DWORD(text.size());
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
    explicit StandardDevice(bool error) : m_error(error) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        writeStandard(m_error, m_decoder.decode(QByteArrayView(data, size)));
        return size;
    }

private:
    bool m_error;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};
} // namespace

void WriteStdout(const QString& text) { writeStandard(false, text); }
void WriteStderr(const QString& text) { writeStandard(true, text); }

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

QStringList ExpandWildcards(const QStringList& arguments)
{
#ifdef Q_OS_WIN
    QStringList out;
    for (const QString& argument : arguments) {
        const QString name = QDir::fromNativeSeparators(argument);
        const qsizetype slash = name.lastIndexOf(u'/');
        const QString pattern = name.mid(slash + 1);
        // Only the last part may hold a pattern; an option is never one.
        if (argument.startsWith(QStringLiteral("--")) || !(pattern.contains(u'*') || pattern.contains(u'?')) ||
            name.left(slash + 1).contains(u'*') || name.left(slash + 1).contains(u'?')) {
            out.append(argument);
            continue;
        }
        const QString folder = slash >= 0 ? name.left(slash + 1) : QString();
        const QStringList matches = QDir(folder.isEmpty() ? QStringLiteral(".") : folder)
                                        .entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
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

void TerminateProgram(int exitCode)
{
    if (g_terminateOverride)
        g_terminateOverride(exitCode);
    std::exit(exitCode);
}

void SetTerminateOverride(std::function<void(int)> handler) { g_terminateOverride = std::move(handler); }

} // namespace Platform
