#include "FileHistory.h"

#include "services/Platform.h"
#include "services/Prompter.h"
#include "services/VerifyLIB.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace FileHistory {
namespace {
const QString kKey = QStringLiteral("Software\\Zelmar\\Zad\\Quarnel");
const QString kLastFolder = QStringLiteral("LastOpenFolder");
const QString kRecent = QStringLiteral("RecentFiles");
// No file name holds a line end, so one value keeps the whole list and is replaced in one write.
constexpr QChar kSeparator = u'\n';

QString normalized(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Stored as the system spells paths (backslashes on Windows, as VUploadPath is), handed out in Qt's form.
QString stored(const QString& path) { return QDir::toNativeSeparators(path); }

// One file under two spellings (letter case on Windows) is one entry.
bool sameFile(const QString& a, const QString& b) { return a == b || QFileInfo(a) == QFileInfo(b); }
} // namespace

QString OpenDialogFolder()
{
    const std::optional<QString> last = Platform::RegReadString(kKey, kLastFolder);
    if (last && !last->isEmpty() && QFileInfo(*last).isDir())
        return IncludeBackslash(QDir::fromNativeSeparators(*last));
    return IncludeBackslash(InstallationRoot());
}

QString SaveDialogFolder(const QString& filingFile)
{
    const QString folder = filingFile.isEmpty() ? QString() : QFileInfo(filingFile).absolutePath();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return IncludeBackslash(folder);
    return OpenDialogFolder();
}

void RememberChosenFile(const QString& path)
{
    if (path.isEmpty())
        return;
    Platform::RegWriteString(kKey, kLastFolder, stored(QFileInfo(normalized(path)).absolutePath()));
}

QStringList RecentFiles()
{
    const QString value = Platform::RegReadString(kKey, kRecent).value_or(QString());
    QStringList files;
    for (const QString& entry : value.split(kSeparator, Qt::SkipEmptyParts)) {
        const QString file = QDir::fromNativeSeparators(entry);
        if (std::none_of(files.cbegin(), files.cend(), [&](const QString& f) { return sameFile(f, file); }))
            files.append(file);
        if (files.size() == kRecentCount)
            break;
    }
    return files;
}

void AddRecentFile(const QString& path)
{
    if (path.isEmpty())
        return;
    const QString file = normalized(path);
    // Read just before writing, so that a second program's additions are kept.
    QStringList files = RecentFiles();
    files.removeIf([&](const QString& f) { return sameFile(f, file); });
    files.prepend(file);
    while (files.size() > kRecentCount)
        files.removeLast();
    QStringList values;
    for (const QString& f : files)
        values.append(stored(f));
    Platform::RegWriteString(kKey, kRecent, values.join(kSeparator));
    RememberChosenFile(file);
}

bool ConfirmOverwrite(const QString& path)
{
    if (!QFileInfo::exists(path))
        return true;
    const QString text =
        QStringLiteral("檔案已存在：\r\n") + QDir::toNativeSeparators(path) + QStringLiteral("\r\n是否要覆蓋？");
    return CurrentPrompter().messageBox(text, kInfoCaption, MB::YesNo | MB::IconQuestion | MB::DefButton2) == MR::Yes;
}

} // namespace FileHistory
