// Bad input and faults around the verification run: every case ends with a clear message, leaves the chosen file
// as it was, leaves no scratch file behind and writes the tax registration number nowhere.
#include "formatdefs/TableDefinitions.h"
#include "services/AESEncrypt.h"
#include "services/Platform.h"
#include "services/Prompter.h"
#include "services/VerifyLIB.h"
#include "verify/BaseLib.h"
#include "verify/ClassPageAB0.h"
#include "verify/DmPage.h"
#include "verify/VerifyRun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kVan = QStringLiteral("Q7w!e9R2t");

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray cleanSample()
{
    return readFile(QStringLiteral(X01_SAMPLES_DIR "/12345675.X01"));
}

QByteArray enciphered(const QByteArray& plain)
{
    TAESEncrypt writer;
    writer.PW = Platform::ToAnsi(kVan);
    writer.EncryptByString(plain);
    return writer.getString();
}

// Texts that mean an exception text reached the user unformatted.
bool looksRaw(const QString& text)
{
    return text.contains(QStringLiteral("std::")) || text.contains(QStringLiteral("what()")) || text.isEmpty();
}
} // namespace

class TestRobustness : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void badFiles_data();
    void badFiles();
    void envelopeCutShort();
    void chosenFileIsAFolder();
    void scratchFolderCannotBeMade();
    void fullDisk();
    void pdfPasswordWrittenNowhere();

private:
    VerifyReport verify(const QString& chosen, ScriptedPrompter& prompter);
    void checkAfterRun(const ScriptedPrompter& prompter, const VerifyReport& report);
    std::unique_ptr<QTemporaryDir> m_tree;
    QString m_bin;
};

void TestRobustness::init()
{
    m_tree = std::make_unique<QTemporaryDir>();
    m_bin = m_tree->path() + QStringLiteral("/Zelmar/ZAD/BIN");
    QVERIFY(QDir().mkpath(m_bin));
    Platform::SetExecutablePathOverride(m_bin + QStringLiteral("/Quarnel"));
}

void TestRobustness::cleanup()
{
    Platform::SetExecutablePathOverride({});
    m_tree.reset();
}

VerifyReport TestRobustness::verify(const QString& chosen, ScriptedPrompter& prompter)
{
    PrompterScope scope(prompter);
    TdmAllPages dm;
    const auto definitions = LoadTableDefinitions();
    TPIA_PAGEAB0 checker(&dm.srError);
    TError errors(&dm.srError);
    return TVerificationRun(dm, &*definitions, checker, errors).Run(chosen);
}

void TestRobustness::checkAfterRun(const ScriptedPrompter& prompter, const VerifyReport& report)
{
    // A clear message: a box, the message board or the error list, never silence or a raw exception text.
    bool told = report.messageBoard.has_value() || report.errorList.has_value();
    for (const PromptCall& call : prompter.messageBoxes()) {
        QVERIFY2(!looksRaw(call.text), qPrintable(call.text));
        told = true;
    }
    if (report.outcome != VerifyOutcome::NeedsVan)
        QVERIFY2(told, qPrintable(OutcomeName(report.outcome)));
    QVERIFY(QDir(ScratchFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
    // The number is written to no file of the installation tree.
    QDirIterator it(m_tree->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QVERIFY2(!readFile(file).contains(kVan.toUtf8()), qPrintable(file));
    }
}

void TestRobustness::badFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("answerNumber");
    QTest::addColumn<QString>("outcome");
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 7919) & 0xFF));
    QByteArray hugeLine = QByteArray("12345675|A000000|") + QByteArray(50 * 1024 * 1024, 'x');
    QTest::newRow("binary") << binary << true << "unreadable";
    QTest::newRow("0 bytes") << QByteArray() << true << "unreadable";
    QTest::newRow("1 byte") << QByteArray("1") << true << "unreadable";
    QTest::newRow("50 MB single line") << hugeLine << false << "precheck-failed";
    QTest::newRow("wrong number") << enciphered(cleanSample()) << false << "unreadable";
    QTest::newRow("digits then garbage") << QByteArray("123456750010001\xff\xfe\x00\x01", 19) << false << "undecodable";
    QTest::newRow("NUL bytes in a delimited line")
        << (cleanSample() + QByteArray("12345675|0000099|1|\0\0\0|x\r\n", 27)) << false << "precheck-failed";
}

void TestRobustness::badFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, answerNumber);
    QFETCH(QString, outcome);
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("12345675.X01"));
    QVERIFY(writeFile(chosen, content));
    ScriptedPrompter prompter;
    prompter.vans.push_back(answerNumber ? kVan : QStringLiteral("Z9Z9Z9Z9Z"));
    const VerifyReport report = verify(chosen, prompter);
    QCOMPARE(OutcomeName(report.outcome), outcome);
    checkAfterRun(prompter, report);
    QVERIFY(readFile(chosen) == content);
}

void TestRobustness::envelopeCutShort()
{
    const QByteArray whole = enciphered(cleanSample());
    QList<qsizetype> cuts;
    for (qsizetype n = 0; n < 64 && n < whole.size(); ++n)
        cuts << n; // the start, the CRC and the beginning of the header
    for (qsizetype at = whole.indexOf(','); at >= 0; at = whole.indexOf(',', at + 1))
        cuts << at - 1 << at << at + 1; // around every separator
    for (qsizetype n = 64; n < whole.size(); n += whole.size() / 23 + 1)
        cuts << n; // through the body
    cuts << whole.size() - 1;
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("12345675.X01"));
    for (qsizetype cut : cuts) {
        const QByteArray part = whole.left(cut);
        QVERIFY(writeFile(chosen, part));
        ScriptedPrompter prompter;
        prompter.vans.push_back(kVan);
        const VerifyReport report = verify(chosen, prompter);
        QVERIFY2(report.outcome == VerifyOutcome::Unreadable, qPrintable(QString::number(cut)));
        QCOMPARE(prompter.messageBoxes().last().text, QStringLiteral("X01檔讀檔失敗！"));
        checkAfterRun(prompter, report);
        QCOMPARE(readFile(chosen), part);
    }
}

void TestRobustness::chosenFileIsAFolder()
{
    // Stands for a file that became unreadable between the choice and the copy (a folder of that name refuses
    // reading even to root).
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("12345675.X01"));
    QVERIFY(QDir().mkdir(chosen));
    ScriptedPrompter prompter;
    const VerifyReport report = verify(chosen, prompter);
    QCOMPARE(report.outcome, VerifyOutcome::Unreadable);
    QCOMPARE(prompter.messageBoxes().last().text, QStringLiteral("X01檔讀檔失敗！"));
    checkAfterRun(prompter, report);
}

void TestRobustness::scratchFolderCannotBeMade()
{
    // A file where the scratch folder should be: nothing can be created there, whoever runs the test.
    QVERIFY(writeFile(ScratchFolder().chopped(1), "in the way"));
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("12345675.X01"));
    QVERIFY(writeFile(chosen, cleanSample()));
    ScriptedPrompter prompter;
    const VerifyReport report = verify(chosen, prompter);
    QCOMPARE(report.outcome, VerifyOutcome::Unreadable);
    QCOMPARE(prompter.messageBoxes().last().text, QStringLiteral("X01檔讀檔失敗！"));
    QCOMPARE(readFile(chosen), cleanSample());
    QCOMPARE(readFile(ScratchFolder().chopped(1)), QByteArray("in the way"));
}

void TestRobustness::fullDisk()
{
#ifdef Q_OS_LINUX
    // A 64 KiB file system as the scratch folder; the copy of a larger filing cannot complete.
    QVERIFY(QDir().mkpath(ScratchFolder()));
    QProcess mount;
    mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                          QStringLiteral("size=64k"), QStringLiteral("x01full"), ScratchFolder()});
    if (!mount.waitForFinished(10000) || mount.exitCode() != 0)
        QSKIP("cannot mount a small file system here (needs root and a kernel that allows it)");
    const auto unmount = qScopeGuard([this] {
        QProcess::execute(QStringLiteral("umount"), {ScratchFolder()});
    });
    QByteArray big = cleanSample();
    while (big.size() < 256 * 1024)
        big += cleanSample().mid(cleanSample().indexOf('\n') + 1);
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("12345675.X01"));
    QVERIFY(writeFile(chosen, big));
    ScriptedPrompter prompter;
    const VerifyReport report = verify(chosen, prompter);
    QCOMPARE(report.outcome, VerifyOutcome::Unreadable);
    QCOMPARE(prompter.messageBoxes().last().text, QStringLiteral("X01檔讀檔失敗！"));
    QVERIFY(QDir(ScratchFolder()).entryList(QDir::Files).isEmpty());
    QCOMPARE(readFile(chosen), big);
#else
    QSKIP("needs Linux tmpfs");
#endif
}

void TestRobustness::pdfPasswordWrittenNowhere()
{
    // The real x01check in a copied installation tree writes protected forms; the password may appear in no file
    // of the tree, the output folder or the temporary folder, and in nothing it prints.
    const QString password = QStringLiteral("Zx81Qp27Lm");
    const QString program = m_bin + QStringLiteral("/" X01_CHECK_NAME);
    QVERIFY(QFile::copy(QStringLiteral(X01_BIN_DIR "/" X01_CHECK_NAME), program));
    for (const QString& name : {QStringLiteral("TaxAdd.dat"), QStringLiteral("x01.dat")})
        QVERIFY(QFile::copy(QStringLiteral(X01_SETTINGS_DIR) + u'/' + name, m_bin + u'/' + name));
    QFile(program).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QTemporaryDir out;
    QTemporaryDir temp;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("X01_PDF_PASSWORD"), password);
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    env.insert(QStringLiteral("TMP"), QDir::toNativeSeparators(temp.path())); // Windows
    env.insert(QStringLiteral("TEMP"), QDir::toNativeSeparators(temp.path()));
    process.setProcessEnvironment(env);
    process.start(program,
                  {QStringLiteral("--all"), QStringLiteral("--label"), QStringLiteral("--out"), out.path(),
                   QStringLiteral(X01_SAMPLES_DIR "/12345675.X01")});
    QVERIFY(process.waitForFinished(60000));
    const QByteArray printed = process.readAllStandardOutput() + process.readAllStandardError();
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(!printed.contains(password.toUtf8()));
    int pdfs = 0;
    for (const QString& root : {m_tree->path(), out.path(), temp.path()}) {
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            pdfs += file.endsWith(QStringLiteral(".pdf"));
            QVERIFY2(!readFile(file).contains(password.toUtf8()), qPrintable(file));
        }
    }
    QCOMPARE(pdfs, 2);
    QVERIFY(QDir(ScratchFolder()).entryList(QDir::Files).isEmpty());
}

QTEST_GUILESS_MAIN(TestRobustness)
#include "TestRobustness.moc"
