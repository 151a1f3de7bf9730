/*
 * Fills the four-part file and product versions for one file name. Construction and a change of
 * name both end in ResetVersionInfo, which clears the numbers and then takes one of three ways:
 * the build's constants for the running program, the fixed block of the version resource on
 * Windows, or elsewhere a mere test that the file opens. A file without version information stays
 * at zeros; a file that cannot be asked raises an error.
 */
#include "VerCtrls.h"

#include "X01Version.h"
#include "services/AppError.h"
#include "services/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <vector>
#include <windows.h>
#endif

namespace {

QString CannotAsk(const QString& name)
{
    return QStringLiteral("無法讀取檔案\"") + name + QStringLiteral("\"的版本資訊.");
}

// Marked maybe_unused because only the Windows branch of ResetVersionInfo calls it.
[[maybe_unused]] QString ReadFailed(const QString& name)
{
    return QStringLiteral("讀取檔案\"") + name + QStringLiteral("\"的版本資訊失敗.");
}

bool SameFile(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QFileInfo fa(a);
    const QFileInfo fb(b);
    // The canonical form resolves links but is empty for a missing file, so it is compared only
    // when both files exist; otherwise the cleaned absolute paths decide.
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

bool IsRunningProgram(const QString& name)
{
    // The application's path can be asked only once the application object exists, hence the
    // instance test first.
    return SameFile(name, Platform::ExecutablePath()) ||
           (QCoreApplication::instance() && SameFile(name, QCoreApplication::applicationFilePath()));
}

} // namespace

TVersionControl::TVersionControl(const QString& fileName)
{
    m_fileName = fileName.isEmpty() ? Platform::ExecutablePath() : fileName;
    ResetVersionInfo();
}

void TVersionControl::SetFileName(const QString& fileName)
{
    const QString name = fileName.isEmpty() ? Platform::ExecutablePath() : fileName;
    if (name == m_fileName)
        return;
    // The name is stored before the read, so after a raised error the object holds the new name
    // with zeros.
    m_fileName = name;
    ResetVersionInfo();
}

void TVersionControl::Empty()
{
    for (int i = 0; i < 4; ++i)
        m_file[i] = m_product[i] = 0;
}

void TVersionControl::ResetVersionInfo()
{
    // Cleared before anything can return early or raise, so the previous file's numbers never
    // linger.
    Empty();
    // The running program carries the project's version (its version resource is made from the same numbers).
    if (IsRunningProgram(m_fileName)) {
        const int v[4] = {X01_VERSION_MAJOR, X01_VERSION_MINOR, X01_VERSION_PATCH, X01_VERSION_TWEAK};
        for (int i = 0; i < 4; ++i)
            m_file[i] = m_product[i] = v[i];
        return;
    }
#ifdef Q_OS_WIN
    const std::wstring path = QDir::toNativeSeparators(m_fileName).toStdWString();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0) {
        const DWORD error = GetLastError();
        if (error == ERROR_RESOURCE_TYPE_NOT_FOUND || error == ERROR_RESOURCE_DATA_NOT_FOUND ||
            error == ERROR_RESOURCE_NAME_NOT_FOUND || error == ERROR_BAD_EXE_FORMAT || error == ERROR_SUCCESS)
            return; // no version information
        RaiseAppError(CannotAsk(m_fileName));
    }
    std::vector<unsigned char> buffer(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, buffer.data()))
        RaiseAppError(ReadFailed(m_fileName));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    // The block found points into buffer, which must therefore outlive the copying below.
    if (!VerQueryValueW(buffer.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) || !fixed ||
        len < sizeof(VS_FIXEDFILEINFO))
        return;
    // Each 32-bit word packs two parts: 0x000A0002 gives 10 and 2.
    m_file[0] = HIWORD(fixed->dwFileVersionMS);
    m_file[1] = LOWORD(fixed->dwFileVersionMS);
    m_file[2] = HIWORD(fixed->dwFileVersionLS);
    m_file[3] = LOWORD(fixed->dwFileVersionLS);
    m_product[0] = HIWORD(fixed->dwProductVersionMS);
    m_product[1] = LOWORD(fixed->dwProductVersionMS);
    m_product[2] = HIWORD(fixed->dwProductVersionLS);
    m_product[3] = LOWORD(fixed->dwProductVersionLS);
#else
    // Like the system call, a file that cannot be opened cannot be asked.
    QFile f(m_fileName);
    if (!f.open(QIODevice::ReadOnly))
        RaiseAppError(CannotAsk(m_fileName));
#endif
}
