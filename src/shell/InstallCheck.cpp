#include "InstallCheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
#ifdef Q_OS_WIN
const Qt::CaseSensitivity kNameCase = Qt::CaseInsensitive;
#else
const Qt::CaseSensitivity kNameCase = Qt::CaseSensitive;
#endif

QString nameKey(const QString& name) { return kNameCase == Qt::CaseInsensitive ? name.toLower() : name; }

QString fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

QString native(const QString& path) { return QDir::toNativeSeparators(path); }
} // namespace

QStringList LibraryFileNames(const QString& folder)
{
#ifdef Q_OS_WIN
    const QStringList patterns{QStringLiteral("*.dll")};
#else
    const QStringList patterns{QStringLiteral("*.so"), QStringLiteral("*.so.*")};
#endif
    QDir dir(folder);
    dir.setNameFilters(patterns);
    dir.setFilter(QDir::Files | QDir::Hidden | QDir::System);
    dir.setSorting(QDir::Name);
    return dir.entryList();
}

bool ReadLibraryList(const QString& listPath, QHash<QString, QString>& entries)
{
    entries.clear();
    QFile file(listPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    for (const QString& rawLine : text.split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype tab = line.lastIndexOf(u'\t');
        if (tab <= 0)
            continue;
        entries.insert(nameKey(line.left(tab).trimmed()), line.mid(tab + 1).trimmed().toLower());
    }
    return true;
}

QString ComposeLibraryList(const QString& folder)
{
    QString text = QStringLiteral("# library files of the installation: name, tab, SHA-256\n");
    for (const QString& name : LibraryFileNames(folder))
        text += name + u'\t' + fileHash(QDir(folder).filePath(name)) + u'\n';
    return text;
}

QStringList CheckInstalledLibraries(const QString& programFolder)
{
    const QDir dir(programFolder);
    const QStringList names = LibraryFileNames(programFolder);
    if (names.isEmpty())
        return {};
    QHash<QString, QString> listed;
    if (!ReadLibraryList(dir.filePath(kLibraryListName), listed))
        return {native(dir.filePath(kLibraryListName))};

    QStringList reported;
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const auto entry = listed.constFind(nameKey(name));
        if (entry == listed.constEnd()) {
            QFile file(path);
            file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
            if (!file.remove())
                reported.append(native(path));
            continue;
        }
        const QString hash = fileHash(path);
        if (hash.isEmpty() || hash != entry.value())
            reported.append(native(path));
    }
    return reported;
}

QString InstallationCheckMessage(const QStringList& reported)
{
    QString text = QStringLiteral("發生錯誤，檔案來源有問題:\r\n");
    for (const QString& path : reported)
        text += path + QStringLiteral("\r\n");
    return text + QStringLiteral("請重新安裝營所稅申報系統");
}
