// A run that runs out of memory ends with the message that memory ran out, naming the file, and nothing
// about the data: in the desktop program's error box when an allocation fails while the file is loaded, and in
// x01check run with an address-space limit far below what a filing needs (exit code 3, no scratch copy left),
// whether the file is plain or enciphered and whether it is read on one core or on all of them.
#include "ProgramCopy.h"
#include "TestFiles.h"
#include "services/AESEncrypt.h"
#include "services/CommandEdge.h"
#include "services/Parallel.h"
#include "services/Platform.h"
#include "services/Prompter.h"
#include "services/VerifyLIB.h"
#include "verify/DmPage.h"
#include "verify/VerifyRun.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <new>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/resource.h>
#endif

namespace {
const QString kVan = QStringLiteral("A12345678");
// The program starts in about 100 MB of address space and verifies a small filing in it; the large filing
// needs several times the limit.
constexpr qint64 kLimit = 160LL << 20;
constexpr qint64 kFilingBytes = 64LL << 20;

// A filing of about kFilingBytes that passes the format pre-check: the sample's header card and its first
// equipment row again and again under rising serial numbers.
QByteArray largeFiling()
{
    const QList<QByteArray> lines = readFile(QStringLiteral(X01_SAMPLES_DIR "/12345675.X01")).split('\n');
    const QByteArray header = lines.at(0).trimmed();
    const QList<QByteArray> row = lines.at(1).trimmed().split('|');
    QByteArray filing = header + "\r\n";
    filing.reserve(kFilingBytes + 1024);
    QList<QByteArray> pieces = row;
    for (int serial = 1; filing.size() < kFilingBytes; ++serial) {
        pieces[1] = QByteArray::number(serial).rightJustified(7, '0');
        filing += pieces.join('|') + "\r\n";
    }
    return filing;
}

QByteArray envelope(const QByteArray& plain, bool legacy)
{
    TAESEncrypt writer;
    writer.FixedCBC = legacy;
    writer.PW = Platform::ToAnsi(kVan);
    writer.EncryptByString(plain);
    return writer.getString();
}
} // namespace

class TestOutOfMemory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void loadingOutOfMemory();
    void runOutOfMemory_data();
    void runOutOfMemory();

private:
    struct Run
    {
        int exitCode = -1;
        QProcess::ExitStatus status = QProcess::CrashExit;
        QByteArray out;
        QByteArray err;
    };
    Run runLimited(const QString& file, bool oneCore);

    std::unique_ptr<QTemporaryDir> m_tree;
    QString m_program;
    QString m_scratch;
    QByteArray m_plain;
};

void TestOutOfMemory::initTestCase()
{
    // A tree of its own: the scratch folder it checks is this program's alone.
    m_tree = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tree->isValid());
    const QString bin = m_tree->path() + QStringLiteral("/Zelmar/ZAD/BIN/");
    QVERIFY(QDir().mkpath(bin));
    m_program = bin + QStringLiteral(X01_CHECK_NAME);
    QVERIFY(ProgramCopy::Copy(QStringLiteral(X01_BIN_DIR "/" X01_CHECK_NAME), m_program));
    for (const QString& name : {QStringLiteral("TaxAdd.dat"), QStringLiteral("x01.dat")})
        QVERIFY(QFile::copy(QStringLiteral(X01_SETTINGS_DIR) + u'/' + name, bin + name));
    m_scratch = bin + QStringLiteral("Temp");
}

void TestOutOfMemory::cleanupTestCase() { Platform::SetExecutablePathOverride({}); }

void TestOutOfMemory::loadingOutOfMemory()
{
    // An allocation that fails while a line is offered to the record sets, as loading a large file would.
    Platform::SetExecutablePathOverride(m_tree->path() + QStringLiteral("/Zelmar/ZAD/BIN/Quarnel"));
    Parallel::SetThreadCount(1);
    TdmAllPages dm;
    dm.srPageAD2.OnRecordFetchBytes = [](QObject*, int, const QByteArray&, bool&) { throw std::bad_alloc(); };
    TVerificationSetup setup(dm);
    QTemporaryDir files;
    const QString file = files.filePath(QStringLiteral("12345675.X01"));
    QVERIFY(writeFile(file, readFile(QStringLiteral(X01_SAMPLES_DIR "/12345675.X01"))));
    ScriptedPrompter prompter;
    VerifyReport report;
    {
        PrompterScope scope(prompter);
        report = setup.Run().Run(file);
    }
    Parallel::SetThreadCount(0);
    QCOMPARE(report.outcome, VerifyOutcome::Unreadable);
    QVERIFY(!report.errorList && !report.messageBoard && report.findings.isEmpty());
    const QList<PromptCall> boxes = prompter.messageBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).caption, kApplicationTitle); // the default error box
    QCOMPARE(boxes.at(0).text, OutOfMemoryMessage(file));
    QCOMPARE(dm.srPageAD1.Count(), 0); // what was loaded is let go
    QVERIFY(QDir(m_scratch).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TestOutOfMemory::Run TestOutOfMemory::runLimited(const QString& file, bool oneCore)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("X01_VAN"), kVan);
    process.setProcessEnvironment(environment);
#ifdef Q_OS_LINUX
    process.setChildProcessModifier([oneCore] {
        const rlimit limit{static_cast<rlim_t>(kLimit), static_cast<rlim_t>(kLimit)};
        setrlimit(RLIMIT_AS, &limit);
        if (oneCore) {
            cpu_set_t allowed;
            CPU_ZERO(&allowed);
            if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
                int first = 0;
                while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed))
                    ++first;
                CPU_ZERO(&allowed);
                CPU_SET(first, &allowed);
                sched_setaffinity(0, sizeof allowed, &allowed);
            }
        }
    });
#endif
    process.start(m_program, {QStringLiteral("--json"), file});
    Run run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

void TestOutOfMemory::runOutOfMemory_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("oneCore");
    for (const char* kind : {"plain", "aes", "legacy"}) {
        QTest::addRow("%s, one core", kind) << QString::fromLatin1(kind) << true;
        QTest::addRow("%s, all cores", kind) << QString::fromLatin1(kind) << false;
    }
}

void TestOutOfMemory::runOutOfMemory()
{
#if !defined(Q_OS_LINUX)
    QSKIP("the address-space limit is set the Linux way");
#elif defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer needs far more address space than the limit");
#endif
    QFETCH(QString, kind);
    QFETCH(bool, oneCore);
    if (m_plain.isEmpty())
        m_plain = largeFiling();
    QTemporaryDir files;
    const QString file = files.filePath(QStringLiteral("12345675.X01"));
    const QByteArray bytes = kind == QStringLiteral("plain") ? m_plain : envelope(m_plain, kind == u"legacy");
    QVERIFY(writeFile(file, bytes));

    // The limit leaves the program room to start and to verify a small filing of the same kind.
    const QString small = files.filePath(QStringLiteral("small/12345675.X01"));
    const QByteArray sample = readFile(QStringLiteral(X01_SAMPLES_DIR "/12345675.X01"));
    QVERIFY(writeFile(small, kind == QStringLiteral("plain") ? sample : envelope(sample, kind == u"legacy")));
    const Run fits = runLimited(small, oneCore);
    QCOMPARE(fits.status, QProcess::NormalExit);
    QVERIFY2(fits.exitCode == 0, fits.out + fits.err);

    const Run run = runLimited(file, oneCore);
    QCOMPARE(run.status, QProcess::NormalExit); // no crash
    QVERIFY2(run.exitCode == 3, run.out + run.err);
    const QJsonObject json = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(json.value(QStringLiteral("outcome")).toString(), QStringLiteral("unreadable"));
    const QJsonArray messages = json.value(QStringLiteral("messages")).toArray();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.at(0).toObject().value(QStringLiteral("text")).toString(), OutOfMemoryMessage(file));
    // Nothing about the data: no finding, no list, no pre-check board, no loading line.
    QVERIFY(json.value(QStringLiteral("findings")).toArray().isEmpty());
    QVERIFY(json.value(QStringLiteral("errorList")).isNull());
    QVERIFY(json.value(QStringLiteral("messageBoard")).isNull());
    const QString printed = QString::fromUtf8(run.err).remove(OutOfMemoryMessage(file));
    QVERIFY2(!printed.contains(QStringLiteral("有誤")) && !printed.contains(QStringLiteral("無法審核")),
             run.err.constData());
    QVERIFY(QDir(m_scratch).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

QTEST_GUILESS_MAIN(TestOutOfMemory)
#include "TestOutOfMemory.moc"
