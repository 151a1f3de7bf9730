// The run's file handling when a read or a write fails part-way: the copy of the chosen file, the scratch writer,
// the envelope decipher and the line reading of a filing. Devices that fail after N bytes stand for a medium
// that stops answering; a lowered file size limit stands for a full disk where the code takes paths only.
#include "FaultDevice.h"
#include "TestFiles.h"
#include "services/AESEncrypt.h"
#include "services/CBCEncrypt.h"
#include "services/ChosenFile.h"
#include "services/Platform.h"
#include "services/Secrets.h"
#include "services/Utf8Bytes.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QByteArray kNumber = "A12345678";

// A plain filing of about `bytes` bytes.
QByteArray filing(qsizetype bytes)
{
    QByteArray out = "12345675|A000000|0|114|" + QStringLiteral("興建營運").toUtf8() + "\r\n";
    const QByteArray line = "12345675|1|1|000001|" + QByteArray(60, '9') + "\r\n";
    while (out.size() < bytes)
        out += line;
    return out;
}

QByteArray envelope(const QByteArray& plain, bool legacy)
{
    TAESEncrypt writer;
    writer.FixedCBC = legacy;
    writer.PW = kNumber;
    writer.EncryptByString(plain);
    return writer.getString();
}

// The system's code for a full disk, as a failing device sets it.
int diskFullCode()
{
#ifdef Q_OS_WIN
    return 112; // ERROR_DISK_FULL
#else
    return ENOSPC;
#endif
}

// What the decipher writes for the envelope of filing(5000), rewrites included.
qint64 writtenWhole(bool legacy)
{
    QByteArray file = envelope(filing(5000), legacy);
    QByteArray out;
    QBuffer source(&file);
    TFailingBuffer output(&out);
    if (!source.open(QIODevice::ReadOnly) || !output.open(QIODevice::ReadWrite))
        return -1;
    TAESEncrypt decipher;
    decipher.PW = kNumber;
    TEnvelopeReader reader(source, file.size());
    decipher.DecryptStream(reader, output);
    return output.BytesWritten();
}

// Entries of a folder, hidden ones too.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}
} // namespace

class TestFileFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SetSecrets(DefaultSecrets()); }
    void envelopeDeviceFails_data();
    void envelopeDeviceFails();
    void decipheredFileCannotGrow();
    void copyLoopFails_data();
    void copyLoopFails();
    void chosenCopyCannotGrow();
    void scratchWriterCannotGrow();
    void lineReadingFails_data();
    void lineReadingFails();
};

void TestFileFaults::envelopeDeviceFails_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<bool>("reading"); // the source fails, else the output
    QTest::addColumn<qint64>("after");
    for (const bool legacy : {false, true}) {
        const char* kind = legacy ? "legacy" : "aes";
        const qint64 size = envelope(filing(5000), legacy).size();
        const qint64 plain = writtenWhole(legacy);
        for (const qint64 after : {qint64(0), qint64(1), qint64(16), qint64(47), qint64(48), size / 2, size - 1, size})
            QTest::addRow("%s, read fails after %lld of %lld", kind, qlonglong(after), qlonglong(size))
                << legacy << true << after;
        for (const qint64 after : {qint64(0), qint64(1), qint64(16), plain / 2, plain - 1, plain})
            QTest::addRow("%s, write fails after %lld of %lld", kind, qlonglong(after), qlonglong(plain))
                << legacy << false << after;
    }
}

void TestFileFaults::envelopeDeviceFails()
{
    // A read that fails is a read error, never a wrong password, a damaged envelope or (for a named file) a file
    // that changed while read; a write that fails carries the system's code out. Failing at the very end of
    // either side is no failure.
    QFETCH(bool, legacy);
    QFETCH(bool, reading);
    QFETCH(qint64, after);
    const QByteArray plain = filing(5000);
    QByteArray file = envelope(plain, legacy);
    const bool whole = after >= (reading ? file.size() : writtenWhole(legacy));
    for (const QString& name : {QString(), QStringLiteral("12345675.X01")}) {
        QByteArray out;
        TFailingBuffer source(&file);
        TFailingBuffer output(&out);
        QVERIFY(source.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        QVERIFY(output.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
        if (reading)
            source.FailReadsAfter(after);
        else
            output.FailWritesAfter(after);
        TAESEncrypt decipher;
        decipher.PW = kNumber;
        TEnvelopeReader reader(source, file.size(), name);
        QString error = QStringLiteral("<no error>");
        int systemError = 0;
        try {
            decipher.DecryptStream(reader, output);
        } catch (const EEnvelopeWriteError& e) {
            error = QStringLiteral("<write error>");
            systemError = e.SystemError;
        } catch (const EAppError& e) {
            error = e.Text();
        }
        if (whole) {
            QCOMPARE(error, QStringLiteral("<no error>"));
            QCOMPARE(out, plain);
        } else if (reading) {
            QCOMPARE(error, QStringLiteral("Stream read error"));
        } else {
            QCOMPARE(error, QStringLiteral("<write error>"));
            QCOMPARE(systemError, diskFullCode());
        }
    }
}

void TestFileFaults::decipheredFileCannotGrow()
{
#ifdef Q_OS_UNIX
    // The deciphered copy goes to a disk that takes only part of it: the folder and the cause are named and no
    // part of the copy is left.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("12345675.X01"));
    const QString folder = dir.filePath(QStringLiteral("Temp"));
    const QString target = folder + QStringLiteral("/PIAX1");
    const QByteArray plain = filing(200000);
    const QByteArray file = envelope(plain, false);
    QVERIFY(writeFile(source, file));
    QVERIFY(QDir().mkpath(folder));
    QString error = QStringLiteral("<no error>");
    {
        const TFileSizeLimit limit(plain.size() / 2);
        try {
            DecryptFilingFile(source, target, QString::fromLatin1(kNumber), file.size());
        } catch (const EAppError& e) {
            error = e.Text();
        }
    }
    QCOMPARE(error, WriteFailureMessage(target, EFBIG));
    QCOMPARE(entries(folder), QStringList());
    QCOMPARE(readFile(source), file);
#else
    QSKIP("a file size limit is a Unix facility");
#endif
}

void TestFileFaults::copyLoopFails_data()
{
    QTest::addColumn<bool>("reading");
    QTest::addColumn<qint64>("after");
    QTest::addColumn<int>("kind");
    QTest::newRow("read fails at once") << true << qint64(0) << int(Platform::TCopyResult::ReadFailed);
    QTest::newRow("read fails part-way") << true << qint64(1000) << int(Platform::TCopyResult::ReadFailed);
    QTest::newRow("write fails at once") << false << qint64(0) << int(Platform::TCopyResult::WriteFailed);
    QTest::newRow("write fails part-way") << false << qint64(1000) << int(Platform::TCopyResult::WriteFailed);
    QTest::newRow("nothing fails") << false << qint64(-1) << int(Platform::TCopyResult::Ok);
}

void TestFileFaults::copyLoopFails()
{
    // A source without a system handle (a resource of the program) takes the copy through the program's own loop,
    // the one every platform without an in-kernel copy uses.
    QFETCH(bool, reading);
    QFETCH(qint64, after);
    QFETCH(int, kind);
    TFailingFile from(QStringLiteral(":/ZAD_Def_114"));
    QVERIFY(from.open(QIODevice::ReadOnly));
    QCOMPARE(from.handle(), -1);
    const qint64 size = from.size();
    QVERIFY(size > after);
    QTemporaryDir dir;
    TFailingFile to(dir.filePath(QStringLiteral("copy")));
    QVERIFY(to.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    if (reading)
        from.FailReadsAfter(after);
    else
        to.FailWritesAfter(after);
    const Platform::TCopyResult result = Platform::CopyFileData(from, to, size);
    to.close();
    QCOMPARE(int(result.kind), kind);
    if (kind == Platform::TCopyResult::WriteFailed)
        QCOMPARE(result.systemError, diskFullCode());
    if (kind == Platform::TCopyResult::Ok) {
        QCOMPARE(result.copied, size);
        QFile resource(QStringLiteral(":/ZAD_Def_114"));
        QVERIFY(resource.open(QIODevice::ReadOnly));
        QCOMPARE(readFile(dir.filePath(QStringLiteral("copy"))), resource.readAll());
    }
}

void TestFileFaults::chosenCopyCannotGrow()
{
#ifdef Q_OS_UNIX
    // The scratch copy of a chosen file on a disk that fills part-way (in the kernel's copy where the system has
    // one): the folder and the cause are named, the copy is removed, the chosen file stays.
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("12345675.X01"));
    const QByteArray content = filing(300000);
    QVERIFY(writeFile(chosen, content));
    const QString folder = dir.filePath(QStringLiteral("Temp"));
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/PIAX1");
    QString message;
    {
        const TFileSizeLimit limit(content.size() / 3);
        message = CopyChosenFile(TChosenFile{chosen, content.size()}, target);
    }
    QCOMPARE(message, WriteFailureMessage(target, EFBIG));
    QCOMPARE(entries(folder), QStringList());
    QCOMPARE(readFile(chosen), content);
#else
    QSKIP("a file size limit is a Unix facility");
#endif
}

void TestFileFaults::scratchWriterCannotGrow()
{
#ifdef Q_OS_UNIX
    // The copy written block by block while the file is read: a block the disk refuses spoils the copy, which is
    // not kept; an empty file made for the run stays, emptied.
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("12345675.X01"));
    const QByteArray content = filing(300000);
    QVERIFY(writeFile(chosen, content));
    for (const bool madeForRun : {false, true}) {
        const QString target = dir.filePath(madeForRun ? QStringLiteral("made") : QStringLiteral("new"));
        if (madeForRun)
            QVERIFY(writeFile(target, QByteArray()));
        bool kept = true;
        {
            TScratchWriter writer(target);
            const TFileSizeLimit limit(content.size() / 2);
            for (qsizetype at = 0; at < content.size(); at += 65536)
                writer.Write(QByteArrayView(content).sliced(at, std::min<qsizetype>(65536, content.size() - at)));
            kept = writer.Keep(TChosenFile{chosen, content.size()});
        }
        QVERIFY(!kept);
        QCOMPARE(QFileInfo::exists(target), madeForRun);
        QCOMPARE(QFileInfo(target).size(), 0);
    }
    QCOMPARE(readFile(chosen), content);
#else
    QSKIP("a file size limit is a Unix facility");
#endif
}

void TestFileFaults::lineReadingFails_data()
{
    QTest::addColumn<qint64>("after");
    const qint64 size = filing(3 << 20).size();
    const qint64 line = filing(1).size() - 2;
    QTest::newRow("at once") << qint64(0);
    QTest::newRow("inside the first line") << line - 3;
    QTest::newRow("in the second block") << qint64(Utf8Bytes::kBlockSize + 5);
    QTest::newRow("one byte short") << size - 1;
    QTest::newRow("at the end: no failure") << size;
}

void TestFileFaults::lineReadingFails()
{
    // A device that stops answering part-way is a read failure, told apart from the end of the file (what the
    // lines gave then counts for nothing); every line before the failure was seen.
    QFETCH(qint64, after);
    QByteArray text = filing(3 << 20);
    const bool fails = after < text.size();
    const qsizetype wholeLines = text.left(after).count('\n');
    for (const bool validate : {false, true}) {
        TFailingBuffer device(&text);
        QVERIFY(device.open(QIODevice::ReadOnly));
        device.FailReadsAfter(after);
        Utf8Bytes::TLineReader reader(device, validate);
        QByteArrayView line;
        qsizetype seen = 0;
        while (reader.NextLine(line))
            ++seen;
        QCOMPARE(reader.ReadFailed(), fails);
        QVERIFY(seen >= wholeLines);
        QCOMPARE(reader.Valid(), true);
    }
    TFailingBuffer device(&text);
    QVERIFY(device.open(QIODevice::ReadOnly));
    device.FailReadsAfter(after);
    qint64 handed = 0;
    const Utf8Bytes::TScanResult scan =
        Utf8Bytes::ScanUtf8(device, [&](QByteArrayView block) { handed += block.size(); });
    QCOMPARE(scan.ReadFailed, fails);
    QCOMPARE(handed, after);
}

QTEST_GUILESS_MAIN(TestFileFaults)
#include "TestFileFaults.moc"
