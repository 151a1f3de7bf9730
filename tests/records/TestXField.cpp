// A field of a record set showing its piece of a "|"-delimited record: the piece stays where it is and the
// padding blanks are only counted, yet every reading of the value is that of the padded bytes.
#include "records/StructFile.h"

#include <QTest>
#include <algorithm>
#include <memory>

namespace {

// Widths 8, 7, 1, 4, 5.
const QStringList kCardText = {
    QStringLiteral("[CARD]"),           QStringLiteral("R_01,String,8,甲"), QStringLiteral("R_02,String,7,乙"),
    QStringLiteral("R_03,String,1,丙"), QStringLiteral("A_00,String,4,丁"), QStringLiteral("A_22,String,5,戊"),
};

// The second record is the line under test: First() shows the five letters and Last() the given
// line. The caller owns the set and must keep it for as long as it uses a field taken from it.
std::unique_ptr<TStructRecord> CardWith(const QByteArray& line)
{
    auto set = std::make_unique<TStructRecord>();
    set->SetFieldDefineText(kCardText);
    set->Loaded();
    set->AddGarbageData(1, QByteArrayLiteral("a|b|c|d|e")); // decides the delimited form
    set->AddGarbageData(2, line);
    return set;
}

// Counts characters, not bytes, and leaves a text longer than the width uncut: "a" at width 8
// becomes the letter and seven blanks.
QString Pad(const QString& text, int width) { return text.leftJustified(width, u' '); }

// QString::compare promises only the sign of its result, so both sides of a comparison are brought
// to -1, 0 or 1.
int Sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

} // namespace

class TestXField : public QObject
{
    Q_OBJECT
private slots:
    void paddedPieces_data();
    void paddedPieces();
    void valueSetOnAShownField();
};

void TestXField::paddedPieces_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("asString");
    QTest::addColumn<qint64>("asNumber");

    QTest::newRow("short number") << QByteArray("12|2|3|4|5") << 0 << QStringLiteral("12      ") << qint64(12);
    // Reading a number stops at the inner blank, so the 4 after it does not count.
    QTest::newRow("minus and blank inside")
        << QByteArray("1|-3 4|3|4|5") << 1 << QStringLiteral("-3 4   ") << qint64(-3);
    QTest::newRow("leading blanks") << QByteArray("1|2|3|  7|5") << 3 << QStringLiteral("  7 ") << qint64(7);
    QTest::newRow("exactly the width") << QByteArray("1|2|3|4|12345") << 4 << QStringLiteral("12345") << qint64(12345);
    QTest::newRow("longer than the width")
        << QByteArray("1|2|3|4|1234567") << 4 << QStringLiteral("1234567") << qint64(1234567);
    QTest::newRow("empty piece") << QByteArray("1||3|4|5") << 1 << QStringLiteral("       ") << qint64(0);
    // Two characters need six blanks to reach width 8, although they already take six bytes in
    // UTF-8; padding by bytes would add only two.
    QTest::newRow("Chinese, padded by characters")
        << QStringLiteral("公司|2|3|4|5").toUtf8() << 0 << QStringLiteral("公司      ") << qint64(0);
    // Full-width digits are not ASCII digits and read as 0.
    QTest::newRow("full-width digits") << QStringLiteral("1|2|3|１２|5").toUtf8() << 3 << QStringLiteral("１２  ")
                                       << qint64(0);
}

void TestXField::paddedPieces()
{
    QFETCH(QByteArray, line);
    QFETCH(int, index);
    QFETCH(QString, asString);
    QFETCH(qint64, asNumber);
    const auto set = CardWith(line);
    set->Last();
    const TXField& field = set->FieldByIndex(index);

    const TXField::TPaddedView view = field.PaddedView();
    QCOMPARE(view.bytes.toByteArray() + QByteArray(view.pad, ' '), asString.toUtf8());
    const QByteArray bytes = asString.toUtf8();
    // Where char is signed, the bytes of a multi-byte UTF-8 character are negative, so one Chinese
    // character makes the expected answer false.
    QCOMPARE(field.IsAsciiValue(), std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0; }));
    QCOMPARE(field.AsNumber(), asNumber);
    // Compared as its padded text, against shorter, equal, longer and differing texts.
    const QStringList others{asString,
                             asString.trimmed(),
                             asString + u' ',
                             asString + u'0',
                             QString(),
                             asString.left(asString.size() - 1) + u'!',
                             asString.left(1) + QStringLiteral("\u4E00")};
    for (const QString& other : others)
        QCOMPARE(Sign(field.CompareAsString(other)), Sign(asString.compare(other)));
    QCOMPARE(field.AsString(), asString);
    QCOMPARE(field.AsBytes(), asString.toUtf8());

    // The next record shown is read afresh, and coming back gives the same value.
    set->First();
    // The same field reference follows the current record: index 1 now shows "b" and six blanks,
    // its width being 7.
    QCOMPARE(field.AsString(), Pad(QStringLiteral("abcde").mid(index, 1), field.DataLen()));
    set->Last();
    QCOMPARE(field.AsString(), asString);
}

void TestXField::valueSetOnAShownField()
{
    // No Last() is needed here: the line added last is already the current record.
    const auto set = CardWith(QByteArray("12|2|3|4|5"));
    TXField& field = set->FieldByIndex(0);
    QCOMPARE(field.PaddedView().pad, 6);
    field.SetAsString(QStringLiteral("99"));
    QCOMPARE(field.PaddedView().bytes, QByteArrayView("99"));
    // A value that was set carries no pad count, yet AsString still fills it up to the width of 8.
    QCOMPARE(field.PaddedView().pad, 0);
    QCOMPARE(field.AsString(), QStringLiteral("99      "));
    QCOMPARE(field.CompareAsString(QStringLiteral("99      ")), 0);
    QCOMPARE(field.AsNumber(), 99);
    // Moving away and back drops the value that was set, and the field shows the record's own
    // piece again.
    set->First();
    set->Last();
    QCOMPARE(field.AsString(), QStringLiteral("12      "));
}

QTEST_GUILESS_MAIN(TestXField)
#include "TestXField.moc"
