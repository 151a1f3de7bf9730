// The start-up sequence in a temporary installation tree: course choice, installation check, proxy file,
// work folder, message table, service addresses, the hand-off and the real program's hand-off run.
#include "HostTool.h"
#include "ProgramCopy.h"
#include "TestFiles.h"
#include "services/BrennickMessages.h"
#include "services/Platform.h"
#include "services/Prompter.h"
#include "services/StartupSettings.h"
#include "services/TAXCom.h"
#include "services/VerCtrls.h"
#include "services/VerifyLIB.h"
#include "shell/InstallCheck.h"
#include "shell/ServiceAddresses.h"
#include "shell/SettingsBootstrap.h"
#include "shell/Startup.h"
#include "shell/TAXXSVorlane.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Name of the file the probe writes its arguments to. init() joins it to the row's own base
// folder, so output of an earlier row cannot be taken for output of the current one.
const QString kProbeOut = QStringLiteral("probe.out");

// Lower-case hexadecimal text, 64 characters, the form in which the tests write hashes into
// Dlist.dat after the tab.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Direct child elements in document order; text and comments are skipped and nothing below the
// first level is visited. Comparing the result with a fixed list therefore checks presence, order
// and the absence of further elements at once.
QStringList childNames(const QDomElement& e)
{
    QStringList names;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        names.append(c.tagName());
    return names;
}

// Turns a stem into a file name the running platform uses for a library: "stray" gives "stray.dll"
// on Windows and "libstray.so.1" elsewhere. The versioned ending means the library check must
// recognise more than names that end in ".so".
QString libraryName(const QString& stem)
{
#ifdef Q_OS_WIN
    return stem + QStringLiteral(".dll");
#else
    return QStringLiteral("lib") + stem + QStringLiteral(".so.1");
#endif
}

// A list of texts from UTF-8 literals.
QStringList sl(std::initializer_list<const char*> items)
{
    // An empty literal stays an item of its own, so sl({"host", ""}) has two items. The
    // splitProxyText rows depend on that.
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// The launcher lies in the LIB folder below the installation root. This is not the folder the
// document calls LibPath, which is the LIB folder one level higher, below the product root.
QString LauncherPathFor(const QString& installationRoot)
{
#ifdef Q_OS_WIN
    return installationRoot + QStringLiteral("/LIB/Vorlane.exe");
#else
    return installationRoot + QStringLiteral("/LIB/vorlane");
#endif
}

// Flattens each finding to its path, a blank and the number of its fault, so that a whole result
// can be compared with one QCOMPARE and a mismatch prints readable texts. Order counts in the
// comparison.
QStringList findingTexts(const QList<TLibraryFinding>& findings)
{
    QStringList texts;
    for (const TLibraryFinding& f : findings)
        texts.append(f.path + u' ' + QString::number(int(f.fault)));
    return texts;
}

// Runs a program to its end; false when it does not end in time.
bool runProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& env, int& exitCode,
                QByteArray& errors)
{
    // The given environment replaces the inherited one completely, which is why callers start from
    // systemEnvironment() and add to it. Standard output is not read; only the error channel is
    // handed back.
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    // False after 60 seconds, and also when the program could not be started at all. In both cases
    // exitCode and errors keep the values the caller gave them.
    if (!process.waitForFinished(60000)) {
        process.kill();
        // The second wait collects the killed process, so that the QProcess object is not
        // destroyed while its child is still running.
        process.waitForFinished();
        return false;
    }
    // After a crash the exit code of QProcess has no meaning, so -1 is reported instead. A test
    // that expects 0, 3 or 64 then fails rather than passing by chance.
    exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    errors = process.readAllStandardError();
    return true;
}

// The probe program stands in for the launcher: it writes the arguments it was started with (whole, by a rename).
// The bound only ends a wait for a probe that never starts.
QStringList waitForProbe(const QString& outFile)
{
    (void)QTest::qWaitFor([&outFile] { return QFileInfo::exists(outFile); }, 120000);
    // A timeout is not reported here; it shows up in the caller as a list that differs from the
    // expected one. Skipping empty parts removes the piece after the last line break, and it would
    // drop an empty argument as well.
    return QString::fromLocal8Bit(readFile(outFile)).split(u'\n', Qt::SkipEmptyParts);
}
} // namespace

// Checks the start-up sequence on a small installation built anew for each data row. Most tests
// call RunProgramStartup inside this process, with a recording prompter for the message boxes and
// the probe in the launcher's place; others start the built desktop program or x01check and judge
// exit code, error text and files. Qt Test calls init() before and cleanup() after every row. Path
// overrides, start-up settings, the current prompter and environment variables are shared by the
// whole process, so init() must reset them before a test body runs.
class TestStartup : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // m_root and m_bin end with a slash, m_install does not. Paths are built by plain
    // concatenation throughout, so a change here would silently produce names such as
    // "ZAD/BINTemp".
    QString m_root;    // product root
    QString m_bin;     // program folder
    QString m_install; // installation root
    // Records what start-up would have shown in a message box. It outlives the single test, so
    // init() clears its calls and the tests can compare exact counts.
    ScriptedPrompter m_prompter;

private slots:
    void init();
    void cleanup();

    void courseOf_data();
    void courseOf();
    void splitProxyText_data();
    void splitProxyText();

    void handOffWritesDocumentAndStartsLauncher();
    void handOffCarriesFiles();
    void interactiveRunCreatesWindowsAndRemovesCopy();
    void missingLauncherIsShown();
    void workFolderEmptiedAndHidden();
    void workFolderKeepsLiveRuns();
    void proxyFile_data();
    void proxyFile();
    void installationCheck_data();
    void installationCheck();
    void libraryLinksNotFollowed_data();
    void libraryLinksNotFollowed();
    void libraryListScript();
    void plantedPluginNeverLoads_data();
    void plantedPluginNeverLoads();
    void toolStopsOnLibraryFault_data();
    void toolStopsOnLibraryFault();
    void desktopStopsBeforeQt();
    void qtOptionRefused_data();
    void qtOptionRefused();
    void noPlatformPlugin_data();
    void noPlatformPlugin();
    void twoUsersShareTheTree_data();
    void twoUsersShareTheTree();
    void messageTableVersion_data();
    void messageTableVersion();
    void serviceAddressByDate_data();
    void serviceAddressByDate();
    void serviceAddressSettings();
    void realProgramHandsOff();
    void runningWindowTakesFile();
    void readOnlyProgramFolderIsNamed();
    void damagedMessageTable_data();
    void damagedMessageTable();
};

void TestStartup::init()
{
    QVERIFY(m_dir.isValid());
    // One folder per test function and data row: the row "exact word" of courseOf gets
    // ".../courseOf/exact_word". Blanks and colons are replaced, a slash in a row's name adds a
    // folder level, and for a test without rows cleanPath removes the slash left at the end.
    const QString base =
        QDir::cleanPath(m_dir.path() + u'/' + QString::fromLatin1(QTest::currentTestFunction()) + u'/' +
                        QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_').replace(u':', u'_'));
    // The blank in this name is part of every path in the tree. A path that gets split or quoted
    // on its way to the launcher or into the document would fail the comparisons.
    m_root = base + QStringLiteral("/Zel mar/");
    m_install = m_root + QStringLiteral("ZAD");
    m_bin = m_install + QStringLiteral("/BIN/");
    // Only the Temp folder below BIN is made here. The work folder, Temp below the installation
    // root, is left for start-up to create, and qtOptionRefused relies on its absence to show that
    // nothing has run.
    QVERIFY(QDir().mkpath(m_bin + QStringLiteral("Temp")));
    QVERIFY(QDir().mkpath(m_install + QStringLiteral("/LIB")));
    // A text file that merely occupies the program's path for the override below. Tests that start
    // the real program must remove it first, because QFile::copy does not overwrite an existing
    // file.
    QVERIFY(writeFile(m_bin + QStringLiteral("Quarnel"), "program"));
    // The list has to exist: without one the installation check ends start-up and reports
    // Dlist.dat. A list with only a comment is enough here, since BIN holds no library yet.
    QVERIFY(writeFile(m_bin + kLibraryListName, "# empty\n"));
    // The probe takes the launcher's place under the launcher's own name, so start-up finds,
    // copies and starts it in the usual way.
    QVERIFY(QFile::copy(QStringLiteral(X01_PROBE_PROGRAM), LauncherPathFor(m_install)));
    Platform::SetExecutablePathOverride(m_bin + QStringLiteral("Quarnel"));
    // Registry values of this process go to a file of the row. Tests neither see nor change the
    // settings of the user who runs them, and a proxy set in one row is gone in the next.
    Platform::SetRegistryFileOverride(base + QStringLiteral("/registry.ini"));
    // Set in this process so that the probe inherits it through the launcher start. Tests that
    // pass their own environment to a child insert another value there.
    qputenv("X01_PROBE_OUT", (base + u'/' + kProbeOut).toLocal8Bit());
    // Proxy variables of the machine are dropped for this process and its children, so they cannot
    // take part in the proxy rows.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"})
        qunsetenv(name);
    // The settings are one object for the whole process. Without this reset, values read by an
    // earlier row, such as the proxy or the deadline, would still be there.
    MutableStartupSettings() = TStartupSettings();
    m_prompter.clearCalls();
    SetCurrentPrompter(&m_prompter);
}

// Runs after a failed row as well. The prompter pointer refers to a member of this object and the
// overrides point into this row's tree, so neither is left in place after the row.
void TestStartup::cleanup()
{
    SetCurrentPrompter(nullptr);
    Platform::SetExecutablePathOverride({});
    Platform::SetRegistryFileOverride({});
}

// Element 0 is the program's name, so the deciding word is element 1, compared with its exact
// letter case. The same word as element 2 does not count, and anything after a matching element 1
// is ignored.
void TestStartup::courseOf_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("interactive");
    QTest::newRow("no argument") << QStringList{QStringLiteral("Quarnel")} << false;
    QTest::newRow("exact word") << QStringList{QStringLiteral("Quarnel"), QStringLiteral("VorlaneSuccess")} << true;
    QTest::newRow("further arguments change nothing")
        << QStringList{QStringLiteral("Quarnel"), QStringLiteral("VorlaneSuccess"), QStringLiteral("x")} << true;
    QTest::newRow("other letter case") << QStringList{QStringLiteral("Quarnel"), QStringLiteral("vorlanesuccess")}
                                       << false;
    QTest::newRow("second argument only")
        << QStringList{QStringLiteral("Quarnel"), QStringLiteral("x"), QStringLiteral("VorlaneSuccess")} << false;
}

// Compares against a bool, so a row that fails says only that the wrong one of the two courses was
// taken, not which arguments led there; the row's name tells that.
void TestStartup::courseOf()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, interactive);
    QCOMPARE(CourseOf(arguments) == StartupCourse::Interactive, interactive);
}

// Blanks and colons both separate items, but only colons can leave an empty one: "host:" gives
// "host" and "", "a::b" gives three items, while the outer blanks of "  host 8080 " add nothing.
// Blanks next to a colon are absorbed by it, and quotation marks keep a blank inside an item.
void TestStartup::splitProxyText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("host and port") << "proxy.example.com:3128" << sl({"proxy.example.com", "3128"});
    QTest::newRow("no colon") << "proxy.example.com" << sl({"proxy.example.com"});
    QTest::newRow("blank separates") << "  host 8080 " << sl({"host", "8080"});
    QTest::newRow("blanks around colon") << "host : 8080" << sl({"host", "8080"});
    QTest::newRow("trailing colon") << "host:" << sl({"host", ""});
    QTest::newRow("empty item between colons") << "a::b" << sl({"a", "", "b"});
    QTest::newRow("quoted part is one item") << "\"my host\":80" << sl({"my host", "80"});
}

void TestStartup::splitProxyText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QCOMPARE(SplitProxyText(text), items);
}

void TestStartup::handOffWritesDocumentAndStartsLauncher()
{
    // Written before the start, because start-up reads the value once and carries it into the
    // document.
    Platform::RegWriteString(QStringLiteral("Software\\ZELMAR\\zad"), QStringLiteral("ProxyServer"),
                             QStringLiteral("proxy.example.com:3128"));
    TStartupModules modules;
    bool windows = false;
    // No word after the program name selects the hand-off. The first callback would create the
    // windows and must not be called; the second, the event loop, is left empty. The date lies
    // inside the filing period, which decides the address expected in UpdateURL below.
    const int code =
        RunProgramStartup({QStringLiteral("Quarnel")}, modules, {[&] { windows = true; }, {}}, QDate(2026, 5, 20));
    QCOMPARE(code, int(StartupExit::Normal));
    QVERIFY(!windows);
    QVERIFY(m_prompter.messageBoxes().isEmpty());

    // The launcher copy was started with the document's path as its one argument, unquoted.
    const QString document = m_install + QStringLiteral("/Temp/TAX.xml");
    const QStringList arguments = waitForProbe(QFileInfo(qEnvironmentVariable("X01_PROBE_OUT")).filePath());
    // The probe's output is split into lines, one argument each. Exactly one item, equal to the
    // whole path with its blank, shows that the path arrived as one argument and without quotation
    // marks.
    QCOMPARE(arguments, QStringList{QDir::toNativeSeparators(document)});
    // The hand-off starts a copy of the launcher and leaves it behind. The later interactive run
    // removes it, as interactiveRunCreatesWindowsAndRemovesCopy shows.
    QVERIFY(QFileInfo::exists(LauncherCopyPath()));

    QDomDocument doc;
    QVERIFY(doc.setContent(readFile(document)));
    const QDomElement root = doc.documentElement();
    QCOMPARE(root.tagName(), QStringLiteral("TAXVorlane"));
    // Exactly these two parts: when no file was given on the command line there is no OpenFileList
    // element, not even an empty one.
    QCOMPARE(childNames(root), (sl({"SysInfo", "SysUpdate"})));
    const QDomElement info = root.firstChildElement(QStringLiteral("SysInfo"));
    QCOMPARE(childNames(info), (sl({"ID", "ChineseName", "Version", "VerDate", "ExePath", "ExeName", "DocPath",
                                    "DBPath", "LibPath", "Debug"})));
    // A missing child would read as an empty text here, the same as an empty one. The comparisons
    // of child names before it are what prove that each element exists.
    const auto text = [](const QDomElement& parent, const char* name) {
        return parent.firstChildElement(QLatin1String(name)).text();
    };
    QCOMPARE(text(info, "ID"), QStringLiteral("x01"));
    QCOMPARE(text(info, "ChineseName"), kApplicationTitle);
    QCOMPARE(text(info, "Version"), QStringLiteral("115.00"));
    // A date in the ROC calendar, year minus 1911 followed by month and day: 115 + 1911 = 2026, so
    // this is 15 April 2026.
    QCOMPARE(text(info, "VerDate"), QStringLiteral("1150415"));
    QCOMPARE(text(info, "ExePath"), QDir::toNativeSeparators(m_bin));
    // The document names the program with ".exe" on every platform, although the file in this tree
    // has no such ending.
    QCOMPARE(text(info, "ExeName"), QStringLiteral("Quarnel.exe"));
    QCOMPARE(text(info, "DBPath"), QDir::toNativeSeparators(m_install + QStringLiteral("/DB/")));
    // DBPath is below the installation root, but LibPath is below the product root one level up.
    // The two bases must not be unified.
    QCOMPARE(text(info, "LibPath"), QDir::toNativeSeparators(m_root + QStringLiteral("LIB/")));
    QCOMPARE(text(info, "Debug"), QStringLiteral("false"));
    const QDomElement update = root.firstChildElement(QStringLiteral("SysUpdate"));
    QCOMPARE(childNames(update), (sl({"UpdateURL", "ProxyServer", "HTTPResultType", "QuestionTag"})));
    // The filing-period address, since 20 May 2026 falls into the period. Version and date in the
    // query are the same values that stand in SysInfo.
    QCOMPARE(text(update, "UpdateURL"),
             TServiceAddresses().FilingPeriodURL + QStringLiteral("/zad/servletx01update?ver=115.00&verdate=1150415"));
    QCOMPARE(text(update, "ProxyServer"), QStringLiteral("proxy.example.com:3128"));
    QCOMPARE(text(update, "HTTPResultType"), QStringLiteral("2"));
    QCOMPARE(text(update, "QuestionTag"), QStringLiteral("true"));

    // The action log holds the start and the end of the run.
    const QString log = Platform::FromAnsi(readFile(ActionLogPath()));
    // The log is not UTF-8, so its bytes go through FromAnsi before the Chinese texts can be found
    // in it.
    QVERIFY(log.contains(QStringLiteral("系統啟動.")));
    QVERIFY(log.contains(QStringLiteral("系統結束.")));
}

void TestStartup::handOffCarriesFiles()
{
    // "Quarnel FILE", as a double-click starts it: the files go into the document, as absolute paths.
    const QString folder = m_root + QStringLiteral("filings with blanks/");
    QVERIFY(QDir().mkpath(folder));
    // The first file is given by a relative name and has to be resolved against the current
    // folder, so the test changes into the folder and remembers where it was.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder));
    TStartupModules modules;
    // Neither file exists in the tree. The hand-off passes the paths on without opening them, and
    // it ends normally all the same.
    const int code = RunProgramStartup(
        {QStringLiteral("Quarnel"), QStringLiteral("12345675.X01"), m_root + QStringLiteral("other/87654321.X01")},
        modules, {[] {}, {}}, QDate(2026, 5, 20));
    // Done before the first check of the result, since a failing QCOMPARE returns at once and
    // would leave later tests in the wrong folder.
    QDir::setCurrent(previous);
    QCOMPARE(code, int(StartupExit::Normal));
    waitForProbe(QFileInfo(qEnvironmentVariable("X01_PROBE_OUT")).filePath());

    QDomDocument doc;
    QVERIFY(doc.setContent(readFile(m_install + QStringLiteral("/Temp/TAX.xml"))));
    const QDomElement root = doc.documentElement();
    // OpenFileList comes last, after the two parts that are there in every hand-off.
    QCOMPARE(childNames(root), (sl({"SysInfo", "SysUpdate", "OpenFileList"})));
    QStringList files;
    const QDomElement list = root.firstChildElement(QStringLiteral("OpenFileList"));
    // The tag name is kept in front of each text, so the comparison covers the element names as
    // well as the paths. The files must come in command-line order, and the path that was already
    // absolute must be unchanged apart from its separators.
    for (QDomElement e = list.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        files.append(e.tagName() + u' ' + e.text());
    QCOMPARE(files,
             (QStringList{QStringLiteral("File ") + QDir::toNativeSeparators(folder + QStringLiteral("12345675.X01")),
                          QStringLiteral("File ") +
                              QDir::toNativeSeparators(m_root + QStringLiteral("other/87654321.X01"))}));
}

void TestStartup::interactiveRunCreatesWindowsAndRemovesCopy()
{
    // Any file at the copy's path will do: what matters is that something lies there when the run
    // begins, so that its removal can be observed.
    QVERIFY(writeFile(LauncherCopyPath(), "old copy"));
    TStartupModules modules;
    QStringList order;
    const int code = RunProgramStartup(
        {QStringLiteral("Quarnel"), QStringLiteral("VorlaneSuccess"), QStringLiteral("extra")}, modules,
        {[&] {
             order << QStringLiteral("windows");
             // A QVERIFY in this lambda leaves only the lambda. The run goes on, but the failure
             // is recorded and the test still fails. The modules are already filled when the
             // windows are created, so window code may use them.
             QVERIFY(modules.dmAllPages && modules.qrVeriErrLst && modules.dmTAXCom);
             QVERIFY(QFileInfo::exists(LauncherCopyPath())); // deleted only after the windows exist
         },
         [&] {
             order << QStringLiteral("loop");
             // An arbitrary value other than a normal end, to show that the loop's result becomes
             // the exit code unchanged.
             return 7;
         }},
        QDate(2026, 5, 20));
    QCOMPARE(code, 7);
    // Each callback ran once, the windows before the loop.
    QCOMPARE(order, (sl({"windows", "loop"})));
    QVERIFY(!QFileInfo::exists(LauncherCopyPath()));
    QVERIFY(!QFileInfo::exists(m_install + QStringLiteral("/Temp/TAX.xml")));
    // No document and no probe output: the interactive course neither writes the hand-off nor
    // starts the launcher.
    QVERIFY(!QFileInfo::exists(qEnvironmentVariable("X01_PROBE_OUT")));
}

void TestStartup::missingLauncherIsShown()
{
    // init() has put the probe here. With it gone everything before the launcher start still
    // works, so the run gets as far as the start itself.
    QVERIFY(QFile::remove(LauncherPathFor(m_install)));
    TStartupModules modules;
    const int code = RunProgramStartup({QStringLiteral("Quarnel")}, modules, {}, QDate(2026, 5, 20));
    QCOMPARE(code, int(StartupExit::LauncherMissing));
    const QList<PromptCall> boxes = m_prompter.messageBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().kind, QStringLiteral("error"));
    // The box names the launcher in LIB, not the path of the copy that would have been started.
    QVERIFY2(boxes.first().text.contains(QDir::toNativeSeparators(LauncherPathFor(m_install))),
             qPrintable(boxes.first().text));
    QVERIFY(Platform::FromAnsi(readFile(ActionLogPath())).contains(QStringLiteral("無法啟動啟動程式")));
    // The document was written all the same.
    QVERIFY(QFileInfo::exists(m_install + QStringLiteral("/Temp/TAX.xml")));
}

void TestStartup::workFolderEmptiedAndHidden()
{
    const QString work = m_install + QStringLiteral("/Temp/");
    // One file directly in the work folder and one in a subfolder, so the emptying has to go down
    // into folders and remove them too.
    QVERIFY(writeFile(work + QStringLiteral("old.txt"), "stale"));
    QVERIFY(writeFile(work + QStringLiteral("sub/deeper.txt"), "stale"));
    TStartupModules modules;
    QStringList entries;
    bool hidden = false;
    RunProgramStartup({QStringLiteral("Quarnel"), QStringLiteral("VorlaneSuccess")}, modules,
                      {[&] {
                           // Looked at while the windows are being created, which is after the
                           // emptying and the settings bootstrap but before the run can put
                           // anything new there. Hidden entries are included so that a leftover
                           // cannot go unnoticed.
                           entries = QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
                           hidden = Platform::IsHidden(work);
                       },
                       {}},
                      QDate(2026, 5, 20));
    // Empty after the bootstrap too: its scratch files are gone.
    QCOMPARE(entries, QStringList());
    // The stored path keeps its final slash, so other code can append file names directly.
    QCOMPARE(StartupSettings().WorkPath, work);
#ifdef Q_OS_WIN
    QVERIFY(hidden);
#else
    QVERIFY(!hidden); // no such attribute here
#endif
    // The Log folder is not made by init(), so its presence shows that start-up created it.
    QVERIFY(QFileInfo(m_install + QStringLiteral("/Log")).isDir());
}

void TestStartup::workFolderKeepsLiveRuns()
{
    // Another window or x01check is running beside this start: what it holds stays, what dead runs left goes.
    const QString work = m_install + QStringLiteral("/Temp/");
    // Scratch files of running programs lie in two places, the work folder and Temp below BIN.
    // Start-up clears both, each by the same rule of live and dead locks.
    const QString scratch = m_bin + QStringLiteral("Temp/");
    // Runs 5 and 7 get a held lock below. Runs 6 and 8 have a lock file that nobody holds, and
    // testPDF_00011.png lies outside any run folder. The last three must all go: a lock file that
    // merely exists does not protect its run.
    for (const QString& name :
         {QStringLiteral("x01PDF/run5/testPDF_00001.png"), QStringLiteral("x01PDF/run6/testPDF_00001.png"),
          QStringLiteral("x01PDF/testPDF_00011.png"), QStringLiteral("run7/Tmp.dat"), QStringLiteral("run8/Tmp.dat"),
          QStringLiteral("x01PDF/run6.lock"), QStringLiteral("run8.lock")})
        QVERIFY(writeFile(work + name, "x"));
    // PIAX5 will be held. PIAX6 has no lock at all, and neither has PIAX6.cpp, so both are
    // leftovers.
    for (const QString& name : {QStringLiteral("PIAX5"), QStringLiteral("PIAX6"), QStringLiteral("PIAX6.cpp")})
        QVERIFY(writeFile(scratch + name, "a filing"));
    // The locks must stay held for the whole run, so their owners live to the end of the function.
    // A lock freed early would turn its run into a dead one and its files would be removed.
    std::vector<std::unique_ptr<Platform::FileLock>> live;
    for (const QString& lock : {work + QStringLiteral("x01PDF/run5.lock"), work + QStringLiteral("run7.lock"),
                                scratch + QStringLiteral("PIAX5.lock")}) {
        // Held by this same process, in which start-up also runs. They must count as live even so,
        // or the expected list below could not come out.
        live.push_back(Platform::FileLock::Create(lock));
        QVERIFY(live.back());
    }
    TStartupModules modules;
    QStringList entries;
    RunProgramStartup({QStringLiteral("Quarnel"), QStringLiteral("VorlaneSuccess")}, modules,
                      {[&] {
                           // Files only, in all subfolders, with hidden ones. Each name is cut to
                           // the part below the work folder, so the result does not depend on the
                           // tree's location.
                           QDirIterator it(m_install + QStringLiteral("/Temp"), QDir::Files | QDir::Hidden,
                                           QDirIterator::Subdirectories);
                           while (it.hasNext())
                               entries.append(it.next().mid(work.size()));
                           // This folder is read without its subfolders, since the scratch files
                           // lie directly in it. The prefix BIN/ keeps its names apart from those
                           // of the work folder.
                           QDirIterator bin(scratch, QDir::Files | QDir::Hidden);
                           while (bin.hasNext())
                               entries.append(QStringLiteral("BIN/") + bin.next().mid(scratch.size()));
                       },
                       {}},
                      QDate(2026, 5, 20));
    // Directory iterators promise no order. After sorting, capitals come before small letters and
    // "." before "/", hence "run7.lock" stands ahead of "run7/Tmp.dat".
    entries.sort();
    QCOMPARE(entries,
             (QStringList{QStringLiteral("BIN/PIAX5"), QStringLiteral("BIN/PIAX5.lock"), QStringLiteral("run7.lock"),
                          QStringLiteral("run7/Tmp.dat"), QStringLiteral("x01PDF/run5.lock"),
                          QStringLiteral("x01PDF/run5/testPDF_00001.png")}));
}

void TestStartup::proxyFile_data()
{
    QTest::addColumn<QString>("registry"); // "-": no value
    QTest::addColumn<QString>("before");   // Upload.Ini before the start
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("proxyServer"); // in TAX.xml
    QTest::newRow("host and port") << "proxy.example.com:3128"
                                   << ""
                                   << "proxy.example.com"
                                   << "3128"
                                   << "proxy.example.com:3128";
    // A registry value replaces the stored pair as a whole: the old port 99 is not kept beside the
    // new host. With an empty port the document gets no proxy at all instead of "proxyonly:".
    QTest::newRow("no colon: empty port") << "proxyonly"
                                          << "[SSL]\nPROXY_IP=old\nPROXY_PORT=99\n"
                                          << "proxyonly"
                                          << ""
                                          << "";
    // Here the file is the source. Its two entries are read into the settings and joined with a
    // colon for the document.
    QTest::newRow("no registry value: file kept") << "-"
                                                  << "[SSL]\nPROXY_IP=kept.example.com\nPROXY_PORT=8080\n"
                                                  << "kept.example.com"
                                                  << "8080"
                                                  << "kept.example.com:8080";
    // A value of blanks only counts as no value, and since there is no file either, nothing is
    // created and all results are empty.
    QTest::newRow("blank registry value: file kept") << "   "
                                                     << ""
                                                     << ""
                                                     << ""
                                                     << "";
}

void TestStartup::proxyFile()
{
    QFETCH(QString, registry);
    QFETCH(QString, before);
    QFETCH(QString, ip);
    QFETCH(QString, port);
    QFETCH(QString, proxyServer);
    const QString ini = m_root + QStringLiteral("Upload.Ini");
    // An empty text means that there is no Upload.Ini when start-up begins, not that there is an
    // empty one.
    if (!before.isEmpty())
        QVERIFY(writeFile(ini, before.toUtf8()));
    if (registry != u'-')
        Platform::RegWriteString(QStringLiteral("Software\\ZELMAR\\zad"), QStringLiteral("ProxyServer"), registry);
    // Taken after the preparations and before the run, so the later comparison is between the file
    // as start-up found it and as it left it.
    const QByteArray untouched = readFile(ini);

    TStartupModules modules;
    QCOMPARE(RunProgramStartup({QStringLiteral("Quarnel")}, modules, {}, QDate(2026, 5, 20)), int(StartupExit::Normal));
    QCOMPARE(StartupSettings().ProxyIP, ip);
    QCOMPARE(StartupSettings().ProxyPort, port);
    // Trimmed, so the row with blanks takes this branch. The marker "-" does not, but for it no
    // registry value was written; it goes to the other branch, where the file must still hold the
    // expected pair.
    if (registry.trimmed().isEmpty()) {
        QCOMPARE(readFile(ini), untouched);
    } else {
        // A QSettings object of the test's own, so the values are checked by their meaning and not
        // by the exact layout of the file.
        QSettings written(ini, QSettings::IniFormat);
        QCOMPARE(written.value(QStringLiteral("SSL/PROXY_IP")).toString(), ip);
        QCOMPARE(written.value(QStringLiteral("SSL/PROXY_PORT")).toString(), port);
    }
    QDomDocument doc;
    QVERIFY(doc.setContent(readFile(m_install + QStringLiteral("/Temp/TAX.xml"))));
    // The document shows host and port joined, but only when both are there; compare the row
    // without a colon.
    QCOMPARE(doc.documentElement()
                 .firstChildElement(QStringLiteral("SysUpdate"))
                 .firstChildElement(QStringLiteral("ProxyServer"))
                 .text(),
             proxyServer);
}

// The rows write "good" and "stray" as bare stems, which installationCheck() replaces with
// platform file names and, for stray, the subfolder. %GOOD% becomes the hash of the good library,
// so a stray listed with it counts as unchanged, while 0000 can match no file.
void TestStartup::installationCheck_data()
{
    QTest::addColumn<QString>("list");         // Dlist.dat ("-": none); %GOOD% is the hash of the good library
    QTest::addColumn<QString>("folder");       // where the stray library lies, below the program folder
    QTest::addColumn<QStringList>("reported"); // library stems in the message; empty: start-up goes on
    QTest::addColumn<bool>("strayKept");

    QTest::newRow("listed and unchanged") << "good\t%GOOD%\nstray\t%GOOD%\n"
                                          << "" << QStringList() << true;
    QTest::newRow("unlisted library deleted") << "good\t%GOOD%\n"
                                              << "" << QStringList() << false;
    QTest::newRow("altered library stops") << "good\t%GOOD%\nstray\t0000\n"
                                           << "" << sl({"stray"}) << true;
    // Comment lines, blank lines and a line end with a carriage return are all accepted. The good
    // library must still be found in the list, and the unlisted one still goes.
    QTest::newRow("comments and blank lines") << "# list\n\ngood\t%GOOD%\r\n"
                                              << "" << QStringList() << false;
    // Without a list nothing can be told apart, so no library is touched and the missing list
    // itself is the one thing reported.
    QTest::newRow("no list: nothing deleted, list reported") << "-"
                                                             << "" << sl({"Dlist.dat"}) << true;
    QTest::newRow("subfolder: listed with its path") << "good\t%GOOD%\nstray\t%GOOD%\n"
                                                     << "imageformats/" << QStringList() << true;
    QTest::newRow("subfolder: unlisted deleted") << "good\t%GOOD%\n"
                                                 << "imageformats/" << QStringList() << false;
    QTest::newRow("subfolder: altered stops") << "good\t%GOOD%\nstray\t0000\n"
                                              << "a/b/" << sl({"stray"}) << true;
    // The list names the library directly in BIN, but the file lies in a/b/. Entries are matched
    // by the whole relative path, so the file is unlisted and goes. The listed file in BIN does
    // not exist, and that alone does not stop start-up.
    QTest::newRow("subfolder: listed only by name elsewhere") << "good\t%GOOD%\n%STRAYNAME%\t%GOOD%\n"
                                                              << "a/b/" << QStringList() << false;
    QTest::newRow("subfolder: no list") << "-"
                                        << "platforms/" << sl({"Dlist.dat"}) << true;
}

void TestStartup::installationCheck()
{
    QFETCH(QString, list);
    QFETCH(QString, folder);
    QFETCH(QStringList, reported);
    QFETCH(bool, strayKept);
    const QByteArray good = "good library";
    const QString stray = folder + libraryName(QStringLiteral("stray"));
    QVERIFY(writeFile(m_bin + libraryName(QStringLiteral("good")), good));
    QVERIFY(writeFile(m_bin + stray, "stray library"));
    // init() has written a list, which must go first so that the rows marked "-" really have none.
    QFile::remove(m_bin + kLibraryListName);
    if (list != u'-') {
        list.replace(QStringLiteral("%GOOD%"), sha256(good));
        list.replace(QStringLiteral("good\t"), libraryName(QStringLiteral("good")) + u'\t');
        // The entry carries the subfolder, with forward slashes on every platform. This is the
        // form in which the check looks up a library.
        list.replace(QStringLiteral("stray\t"), stray + u'\t');
        list.replace(QStringLiteral("%STRAYNAME%"), libraryName(QStringLiteral("stray")));
        // Where the row lists the stray with the good hash, its content is made to match. In the
        // row that lists only the bare name this text does not occur, so the file keeps its own
        // content.
        if (list.contains(stray + u'\t' + sha256(good)))
            QVERIFY(writeFile(m_bin + stray, good));
        QVERIFY(writeFile(m_bin + kLibraryListName, list.toUtf8()));
    }

    TStartupModules modules;
    const int code = RunProgramStartup({QStringLiteral("Quarnel")}, modules, {}, QDate(2026, 5, 20));
    QCOMPARE(QFileInfo::exists(m_bin + stray), strayKept);
    // Holds for every row: a listed library, or any library when there is no list, is never
    // removed.
    QVERIFY(QFileInfo::exists(m_bin + libraryName(QStringLiteral("good"))));
    if (reported.isEmpty()) {
        QCOMPARE(code, int(StartupExit::Normal));
        QVERIFY(m_prompter.messageBoxes().isEmpty());
        return;
    }
    QCOMPARE(code, int(StartupExit::InstallationCheck));
    // The expected text is built as a whole: heading, one native path to a line with carriage
    // return and line feed, then the closing sentence. Comparing all of it also rules out that the
    // good library is named.
    QString expected = QStringLiteral("發生錯誤，檔案來源有問題:\r\n");
    for (const QString& name : reported)
        expected += QDir::toNativeSeparators(m_bin + (name == QStringLiteral("Dlist.dat") ? name : stray)) +
                    QStringLiteral("\r\n");
    expected += QStringLiteral("請重新安裝營所稅申報系統");
    const QList<PromptCall> boxes = m_prompter.messageBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().kind, QStringLiteral("error"));
    QCOMPARE(boxes.first().text, expected);
    // Nothing after the check ran: no document, no launcher.
    QVERIFY(!QFileInfo::exists(m_install + QStringLiteral("/Temp/TAX.xml")));
    QVERIFY(!QFileInfo::exists(LauncherCopyPath()));
}

// The rows separate two questions: whether the link is removed and whether it is reported. An
// unlisted library link is removed silently when removal is allowed; whatever has to stay is
// reported.
void TestStartup::libraryLinksNotFollowed_data()
{
    QTest::addColumn<QString>("link");   // below the program folder
    QTest::addColumn<QString>("target"); // "file", "folder" (holding a library) or "none" (dangling)
    QTest::addColumn<bool>("listed");    // the link's path is in the list, with the target's hash
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("linkKept");
    QTest::addColumn<bool>("reported");

    const QString lib = libraryName(QStringLiteral("evil"));
    QTest::newRow("unlisted library link: the link goes") << lib << "file" << false << false << false << false;
    QTest::newRow("unlisted library link, read-only: reported") << lib << "file" << false << true << true << true;
    QTest::newRow("link in a subfolder goes")
        << QStringLiteral("sub/") + lib << "file" << false << false << false << false;
    QTest::newRow("dangling library link goes") << lib << "none" << false << false << false << false;
    // The list holds the right hash of the file behind the link, and the link is still refused.
    // Content reached through a link does not count, and since the path is listed the link is not
    // deleted.
    QTest::newRow("link in place of a listed library: reported") << lib << "file" << true << false << true << true;
    // This name is not a library name, yet the entry is reported, because a library could be
    // reached through it. Removal is allowed in this row, but a folder link is kept.
    QTest::newRow("folder link: reported, not entered") << "imageformats"
                                                        << "folder" << false << false << true << true;
}

void TestStartup::libraryLinksNotFollowed()
{
#ifdef Q_OS_WIN
    QSKIP("symbolic links need extra rights on Windows");
#else
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(bool, listed);
    QFETCH(bool, readOnly);
    QFETCH(bool, linkKept);
    QFETCH(bool, reported);
    // Outside the tree: a read-only library and a folder holding one.
    const QString outside = m_root + QStringLiteral("outside/");
    const QString outsideFile = outside + libraryName(QStringLiteral("target"));
    const QString outsideFolder = outside + QStringLiteral("plugins/");
    QVERIFY(writeFile(outsideFile, "outside library"));
    QVERIFY(writeFile(outsideFolder + libraryName(QStringLiteral("planted")), "planted"));
    // The "user" bits tell what this process may do (everything, for root); the mode bits are what counts.
    const auto modeOf = [](const QString& path) {
        return QFile::permissions(path) &
               ~QFileDevice::Permissions(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    };
    const QFileDevice::Permissions readOnlyPermissions = QFileDevice::ReadOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(outsideFile, readOnlyPermissions));
    // Needed for the row whose link lies in "sub/"; for links directly in BIN the folder is
    // already there.
    QVERIFY(QDir().mkpath(QFileInfo(m_bin + link).absolutePath()));
    // The path for "none" is never created, which makes the link a dangling one.
    const QString pointsTo = target == QStringLiteral("file")     ? outsideFile
                             : target == QStringLiteral("folder") ? outsideFolder
                                                                  : outside + QStringLiteral("gone.so");
    QVERIFY(QFile::link(pointsTo, m_bin + link));
    // A listed good library lies beside the link. It must survive in each row, so a check that
    // removed too much would be noticed.
    QByteArray list = libraryName(QStringLiteral("good")).toUtf8() + '\t' + sha256("good").toUtf8() + '\n';
    QVERIFY(writeFile(m_bin + libraryName(QStringLiteral("good")), "good"));
    if (listed)
        list += link.toUtf8() + '\t' + sha256("outside library").toUtf8() + '\n';
    QVERIFY(writeFile(m_bin + kLibraryListName, list));

    // The check is called directly instead of through start-up, because the kind of fault is
    // compared here and the message box does not carry it.
    const QList<TLibraryFinding> findings =
        FindLibraryFaults(m_bin, readOnly ? LibraryCheckMode::ReadOnly : LibraryCheckMode::RemoveUnlisted);
    QStringList expected;
    if (reported)
        expected << QDir::toNativeSeparators(m_bin + link) + u' ' + QString::number(int(LibraryFault::Link));
    QCOMPARE(findingTexts(findings), expected);
    // isSymLink looks at the link itself. exists() would follow it and say no for a dangling link
    // even if the link were still there.
    QCOMPARE(QFileInfo(m_bin + link).isSymLink(), linkKept);
    // What the link points to is untouched: there, unchanged, still read-only.
    QCOMPARE(readFile(outsideFile), QByteArray("outside library"));
    // Making a file writable before deleting it would follow the link and change the mode of the
    // file outside. Equal mode bits show that this has not happened.
    QCOMPARE(modeOf(outsideFile), readOnlyPermissions);
    QCOMPARE(readFile(outsideFolder + libraryName(QStringLiteral("planted"))), QByteArray("planted"));
    QVERIFY(QFileInfo::exists(m_bin + libraryName(QStringLiteral("good"))));
    QFile::setPermissions(outsideFile, readOnlyPermissions | QFileDevice::WriteOwner);
#endif
}

void TestStartup::libraryListScript()
{
    // The staging step's writer and the check agree on every library file of a tree, subfolders included.
    const QStringList libraries{QStringLiteral("top.dll"),           QStringLiteral("libtop.so"),
                                QStringLiteral("libv.so.6.4"),       QStringLiteral("platforms/qwindows.dll"),
                                QStringLiteral("a/b/UPPER.DLL"),     QStringLiteral("imageformats/libqjpeg.so"),
                                QStringLiteral(".hidden/.libh.so.1")};
    for (const QString& name : libraries)
        QVERIFY(writeFile(m_bin + name, name.toUtf8()));
    QVERIFY(writeFile(m_bin + QStringLiteral("notes.txt"), "not a library"));
    const auto runScript = [&] {
#ifdef Q_OS_WIN
        // The build machine's cmake: under Wine a Unix program, given Unix paths.
        if (HostTool::UnderWine())
            return HostTool::RunUnderWine(QStringLiteral(X01_CMAKE),
                                          {QStringLiteral("-DDIR=") + HostTool::UnixPath(m_bin), QStringLiteral("-P"),
                                           QStringLiteral(X01_LIBRARY_LIST_SCRIPT)},
                                          QProcessEnvironment::systemEnvironment())
                .exitCode;
#endif
        QProcess cmake;
        // CMake takes the -D definition only if it comes before -P, so the order of these
        // arguments matters.
        cmake.start(QStringLiteral(X01_CMAKE),
                    {QStringLiteral("-DDIR=") + m_bin, QStringLiteral("-P"), QStringLiteral(X01_LIBRARY_LIST_SCRIPT)});
        // -1 for a run that did not end in time, could not start or crashed, so such a case meets
        // neither the expected 0 nor any exit code of the script.
        return cmake.waitForFinished(60000) && cmake.exitStatus() == QProcess::NormalExit ? cmake.exitCode() : -1;
    };
    // The script replaces the list from init() with one made from the files just written.
    QCOMPARE(runScript(), 0);
    const QString list = QString::fromUtf8(readFile(m_bin + kLibraryListName));
    // The line is checked as a whole, from the path with forward slashes over the tab to the line
    // feed, because the program reads exactly this form.
    for (const QString& name : libraries)
        QVERIFY2(list.contains(name + u'\t' + sha256(name.toUtf8()) + u'\n'), qPrintable(list));
    QVERIFY(!list.contains(QStringLiteral("notes.txt")));

    // Run in the mode that deletes. No finding and, in the loop below, no missing file mean that
    // the check knows each path the script has written.
    QVERIFY(FindLibraryFaults(m_bin, LibraryCheckMode::RemoveUnlisted).isEmpty());
    for (const QString& name : libraries)
        QVERIFY(QFileInfo::exists(m_bin + name));

        // One file altered in a subfolder: reported.
#ifdef Q_OS_WIN
    const QString altered = QStringLiteral("a/b/UPPER.DLL");
#else
    const QString altered = QStringLiteral("imageformats/libqjpeg.so");
#endif
    QVERIFY(writeFile(m_bin + altered, "changed"));
    QCOMPARE(
        findingTexts(FindLibraryFaults(m_bin, LibraryCheckMode::ReadOnly)),
        QStringList{QDir::toNativeSeparators(m_bin + altered) + u' ' + QString::number(int(LibraryFault::Altered))});

#ifndef Q_OS_WIN
    // A link named as a library is refused by the writer, and the list stays as it was.
    const QByteArray before = readFile(m_bin + kLibraryListName);
    // Creating the link fails as long as the folder "sub" does not exist; then the folder is made
    // and the link tried a second time.
    QVERIFY(QFile::link(m_bin + QStringLiteral("libtop.so"), m_bin + QStringLiteral("sub/libalias.so")) ||
            (QDir().mkpath(m_bin + QStringLiteral("sub")) &&
             QFile::link(m_bin + QStringLiteral("libtop.so"), m_bin + QStringLiteral("sub/libalias.so"))));
    // The script must end with an error and must not have begun to write: the comparison after it
    // would show a list that was cut short or replaced.
    QVERIFY(runScript() != 0);
    QCOMPARE(readFile(m_bin + kLibraryListName), before);
#endif
}

// In each row the plugin reports its loading through a marker file. A row with "loaded" false
// would also pass if the programs never looked for such a plugin, so every such group is backed by
// a row in which the listed plugin does load.
void TestStartup::plantedPluginNeverLoads_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("kind");  // "image" (loaded when a PNG is read or written), "generic" (loaded while
                                        // the application object is made)
    QTest::addColumn<QString>("where"); // "bin": below the program folder; "plugin path": named by QT_PLUGIN_PATH;
                                        // "qt.conf": named by a qt.conf file in the program folder
    QTest::addColumn<bool>("listed");   // in Dlist.dat, as a deployed plugin would be
    QTest::addColumn<bool>("loaded");

    // The control rows show that the programs do load such a plugin when it belongs to the installation.
    QTest::newRow("desktop: listed image plugin is loaded (control)") << "Quarnel"
                                                                      << "image"
                                                                      << "bin" << true << true;
    QTest::newRow("desktop: image plugin planted in BIN/imageformats") << "Quarnel"
                                                                       << "image"
                                                                       << "bin" << false << false;
    QTest::newRow("desktop: listed generic plugin is loaded (control)") << "Quarnel"
                                                                        << "generic"
                                                                        << "bin" << true << true;
    QTest::newRow("desktop: generic plugin planted, loaded by the application object") << "Quarnel"
                                                                                       << "generic"
                                                                                       << "bin" << false << false;
    // The plugin lies outside the installation and the environment points to it. BIN is in order,
    // so the check has nothing to report; what is tested is that the program does not search
    // there.
    QTest::newRow("desktop: QT_PLUGIN_PATH ignored (image)") << "Quarnel"
                                                             << "image"
                                                             << "plugin path" << false << false;
    QTest::newRow("desktop: QT_PLUGIN_PATH ignored (generic)") << "Quarnel"
                                                               << "generic"
                                                               << "plugin path" << false << false;
    QTest::newRow("x01check: listed image plugin is loaded (control)") << "x01check"
                                                                       << "image"
                                                                       << "bin" << true << true;
    QTest::newRow("x01check: QT_PLUGIN_PATH ignored (image)") << "x01check"
                                                              << "image"
                                                              << "plugin path" << false << false;
    QTest::newRow("x01check: QT_PLUGIN_PATH ignored (generic)") << "x01check"
                                                                << "generic"
                                                                << "plugin path" << false << false;
    // A qt.conf file beside the program, its plugin folder outside: Qt's configuration is the program's own.
    QTest::newRow("desktop: qt.conf ignored (image)") << "Quarnel"
                                                      << "image"
                                                      << "qt.conf" << false << false;
    QTest::newRow("desktop: qt.conf ignored (generic)") << "Quarnel"
                                                        << "generic"
                                                        << "qt.conf" << false << false;
    QTest::newRow("x01check: qt.conf ignored (image)") << "x01check"
                                                       << "image"
                                                       << "qt.conf" << false << false;
}

void TestStartup::plantedPluginNeverLoads()
{
    QFETCH(QString, program);
    QFETCH(QString, kind);
    QFETCH(QString, where);
    QFETCH(bool, listed);
    QFETCH(bool, loaded);
    const bool desktop = program == QStringLiteral("Quarnel");
    const bool generic = kind == QStringLiteral("generic");
    const QString builtProgram = desktop ? QStringLiteral(X01_QUARNEL) : QStringLiteral(X01_X01CHECK);
    const QString copy = m_bin + QFileInfo(builtProgram).fileName();
    // The built program may have another file name, such as one with ".exe", so both the text file
    // from init() and a file at the copy's own path are removed.
    QFile::remove(m_bin + QStringLiteral("Quarnel"));
    QFile::remove(copy);
    // On Windows the platform plugins come along, listed.
    QVERIFY(ProgramCopy::Copy(builtProgram, copy));
    for (const QString& name : {QStringLiteral("TaxAdd.dat"), QStringLiteral("x01.dat")})
        QVERIFY(QFile::copy(QStringLiteral(X01_SETTINGS_DIR) + u'/' + name, m_bin + name));
    Platform::SetExecutablePathOverride({});

    const QString built = generic ? QStringLiteral(X01_PLANTED_GENERIC) : QStringLiteral(X01_PLANTED_PLUGIN);
    const QString relative =
        (generic ? QStringLiteral("generic/") : QStringLiteral("imageformats/")) + QFileInfo(built).fileName();
    // QT_PLUGIN_PATH is split at ":", which the tree's path may hold (it carries the row's name).
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    // Rows other than "bin" put the plugin into a folder outside the installation, where the
    // library check does not look.
    const QString pluginRoot = where == QStringLiteral("bin") ? m_bin : outside.path() + QStringLiteral("/plugins/");
    const QString plugin = pluginRoot + relative;
    QVERIFY(QDir().mkpath(QFileInfo(plugin).absolutePath()));
    QVERIFY(QFile::copy(built, plugin));
    // The entry is appended, not written anew, since the list may already hold the libraries that
    // came with the program copy. Losing those entries would turn them into unlisted libraries.
    if (listed)
        QVERIFY(writeFile(m_bin + kLibraryListName, readFile(m_bin + kLibraryListName) + relative.toUtf8() + '\t' +
                                                        sha256(readFile(plugin)).toUtf8() + '\n'));

    const QString marker = m_root + QStringLiteral("marker");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root + QStringLiteral("config"));
    env.insert(QStringLiteral("X01_PROBE_OUT"), m_root + QStringLiteral("real-probe.out"));
    env.insert(QStringLiteral("X01_PLANTED_MARKER"), marker);
    // With this set the desktop program ends by itself once its window is shown, so runProgram
    // does not run into its limit. runningWindowTakesFile removes the variable to keep its first
    // program open.
    env.insert(QStringLiteral("X01_EXIT_WHEN_SHOWN"), QStringLiteral("1"));
    // Qt loads generic plugins only when they are asked for by name. The request is made in every
    // generic row, so that just the place and the list decide whether the plugin is loaded.
    if (generic)
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("x01planted"));
    if (where == QStringLiteral("plugin path"))
        env.insert(QStringLiteral("QT_PLUGIN_PATH"), pluginRoot);
    if (where == QStringLiteral("qt.conf")) {
        // With a platform plugin there too, a program that honoured the file would start and load the plugin.
#ifdef Q_OS_WIN
        // The build deploys Qt's plugins beside the program (Qt's own folder is not the test's to know).
        const QString offscreen = QStringLiteral("platforms/qoffscreen.dll");
        const QString plugins = QFileInfo(builtProgram).absolutePath();
#else
        const QString offscreen = QStringLiteral("platforms/libqoffscreen.so");
        const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
#endif
        QVERIFY(QDir().mkpath(pluginRoot + QStringLiteral("platforms")));
        // The needed platform plugin is copied there too, so the program would not fail for want
        // of one if it followed the file. The marker then gives a clear answer.
        QVERIFY(QFile::copy(plugins + u'/' + offscreen, pluginRoot + offscreen));
        QVERIFY(
            writeFile(m_bin + QStringLiteral("qt.conf"), "[Paths]\nPlugins=" + QFile::encodeName(pluginRoot) + '\n'));
    }
    // Both programs read or write a PNG picture on these courses: the main window, the label's page picture.
    const QString out = m_root + QStringLiteral("out");
    const QStringList arguments = desktop ? QStringList{QStringLiteral("VorlaneSuccess")}
                                          : QStringList{QStringLiteral("--label"), QStringLiteral("--out"), out,
                                                        QStringLiteral(X01_SAMPLES_DIR "/12345675.X01")};
    int exitCode = -1;
    QByteArray errors;
    QVERIFY(runProgram(copy, arguments, env, exitCode, errors));
    // The program has to work normally in every row. A planted plugin is left out without an
    // error, and the missing marker is not simply the result of a failed start.
    QVERIFY2(exitCode == 0, errors.constData());
    QCOMPARE(QFileInfo::exists(marker), loaded);
    // The desktop program deletes what it finds planted below its folder; a folder outside is left alone.
    QCOMPARE(QFileInfo::exists(plugin), listed || where != QStringLiteral("bin"));
}

// x01check treats the same faults differently from the desktop program: an unlisted library is not
// deleted but ends the run, so each fault here has a cause in the message.
void TestStartup::toolStopsOnLibraryFault_data()
{
    QTest::addColumn<QString>("library"); // below the program folder
    QTest::addColumn<QString>("kind");    // "unlisted", "altered", "listed", "link"
    QTest::addColumn<QString>("cause");   // in the message; empty: the run goes on

    QTest::newRow("planted plugin: stops")
        << QStringLiteral("imageformats/") + libraryName(QStringLiteral("planted")) << "unlisted"
        << "not listed in Dlist.dat";
    QTest::newRow("altered library in a subfolder: stops")
        << QStringLiteral("a/b/") + libraryName(QStringLiteral("x")) << "altered"
        << "altered";
    QTest::newRow("listed library in a subfolder: runs")
        << QStringLiteral("a/b/") + libraryName(QStringLiteral("x")) << "listed"
        << "";
    QTest::newRow("library link: stops") << libraryName(QStringLiteral("evil")) << "link"
                                         << "symbolic link";
}

void TestStartup::toolStopsOnLibraryFault()
{
    QFETCH(QString, library);
    QFETCH(QString, kind);
    QFETCH(QString, cause);
#ifdef Q_OS_WIN
    if (kind == QStringLiteral("link"))
        QSKIP("symbolic links need extra rights on Windows");
#endif
    const QString tool = m_bin + QFileInfo(QStringLiteral(X01_X01CHECK)).fileName();
    QVERIFY(QFile::copy(QStringLiteral(X01_X01CHECK), tool));
    for (const QString& name : {QStringLiteral("TaxAdd.dat"), QStringLiteral("x01.dat")})
        QVERIFY(QFile::copy(QStringLiteral(X01_SETTINGS_DIR) + u'/' + name, m_bin + name));
    // The content need not be a real library. The check goes by file name, link and hash, and
    // nothing loads the file in these rows.
    const QByteArray content = "library";
    QVERIFY(QDir().mkpath(QFileInfo(m_bin + library).absolutePath()));
    if (kind == QStringLiteral("link")) {
        QVERIFY(writeFile(m_root + QStringLiteral("outside.so"), content));
        QVERIFY(QFile::link(m_root + QStringLiteral("outside.so"), m_bin + library));
    } else {
        QVERIFY(writeFile(m_bin + library, content));
    }
    // For "altered" the list holds the hash of another text. The kinds "unlisted" and "link" keep
    // the list from init(), which names no library.
    if (kind == QStringLiteral("altered") || kind == QStringLiteral("listed"))
        QVERIFY(writeFile(m_bin + kLibraryListName,
                          library.toUtf8() + '\t' +
                              sha256(kind == QStringLiteral("listed") ? content : "other").toUtf8() + '\n'));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root + QStringLiteral("config"));
    int exitCode = -1;
    QByteArray errors;
    QVERIFY(runProgram(tool, {QStringLiteral(X01_SAMPLES_DIR "/12345675.X01")}, env, exitCode, errors));
    // x01check writes its messages in UTF-8, while the desktop program uses the local 8-bit
    // encoding; the tests of both must decode accordingly.
    const QString message = QString::fromUtf8(errors);
    if (cause.isEmpty()) {
        QVERIFY2(exitCode == 0, qPrintable(message));
        QVERIFY(!message.contains(QStringLiteral("Dlist.dat")));
    } else {
        // The tool's own code for a faulty installation. The desktop program uses
        // StartupExit::InstallationCheck for the same case.
        QCOMPARE(exitCode, 3);
        QVERIFY2(message.contains(QDir::toNativeSeparators(m_bin + library)), qPrintable(message));
        QVERIFY2(message.contains(cause), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("請重新安裝營所稅申報系統")), qPrintable(message));
    }
    // Read-only: whatever was there stays.
    QVERIFY(QFileInfo(m_bin + library).isSymLink() || QFileInfo(m_bin + library).isFile());
    // Reading goes through a link to the file outside, so this one comparison serves all kinds and
    // also shows that the outside file is unchanged.
    QCOMPARE(readFile(m_bin + library), content);
}

void TestStartup::desktopStopsBeforeQt()
{
#ifdef Q_OS_WIN
    QSKIP("on Windows the message is the system's box");
#else
    // An altered plugin that the application object would load: the real program reports it and ends before any
    // Qt object exists, so the plugin never runs.
    QFile::remove(m_bin + QStringLiteral("Quarnel"));
    QVERIFY(ProgramCopy::Copy(QStringLiteral(X01_QUARNEL), m_bin + QStringLiteral("Quarnel")));
    Platform::SetExecutablePathOverride({});
    const QString relative = QStringLiteral("generic/") + QFileInfo(QStringLiteral(X01_PLANTED_GENERIC)).fileName();
    QVERIFY(QDir().mkpath(m_bin + QStringLiteral("generic")));
    QVERIFY(QFile::copy(QStringLiteral(X01_PLANTED_GENERIC), m_bin + relative));
    // Replaces the whole list. The plugin is listed but with the hash of another content, which
    // makes it an altered library, and those are reported and kept instead of being deleted.
    QVERIFY(writeFile(m_bin + kLibraryListName, relative.toUtf8() + '\t' + sha256("the deployed one").toUtf8() + '\n'));
    const QString marker = m_root + QStringLiteral("marker");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root + QStringLiteral("config"));
    env.insert(QStringLiteral("X01_PLANTED_MARKER"), marker);
    // Asks Qt to load the plugin while the application object is made. If the check came later
    // than that, the marker would be there.
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("x01planted"));
    // If the check failed to stop the program, it would show its window and end with 0, and the
    // test would fail on the exit code instead of waiting for the time limit.
    env.insert(QStringLiteral("X01_EXIT_WHEN_SHOWN"), QStringLiteral("1"));
    int exitCode = -1;
    QByteArray errors;
    QVERIFY(runProgram(m_bin + QStringLiteral("Quarnel"), {QStringLiteral("VorlaneSuccess")}, env, exitCode, errors));
    QCOMPARE(exitCode, int(StartupExit::InstallationCheck));
    const QString message = QString::fromLocal8Bit(errors);
    // The same text that installationCheck() finds in the message box, here on the error channel
    // because no Qt object exists yet to show a box.
    QVERIFY2(message.contains(QStringLiteral("發生錯誤，檔案來源有問題:\r\n") +
                              QDir::toNativeSeparators(m_bin + relative) +
                              QStringLiteral("\r\n請重新安裝營所稅申報系統")),
             qPrintable(message));
    QVERIFY(!QFileInfo::exists(marker));
    QVERIFY(QFileInfo::exists(m_bin + relative)); // reported, not deleted
    QVERIFY(!QFileInfo::exists(m_install + QStringLiteral("/Temp/TAX.xml")));
    // Even this early end leaves both marks in the log. The log lies in the installation root, not
    // in the work folder, which does not exist at this point.
    const QString log = Platform::FromAnsi(readFile(m_install + QStringLiteral("/ActionPV.Log")));
    QVERIFY2(log.contains(QStringLiteral("系統啟動.")) && log.contains(QStringLiteral("系統結束.")), qPrintable(log));
#endif
}

// The label shown in the row's name is separate from the real arguments. The forms cover one and
// two leading dashes, a value as the next argument, a value after "=" and an option without a
// value.
void TestStartup::qtOptionRefused_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("options");
    const QString folder = QDir::tempPath();
    const QList<std::pair<const char*, QStringList>> options = {
        {"-platformpluginpath DIR", {QStringLiteral("-platformpluginpath"), folder}},
        {"--platformpluginpath DIR", {QStringLiteral("--platformpluginpath"), folder}},
        {"-platform offscreen", {QStringLiteral("-platform"), QStringLiteral("offscreen")}},
        {"-platformtheme NAME", {QStringLiteral("-platformtheme"), QStringLiteral("x01planted")}},
        {"-plugin NAME", {QStringLiteral("-plugin"), QStringLiteral("x01planted")}},
        {"-style=NAME", {QStringLiteral("-style=fusion")}},
        {"-testability", {QStringLiteral("-testability")}},
    };
    // Both programs with each of the seven options give 14 rows. addRow builds names such as
    // "x01check -plugin NAME".
    for (const char* program : {"Quarnel", "x01check"})
        for (const auto& [name, list] : options)
            QTest::addRow("%s %s", program, name) << QString::fromLatin1(program) << list;
}

void TestStartup::qtOptionRefused()
{
    // Qt's options that load code are refused before the application object exists: a message naming the
    // option, the usage exit code, nothing run. Qt takes them after "--" too, so they are refused there as well.
    QFETCH(QString, program);
    QFETCH(QStringList, options);
    const bool desktop = program == QStringLiteral("Quarnel");
#ifdef Q_OS_WIN
    if (desktop)
        QSKIP("on Windows the desktop program's message is the system's box");
#endif
    QFile::remove(m_bin + QStringLiteral("Quarnel"));
    QVERIFY(QFile::copy(desktop ? QStringLiteral(X01_QUARNEL) : QStringLiteral(X01_X01CHECK), m_bin + program));
    for (const QString& name : {QStringLiteral("TaxAdd.dat"), QStringLiteral("x01.dat")})
        QVERIFY(QFile::copy(QStringLiteral(X01_SETTINGS_DIR) + u'/' + name, m_bin + name));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root + QStringLiteral("config"));
    env.insert(QStringLiteral("X01_EXIT_WHEN_SHOWN"), QStringLiteral("1"));
    // The desktop program gets the option after its start word. For x01check it comes after "--",
    // where a usual command line has only file names, followed by a file that is valid in itself,
    // so the option is the one reason to refuse.
    const QStringList arguments = desktop ? QStringList{QStringLiteral("VorlaneSuccess")} + options
                                          : QStringList{QStringLiteral("--label"), QStringLiteral("--out"),
                                                        m_root + QStringLiteral("out"), QStringLiteral("--")} +
                                                options + QStringList{QStringLiteral(X01_SAMPLES_DIR "/12345675.X01")};
    int exitCode = -1;
    QByteArray errors;
    QVERIFY(runProgram(m_bin + program, arguments, env, exitCode, errors));
    const QString message = desktop ? QString::fromLocal8Bit(errors) : QString::fromUtf8(errors);
    // 64 is EX_USAGE of sysexits.h, the customary code for a wrong command line. The desktop
    // program has its own code for the refused option.
    QCOMPARE(exitCode, desktop ? int(StartupExit::RefusedOption) : 64);
    // The message repeats the option as it was typed, so for "-style=fusion" the value is part of
    // it; a value given as a separate argument is not looked for.
    QVERIFY2(message.contains(QStringLiteral("不接受 Qt 的命令列選項 ") + options.first()), qPrintable(message));
    QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("out")));
    // init() does not make this folder. Its absence shows that the refusal came before the work
    // folder was prepared.
    QVERIFY(!QFileInfo::exists(m_install + QStringLiteral("/Temp")));
}

// Two cases that look alike from Qt's side. A platform name without a plugin must end in the
// installation message, while a qt.conf that leads to an empty folder must have no effect at all.
void TestStartup::noPlatformPlugin_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("cause"); // "no such platform": QT_QPA_PLATFORM names none there is; "qt.conf": a
                                        // qt.conf file names an empty plugin folder
    QTest::addColumn<int>("exitCode");
    QTest::newRow("desktop: no such platform plugin") << "Quarnel"
                                                      << "no such platform" << int(StartupExit::InstallationCheck);
    QTest::newRow("x01check: no such platform plugin") << "x01check"
                                                       << "no such platform" << 3;
    QTest::newRow("desktop: qt.conf naming an empty folder changes nothing") << "Quarnel"
                                                                             << "qt.conf" << 0;
    QTest::newRow("x01check: qt.conf naming an empty folder changes nothing") << "x01check"
                                                                              << "qt.conf" << 0;
}

void TestStartup::noPlatformPlugin()
{
#ifdef Q_OS_WIN
    QSKIP("on Windows the message is the system's box");
#else
    // Without a usable platform plugin the programs end with the installation check's message naming the
    // platform plugin folders, never with Qt's abort.
    QFETCH(QString, program);
    QFETCH(QString, cause);
    QFETCH(int, exitCode);
    const bool desktop = program == QStringLiteral("Quarnel");
    QFile::remove(m_bin + QStringLiteral("Quarnel"));
    QVERIFY(QFile::copy(desktop ? QStringLiteral(X01_QUARNEL) : QStringLiteral(X01_X01CHECK), m_bin + program));
    for (const QString& name : {QStringLiteral("TaxAdd.dat"), QStringLiteral("x01.dat")})
        QVERIFY(QFile::copy(QStringLiteral(X01_SETTINGS_DIR) + u'/' + name, m_bin + name));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root + QStringLiteral("config"));
    env.insert(QStringLiteral("X01_EXIT_WHEN_SHOWN"), QStringLiteral("1"));
    env.insert(QStringLiteral("X01_PROBE_OUT"), m_root + QStringLiteral("real-probe.out"));
    if (cause == QStringLiteral("qt.conf")) {
        // A platform that does exist, so that only the folder named in qt.conf could make the
        // start fail.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("empty")));
        QVERIFY(writeFile(m_bin + QStringLiteral("qt.conf"),
                          "[Paths]\nPlugins=" + QFile::encodeName(m_root + QStringLiteral("empty")) + '\n'));
    } else {
        // No plugin has this name, so Qt would end the process with an abort. runProgram would
        // then report -1, which no row expects.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("x01nosuch"));
    }
    const QStringList arguments =
        desktop ? QStringList{QStringLiteral("VorlaneSuccess")}
                : QStringList{QStringLiteral("--label"), QStringLiteral("--out"), m_root + QStringLiteral("out"),
                              QStringLiteral(X01_SAMPLES_DIR "/12345675.X01")};
    int code = -1;
    QByteArray errors;
    QVERIFY(runProgram(m_bin + program, arguments, env, code, errors));
    const QString message = desktop ? QString::fromLocal8Bit(errors) : QString::fromUtf8(errors);
    QVERIFY2(code == exitCode, qPrintable(message));
    if (exitCode != 0) {
        QVERIFY2(message.contains(QStringLiteral("發生錯誤，檔案來源有問題")), qPrintable(message));
        // The folder itself is named, because there is no single faulty file to point to.
        QVERIFY2(message.contains(QDir::toNativeSeparators(m_bin + QStringLiteral("platforms"))), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("請重新安裝營所稅申報系統")), qPrintable(message));
    }
#endif
}

void TestStartup::twoUsersShareTheTree_data()
{
    QTest::addColumn<QString>("pictureRoot"); // "first run": made by the first user's run; "owner-only": left 0700
    QTest::addColumn<int>("exitCode");        // of the second user's run
    QTest::newRow("the first user's run made the picture folder") << "first run" << 0;
    QTest::newRow("an owner-only picture folder of the first user: the cause is named") << "owner-only" << 3;
}

void TestStartup::twoUsersShareTheTree()
{
#ifdef Q_OS_WIN
    QSKIP("the second user is a Unix test");
#else
    QFETCH(QString, pictureRoot);
    QFETCH(int, exitCode);
    // Starting a process as another user is possible only for root, and setpriv does it here.
    // Where either is missing the test is skipped, not failed.
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("a second user needs root and setpriv");
    // A tree both users may write, as a shared installation is; the first user (root here) prints a label, then a
    // second user (nobody) does, with a run folder of the first user's killed run still there.
    const QString tool = m_bin + QStringLiteral("x01check");
    QVERIFY(QFile::copy(QStringLiteral(X01_X01CHECK), tool));
    for (const QString& name : {QStringLiteral("TaxAdd.dat"), QStringLiteral("x01.dat")})
        QVERIFY(QFile::copy(QStringLiteral(X01_SETTINGS_DIR) + u'/' + name, m_bin + name));
    // init() made this folder as root and the loop below does not open it to others, so the second
    // user could not write there. Without it the runs can make it themselves, since BIN is opened
    // to all.
    QVERIFY(QDir(m_bin + QStringLiteral("Temp")).removeRecursively());
    QVERIFY(QDir().mkpath(m_install + QStringLiteral("/Temp")));
    // The log is created in advance so that it can be opened to both users. Made by the first run,
    // it would carry the mode that user's process gives it.
    QVERIFY(writeFile(m_install + QStringLiteral("/ActionPV.Log"), ""));
    // Climbs from the log through ZAD and the product root up to the folder just below the
    // temporary folder. Each folder on the way needs its execute bit for others, or the second
    // user could not reach the tree at all.
    for (QString path = m_install + QStringLiteral("/ActionPV.Log"); path.size() > m_dir.path().size();
         path = QFileInfo(path).path())
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), QFileInfo(path).isDir() ? 0777 : 0666), 0);
    QCOMPARE(::chmod(QFile::encodeName(m_install + QStringLiteral("/Temp")).constData(), 0777), 0);
    QCOMPARE(::chmod(QFile::encodeName(m_bin).constData(), 0777), 0);
    // QTemporaryDir makes its folder for the owner alone. Others now may enter and read it, but
    // only the tree inside is writable for them.
    QCOMPARE(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);

    const auto run = [&](bool second, QByteArray& errors) {
        // Each user has a home of its own for configuration and output, so that installation
        // folders are the only place where the two runs can get in each other's way.
        const QString home = m_root + (second ? QStringLiteral("home2") : QStringLiteral("home1"));
        QDir().mkpath(home);
        ::chmod(QFile::encodeName(home).constData(), 0777);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const QStringList arguments{QStringLiteral("--label"), QStringLiteral("--out"), home + QStringLiteral("/out"),
                                    QStringLiteral(X01_SAMPLES_DIR "/12345675.X01")};
        // Stays -1 when the program cannot be started or does not end in time, as runProgram's own
        // result is not looked at here.
        int code = -1;
        // User and group become 65534. The supplementary groups are cleared as well, since root's
        // groups could otherwise still give access and hide a permission problem.
        if (second)
            runProgram(QStringLiteral("setpriv"),
                       QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                   QStringLiteral("--clear-groups"), tool} +
                           arguments,
                       env, code, errors);
        else
            runProgram(tool, arguments, env, code, errors);
        return code;
    };
    QByteArray errors;
    QCOMPARE(run(false, errors), 0);
    const QString pictures = m_install + QStringLiteral("/Temp/x01PDF");
    // The first run must have left the picture folder behind; whether its mode lets a second user
    // in is what the "first run" row tests.
    QVERIFY(QFileInfo(pictures).isDir());
    // A run of the first user that was killed: its folder and lock stay until that user's next start.
    QVERIFY(QDir().mkpath(pictures + QStringLiteral("/run1")));
    // Closed to others, like the folder of a real run. The second user cannot empty it, and its
    // start has to get past that without an error.
    QCOMPARE(::chmod(QFile::encodeName(pictures + QStringLiteral("/run1")).constData(), 0700), 0);
    QVERIFY(writeFile(pictures + QStringLiteral("/run1.lock"), ""));
    // Narrowed only after the first run, so that the second user finds a folder it can neither
    // enter nor change.
    if (pictureRoot == QStringLiteral("owner-only"))
        QCOMPARE(::chmod(QFile::encodeName(pictures).constData(), 0700), 0);

    QCOMPARE(run(true, errors), exitCode);
    const QString message = QString::fromUtf8(errors);
    if (exitCode == 0) {
        // The text means "failed". The exit code alone might hide a message about the run folder
        // that could not be removed.
        QVERIFY2(!message.contains(QStringLiteral("失敗")), qPrintable(message));
        // A finished PDF in the second user's output shows that the label was really printed and
        // not just that the program ended with 0.
        QDirIterator written(m_root + QStringLiteral("home2/out"), {QStringLiteral("*.pdf")}, QDir::Files,
                             QDirIterator::Subdirectories);
        QVERIFY(written.hasNext());
    } else {
        QVERIFY2(message.contains(QDir::toNativeSeparators(pictures)), qPrintable(message));
        // Cause, owner and mode are all named, so a user can see whose folder it is and what has
        // to change.
        QVERIFY2(message.contains(QStringLiteral("沒有寫入權限：資料夾屬於另一個使用者 root，權限 0700")),
                 qPrintable(message));
    }
    // Nothing of the second user's run is left in the shared folders.
    QCOMPARE(QDir(pictures).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("run1"), QStringLiteral("run1.lock")}));
    ::chmod(QFile::encodeName(pictures).constData(), 0755);
#endif
}

// The program's own version is 115.00 of 1150415. Version and date of the table are compared with
// it, and what ends up in the settings is always the newer of the two.
void TestStartup::messageTableVersion_data()
{
    QTest::addColumn<QString>("tableVersion"); // "-": no x01.dat
    QTest::addColumn<QString>("tableDate");
    QTest::addColumn<bool>("rewritten");
    QTest::addColumn<QString>("taxVersion");
    QTest::addColumn<QString>("taxVerDate");
    QTest::newRow("no table: created") << "-"
                                       << "" << true << "115.00"
                                       << "1150415";
    QTest::newRow("older date: rewritten") << "115.00"
                                           << "1150301" << true << "115.00"
                                           << "1150415";
    QTest::newRow("same version: kept") << "115.00"
                                        << "1150415" << false << "115.00"
                                        << "1150415";
    // The table's date is older than the program's, but its version is higher. The version decides
    // first; the date counts only between equal versions, so the table is kept and its values are
    // used.
    QTest::newRow("newer table: kept") << "116.00"
                                       << "1150101" << false << "116.00"
                                       << "1150101";
    // An empty date sorts before any real one, so the table is treated as old even though the
    // version is the same.
    QTest::newRow("empty date: program is newer") << "115.00"
                                                  << "" << true << "115.00"
                                                  << "1150415";
}

void TestStartup::messageTableVersion()
{
    QFETCH(QString, tableVersion);
    QFETCH(QString, tableDate);
    QFETCH(bool, rewritten);
    QFETCH(QString, taxVersion);
    QFETCH(QString, taxVerDate);
    const QString dat = m_bin + QStringLiteral("x01.dat");
    if (tableVersion != u'-') {
        TMessagesManager table;
        table.SetMsgText(QStringLiteral("TAXVERSION"), tableVersion);
        table.SetMsgText(QStringLiteral("TAXVERDATE"), tableDate);
        // An ordinary message with a placeholder and full-width brackets. It has nothing to do
        // with the version and serves to show that a rewrite changes just the two version entries.
        table.SetMsgText(QStringLiteral("TAXE0101"), QStringLiteral("無法建立目錄「%s」。"));
        SaveMessageTable(table, m_bin + QStringLiteral("plain.csv"), dat);
    }
    const QByteArray before = readFile(dat);

    TStartupModules modules;
    QCOMPARE(RunProgramStartup({QStringLiteral("Quarnel")}, modules, {}, QDate(2026, 5, 20)), int(StartupExit::Normal));
    // The settings must agree with the table after the run, whether it was rewritten or kept.
    QCOMPARE(StartupSettings().TaxVersion, taxVersion);
    QCOMPARE(StartupSettings().TaxVerDate, taxVerDate);
    QVERIFY(QFileInfo::exists(dat));
    QCOMPARE(readFile(dat) != before, rewritten);
    // No file of this name pattern may remain after the run, so that nothing is left beside the
    // table from replacing it.
    QVERIFY(QDir(m_bin).entryList({QStringLiteral("x01.dat.new*")}, QDir::Files).isEmpty());

    TMessagesManager reread;
    // Read back with a manager of its own, so the values come from the file and not from memory
    // that the run has filled.
    QVERIFY(LoadMessageTable(reread, dat, m_bin + QStringLiteral("Temp/check.csv")));
    QCOMPARE(reread.GetMsgText(QStringLiteral("TAXVERSION")), taxVersion);
    QCOMPARE(reread.GetMsgText(QStringLiteral("TAXVERDATE")), taxVerDate);
    if (tableVersion != u'-') // the other messages survive the rewrite
        QCOMPARE(reread.GetMsgText(QStringLiteral("TAXE0101")), QStringLiteral("無法建立目錄「%s」。"));

    // A second start finds equal versions and writes nothing.
    const QByteArray after = readFile(dat);
    // New modules, so that the second start reads everything from the files again.
    TStartupModules again;
    RunProgramStartup({QStringLiteral("Quarnel")}, again, {}, QDate(2026, 5, 20));
    QCOMPARE(readFile(dat), after);
}

// Both ends of the period belong to it: 1 May and the deadline, 1 June 2026, count as filing time,
// and the days next to them do not.
void TestStartup::serviceAddressByDate_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<bool>("filing");
    QTest::newRow("day before the period") << QDate(2026, 4, 30) << false;
    QTest::newRow("first day") << QDate(2026, 5, 1) << true;
    QTest::newRow("deadline") << QDate(2026, 6, 1) << true;
    QTest::newRow("day after the deadline") << QDate(2026, 6, 2) << false;
    // 2010 - 1911 = 99, a ROC year of two digits. Such a date must still be handled as one before
    // the period, although it is shorter when written out.
    QTest::newRow("year before ROC 100") << QDate(2010, 12, 31) << false;
}

void TestStartup::serviceAddressByDate()
{
    QFETCH(QDate, today);
    QFETCH(bool, filing);
    TdmTAXCom com;
    const TServiceAddresses addresses;
    // The deadline in ROC form, 1 June 2026. It must be set before the bootstrap, which takes the
    // period's end from the settings; init() has just emptied them.
    MutableStartupSettings().FilingDeadline = QStringLiteral("1150601");
    // Called without the rest of start-up, so no message table, registry or document takes part
    // and the date is the only thing that varies.
    RunSettingsBootstrap(com.MsgManager, {QStringLiteral("115.00"), QStringLiteral("1150415")}, addresses, today);
    const TStartupSettings& s = StartupSettings();
    QCOMPARE(s.ServiceURL, filing ? addresses.FilingPeriodURL : addresses.OffPeriodURL);
    // Both the host and the folder in the path depend on the period: "/zad/" inside it and "/svc/"
    // outside. The rest of the address is the same.
    QCOMPARE(s.UpdateBaseURL, s.ServiceURL + (filing ? QStringLiteral("/zad/servletx01update?")
                                                     : QStringLiteral("/svc/servletx01update?")));
    // The help address is built from the portal address and does not change with the date.
    QCOMPARE(s.HelpURL, addresses.PortalURL + QStringLiteral("/alltax.html?id=4"));
    QCOMPARE(s.ExePath, m_bin);
    QCOMPARE(s.SystemId, QStringLiteral("x01"));
}

void TestStartup::serviceAddressSettings()
{
    // The defaults are placeholders of the reserved example domain.
    const TServiceAddresses defaults;
    for (const QString& address : {defaults.FilingPeriodURL, defaults.OffPeriodURL, defaults.PortalURL}) {
        QVERIFY(address.startsWith(QStringLiteral("https://")));
        QVERIFY(address.endsWith(QStringLiteral(".example.com")));
    }
    // Three cases in one file: a final slash that has to be removed, a quoted address that is not
    // https, and a port that has to be kept.
    QVERIFY(writeFile(m_bin + kServiceSettingsName, "[Service]\n"
                                                    "FilingPeriodURL=https://filing.test.example/\n"
                                                    "OffPeriodURL=\"file:///etc/passwd\"\n"
                                                    "PortalURL=https://portal.test.example:8443\n"));
    const TServiceAddresses read = LoadServiceAddresses(m_bin);
    QCOMPARE(read.FilingPeriodURL, QStringLiteral("https://filing.test.example"));
    // A refused entry falls back by itself. The two good entries of the same file are still used,
    // so one bad line does not discard the rest.
    QCOMPARE(read.OffPeriodURL, defaults.OffPeriodURL); // not a secure host address: default kept
    QCOMPARE(read.HelpURL(), QStringLiteral("https://portal.test.example:8443/alltax.html?id=4"));
    // The refusal is recorded under the key's name, which tells an administrator the line to
    // correct.
    QVERIFY(Platform::FromAnsi(readFile(ActionLogPath())).contains(QStringLiteral("OffPeriodURL")));

    // An empty result means refused. Only https with a host and, if wanted, a port is accepted: a
    // path, plain http, and a user name with password are each turned down.
    QCOMPARE(NormalizeServiceAddress(QStringLiteral("https://host.example.com/path")), QString());
    QCOMPARE(NormalizeServiceAddress(QStringLiteral("http://host.example.com")), QString());
    QCOMPARE(NormalizeServiceAddress(QStringLiteral("https://user:pw@host.example.com")), QString());
}

void TestStartup::realProgramHandsOff()
{
    // The real program in the tree, the probe as its launcher.
    QFile::remove(m_bin + QStringLiteral("Quarnel"));
    QVERIFY(ProgramCopy::Copy(QStringLiteral(X01_QUARNEL), m_bin + QStringLiteral("Quarnel")));
    Platform::SetExecutablePathOverride({});
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root + QStringLiteral("config"));
    // The child gets its own output path instead of the one from init(), and both the probe and
    // this test must use the same.
    const QString probeOut = m_root + QStringLiteral("real-probe.out");
    env.insert(QStringLiteral("X01_PROBE_OUT"), probeOut);
    program.setProcessEnvironment(env);
    // No argument, so this is the hand-off course and the program ends without opening a window.
    program.start(m_bin + QStringLiteral("Quarnel"), {});
    QVERIFY(program.waitForFinished(120000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QString document = m_install + QStringLiteral("/Temp/TAX.xml");
    // The launcher is a process of its own and may still be starting when the program has already
    // ended, hence the wait. The program finds its tree by its own location, with no override to
    // help it.
    QCOMPARE(waitForProbe(probeOut), QStringList{QDir::toNativeSeparators(document)});
    QDomDocument doc;
    QVERIFY(doc.setContent(readFile(document)));
    QCOMPARE(doc.documentElement()
                 .firstChildElement(QStringLiteral("SysInfo"))
                 .firstChildElement(QStringLiteral("ExePath"))
                 .text(),
             QDir::toNativeSeparators(m_bin));
    // No message table was copied into the tree, so this file was made by the run.
    QVERIFY(QFileInfo::exists(m_bin + QStringLiteral("x01.dat")));
}

void TestStartup::runningWindowTakesFile()
{
    // Two real programs from one tree: the second, started with a file, hands it to the first's window and ends;
    // the first verifies it (and remembers it among the recent files).
    QFile::remove(m_bin + QStringLiteral("Quarnel"));
    QVERIFY(ProgramCopy::Copy(QStringLiteral(X01_QUARNEL), m_bin + QStringLiteral("Quarnel")));
    for (const QString& name : {QStringLiteral("TaxAdd.dat"), QStringLiteral("x01.dat")})
        QVERIFY(QFile::copy(QStringLiteral(X01_SETTINGS_DIR) + u'/' + name, m_bin + name));
    Platform::SetExecutablePathOverride({});
    const QString filing = m_root + QStringLiteral("12345675.X01");
    QVERIFY(QFile::copy(QStringLiteral(X01_SAMPLES_DIR "/12345675.X01"), filing));
    // A socket's path is short (108 bytes): the runtime folder is not in the long tree.
    QTemporaryDir runtimeDir;
    const QString runtime = runtimeDir.path() + QStringLiteral("/run");
    // The runtime folder holds the socket, and it is created for its owner alone, as the system's
    // own runtime folder would be.
    QVERIFY(Platform::CreateOwnerOnlyFolder(runtime));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root + QStringLiteral("config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // If the variable were set on the test machine, the first program would close its window at
    // once and nobody would be there to take the file.
    env.remove(QStringLiteral("X01_EXIT_WHEN_SHOWN"));

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(m_bin + QStringLiteral("Quarnel"), {QStringLiteral("VorlaneSuccess")});
    // Ends the first program on every way out, including a failed check. It is declared after the
    // process, so it runs before the QProcess object is destroyed.
    const auto stop = qScopeGuard([&first] {
        first.kill();
        first.waitForFinished();
    });
    QVERIFY(first.waitForStarted());
    // Listening once a hand-over of no files is taken (the name as the program in the tree makes it).
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    // The name of the channel depends on the runtime folder and the program's path. For a short
    // time this process uses the same two values as the children, or it would ask at another
    // address.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    Platform::SetExecutablePathOverride(m_bin + QStringLiteral("Quarnel"));
    // Being started does not mean that the first program is listening yet. An empty hand-over is
    // repeated until it is taken; carrying no file, it changes nothing in the window.
    const bool listening = QTest::qWaitFor([] { return Platform::InstanceChannel::HandOver({}); }, 60000);
    // Put back before the result is checked, since a failing QVERIFY would return with the changed
    // value still in place.
    qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    QVERIFY(listening);
    int exitCode = -1;
    QByteArray errors;
    QVERIFY(runProgram(m_bin + QStringLiteral("Quarnel"), {QStringLiteral("VorlaneSuccess"), filing}, env, exitCode,
                       errors));
    QCOMPARE(exitCode, int(StartupExit::Normal));
    // The first window must have survived the hand-over; only the second process ends.
    QCOMPARE(first.state(), QProcess::Running);
    const QString log = Platform::FromAnsi(readFile(m_install + QStringLiteral("/ActionPV.Log")));
    QVERIFY2(log.contains(QStringLiteral("檔案交給執行中的視窗審核: ") + QDir::toNativeSeparators(filing)),
             qPrintable(log));
#ifndef Q_OS_WIN
    // The children keep their registry values below their own configuration folder, not in the
    // file init() chose for this process. The test has to look there to see the recent files.
    Platform::SetRegistryFileOverride(m_root + QStringLiteral("config/Zelmar/registry.ini"));
#else
    Platform::SetRegistryFileOverride({});
#endif
    // Reads the value afresh at each call, as another process writes it. A value that does not
    // exist yet counts as empty and lets the wait go on.
    const auto recent = [] {
        return Platform::RegReadString(QStringLiteral("Software\\Zelmar\\Zad\\Quarnel"), QStringLiteral("RecentFiles"))
            .value_or(QString());
    };
    // Stored as the system spells paths.
    QVERIFY(QTest::qWaitFor([&] { return recent().contains(QDir::toNativeSeparators(filing)); }, 60000));
}

// Creates a core application without a user interface: runs inside this process have callbacks in
// place of windows, and real windows appear only in the started programs. The moc file has to be
// included because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestStartup)
#include "TestStartup.moc"

void TestStartup::readOnlyProgramFolderIsNamed()
{
#ifdef Q_OS_LINUX
    // An older message table in a program folder mounted read-only: the version record cannot be written, and
    // the message names the folder and the cause (root ignores mode bits, a read-only mount it cannot).
    TMessagesManager table;
    // Older than the program's 115.00, so start-up has to rewrite the table. With an equal version
    // it would write nothing and the read-only folder would go unnoticed.
    table.SetMsgText(QStringLiteral("TAXVERSION"), QStringLiteral("114.00"));
    table.SetMsgText(QStringLiteral("TAXVERDATE"), QStringLiteral("1140101"));
    SaveMessageTable(table, m_bin + QStringLiteral("plain.csv"), m_bin + QStringLiteral("x01.dat"));
    // Without the final slash, as the mount commands and the expected message use it.
    const QString folder = m_bin.chopped(1);
    // Mounting the folder onto itself makes it a mount point of its own, which can then be made
    // read-only without affecting the file system around it.
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), folder, folder}) != 0)
        QSKIP("cannot bind-mount here (needs root and a kernel that allows it)");
    // Set up directly after the first mount, so the folder is released on each later exit, also
    // when the second mount is refused and the test is skipped. While mounted, the temporary tree
    // could not be removed.
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {folder}); });
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), folder}) !=
        0)
        QSKIP("cannot remount read-only here");
    TStartupModules modules;
    const int code = RunProgramStartup({QStringLiteral("Quarnel"), QStringLiteral("VorlaneSuccess")}, modules,
                                       {[] {}, [] { return 0; }}, QDate(2026, 5, 20));
    QCOMPARE(code, int(StartupExit::Unexpected));
    const QList<PromptCall> boxes = m_prompter.messageBoxes();
    QVERIFY(!boxes.isEmpty());
    // The last box is compared in full: folder, cause, table and advice. Earlier boxes are
    // allowed, since other parts of the run may also meet the read-only folder.
    QCOMPARE(boxes.last().text,
             QStringLiteral("資料夾 ") + QDir::toNativeSeparators(folder) +
                 QStringLiteral(" 無法寫入（位於唯讀的磁碟），系統訊息檔 ") +
                 QDir::toNativeSeparators(m_bin + QStringLiteral("x01.dat")) +
                 QStringLiteral(" 的版本紀錄無法更新。請確認本系統的安裝資料夾可以寫入，或洽系統管理員。"));
#else
    QSKIP("needs a Linux read-only bind mount");
#endif
}

void TestStartup::damagedMessageTable_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("garbage") << QByteArray("this is not a protected file at all");
    // An empty file is a damaged table, not a missing one. A missing table is created by start-up,
    // as messageTableVersion shows; an existing unreadable one must not be replaced.
    QTest::newRow("empty") << QByteArray();
    // The first 40 bytes of a real table: the beginning is right, so the fault can be found only
    // by reading further.
    QTest::newRow("cut short") << readFile(QStringLiteral(X01_SETTINGS_DIR "/x01.dat")).left(40);
}

void TestStartup::damagedMessageTable()
{
    // A damaged message table ends start-up with a message, not a crash; the damaged file stays for inspection.
    QFETCH(QByteArray, content);
    QVERIFY(writeFile(m_bin + QStringLiteral("x01.dat"), content));
    TStartupModules modules;
    bool windows = false;
    const int code = RunProgramStartup({QStringLiteral("Quarnel"), QStringLiteral("VorlaneSuccess")}, modules,
                                       {[&] { windows = true; }, [] { return 0; }}, QDate(2026, 5, 20));
    QCOMPARE(code, int(StartupExit::Unexpected));
    // Start-up has to end before the windows are created, because they would have no message texts
    // to work with.
    QVERIFY(!windows);
    const QList<PromptCall> boxes = m_prompter.messageBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().kind, QStringLiteral("error"));
    // The message names the file.
    const QString text = boxes.first().text;
    // Only the beginning is compared, up to the opening bracket. The reason given inside the
    // brackets may differ from one kind of damage to another.
    QVERIFY2(text.startsWith(QStringLiteral("系統訊息檔 ") +
                             QDir::toNativeSeparators(m_bin + QStringLiteral("x01.dat")) +
                             QStringLiteral(" 無法讀取（")),
             qPrintable(text));
    QCOMPARE(readFile(m_bin + QStringLiteral("x01.dat")), content);
    QVERIFY(QDir(m_install + QStringLiteral("/Temp")).entryList(QDir::Files).isEmpty()); // no plain copy left
}
