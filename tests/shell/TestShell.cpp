/*
 * Tests the start-up document TAX.xml and two helper programs that run as separate processes. The
 * document is written from sample settings and examined twice, once with a small stream parser of
 * the test's own and once through the binding classes, so that a mistake shared by writer and
 * binding still shows. The launcher tests hand such a document to the launcher in an installation
 * tree where a probe takes the program's place; the probe's output file tells whether it was
 * started and with which arguments. The last group runs the tool that removes a byte order mark
 * and checks that a failure leaves source and target as they were.
 */
#include "ProgramCopy.h"
#include "services/AppError.h"
#include "services/StartupSettings.h"
#include "shell/TAXXSVorlane.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {
// One element of a parsed document: its name, its text (leaf only) and its children in order.
struct XmlElement
{
    QString name;
    QString text;
    QList<XmlElement> children;
    QStringList childNames() const
    {
        QStringList names;
        for (const XmlElement& c : children)
            names.append(c.name);
        return names;
    }
    // An absent child gives "<missing>" and not an empty string, so a test can tell an element
    // left out from one written without text.
    QString childText(const QString& child) const
    {
        for (const XmlElement& c : children)
            if (c.name == child)
                return c.text;
        return QStringLiteral("<missing>");
    }
    // The pointer leads into this element's own list: it holds only while the parent lives and its
    // children are not changed. It is null when there is no such child.
    const XmlElement* child(const QString& child) const
    {
        for (const XmlElement& c : children)
            if (c.name == child)
                return &c;
        return nullptr;
    }
};

// Must be called with the reader on a start tag and returns with it on the matching end tag. Each
// nested call uses up its child's end tag, so the first end tag this loop sees is its own.
XmlElement readElement(QXmlStreamReader& xml)
{
    // The name is copied to a QString at once, because the reader's view of it does not outlast
    // the next readNext().
    XmlElement e{xml.name().toString(), {}, {}};
    // Without the error check a broken document would never end the loop: after an error
    // readNext() no longer delivers the end tag waited for.
    while (xml.readNext() != QXmlStreamReader::EndElement && !xml.hasError()) {
        if (xml.isStartElement())
            e.children.append(readElement(xml));
        else if (xml.isCharacters())
            e.text += xml.text();
    }
    return e;
}

// Failures come back in the root's name: empty when the file cannot be opened, "<error: ...>" with
// the parser's words when it is not well-formed. A comparison of the name then fails and prints
// the cause.
XmlElement parseFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    // Steps over whatever stands before the root, such as a declaration or a comment, since
    // readElement() needs a start tag.
    while (!xml.atEnd() && !xml.isStartElement())
        xml.readNext();
    XmlElement root = readElement(xml);
    if (xml.hasError())
        return {QStringLiteral("<error: %1>").arg(xml.errorString()), {}, {}};
    return root;
}

// No proxy is set here; tests that need one add it. The base URL ends in a question mark because
// the version and date are appended to it as a query.
TStartupSettings sampleSettings()
{
    TStartupSettings s;
    s.SystemId = QStringLiteral("x01");
    s.SystemName = QStringLiteral("興建、營運及防治污染設備或技術適用投資抵減媒體申報審核系統");
    s.TaxVersion = QStringLiteral("115.00");
    s.TaxVerDate = QStringLiteral("1150415");
    s.UpdateBaseURL = QStringLiteral("https://update.example/servlet?");
    return s;
}

QString nativePath(const QString& path) { return QDir::toNativeSeparators(path); }

// A file that cannot be read gives a marker text, so it cannot pass for the empty file that some
// rows expect.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An installation tree with the probe standing in for the program; returns the program folder.
QString makeInstallation(const QString& productRoot)
{
    const QString bin = productRoot + QStringLiteral("/ZAD/BIN/");
    QDir().mkpath(bin);
    QDir().mkpath(productRoot + QStringLiteral("/ZAD/Temp"));
    // The copy has the suffix .exe on Windows only, while the document names "Quarnel.exe"
    // everywhere. On other systems the launcher therefore has to find the program without the
    // suffix.
    QString program = bin + QStringLiteral("Quarnel");
#ifdef Q_OS_WIN
    program += QStringLiteral(".exe");
#endif
    QFile::copy(QStringLiteral(X01_PROBE_PROGRAM), program);
    // Makes sure that the owner may read and execute the copy, whatever mode it took over from the
    // probe.
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner | QFile::ReadOwner);
    return bin;
}

struct ToolRun
{
    // Negative values are the test's own: -1 when the tool did not start or ran past its time, -2
    // when it crashed, -3 when reading the launcher's pipe failed or timed out. A test that asks
    // for a code above zero therefore accepts only an orderly refusal.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// An empty environment means the test's own. childSetup runs in the new process just before the
// tool replaces it, and on Unix only; it must keep to plain system calls, as it runs between fork
// and exec.
ToolRun runTool(const QString& tool, const QStringList& args, const QProcessEnvironment& env = {},
                std::function<void()> childSetup = {})
{
    QProcess process;
    process.setProcessEnvironment(env.isEmpty() ? QProcessEnvironment::systemEnvironment() : env);
#ifdef Q_OS_UNIX
    if (childSetup)
        process.setChildProcessModifier(childSetup);
#else
    Q_UNUSED(childSetup);
#endif
    process.start(ProgramCopy::InThisTest(tool), args);
    // On a timeout the default result is returned, and the QProcess destructor kills the tool if
    // it is still running.
    if (!process.waitForFinished(120000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// Runs the launcher and returns once it and every program it started have ended: their standard output is a pipe
// of the test's own (a started program inherits it), read to its end.
ToolRun runLauncher(const QString& tool, const QStringList& args, const QProcessEnvironment& env)
{
#ifdef Q_OS_UNIX
    int ends[2];
    // With O_CLOEXEC neither end is inherited under its own number. The copy that dup2 makes lacks
    // that flag, so standard output is the one way a started program holds the pipe.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return {};
    const int writeEnd = ends[1];
    // The modifier runs after QProcess has set up its own channels, so dup2 replaces the standard
    // output it made. run.out is thus empty at first and is filled by the loop below; the error
    // output still comes through QProcess.
    ToolRun run = runTool(tool, args, env, [writeEnd] { dup2(writeEnd, STDOUT_FILENO); });
    // The test must let go of its own write end first: a read reports the end only when no process
    // holds the pipe open for writing.
    close(ends[1]);
    for (;;) {
        pollfd ready{ends[0], POLLIN, 0};
        const int polled = poll(&ready, 1, 120000); // only a bound: a program that never ends fails the test
        if (polled < 0 && errno == EINTR)
            continue;
        char buffer[4096];
        // When poll times out nothing is read and n is -1, which the branch below turns into exit
        // code -3. A read is tried only when poll reports something, so it does not block for
        // good.
        const ssize_t n = polled > 0 ? read(ends[0], buffer, sizeof buffer) : -1;
        if (n < 0 && polled > 0 && errno == EINTR)
            continue;
        // Zero is the wanted end: the launcher and all it started have closed their output. Only a
        // negative n marks the run as failed.
        if (n <= 0) {
            if (n < 0)
                run.exitCode = -3;
            break;
        }
        run.out.append(buffer, n);
    }
    close(ends[0]);
    return run;
#else
    // Windows starts the program without the launcher's handles: nothing to wait on.
    return runTool(tool, args, env);
#endif
}
} // namespace

// Each test that touches files works in its own temporary folder, so none relies on another having
// run. The functions ending in _data supply the rows for the test of the same name.
class TestShell : public QObject
{
    Q_OBJECT
private slots:
    void pathTerms_data();
    void pathTerms();
    void taxXmlWritten_data();
    void taxXmlWritten();
    void taxXmlReadBack();
    void bindingKeepsDeclaredOrder();
    void taxXmlBroken_data();
    void taxXmlBroken();
    void taxXmlUnwritable();

    void vorlaneStartsProgram_data();
    void vorlaneStartsProgram();
    void vorlaneRefusesBrokenDocument_data();
    void vorlaneRefusesBrokenDocument();

    void fennoluxRemovesBom_data();
    void fennoluxRemovesBom();
    void fennoluxTakesPathWithBlanksTwice();
    void fennoluxKeepsTargetOnFailure_data();
    void fennoluxKeepsTargetOnFailure();
};

// The two functions differ in the closing separator: FolderPart drops it, PathPart keeps it. At a
// root they agree, because "C:\" and "/" would lose their meaning without it. Both styles are
// tested on every platform, so the separator cannot be taken from the system the test runs on.
void TestShell::pathTerms_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folderPart");
    QTest::addColumn<QString>("pathPart");
    // clang-format off
    QTest::newRow("windows exe") << QStringLiteral("C:\\Program Files\\Zelmar\\ZAD\\BIN\\Quarnel.exe")
                                 << QStringLiteral("C:\\Program Files\\Zelmar\\ZAD\\BIN")
                                 << QStringLiteral("C:\\Program Files\\Zelmar\\ZAD\\BIN\\");
    QTest::newRow("windows top folder") << QStringLiteral("C:\\Program Files") << QStringLiteral("C:\\")
                                        << QStringLiteral("C:\\");
    // A root has no parent and gives itself, so climbing further up stays there instead of ending
    // in an empty path.
    QTest::newRow("drive root") << QStringLiteral("C:\\") << QStringLiteral("C:\\") << QStringLiteral("C:\\");
    QTest::newRow("unix") << QStringLiteral("/opt/Zelmar/ZAD") << QStringLiteral("/opt/Zelmar")
                          << QStringLiteral("/opt/Zelmar/");
    QTest::newRow("unix top folder") << QStringLiteral("/opt") << QStringLiteral("/") << QStringLiteral("/");
    QTest::newRow("unix root") << QStringLiteral("/") << QStringLiteral("/") << QStringLiteral("/");
    // clang-format on
}

void TestShell::pathTerms()
{
    QFETCH(QString, path);
    QFETCH(QString, folderPart);
    QFETCH(QString, pathPart);
    QCOMPARE(FolderPart(path), folderPart);
    QCOMPARE(PathPart(path), pathPart);
}

void TestShell::taxXmlWritten_data()
{
    QTest::addColumn<QString>("proxyIP");
    QTest::addColumn<QString>("proxyPort");
    QTest::addColumn<QString>("proxyServer");
    QTest::newRow("proxy") << QStringLiteral("10.0.0.1") << QStringLiteral("8080") << QStringLiteral("10.0.0.1:8080");
    QTest::newRow("no proxy") << QString() << QString() << QString();
    // Half a proxy counts as none: with only a host or only a port, ProxyServer stays empty and no
    // stray colon is written.
    QTest::newRow("only IP") << QStringLiteral("10.0.0.1") << QString() << QString();
    QTest::newRow("only port") << QString() << QStringLiteral("8080") << QString();
}

void TestShell::taxXmlWritten()
{
    QFETCH(QString, proxyIP);
    QFETCH(QString, proxyPort);
    QFETCH(QString, proxyServer);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // A folder with blanks, and an executable the user renamed.
    const QString top = tmp.path() + QStringLiteral("/Program Files");
    const QString root = top + QStringLiteral("/Zelmar/ZAD");
    QVERIFY(QDir().mkpath(root + QStringLiteral("/Temp")));
    // The executable is never created, nor are the BIN, DB and LIB folders: the paths in the
    // document are worked out from this string alone.
    const QString exe = root + QStringLiteral("/BIN/MyCopy.exe");

    TStartupSettings settings = sampleSettings();
    settings.ProxyIP = proxyIP;
    settings.ProxyPort = proxyPort;
    const QString written = WriteTAXVorlane(root + QStringLiteral("/Temp/"), settings, exe);
    QCOMPARE(written, root + QStringLiteral("/Temp/TAX.xml"));

    const QByteArray bytes = readAll(written);
    QVERIFY2(bytes.startsWith("<TAXVorlane>"), bytes.left(40).constData()); // no declaration of our own
    QVERIFY(!bytes.contains('\n'));                                         // no indentation

    const XmlElement doc = parseFile(written);
    QCOMPARE(doc.name, QStringLiteral("TAXVorlane"));
    QCOMPARE(doc.childNames(), (QStringList{QStringLiteral("SysInfo"), QStringLiteral("SysUpdate")}));

    const XmlElement* info = doc.child(QStringLiteral("SysInfo"));
    QVERIFY(info);
    // The order is part of the format, so the whole list of names is compared and not just the
    // presence of each.
    const QStringList infoOrder{QStringLiteral("ID"),      QStringLiteral("ChineseName"), QStringLiteral("Version"),
                                QStringLiteral("VerDate"), QStringLiteral("ExePath"),     QStringLiteral("ExeName"),
                                QStringLiteral("DocPath"), QStringLiteral("DBPath"),      QStringLiteral("LibPath"),
                                QStringLiteral("Debug")};
    QCOMPARE(info->childNames(), infoOrder);
    QCOMPARE(info->childText(QStringLiteral("ID")), QStringLiteral("x01"));
    QCOMPARE(info->childText(QStringLiteral("ChineseName")), settings.SystemName);
    QCOMPARE(info->childText(QStringLiteral("Version")), QStringLiteral("115.00"));
    QCOMPARE(info->childText(QStringLiteral("VerDate")), QStringLiteral("1150415"));
    QCOMPARE(info->childText(QStringLiteral("ExePath")), nativePath(root + QStringLiteral("/BIN/")));
    // The name is fixed: although the running file is called MyCopy.exe, the document names
    // Quarnel.exe.
    QCOMPARE(info->childText(QStringLiteral("ExeName")), QStringLiteral("Quarnel.exe"));
    // DocPath is three folders above ZAD: past the product folder and "Program Files" to the
    // temporary folder. DBPath lies inside ZAD, and LibPath beside it in the product folder.
    QCOMPARE(info->childText(QStringLiteral("DocPath")), nativePath(tmp.path() + u'/'));
    QCOMPARE(info->childText(QStringLiteral("DBPath")), nativePath(root + QStringLiteral("/DB/")));
    QCOMPARE(info->childText(QStringLiteral("LibPath")), nativePath(top + QStringLiteral("/Zelmar/LIB/")));
    QCOMPARE(info->childText(QStringLiteral("Debug")), QStringLiteral("false"));

    const XmlElement* update = doc.child(QStringLiteral("SysUpdate"));
    QVERIFY(update);
    // ProxyServer is listed in every row, so the element is written even when there is no proxy
    // and its text is empty.
    QCOMPARE(update->childNames(), (QStringList{QStringLiteral("UpdateURL"), QStringLiteral("ProxyServer"),
                                                QStringLiteral("HTTPResultType"), QStringLiteral("QuestionTag")}));
    // The comparison is with the parsed text; in the file itself the ampersand has to be escaped,
    // which the reader undoes.
    QCOMPARE(update->childText(QStringLiteral("UpdateURL")),
             QStringLiteral("https://update.example/servlet?ver=115.00&verdate=1150415"));
    QCOMPARE(update->childText(QStringLiteral("ProxyServer")), proxyServer);
    QCOMPARE(update->childText(QStringLiteral("HTTPResultType")), QStringLiteral("2"));
    QCOMPARE(update->childText(QStringLiteral("QuestionTag")), QStringLiteral("true"));
}

void TestShell::taxXmlReadBack()
{
    QTemporaryDir tmp;
    TStartupSettings settings = sampleSettings();
    settings.ProxyIP = QStringLiteral("proxy.example");
    settings.ProxyPort = QStringLiteral("3128");
    const QString exe = tmp.path() + QStringLiteral("/P/Zelmar/ZAD/BIN/Quarnel");
    // An older document is replaced.
    QVERIFY(writeFile(tmp.path() + QStringLiteral("/TAX.xml"), "<old/>"));
    // The folder comes without its closing slash here and with one in taxXmlWritten; both have to
    // lead to TAX.xml inside it.
    const QString file = WriteTAXVorlane(tmp.path(), settings, exe);

    QDomDocument doc = ReadTAXVorlane(file);
    TXMLTAXVorlaneType root = GetTAXVorlane(doc);
    QCOMPARE(root.NodeName(), QStringLiteral("TAXVorlane"));
    TXMLSysInfoType info = root.SysInfo();
    QCOMPARE(info.ID(), QStringLiteral("x01"));
    QCOMPARE(info.ChineseName(), settings.SystemName);
    QCOMPARE(info.ExePath(), nativePath(tmp.path() + QStringLiteral("/P/Zelmar/ZAD/BIN/")));
    QCOMPARE(info.ExeName(), QStringLiteral("Quarnel.exe"));
    QCOMPARE(info.Debug(), false);
    QCOMPARE(info.EnglishName(), QString());
    // Asked after EnglishName() was read: reading a missing element gives an empty string and must
    // not add the element to the document.
    QVERIFY(!info.HasChild(QStringLiteral("EnglishName")));
    TXMLSysUpdateType update = root.SysUpdate();
    QCOMPARE(update.ProxyServer(), QStringLiteral("proxy.example:3128"));
    QCOMPARE(update.QuestionTag(), true);
    QCOMPARE(update.HTTPResultType(), QStringLiteral("2"));
    QVERIFY(!root.HasChild(QStringLiteral("SysPublish")));
}

void TestShell::bindingKeepsDeclaredOrder()
{
    QDomDocument doc;
    TXMLTAXVorlaneType root = GetTAXVorlane(doc);
    // Set in an order of our own; the document keeps the declared one.
    root.SetPorxyServer().SetRegPath(QStringLiteral("Software\\Zelmar"));
    // SetPorxyServer is the name of an element and not a setter: each call returns that element.
    // The second call has to find the one made by the first, as RegRoot and RegPath are expected
    // together in a single element.
    root.SetPorxyServer().SetRegRoot(QStringLiteral("HKCU"));
    TXMLChkCompVerList versions = root.ChkCompVerList();
    TXMLChkDirAuthList dirs = root.ChkDirAuthList();
    root.SysPublish().SetPublishURL(QStringLiteral("https://publish.example"));
    TXMLSysInfoType info = root.SysInfo();
    info.SetDebug(true);
    info.SetID(QStringLiteral("x01"));
    info.SetEnglishName(QStringLiteral("X01"));

    dirs.Add().SetDirPath(QStringLiteral("B"));
    // "B" is already in the list, so inserting at 0 puts "A" before it.
    TXMLChkDirAuthType first = dirs.Insert(0);
    first.SetDirPath(QStringLiteral("A"));
    first.SetFatalErr(true);
    // Index 9 is past the end of a list of two; the entry is then appended, and "C" becomes item
    // 2.
    dirs.Insert(9).SetDirPath(QStringLiteral("C"));
    TXMLChkCompVerType ver = versions.Add();
    ver.SetCompName(QStringLiteral("qpdf"));
    ver.SetCompVer(QStringLiteral("11.3"));
    ver.SetCompPath(QStringLiteral("LIB"));

    QTemporaryDir tmp;
    const QString file = tmp.path() + QStringLiteral("/TAX.xml");
    SaveTAXVorlane(doc, file);
    const XmlElement parsed = parseFile(file);
    // SysInfo was asked for last and comes out first, and ChkDirAuthList comes before
    // ChkCompVerList although it was made after it. The place follows the declared order, not the
    // order of the calls.
    QCOMPARE(parsed.childNames(),
             (QStringList{QStringLiteral("SysInfo"), QStringLiteral("SysPublish"), QStringLiteral("ChkDirAuthList"),
                          QStringLiteral("ChkCompVerList"), QStringLiteral("SetPorxyServer")}));
    QCOMPARE(parsed.child(QStringLiteral("SysInfo"))->childNames(),
             (QStringList{QStringLiteral("ID"), QStringLiteral("EnglishName"), QStringLiteral("Debug")}));
    QCOMPARE(parsed.child(QStringLiteral("SetPorxyServer"))->childNames(),
             (QStringList{QStringLiteral("RegRoot"), QStringLiteral("RegPath")}));
    QCOMPARE(parsed.child(QStringLiteral("ChkDirAuthList"))->childNames(),
             (QStringList{QStringLiteral("ChkDirAuth"), QStringLiteral("ChkDirAuth"), QStringLiteral("ChkDirAuth")}));

    QDomDocument back = ReadTAXVorlane(file);
    TXMLTAXVorlaneType backRoot = GetTAXVorlane(back);
    TXMLChkDirAuthList backDirs = backRoot.ChkDirAuthList();
    QCOMPARE(backDirs.Count(), 3);
    QCOMPARE(backDirs.Items(0).DirPath(), QStringLiteral("A"));
    QCOMPARE(backDirs.Items(0).FatalErr(), true);
    // FatalErr is stored as an attribute of the entry, unlike DirPath. Item 1 never had it set and
    // reads as false.
    QCOMPARE(backDirs.Items(0).DOMElement().attribute(QStringLiteral("FatalErr")), QStringLiteral("true"));
    QCOMPARE(backDirs.Items(1).DirPath(), QStringLiteral("B"));
    QCOMPARE(backDirs.Items(1).FatalErr(), false);
    QCOMPARE(backDirs.Items(2).DirPath(), QStringLiteral("C"));
    // An index past the end gives a null item, which the caller can test for, and no exception.
    QVERIFY(backDirs.Items(3).IsNull());
    QCOMPARE(backRoot.ChkCompVerList().Items(0).CompVer(), QStringLiteral("11.3"));
    QCOMPARE(backRoot.SysPublish().PublishURL(), QStringLiteral("https://publish.example"));
    QCOMPARE(backRoot.SetPorxyServer().RegRoot(), QStringLiteral("HKCU"));
    QCOMPARE(backRoot.SysInfo().Debug(), true);
}

void TestShell::taxXmlBroken_data()
{
    QTest::addColumn<QByteArray>("content"); // empty name: no file at all
    // A null array and an empty one are different cases here: null means that no file is made,
    // while QByteArray("") makes a file of zero bytes.
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("not well-formed") << QByteArray("<TAXVorlane><SysInfo></TAXVorlane>");
    QTest::newRow("other root") << QByteArray("<Other><SysInfo/></Other>");
}

void TestShell::taxXmlBroken()
{
    QFETCH(QByteArray, content);
    QTemporaryDir tmp;
    const QString file = tmp.path() + QStringLiteral("/TAX.xml");
    if (!content.isNull())
        QVERIFY(writeFile(file, content));
    QVERIFY_THROWS_EXCEPTION(EAppError, ReadTAXVorlane(file));
}

void TestShell::taxXmlUnwritable()
{
    QTemporaryDir tmp;
    // The exception is caught by hand and not with the macro, because its text matters too: the
    // message has to name the file that could not be written.
    try {
        WriteTAXVorlane(tmp.path() + QStringLiteral("/no such folder/"), sampleSettings(),
                        tmp.path() + QStringLiteral("/Z/ZAD/BIN/Quarnel"));
        QFAIL("no error for a missing folder");
    } catch (const EAppError& e) {
        QVERIFY2(e.Text().contains(QStringLiteral("TAX.xml")), qPrintable(e.Text()));
    }
}

void TestShell::vorlaneStartsProgram_data()
{
    QTest::addColumn<bool>("splitAtBlanks");
    QTest::addColumn<QStringList>("files"); // carried in the document
    QTest::newRow("path as one argument") << false << QStringList();
    QTest::newRow("unquoted path split at its blanks") << true << QStringList();
    // The first name holds a blank and characters outside ASCII, the second starts with a dash.
    // Neither file exists: the launcher passes the paths on without looking for them.
    QTest::newRow("files carried through")
        << true << QStringList{QStringLiteral("/data/申報 檔/12345675.X01"), QStringLiteral("/data/-x.X01")};
}

void TestShell::vorlaneStartsProgram()
{
    QFETCH(bool, splitAtBlanks);
    QFETCH(QStringList, files);
    QTemporaryDir tmp;
    // The two blanks in a row are on purpose. Splitting there yields an empty argument between
    // "Zelmar" and "Tax", and the launcher must keep it when it joins the pieces, or the path
    // comes back with one blank too few.
    const QString productRoot = tmp.path() + QStringLiteral("/Zelmar  Tax Files");
    const QString bin = makeInstallation(productRoot);
    const QString document = WriteTAXVorlane(productRoot + QStringLiteral("/ZAD/Temp/"), sampleSettings(),
                                             bin + QStringLiteral("Quarnel"), files);
    const QString probeOut = tmp.path() + QStringLiteral("/probe.txt");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("X01_PROBE_OUT"), probeOut);

    const QStringList args = splitAtBlanks ? document.split(u' ') : QStringList{document};
    const ToolRun run = runLauncher(QStringLiteral(X01_VORLANE), args, env);
    QVERIFY2(run.exitCode == 0, run.err.constData());
#ifdef Q_OS_WIN
    // The launcher may return before the program has written. The probe renames its finished file
    // into place, so once the file exists it is complete.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(probeOut), 120000);
    // One parameter text there: the files with backslashes, one holding a blank quoted.
    QStringList words{QStringLiteral("VorlaneSuccess")};
    for (const QString& file : std::as_const(files)) {
        const QString native = QDir::toNativeSeparators(file);
        words.append(native.contains(u' ') ? u'"' + native + u'"' : native);
    }
    QCOMPARE(readAll(probeOut), words.join(u' ').toUtf8() + '\n');
#else
    // The probe writes one argument a line, so this checks their number, order and content: first
    // the word VorlaneSuccess, then the files unchanged.
    QCOMPARE(readAll(probeOut), (QStringList{QStringLiteral("VorlaneSuccess")} + files).join(u'\n').toUtf8() + '\n');
#endif
}

void TestShell::vorlaneRefusesBrokenDocument_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no document file
    QTest::addColumn<QString>("message");
    // Builds a document with just the two elements the launcher needs to find the program. "@BIN@"
    // stands for the program folder, which is known only once the test has made its tree.
    const auto doc = [](const char* exePath, const char* exeName) {
        return QByteArray("<TAXVorlane><SysInfo><ExePath>") + exePath + "</ExePath><ExeName>" + exeName +
               "</ExeName></SysInfo></TAXVorlane>";
    };
    QTest::newRow("no document") << QByteArray() << QStringLiteral("無法讀取");
    QTest::newRow("not well-formed") << QByteArray("<TAXVorlane><SysInfo>") << QStringLiteral("格式有誤");
    QTest::newRow("other root") << QByteArray("<Launch/>") << QStringLiteral("根元素");
    QTest::newRow("no ExeName") << doc("@BIN@", "") << QStringLiteral("ExeName");
    QTest::newRow("program missing") << doc("@BIN@", "Other.exe") << QStringLiteral("找不到");
    QTest::newRow("folder missing") << doc("@BIN@/none/", "Quarnel.exe") << QStringLiteral("找不到");
    // Off Windows this path does lead to the installed probe, so the refusal must come from the
    // separators in the name and not from a missing file.
    QTest::newRow("ExeName with a path") << doc("@BIN@", "../BIN/Quarnel") << QStringLiteral("不是檔名");
    // Passed on as an argument, "-platform" would be taken by a Qt program as an option and not as
    // a file; asking for absolute paths rules that out.
    QTest::newRow("file not an absolute path") << doc("@BIN@", "Quarnel.exe")
                                                      .replace("</TAXVorlane>", "<OpenFileList><File>-platform</File>"
                                                                                "</OpenFileList></TAXVorlane>")
                                               << QStringLiteral("不是完整路徑");
}

void TestShell::vorlaneRefusesBrokenDocument()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QTemporaryDir tmp;
    const QString bin = makeInstallation(tmp.path() + QStringLiteral("/Zelmar"));
    const QString document = tmp.path() + QStringLiteral("/Zelmar/ZAD/Temp/TAX.xml");
    if (!content.isNull())
        QVERIFY(writeFile(document, content.replace("@BIN@", bin.toUtf8())));
    const QString probeOut = tmp.path() + QStringLiteral("/probe.txt");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("X01_PROBE_OUT"), probeOut);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")); // the box goes to stderr

    const ToolRun run = runLauncher(QStringLiteral(X01_VORLANE), {document}, env);
    // A code above zero means the launcher itself refused: a crash or a timeout shows as a
    // negative code.
    QVERIFY(run.exitCode > 0);
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    // The tree holds a working probe, so the absence of its output shows that the launcher stopped
    // before starting anything.
    QVERIFY(!QFile::exists(probeOut));
}

void TestShell::fennoluxRemovesBom_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("sameFile");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray text("12345675|A000000|...\r\n");
    QTest::newRow("BOM, in place") << bom + text << true << text;
    QTest::newRow("BOM, to another file") << bom + text << false << text;
    // Removing the mark leaves nothing, yet the target must exist as an empty file.
    QTest::newRow("only a BOM") << bom << true << QByteArray("");
    QTest::newRow("no BOM, in place") << text << true << text;
    QTest::newRow("no BOM, to another file") << text << false << text;
    QTest::newRow("BOM not at the start") << text + bom << true << text + bom;
    // Only the first three bytes are looked at, once; the second mark then counts as content.
    QTest::newRow("two BOMs: one removed") << bom + bom + text << true << bom + text;
}

void TestShell::fennoluxRemovesBom()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, sameFile);
    QFETCH(QByteArray, expected);
    QTemporaryDir tmp;
    const QString source = tmp.path() + QStringLiteral("/12345675.X01");
    // The target's name holds a blank but arrives as one argument, so two whole arguments must be
    // taken as source and target and not be joined.
    const QString target = sameFile ? source : tmp.path() + QStringLiteral("/out file.X01");
    QVERIFY(writeFile(source, content));

    const ToolRun run = runTool(QStringLiteral(X01_FENNOLUX), {source, target});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(!run.out.isEmpty());
    QCOMPARE(readAll(target), expected);
    // With a separate target the source is only read and must keep its mark.
    if (!sameFile)
        QCOMPARE(readAll(source), content);
    // No temporary file left behind.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).size(), sameFile ? 1 : 2);
}

void TestShell::fennoluxTakesPathWithBlanksTwice()
{
    // The verifier's parameter text is "PATH PATH", unquoted: a path with blanks comes in pieces.
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("my filings")));
    const QString source = tmp.path() + QStringLiteral("/my filings/12345675 copy.X01");
    QVERIFY(writeFile(source, QByteArray("\xEF\xBB\xBF") + "A|B\r\n"));
    // The part below the temporary folder breaks at two blanks, after "my" and after "12345675".
    // The tool gets the row of pieces twice and has to see that both halves spell the same path,
    // which is then source and target in one.
    const QStringList pieces = source.split(u' ');
    const ToolRun run = runTool(QStringLiteral(X01_FENNOLUX), pieces + pieces);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(readAll(source), QByteArray("A|B\r\n"));
}

void TestShell::fennoluxKeepsTargetOnFailure_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("write fails midway") << QStringLiteral("fsize");
    QTest::newRow("target is a folder") << QStringLiteral("folder");
    QTest::newRow("source missing") << QStringLiteral("missing");
    QTest::newRow("one argument") << QStringLiteral("usage");
}

void TestShell::fennoluxKeepsTargetOnFailure()
{
    QFETCH(QString, kind);
    QTemporaryDir tmp;
    // 8195 bytes in all, well above the 1024 byte limit set below, so the write breaks off after
    // part of the content and not at its start.
    const QByteArray original = QByteArray("\xEF\xBB\xBF") + QByteArray(8192, 'x');
    const QString source = tmp.path() + QStringLiteral("/12345675.X01");
    QString target = source;
    QStringList args;
    std::function<void()> childSetup;
    QVERIFY(writeFile(source, original));

    if (kind == QStringLiteral("fsize")) {
#ifdef Q_OS_UNIX
        // Every write past 1 KiB fails, for root as for anyone.
        childSetup = [] {
            // The signal's default action would kill the tool. Ignored, a setting that survives
            // the start of the new program, it makes the write fail with an error that the tool
            // can report.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{1024, 1024};
            setrlimit(RLIMIT_FSIZE, &limit);
        };
#else
        QSKIP("needs a file size limit");
#endif
    } else if (kind == QStringLiteral("folder")) {
        target = tmp.path() + QStringLiteral("/target");
        QVERIFY(QDir().mkpath(target));
        // The file inside makes the folder impossible to replace as if it were empty, and shows
        // afterwards that nothing in it was touched.
        QVERIFY(writeFile(target + QStringLiteral("/keep.txt"), "keep"));
    } else if (kind == QStringLiteral("missing")) {
        target = tmp.path() + QStringLiteral("/target.X01");
        // The target already has content here, so a tool that opens it for writing before it has
        // read the source would be found out.
        QVERIFY(writeFile(target, original));
        args = QStringList{tmp.path() + QStringLiteral("/none.X01"), target};
    }
    if (args.isEmpty())
        args = kind == QStringLiteral("usage") ? QStringList{source} : QStringList{source, target};

    const ToolRun run = runTool(QStringLiteral(X01_FENNOLUX), args, {}, childSetup);
    // The tool has to end by itself with an error code and say why; a crash counts as negative and
    // fails.
    QVERIFY(run.exitCode > 0);
    QVERIFY(!run.err.isEmpty());
    if (kind == QStringLiteral("folder"))
        QCOMPARE(readAll(target + QStringLiteral("/keep.txt")), QByteArray("keep"));
    else
        QCOMPARE(readAll(target), original);
    // Where source and target are the same file this repeats the check above; with a folder or
    // another file as target it shows that the source was left alone.
    QCOMPARE(readAll(source), original);
}

// No display is needed: the programs under test run in processes of their own, and the test needs
// just the core application for QProcess.
QTEST_GUILESS_MAIN(TestShell)
#include "TestShell.moc"
