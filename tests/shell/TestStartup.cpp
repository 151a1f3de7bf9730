// The start-up sequence in a temporary installation tree: course choice, installation check, proxy file,
// work folder, message table, service addresses, the hand-off and the real program's hand-off run.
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
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kProbeOut = QStringLiteral("probe.out");

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QStringList childNames(const QDomElement& e)
{
    QStringList names;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        names.append(c.tagName());
    return names;
}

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
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

QString LauncherPathFor(const QString& installationRoot)
{
#ifdef Q_OS_WIN
    return installationRoot + QStringLiteral("/LIB/Vorlane.exe");
#else
    return installationRoot + QStringLiteral("/LIB/vorlane");
#endif
}

// The probe program stands in for the launcher: it writes the arguments it was started with.
QStringList waitForProbe(const QString& outFile)
{
    for (int i = 0; i < 200 && !QFileInfo::exists(outFile); ++i)
        QTest::qWait(25);
    return QString::fromLocal8Bit(readFile(outFile)).split(u'\n', Qt::SkipEmptyParts);
}
} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_root;    // product root
    QString m_bin;     // program folder
    QString m_install; // installation root
    ScriptedPrompter m_prompter;

private slots:
    void init();
    void cleanup();

    void courseOf_data();
    void courseOf();
    void splitProxyText_data();
    void splitProxyText();

    void handOffWritesDocumentAndStartsLauncher();
    void interactiveRunCreatesWindowsAndRemovesCopy();
    void missingLauncherIsShown();
    void workFolderEmptiedAndHidden();
    void proxyFile_data();
    void proxyFile();
    void installationCheck_data();
    void installationCheck();
    void messageTableVersion_data();
    void messageTableVersion();
    void serviceAddressByDate_data();
    void serviceAddressByDate();
    void serviceAddressSettings();
    void realProgramHandsOff();
    void damagedMessageTable_data();
    void damagedMessageTable();
};

void TestStartup::init()
{
    QVERIFY(m_dir.isValid());
    const QString base = QDir::cleanPath(m_dir.path() + u'/' + QString::fromLatin1(QTest::currentTestFunction()) +
                                         u'/' + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_').replace(u':', u'_'));
    m_root = base + QStringLiteral("/Zel mar/");
    m_install = m_root + QStringLiteral("ZAD");
    m_bin = m_install + QStringLiteral("/BIN/");
    QVERIFY(QDir().mkpath(m_bin + QStringLiteral("Temp")));
    QVERIFY(QDir().mkpath(m_install + QStringLiteral("/LIB")));
    QVERIFY(writeFile(m_bin + QStringLiteral("Quarnel"), "program"));
    QVERIFY(writeFile(m_bin + kLibraryListName, "# empty\n"));
    QVERIFY(QFile::copy(QStringLiteral(X01_PROBE_PROGRAM), LauncherPathFor(m_install)));
    Platform::SetExecutablePathOverride(m_bin + QStringLiteral("Quarnel"));
    Platform::SetRegistryFileOverride(base + QStringLiteral("/registry.ini"));
    qputenv("X01_PROBE_OUT", (base + u'/' + kProbeOut).toLocal8Bit());
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"})
        qunsetenv(name);
    MutableStartupSettings() = TStartupSettings();
    m_prompter.clearCalls();
    SetCurrentPrompter(&m_prompter);
}

void TestStartup::cleanup()
{
    SetCurrentPrompter(nullptr);
    Platform::SetExecutablePathOverride({});
    Platform::SetRegistryFileOverride({});
}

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

void TestStartup::courseOf()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, interactive);
    QCOMPARE(CourseOf(arguments) == StartupCourse::Interactive, interactive);
}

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
    Platform::RegWriteString(QStringLiteral("Software\\ZELMAR\\zad"), QStringLiteral("ProxyServer"),
                             QStringLiteral("proxy.example.com:3128"));
    TStartupModules modules;
    bool windows = false;
    const int code =
        RunProgramStartup({QStringLiteral("Quarnel")}, modules, {[&] { windows = true; }, {}}, QDate(2026, 5, 20));
    QCOMPARE(code, int(StartupExit::Normal));
    QVERIFY(!windows);
    QVERIFY(m_prompter.messageBoxes().isEmpty());

    // The launcher copy was started with the document's path as its one argument, unquoted.
    const QString document = m_install + QStringLiteral("/Temp/TAX.xml");
    const QStringList arguments = waitForProbe(QFileInfo(qEnvironmentVariable("X01_PROBE_OUT")).filePath());
    QCOMPARE(arguments, QStringList{QDir::toNativeSeparators(document)});
    QVERIFY(QFileInfo::exists(LauncherCopyPath()));

    QDomDocument doc;
    QVERIFY(doc.setContent(readFile(document)));
    const QDomElement root = doc.documentElement();
    QCOMPARE(root.tagName(), QStringLiteral("TAXVorlane"));
    QCOMPARE(childNames(root), (sl({"SysInfo", "SysUpdate"})));
    const QDomElement info = root.firstChildElement(QStringLiteral("SysInfo"));
    QCOMPARE(childNames(info), (sl({"ID", "ChineseName", "Version", "VerDate", "ExePath", "ExeName", "DocPath",
                                    "DBPath", "LibPath", "Debug"})));
    const auto text = [](const QDomElement& parent, const char* name) {
        return parent.firstChildElement(QLatin1String(name)).text();
    };
    QCOMPARE(text(info, "ID"), QStringLiteral("x01"));
    QCOMPARE(text(info, "ChineseName"), kApplicationTitle);
    QCOMPARE(text(info, "Version"), QStringLiteral("115.00"));
    QCOMPARE(text(info, "VerDate"), QStringLiteral("1150415"));
    QCOMPARE(text(info, "ExePath"), QDir::toNativeSeparators(m_bin));
    QCOMPARE(text(info, "ExeName"), QStringLiteral("Quarnel.exe"));
    QCOMPARE(text(info, "DBPath"), QDir::toNativeSeparators(m_install + QStringLiteral("/DB/")));
    QCOMPARE(text(info, "LibPath"), QDir::toNativeSeparators(m_root + QStringLiteral("LIB/")));
    QCOMPARE(text(info, "Debug"), QStringLiteral("false"));
    const QDomElement update = root.firstChildElement(QStringLiteral("SysUpdate"));
    QCOMPARE(childNames(update), (sl({"UpdateURL", "ProxyServer", "HTTPResultType", "QuestionTag"})));
    QCOMPARE(text(update, "UpdateURL"),
             TServiceAddresses().FilingPeriodURL + QStringLiteral("/zad/servletx01update?ver=115.00&verdate=1150415"));
    QCOMPARE(text(update, "ProxyServer"), QStringLiteral("proxy.example.com:3128"));
    QCOMPARE(text(update, "HTTPResultType"), QStringLiteral("2"));
    QCOMPARE(text(update, "QuestionTag"), QStringLiteral("true"));

    // The action log holds the start and the end of the run.
    const QString log = Platform::FromAnsi(readFile(ActionLogPath()));
    QVERIFY(log.contains(QStringLiteral("系統啟動.")));
    QVERIFY(log.contains(QStringLiteral("系統結束.")));
}

void TestStartup::interactiveRunCreatesWindowsAndRemovesCopy()
{
    QVERIFY(writeFile(LauncherCopyPath(), "old copy"));
    TStartupModules modules;
    QStringList order;
    const int code = RunProgramStartup(
        {QStringLiteral("Quarnel"), QStringLiteral("VorlaneSuccess"), QStringLiteral("extra")}, modules,
        {[&] {
             order << QStringLiteral("windows");
             QVERIFY(modules.dmAllPages && modules.qrVeriErrLst && modules.dmTAXCom);
             QVERIFY(QFileInfo::exists(LauncherCopyPath())); // deleted only after the windows exist
         },
         [&] {
             order << QStringLiteral("loop");
             return 7;
         }},
        QDate(2026, 5, 20));
    QCOMPARE(code, 7);
    QCOMPARE(order, (sl({"windows", "loop"})));
    QVERIFY(!QFileInfo::exists(LauncherCopyPath()));
    QVERIFY(!QFileInfo::exists(m_install + QStringLiteral("/Temp/TAX.xml")));
    QVERIFY(!QFileInfo::exists(qEnvironmentVariable("X01_PROBE_OUT")));
}

void TestStartup::missingLauncherIsShown()
{
    QVERIFY(QFile::remove(LauncherPathFor(m_install)));
    TStartupModules modules;
    const int code = RunProgramStartup({QStringLiteral("Quarnel")}, modules, {}, QDate(2026, 5, 20));
    QCOMPARE(code, int(StartupExit::LauncherMissing));
    const QList<PromptCall> boxes = m_prompter.messageBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().kind, QStringLiteral("error"));
    QVERIFY2(boxes.first().text.contains(QDir::toNativeSeparators(LauncherPathFor(m_install))),
             qPrintable(boxes.first().text));
    QVERIFY(Platform::FromAnsi(readFile(ActionLogPath())).contains(QStringLiteral("無法啟動啟動程式")));
    // The document was written all the same.
    QVERIFY(QFileInfo::exists(m_install + QStringLiteral("/Temp/TAX.xml")));
}

void TestStartup::workFolderEmptiedAndHidden()
{
    const QString work = m_install + QStringLiteral("/Temp/");
    QVERIFY(writeFile(work + QStringLiteral("old.txt"), "stale"));
    QVERIFY(writeFile(work + QStringLiteral("sub/deeper.txt"), "stale"));
    TStartupModules modules;
    QStringList entries;
    bool hidden = false;
    RunProgramStartup({QStringLiteral("Quarnel"), QStringLiteral("VorlaneSuccess")}, modules,
                      {[&] {
                           entries = QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
                           hidden = Platform::IsHidden(work);
                       },
                       {}},
                      QDate(2026, 5, 20));
    // Empty after the bootstrap too: its scratch files are gone.
    QCOMPARE(entries, QStringList());
    QCOMPARE(StartupSettings().WorkPath, work);
#ifdef Q_OS_WIN
    QVERIFY(hidden);
#else
    QVERIFY(!hidden); // no such attribute here
#endif
    QVERIFY(QFileInfo(m_install + QStringLiteral("/Log")).isDir());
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
    QTest::newRow("no colon: empty port") << "proxyonly"
                                          << "[SSL]\nPROXY_IP=old\nPROXY_PORT=99\n"
                                          << "proxyonly"
                                          << ""
                                          << "";
    QTest::newRow("no registry value: file kept") << "-"
                                                  << "[SSL]\nPROXY_IP=kept.example.com\nPROXY_PORT=8080\n"
                                                  << "kept.example.com"
                                                  << "8080"
                                                  << "kept.example.com:8080";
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
    if (!before.isEmpty())
        QVERIFY(writeFile(ini, before.toUtf8()));
    if (registry != u'-')
        Platform::RegWriteString(QStringLiteral("Software\\ZELMAR\\zad"), QStringLiteral("ProxyServer"), registry);
    const QByteArray untouched = readFile(ini);

    TStartupModules modules;
    QCOMPARE(RunProgramStartup({QStringLiteral("Quarnel")}, modules, {}, QDate(2026, 5, 20)), int(StartupExit::Normal));
    QCOMPARE(StartupSettings().ProxyIP, ip);
    QCOMPARE(StartupSettings().ProxyPort, port);
    if (registry.trimmed().isEmpty()) {
        QCOMPARE(readFile(ini), untouched);
    } else {
        QSettings written(ini, QSettings::IniFormat);
        QCOMPARE(written.value(QStringLiteral("SSL/PROXY_IP")).toString(), ip);
        QCOMPARE(written.value(QStringLiteral("SSL/PROXY_PORT")).toString(), port);
    }
    QDomDocument doc;
    QVERIFY(doc.setContent(readFile(m_install + QStringLiteral("/Temp/TAX.xml"))));
    QCOMPARE(doc.documentElement()
                 .firstChildElement(QStringLiteral("SysUpdate"))
                 .firstChildElement(QStringLiteral("ProxyServer"))
                 .text(),
             proxyServer);
}

void TestStartup::installationCheck_data()
{
    QTest::addColumn<QString>("list");         // Dlist.dat ("-": none); %GOOD% is the hash of the good library
    QTest::addColumn<QStringList>("reported"); // library stems in the message; empty: start-up goes on
    QTest::addColumn<bool>("strayKept");

    QTest::newRow("listed and unchanged") << "good\t%GOOD%\nstray\t%GOOD%\n" << QStringList() << true;
    QTest::newRow("unlisted library deleted") << "good\t%GOOD%\n" << QStringList() << false;
    QTest::newRow("altered library stops") << "good\t%GOOD%\nstray\t0000\n" << sl({"stray"}) << true;
    QTest::newRow("comments and blank lines") << "# list\n\ngood\t%GOOD%\r\n" << QStringList() << false;
    QTest::newRow("no list: nothing deleted, list reported") << "-" << sl({"Dlist.dat"}) << true;
}

void TestStartup::installationCheck()
{
    QFETCH(QString, list);
    QFETCH(QStringList, reported);
    QFETCH(bool, strayKept);
    const QByteArray good = "good library";
    QVERIFY(writeFile(m_bin + libraryName(QStringLiteral("good")), good));
    QVERIFY(writeFile(m_bin + libraryName(QStringLiteral("stray")), "stray library"));
    QFile::remove(m_bin + kLibraryListName);
    if (list != u'-') {
        list.replace(QStringLiteral("%GOOD%"), sha256(good));
        list.replace(QStringLiteral("good\t"), libraryName(QStringLiteral("good")) + u'\t');
        list.replace(QStringLiteral("stray\t"), libraryName(QStringLiteral("stray")) + u'\t');
        if (list.contains(libraryName(QStringLiteral("stray")) + u'\t' + sha256(good)))
            QVERIFY(writeFile(m_bin + libraryName(QStringLiteral("stray")), good));
        QVERIFY(writeFile(m_bin + kLibraryListName, list.toUtf8()));
    }

    TStartupModules modules;
    const int code = RunProgramStartup({QStringLiteral("Quarnel")}, modules, {}, QDate(2026, 5, 20));
    QCOMPARE(QFileInfo::exists(m_bin + libraryName(QStringLiteral("stray"))), strayKept);
    QVERIFY(QFileInfo::exists(m_bin + libraryName(QStringLiteral("good"))));
    if (reported.isEmpty()) {
        QCOMPARE(code, int(StartupExit::Normal));
        QVERIFY(m_prompter.messageBoxes().isEmpty());
        return;
    }
    QCOMPARE(code, int(StartupExit::InstallationCheck));
    QString expected = QStringLiteral("發生錯誤，檔案來源有問題:\r\n");
    for (const QString& name : reported)
        expected += QDir::toNativeSeparators(m_bin + (name == QStringLiteral("Dlist.dat") ? name : libraryName(name))) +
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
    QTest::newRow("newer table: kept") << "116.00"
                                       << "1150101" << false << "116.00"
                                       << "1150101";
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
        table.SetMsgText(QStringLiteral("TAXE0101"), QStringLiteral("無法建立目錄「%s」。"));
        SaveMessageTable(table, m_bin + QStringLiteral("plain.csv"), dat);
    }
    const QByteArray before = readFile(dat);

    TStartupModules modules;
    QCOMPARE(RunProgramStartup({QStringLiteral("Quarnel")}, modules, {}, QDate(2026, 5, 20)), int(StartupExit::Normal));
    QCOMPARE(StartupSettings().TaxVersion, taxVersion);
    QCOMPARE(StartupSettings().TaxVerDate, taxVerDate);
    QVERIFY(QFileInfo::exists(dat));
    QCOMPARE(readFile(dat) != before, rewritten);
    QVERIFY(!QFileInfo::exists(dat + QStringLiteral(".new")));

    TMessagesManager reread;
    QVERIFY(LoadMessageTable(reread, dat, m_bin + QStringLiteral("Temp/check.csv")));
    QCOMPARE(reread.GetMsgText(QStringLiteral("TAXVERSION")), taxVersion);
    QCOMPARE(reread.GetMsgText(QStringLiteral("TAXVERDATE")), taxVerDate);
    if (tableVersion != u'-') // the other messages survive the rewrite
        QCOMPARE(reread.GetMsgText(QStringLiteral("TAXE0101")), QStringLiteral("無法建立目錄「%s」。"));

    // A second start finds equal versions and writes nothing.
    const QByteArray after = readFile(dat);
    TStartupModules again;
    RunProgramStartup({QStringLiteral("Quarnel")}, again, {}, QDate(2026, 5, 20));
    QCOMPARE(readFile(dat), after);
}

void TestStartup::serviceAddressByDate_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<bool>("filing");
    QTest::newRow("day before the period") << QDate(2026, 4, 30) << false;
    QTest::newRow("first day") << QDate(2026, 5, 1) << true;
    QTest::newRow("deadline") << QDate(2026, 6, 1) << true;
    QTest::newRow("day after the deadline") << QDate(2026, 6, 2) << false;
    QTest::newRow("year before ROC 100") << QDate(2010, 12, 31) << false;
}

void TestStartup::serviceAddressByDate()
{
    QFETCH(QDate, today);
    QFETCH(bool, filing);
    TdmTAXCom com;
    const TServiceAddresses addresses;
    MutableStartupSettings().FilingDeadline = QStringLiteral("1150601");
    RunSettingsBootstrap(com.MsgManager, {QStringLiteral("115.00"), QStringLiteral("1150415")}, addresses, today);
    const TStartupSettings& s = StartupSettings();
    QCOMPARE(s.ServiceURL, filing ? addresses.FilingPeriodURL : addresses.OffPeriodURL);
    QCOMPARE(s.UpdateBaseURL, s.ServiceURL + (filing ? QStringLiteral("/zad/servletx01update?")
                                                     : QStringLiteral("/svc/servletx01update?")));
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
    QVERIFY(writeFile(m_bin + kServiceSettingsName, "[Service]\n"
                                                    "FilingPeriodURL=https://filing.test.example/\n"
                                                    "OffPeriodURL=\"file:///etc/passwd\"\n"
                                                    "PortalURL=https://portal.test.example:8443\n"));
    const TServiceAddresses read = LoadServiceAddresses(m_bin);
    QCOMPARE(read.FilingPeriodURL, QStringLiteral("https://filing.test.example"));
    QCOMPARE(read.OffPeriodURL, defaults.OffPeriodURL); // not a secure host address: default kept
    QCOMPARE(read.HelpURL(), QStringLiteral("https://portal.test.example:8443/alltax.html?id=4"));
    QVERIFY(Platform::FromAnsi(readFile(ActionLogPath())).contains(QStringLiteral("OffPeriodURL")));

    QCOMPARE(NormalizeServiceAddress(QStringLiteral("https://host.example.com/path")), QString());
    QCOMPARE(NormalizeServiceAddress(QStringLiteral("http://host.example.com")), QString());
    QCOMPARE(NormalizeServiceAddress(QStringLiteral("https://user:pw@host.example.com")), QString());
}

void TestStartup::realProgramHandsOff()
{
    // The real program in the tree, the probe as its launcher.
    QFile::remove(m_bin + QStringLiteral("Quarnel"));
    QVERIFY(QFile::copy(QStringLiteral(X01_QUARNEL), m_bin + QStringLiteral("Quarnel")));
    Platform::SetExecutablePathOverride({});
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root + QStringLiteral("config"));
    const QString probeOut = m_root + QStringLiteral("real-probe.out");
    env.insert(QStringLiteral("X01_PROBE_OUT"), probeOut);
    program.setProcessEnvironment(env);
    program.start(m_bin + QStringLiteral("Quarnel"), {});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QString document = m_install + QStringLiteral("/Temp/TAX.xml");
    QCOMPARE(waitForProbe(probeOut), QStringList{QDir::toNativeSeparators(document)});
    QDomDocument doc;
    QVERIFY(doc.setContent(readFile(document)));
    QCOMPARE(doc.documentElement()
                 .firstChildElement(QStringLiteral("SysInfo"))
                 .firstChildElement(QStringLiteral("ExePath"))
                 .text(),
             QDir::toNativeSeparators(m_bin));
    QVERIFY(QFileInfo::exists(m_bin + QStringLiteral("x01.dat")));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "TestStartup.moc"

void TestStartup::damagedMessageTable_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("garbage") << QByteArray("this is not a protected file at all");
    QTest::newRow("empty") << QByteArray();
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
    QVERIFY(!windows);
    const QList<PromptCall> boxes = m_prompter.messageBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().kind, QStringLiteral("error"));
    QVERIFY2(!boxes.first().text.trimmed().isEmpty(), "the message is empty");
    QCOMPARE(readFile(m_bin + QStringLiteral("x01.dat")), content);
    QVERIFY(QDir(m_install + QStringLiteral("/Temp")).entryList(QDir::Files).isEmpty()); // no plain copy left
}
