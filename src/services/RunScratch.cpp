#include "RunScratch.h"

#include "Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace RunScratch {
namespace {
const QString kLockSuffix = QStringLiteral(".lock");

struct Entry
{
    QString path;
    Kind kind;
    std::unique_ptr<Platform::FileLock> lock;
    bool runFolder = false;
};

// Entries held by this process; whatever is left is removed when the process ends normally. Never destroyed, so
// that the interrupt clean-up can still reach it while the process is ending.
struct Registry
{
    std::mutex mutex;
    std::vector<Entry> entries;
};

Registry& registry()
{
    static Registry* instance = [] {
        auto* r = new Registry;
        std::atexit(&RemoveAll);
        return r;
    }();
    return *instance;
}

QString withDelimiter(const QString& folder)
{
    return folder.isEmpty() || folder.endsWith(u'/') || folder.endsWith(QDir::separator()) ? folder : folder + u'/';
}

QString withoutDelimiter(const QString& folder)
{
    QString f = folder;
    while (f.size() > 1 && (f.endsWith(u'/') || f.endsWith(QDir::separator())))
        f.chop(1);
    return f;
}

// A link is removed, never followed.
void removeAny(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        QDir(path).removeRecursively();
        return;
    }
    if (!info.isSymLink())
        Platform::SetNormalAttributes(path);
    QFile::remove(path);
}

// The entry itself and its companions "<name>.*", not the lock.
void removeEntryFiles(const QString& path)
{
    // An interrupted run's page threads may still be closing a picture when its folder goes: try again briefly.
    removeAny(path);
    for (int attempt = 0; attempt < 50 && QFileInfo::exists(path); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        removeAny(path);
    }
    const QFileInfo info(path);
    const QString name = info.fileName();
    const QDir folder = info.dir();
    const QStringList companions = folder.entryList(
        {name + QStringLiteral(".*")}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& companion : companions)
        if (companion != name + kLockSuffix)
            removeAny(folder.filePath(companion));
}

void removeHeld(Entry& entry)
{
    removeEntryFiles(entry.path);
    if (entry.lock)
        entry.lock->RemoveAndRelease();
    entry.lock.reset();
}

// The number part of a scratch name: a random number plus the milliseconds since the system started.
QString nextNumber()
{
    const qint64 number =
        static_cast<qint64>(QRandomGenerator::global()->bounded(100000)) + static_cast<qint64>(Platform::TickCount());
    return QString::number(number);
}

bool makeFolder(const QString& folder)
{
    const QString f = withoutDelimiter(folder);
    if (QFileInfo(f).isDir())
        return true;
    const QString parent = QFileInfo(f).path();
    if (parent != f && !QFileInfo(parent).isDir())
        QDir().mkpath(parent);
    // Shared by every user's runs: each run's own entries are owner-only, the folder itself is not.
    return Platform::CreateSharedFolder(f) || QFileInfo(f).isDir();
}

QString createLocked(const QString& folder, const QString& prefix, Kind kind, bool runFolder)
{
    const QString base = withDelimiter(folder);
    int unusable = 0;
    for (int attempt = 0; attempt < 200 && unusable < 3; ++attempt) {
        const QString path = base + prefix + nextNumber();
        std::unique_ptr<Platform::FileLock> lock = Platform::FileLock::Create(path + kLockSuffix);
        if (!lock) {
            // Taken by another run, or the folder cannot hold files (then a few tries are enough).
            if (!QFileInfo::exists(path + kLockSuffix) && !makeFolder(base))
                ++unusable;
            continue;
        }
        const bool made =
            kind == Kind::File ? Platform::CreateOwnerOnlyFile(path) : Platform::CreateOwnerOnlyFolder(path);
        if (!made) {
            // Something of that name without a live run: left for the sweep, never removed by a run that did
            // not make it.
            lock->RemoveAndRelease();
            continue;
        }
        Registry& r = registry();
        const std::lock_guard<std::mutex> hold(r.mutex);
        r.entries.push_back(Entry{path, kind, std::move(lock), runFolder});
        return path;
    }
    return {};
}

bool isEntryOf(const QString& name, const QString& prefix, QString* key)
{
    if (!name.startsWith(prefix))
        return false;
    qsizetype end = prefix.size();
    while (end < name.size() && name.at(end) >= u'0' && name.at(end) <= u'9')
        ++end;
    if (end == prefix.size())
        return false;
    if (end < name.size() && name.at(end) != u'.')
        return false;
    *key = name.left(end);
    return true;
}
} // namespace

QString Create(const QString& folder, const QString& prefix, Kind kind)
{
    makeFolder(folder);
    return createLocked(folder, prefix, kind, false);
}

QString RunFolder(const QString& parent, const QString& prefix)
{
    const QString base = withDelimiter(parent);
    {
        Registry& r = registry();
        std::unique_lock<std::mutex> hold(r.mutex);
        for (auto it = r.entries.begin(); it != r.entries.end(); ++it) {
            if (!it->runFolder || QFileInfo(it->path).path() + u'/' != base ||
                !QFileInfo(it->path).fileName().startsWith(prefix))
                continue;
            if (QFileInfo(it->path).isDir() && it->lock && it->lock->NamesFile())
                return it->path + u'/';
            // Removed from under this run: drop what is left and make a new one.
            removeHeld(*it);
            r.entries.erase(it);
            break;
        }
    }
    if (!makeFolder(base))
        return {};
    const QString folder = createLocked(base, prefix, Kind::Folder, true);
    return folder.isEmpty() ? QString() : folder + u'/';
}

bool Owns(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString p = withoutDelimiter(path);
    Registry& r = registry();
    const std::lock_guard<std::mutex> hold(r.mutex);
    for (const Entry& entry : r.entries)
        if (entry.path == p)
            return true;
    return false;
}

bool Remove(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString p = withoutDelimiter(path);
    Registry& r = registry();
    const std::lock_guard<std::mutex> hold(r.mutex);
    for (auto it = r.entries.begin(); it != r.entries.end(); ++it) {
        if (it->path != p)
            continue;
        removeHeld(*it);
        r.entries.erase(it);
        return true;
    }
    return false;
}

int SweepStale(const QString& folder, const QString& prefix)
{
    const QString base = withDelimiter(folder);
    QSet<QString> keys;
    const QStringList names =
        QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        QString key;
        if (isEntryOf(name, prefix, &key))
            keys.insert(key);
    }
    int removed = 0;
    for (const QString& key : keys) {
        const QString path = base + key;
        if (Owns(path))
            continue;
        // Whoever holds the lock decides; a missing lock is made, so that no run can take the name meanwhile.
        std::unique_ptr<Platform::FileLock> lock = Platform::FileLock::Create(path + kLockSuffix);
        if (!lock)
            lock = Platform::FileLock::TryTake(path + kLockSuffix);
        if (!lock)
            continue; // a live run holds it, or it changed hands meanwhile
        removeEntryFiles(path);
        lock->RemoveAndRelease();
        ++removed;
    }
    return removed;
}

void RemoveAll()
{
    Registry& r = registry();
    const std::lock_guard<std::mutex> hold(r.mutex);
    for (Entry& entry : r.entries)
        removeHeld(entry);
    r.entries.clear();
}

void InstallInterruptCleanup() { Platform::InstallInterruptCleanup(&RemoveAll); }

} // namespace RunScratch
