// The record store: every record comes back byte for byte with its field ends and tag, after appending,
// in slices, after being taken by another store, and not after clearing; records from empty to 1 MiB,
// on both sides of the size where the ends get wider, with many fields and empty ones.
#include "records/RecordStore.h"
#include "records/StructFile.h"

#include <QRandomGenerator>
#include <QTest>
#include <vector>

namespace {

struct TRecord
{
    QByteArray Bytes;
    std::vector<qsizetype> Ends;
    quint8 Tag = 0;
};

// A record of `size` random bytes cut into `fields` fields; every third field is empty where it can be.
TRecord MakeRecord(qsizetype size, qsizetype fields, quint32 seed)
{
    QRandomGenerator random(seed);
    TRecord record;
    record.Bytes.resize(size);
    for (char& c : record.Bytes)
        c = static_cast<char>(random.bounded(256));
    qsizetype end = 0;
    for (qsizetype i = 0; i < fields; ++i) {
        if (i == fields - 1)
            end = size;
        else if (i % 3 != 2)
            end = std::min(size, end + random.bounded(int(2 * size / std::max<qsizetype>(1, fields)) + 2));
        record.Ends.push_back(end);
    }
    record.Tag = static_cast<quint8>(seed % 3);
    return record;
}

bool Holds(const TRecordStore& store, qsizetype index, const TRecord& record)
{
    if (store.View(index) != QByteArrayView(record.Bytes) || store.Tag(index) != record.Tag)
        return false;
    const TRecordStore::TEnds ends = store.Ends(index);
    if (ends.size() != qsizetype(record.Ends.size()))
        return false;
    for (qsizetype i = 0; i < ends.size(); ++i)
        if (ends[i] != record.Ends[std::size_t(i)])
            return false;
    return true;
}

} // namespace

class TestRecordStore : public QObject
{
    Q_OBJECT

private slots:
    void records_data();
    void records();
    void wideRecordInASet();
    void fitted_data();
    void fitted();
};

void TestRecordStore::records_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qsizetype>("fields");

    QTest::newRow("empty, no field") << qsizetype(0) << qsizetype(0);
    QTest::newRow("empty, empty fields") << qsizetype(0) << qsizetype(5);
    QTest::newRow("one byte") << qsizetype(1) << qsizetype(1);
    QTest::newRow("one byte, empty fields around it") << qsizetype(1) << qsizetype(4);
    QTest::newRow("65 535 bytes: two-byte ends") << qsizetype(65535) << qsizetype(30);
    QTest::newRow("65 536 bytes: four-byte ends") << qsizetype(65536) << qsizetype(30);
    QTest::newRow("1 MiB, larger than a block") << qsizetype(1 << 20) << qsizetype(200);
    QTest::newRow("3 MiB, larger than a large block") << qsizetype(3 << 20) << qsizetype(3);
    QTest::newRow("many fields") << qsizetype(40000) << qsizetype(20000);
    QTest::newRow("more fields than two bytes count") << qsizetype(70000) << qsizetype(70000);
}

void TestRecordStore::records()
{
    QFETCH(qsizetype, size);
    QFETCH(qsizetype, fields);

    // The record among small ones, so that it shares blocks with them, and again after them.
    std::vector<TRecord> records;
    for (quint32 i = 0; i < 40; ++i)
        records.push_back(i == 7 || i == 39 ? MakeRecord(size, fields, i) : MakeRecord(i * 37 % 300, i % 9, i));
    TRecordStore store;
    for (const TRecord& record : records) {
        if (record.Ends.size() % 2) {
            store.Append(record.Bytes, record.Ends, record.Tag);
        } else {
            const TRecordStore::TNewRecord room =
                store.AppendRoom(record.Bytes.size(), qsizetype(record.Ends.size()), record.Tag);
            std::memcpy(room.Bytes(), record.Bytes.constData(), std::size_t(record.Bytes.size()));
            for (std::size_t f = 0; f < record.Ends.size(); ++f)
                room.SetEnd(qsizetype(f), record.Ends[f]);
        }
    }
    QCOMPARE(store.Count(), qsizetype(records.size()));
    for (qsizetype i = 0; i < store.Count(); ++i)
        QVERIFY2(Holds(store, i, records[std::size_t(i)]), qPrintable(QString::number(i)));

    // A slice holds its records; clamped at both ends; it outlives the store it was taken from.
    std::vector<TRecordStore> slices;
    slices.push_back(store.Slice(5, 10));
    slices.push_back(store.Slice(-3, 5));
    slices.push_back(store.Slice(35, 100));
    slices.push_back(store.Slice(50, 5));
    QCOMPARE(slices[0].Count(), 10);
    QCOMPARE(slices[1].Count(), 5);
    QCOMPARE(slices[2].Count(), 5);
    QCOMPARE(slices[3].Count(), 0);

    // Taken by another store after its own records; the taken store is left empty and can be filled again.
    TRecordStore joined;
    const TRecord own = MakeRecord(10, 2, 99);
    joined.Append(own.Bytes, own.Ends, own.Tag);
    joined.Take(store);
    QCOMPARE(store.Count(), 0);
    joined.Append(own.Bytes, own.Ends, own.Tag); // into the joined store's own block
    QCOMPARE(joined.Count(), qsizetype(records.size()) + 2);
    QVERIFY(Holds(joined, 0, own));
    for (qsizetype i = 0; i < qsizetype(records.size()); ++i)
        QVERIFY2(Holds(joined, i + 1, records[std::size_t(i)]), qPrintable(QString::number(i)));
    QVERIFY(Holds(joined, joined.Count() - 1, own));
    store.Append(own.Bytes, own.Ends, own.Tag);
    QCOMPARE(store.Count(), 1);
    QVERIFY(Holds(store, 0, own));

    joined.Clear();
    QCOMPARE(joined.Count(), 0);
    for (qsizetype i = 0; i < 10; ++i)
        QVERIFY(Holds(slices[0], i, records[std::size_t(5 + i)]));
    for (qsizetype i = 0; i < 5; ++i) {
        QVERIFY(Holds(slices[1], i, records[std::size_t(i)]));
        QVERIFY(Holds(slices[2], i, records[std::size_t(35 + i)]));
    }
}

void TestRecordStore::fitted_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("none") << 0;
    QTest::newRow("part of the first large block") << 500;
    QTest::newRow("one large block and part of the next") << 10000;
}

void TestRecordStore::fitted()
{
    // A piece's store in large blocks, the last one partly filled: fitted, it still holds every record, so
    // do slices taken before, and it goes on taking records and being taken.
    QFETCH(int, count);
    std::vector<TRecord> records;
    TRecordStore store;
    store.ExpectBytes(8 << 20);
    for (int i = 0; i < count; ++i) {
        records.push_back(MakeRecord(200 + i % 150, 1 + i % 24, quint32(i)));
        store.Append(records.back().Bytes, records.back().Ends, records.back().Tag, quint32(i));
    }
    const TRecordStore slice = store.Slice(count / 2, count);
    store.Fit();
    store.Fit(); // a fitted store is left as it is
    QCOMPARE(store.Count(), qsizetype(count));
    for (int i = 0; i < count; ++i) {
        QVERIFY2(Holds(store, i, records[std::size_t(i)]), qPrintable(QString::number(i)));
        QCOMPARE(store.Word(i), quint32(i));
    }
    for (qsizetype i = 0; i < slice.Count(); ++i)
        QVERIFY(Holds(slice, i, records[std::size_t(count / 2 + i)]));

    const TRecord after = MakeRecord(300, 4, 7777);
    store.Append(after.Bytes, after.Ends, after.Tag);
    TRecordStore joined;
    joined.Take(store);
    QCOMPARE(joined.Count(), qsizetype(count) + 1);
    for (int i = 0; i < count; ++i)
        QVERIFY2(Holds(joined, i, records[std::size_t(i)]), qPrintable(QString::number(i)));
    QVERIFY(Holds(joined, count, after));
}

void TestRecordStore::wideRecordInASet()
{
    // A "|"-delimited record beyond 65 535 bytes: its fields come back whole after navigation, also the
    // one after a field too long for its width, and its stored form is every field padded.
    TStructRecord set;
    set.SetFieldDefineText({QStringLiteral("[WIDE]"), QStringLiteral("A,STRING,40000,a"),
                            QStringLiteral("B,STRING,10,b"), QStringLiteral("C,STRING,40000,c")});
    set.Loaded();
    const QByteArray a(39990, 'a');
    const QByteArray b = QByteArray("中").repeated(20); // 20 positions: too long for 10
    const QByteArray c(30000, 'c');
    set.AddGarbageData(1, "x|y|z|w");
    set.AddGarbageData(2, a + '|' + b + '|' + c);
    set.First();
    set.Next();
    QCOMPARE(set.FieldByName(QStringLiteral("A")).AsBytes(), a + QByteArray(10, ' '));
    QCOMPARE(set.FieldByName(QStringLiteral("B")).AsBytes(), b);
    QCOMPARE(set.FieldByName(QStringLiteral("C")).AsBytes(), c + QByteArray(10000, ' '));
    QCOMPARE(set.FieldByName(QStringLiteral("FromLineNo")).AsBytes(), QByteArray("2      "));
    QCOMPARE(set.CurrentRecordBytes(), a + QByteArray(10, ' ') + b + c + QByteArray(10000, ' ') + "2      ");
    set.Prior();
    QCOMPARE(set.FieldByName(QStringLiteral("C")).AsString(), QStringLiteral("z").leftJustified(40000));
}

QTEST_GUILESS_MAIN(TestRecordStore)
#include "TestRecordStore.moc"
