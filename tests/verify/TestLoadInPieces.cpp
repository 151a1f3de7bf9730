// Loading a filing in pieces on several threads gives exactly what one pass gives: the same records in
// every set, the same fields after loading, the same findings and counts, also where one pass stops.
#include "records/StructFile.h"
#include "records/StructRecord.h"
#include "services/Parallel.h"
#include "verify/DmPage.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// What one load left behind, copied out of the module so that two loads can be compared member by
// member. The three lists hold one entry per set, in the order Sets() gives.
struct TLoaded
{
    QList<QList<QByteArray>> records; // every set, walked
    QList<QStringList> fieldsAfterLoad;
    QList<int> recNo;
    QString fatalMessage;
    int fatalCount = 0;
    bool fatal = false;
    int lines = 0;
    QString error;
};

// The fixed order pairs the lists of two TLoaded: entry 2 is srPageAD1 in both. The sets stay
// members of dm, so the pointers are good only as long as dm lives.
QList<TStructRecord*> Sets(TdmAllPages& dm)
{
    return {&dm.srGarbage, &dm.srErrorLoading, &dm.srPageAD1, &dm.srPageAD2_bak, &dm.srPageAD2, &dm.srPageAD0};
}

// Loads path into dm and takes down the result. preSeeded is the number of findings the module
// already holds when loading begins: 40 gives a count of 40 and a raised flag, but just one line
// of message text.
TLoaded Load(TdmAllPages& dm, const QString& path, int preSeeded = 0)
{
    dm.FMainBAN = QStringLiteral("12345675");
    dm.FatalErrorMessage = preSeeded ? QStringLiteral("seeded\r\n") : QString();
    dm.FatalErrorCount = preSeeded;
    dm.FatalError = preSeeded > 0;
    dm.sfX01.SetDataFileName(path);
    dm.Clear();
    TLoaded loaded;
    // An exception becomes part of the result instead of ending the test, and the members below
    // are still read from whatever state the load reached.
    try {
        dm.LoadFiling();
    } catch (const std::exception& e) {
        loaded.error = QString::fromUtf8(e.what());
    }
    loaded.fatalMessage = dm.FatalErrorMessage;
    loaded.fatalCount = dm.FatalErrorCount;
    loaded.fatal = dm.FatalError;
    loaded.lines = dm.sfX01.Count();
    for (TStructRecord* set : Sets(dm)) {
        // The field texts and the record number have to be read before the walk below, which moves
        // the set away from where loading left it.
        QStringList fields;
        for (int i = 0; i < set->FieldCount(); ++i)
            fields << set->FieldByIndex(i).AsString();
        loaded.fieldsAfterLoad << fields;
        loaded.recNo << set->RecNo();
        QList<QByteArray> records;
        for (set->First(); !set->Eof(); set->Next())
            records << set->CurrentRecordBytes();
        loaded.records << records;
    }
    return loaded;
}

} // namespace

// Compares a load on one thread, taken as the truth, with loads on four threads. Qt Test runs
// samePiecesAsOnePass once for each row of its _data function.
class TestLoadInPieces : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void samePiecesAsOnePass_data();
    void samePiecesAsOnePass();
    void oneFileAfterAnother();

private:
    QString Write(const QString& name, const QByteArray& bytes);
    QByteArray Filing(int lines, quint32 seed, int otherBans, const QByteArray& lineEnd);
    QByteArray OtherBans(int lines, int findings, int linesAfter);

    QTemporaryDir m_dir;
    // The sample's non-empty lines without their line ends; the first is the header, the others
    // are the rows that Filing and OtherBans draw from.
    QList<QByteArray> m_sample;
};

void TestLoadInPieces::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QFile sample(QStringLiteral(X01_SAMPLES_DIR "/12345675.X01"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    // Splitting at LF leaves a CR at the end of each line of a CR LF file. It is cut off so that
    // Filing can add the line end a test asks for.
    for (QByteArray line : sample.readAll().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            m_sample << line;
    }
    QVERIFY(m_sample.size() > 30);
}

// Qt Test calls this after every test function and data row, also after a failed one. The two
// settings belong to the whole process and would otherwise carry over into the next test.
void TestLoadInPieces::cleanup()
{
    Parallel::SetThreadCount(0);
    Parallel::SetMinPieceBytes(0);
}

QString TestLoadInPieces::Write(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    // QVERIFY returns without a value on failure and so cannot stand in a function that returns a
    // string; qFatal ends the program instead.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The sample's header, then lines drawn from its rows, with some of another business number, garbage,
// over-long Chinese pieces, empty lines and a lone LF inside a line.
QByteArray TestLoadInPieces::Filing(int lines, quint32 seed, int otherBans, const QByteArray& lineEnd)
{
    // A fixed seed makes the same filing in every run, so a failure can be repeated.
    QRandomGenerator random(seed);
    QByteArray out = m_sample.first() + lineEnd;
    for (int i = 1; i < lines; ++i) {
        // bounded(n) gives 0 to n - 1, so with 31 sample lines the index runs from 1 to 30 and the
        // header is not drawn again.
        QByteArray line = m_sample[1 + random.bounded(int(m_sample.size()) - 1)];
        // Four of the 40 values change the line; the other 36 keep it as drawn.
        switch (random.bounded(40)) {
        case 0:
            line = "garbage without bars";
            break;
        case 1:
            line.replace("|1130121|", "|超長的中文欄位超長的中文欄位超長的中文欄位|");
            break;
        case 2:
            line.clear();
            break;
        case 3:
            // With LF line ends an added LF would simply make two lines, not a lone LF inside one.
            if (lineEnd == "\r\n")
                line.insert(20, '\n');
            break;
        }
        // otherBans is an upper bound, not an exact count. With 600 lines and 20 numbers the
        // chance starts at 40 in 600 and sinks with each number placed, which spreads them over
        // the file.
        if (otherBans > 0 && random.bounded(lines) < otherBans * 2) {
            line.replace(0, 8, "87654321");
            --otherBans;
        }
        out += line + lineEnd;
    }
    return out;
}

// The sample's header and `lines` rows, the last `findings` of them with another business number, then
// `linesAfter` rows more.
QByteArray TestLoadInPieces::OtherBans(int lines, int findings, int linesAfter)
{
    QByteArray out = m_sample.first() + "\r\n";
    for (int i = 0; i < lines; ++i) {
        QByteArray line = m_sample[1 + i % (int(m_sample.size()) - 1)];
        // With 400 lines and 70 findings the rows from i = 330 on get the other number, so the
        // last finding is on the last of the `lines` rows.
        if (i >= lines - findings)
            line.replace(0, 8, "87654321");
        out += line + "\r\n";
    }
    for (int i = 0; i < linesAfter; ++i)
        out += m_sample[1 + i % (int(m_sample.size()) - 1)] + "\r\n";
    return out;
}

void TestLoadInPieces::samePiecesAsOnePass_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("lineEnd");
    QTest::addColumn<int>("preSeeded");
    QTest::addColumn<bool>("stops");  // one pass stops at the limit of findings
    QTest::addColumn<int>("onePass"); // why small pieces must not be used (TOnePass::None: they must)

    using Parallel::TOnePass;
    // The reasons travel as int, which a test data column takes without registering the enum type;
    // samePiecesAsOnePass turns them back.
    const int split = int(TOnePass::None);
    const int limit = int(TOnePass::FindingsLimit);
    QTest::newRow("few findings") << Filing(400, 1, 0, "\r\n") << 2 << 0 << false << split;
    QTest::newRow("other numbers below the limit") << Filing(600, 2, 20, "\r\n") << 2 << 0 << false << split;
    QTest::newRow("limit reached across pieces") << Filing(600, 3, 90, "\r\n") << 2 << 0 << true << limit;
    // The content is that of the row "other numbers below the limit". The 40 findings held
    // beforehand alone make the difference, so they must count towards the limit.
    QTest::newRow("limit reached with seeded findings") << Filing(600, 2, 20, "\r\n") << 2 << 40 << true << limit;
    // These three rows mark the edge of the limit: 69 findings do not stop the load and 70 do, but
    // only if lines follow. With nothing after the 70th, one pass ends normally, yet the load in
    // pieces still falls back to one pass.
    QTest::newRow("69 findings, lines after them") << OtherBans(400, 69, 100) << 2 << 0 << false << split;
    QTest::newRow("70 findings, lines after them") << OtherBans(400, 70, 100) << 2 << 0 << true << limit;
    QTest::newRow("70 findings, nothing after them") << OtherBans(400, 70, 0) << 2 << 0 << false << limit;
    QTest::newRow("no final line end") << Filing(300, 4, 3, "\r\n").chopped(2) << 2 << 1 << false << split;
    QTest::newRow("LF line ends") << Filing(300, 5, 3, "\n") << 1 << 0 << false << split;
    QTest::newRow("CR LF file read with LF ends") << Filing(300, 6, 3, "\r\n") << 1 << 0 << false << split;
    QTest::newRow("first line not delimited") << QByteArray("12345675 plain first line\r\n") + Filing(300, 7, 2, "\r\n")
                                              << 2 << 0 << false << int(TOnePass::NotDelimited);
    // 2000 empty lines make 4000 bytes, enough for several small pieces, so the undelimited first
    // line is what calls for one pass here.
    QTest::newRow("empty lines only") << QByteArray("\r\n").repeated(2000) << 2 << 0 << true
                                      << int(TOnePass::NotDelimited);
}

void TestLoadInPieces::samePiecesAsOnePass()
{
    QFETCH(QByteArray, content);
    QFETCH(int, lineEnd);
    QFETCH(int, preSeeded);
    QFETCH(bool, stops);
    QFETCH(int, onePass);
    const QString path = Write(QStringLiteral("12345675.X01"), content);

    TdmAllPages dm;
    dm.sfX01.SetStructLineEnd(lineEnd);
    Parallel::SetThreadCount(1);
    // The reference load. The checks after it make sure that it really ran as one pass and threw
    // nothing; otherwise two equal failures would compare as a success.
    const TLoaded expected = Load(dm, path, preSeeded);
    QCOMPARE(dm.LoadRun.Parts, 1);
    QCOMPARE(dm.LoadRun.OnePass, Parallel::TOnePass::OneThread);
    QVERIFY(expected.error.isEmpty());
    QCOMPARE(expected.fatalMessage.contains(QStringLiteral("格式錯誤資料超過７０筆")), stops);
    QCOMPARE(expected.lines == 0, stops); // a stop closes the file

    Parallel::SetThreadCount(4);
    // The first three sizes are smaller than the file of every row, the last is larger than all of
    // them.
    for (qint64 pieceBytes : {1, 97, 1000, 1 << 20}) {
        Parallel::SetMinPieceBytes(pieceBytes);
        // A new module for each size, so that nothing from an earlier load can hide a difference.
        TdmAllPages pieces;
        pieces.sfX01.SetStructLineEnd(lineEnd);
        const TLoaded loaded = Load(pieces, path, preSeeded);
        // Small pieces are used unless the data calls for one pass; a file below 1 MiB is one piece.
        const Parallel::TOnePass why =
            pieceBytes == 1 << 20 ? Parallel::TOnePass::OnePiece : Parallel::TOnePass(onePass);
        // The reason is checked as well as the result: a load that always fell back to one pass
        // would give equal records and prove nothing about pieces.
        QVERIFY2(pieces.LoadRun.OnePass == why, Parallel::OnePassText(pieces.LoadRun.OnePass));
        QCOMPARE(pieces.LoadRun.Split(), why == Parallel::TOnePass::None);
        QCOMPARE(loaded.error, expected.error);
        QCOMPARE(loaded.fatalMessage, expected.fatalMessage);
        QCOMPARE(loaded.fatalCount, expected.fatalCount);
        QCOMPARE(loaded.fatal, expected.fatal);
        QCOMPARE(loaded.lines, expected.lines);
        QCOMPARE(loaded.recNo, expected.recNo);
        QCOMPARE(loaded.fieldsAfterLoad, expected.fieldsAfterLoad);
        QCOMPARE(loaded.records, expected.records);
    }
}

void TestLoadInPieces::oneFileAfterAnother()
{
    // The same module loads a file in pieces, then a file that one pass reads: its lines count from 1.
    const QString large = Write(QStringLiteral("large.X01"), Filing(500, 8, 5, "\r\n"));
    const QString small = Write(QStringLiteral("small.X01"), Filing(20, 9, 3, "\r\n"));
    TdmAllPages fresh;
    Parallel::SetThreadCount(1);
    const TLoaded expected = Load(fresh, small);

    Parallel::SetThreadCount(4);
    Parallel::SetMinPieceBytes(100);
    TdmAllPages dm;
    // The result is not needed; the call just leaves dm in the state that follows a load in
    // pieces.
    Load(dm, large);
    Parallel::SetThreadCount(1);
    const TLoaded loaded = Load(dm, small);
    QCOMPARE(loaded.fatalMessage, expected.fatalMessage);
    QCOMPARE(loaded.lines, expected.lines);
    QCOMPARE(loaded.records, expected.records);
}

// This main creates a QCoreApplication, so the test runs without a display. The include after it
// is needed because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestLoadInPieces)
#include "TestLoadInPieces.moc"
