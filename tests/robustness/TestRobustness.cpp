// Bad input and faults around the verification run: every case ends with a clear message, leaves the chosen file
// as it was, leaves no scratch file behind and writes the tax registration number nowhere.
#include "KeptJsonLines.h"
#include "ParallelGuard.h"
#include "ProgramCopy.h"
#include "formatdefs/TableDefinitions.h"
#include "reports/VerifyPrintCore.h"
#include "services/AESEncrypt.h"
#include "services/ChosenFile.h"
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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstring>
#include <future>
#include <thread>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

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

QByteArray cleanSample() { return readFile(QStringLiteral(X01_SAMPLES_DIR "/12345675.X01")); }

QByteArray enciphered(const QByteArray& plain)
{
    TAESEncrypt writer;
    writer.PW = Platform::ToAnsi(kVan);
    writer.EncryptByString(plain);
    return writer.getString();
}

// The error the printing console raises when it reads `chosen` (empty when it read the file).
QString consoleReadError(const QString& chosen)
{
    TdmAllPages dm;
    TVerifyPrintCore console(dm);
    try {
        console.ReadFilingFile(chosen);
    } catch (const EAppError& e) {
        return e.Text();
    }
    return {};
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
    void hostilePaths_data();
    void hostilePaths();
    void fileGrowsWhileRead_data();
    void fileGrowsWhileRead();
    void scratchFolderCannotBeMade();
    void scratchFolderReadOnly();
    void faultsNamedByX01check();
    void copyUsesOnlyTheRunsOwnName();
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
    TVerificationSetup setup;
    return setup.Run().Run(chosen);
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
    // On one core the copy is written while the file is judged; with threads it is made beside the check.
    TParallelGuard guard;
    for (const int threads : {1, 4}) {
        Parallel::SetThreadCount(threads);
        ScriptedPrompter prompter;
        prompter.vans.push_back(answerNumber ? kVan : QStringLiteral("Z9Z9Z9Z9Z"));
        const VerifyReport report = verify(chosen, prompter);
        QCOMPARE(OutcomeName(report.outcome), outcome);
        checkAfterRun(prompter, report);
        QVERIFY(readFile(chosen) == content);
    }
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

void TestRobustness::hostilePaths_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << "folder";
    QTest::newRow("link to a folder") << "link";
#ifdef Q_OS_UNIX
    QTest::newRow("FIFO, must not hang") << "fifo";
    QTest::newRow("socket") << "socket";
    QTest::newRow("/dev/zero") << "/dev/zero";
    QTest::newRow("/dev/urandom") << "/dev/urandom";
#endif
}

void TestRobustness::hostilePaths()
{
    // Neither the verification run nor the printing console reads them: a clear message, nothing copied,
    // and no hang (a FIFO without a writer blocks an ordinary open for ever).
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString chosen = dir.filePath(QStringLiteral("12345675.X01"));
#ifdef Q_OS_UNIX
    int socketFd = -1;
    const auto closeSocket = qScopeGuard([&socketFd] {
        if (socketFd >= 0)
            ::close(socketFd);
    });
#endif
    if (kind == QStringLiteral("folder")) {
        QVERIFY(QDir().mkdir(chosen));
    } else if (kind == QStringLiteral("link")) {
#ifdef Q_OS_WIN
        QSKIP("symbolic links need extra rights on Windows (QFile::link makes a shortcut file there)");
#endif
        QVERIFY(QDir().mkdir(dir.filePath(QStringLiteral("folder"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("folder")), chosen));
#ifdef Q_OS_UNIX
    } else if (kind == QStringLiteral("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(chosen).constData(), 0600), 0);
    } else if (kind == QStringLiteral("socket")) {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(chosen);
        QVERIFY(size_t(name.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
#endif
    } else {
        chosen = kind;
    }

    // Run on a thread of its own, so that a hang fails the test instead of stopping it.
    std::promise<std::pair<VerifyReport, QString>> done;
    std::future<std::pair<VerifyReport, QString>> result = done.get_future();
    std::thread([&, chosen] {
        ScriptedPrompter prompter;
        prompter.vans.push_back(kVan);
        VerifyReport report = verify(chosen, prompter);
        const QList<PromptCall> boxes = prompter.messageBoxes();
        done.set_value({report, boxes.isEmpty() ? QString() : boxes.last().text});
    }).detach();
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
#ifdef Q_OS_UNIX
        if (kind == QStringLiteral("fifo")) { // let the stuck open go, then fail
            const int writer = ::open(QFile::encodeName(chosen).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            result.wait();
        }
#endif
        QFAIL("the run hangs");
    }
    const auto [report, message] = result.get();
    QCOMPARE(report.outcome, VerifyOutcome::Unreadable);
    QCOMPARE(message, NotRegularFileMessage(chosen));
    QVERIFY(QDir(ScratchFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());

    // The printing console's reading of a filing.
    ScriptedPrompter prompter;
    PrompterScope scope(prompter);
    QCOMPARE(consoleReadError(chosen), NotRegularFileMessage(chosen));
    QVERIFY(prompter.calls().isEmpty()); // not even the number prompt
    QVERIFY(QDir(ScratchFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
}

void TestRobustness::fileGrowsWhileRead_data()
{
    QTest::addColumn<bool>("enciphered");
    QTest::addColumn<int>("threads");
    QTest::newRow("plain") << false << 4;
    QTest::newRow("plain, one core") << false << 1;
    QTest::newRow("enciphered") << true << 4;
    QTest::newRow("enciphered, one core") << true << 1;
}

void TestRobustness::fileGrowsWhileRead()
{
    // A writer appends all the time the run reads the file: the copy or decipherment takes only the bytes of
    // the moment the file was chosen and then refuses the file, instead of following it.
    QFETCH(bool, enciphered);
    QFETCH(int, threads);
    TParallelGuard guard;
    Parallel::SetThreadCount(threads);
    QByteArray content = cleanSample();
    while (content.size() < 4 * 1024 * 1024)
        content += cleanSample().mid(cleanSample().indexOf('\n') + 1);
    if (enciphered)
        content = ::enciphered(content);
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("12345675.X01"));
    QVERIFY(writeFile(chosen, content));
    std::atomic<bool> stop{false};
    std::atomic<bool> writing{false};
    std::thread writer([&] {
        QFile f(chosen);
        if (f.open(QIODevice::Append | QIODevice::Unbuffered)) {
            const QByteArray line = cleanSample().mid(cleanSample().indexOf('\n') + 1, 200);
            while (!stop) {
                f.write(line);
                writing = true;
            }
        }
        writing = true;
    });
    // On a loaded machine the thread may start late: the run begins once the file is growing.
    while (!writing)
        std::this_thread::yield();
    ScriptedPrompter prompter;
    prompter.vans.push_back(kVan);
    const VerifyReport report = verify(chosen, prompter);
    stop = true;
    writer.join();
    QCOMPARE(report.outcome, VerifyOutcome::Unreadable);
    const QString message = prompter.messageBoxes().last().text;
    QVERIFY2(message.startsWith(QStringLiteral("媒申檔案：") + QDir::toNativeSeparators(chosen) +
                                QStringLiteral("  在讀取時大小改變")),
             qPrintable(message));
    checkAfterRun(prompter, report);
}

void TestRobustness::scratchFolderCannotBeMade()
{
    // A file where the scratch folder should be: nothing can be created there, whoever runs the test.
    QVERIFY(writeFile(ScratchFolder().chopped(1), "in the way"));
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("12345675.X01"));
    QVERIFY(writeFile(chosen, cleanSample()));
    // The folder and the cause are named, in the run and in the printing console, plain or enciphered.
    const QString expected =
        FolderNotWritableMessage(ScratchFolder().chopped(1), QStringLiteral("該名稱已是一個檔案，不是資料夾"));
    ScriptedPrompter prompter;
    const VerifyReport report = verify(chosen, prompter);
    QCOMPARE(report.outcome, VerifyOutcome::Unreadable);
    QCOMPARE(prompter.messageBoxes().last().text, expected);
    const QString envelope = dir.filePath(QStringLiteral("enciphered/12345675.X01"));
    QVERIFY(QDir().mkpath(QFileInfo(envelope).path()));
    QVERIFY(writeFile(envelope, ::enciphered(cleanSample())));
    ScriptedPrompter second;
    second.vans.push_back(kVan);
    QCOMPARE(verify(envelope, second).outcome, VerifyOutcome::Unreadable);
    QCOMPARE(second.messageBoxes().last().text, expected);
    {
        PrompterScope scope(second);
        QCOMPARE(consoleReadError(chosen), expected);
    }
    QCOMPARE(readFile(chosen), cleanSample());
    QCOMPARE(readFile(ScratchFolder().chopped(1)), QByteArray("in the way"));
}

void TestRobustness::scratchFolderReadOnly()
{
#ifdef Q_OS_LINUX
    // A read-only installation: BIN/Temp mounted read-only refuses even root.
    const QString folder = ScratchFolder().chopped(1);
    QVERIFY(QDir().mkpath(folder));
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), folder, folder}) != 0)
        QSKIP("cannot bind-mount here (needs root and a kernel that allows it)");
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {folder}); });
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), folder}) !=
        0)
        QSKIP("cannot remount read-only here");
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("12345675.X01"));
    QVERIFY(writeFile(chosen, cleanSample()));
    ScriptedPrompter prompter;
    const VerifyReport report = verify(chosen, prompter);
    QCOMPARE(report.outcome, VerifyOutcome::Unreadable);
    QCOMPARE(prompter.messageBoxes().last().text, FolderNotWritableMessage(folder, QStringLiteral("位於唯讀的磁碟")));
#else
    QSKIP("needs a Linux read-only bind mount");
#endif
}

void TestRobustness::faultsNamedByX01check()
{
    // The real x01check in a copied installation tree: a FIFO chosen as the filing (it must not hang), then a
    // BIN/Temp that is a file.
    const QString program = m_bin + QStringLiteral("/" X01_CHECK_NAME);
    QVERIFY(ProgramCopy::Copy(QStringLiteral(X01_BIN_DIR "/" X01_CHECK_NAME), program));
    QFile(program).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const auto run = [&program](const QString& file) -> QJsonObject {
        QProcess process;
        process.start(program, {QStringLiteral("--json"), file});
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        const QByteArray printed = process.readAllStandardOutput();
        keepJsonLines(printed);
        QJsonObject line = QJsonDocument::fromJson(printed).object();
        line.insert(QStringLiteral("processExit"), process.exitCode());
        return line;
    };
    const auto lastMessage = [](const QJsonObject& line) {
        const QJsonArray messages = line.value(QStringLiteral("messages")).toArray();
        return messages.isEmpty() ? QString() : messages.last().toObject().value(QStringLiteral("text")).toString();
    };
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("12345675.X01"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QJsonObject fifoLine = run(fifo);
    QCOMPARE(fifoLine.value(QStringLiteral("outcome")).toString(), QStringLiteral("unreadable"));
    QCOMPARE(fifoLine.value(QStringLiteral("processExit")).toInt(), 3);
    QCOMPARE(lastMessage(fifoLine), NotRegularFileMessage(fifo));
#endif
    QVERIFY(QDir(ScratchFolder()).removeRecursively());
    QVERIFY(writeFile(ScratchFolder().chopped(1), "in the way"));
    const QJsonObject line = run(QStringLiteral(X01_SAMPLES_DIR "/12345675.X01"));
    QCOMPARE(line.value(QStringLiteral("outcome")).toString(), QStringLiteral("unreadable"));
    QCOMPARE(line.value(QStringLiteral("processExit")).toInt(), 3);
    QCOMPARE(lastMessage(line),
             FolderNotWritableMessage(ScratchFolder().chopped(1), QStringLiteral("該名稱已是一個檔案，不是資料夾")));
}

void TestRobustness::copyUsesOnlyTheRunsOwnName()
{
    // An empty file made for the run is filled and keeps its mode; a file with content is never overwritten.
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("12345675.X01"));
    QVERIFY(writeFile(chosen, cleanSample()));
    QString problem;
    const std::optional<TChosenFile> taken = TakeChosenFile(chosen, problem);
    QVERIFY(taken);
    QCOMPARE(taken->size, cleanSample().size());
    const QString made = dir.filePath(QStringLiteral("PIAX1"));
    QVERIFY(writeFile(made, QByteArray()));
    QVERIFY(QFile::setPermissions(made, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(CopyChosenFile(*taken, made), QString());
    QCOMPARE(readFile(made), cleanSample());
    const QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
#ifndef Q_OS_WIN // no group or other modes there: Qt derives them from the read-only attribute
    QCOMPARE(QFile::permissions(made) & others, QFileDevice::Permissions());
#else
    Q_UNUSED(others);
#endif
    const QString other = dir.filePath(QStringLiteral("PIAX2"));
    QVERIFY(writeFile(other, "another run's copy"));
    QVERIFY(!CopyChosenFile(*taken, other).isEmpty());
    QCOMPARE(readFile(other), QByteArray("another run's copy"));

    // The copy written block by block follows the same rules, and one that is not exactly the chosen bytes
    // leaves the target as it found it: an empty file made for the run stays, empty; a file it made is gone.
    const QByteArray half = cleanSample().left(cleanSample().size() / 2);
    const QString fresh = dir.filePath(QStringLiteral("PIAX3"));
    for (const QString& target : {made, fresh}) {
        QVERIFY(QFile::resize(made, 0));
        {
            TScratchWriter writer(target);
            writer.Write(half);
            writer.Write(QByteArrayView(cleanSample()).sliced(half.size()));
            QVERIFY(writer.Keep(*taken));
        }
        QCOMPARE(readFile(target), cleanSample());
        QVERIFY(QFile::resize(made, 0));
        QFile::remove(fresh);
        {
            TScratchWriter writer(target);
            writer.Write(half); // the file shrank while read
            QVERIFY(!writer.Keep(*taken));
        }
        QCOMPARE(QFileInfo::exists(target), target == made);
        QCOMPARE(QFileInfo(target).size(), 0);
        {
            TScratchWriter writer(target);
            writer.Write(cleanSample());
        } // never kept: an enciphered file
        QCOMPARE(QFileInfo::exists(target), target == made);
        QCOMPARE(QFileInfo(target).size(), 0);
    }
    {
        TScratchWriter writer(other);
        writer.Write(cleanSample());
        QVERIFY(!writer.Keep(*taken));
    }
    QCOMPARE(readFile(other), QByteArray("another run's copy"));
    // All the bytes, but the file grew after they were read.
    {
        TScratchWriter writer(made);
        writer.Write(cleanSample());
        QVERIFY(writeFile(chosen, cleanSample() + "\r\n"));
        QVERIFY(!writer.Keep(*taken));
    }
    QCOMPARE(QFileInfo(made).size(), 0);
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
    const auto unmount = qScopeGuard([this] { QProcess::execute(QStringLiteral("umount"), {ScratchFolder()}); });
    QByteArray big = cleanSample();
    while (big.size() < 256 * 1024)
        big += cleanSample().mid(cleanSample().indexOf('\n') + 1);
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("12345675.X01"));
    QVERIFY(writeFile(chosen, big));
    TParallelGuard guard;
    for (const int threads : {1, 4}) {
        Parallel::SetThreadCount(threads);
        ScriptedPrompter prompter;
        const VerifyReport report = verify(chosen, prompter);
        QCOMPARE(report.outcome, VerifyOutcome::Unreadable);
        QCOMPARE(prompter.messageBoxes().last().text,
                 FolderNotWritableMessage(ScratchFolder().chopped(1), QStringLiteral("磁碟空間不足")));
        QVERIFY(QDir(ScratchFolder()).entryList(QDir::Files).isEmpty());
        QCOMPARE(readFile(chosen), big);
    }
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
    QVERIFY(ProgramCopy::Copy(QStringLiteral(X01_BIN_DIR "/" X01_CHECK_NAME), program));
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
    process.start(program, {QStringLiteral("--all"), QStringLiteral("--label"), QStringLiteral("--out"), out.path(),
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
