// The shared proxy file "Upload.Ini": only the PROXY_IP and PROXY_PORT lines of [SSL] change, every other byte
// stays (comments, other sections, CR LF, code page 950 text, backslashes); several writers at once lose nothing
// and no reader sees half a file.
#include "HostTool.h"
#include "services/Platform.h"
#include "services/StartupSettings.h"
#include "services/VerifyLIB.h"
#include "shell/Startup.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Code page 950: 營所稅申報 (稅 ends in "|") and 許功蓋 (each ends in a backslash byte).
const QByteArray kCp950Title = "\xC0\xE7\xA9\xD2\xB5|\xA5\xD3\xB3\xF8";
const QByteArray kCp950Backslashes = "\xB3\\\xA5\\\xBB\\";

// A file as the product's other programs leave it.
QByteArray sharedFile()
{
    // The two PROXY_IP lines are deliberate: the one under [Other] must come through each write
    // unchanged, so a search that ignores section headers fails the byte comparison. The comment
    // inside [SSL] and the TIMEOUT line after the proxy lines show in the same way that a section
    // is edited and not built anew.
    return "; Zelmar shared settings\r\n"
           "[Upload]\r\n"
           "Path=C:\\Program Files\\Zelmar\r\n"
           "Title=" +
           kCp950Title +
           "\r\n"
           "Names=" +
           kCp950Backslashes +
           "\r\n"
           "\r\n"
           "[SSL]\r\n"
           "; the proxy of every program\r\n"
           "PROXY_IP=old.example.com\r\n"
           "PROXY_PORT=8080\r\n"
           "TIMEOUT=30\r\n"
           "\r\n"
           "[Other]\r\n"
           "PROXY_IP=not this one\r\n";
}

// Gives false when the file cannot be opened or takes fewer bytes than given. The file closes as f
// goes out of scope, so the bytes are handed to the system before the caller's next step reads
// them.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, just like an empty one. Callers compare with
// content that is not empty, so a missing file still fails them.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

namespace {
// Windows' profile routines change only the written line; Wine's write the whole file anew (blank lines dropped,
// section names and line ends rewritten), so there only the values can be compared.
bool profileRoutinesRewriteFile()
{
#ifdef Q_OS_WIN
    return HostTool::UnderWine();
#else
    return false;
#endif
}

// Windows' profile routines read the file in the system's ANSI code page, which is 950 on a Traditional Chinese
// system; Wine's follows the Unix locale.
bool ansiCodePageIs950()
{
#ifdef Q_OS_WIN
    return GetACP() == 950;
#else
    // Off Windows the code page 950 rows run whatever the locale is: Platform has to decode those
    // bytes as 950 by itself there.
    return true;
#endif
}
} // namespace

// Each test works in a temporary folder of its own, but the executable path, the registry file and
// the start-up settings are state of the whole process. A test that changes them has to reset
// them, or the next test starts from what it left.
class TestProxyFile : public QObject
{
    Q_OBJECT

private slots:
    void writeKeepsOtherBytes_data();
    void writeKeepsOtherBytes();
    void readValues_data();
    void readValues();
    void startupWritesOnlyTheProxyLines();
    void startupUsesRegistryWhenFileCannotBeWritten();
    void fileLeftAsItIs_data();
    void fileLeftAsItIs();
    void rewriteKeepsModeAndOwner();
    void otherUsersFileNotTaken();
    void writersAtOnce();
};

// Each row gives the file before, the two values to write, the exact bytes expected after, and the
// PROXY_IP that reading returns. readIp has its own column because a value can be altered on its
// way into the file.
void TestProxyFile::writeKeepsOtherBytes_data()
{
    QTest::addColumn<QByteArray>("before"); // "-": no file
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("readIp"); // what reading gives back

    const QByteArray shared = sharedFile();
    // QByteArray::replace changes every match, so the old value is part of the pattern: the
    // PROXY_IP line of [Other] has another value and stays. The line ends are in the pattern too,
    // so whole lines are exchanged.
    QByteArray replaced = shared;
    replaced.replace("PROXY_IP=old.example.com\r\n", "PROXY_IP=proxy.example.com\r\n")
        .replace("PROXY_PORT=8080\r\n", "PROXY_PORT=3128\r\n");
    QTest::newRow("shared file: two lines replaced in place") << shared << "proxy.example.com"
                                                              << "3128" << replaced << "proxy.example.com";
    // Writing values that are already there still has to report Written, with the bytes unchanged.
    QTest::newRow("same values: nothing changes") << shared << "old.example.com"
                                                  << "8080" << shared << "old.example.com";
    QTest::newRow("no file: created with CR LF") << QByteArray("-") << "h"
                                                 << "1" << QByteArray("[SSL]\r\nPROXY_IP=h\r\nPROXY_PORT=1\r\n") << "h";
    // The new lines go after TIMEOUT=30 and before the blank line, so the gap between the sections
    // stays where it was. The value of X is a single backslash at the end of its line, which must
    // not be taken as joining it to the next line.
    QTest::newRow("section without the keys: added after its last line")
        << QByteArray("[SSL]\r\nTIMEOUT=30\r\n\r\n[Other]\r\nX=\\\r\n") << "h"
        << "1" << QByteArray("[SSL]\r\nTIMEOUT=30\r\nPROXY_IP=h\r\nPROXY_PORT=1\r\n\r\n[Other]\r\nX=\\\r\n") << "h";
    // The last line has no line end, so one has to be added first; without it the header would run
    // on as "Path=C:\x[SSL]" and no section would begin there.
    QTest::newRow("no section, no last line end: added at the end")
        << QByteArray("; c\r\n[A]\r\nPath=C:\\x") << "h"
        << "1" << QByteArray("; c\r\n[A]\r\nPath=C:\\x\r\n[SSL]\r\nPROXY_IP=h\r\nPROXY_PORT=1\r\n") << "h";
    // Keys and section names match without regard to letter case or blanks. The header line stays
    // as it was written, while a changed line is replaced whole: "  Proxy_Port=1" becomes
    // "PROXY_PORT=2", without its indent and in the caller's spelling.
    QTest::newRow("other letter case and blanks around the sign")
        << QByteArray("[ ssl ]\r\nproxy_ip = old\r\n  Proxy_Port=1\r\n") << "new"
        << "2" << QByteArray("[ ssl ]\r\nPROXY_IP=new\r\nPROXY_PORT=2\r\n") << "new";
    // The line end for added lines comes from the file itself; CR LF is what a new file gets, as
    // the row "no file" shows.
    QTest::newRow("LF file keeps LF") << QByteArray("[A]\nk=v\n") << "h"
                                      << "1" << QByteArray("[A]\nk=v\n[SSL]\nPROXY_IP=h\nPROXY_PORT=1\n") << "h";
    // A line behind a semicolon is no key. PROXY_PORT is replaced where it stands and PROXY_IP is
    // added after the last line, so the two end up in the opposite order to the call.
    QTest::newRow("commented key stays, key added")
        << QByteArray("[SSL]\r\n;PROXY_IP=off\r\nPROXY_PORT=1\r\n") << "h"
        << "2" << QByteArray("[SSL]\r\n;PROXY_IP=off\r\nPROXY_PORT=2\r\nPROXY_IP=h\r\n") << "h";
    // An empty value is written as "PROXY_PORT=" and does not remove or skip the key.
    QTest::newRow("key of another section untouched")
        << QByteArray("[Other]\r\nPROXY_IP=x\r\n[SSL]\r\nPROXY_IP=y\r\n") << "h"
        << "" << QByteArray("[Other]\r\nPROXY_IP=x\r\n[SSL]\r\nPROXY_IP=h\r\nPROXY_PORT=\r\n") << "h";
    // With two sections of one name, both writing and reading use the first. The missing
    // PROXY_PORT is added at the end of that first section, before the second header.
    QTest::newRow("first of two sections")
        << QByteArray("[SSL]\r\nPROXY_IP=a\r\n[SSL]\r\nPROXY_IP=b\r\n") << "h"
        << "1" << QByteArray("[SSL]\r\nPROXY_IP=h\r\nPROXY_PORT=1\r\n[SSL]\r\nPROXY_IP=b\r\n") << "h";
    // Carriage return and line feed are taken out of a value before it is written: "a", CR LF,
    // "EVIL=1" becomes the one line "PROXY_IP=aEVIL=1", so a value cannot bring in a key of its
    // own.
    QTest::newRow("line break in a value adds no line")
        << QByteArray("[SSL]\r\n") << "a\r\nEVIL=1"
        << "1" << QByteArray("[SSL]\r\nPROXY_IP=aEVIL=1\r\nPROXY_PORT=1\r\n") << "aEVIL=1";
    // The mark stands directly before the bracket, so a parser that does not step over it misses
    // the header and adds a second [SSL] at the end.
    QTest::newRow("byte order mark kept")
        << QByteArray("\xEF\xBB\xBF[SSL]\r\nPROXY_IP=a\r\n") << "h"
        << "1" << QByteArray("\xEF\xBB\xBF[SSL]\r\nPROXY_IP=h\r\nPROXY_PORT=1\r\n") << "h";
}

// Checks go from the loosest to the strictest: the write's result, the values read back, the
// folder's content, and last the exact bytes. That way the values and the folder are still checked
// under Wine before the byte comparison may be skipped.
void TestProxyFile::writeKeepsOtherBytes()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, ip);
    QFETCH(QString, port);
    QFETCH(QByteArray, after);
    QFETCH(QString, readIp);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Upload.Ini"));
    // For "-" nothing is created, so the write below has to make the file itself.
    if (before != "-")
        QVERIFY(writeFile(ini, before));
    QCOMPARE(Platform::WriteProfileStrings(ini, QStringLiteral("SSL"),
                                           {{QStringLiteral("PROXY_IP"), ip}, {QStringLiteral("PROXY_PORT"), port}}),
             Platform::TProfileWrite::Written);
    QCOMPARE(Platform::ReadProfileString(ini, QStringLiteral("SSL"), QStringLiteral("PROXY_IP")), readIp);
    QCOMPARE(Platform::ReadProfileString(ini, QStringLiteral("SSL"), QStringLiteral("PROXY_PORT")), port);
    // Nothing beside it: no lock file, no temporary file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Upload.Ini")});
    // The skip needs both conditions: under Wine a file whose bytes do match goes on and passes,
    // and on other systems a difference is a failure.
    if (profileRoutinesRewriteFile() && readFile(ini) != after)
        QSKIP("Wine's profile routines rewrite the whole file; the bytes are Windows' behaviour");
    QCOMPARE(readFile(ini), after);
}

// Rows for reading alone, with the expected value as text. A missing section and a missing key
// both give an empty string, so a caller cannot tell them from a key with no value.
void TestProxyFile::readValues_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    const QByteArray shared = sharedFile();
    QTest::newRow("backslashes kept") << shared << "Upload"
                                      << "Path"
                                      << "C:\\Program Files\\Zelmar";
    QTest::newRow("code page 950") << shared << "Upload"
                                   << "Title" << QStringLiteral("營所稅申報");
    QTest::newRow("code page 950 ending in backslash bytes") << shared << "Upload"
                                                             << "Names" << QStringLiteral("許功蓋");
    // The blanks around the sign and after the closing quote go, then the quotes themselves; the
    // blank inside stays, leaving "my host".
    QTest::newRow("quotes and blanks removed") << QByteArray("[SSL]\r\nPROXY_IP =  \"my host\"  \r\n") << "SSL"
                                               << "PROXY_IP"
                                               << "my host";
    // QSettings would read this value as a list of two; here it has to stay one string.
    QTest::newRow("comma stays in the value") << QByteArray("[SSL]\r\nPROXY_IP=a,b\r\n") << "SSL"
                                              << "PROXY_IP"
                                              << "a,b";
    QTest::newRow("missing section") << shared << "None"
                                     << "PROXY_IP"
                                     << "";
    QTest::newRow("key of the next section not taken") << QByteArray("[SSL]\r\n[B]\r\nPROXY_IP=x\r\n") << "SSL"
                                                       << "PROXY_IP"
                                                       << "";
}

void TestProxyFile::readValues()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Upload.Ini"));
    QVERIFY(writeFile(ini, text));
    // A byte with its top bit set is outside ASCII, for instance 0xC0, the first byte of the
    // title; the test of the bit works whether char is signed or not. The whole text is looked at,
    // so every row built on sharedFile() is skipped together, even those asking for a plain ASCII
    // value.
    if (!ansiCodePageIs950() && std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; }))
        QSKIP("the system's ANSI code page is not 950 (Wine's follows the Unix locale)");
    QCOMPARE(Platform::ReadProfileString(ini, section, key), value);
}

void TestProxyFile::startupWritesOnlyTheProxyLines()
{
    // Start-up with a proxy in the registry, in an installation tree whose product root holds the shared file.
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/Zelmar/");
    QVERIFY(QDir().mkpath(root + QStringLiteral("ZAD/BIN")));
    // The program itself is not there and need not be: only its path is used, to lead from ZAD/BIN
    // up two folders to the product root where Upload.Ini lies.
    Platform::SetExecutablePathOverride(root + QStringLiteral("ZAD/BIN/Quarnel"));
    Platform::SetRegistryFileOverride(dir.filePath(QStringLiteral("registry.ini")));
    // The registry holds host and port as one string; start-up has to split it at the colon into
    // the PROXY_IP and PROXY_PORT values checked below.
    Platform::RegWriteString(QStringLiteral("Software\\ZELMAR\\zad"), QStringLiteral("ProxyServer"),
                             QStringLiteral("proxy.example.com:3128"));
    QVERIFY(writeFile(root + QStringLiteral("Upload.Ini"), sharedFile()));

    // The result is kept and not checked at once. A failed QVERIFY returns from the test, and the
    // two overrides would then stay set for the tests after it.
    const bool prepared = PrepareProxySettings();
    Platform::SetExecutablePathOverride({});
    Platform::SetRegistryFileOverride({});
    QVERIFY(prepared);
    QByteArray expected = sharedFile();
    expected.replace("PROXY_IP=old.example.com\r\n", "PROXY_IP=proxy.example.com\r\n")
        .replace("PROXY_PORT=8080\r\n", "PROXY_PORT=3128\r\n");
    QCOMPARE(StartupSettings().ProxyIP, QStringLiteral("proxy.example.com"));
    QCOMPARE(StartupSettings().ProxyPort, QStringLiteral("3128"));
    if (profileRoutinesRewriteFile() && readFile(root + QStringLiteral("Upload.Ini")) != expected)
        QSKIP("Wine's profile routines rewrite the whole file; the bytes are Windows' behaviour");
    QCOMPARE(readFile(root + QStringLiteral("Upload.Ini")), expected);
}

void TestProxyFile::startupUsesRegistryWhenFileCannotBeWritten()
{
    // "Upload.Ini" that is a folder cannot take the proxy: the run still uses the registry's, and says so in the log.
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/Zelmar/");
    QVERIFY(QDir().mkpath(root + QStringLiteral("ZAD/BIN")));
    // A folder under the file's name makes the write fail for root as well, which taking away
    // write permission would not do.
    QVERIFY(QDir().mkpath(root + QStringLiteral("Upload.Ini")));
    Platform::SetExecutablePathOverride(root + QStringLiteral("ZAD/BIN/Quarnel"));
    Platform::SetRegistryFileOverride(dir.filePath(QStringLiteral("registry.ini")));
    Platform::RegWriteString(QStringLiteral("Software\\ZELMAR\\zad"), QStringLiteral("ProxyServer"),
                             QStringLiteral("proxy.example.com:3128"));
    // The settings are global and an earlier test may have left the same proxy in them; without
    // this reset the checks below could pass on that old value.
    MutableStartupSettings() = TStartupSettings();

    const bool prepared = PrepareProxySettings();
    // The log is read while the overrides still stand, so that ActionLogPath() is asked under the
    // same conditions as the start-up run.
    const QString log = Platform::FromAnsi(readFile(ActionLogPath()));
    Platform::SetExecutablePathOverride({});
    Platform::SetRegistryFileOverride({});
    QVERIFY(prepared);
    QCOMPARE(StartupSettings().ProxyIP, QStringLiteral("proxy.example.com"));
    QCOMPARE(StartupSettings().ProxyPort, QStringLiteral("3128"));
    QVERIFY2(log.contains(QStringLiteral("Upload.Ini 寫入失敗.")), qPrintable(log));
    // The folder must still be there: a failed write may not clear it away to make room for a
    // file.
    QVERIFY(QFileInfo(root + QStringLiteral("Upload.Ini")).isDir());
}

void TestProxyFile::fileLeftAsItIs_data()
{
    QTest::addColumn<QString>("kind");     // "link": Upload.Ini is a link to a file outside; "read-only": mode 0444
    QTest::addColumn<bool>("registry");    // a proxy in the registry
    QTest::addColumn<QString>("proxyIp");  // what the run uses
    QTest::addColumn<QString>("logWords"); // in the action log
    QTest::newRow("link, proxy in the registry") << "link" << true << "proxy.example.com"
                                                 << "Upload.Ini 是符號連結，未讀寫";
    // The linked file does hold a PROXY_IP, so the empty proxy expected here proves that it was
    // not read through the link either.
    QTest::newRow("link, no proxy in the registry: not read") << "link" << false << ""
                                                              << "Upload.Ini 是符號連結，未讀取";
    QTest::newRow("read-only, proxy in the registry") << "read-only" << true << "proxy.example.com"
                                                      << "Upload.Ini 為唯讀檔案，未寫入";
}

void TestProxyFile::fileLeftAsItIs()
{
    // A link is never followed, a read-only file never rewritten: each stays byte for byte, with its mode, and the
    // action log says why; the registry's proxy is still the one the run uses.
    QFETCH(QString, kind);
    QFETCH(bool, registry);
    QFETCH(QString, proxyIp);
    QFETCH(QString, logWords);
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString root = dir.path() + QStringLiteral("/Zelmar/");
    const QString ini = root + QStringLiteral("Upload.Ini");
    QVERIFY(QDir().mkpath(root + QStringLiteral("ZAD/BIN")));
    // For "link" the content lies in another temporary folder and Upload.Ini only points to it;
    // for "read-only" target and ini are the same path. The later checks on target thus cover both
    // kinds.
    const QString target = kind == QStringLiteral("link") ? outside.filePath(QStringLiteral("elsewhere.ini")) : ini;
    QVERIFY(writeFile(target, sharedFile()));
    const QFile::Permissions before = kind == QStringLiteral("link")
                                          ? QFile::ReadOwner | QFile::WriteOwner
                                          : QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    // The mode is set after the content is written, because a file of mode 0444 could no longer be
    // opened for writing by an ordinary user.
    QVERIFY(QFile::setPermissions(target, before));
    if (kind == QStringLiteral("link")) {
#ifdef Q_OS_WIN
        QSKIP("symbolic links need extra rights on Windows");
#endif
        QVERIFY(QFile::link(target, ini));
    }
    Platform::SetExecutablePathOverride(root + QStringLiteral("ZAD/BIN/Quarnel"));
    Platform::SetRegistryFileOverride(dir.filePath(QStringLiteral("registry.ini")));
    if (registry)
        Platform::RegWriteString(QStringLiteral("Software\\ZELMAR\\zad"), QStringLiteral("ProxyServer"),
                                 QStringLiteral("proxy.example.com:3128"));
    MutableStartupSettings() = TStartupSettings();

    const bool prepared = PrepareProxySettings();
    const QString log = Platform::FromAnsi(readFile(ActionLogPath()));
    Platform::SetExecutablePathOverride({});
    Platform::SetRegistryFileOverride({});
    QVERIFY(prepared);
    QCOMPARE(StartupSettings().ProxyIP, proxyIp);
    QVERIFY2(log.contains(logWords), qPrintable(log));
    QVERIFY2(log.contains(QDir::toNativeSeparators(ini)), qPrintable(log));
    QCOMPARE(readFile(target), sharedFile());
    // Qt also reports what the current user may do, in the digit 0x0700, and that depends on who
    // runs the test. The mask 0x7077 drops it and keeps owner, group and others: 0x6000 for the
    // link's target, 0x4044 for the read-only file.
    QCOMPARE(int(QFileInfo(target).permissions() & 0x7077), int(before));
    // A writer that replaced the link by a regular file would leave the target's bytes correct, so
    // the link itself is checked too.
    QCOMPARE(QFileInfo(ini).isSymLink(), kind == QStringLiteral("link"));
    // Write permission is given back before the temporary folders are removed, since Windows does
    // not delete a read-only file.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

void TestProxyFile::rewriteKeepsModeAndOwner()
{
#ifdef Q_OS_WIN
    QSKIP("Windows' profile routines write the file in place");
#else
    // A shared file, group-writable and someone else's: the rewritten file has the same mode and owner.
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Upload.Ini"));
    QVERIFY(writeFile(ini, sharedFile()));
    const QByteArray name = QFile::encodeName(ini);
    // The mode is set explicitly, because the one a new file gets depends on the umask of whoever
    // runs the test.
    QCOMPARE(::chmod(name.constData(), 0664), 0);
    // Only root may give a file to another user, so the foreign owner 4321 is used in a root run
    // alone; the number needs no account behind it. For anyone else the expected owner and group
    // are the process's own.
    const bool root = ::geteuid() == 0;
    const uid_t owner = root ? 4321 : ::geteuid();
    const gid_t group = root ? 4321 : ::getegid();
    if (root)
        QCOMPARE(::chown(name.constData(), owner, group), 0);
    QCOMPARE(
        Platform::WriteProfileStrings(ini, QStringLiteral("SSL"), {{QStringLiteral("PROXY_IP"), QStringLiteral("p")}}),
        Platform::TProfileWrite::Written);
    QCOMPARE(Platform::ReadProfileString(ini, QStringLiteral("SSL"), QStringLiteral("PROXY_IP")), QStringLiteral("p"));
    // The word struct is needed, since the function stat hides the type of the same name. The
    // empty braces set every field to zero.
    struct stat st
    {
    };
    QCOMPARE(::stat(name.constData(), &st), 0);
    // st_mode also holds the file type; the mask leaves the twelve permission bits, so 0100664 of
    // a regular file compares as 0664.
    QCOMPARE(int(st.st_mode & 07777), 0664);
    QCOMPARE(st.st_uid, owner);
    QCOMPARE(st.st_gid, group);
#endif
}

void TestProxyFile::otherUsersFileNotTaken()
{
#ifdef Q_OS_WIN
    QSKIP("file owners are a Unix test");
#else
    // Another user may write the shared file (mode 0666) but could not give a rewritten file back to its owner:
    // the file stays as it is.
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("a second user needs root and setpriv");
    QTemporaryDir dir;
    // QTemporaryDir makes a folder for its owner alone. Opened to all, it lets the other user
    // create files beside Upload.Ini, so the refusal has to come from the ownership and not from
    // the folder's rights.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString ini = dir.filePath(QStringLiteral("Upload.Ini"));
    QVERIFY(writeFile(ini, sharedFile()));
    QCOMPARE(::chmod(QFile::encodeName(ini).constData(), 0666), 0);
    QProcess writer;
    // The writer runs as user and group 65534 without root's supplementary groups, so no right of
    // root is left to it.
    writer.start(QStringLiteral("setpriv"),
                 {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                  QStringLiteral(X01_PROFILE_WRITER), ini, QStringLiteral("PROXY_IP"), QStringLiteral("1")});
    QVERIFY(writer.waitForFinished(60000));
    // The writer gives 1 after its fifth refused try; a wrong argument count would give 64.
    QCOMPARE(writer.exitCode(), 1); // not written
    QCOMPARE(readFile(ini), sharedFile());
    QCOMPARE(QFileInfo(ini).ownerId(), uint(0));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Upload.Ini")});
#endif
}

void TestProxyFile::writersAtOnce()
{
#ifdef Q_OS_WIN
    QSKIP("on Windows the system's profile routines serialise the writers");
#else
    // Several programs write their own key at once while the file is read: every last value arrives, the other
    // bytes stay, and every read sees a whole file.
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Upload.Ini"));
    const QByteArray shared = sharedFile();
    QVERIFY(writeFile(ini, shared));
    // The new keys go after the section's last line.
    const qsizetype cut = shared.indexOf("TIMEOUT=30\r\n") + 12;
    // The search text is 12 bytes long, ten characters and CR LF, so head ends just after the
    // TIMEOUT line and tail starts with the blank line before [Other]. All that the writers add
    // has to appear between the two.
    const QByteArray head = shared.left(cut);
    const QByteArray tail = shared.mid(cut);
    constexpr int kWriters = 6;
    constexpr int kWrites = 40;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int i = 0; i < kWriters; ++i) {
        writers.push_back(std::make_unique<QProcess>());
        // Each writer has its own key, WRITER0 to WRITER5, and counts it up to 40. That makes 240
        // rewrites of one file, where a writer working from a stale copy would undo another's
        // value.
        writers.back()->start(QStringLiteral(X01_PROFILE_WRITER),
                              {ini, QStringLiteral("WRITER%1").arg(i), QString::number(kWrites)});
    }
    int reads = 0;
    const auto running = [&] {
        for (const auto& w : writers)
            if (w->state() != QProcess::NotRunning)
                return true;
        return false;
    };
    while (running()) {
        const QByteArray now = readFile(ini);
        // readFile() gives nothing when the file cannot be opened, which fails here too: the file
        // has to exist, whole, at every moment and not only between writes.
        QVERIFY2(now.startsWith(head) && now.endsWith(tail), now.constData());
        ++reads;
        // QProcess learns of a program's end through the event loop; without this call state()
        // would not change and the loop would not end.
        QCoreApplication::processEvents();
    }
    for (const auto& w : writers) {
        w->waitForFinished(60000);
        QCOMPARE(w->exitStatus(), QProcess::NormalExit);
        // A writer that gave up has put the number of the refused write on its error stream, and
        // that text becomes the failure message.
        QVERIFY2(w->exitCode() == 0, w->readAllStandardError().constData());
    }
    // Guards the loop above: if it had never run, no read during the writing would have been
    // checked.
    QVERIFY(reads > 0);
    const QByteArray last = readFile(ini);
    QVERIFY(last.startsWith(head) && last.endsWith(tail));
    // A lost update would show as a missing key or as a number below 40.
    for (int i = 0; i < kWriters; ++i)
        QCOMPARE(Platform::ReadProfileString(ini, QStringLiteral("SSL"), QStringLiteral("WRITER%1").arg(i)),
                 QString::number(kWrites));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Upload.Ini")});
#endif
}

QTEST_GUILESS_MAIN(TestProxyFile)
#include "TestProxyFile.moc"
