// x01check writing its files into a folder that fills up: every PDF kind and every saved file either is written
// whole or not at all. A failure ends with exit 3 and a message naming the folder and the cause; an older file of
// the target's name is kept, nothing cut or temporary is left, and the page pictures and their run folder go.
#include "FullFolder.h"
#include "ProgramCopy.h"
#include "TestFiles.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QByteArray kOlder = "%PDF-1.7 an older file of the same name\n";
const QString kClean = QStringLiteral(X01_SAMPLES_DIR "/12345675.X01");
const QString kErrors = QStringLiteral(X01_SAMPLES_DIR "/errors/12345675.X01");

struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString output; // standard output and error
};
} // namespace

class TestFullDisk : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pdfIntoFullFolder_data();
    void pdfIntoFullFolder();
    void savedFileIntoFullFolder_data();
    void savedFileIntoFullFolder();

private:
    Run x01check(const QStringList& arguments, const std::function<void()>& childSetup = {}) const;
    // Where a kind's file goes below the output folder.
    static QString targetBelow(const QString& out, const QString& kind);
    static QStringList argumentsFor(const QString& kind, const QString& out);
    // The full folder of this test: a small file system on the work folder (which holds the page pictures) when
    // it can be mounted; else nothing is mounted and the child runs under a file size limit.
    bool mountWorkFolder();
    void checkNothingLeft(const QString& target) const;

    QTemporaryDir m_tree;
    QString m_bin;
    QString m_work;
    QMap<QString, qint64> m_sizes; // each kind's file as written with room enough
    std::unique_ptr<TFullFolder> m_full;
};

void TestFullDisk::initTestCase()
{
#ifndef Q_OS_LINUX
    QSKIP("needs a Linux file system or file size limit");
#endif
    QVERIFY(m_tree.isValid());
    m_bin = m_tree.path() + QStringLiteral("/Zelmar/ZAD/BIN");
    m_work = m_tree.path() + QStringLiteral("/Zelmar/ZAD/Temp");
    QVERIFY(QDir().mkpath(m_bin));
    QVERIFY(ProgramCopy::Copy(QStringLiteral(X01_BIN_DIR "/" X01_CHECK_NAME), m_bin + QStringLiteral("/x01check")));
    for (const QString& name : {QStringLiteral("TaxAdd.dat"), QStringLiteral("x01.dat")})
        QVERIFY(QFile::copy(QStringLiteral(X01_SETTINGS_DIR) + u'/' + name, m_bin + u'/' + name));
    const QString out = m_tree.path() + QStringLiteral("/reference");
    QVERIFY(QDir().mkpath(out));
    for (const QString& kind : {QStringLiteral("label"), QStringLiteral("note"), QStringLiteral("all"),
                                QStringLiteral("error-pdf"), QStringLiteral("save-list"), QStringLiteral("summary")}) {
        const Run run = x01check(argumentsFor(kind, out));
        QVERIFY2(run.status == QProcess::NormalExit && run.exitCode <= 1, qPrintable(run.output));
        m_sizes[kind] = QFileInfo(targetBelow(out, kind)).size();
        QVERIFY2(m_sizes[kind] > 0, qPrintable(kind));
    }
}

void TestFullDisk::init()
{
    QVERIFY(!QFileInfo::exists(m_work) || QDir(m_work).removeRecursively());
    m_full = std::make_unique<TFullFolder>();
}

void TestFullDisk::cleanup()
{
    m_full.reset();
    QDir(m_work).removeRecursively();
}

Run TestFullDisk::x01check(const QStringList& arguments, const std::function<void()>& childSetup) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_tree.path()); // the per-user settings stay in the tree
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
#ifdef Q_OS_UNIX
    if (childSetup)
        process.setChildProcessModifier(childSetup);
#else
    Q_UNUSED(childSetup);
#endif
    process.start(m_bin + QStringLiteral("/x01check"), arguments);
    Run run;
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    run.output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return run;
}

QString TestFullDisk::targetBelow(const QString& out, const QString& kind)
{
    const QString forms = out + QStringLiteral("/PDF/114/X01/114-12345675-X01-");
    if (kind == QStringLiteral("label"))
        return forms + QStringLiteral("媒體外標籤.pdf");
    if (kind == QStringLiteral("note"))
        return forms + QStringLiteral("媒體檔案遞送單.pdf");
    if (kind == QStringLiteral("all"))
        return forms + QStringLiteral("全部報表.pdf");
    if (kind == QStringLiteral("error-pdf"))
        return out + QStringLiteral("/ErrLst/114/12345675-錯誤清單.pdf");
    if (kind == QStringLiteral("save-list"))
        return out + QStringLiteral("/12345675_Error.TXT");
    return out + QStringLiteral("/summary.csv");
}

QStringList TestFullDisk::argumentsFor(const QString& kind, const QString& out)
{
    if (kind == QStringLiteral("error-pdf"))
        return {QStringLiteral("--error-pdf"), QStringLiteral("--out"), out, kErrors};
    if (kind == QStringLiteral("save-list"))
        return {QStringLiteral("--save-list"), targetBelow(out, kind), kErrors};
    if (kind == QStringLiteral("summary"))
        return {QStringLiteral("--quiet"), QStringLiteral("--summary"), targetBelow(out, kind), kClean, kErrors};
    return {QStringLiteral("--") + kind, QStringLiteral("--out"), out, kClean};
}

bool TestFullDisk::mountWorkFolder() { return m_full->Mount(m_work, 4 * 1024 * 1024); }

void TestFullDisk::checkNothingLeft(const QString& target) const
{
    // The older file as it was, and nothing beside it: no temporary or cut file.
    QCOMPARE(readFile(target), kOlder);
    QCOMPARE(QDir(QFileInfo(target).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(target).fileName()});
    // No page picture and no run folder of pictures.
    QDirIterator it(m_work + QStringLiteral("/x01PDF"), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        QVERIFY2(entry.isDir() && !entry.fileName().startsWith(QStringLiteral("run")),
                 qPrintable(entry.absoluteFilePath()));
    }
}

void TestFullDisk::pdfIntoFullFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("room");
    for (const char* kind : {"label", "note", "all", "error-pdf"})
        for (const char* room : {"none", "a few KB", "the pictures, not the PDF", "all but the PDF's last byte"})
            QTest::addRow("%s, room for %s", kind, room) << QString::fromLatin1(kind) << QString::fromLatin1(room);
}

void TestFullDisk::pdfIntoFullFolder()
{
    QFETCH(QString, kind);
    QFETCH(QString, room);
    const qint64 size = m_sizes.value(kind);
    std::function<void()> limit;
    QString out;
    QString cause;
    // The last byte only fails under a file size limit: a file system counts in pages.
    const bool lastByte = room == QStringLiteral("all but the PDF's last byte");
    const QString target = [&] {
        if (!lastByte && mountWorkFolder()) {
            // The pictures and the PDF on one small file system; the pictures take about what the PDF takes.
            out = m_work + QStringLiteral("/out");
            cause = TFullFolder::DiskFullCause();
            return targetBelow(out, kind);
        }
        out = m_tree.path() + QStringLiteral("/out-") + QString::fromLatin1(QTest::currentDataTag());
        cause = TFullFolder::SizeLimitCause();
        return targetBelow(out, kind);
    }();
    QVERIFY(writeFile(target, kOlder));
    if (m_full->Mounted()) {
        const qint64 free = room == QStringLiteral("none")       ? 0
                            : room == QStringLiteral("a few KB") ? 4096
                                                                 : size * 3 / 2;
        QVERIFY(m_full->LeaveFree(free));
    } else {
        // Each file may grow to the limit: the scratch copy of the filing fits from "a few KB" on, the pictures
        // from the last row on, the PDF never.
        const qint64 bytes = room == QStringLiteral("none") ? 0 : room == QStringLiteral("a few KB") ? 8192 : size - 1;
        limit = ChildFileSizeLimit(bytes);
    }

    const Run run = x01check(argumentsFor(kind, out), limit);
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exitCode == 3, qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("無法寫入（") + cause + u'）'), qPrintable(run.output));
    // Named: the folder that refused, the scratch copy's with no room at all under a limit, the pictures' while
    // they do not fit, else the PDF's own.
    const QString folder = room == QStringLiteral("the pictures, not the PDF") || lastByte
                               ? QFileInfo(target).absolutePath()
                           : !m_full->Mounted() && room == QStringLiteral("none") ? m_bin + QStringLiteral("/Temp")
                                                                                  : m_work + QStringLiteral("/x01PDF");
    QVERIFY2(run.output.contains(QStringLiteral("資料夾 ") + QDir::toNativeSeparators(folder)), qPrintable(run.output));
    QVERIFY2(!run.output.contains(QDir::toNativeSeparators(target) + u'\n'), qPrintable(run.output));
    checkNothingLeft(target);
}

void TestFullDisk::savedFileIntoFullFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("room");
    QTest::newRow("saved list, no room") << QStringLiteral("save-list") << QStringLiteral("none");
    QTest::newRow("saved list, room for half") << QStringLiteral("save-list") << QStringLiteral("half");
    QTest::newRow("summary, no room") << QStringLiteral("summary") << QStringLiteral("none");
}

void TestFullDisk::savedFileIntoFullFolder()
{
    QFETCH(QString, kind);
    QFETCH(QString, room);
    const qint64 size = m_sizes.value(kind);
    std::function<void()> limit;
    QString out = m_work + QStringLiteral("/out");
    QString cause = TFullFolder::DiskFullCause();
    if (!mountWorkFolder()) {
        // The scratch copy of the filing must fit under the limit; the file written must not, by one byte.
        if (size - 1 < QFileInfo(kErrors).size())
            QSKIP("the file is smaller than the filing; cutting it needs a small file system");
        out = m_tree.path() + QStringLiteral("/out-") + QString::fromLatin1(QTest::currentDataTag());
        cause = TFullFolder::SizeLimitCause();
        limit = ChildFileSizeLimit(size - 1);
    }
    const QString target = targetBelow(out, kind);
    QVERIFY(writeFile(target, kOlder));
    if (m_full->Mounted())
        QVERIFY(m_full->LeaveFree(room == QStringLiteral("none") ? 0 : size / 2));

    const Run run = x01check(argumentsFor(kind, out), limit);
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exitCode == 3, qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("資料夾 ") + QDir::toNativeSeparators(out) +
                                 QStringLiteral(" 無法寫入（") + cause + u'）'),
             qPrintable(run.output));
    checkNothingLeft(target);
}

QTEST_GUILESS_MAIN(TestFullDisk)
#include "TestFullDisk.moc"
