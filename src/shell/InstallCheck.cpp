#include "InstallCheck.h"

#include "services/Platform.h"
#include "services/VerifyLIB.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibraryInfo>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
#ifdef Q_OS_WIN
const Qt::CaseSensitivity kNameCase = Qt::CaseInsensitive;
#else
const Qt::CaseSensitivity kNameCase = Qt::CaseSensitive;
#endif

// List paths and disk paths both pass through here, so on Windows "Plugins\A.dll" and
// "plugins/a.dll" meet under one key. Elsewhere the case is kept and two spellings stay two files.
QString nameKey(QString relative)
{
    relative.replace(u'\\', u'/');
    return kNameCase == Qt::CaseInsensitive ? relative.toLower() : relative;
}

// Lower-case hexadecimal, the same form the list's hashes are brought to. An empty result means
// the file could not be opened or read, which the caller counts as altered.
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

// Qt reports Windows junctions apart from symbolic links, so both are asked for.
bool isLink(const QFileInfo& info) { return info.isSymbolicLink() || info.isJunction(); }

// The list file read into relative path key -> lower-case hash. False when it cannot be read.
bool readLibraryList(const QString& listPath, QHash<QString, QString>& entries)
{
    QFile file(listPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    for (const QString& rawLine : text.split(u'\n')) {
        // Trimming also takes the carriage return of a list with Windows line ends.
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // The last tab separates, so a path that itself holds a tab stays whole. "plugins/a.dll",
        // tab, "AB12" is stored as "plugins/a.dll" with "ab12".
        const qsizetype tab = line.lastIndexOf(u'\t');
        if (tab <= 0)
            continue;
        // A path listed twice keeps the hash of its later line.
        entries.insert(nameKey(line.left(tab).trimmed()), line.mid(tab + 1).trimmed().toLower());
    }
    return true;
}

// What the walk saw of one entry. The later judgement relies on these flags and does not ask the
// disk for the entry's kind again.
struct Candidate
{
    QString path;     // full path, Qt separators
    QString relative; // below the program folder, "/" separators
    bool link = false;
    bool plainFile = false;
};

// Library files and links below `folder`; links are listed, never entered.
void collect(const QString& root, const QString& relativeFolder, QList<Candidate>& out)
{
    const QDir dir(relativeFolder.isEmpty() ? root : root + u'/' + relativeFolder);
    // Hidden and system entries are included so that a library with such attributes is still
    // found; sorting by name keeps the order of the findings steady.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& info : entries) {
        const QString relative = relativeFolder.isEmpty() ? info.fileName() : relativeFolder + u'/' + info.fileName();
        // This test must come before isDir(), which looks through a link to its target: the walk
        // would otherwise leave the program folder or run in a circle.
        if (isLink(info)) {
            // A link to a folder could lead Qt's plugin search anywhere; one named as a library could be loaded.
            if (info.isDir() || info.isJunction() || IsLibraryFileName(info.fileName()))
                out.append({info.filePath(), relative, true, false});
        } else if (info.isDir()) {
            collect(root, relative, out);
        } else if (IsLibraryFileName(info.fileName())) {
            out.append({info.filePath(), relative, false, info.isFile()});
        }
    }
}
} // namespace

// The ".so." test catches versioned names such as "libz.so.1", which do not end in ".so".
bool IsLibraryFileName(const QString& name)
{
    const QString lower = name.toLower();
#ifdef Q_OS_WIN
    return lower.endsWith(QStringLiteral(".dll"));
#else
    return lower.endsWith(QStringLiteral(".so")) || lower.contains(QStringLiteral(".so."));
#endif
}

QList<TLibraryFinding> FindLibraryFaults(const QString& programFolder, LibraryCheckMode mode)
{
    const QString root = QDir::cleanPath(programFolder);
    // The walk finishes before anything is judged, so deletions further down cannot disturb it. It
    // also comes before the list is read: a folder without candidates needs no list.
    QList<Candidate> candidates;
    collect(root, {}, candidates);
    if (candidates.isEmpty())
        return {};
    const QString listPath = root + u'/' + kLibraryListName;
    QHash<QString, QString> listed;
    if (!readLibraryList(listPath, listed))
        return {{native(listPath), LibraryFault::ListMissing}};

    QList<TLibraryFinding> reported;
    for (const Candidate& c : candidates) {
        const auto entry = listed.constFind(nameKey(c.relative));
        const bool isListed = entry != listed.constEnd();
        // An unlisted link named as a library does not match here; it goes on to the next branch,
        // where it may be deleted like an unlisted file.
        if (c.link && (isListed || !IsLibraryFileName(QFileInfo(c.path).fileName()))) {
            // In place of a listed library, or a folder link: reported, the link left as it is.
            reported.append({native(c.path), LibraryFault::Link});
        } else if (!isListed) {
            // In read-only mode the first operand settles the condition, so the removal is never
            // called.
            if (mode == LibraryCheckMode::ReadOnly || !Platform::RemoveEntryNoFollow(c.path))
                reported.append({native(c.path), c.link ? LibraryFault::Link : LibraryFault::NotListed});
        } else if (!c.plainFile) {
            // Something listed that is neither a link nor a regular file is reported without being
            // opened.
            reported.append({native(c.path), LibraryFault::Altered});
        } else {
            const QString hash = fileHash(c.path);
            if (hash.isEmpty() || hash != entry.value())
                reported.append({native(c.path), LibraryFault::Altered});
        }
    }
    return reported;
}

// Deletes during the call and returns only what is left to report, so an empty result lets the
// start go on.
QStringList CheckInstalledLibraries(const QString& programFolder)
{
    QStringList paths;
    for (const TLibraryFinding& f : FindLibraryFaults(programFolder, LibraryCheckMode::RemoveUnlisted))
        paths.append(f.path);
    return paths;
}

QString InstallationCheckMessage(const QStringList& reported)
{
    QString text = QStringLiteral("發生錯誤，檔案來源有問題:\r\n");
    for (const QString& path : reported)
        text += path + QStringLiteral("\r\n");
    return text + QStringLiteral("請重新安裝營所稅申報系統");
}

QString InstallationCheckConsoleMessage(const QList<TLibraryFinding>& findings)
{
    const bool platformOnly = std::all_of(findings.begin(), findings.end(),
                                          [](const TLibraryFinding& f) { return f.fault == LibraryFault::NoPlatform; });
    QString text = QStringLiteral("x01check: 發生錯誤，檔案來源有問題，停止執行。\n") +
                   (platformOnly ? QStringLiteral("x01check: Qt found no usable platform plugin in the installation; "
                                                  "nothing was run.\n")
                                 : QStringLiteral("x01check: library files below the program folder were not "
                                                  "installed or were altered; nothing was run.\n"));
    for (const TLibraryFinding& f : findings) {
        switch (f.fault) {
        case LibraryFault::NotListed:
            text += QStringLiteral("  %1：未列於 Dlist.dat (not listed in Dlist.dat)\n").arg(f.path);
            break;
        case LibraryFault::Altered:
            text += QStringLiteral("  %1：內容與 Dlist.dat 不符 (altered)\n").arg(f.path);
            break;
        case LibraryFault::Link:
            text += QStringLiteral("  %1：符號連結 (symbolic link, not followed)\n").arg(f.path);
            break;
        case LibraryFault::ListMissing:
            text += QStringLiteral("  %1：無法讀取 (the library list cannot be read)\n").arg(f.path);
            break;
        case LibraryFault::NoPlatform:
            text += QStringLiteral("  %1：沒有可用的 Qt 顯示平台外掛 (no usable Qt platform plugin)\n").arg(f.path);
            break;
        }
    }
    return text + QStringLiteral("請重新安裝營所稅申報系統 Please install the tax filing system again.\n");
}

// Both paths are cleaned before they are compared. A relative Qt path is refused because it would
// depend on the current folder. On Windows the added "/" keeps "C:/App" from matching
// "C:/AppOld/plugins".
QStringList ProgramPluginFolders(const QString& programFolder)
{
    const QString program = QDir::cleanPath(programFolder);
    QStringList folders{program};
    const QString qtPlugins = QDir::cleanPath(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    if (!QDir::isAbsolutePath(qtPlugins) || folders.contains(qtPlugins, kNameCase))
        return folders;
#ifdef Q_OS_WIN
    // The deployed plugins lie below the program folder; Qt's configured folder counts only when it is there.
    if (qtPlugins.startsWith(program + u'/', Qt::CaseInsensitive))
        folders.append(qtPlugins);
#else
    // Qt's own plugins are the system's here.
    folders.append(qtPlugins);
#endif
    return folders;
}

void RestrictPluginSearch(const QString& programFolder)
{
    Platform::ExcludeCurrentFolderFromLibrarySearch();
    // Read by the platform plugin loader on its own, past the library paths.
    qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    // Replaces the whole list instead of adding to it, so the default paths drop out.
    QCoreApplication::setLibraryPaths(ProgramPluginFolders(programFolder));
}

QString RefusedQtOption(int argc, const char* const* argv)
{
    static const char* const kRefused[] = {"platformpluginpath", "platform", "platformtheme", "plugin", "style",
                                           "testability"};
    for (int i = 1; i < argc; ++i) {
        QByteArrayView arg(argv[i]);
        if (!arg.startsWith('-'))
            continue;
        arg = arg.sliced(arg.startsWith("--") ? 2 : 1);
        if (const qsizetype eq = arg.indexOf('='); eq >= 0)
            arg = arg.first(eq);
        for (const char* name : kRefused)
            if (arg == name)
                return QString::fromLocal8Bit(argv[i]);
    }
    return {};
}

QString RefusedQtOptionMessage(const QString& option, const QString& program)
{
    return QStringLiteral("%1: 不接受 Qt 的命令列選項 %2：它讓 Qt 載入安裝以外的程式碼。 The Qt option %2 is refused: "
                          "it makes Qt load code the installation did not choose.")
        .arg(program, option);
}

namespace {
QtMessageHandler g_previousHandler = nullptr;
TPlatformPluginCheck::Report g_report = nullptr;
QStringList g_platformFolders;

void platformPluginHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg && g_report)
        g_report(g_platformFolders, text);
    if (g_previousHandler)
        g_previousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}
} // namespace

TPlatformPluginCheck::TPlatformPluginCheck(const QString& programFolder, Report report)
{
    g_platformFolders.clear();
    for (const QString& folder : ProgramPluginFolders(programFolder))
        g_platformFolders.append(native(folder + QStringLiteral("/platforms")));
    g_report = report;
    g_previousHandler = qInstallMessageHandler(platformPluginHandler);
}

TPlatformPluginCheck::~TPlatformPluginCheck()
{
    qInstallMessageHandler(g_previousHandler);
    g_report = nullptr;
}

int CheckToolInstallation(int argc, const char* const* argv)
{
    if (const QString option = RefusedQtOption(argc, argv); !option.isEmpty()) {
        Platform::WriteStderr(RefusedQtOptionMessage(option, QStringLiteral("x01check")) +
                              QStringLiteral("（x01check --help）\n"));
        return 64;
    }
    const QString program = ProgramFolder();
    const QList<TLibraryFinding> findings = FindLibraryFaults(program, LibraryCheckMode::ReadOnly);
    if (!findings.isEmpty()) {
        // A console gets the Chinese text whole, a pipe UTF-8: the local code page would lose it.
        Platform::WriteStderr(InstallationCheckConsoleMessage(findings));
        return 3;
    }
    RestrictPluginSearch(program);
    return 0;
}

void ReportToolPlatformFault(const QStringList& folders, const QString& qtText)
{
    QList<TLibraryFinding> findings;
    for (const QString& folder : folders)
        findings.append({folder, LibraryFault::NoPlatform});
    Platform::WriteStderr(InstallationCheckConsoleMessage(findings) + QStringLiteral("  Qt: ") +
                          qtText.section(u'\n', 0, 0) + u'\n');
    std::fflush(stderr);
    std::_Exit(3); // from inside the application object's construction: nothing more may run
}
