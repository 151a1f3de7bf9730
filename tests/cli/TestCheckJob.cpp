// x01check's job in-process (command line model, folders, many files, lists, summary, failures at the edge)
// and the real program for what only a process shows (children at once, exit codes, a full disk, streams).
#include "KeptJsonLines.h"
#include "ParallelGuard.h"
#include "ProgramCopy.h"
#include "TestFiles.h"
#include "cli/CheckJob.h"
#include "reports/PdfPasswordRule.h"
#include "services/AESEncrypt.h"
#include "services/AppError.h"
#include "services/CommandEdge.h"
#include "services/PIAWSWait.h"
#include "services/Platform.h"
#include "services/Prompter.h"
#include "services/VerifyLIB.h"
#include "verify/PlainFileCheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <new>
#include <stdexcept>
#include <vector>

#ifdef Q_OS_LINUX
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {
// One letter and eight digits. enciphered() uses it as the key and the tests hand it to the job as
// --van or X01_VAN, so a filing written here can be opened again. Several cases also search the
// output for it, to see that it is not printed.
const QString kVan = QStringLiteral("A12345678");

// On Windows the build's paths have no drive: they are given one before a test changes the current folder (to
// one on another drive), where they would name nothing.
const QString kSamplesDir = QDir(QStringLiteral(X01_SAMPLES_DIR)).canonicalPath();

// Reads through the canonical kSamplesDir, which is fixed before main() starts, so a sample can
// still be read after summaryTables() has moved the current folder.
QByteArray sample(const QString& name) { return readFile(kSamplesDir + u'/' + name); }

// Gives the envelope as text. Its first line starts with "AES,", which notPlainMessages() relies
// on: x01check compares that line's start with the number in the file name and quotes it in the
// message.
QByteArray enciphered(const QByteArray& plain)
{
    TAESEncrypt writer;
    writer.PW = Platform::ToAnsi(kVan);
    writer.EncryptByString(plain);
    return writer.getString();
}

// The job with its two streams caught, and a file whose check throws, as a failing allocation would.
class CaughtJob : public TCheckJob
{
public:
    using TCheckJob::TCheckJob;
    // Hands over whatever the job printed when the job goes out of scope, so a test gets this
    // without a call of its own. The text already has "\n" line ends by then.
    ~CaughtJob() override { keepJsonLines(out); }
    QString out;
    QString err;
    // The end of a path, such as "a/12345675.X01". While it is empty no check throws; it has to be
    // set before Run().
    QString throwFor;

protected:
    // The job writes the platform's line ends; the cases below are written with "\n".
    void Out(const QString& text) override { out += unixLines(text); }
    void Err(const QString& text) override { err += unixLines(text); }
    // Only Windows output is changed. Elsewhere a CR stays in the caught text, which lets
    // manyFilesInProcess() assert that standard output holds none.
    static QString unixLines(QString text)
    {
#ifdef Q_OS_WIN
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
        return text;
    }
    // Throws in place of the real check, so the exception comes out of the virtual call as it
    // would from deep inside a verification. It reaches only files checked by this object in this
    // process; a child process knows nothing of throwFor, hence the -j1 in exceptionAtTheEdge().
    CheckResult CheckFile(const CheckTask& task) override
    {
        if (!throwFor.isEmpty() && task.file.endsWith(throwFor))
            throw std::bad_alloc();
        return TCheckJob::CheckFile(task);
    }
};

// The words are decoded as UTF-8, so a case can hold Chinese text in a plain literal. An empty
// list gives an empty QStringList, which the usage error cases use for "no inputs".
QStringList words(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* word : list)
        out << QString::fromUtf8(word);
    return out;
}

// A usage error is not reported here: it turns into default options, and the job then runs without
// the files the test named. Use it with arguments known to be valid; commandLine() and
// pdfPasswordRule() call ParseCheckArguments() themselves because they look at the error. X01_VAN
// is read during this call, not later in Run().
CheckOptions parse(const QStringList& arguments)
{
    const ParsedCommandLine parsed = ParseCheckArguments(arguments);
    return parsed.options.value_or(CheckOptions{});
}

struct Run
{
    // -1 stays when the program did not start or did not finish in time, and -2 stands for a
    // crash. Neither can be mistaken for the codes the tests expect (0 to 3 and 64).
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The program runs as a copy in the test's own tree (see ProgramCopy::InThisTest), with the user's folders there.
Run runProgram(const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
               const QString& program = ProgramCopy::InThisTest(QStringLiteral(X01CHECK_PATH)))
{
    // Runs the program to its end and collects both streams. The default program is worked out
    // anew at each call, and a caller that needs a shell in between passes /bin/sh as the program
    // and the copy as an argument.
    QProcess process;
    process.setProcessEnvironment(ProgramCopy::ForThisTest().Environment(environment));
    process.start(program, arguments);
    // Standard input is at its end from the start, so a program that tries to read from it gets
    // end of file instead of waiting until the time limit.
    process.closeWriteChannel();
    Run run;
    // Two minutes. A program that could not be started also ends up here, and the caller sees
    // exitCode -1 with both streams empty. A child still running is killed when the QProcess is
    // destroyed.
    if (!process.waitForFinished(120000))
        return run;
    // After a crash QProcess::exitCode() has no meaning, so the exit status is asked first and a
    // crash becomes -2.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    // Takes the bytes as the program wrote them, before the line ends are changed below for the
    // comparisons.
    keepJsonLines(run.out);
#ifdef Q_OS_WIN // the platform's line ends; the cases are written with "\n"
    run.out.replace("\r\n", "\n");
    run.err.replace("\r\n", "\n");
#endif
    return run;
}

// Text that is not JSON becomes an empty object and still counts. A stray line on standard output
// therefore shows up in a test's size check instead of being dropped; empty lines are skipped.
QList<QJsonObject> jsonLines(const QString& out)
{
    QList<QJsonObject> lines;
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
        lines << QJsonDocument::fromJson(line.toUtf8()).object();
    return lines;
}
} // namespace

// Qt Test runs the private slots in the order declared here, each with the rows of its "_data"
// slot if it has one. A failing QVERIFY or QCOMPARE returns from the function it stands in, so
// clean-up has to sit in destructors or scope guards, or come before the checks.
class TestCheckJob : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void commandLine_data();
    void commandLine();
    void messageLines_data();
    void messageLines();
    void formsOfOneNumber_data();
    void formsOfOneNumber();
    void numberFromEnvironment();
    void notPlainMessages_data();
    void notPlainMessages();
    void folders();
    void manyFilesInProcess();
    void findingsAsData_data();
    void findingsAsData();
    void occurrencesInSlices();
    void summaryTables_data();
    void summaryTables();
    void listTargets();
    void unwritableListAmongSeveral();
    void exceptionAtTheEdge();
    void desktopCommandEdge_data();
    void desktopCommandEdge();
    void realProgramInParallel();
    void childrenThatFail_data();
    void childrenThatFail();
    void childrenThatCannotStart();
    void realProgramEdges();
    void fullDiskList();
    void interruptedPromptRestoresEcho();
    void stoppedPromptKeepsEchoOff();
    void undecodableNames_data();
    void undecodableNames();
    void pdfPasswordRule_data();
    void pdfPasswordRule();
    void toolUsage_data();
    void toolUsage();
    void showRecord_data();
    void showRecord();
    void tablesInTheWay_data();
    void tablesInTheWay();

private:
    // Lives as long as the test object, so the folders in it serve all the tests. It is removed
    // with its contents when the object is destroyed.
    QTemporaryDir m_tree;
    // The folder the in-process jobs take as the program's own. exceptionAtTheEdge() looks in its
    // Temp folder for files left behind.
    QString m_bin;
};

void TestCheckJob::initTestCase()
{
    QVERIFY(m_tree.isValid());
    m_bin = m_tree.path() + QStringLiteral("/Zelmar/ZAD/BIN");
    QVERIFY(QDir().mkpath(m_bin));
    // Only the folder exists, there is no program file at this path. It keeps code that goes by
    // the executable's place inside the test's tree instead of beside the test binary.
    Platform::SetExecutablePathOverride(m_bin + QStringLiteral("/x01check"));
    // A number left in the environment of whoever runs the tests would be picked up by parse() and
    // change the cases that expect "needs-van" or an empty van.
    qunsetenv("X01_VAN");
}

// The override is emptied while m_tree still exists, so it does not outlast the folder it names.
void TestCheckJob::cleanupTestCase() { Platform::SetExecutablePathOverride({}); }

void TestCheckJob::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    // -1 is not an exit code here: it marks rows whose arguments must parse into options. 0 marks
    // help and version, which end the program with text on standard output, and 64 marks usage
    // errors.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errContains"); // for a usage error
    QTest::addColumn<QString>("van");
    QTest::addColumn<QStringList>("inputs");

    // clang-format off
    QTest::newRow("van with =") << words({"--van=A12345678", "a.X01"}) << -1 << "" << "A12345678" << words({"a.X01"});
    QTest::newRow("van as next word") << words({"--van", "A12345678", "a.X01"}) << -1 << "" << "A12345678" << words({"a.X01"});
    // After "--" words that look like options are file names: the first --json is the option, the
    // second one and -q are inputs.
    QTest::newRow("-- ends options") << words({"--json", "--", "--json", "-q"}) << -1 << "" << "" << words({"--json", "-q"});
    // Options and files may be mixed. The inputs keep their order, here a.X01 before b.X01, with
    // -q taken out from between them.
    QTest::newRow("options after files") << words({"a.X01", "-q", "b.X01"}) << -1 << "" << "" << words({"a.X01", "b.X01"});
    QTest::newRow("unknown option") << words({"--bogus", "a.X01"}) << 64 << "不明的選項 --bogus。 Unknown option --bogus." << "" << words({});
    // Short options can be written together. -q is known and accepted, so the message must name -z
    // alone and not the whole word "-qz".
    QTest::newRow("unknown short option") << words({"-qz", "a.X01"}) << 64 << "不明的選項 -z。 Unknown option -z." << "" << words({});
    // --van is the last word, so no next word can serve as its value; the message quotes the
    // option that lacks one.
    QTest::newRow("missing value") << words({"a.X01", "--van"}) << 64 << "選項缺少值。 Missing value after '--van'." << "" << words({});
    QTest::newRow("no file") << words({"--json"}) << 64 << "No file given" << "" << words({});
    QTest::newRow("standard input") << words({"a.X01", "-"}) << 64 << "Standard input (-) is not accepted" << "" << words({});
    // "--" makes a word a file name but does not make "-" acceptable: standard input is refused in
    // this form too.
    QTest::newRow("standard input after --") << words({"--", "-"}) << 64 << "Standard input" << "" << words({});
    // The number of jobs must be at least one; zero is a usage error rather than a request for
    // some default.
    QTest::newRow("jobs zero") << words({"-j", "0", "a.X01"}) << 64 << "-j" << "" << words({});
    QTest::newRow("jobs compact") << words({"-j4", "a.X01"}) << -1 << "" << "" << words({"a.X01"});
    QTest::newRow("case final") << words({"--label", "--case", "final", "a.X01"}) << -1 << "" << "" << words({"a.X01"});
    QTest::newRow("case liquidation") << words({"--label", "--case=liquidation", "a.X01"}) << -1 << "" << "" << words({"a.X01"});
    QTest::newRow("case unknown") << words({"--label", "--case", "yearly", "a.X01"}) << 64 << "yearly" << "" << words({});
    QTest::newRow("help") << words({"-h"}) << 0 << "" << "" << words({});
    // The error wins over the help: the exit code is 64 and the help text is not printed, although
    // --help comes first.
    QTest::newRow("long help beside an error") << words({"--help", "--bogus"}) << 64 << "Unknown option --bogus" << "" << words({});
    QTest::newRow("version") << words({"-V"}) << 0 << "" << "" << words({});
    QTest::newRow("show a line") << words({"--json", "--show", "3", "a.X01"}) << -1 << "" << "" << words({"a.X01"});
    QTest::newRow("show no number") << words({"--show", "x", "a.X01"}) << 64 << "--show takes a line number" << "" << words({});
    QTest::newRow("show two files") << words({"--show", "3", "a.X01", "b.X01"}) << 64 << "--show takes one file" << "" << words({});
    // The table is refused beside --show, although --json (two rows above that) is accepted with
    // it.
    QTest::newRow("show with a table") << words({"--show", "3", "--summary", "s.csv", "a.X01"}) << 64 << "--show goes with --json and --van only" << "" << words({});
    QTest::newRow("show with forms") << words({"--show", "3", "--label", "a.X01"}) << 64 << "--show goes with" << "" << words({});
    QTest::newRow("forms with a table") << words({"--label", "--findings-csv", "f.csv", "a.X01"}) << 64 << "cannot be combined with --label" << "" << words({});
    // "t.csv" and "./t.csv" differ as text but name one file. The two options are compared by the
    // file meant, otherwise the second table would replace the first.
    QTest::newRow("two tables in one file") << words({"--summary", "t.csv", "--findings-csv", "./t.csv", "a.X01"}) << 64 << "--summary and --findings-csv name the same file" << "" << words({});
    // clang-format on
}

void TestCheckJob::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, errContains);
    QFETCH(QString, van);
    QFETCH(QStringList, inputs);
    const ParsedCommandLine parsed = ParseCheckArguments(arguments);
    // Rows that must parse. The parser's own message is shown on failure, because it says which
    // argument was refused.
    if (exitCode < 0) {
        QVERIFY2(parsed.options.has_value(), qPrintable(parsed.err));
        QCOMPARE(parsed.options->inputs, inputs);
        QCOMPARE(parsed.options->van.value_or(QString()), van);
        // Two rows carry a further expectation that has no column of its own. They are known by
        // their words: "final" must set settlement, and --case=liquidation must clear it.
        if (arguments.contains(QStringLiteral("final")))
            QVERIFY(parsed.options->report.settlement);
        if (arguments.contains(QStringLiteral("--case=liquidation")))
            QVERIFY(!parsed.options->report.settlement);
        return;
    }
    // Options are absent for help and version as well as for errors, so a caller can stop on their
    // absence and use exitCode, out and err.
    QVERIFY(!parsed.options);
    QCOMPARE(parsed.exitCode, exitCode);
    if (exitCode == 64) {
        // One line naming the problem and pointing to the help, not the whole help.
        QVERIFY2(parsed.err.contains(errContains), qPrintable(parsed.err));
        QVERIFY(parsed.err.endsWith(QStringLiteral("（x01check --help）\n")));
        // A single line end, together with endsWith() above, shows that the pointer to the help
        // stands on the same line as the problem.
        QCOMPARE(parsed.err.count(u'\n'), 1);
        QVERIFY(parsed.out.isEmpty());
    } else {
        QVERIFY(parsed.err.isEmpty());
        // The version line is the name, a blank and more, the help starts with the usage line
        // "x01check [". The two rows share this branch and are told apart by their first argument.
        QVERIFY(parsed.out.startsWith(arguments.first() == QStringLiteral("-V") ? QStringLiteral("x01check ")
                                                                                : QStringLiteral("x01check [")));
        if (arguments.first() == QStringLiteral("-h")) // as the README lists the exit codes
            QVERIFY(parsed.out.contains(QStringLiteral("an internal failure (such as running out of memory)")));
    }
}

void TestCheckJob::messageLines_data()
{
    // The expected texts are looked for inside the streams, so an empty cell asks for nothing. For
    // the quiet rows messageLines() adds that standard error must be wholly empty.
    QTest::addColumn<QStringList>("arguments"); // %1 the test's folder
    QTest::addColumn<QString>("out");           // what standard output holds, %1 the folder
    QTest::addColumn<QString>("err");           // what standard error holds
    // clang-format off
    QTest::newRow("one file: the box alone")
        << words({"%1/errors/12345675.X01"}) << "合計錯誤項目： 4\n"
        << "[系統異常例外] 【申 報 檔 案﹝資 料 內 容﹞審 核 有 誤】\n";
    QTest::newRow("several files: each box names its file")
        << words({"-j1", "%1/ok/12345675.X01", "%1/errors/12345675.X01"}) << "合計錯誤項目： 4\n"
        << "\nx01check: %1/errors/12345675.X01: [系統異常例外] 【申 報 檔 案﹝資 料 內 容﹞審 核 有 誤】\n";
    QTest::newRow("several files: notes name their file")
        << words({"-j1", "--save-list", "%1/ok/12345675.X01", "%1/ok/12345675.X01", "%1/errors/12345675.X01"}) << ""
        << "x01check: %1/errors/12345675.X01: [系統異常例外]";
    QTest::newRow("quiet: the cause after the outcome")
        << words({"-q", "-j1", "%1/missing.X01", "%1/empty/12345675.X01"})
        << "== %1/missing.X01: unreadable [missing] "
        << "";
    QTest::newRow("quiet: why a file needs the number")
        << words({"-q", "-j1", "%1/empty/12345675.X01"})
        << "== %1/empty/12345675.X01: needs-van [empty] 檔案沒有內容，故視為加密檔，需要 9 碼稅籍編號。 The file is empty"
        << "";
    // clang-format on
}

void TestCheckJob::messageLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QTemporaryDir dir;
    // Three files with one name in folders of their own: a good one, one with content errors and
    // one of zero bytes. missing.X01, which a row names as well, is deliberately not written.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("ok/12345675.X01")), sample(QStringLiteral("12345675.X01"))));
    QVERIFY(
        writeFile(dir.filePath(QStringLiteral("errors/12345675.X01")), sample(QStringLiteral("errors/12345675.X01"))));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("empty/12345675.X01")), QByteArray()));
    // Puts the test's folder in place of %1. Words without a %1, such as -j1, stay as they are.
    for (QString& argument : arguments)
        argument = argument.arg(dir.path());
    CaughtJob job(parse(arguments));
    job.Run();
    QVERIFY2(job.out.contains(out.arg(dir.path())), qPrintable(job.out));
    // A message line names its file in the system's spelling (no expected text holds another "/").
    QVERIFY2(job.err.contains(QDir::toNativeSeparators(err.arg(dir.path()))), qPrintable(job.err));
    // This gives the empty err cells their meaning: with -q the reason moves to the outcome line
    // on standard output and no message box line may appear.
    if (arguments.contains(QStringLiteral("-q")))
        QVERIFY2(job.err.isEmpty(), qPrintable(job.err));
}

void TestCheckJob::formsOfOneNumber_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("paths") << false;
    QTest::newRow("json") << true;
}

// Two filings of one number in a run: the second's forms get names of their own instead of replacing the first's.
void TestCheckJob::formsOfOneNumber()
{
    // Three inputs go through the real program: two filings of the number 12345675 in different
    // folders and a file that is not there. Both output forms are run, as the paths are listed
    // differently in them.
    QFETCH(bool, json);
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a/12345675.X01"));
    const QString b = dir.filePath(QStringLiteral("b/12345675.X01"));
    const QString missing = dir.filePath(QStringLiteral("12345678.X01"));
    QVERIFY(writeFile(a, sample(QStringLiteral("12345675.X01"))));
    QVERIFY(writeFile(b, sample(QStringLiteral("12345675.X01"))));
    const QString out = dir.filePath(QStringLiteral("out"));
    // (The label only: the note needs the tax offices' data file, which the test's tree has not.)
    QStringList arguments{QStringLiteral("--label"), QStringLiteral("--out"), out, a, b, missing};
    if (json)
        arguments.prepend(QStringLiteral("--json"));
    const Run run = runProgram(arguments);
    // Two files are fine and one is missing; the run ends with the missing file's 3, although both
    // labels were written.
    QCOMPARE(run.exitCode, 3);
    // The missing file's message names it, as every line on standard error of a run of several files.
    QVERIFY2(QString::fromUtf8(run.err).startsWith(QStringLiteral("x01check: ") + QDir::toNativeSeparators(missing) +
                                                   QStringLiteral(": [")),
             run.err.constData());
    const QString folder = QDir::toNativeSeparators(out + QStringLiteral("/PDF/114/X01/114-12345675-X01-"));
    // The first label takes the plain name and the second gets "-2" before the extension. The
    // paths are in the system's spelling, since that is how the program prints them.
    const QStringList names{folder + QStringLiteral("媒體外標籤.pdf"), folder + QStringLiteral("媒體外標籤-2.pdf")};
    for (const QString& name : names)
        QVERIFY2(QFileInfo(name).size() > 0, qPrintable(name));
    const QString printed = QString::fromUtf8(run.out);
    if (!json) {
        // Without --json standard output is exactly the paths written, one to a line in the order
        // of the inputs, so a script can read them. The missing file adds nothing to it.
        QCOMPARE(printed, names.join(u'\n') + u'\n');
        return;
    }
    const QList<QJsonObject> lines = jsonLines(printed);
    QCOMPARE(lines.size(), 3);
    // Joins each entry of "written" to "form path", so that kind and path are compared together. A
    // line without the key gives an empty list, which is what the missing file must show.
    auto written = [](const QJsonObject& line) {
        QStringList paths;
        for (const QJsonValue& form : line.value(QStringLiteral("written")).toArray())
            paths << form[QStringLiteral("form")].toString() + u' ' + form[QStringLiteral("path")].toString();
        return paths;
    };
    QCOMPARE(lines.at(0).value(QStringLiteral("file")).toString(), a);
    QCOMPARE(written(lines.at(0)), QStringList({QStringLiteral("label ") + names.at(0)}));
    // The default -1 tells a missing exitCode from a real 0; with plain toInt() an absent key
    // would look like success.
    QCOMPARE(lines.at(0).value(QStringLiteral("exitCode")).toInt(-1), 0);
    QCOMPARE(written(lines.at(1)), QStringList({QStringLiteral("label ") + names.at(1)}));
    QCOMPARE(lines.at(2).value(QStringLiteral("file")).toString(), missing);
    QCOMPARE(written(lines.at(2)), QStringList());
    // Each line carries the exit code of its own file: 0 for the first filing above, 3 here, while
    // the process ended with 3 for the run.
    QCOMPARE(lines.at(2).value(QStringLiteral("exitCode")).toInt(-1), 3);
}

void TestCheckJob::numberFromEnvironment()
{
    qputenv("X01_VAN", kVan.toUtf8());
    QCOMPARE(parse({QStringLiteral("a.X01")}).van.value_or(QString()), kVan);
    // The command line wins over the environment.
    QCOMPARE(parse({QStringLiteral("--van=B12345678"), QStringLiteral("a.X01")}).van.value_or(QString()),
             QStringLiteral("B12345678"));
    qunsetenv("X01_VAN");
    // With the variable gone there is no value at all, not an empty text, so the job can tell "no
    // number" from a number given.
    QVERIFY(!parse({QStringLiteral("a.X01")}).van);

    // An enciphered filing verified with the number from the environment.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("12345675.X01"));
    QVERIFY(writeFile(file, enciphered(sample(QStringLiteral("12345675.X01")))));
    // The variable is set just for parse() and removed before Run(). That the enciphered filing
    // still verifies shows that the options carry the number from then on.
    qputenv("X01_VAN", kVan.toUtf8());
    CaughtJob job(parse({QStringLiteral("-q"), file}));
    qunsetenv("X01_VAN");
    QCOMPARE(job.Run(), 0);
    QCOMPARE(job.out, QStringLiteral("== ") + file + QStringLiteral(": ok\n"));
    QVERIFY(!job.err.contains(kVan));
}

void TestCheckJob::notPlainMessages_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QByteArray other = sample(QStringLiteral("12345675.X01"));
    other.replace("12345675", "12345678");
    QTest::newRow("empty") << QByteArray() << "The file is empty";
    // The length is given because the bytes hold a NUL: four bytes and the seven letters of
    // "garbage" make 11. Without it the array would end before the NUL.
    QTest::newRow("not text") << QByteArray("\x01\xFF\xFE\x00garbage", 11) << "The file is not UTF-8 text";
    QTest::newRow("another number") << other
                                    << "The number in the file name (12345675) does not match the one the first "
                                       "line starts with (12345678)";
    // The envelope is text too; its first line holds no number.
    QTest::newRow("enciphered") << enciphered(sample(QStringLiteral("12345675.X01")))
                                << "does not match the one the first line starts with (AES,";
}

void TestCheckJob::notPlainMessages()
{
    // Each content is run without a number, first as text and then as JSON. The job cannot tell a
    // damaged plain file from an enciphered one, so its message must give the reason it was not
    // taken as plain besides asking for the number.
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("12345675.X01"));
    QVERIFY(writeFile(file, content));
    CaughtJob job(parse({file}));
    QCOMPARE(job.Run(), 3);
    QVERIFY2(job.out.contains(expected), qPrintable(job.out));
    QVERIFY(job.out.contains(QStringLiteral("taken as enciphered and needs the number. 請以 --van 或 X01_VAN")));
    CaughtJob json(parse({QStringLiteral("--json"), file}));
    // With --json the same reason is expected on standard error, so a person at the terminal sees
    // it while a program reads standard output.
    QCOMPARE(json.Run(), 3);
    QVERIFY(json.err.contains(expected));
}

void TestCheckJob::folders()
{
    QTemporaryDir dir;
    // The content is a mere "x": the expansion goes by names. The list mixes what must be taken
    // (.X01, .x01) with what must not (.txt, .X01.bak) and is not in the expected order.
    for (const char* name : {"b/20000002.X01", "b/10000008.x01", "b/notes.txt", "b/sub/00000000.X01",
                             "b/sub/deeper/aa.X01", "b/a.X01.bak", "empty/readme.txt"})
        QVERIFY(writeFile(dir.filePath(QString::fromLatin1(name)), "x"));
    const QString folder = dir.filePath(QStringLiteral("b"));

    // Without --recursive the files in "sub" stay out. The extension is matched in either case,
    // and 10000008 comes before 20000002 although it was created after it.
    CaughtJob flat(parse({folder}));
    QCOMPARE(flat.ExpandInputs(),
             QStringList({folder + QStringLiteral("/10000008.x01"), folder + QStringLiteral("/20000002.X01")}));
    // Subfolders are followed to any depth shown here, each path in order. loose.X01 does not
    // exist, yet it is kept because it was named directly; its absence is a matter for the check,
    // not for the expansion.
    CaughtJob deep(parse({QStringLiteral("--recursive"), folder, dir.filePath(QStringLiteral("loose.X01"))}));
    QCOMPARE(deep.ExpandInputs(),
             QStringList({folder + QStringLiteral("/10000008.x01"), folder + QStringLiteral("/20000002.X01"),
                          folder + QStringLiteral("/sub/00000000.X01"), folder + QStringLiteral("/sub/deeper/aa.X01"),
                          dir.filePath(QStringLiteral("loose.X01"))}));

    // A folder without filings is named; with nothing at all to verify the run fails.
    CaughtJob empty(parse({dir.filePath(QStringLiteral("empty"))}));
    // Nothing to verify counts as a failure, so a script with a wrong folder does not take an
    // empty run for a good one.
    QCOMPARE(empty.Run(), 3);
    QVERIFY(empty.err.contains(QStringLiteral("The folder holds no .X01 file")));
    QVERIFY(empty.out.isEmpty());
}

void TestCheckJob::manyFilesInProcess()
{
    // Four folders, one kind of result each: good, content errors, a BOM before good content, and
    // enciphered without a number. The one run covers the order, the counts and the summary table
    // together.
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a/12345675.X01")), sample(QStringLiteral("12345675.X01"))));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("b/12345675.X01")), sample(QStringLiteral("errors/12345675.X01"))));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("c/12345675.X01")),
                      QByteArray("\xEF\xBB\xBF") + sample(QStringLiteral("12345675.X01"))));
    QVERIFY(
        writeFile(dir.filePath(QStringLiteral("d/12345675.X01")), enciphered(sample(QStringLiteral("12345675.X01")))));
    // The blank and the comma in the name are on purpose. The table is also written into the
    // folder that is being searched, where its extension keeps it from being taken as a filing.
    const QString summary = dir.filePath(QStringLiteral("summary, 1.csv"));
    CaughtJob job(parse({QStringLiteral("-q"), QStringLiteral("-j1"), QStringLiteral("--recursive"),
                         QStringLiteral("--summary"), summary, dir.path()}));
    // The enciphered file without its number gives 3, which outweighs the 1 for content errors and
    // the format error.
    QCOMPARE(job.Run(), 3);
    const QString p = dir.path();
    // The whole text is compared, so the order of the files is fixed as well. In the last line the
    // BOM counts as a format error and needs-van as unreadable: 1 + 1 + 1 + 1 = 4.
    QCOMPARE(job.out,
             QStringLiteral("== %1/a/12345675.X01: ok\n"
                            "== %1/b/12345675.X01: content-errors (4)\n"
                            "== %1/c/12345675.X01: bom\n"
                            "== %1/d/12345675.X01: needs-van [number-differs] %2\n"
                            "共 4 個檔案：無誤 1、內容錯誤 1、格式錯誤 1、無法讀取 1\n")
                 .arg(p, NotPlainReason(dir.filePath(QStringLiteral("d/12345675.X01")), QStringLiteral("12345675"))));
    // Quiet: no box lines either.
    QVERIFY2(job.err.isEmpty(), qPrintable(job.err));
    // Hashes the bytes as they lie on the disk, so for c the BOM is included and for d it is the
    // hash of the envelope, not of the filing inside.
    const auto sha = [&dir](const char* name) {
        return QString::fromLatin1(
            QCryptographicHash::hash(readFile(dir.filePath(QString::fromUtf8(name))), QCryptographicHash::Sha256)
                .toHex());
    };
    // The table starts with a BOM and ends its rows with CR LF. The two counts are 0 for the good
    // file but empty for c and d, which never got to the content check: "not counted" must not
    // read as "no errors".
    QCOMPARE(readFile(summary),
             (QStringLiteral("\uFEFF檔案,統一編號,審核結果,錯誤項目數,錯誤行數,SHA-256\r\n"
                             "%1/a/12345675.X01,12345675,審核無誤,0,0,%2\r\n"
                             "%1/b/12345675.X01,12345675,資料內容錯誤,4,17,%3\r\n"
                             "%1/c/12345675.X01,12345675,含 UTF-8 BOM 符號,,,%4\r\n"
                             "%1/d/12345675.X01,12345675,需要稅籍編號,,,%5\r\n")
                  .arg(p, sha("a/12345675.X01"), sha("b/12345675.X01"), sha("c/12345675.X01"), sha("d/12345675.X01")))
                 .toUtf8());

    // Full text output: boxes on standard error, the platform's line ends on standard output.
    CaughtJob text(parse({QStringLiteral("-j1"), dir.filePath(QStringLiteral("b/12345675.X01")),
                          dir.filePath(QStringLiteral("a/12345675.X01"))}));
    // With good and faulty content alone the run ends with 1. The files are given as b before a,
    // and the first message line below is b's, so named files keep the order given.
    QCOMPARE(text.Run(), 1);
    QVERIFY2(text.out.contains(QStringLiteral("合計錯誤項目： 4\n")), qPrintable(text.out));
    QVERIFY(text.out.endsWith(QStringLiteral("共 2 個檔案：無誤 1、內容錯誤 1、格式錯誤 0、無法讀取 0\n")));
    QVERIFY(text.err.startsWith(QDir::toNativeSeparators(
        QStringLiteral("x01check: %1/b/12345675.X01: [系統異常例外] 【申 報 檔 案﹝資 料 內 容﹞審 核 有 誤】\n")
            .arg(p))));
#ifndef Q_OS_WIN
    QVERIFY(!text.out.contains(u'\r'));
#endif

    // JSON: the summary line stays off standard output.
    CaughtJob json(
        parse({QStringLiteral("--json"), QStringLiteral("-j1"), dir.filePath(QStringLiteral("a/12345675.X01")),
               dir.filePath(QStringLiteral("b/12345675.X01"))}));
    QCOMPARE(json.Run(), 1);
    QCOMPARE(jsonLines(json.out).size(), 2);
    // Two line ends for two files: whatever reads standard output gets one JSON object a line and
    // nothing more. The count line goes to standard error instead.
    QCOMPARE(json.out.count(u'\n'), 2);
    QVERIFY(json.err.endsWith(QStringLiteral("共 2 個檔案：無誤 1、內容錯誤 1、格式錯誤 0、無法讀取 0\n")));
}

namespace {
// The sample's lines with `change` applied to each (1-based line number, line without its end); a line
// changed to nothing is left out.
QByteArray changedSample(const QString& name, const std::function<QByteArray(int, const QByteArray&)>& change)
{
    QByteArray out;
    int lineNo = 0;
    for (const QByteArray& line : sample(name).split('\n')) {
        // Empty pieces, such as the one after the last line end, are skipped and not counted, so
        // lineNo numbers the lines that hold something.
        if (line.isEmpty())
            continue;
        // The CR is taken off before `change` sees the line and CR LF is put back after it. A
        // callback can thus edit the last field without minding the line end.
        const QByteArray changed = change(++lineNo, line.chopped(line.endsWith('\r') ? 1 : 0));
        if (!changed.isEmpty())
            out += changed + "\r\n";
    }
    return out;
}

// Verifies one file in this process, not in a child; occurrencesInSlices() needs that, as its
// thread count is set for this process. If the output is not exactly one line, an empty object
// comes back and the caller's comparisons fail.
QJsonObject jsonOf(const QString& file, const QStringList& extra = {})
{
    CaughtJob job(parse(QStringList{QStringLiteral("--json"), QStringLiteral("-j1")} + extra + QStringList{file}));
    job.Run();
    const QList<QJsonObject> lines = jsonLines(job.out);
    return lines.size() == 1 ? lines.first() : QJsonObject();
}

// Builds an occurrence as the JSON holds it. A negative line or a null field becomes JSON null,
// not a missing key, since whole objects are compared: at(-1, nullptr, ...) stands for a finding
// about the filing as a whole.
QJsonObject at(qint64 line, const char* field, const char* text)
{
    return {{QStringLiteral("line"), line < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(line)},
            {QStringLiteral("field"), field ? QJsonValue(QString::fromUtf8(field)) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("text"), QString::fromUtf8(text)}};
}

// Each occurrence's words stand on a line of the detail that names its line; and every line of the detail that
// names a file line has its occurrence.
void checkOccurrencesInDetail(const QJsonObject& finding)
{
    // A failed check returns from this helper only. The test is still marked as failed, but its
    // loop goes on with the next finding.
    const QString detail = finding.value(QStringLiteral("detail")).toString();
    const QJsonArray occurrences = finding.value(QStringLiteral("occurrences")).toArray();
    QStringList lines = detail.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    lines.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
    // The numbers must agree because the pairs are made by position: the i-th occurrence belongs
    // to the i-th line of the detail that is not blank.
    QCOMPARE(occurrences.size(), lines.size());
    for (qsizetype i = 0; i < occurrences.size(); ++i) {
        const QJsonObject o = occurrences.at(i).toObject();
        QVERIFY2(lines.at(i).contains(o.value(QStringLiteral("text")).toString()), qPrintable(lines.at(i)));
        if (!o.value(QStringLiteral("line")).isNull())
            QVERIFY(lines.at(i).contains(
                QStringLiteral("第 ") +
                QString::number(o.value(QStringLiteral("line")).toInteger()).rightJustified(7, u'0')));
    }
}
} // namespace

void TestCheckJob::findingsAsData_data()
{
    QTest::addColumn<QByteArray>("bytes"); // empty: no file
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("code");        // a finding's code, for content errors
    QTest::addColumn<QJsonArray>("expected"); // its first occurrences, or the first pre-check findings

    const QByteArray errors = sample(QStringLiteral("errors/12345675.X01"));
    // Only the first occurrences are listed; findingsAsData() cuts the rest off. The rows with a
    // code are compared with that finding's occurrences, the rows without one with
    // precheckFindings.
    QTest::newRow("blank fields") << errors << "content-errors"
                                  << ""
                                  << "AD06"
                                  << QJsonArray{at(12, "適用法律", "「適用法律」欄位空白"),
                                                at(15, "投資類別", "「投資類別」欄位空白"),
                                                at(36, "適用法律", "「適用法律」欄位空白")};
    QTest::newRow("format of the amounts")
        << errors << "content-errors"
        << ""
        << "AD12"
        << QJsonArray{at(6, "本年度抵減稅額(O)", "【 本 年 度 抵 減 稅 額        (O) 】：３１４５３９"),
                      at(6, "本年度抵減稅額(O)",
                         "【 本 年 度 抵 減 稅 額        (O) 】：３１４５３９         格式錯誤(不可有全型或中文字)"),
                      at(21, "訂購日期", "【訂購日期】：１１００２０４ 格式錯誤(不可有全型或中文字)")};
    QTest::newRow("past the deadline") << errors << "content-errors"
                                       << ""
                                       << "AD11"
                                       << QJsonArray{at(25, "預定安裝日期",
                                                        "預定安裝日期:【1151115】　可抵減稅額（M）欄:【3801600       "
                                                        "】　本年度抵減稅額（O）欄:【732568        】")};
    // Without amount rows: a finding about the whole filing.
    QTest::newRow("no amount rows") << changedSample(QStringLiteral("12345675.X01"),
                                                     [](int, const QByteArray& line) {
                                                         // Drops the rows whose third piece is "2" and leaves
                                                         // the rest as it is. An empty result is how a
                                                         // callback of changedSample() leaves a line out.
                                                         return line.split('|').value(2) == "2" ? QByteArray() : line;
                                                     })
                                    << "content-errors"
                                    << ""
                                    << "AD08" << QJsonArray{at(-1, nullptr, "表號：AD1及表號AD2應同時存在")};
    // Findings of the pre-check have a "column" key that content occurrences lack. It must be
    // present as null here, since the objects are compared as a whole.
    QJsonObject unknownLine = at(3, nullptr, "第3行, 表號, 流水號無此表定義");
    unknownLine.insert(QStringLiteral("column"), QJsonValue(QJsonValue::Null));
    QTest::newRow("pre-check") << changedSample(
                                      QStringLiteral("12345675.X01"),
                                      [](int n, const QByteArray& line) { return n == 3 ? QByteArray("abc") : line; })
                               << "precheck-failed"
                               << ""
                               << "" << QJsonArray{unknownLine};
    QJsonObject otherNumber =
        at(5, nullptr, "第　   5　行【12345675.X01】檔案：「統一編號」資料與檔名不符，無法審核！");
    otherNumber.insert(QStringLiteral("column"), QJsonValue(QJsonValue::Null));
    QTest::newRow("loading") << changedSample(QStringLiteral("12345675.X01"),
                                              [](int n, const QByteArray& line) {
                                                  return n == 5 ? "12345676" + line.mid(8) : line;
                                              })
                             << "format-errors"
                             << ""
                             << "" << QJsonArray{otherNumber};
    // A null array means that no file is written. The "empty" row further down uses
    // QByteArray(""), which is empty but not null, and so gets a file of zero bytes.
    QTest::newRow("missing") << QByteArray() << "unreadable"
                             << "missing"
                             << "" << QJsonArray();
    QTest::newRow("enciphered") << enciphered(sample(QStringLiteral("12345675.X01"))) << "needs-van"
                                << "number-differs"
                                << "" << QJsonArray();
    QTest::newRow("empty") << QByteArray("") << "needs-van"
                           << "empty"
                           << "" << QJsonArray();
}

void TestCheckJob::findingsAsData()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, outcome);
    QFETCH(QString, cause);
    QFETCH(QString, code);
    QFETCH(QJsonArray, expected);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("12345675.X01"));
    // isNull() and not isEmpty(): the latter would also skip the file of zero bytes and turn the
    // "empty" case into "missing".
    if (!bytes.isNull())
        QVERIFY(writeFile(file, bytes));
    const QJsonObject json = jsonOf(file);
    QCOMPARE(json.value(QStringLiteral("outcome")).toString(), outcome);
    QCOMPARE(json.value(QStringLiteral("schemaVersion")).toInt(), 2);
    QCOMPARE(json.value(QStringLiteral("cause")).toString(), cause);
    // The words of the cause are given exactly when there is a cause; otherwise the value is no
    // string, rather than an empty one.
    QCOMPARE(json.value(QStringLiteral("causeText")).isString(), !cause.isEmpty());

    QJsonArray got;
    if (code.isEmpty()) {
        got = json.value(QStringLiteral("precheckFindings")).toArray();
    } else {
        // All findings of the filing are held against the rules below, not just the one whose code
        // the row names; that one's occurrences are kept for the comparison at the end.
        for (const QJsonValue& f : json.value(QStringLiteral("findings")).toArray()) {
            const QJsonObject finding = f.toObject();
            // The message without its padding, line breaks and joining colon; the detail as listed.
            const QString message = finding.value(QStringLiteral("message")).toString();
            QVERIFY2(!message.contains(u'\r') && message == message.trimmed() && !message.startsWith(u':'),
                     qPrintable(message));
            // Takes the piece of the detail after its first CR LF and looks for it in the printed
            // error list, which ties the data to the text a user reads.
            QVERIFY(json.value(QStringLiteral("errorList"))
                        .toObject()
                        .value(QStringLiteral("text"))
                        .toString()
                        .contains(
                            finding.value(QStringLiteral("detail")).toString().split(QStringLiteral("\r\n")).value(1)));
            checkOccurrencesInDetail(finding);
            if (finding.value(QStringLiteral("id")).toString() == code)
                got = finding.value(QStringLiteral("occurrences")).toArray();
        }
    }
    // The lists may be longer than the row spells out, so just as many entries are kept as are
    // expected. Too few entries still fail the comparison.
    while (got.size() > expected.size())
        got.removeLast();
    QCOMPARE(got, expected);
}

void TestCheckJob::occurrencesInSlices()
{
    // Many rows are walked in slices on several threads: the findings, and where each line lies, are those of
    // one pass.
    TParallelGuard guard;
    const QByteArray errors = sample(QStringLiteral("errors/12345675.X01"));
    const QList<QByteArray> lines = errors.split('\n');
    // The first line stands once and the other 35 are repeated 420 times. They are split at "\n",
    // so a CR stays on its line and the copies have the sample's line ends.
    QByteArray big = lines.first() + '\n';
    for (int copy = 0; copy < 420; ++copy)
        for (qsizetype i = 1; i < lines.size(); ++i)
            if (!lines.at(i).isEmpty())
                big += lines.at(i) + '\n';
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("12345675.X01"));
    QVERIFY(writeFile(file, big));
    // One thread gives the reference, four threads the run under test. Both read the same file, so
    // any difference comes from how the slices are put together.
    Parallel::SetThreadCount(1);
    const QJsonObject one = jsonOf(file);
    Parallel::SetThreadCount(4);
    const QJsonObject slices = jsonOf(file);
    const QJsonArray findings = slices.value(QStringLiteral("findings")).toArray();
    // Repeating the rows adds occurrences but no further codes: it stays at the four findings of
    // the single sample.
    QCOMPARE(findings.size(), 4);
    QCOMPARE(findings, one.value(QStringLiteral("findings")).toArray());
    for (const QJsonValue& finding : findings)
        checkOccurrencesInDetail(finding.toObject());
    // The last line of the file is the last occurrence of AD06.
    const QJsonArray blank = findings.at(0).toObject().value(QStringLiteral("occurrences")).toArray();
    QCOMPARE(blank.last().toObject().value(QStringLiteral("line")).toInteger(), 1 + 420 * 35);
}

void TestCheckJob::summaryTables_data()
{
    QTest::addColumn<QStringList>("inputs"); // below the folder; "." for the folder itself
    QTest::addColumn<QString>("jobs");
    QTest::addColumn<int>("rows");
    QTest::newRow("one file") << QStringList{QStringLiteral("=1+1/12345675.X01")} << "1" << 1;
    // The paths are relative on purpose, so the cell with the file name would begin with "=" and a
    // spreadsheet could take it for a formula.
    QTest::newRow("several files") << QStringList{QStringLiteral("=1+1/12345675.X01"),
                                                  QStringLiteral("ok/12345675.X01")}
                                   << "1" << 2;
    QTest::newRow("several files, children")
        << QStringList{QStringLiteral("=1+1/12345675.X01"), QStringLiteral("ok/12345675.X01")} << "2" << 2;
    // Found through ".", the names begin with "./" and need no guard. The same two files are
    // found, so the table has two rows as well.
    QTest::newRow("a folder") << QStringList{QStringLiteral(".")} << "1" << 2;
}

void TestCheckJob::summaryTables()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, jobs);
    QFETCH(int, rows);
    QTemporaryDir dir;
    const QString worker = ProgramCopy::InThisTest(QStringLiteral(X01CHECK_PATH)); // before the current folder moves
    QVERIFY(!worker.isEmpty());
    // A folder named like a formula: the file cells begin with it only when the name is relative.
    const auto back = qScopeGuard([before = QDir::currentPath()] { QDir::setCurrent(before); });
    // The folder is moved after `back` exists. As `back` is declared after `dir`, it is destroyed
    // first, and the process has left the temporary folder by the time that is removed.
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(writeFile(QStringLiteral("=1+1/12345675.X01"), sample(QStringLiteral("errors/12345675.X01"))));
    QVERIFY(writeFile(QStringLiteral("ok/12345675.X01"), sample(QStringLiteral("12345675.X01"))));
    const QString csv = dir.filePath(QStringLiteral("out/summary.csv"));
    // The extension in capitals must still choose JSON; summary.csv beside it chooses the table
    // form.
    const QString json = dir.filePath(QStringLiteral("out/summary.JSON"));
    const QString findings = dir.filePath(QStringLiteral("out/findings.csv"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("out"))));
    const QStringList common{QStringLiteral("-q"), QStringLiteral("--recursive"), QStringLiteral("-j"), jobs};
    CaughtJob toCsv(parse(
        common + QStringList{QStringLiteral("--summary"), csv, QStringLiteral("--findings-csv"), findings} + inputs));
    CaughtJob toJson(parse(common + QStringList{QStringLiteral("--summary"), json} + inputs));
    // In a child the program started must be x01check, not this test. The absolute copy made
    // before the folder was changed can still be found from here.
    toCsv.WorkerProgram = toJson.WorkerProgram = worker;
    QCOMPARE(toCsv.Run(), 1);
    QCOMPARE(toJson.Run(), 1);

    const QByteArray table = readFile(csv);
    QVERIFY(table.startsWith("\xEF\xBB\xBF"));
    // The first three bytes are the BOM checked above; left in, they would make the header line
    // differ.
    const QStringList lines = QString::fromUtf8(table.mid(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), rows + 2); // the header, the rows, the empty text after the last CR LF
    QCOMPARE(lines.first(), QStringLiteral("檔案,統一編號,審核結果,錯誤項目數,錯誤行數,SHA-256"));
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(sample(QStringLiteral("errors/12345675.X01")), QCryptographicHash::Sha256).toHex());
    // A name beginning with "=" gets an apostrophe in front, so "=1+1/..." is written as
    // "'=1+1/...". In the folder case it begins with "./" and is written unchanged.
    const QString faulty = inputs.first() == QStringLiteral(".") ? QStringLiteral("./=1+1/12345675.X01")
                                                                 : QStringLiteral("'=1+1/12345675.X01");
    QVERIFY2(lines.contains(faulty + QStringLiteral(",12345675,資料內容錯誤,4,17,") + hash),
             qPrintable(lines.join(u'|')));

    // The same table as JSON.
    const QJsonObject summary = QJsonDocument::fromJson(readFile(json)).object();
    QCOMPARE(summary.value(QStringLiteral("schemaVersion")).toInt(), 2);
    const QJsonArray files = summary.value(QStringLiteral("files")).toArray();
    QCOMPARE(files.size(), rows);
    // The faulty file is first in each row of the data: it is named first, and within the folder
    // "=1+1" sorts before "ok".
    const QJsonObject first = files.at(0).toObject();
    QCOMPARE(first.value(QStringLiteral("outcome")).toString(), QStringLiteral("content-errors"));
    QCOMPARE(first.value(QStringLiteral("errorCodes")).toInt(), 4);
    QCOMPARE(first.value(QStringLiteral("findingLines")).toInt(), 17);
    QCOMPARE(first.value(QStringLiteral("sha256")).toString(), hash);

    // One row per line a finding names, with the file's name guarded as well.
    const QStringList found = QString::fromUtf8(readFile(findings).mid(3)).split(QStringLiteral("\r\n"));
    // The faulty file names 17 lines, and the header and the empty text after the last CR LF make
    // 19. The good file adds no row, so the number is the same with one file or two.
    QCOMPARE(found.size(), 17 + 2);
    QCOMPARE(found.first(), QStringLiteral("檔案,統一編號,錯誤代號,行號,欄位,說明"));
    QCOMPARE(found.at(1), faulty + QStringLiteral(",12345675,AD06,12,適用法律,「適用法律」欄位空白"));
    QVERIFY2(found.contains(faulty + QStringLiteral(",12345675,AD12,28,屬最後年度不得留抵下年度稅額(R),"
                                                    "【 屬最後年度不得留抵下年度稅額(R) 】：+0")),
             qPrintable(found.join(u'|')));
}

void TestCheckJob::listTargets()
{
    QTemporaryDir dir;
    const QString one = dir.filePath(QStringLiteral("x/12345675.X01"));
    const QString two = dir.filePath(QStringLiteral("y/12345675.X01"));
    // Named so that it collides: the pattern y/list.TXT becomes y/list-12345675.TXT for a filing
    // of that number, and this filing already has that name.
    const QString three = dir.filePath(QStringLiteral("y/list-12345675.TXT"));
    QVERIFY(writeFile(one, sample(QStringLiteral("errors/12345675.X01"))));
    QVERIFY(writeFile(two, sample(QStringLiteral("errors/12345675.X01"))));

    // Two files of one number get lists of their own.
    const QString pattern = dir.filePath(QStringLiteral("list.TXT"));
    CaughtJob job(
        parse({QStringLiteral("-q"), QStringLiteral("-j1"), QStringLiteral("--save-list"), pattern, one, two}));
    // The names are settled when the tasks are planned, before a file is checked. The number is
    // put before the extension, and the second file of the same number gets "-2" after it.
    QCOMPARE(job.PlanTasks({one, two}).at(1).listPath, dir.filePath(QStringLiteral("list-12345675-2.TXT")));
    QCOMPARE(job.Run(), 1);
    QVERIFY(readFile(dir.filePath(QStringLiteral("list-12345675.TXT"))).contains("12345675"));
    QVERIFY(readFile(dir.filePath(QStringLiteral("list-12345675-2.TXT"))).contains("12345675"));

    // A target that is one of the filings is refused and the filing stays as it was; the other list is saved.
    QVERIFY(writeFile(three, sample(QStringLiteral("errors/12345675.X01"))));
    const QString clash = dir.filePath(QStringLiteral("y/list.TXT"));
    CaughtJob refusing(
        parse({QStringLiteral("--json"), QStringLiteral("-j1"), QStringLiteral("--save-list"), clash, one, three}));
    // The refused list makes the run end with 3, where content errors alone would give 1.
    QCOMPARE(refusing.Run(), 3);
    QCOMPARE(readFile(three), sample(QStringLiteral("errors/12345675.X01")));
    QVERIFY(refusing.err.contains(QStringLiteral("The list would overwrite a filing of this run")));
    const QList<QJsonObject> lines = jsonLines(refusing.out);
    QCOMPARE(lines.size(), 2);
    // The refusal is charged to the file whose list it was: its own exitCode is 3 and savedList
    // holds an "error" in place of a saved list.
    QCOMPARE(lines.at(0).value(QStringLiteral("exitCode")).toInt(), 3);
    QVERIFY(lines.at(0).value(QStringLiteral("savedList")).toObject().contains(QStringLiteral("error")));
    // The filing in the way is verified as any other (its name holds no business number).
    QCOMPARE(lines.at(1).value(QStringLiteral("outcome")).toString(), QStringLiteral("needs-van"));

    // One file, its own path as the target.
    CaughtJob self(parse({QStringLiteral("-q"), QStringLiteral("--save-list"), one, one}));
    // With a single file the target is used as it is given, without a number added. It is then the
    // filing itself and must be refused before anything is written to it.
    QCOMPARE(self.Run(), 3);
    QCOMPARE(readFile(one), sample(QStringLiteral("errors/12345675.X01")));
}

void TestCheckJob::unwritableListAmongSeveral()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("in/10000074.X01"));
    const QString second = dir.filePath(QStringLiteral("in/12345675.X01"));
    const QString third = dir.filePath(QStringLiteral("in/11111111.X01")); // fails the number check: format list
    QByteArray other = sample(QStringLiteral("errors/12345675.X01"));
    QVERIFY(writeFile(second, other));
    QVERIFY(writeFile(third, QByteArray(other).replace("12345675", "11111111")));
    // replace() changes `other` itself, so this comes last: the second file needs the original
    // bytes, and the third was made from a copy.
    QVERIFY(writeFile(first, other.replace("12345675", "10000074")));
    // The second file's list cannot be written: a folder stands in its place.
    const QString pattern = dir.filePath(QStringLiteral("lists/list.TXT"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("lists/list-12345675.TXT"))));
    CaughtJob job(parse({QStringLiteral("--json"), QStringLiteral("-j1"), QStringLiteral("--save-list"), pattern,
                         dir.filePath(QStringLiteral("in"))}));
    // Three files, three results: 1 for content errors, 2 for the number that fails its check, 3
    // for the list that could not be saved. The run takes the highest. A list that fails must not
    // keep the other files' lists from being written.
    QCOMPARE(job.Run(), 3);
    const QList<QJsonObject> lines = jsonLines(job.out);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0).value(QStringLiteral("exitCode")).toInt(), 1);
    // The folder is read in the order of the names, so 11111111 is second and 12345675 third,
    // although the variables are named in another order.
    QCOMPARE(lines.at(1).value(QStringLiteral("exitCode")).toInt(), 2);
    QCOMPARE(lines.at(2).value(QStringLiteral("exitCode")).toInt(), 3);
    QVERIFY(lines.at(2)
                .value(QStringLiteral("savedList"))
                .toObject()
                .value(QStringLiteral("error"))
                .toString()
                .contains(QStringLiteral("list-12345675.TXT")));
    // Said once, for the one list concerned; the other two files must not repeat it.
    QCOMPARE(job.err.count(QStringLiteral("the list was not saved")), 1);
    QVERIFY(readFile(dir.filePath(QStringLiteral("lists/list-10000074.TXT"))).contains("10000074"));
    QVERIFY(readFile(dir.filePath(QStringLiteral("lists/list-11111111.TXT"))).contains("11111111"));
    // The summary still counts the file by its outcome.
    QVERIFY(job.err.endsWith(QStringLiteral("共 3 個檔案：無誤 0、內容錯誤 2、格式錯誤 1、無法讀取 0\n")));
}

void TestCheckJob::exceptionAtTheEdge()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("a/12345675.X01"));
    const QString second = dir.filePath(QStringLiteral("b/12345675.X01"));
    QVERIFY(writeFile(first, sample(QStringLiteral("12345675.X01"))));
    QVERIFY(writeFile(second, sample(QStringLiteral("12345675.X01"))));
    CaughtJob job(parse({QStringLiteral("--json"), QStringLiteral("-j1"), first, second}));
    // The first of the two files throws, so that the second shows whether the job goes on after an
    // exception.
    job.throwFor = QStringLiteral("a/12345675.X01");
    QCOMPARE(job.Run(), 3);
    QVERIFY(job.err.contains(QStringLiteral("Out of memory.")));
    const QList<QJsonObject> lines = jsonLines(job.out);
    QCOMPARE(lines.size(), 2);
    // The file that threw still gets its line, as unreadable, and the next one is verified as
    // usual. The output keeps one line for each input.
    QCOMPARE(lines.at(0).value(QStringLiteral("outcome")).toString(), QStringLiteral("unreadable"));
    QCOMPARE(lines.at(1).value(QStringLiteral("outcome")).toString(), QStringLiteral("ok"));
    // The check left by an exception, so temporary files have to be removed while the stack
    // unwinds and not in a step after the check.
    QVERIFY(QDir(m_bin + QStringLiteral("/Temp")).entryList(QDir::Files).isEmpty());
}

void TestCheckJob::desktopCommandEdge_data()
{
    // 0 throws std::bad_alloc, 1 the program's own error, 2 a standard library exception and 3
    // nothing. For the library's exception the text of what() is put in the message.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("out of memory") << 0 << "記憶體不足，無法完成作業。 Out of memory.";
    QTest::newRow("the program's own") << 1 << "無法寫入檔案:x";
    QTest::newRow("a library's") << 2 << "程式內部錯誤，無法完成作業（vector::at）。 Internal error.";
    QTest::newRow("none") << 3 << "";
}

void TestCheckJob::desktopCommandEdge()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    ScriptedPrompter prompter;
    PrompterScope scope(prompter);
    bool after = false;
    // Returns true when the body ran to its end. The wait message is shown first, so each
    // exception leaves with a wait window open that somebody has to close.
    const bool done = RunAtCommandEdge([&] {
        ShowWaitMessage(QStringLiteral("working"));
        if (kind == 0)
            throw std::bad_alloc();
        if (kind == 1)
            RaiseAppError(QStringLiteral("無法寫入檔案:x"));
        if (kind == 2)
            throw std::out_of_range("vector::at");
        // Reached in the last case alone; a true value in another would mean that the error had
        // not left the body.
        after = true;
    });
    QCOMPARE(done, kind == 3);
    QCOMPARE(after, kind == 3);
    const QList<PromptCall> boxes = prompter.messageBoxes();
    if (kind == 3) {
        QVERIFY(boxes.isEmpty());
        return;
    }
    // One error box captioned with the application title; the wait window is closed first.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().caption, kApplicationTitle);
    QCOMPARE(boxes.first().kind, QStringLiteral("error"));
    QCOMPARE(boxes.first().text, text);
    // The box is the last call recorded, so the one before it must be the closing of the wait
    // window. The other way round, the box would appear while the wait window was still up.
    QCOMPARE(prompter.calls().at(prompter.calls().size() - 2).kind, QStringLiteral("closeWait"));
}

void TestCheckJob::realProgramInParallel()
{
    QTemporaryDir dir;
    // Four contents over eight folders, each used twice. With the number in the environment the
    // enciphered ones verify too: 4 good, 2 with content errors and 2 empty ones that count as
    // unreadable, which is the last line expected below.
    const QList<QByteArray> contents = {sample(QStringLiteral("12345675.X01")),
                                        sample(QStringLiteral("errors/12345675.X01")),
                                        enciphered(sample(QStringLiteral("12345675.X01"))), QByteArray()};
    for (int i = 0; i < 8; ++i)
        QVERIFY(writeFile(dir.filePath(QStringLiteral("f%1/12345675.X01").arg(i)), contents.at(i % contents.size())));
    // Children of the program at once give what one process gives, in the same order.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Fixes the time that programs honouring this variable put in their output, so two runs at
    // different moments can be compared byte for byte.
    environment.insert(QStringLiteral("SOURCE_DATE_EPOCH"), QStringLiteral("1735689600"));
    environment.insert(QStringLiteral("X01_VAN"), kVan);
    const Run one = runProgram(
        {QStringLiteral("--json"), QStringLiteral("-j1"), QStringLiteral("--recursive"), dir.path()}, environment);
    const Run many = runProgram({QStringLiteral("--json"), QStringLiteral("-j"), QStringLiteral("4"),
                                 QStringLiteral("--recursive"), dir.path()},
                                environment);
    QCOMPARE(one.exitCode, 3);
    QCOMPARE(many.exitCode, 3);
    QCOMPARE(jsonLines(QString::fromUtf8(one.out)).size(), 8);
    // Both streams are compared as bytes. Children finish in any order, so equality means that the
    // results were put back into the order of the inputs.
    QCOMPARE(many.out, one.out);
    QCOMPARE(many.err, one.err);
    QVERIFY(one.err.endsWith("共 8 個檔案：無誤 4、內容錯誤 2、格式錯誤 0、無法讀取 2\n"));
    // The number reached the children, but no command line.
    QVERIFY(!many.out.contains(kVan.toUtf8()));
}

void TestCheckJob::childrenThatFail_data()
{
    QTest::addColumn<QString>("script"); // empty: a program that is not there
    QTest::addColumn<QString>("expected");
    // Takes one task and ends with code 9 without an answer. Its words on standard error must
    // reach the user.
    QTest::newRow("dies at the first file") << "read line; echo dying >&2; exit 9"
                                            << "The checking process ended abnormally.";
    // Stays alive and answers each line it reads, but not with JSON. It must be treated like a
    // child that ended abnormally, not waited for.
    QTest::newRow("answers nonsense") << "while read line; do echo '{not json'; done"
                                      << "The checking process ended abnormally.";
}

void TestCheckJob::childrenThatFail()
{
    QFETCH(QString, script);
    QFETCH(QString, expected);
#ifdef Q_OS_WIN
    if (!script.isEmpty())
        QSKIP("the worker stand-in is a shell script, which Windows cannot start");
#endif
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < 5; ++i) {
        files << dir.filePath(QStringLiteral("f%1/12345675.X01").arg(i));
        QVERIFY(writeFile(files.last(), sample(QStringLiteral("12345675.X01"))));
    }
    // Five files for two children, so files are still waiting when the first child fails; these
    // need a result as well.
    CaughtJob job(parse(QStringList{QStringLiteral("--json"), QStringLiteral("-j"), QStringLiteral("2")} + files));
    job.WorkerProgram = dir.filePath(QStringLiteral("missing-program"));
    if (!script.isEmpty()) {
        QVERIFY(writeFile(job.WorkerProgram, "#!/bin/sh\n" + script.toUtf8() + "\n"));
        // The owner's right to execute is what lets the script be started. It is set after the
        // file is written, because it also takes away the right to write.
        QFile(job.WorkerProgram).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // Every file gets its result, in order, and the run ends.
    QCOMPARE(job.Run(), 3);
    const QList<QJsonObject> lines = jsonLines(job.out);
    QCOMPARE(lines.size(), files.size());
    for (int i = 0; i < files.size(); ++i) {
        QCOMPARE(lines.at(i).value(QStringLiteral("file")).toString(), files.at(i));
        // A child that started and then failed makes its files unreadable. This differs from
        // childrenThatCannotStart(), where the files are verified in this process instead.
        QCOMPARE(lines.at(i).value(QStringLiteral("outcome")).toString(), QStringLiteral("unreadable"));
    }
    // The message comes once for each of the five files, not once for each child.
    QCOMPARE(job.err.count(expected), files.size());
    if (script.contains(QStringLiteral("dying")))
        QVERIFY(job.err.contains(QStringLiteral("dying")));
}

void TestCheckJob::childrenThatCannotStart()
{
    // Without a child the files are verified in this process instead, with the results one pass gives.
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < 5; ++i) {
        files << dir.filePath(QStringLiteral("f%1/12345675.X01").arg(i));
        QVERIFY(writeFile(files.last(),
                          sample(i % 2 ? QStringLiteral("errors/12345675.X01") : QStringLiteral("12345675.X01"))));
    }
    // The same files in one process give the reference. Good and faulty filings alternate, so
    // results in a wrong order would show.
    CaughtJob alone(parse(QStringList{QStringLiteral("--json"), QStringLiteral("-j"), QStringLiteral("1")} + files));
    const int aloneExit = alone.Run();
    CaughtJob job(parse(QStringList{QStringLiteral("--json"), QStringLiteral("-j"), QStringLiteral("2")} + files));
    job.WorkerProgram = dir.filePath(QStringLiteral("missing-program"));
    QCOMPARE(job.Run(), aloneExit);
    QCOMPARE(job.out, alone.out);
    // Said once for the whole run, and otherwise without effect: the exit code and standard output
    // equal those of the run without children.
    QCOMPARE(job.err.count(QStringLiteral("The checking process cannot be started")), 1);
}

void TestCheckJob::realProgramEdges()
{
    // A usage error: one line on standard error, nothing on standard output.
    const Run usage = runProgram({QStringLiteral("--nonsense")});
    QCOMPARE(usage.exitCode, 64);
    QVERIFY(usage.out.isEmpty());
    QCOMPARE(usage.err.count('\n'), 1);
    QVERIFY(usage.err.contains("x01check --help"));
    const Run help = runProgram({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.contains("--recursive"));

    // Painting options start Qt's GUI side; its notice about XDG_RUNTIME_DIR stays off standard error.
    QTemporaryDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Takes the variable away to provoke the notice, whatever the environment of the test run has.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // The offscreen platform lets Qt paint without a display, so the PDF can also be made on a
    // machine without a desktop.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString file = dir.filePath(QStringLiteral("12345675.X01"));
    QVERIFY(writeFile(file, sample(QStringLiteral("errors/12345675.X01"))));
    const Run pdf = runProgram({QStringLiteral("-q"), QStringLiteral("--error-pdf"), QStringLiteral("--out"),
                                dir.filePath(QStringLiteral("out")), file},
                               environment);
    QCOMPARE(pdf.exitCode, 1);
    QVERIFY2(!pdf.err.contains("XDG_RUNTIME_DIR"), pdf.err.constData());
    QVERIFY(pdf.err.contains("錯誤清單.pdf"));
}

void TestCheckJob::fullDiskList()
{
#ifdef Q_OS_LINUX
    if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
        QSKIP("prlimit is not installed");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("12345675.X01"));
    QVERIFY(writeFile(file, sample(QStringLiteral("errors/12345675.X01"))));
    const QString list = dir.filePath(QStringLiteral("list.TXT"));
    // A run without a limit comes first, to learn how long the list is. The limit is then worked
    // out from that instead of from a fixed number.
    const Run whole = runProgram({QStringLiteral("-q"), QStringLiteral("--save-list"), list, file});
    QCOMPARE(whole.exitCode, 1);
    const qint64 listSize = QFileInfo(list).size();
    const qint64 fileSize = QFileInfo(file).size();
    QVERIFY(listSize > fileSize); // the copy fits below the limit, the list does not
    // The list of the first run has to go; otherwise the check at the end could not tell it from a
    // cut one left by the second.
    QVERIFY(QFile::remove(list));
    // A file size limit stands in for a full disk: the write fails part-way.
    const QString limit = QStringLiteral("--fsize=%1").arg((listSize + fileSize) / 2);
    // Ignoring XFSZ is inherited through exec. Without the trap the signal would end the program
    // at the limit; with it the write returns an error that the program can report. In sh -c the
    // first word after the script is $0, here the program, and the rest are "$@".
    const Run full = runProgram(
        {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; exec prlimit ") + limit + QStringLiteral(" \"$0\" \"$@\""),
         ProgramCopy::InThisTest(QStringLiteral(X01CHECK_PATH)), QStringLiteral("-q"), QStringLiteral("--save-list"),
         list, file},
        QProcessEnvironment::systemEnvironment(), QStringLiteral("/bin/sh"));
    // 3 and not the 1 of the first run: the filing was verified just the same, but the list asked
    // for is missing.
    QCOMPARE(full.exitCode, 3);
    QVERIFY2(full.err.contains("the list was not saved"), full.err.constData());
    QVERIFY(!QFile::exists(list)); // no cut or empty list is left
#else
    QSKIP("the size limit is a Linux tool");
#endif
}

#ifdef Q_OS_LINUX
namespace {
// x01check on a pseudo terminal of its own, as a shell starts it, asking for the number of an enciphered file.
struct TerminalRun
{
    // -1 means not opened, and for `child` not started. The destructor goes by these values, so an
    // object whose start() failed half way can be destroyed as well.
    int master = -1;
    pid_t child = -1;
    // The slave is opened by name when the settings are wanted; the parent keeps only the master
    // open between calls.
    QByteArray slaveName;
    QByteArray seen; // what it wrote to the terminal

    // Starts the program with its arguments as the terminal's only process group.
    bool start(const QList<QByteArray>& arguments, const QByteArray& home = {})
    {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process itself, where a typed Ctrl-C could end the test.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return false;
        slaveName = ptsname(master);
        // The pointers lead into `arguments`, which outlives the fork and the exec. execv() wants
        // pointers to char that are not const, but does not write through them, hence the
        // const_cast.
        std::vector<char*> argv;
        for (const QByteArray& a : arguments)
            argv.push_back(const_cast<char*>(a.constData()));
        argv.push_back(nullptr);
        child = fork();
        if (child == 0) {
            // A new session has no controlling terminal, and only then can TIOCSCTTY make the
            // slave its own. Without that, Ctrl-C and Ctrl-Z written to the master would not
            // become signals for the child.
            setsid();
            const int slave = open(slaveName.constData(), O_RDWR);
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            // Without the variable the program has to ask for the number, which is what both
            // terminal tests are about.
            unsetenv("X01_VAN");
            if (!home.isEmpty())
                setenv("HOME", home.constData(), 1);
            execv(argv.front(), argv.data());
            // Reached when execv() failed. _exit() ends the forked copy without running the test
            // program's exit handlers or flushing its buffers a second time.
            _exit(127);
        }
        return child > 0;
    }
    // Reads what comes until `text` has been seen (or the child has closed the terminal).
    bool readUntil(const QByteArray& text)
    {
        // `seen` is kept between calls, so text that came earlier is found at once, and a wait for
        // something that appears twice needs another way to tell the second time. The whole wait
        // is limited to two minutes.
        QElapsedTimer clock;
        clock.start();
        while (!seen.contains(text) && clock.elapsed() < 120000) {
            pollfd ready{master, POLLIN, 0};
            // Waits at most 200 ms at a time, so the clock above is looked at even when the child
            // writes nothing.
            if (poll(&ready, 1, 200) > 0) {
                char buffer[512];
                const ssize_t n = read(master, buffer, sizeof buffer);
                // On Linux, reading the master fails once the last holder of the slave has closed
                // it. That ends the wait early; whether the text came is still decided by the
                // return below.
                if (n <= 0)
                    break;
                seen.append(buffer, n);
            }
        }
        return seen.contains(text);
    }
    // Opens the slave anew for each look, again without taking it as controlling terminal. If the
    // settings cannot be read all bits are set, which waitForSilentLines() does not take for the
    // silent state.
    tcflag_t localModes() const
    {
        const int slave = open(slaveName.constData(), O_RDWR | O_NOCTTY);
        termios mode{};
        const bool got = tcgetattr(slave, &mode) == 0;
        close(slave);
        return got ? mode.c_lflag : ~tcflag_t(0);
    }
    bool echoOn() const { return (localModes() & ECHO) != 0; }
    // Until the terminal reads lines without echo, as the prompt sets it (a shell's line editor reads
    // character by character instead).
    bool waitForSilentLines() const
    {
        // Both bits are looked at together: a usual terminal has ECHO and ICANON, a shell's line
        // editor has neither, and the prompt has ICANON alone. Testing for a missing ECHO would
        // take the shell's editor for the prompt.
        return QTest::qWaitFor([this] { return (localModes() & (ECHO | ICANON)) == ICANON; }, 120000);
    }
    // Waits until the child has ended (or stopped); false when it does not in time.
    bool waitFor(int flags, int& status)
    {
        // WNOHANG lets qWaitFor() ask again and again instead of blocking for good. Once this
        // returns true for an ended child, the child is reaped and its pid is no longer ours.
        return QTest::qWaitFor([&] { return waitpid(child, &status, WNOHANG | flags) == child; }, 120000);
    }
    ~TerminalRun()
    {
        int status = 0;
        // A result of 0 means still running, and just then the child is killed and reaped. For one
        // already reaped by waitFor() the call fails, so no signal goes to a pid that may belong
        // to another process.
        if (child > 0 && waitpid(child, &status, WNOHANG) == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        if (master >= 0)
            close(master);
    }
};
} // namespace
#endif

void TestCheckJob::interruptedPromptRestoresEcho()
{
#ifdef Q_OS_LINUX
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("12345675.X01"));
    QVERIFY(writeFile(file, enciphered(sample(QStringLiteral("12345675.X01")))));
    // x01check on a terminal of its own asks for the number without echo; Ctrl-C is typed at the prompt.
    const QByteArray program = QFile::encodeName(ProgramCopy::InThisTest(QStringLiteral(X01CHECK_PATH)));
    QVERIFY(!program.isEmpty());
    TerminalRun run;
    // HOME points into the test's own tree, so the program finds its user folders there and not in
    // the home of whoever runs the test.
    QVERIFY(run.start({program, file.toLocal8Bit()}, QFile::encodeName(ProgramCopy::ForThisTest().Root())));
    QVERIFY2(run.readUntil("9 碼"), run.seen.constData());
    QVERIFY(run.waitForSilentLines()); // the echo is off once the prompt is out
    // The byte goes to the master as if typed, and the terminal turns it into an interrupt for the
    // foreground process. Typed before the echo was off, it would not show whether the echo is
    // restored.
    QCOMPARE(write(run.master, "\x03", 1), ssize_t(1));
    int status = 0;
    if (!run.waitFor(0, status))
        QFAIL("x01check did not end at Ctrl-C");
    // Looked at after the child has ended. The settings belong to the terminal, not to the
    // process, so an echo left off would stay off for the user's shell.
    QVERIFY(run.echoOn());
#else
    QSKIP("a pseudo terminal is a Linux test");
#endif
}

void TestCheckJob::stoppedPromptKeepsEchoOff()
{
#ifdef Q_OS_LINUX
    if (!QFileInfo::exists(QStringLiteral("/bin/bash")))
        QSKIP("the stop and continue need a shell with job control (bash)");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("12345675.X01"));
    QVERIFY(writeFile(file, enciphered(sample(QStringLiteral("12345675.X01")))));
    // An interactive shell on the terminal starts x01check; Ctrl-Z at the prompt, then fg, then the number.
    const QByteArray program = QFile::encodeName(ProgramCopy::InThisTest(QStringLiteral(X01CHECK_PATH)));
    QVERIFY(!program.isEmpty());
    TerminalRun run;
    // An interactive shell has job control, which stopping and fg need. The two options keep
    // start-up files from changing the prompt or printing text of their own.
    QVERIFY(run.start({QByteArrayLiteral("/bin/bash"), QByteArrayLiteral("--norc"), QByteArrayLiteral("--noprofile"),
                       QByteArrayLiteral("-i")},
                      QFile::encodeName(ProgramCopy::ForThisTest().Root())));
    // The variable is removed again inside the shell and the paths are put in single quotes, as
    // the line is typed and read like any other command.
    const QByteArray command = "PS1='$ '; unset X01_VAN; '" + program + "' '" + file.toLocal8Bit() + "'\n";
    QCOMPARE(write(run.master, command.constData(), size_t(command.size())), ssize_t(command.size()));
    QVERIFY2(run.readUntil("9 碼"), run.seen.constData());
    QVERIFY(run.waitForSilentLines());
    // The terminal makes a stop signal of this byte. The shell then takes the terminal back,
    // announces the job as "Stopped" and sets its own modes for editing.
    QCOMPARE(write(run.master, "\x1a", 1), ssize_t(1));
    QVERIFY2(run.readUntil("Stopped"), run.seen.constData());
    QCOMPARE(write(run.master, "fg\n", 3), ssize_t(3));
    // After fg the program must switch the echo off again by itself, since the shell has changed
    // the modes meanwhile. Typing before that would put the number on the screen.
    QVERIFY2(run.waitForSilentLines(), run.seen.constData());
    // Marks where the output stood before the number is typed, so the check at the end covers what
    // came after it.
    const qsizetype continued = run.seen.size();
    const QByteArray typed = Platform::ToAnsi(kVan) + '\n';
    QCOMPARE(write(run.master, typed.constData(), size_t(typed.size())), ssize_t(typed.size()));
    // Typed ahead while x01check may still be verifying: the line waits in the terminal until the
    // shell reads it. $? is then the exit code of the job that fg brought back.
    QCOMPARE(write(run.master, "exit $?\n", 8), ssize_t(8));
    // The text is one that is not expected, so the call reads until the terminal closes and its
    // result is not looked at. Reading on also keeps the shell from blocking on a full terminal.
    run.readUntil("\x01"); // all that comes, until the shell closes the terminal
    int status = 0;
    QVERIFY(run.waitFor(0, status));
    // The shell ends with x01check's exit code: the number was taken and the file verified.
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, run.seen.constData());
    QVERIFY2(!run.seen.mid(continued).contains(Platform::ToAnsi(kVan)), run.seen.constData());
#else
    QSKIP("a pseudo terminal is a Linux test");
#endif
}

void TestCheckJob::undecodableNames_data()
{
    // Names in Big5 bytes (not UTF-8 text): the folder "b\xe9" holds a filing, the top folder a filing and
    // "1234567\xe9.X01". Arguments are shell words; $D is the top folder.
    QTest::addColumn<QString>("arguments");
    // The two counts give the good files too: for "--recursive" 3 files less 2 unnamed leave 1
    // without errors.
    QTest::addColumn<int>("files");   // counted in the last line; 0: one file, no such line
    QTest::addColumn<int>("unnamed"); // of them the ones whose name is not UTF-8
    QTest::newRow("recursive: the folder and the file are counted") << "--recursive \"$D\"" << 3 << 2;
    QTest::newRow("one folder: its own file counted") << "\"$D\"" << 2 << 1;
    // printf writes the octal \351 as the single byte 0xE9, so the argument reaches the program in
    // the same bytes that the file was created with.
    QTest::newRow("named directly, in such a folder") << "\"$(printf '%s/b\\351/12345675.X01' \"$D\")\"" << 0 << 1;
    QTest::newRow("named directly") << "\"$(printf '%s/1234567\\351.X01' \"$D\")\"" << 0 << 1;
}

void TestCheckJob::undecodableNames()
{
#ifdef Q_OS_LINUX
    QFETCH(QString, arguments);
    QFETCH(int, files);
    QFETCH(int, unnamed);
    QTemporaryDir dir;
    const QByteArray top = QFile::encodeName(dir.path());
    const QByteArray filing = sample(QStringLiteral("12345675.X01"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("12345675.X01")), filing));
    // The system call takes the bytes as they are. The path is put together from encoded bytes,
    // because a QString could not carry 0xE9 alone through to the file system.
    QCOMPARE(::mkdir(top + "/b\xe9", 0700), 0);
    for (const QByteArray& path : {top + "/b\xe9/12345675.X01", top + "/1234567\xe9.X01"}) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, filing.constData(), size_t(filing.size())), ssize_t(filing.size()));
        ::close(fd);
    }
    // The shell hands the bytes on as they are (QProcess would turn them into text first).
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("D"), dir.path());
    // The row's words are added to the script itself, so the shell expands $D and the printf in
    // them; the program's path is passed apart as $0.
    const Run run = runProgram({QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + arguments,
                                ProgramCopy::InThisTest(QStringLiteral(X01CHECK_PATH))},
                               env, QStringLiteral("/bin/sh"));
    // Both streams in one text: the messages and the outcome lines may be on different ones, and
    // the counts below are about the run as a whole.
    const QString err = QString::fromUtf8(run.err + run.out);
    // Qt's own removal does not see such names either.
    for (const QByteArray& path : {top + "/b\xe9/12345675.X01", top + "/1234567\xe9.X01"})
        ::unlink(path.constData());
    ::rmdir((top + "/b\xe9").constData());
    // The checks come after the raw names have been removed. A failing check returns from the
    // function, and the temporary folder could then not be cleared.
    QCOMPARE(run.exitCode, 3);
    // Each named once, as the message board's line (with the file's outcome "unreadable").
    QVERIFY2(err.count(QStringLiteral("含有不是 UTF-8 文字的位元組")) >= unnamed, qPrintable(err));
    // Exactly the files with such names are unreadable; the file with a plain name in the same
    // folder must be verified as usual.
    QCOMPARE(err.count(QStringLiteral(": unreadable")), unnamed);
    QVERIFY2(!err.contains(QStringLiteral("X01檔讀檔失敗")), qPrintable(err));
    if (files > 0)
        QVERIFY2(err.contains(QStringLiteral("共 %1 個檔案：無誤 %2、").arg(files).arg(files - unnamed)),
                 qPrintable(err));
#else
    QSKIP("names in bytes that are not UTF-8 are a Linux case");
#endif
}

void TestCheckJob::pdfPasswordRule_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    // The four lengths lie on both sides of the limits: 7 and 11 characters are refused, 8 and 10
    // accepted.
    QTest::newRow("7") << "Abcd123" << false;
    QTest::newRow("8") << "Abcd1234" << true;
    QTest::newRow("10") << "Abcd123456" << true;
    QTest::newRow("11") << "Abcd1234567" << false;
    QTest::newRow("symbol") << "Abcd-1234" << false;
    // Eight characters, so the length is right and the refusal is due to the last one alone. A
    // test by Unicode class would accept the full-width digit, and the letter é of the next row.
    QTest::newRow("full-width digit") << QStringLiteral("Abcd123４") << false;
    QTest::newRow("accented letter") << QStringLiteral("Abcd123é") << false;
}

void TestCheckJob::pdfPasswordRule()
{
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    QCOMPARE(IsPdfPasswordShape(password), accepted);
    // x01check applies the same rule, without showing the password.
    const ParsedCommandLine parsed = ParseCheckArguments(
        {QStringLiteral("--label"), QStringLiteral("--pdf-password"), password, QStringLiteral("a.X01")});
    // The command line must agree with the rule in both directions: an accepted password gives
    // options, a refused one gives none. --label is there because the password is for the forms.
    QCOMPARE(parsed.options.has_value(), accepted);
    QVERIFY(!parsed.err.contains(password));
}

void TestCheckJob::toolUsage_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected"); // in standard output for 0, in the one error line for 64
    // The order matters: the rows after the loop pick their tool by its place in this list, 1 for
    // x01dat, 2 and 3 for the last two.
    const QStringList tools = {QStringLiteral(X01CHECK_PATH), QStringLiteral(X01DAT_PATH), QStringLiteral(X01_FENNOLUX),
                               QStringLiteral(X01_VORLANE)};
    for (const QString& tool : tools) {
        // Without the folder and the extension, so the same name is expected whether the program
        // file has an extension or not.
        const QString name = QFileInfo(tool).completeBaseName();
        QTest::newRow(qPrintable(name + QStringLiteral(" --help"))) << tool << words({"--help"}) << 0 << "usage";
        QTest::newRow(qPrintable(name + QStringLiteral(" -h"))) << tool << words({"-h"}) << 0 << "usage";
        QTest::newRow(qPrintable(name + QStringLiteral(" -V"))) << tool << words({"-V"}) << 0 << name + u' ';
        // x01check reports the option in two languages and with its dashes, the other three in
        // English with the bare name in quotes, hence the choice by name.
        QTest::newRow(qPrintable(name + QStringLiteral(" unknown")))
            << tool << words({"--frobnicate"}) << 64
            << (name == QStringLiteral("x01check")
                    ? QStringLiteral("不明的選項 --frobnicate。 Unknown option --frobnicate.")
                    : QStringLiteral("Unknown option 'frobnicate'"));
    }
    QTest::newRow("x01dat wrong command") << tools.at(1) << words({"shuffle", "a", "b"}) << 64 << "shuffle";
    QTest::newRow("x01dat missing value")
        << tools.at(1) << words({"encrypt", "a", "b", "--secrets"}) << 64 << "secrets";
    QTest::newRow("fennolux one file") << tools.at(2) << words({"a"}) << 64 << "SOURCE TARGET";
    QTest::newRow("vorlane nothing") << tools.at(3) << words({}) << 64 << "no hand-off document";
}

void TestCheckJob::toolUsage()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // An empty path means that the tool could not be copied. Checked here, it fails as such and
    // not as an odd exit code.
    const QString copy = ProgramCopy::InThisTest(tool);
    QVERIFY(!copy.isEmpty());
    const Run run = runProgram(arguments, environment, copy);
    QCOMPARE(run.exitCode, exitCode);
    const QString name = QFileInfo(tool).completeBaseName();
    // A tool names itself in lower case; on Windows its file may be capitalised (Vorlane.exe).
    if (exitCode == 0) {
        QVERIFY2(QString::fromUtf8(run.out).contains(expected, Qt::CaseInsensitive), run.out.constData());
        QVERIFY(run.err.isEmpty());
    } else {
        QVERIFY(run.out.isEmpty());
        // As for x01check, a usage error is one line on standard error that names the problem and
        // the tool's own --help, with nothing on standard output.
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY2(QString::fromUtf8(run.err).contains(expected), run.err.constData());
        QVERIFY2(QString::fromUtf8(run.err).contains(name + QStringLiteral(" --help"), Qt::CaseInsensitive),
                 run.err.constData());
    }
}

// Makes a main() with a QCoreApplication, without Qt's GUI side; the forms and PDFs are therefore
// left to the real program. It may stand before the last test functions, since it needs no more
// than the class declared above.
QTEST_GUILESS_MAIN(TestCheckJob)
void TestCheckJob::showRecord_data()
{
    QTest::addColumn<QString>("content"); // the sample, or "enciphered", "long piece"
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("table");
    // The field numbers, counted from 1, that must be marked, and no others: the lists are
    // compared whole, so an unexpected mark fails as well.
    QTest::addColumn<QList<int>>("marked"); // the fields with findings
    QTest::addColumn<QString>("expected");  // in the text, or on standard error
    // clang-format off
    QTest::newRow("a blank field named in its own words")
        << "errors/12345675.X01" << words({"--show", "12"}) << 0 << "X01" << QList<int>{4}
        << "*  4 適用法條：【】 0/4  ← AD06 「適用法律」欄位空白\n";
    QTest::newRow("an unmarked field")
        << "errors/12345675.X01" << words({"--show", "12"}) << 0 << "X01" << QList<int>{4}
        << "   1 營利事業統一編號：【12345675】 8/8\n";
    QTest::newRow("json: a full-width number")
        << "errors/12345675.X01" << words({"--json", "--show", "6"}) << 0 << "X01" << QList<int>{19} << "３１４５３９";
    QTest::newRow("json: the first card")
        << "12345675.X01" << words({"--json", "--show", "1"}) << 0 << "X00" << QList<int>{} << "益隆印刷電路板有限公司";
    // There is no text to look for, so `expected` is empty and showRecord() checks the lengths of
    // the field by themselves.
    QTest::newRow("json: a piece too long, by its column")
        << "long piece" << words({"--json", "--show", "3"}) << 0 << "X01" << QList<int>{6} << "";
    QTest::newRow("beyond the last line")
        << "12345675.X01" << words({"--show", "999"}) << 3 << "" << QList<int>{} << "The file has 36 lines; there is no line 999.";
    QTest::newRow("missing: the cause, not a guess")
        << "missing" << words({"--show", "2"}) << 3 << "" << QList<int>{} << "x01check: %1: ";
    // The number is given and right, so this is not about a missing number: --show does not read
    // enciphered filings at all and has to say so.
    QTest::newRow("enciphered")
        << "enciphered" << words({"--van", "A12345678", "--show", "2"}) << 3 << "" << QList<int>{} << "--show reads plain filing files only";
    // clang-format on
}

void TestCheckJob::showRecord()
{
    QFETCH(QString, content);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, table);
    QFETCH(QList<int>, marked);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("12345675.X01"));
    // "missing" leaves the file unwritten, and any other unknown word in `content` is taken as the
    // name of a sample.
    QByteArray bytes;
    if (content == QStringLiteral("enciphered"))
        bytes = enciphered(sample(QStringLiteral("12345675.X01")));
    else if (content == QStringLiteral("long piece"))
        bytes = changedSample(QStringLiteral("12345675.X01"), [](int lineNo, const QByteArray& line) {
            QList<QByteArray> pieces = line.split('|');
            if (lineNo == 3)
                pieces[5] = QByteArray(31, 'x');
            return pieces.join('|');
        });
    else if (content != QStringLiteral("missing"))
        bytes = sample(content);
    if (content != QStringLiteral("missing"))
        QVERIFY(writeFile(file, bytes));
    // Appends the file to `arguments` itself. It goes to the end, so the places read further down
    // (the line number at 1, or at 2 after --json) stay the same.
    CaughtJob job(parse(arguments << file));
    QCOMPARE(job.Run(), exitCode);
    if (exitCode != 0) {
        QVERIFY2(job.err.contains(expected.arg(QDir::toNativeSeparators(file))), qPrintable(job.err));
        // Checked in both directions: the enciphered file gets this message, while a missing file
        // or a line beyond the end must not be explained by it.
        QCOMPARE(job.err.contains(QStringLiteral("plain filing files only")), content == QStringLiteral("enciphered"));
        QVERIFY(job.out.isEmpty());
        return;
    }
    QList<int> found;
    if (!arguments.contains(QStringLiteral("--json"))) {
        QVERIFY2(job.out.startsWith(QStringLiteral("== %1: 第 %2 行 line %2: %3 ")
                                        .arg(QDir::toNativeSeparators(file), arguments.at(1), table)),
                 qPrintable(job.out));
        QVERIFY2(job.out.contains(expected), qPrintable(job.out));
        // A field with findings has "* " before its number, which takes two places: from "*  4 "
        // the two characters after the mark are " 4", giving 4.
        for (const QString& line : job.out.split(u'\n'))
            if (line.startsWith(QStringLiteral("* ")))
                found << line.mid(2, 2).trimmed().toInt();
        QCOMPARE(found, marked);
        return;
    }
    const QList<QJsonObject> lines = jsonLines(job.out);
    QCOMPARE(lines.size(), 1);
    const QJsonObject record = lines.first();
    QCOMPARE(record.value(QStringLiteral("table")).toString(), table);
    QCOMPARE(record.value(QStringLiteral("line")).toInt(), arguments.at(2).toInt());
    const QJsonArray fields = record.value(QStringLiteral("fields")).toArray();
    // The first card, X00, has 13 fields and the other records shown here have 24. All are listed,
    // not just the ones with findings.
    QCOMPARE(fields.size(), table == QStringLiteral("X00") ? 13 : 24);
    // Starts as true when the row has no text to look for; otherwise one of the fields must hold
    // exactly the expected value.
    bool shown = expected.isEmpty();
    for (const QJsonValue& value : fields) {
        const QJsonObject field = value.toObject();
        if (!field.value(QStringLiteral("findings")).toArray().isEmpty())
            found << field.value(QStringLiteral("number")).toInt();
        shown = shown || field.value(QStringLiteral("value")).toString() == expected;
    }
    QVERIFY(shown);
    QCOMPARE(found, marked);
    if (content == QStringLiteral("long piece")) {
        const QJsonObject sixth = fields.at(5).toObject();
        QCOMPARE(sixth.value(QStringLiteral("length")).toInt(), 31);
        QCOMPARE(sixth.value(QStringLiteral("maxLength")).toInt(), 30);
        // The finding about the length comes with an "id" of null, as it has no code. The key has
        // to be there: an absent one would be undefined, and isNull() is false for that.
        QVERIFY(
            sixth.value(QStringLiteral("findings")).toArray().at(0).toObject().value(QStringLiteral("id")).isNull());
    }
}

void TestCheckJob::tablesInTheWay_data()
{
    QTest::addColumn<QStringList>("arguments"); // %1 the filing, %2 the folder
    QTest::addColumn<QString>("expected");
    // The same path is the table's target and the input. Writing the table would destroy the
    // filing that it reports on.
    QTest::newRow("summary on the filing")
        << words({"--summary", "%1", "%1"}) << "would overwrite a filing of this run";
    QTest::newRow("findings on a filing of a folder")
        << words({"--findings-csv", "%1", "%2"}) << "would overwrite a filing of this run";
    // The error list and the summary share one target. Neither file exists beforehand, so the
    // clash has to be found by comparing the targets, not by looking at the disk.
    QTest::newRow("summary on the list") << words({"--save-list", "%2/list.TXT", "--summary", "%2/list.TXT", "%1"})
                                         << "would overwrite an error list of this run";
}

// Checked before any work: nothing is verified, printed or written.
void TestCheckJob::tablesInTheWay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("12345675.X01"));
    QVERIFY(writeFile(file, sample(QStringLiteral("errors/12345675.X01"))));
    for (QString& argument : arguments)
        argument = argument.arg(file, dir.path());
    CaughtJob job(parse(QStringList{QStringLiteral("-q")} + arguments));
    // 64 as for a usage error and not the 1 that this filing would give, since the run is refused
    // before the filing is verified.
    QCOMPARE(job.Run(), 64);
    QVERIFY2(job.err.contains(expected), qPrintable(job.err));
    QCOMPARE(job.err.count(u'\n'), 1);
    QVERIFY(job.out.isEmpty());
    QCOMPARE(readFile(file), sample(QStringLiteral("errors/12345675.X01")));
    // The filing is the one file in the folder afterwards: neither an empty table nor a list was
    // created before the clash was noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("12345675.X01")});
}

#include "TestCheckJob.moc"
