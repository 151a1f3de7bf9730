// The byte-level UTF-8 helpers against Qt's own decoding: validity, code-unit counts and cuts, and the
// block-wise readers across block boundaries.
#include "services/Utf8Bytes.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTest>
#include <algorithm>

namespace {

// Decoded the way the record engine decodes: an initial byte order mark stays.
QString Decoded(const QByteArray& bytes)
{
    // Without the flag Qt drops a leading U+FEFF, and a text that starts with one would come out
    // one unit shorter than its bytes say.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

// Joins `characters` random parts, so the result can be longer in bytes and in UTF-16 units than
// the number asked for; zero gives empty text. The parts cover each length of UTF-8 sequence:
// ASCII, é in two bytes, 公 in three, and an emoji in four bytes and two UTF-16 units.
QByteArray RandomText(QRandomGenerator& random, int characters)
{
    static const QStringList kParts = {
        QStringLiteral("a"),      QStringLiteral("|"),          QStringLiteral("7"),
        QStringLiteral(" "),      QStringLiteral("公"),         QStringLiteral("\u00e9"),
        QStringLiteral("\uFEFF"), QStringLiteral("\U0001F600"), QStringLiteral("\u3000")};
    QString text;
    for (int i = 0; i < characters; ++i)
        text += kParts.at(random.bounded(kParts.size()));
    return text.toUtf8();
}

// Takes int because values from 0x80 up would be a narrowing error in a braced list of signed
// char.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes.append(char(value));
    return bytes;
}

QStringList Lines(QIODevice& device)
{
    Utf8Bytes::TLineReader reader(device);
    QStringList lines;
    QByteArrayView line;
    // Each line is copied into a QString before the next call, so the result does not depend on
    // how long the view stays valid. Latin-1 turns each byte into one character, which keeps the
    // byte length comparable.
    while (reader.NextLine(line))
        lines << QString::fromLatin1(line);
    return lines;
}

} // namespace

// Qt Test runs the private slots in this order; a slot ending in _data supplies the rows for the
// slot of the same name. Expected values come mostly from Qt's own functions or from a plain byte
// loop, so the helpers are not measured against themselves.
class TestUtf8Bytes : public QObject
{
    Q_OBJECT
private slots:
    void validityAgreesWithQt();
    void countsPastALaneLimit();
    void validityOfDenseText();
    void countsAndCuts();
    void scanAcrossBlocks_data();
    void scanAcrossBlocks();
    void linesAcrossBlocks_data();
    void linesAcrossBlocks();
};

void TestUtf8Bytes::validityAgreesWithQt()
{
    // Every one- and two-byte sequence, and every lead of a longer one with edge values after it; each also
    // after an ASCII run and before one, so that the word-wise pass meets it at every position.
    QList<QByteArray> cases;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            cases << Bytes({a, b});
    // The values lie on both sides of the limits for a second byte: 0x80 to 0xBF in general, from
    // 0xA0 after E0, up to 0x9F after ED, from 0x90 after F0 and up to 0x8F after F4.
    const QList<int> edges = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (int lead = 0xC0; lead < 256; ++lead)
        for (int b : edges)
            for (int c : edges) {
                cases << Bytes({lead, b, c});
                for (int d : edges)
                    cases << Bytes({lead, b, c, d});
            }
    int invalid = 0;
    for (const QByteArray& bytes : cases) {
        const bool expected = QByteArrayView(bytes).isValidUtf8();
        invalid += !expected;
        // Within a group of sixteen the sequence starts at 0, 5, 0 and 13. After 29 bytes a
        // four-byte sequence takes positions 29 to 32 and so crosses from the second group into
        // the third. ASCII padding can neither complete nor break a sequence, so the verdict on
        // the bare bytes holds for the padded ones.
        for (int before : {0, 5, 16, 29}) {
            const QByteArray padded = QByteArray(before, 'x') + bytes + QByteArray(17, 'y');
            QVERIFY2(Utf8Bytes::IsValid(padded) == expected, bytes.toHex().constData());
        }
    }
    // Both verdicts must occur among the cases, or a function with a constant answer could pass.
    QVERIFY(invalid > 0 && invalid < cases.size());
}

// With "|" everywhere, 4080 bytes are 255 rounds of sixteen and fill each lane exactly; 4096 bytes
// are one round more, which would wrap a lane to 0 if it were not emptied in time. A step of 16
// puts all hits into one lane, and a step of 3 spreads them over the lanes.
void TestUtf8Bytes::countsPastALaneLimit()
{
    // Sixteen bytes at a time keep a count of up to 255 in each lane: lines of every "|" and of a few.
    for (const qsizetype size : {4079, 4080, 4081, 4096, 9000})
        for (const int every : {1, 3, 16}) {
            QByteArray line(size, 'x');
            for (qsizetype i = 0; i < size; i += every)
                line[i] = '|';
            QCOMPARE(Utf8Bytes::CountByte(line, '|'), line.count('|'));
        }
}

void TestUtf8Bytes::validityOfDenseText()
{
    // Sixteen bytes at a time are judged as a whole where they hold ASCII and two- and three-byte sequences:
    // runs of such sequences with other and broken ones among them, from every start, and a Chinese run with
    // each of its bytes replaced in turn.
    const QList<QByteArray> parts = {"a",
                                     "|",
                                     "\xC3\xA9",
                                     "\xE5\x85\xAC",
                                     "\xEF\xBC\x91",
                                     "\xEE\x80\x80",
                                     "\xE0\xA4\x85",
                                     "\xED\x9F\xBF",
                                     "\xF0\x9F\x98\x80",
                                     "\xE0\x80\x80",
                                     "\xED\xA0\x80",
                                     "\xC0\xAF",
                                     "\xC1\xBF",
                                     "\x80",
                                     "\xBF",
                                     "\xE5\x85",
                                     "\xC3",
                                     "\xF4\x90\x80\x80",
                                     "\xF5",
                                     "\xFF"};
    // A fixed seed makes a failing round come back on the next run.
    QRandomGenerator random(3);
    int invalid = 0;
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        const int count = random.bounded(40);
        const bool clean = round % 2 == 0; // a valid part only now and then breaks a run
        for (int i = 0; i < count; ++i) {
            // The first five parts are valid and at most three bytes long, so their order in the
            // list matters. Even rounds take 19 of 20 parts from them and get long valid runs; the
            // other draws take from the whole list, where the last eleven parts are broken.
            const int part = clean && random.bounded(20) > 0 ? random.bounded(5) : random.bounded(parts.size());
            bytes += parts.at(part);
        }
        // Starting at each byte shifts the text against the groups of sixteen and also begins
        // inside characters, where the stray continuation bytes make the tail invalid. The last
        // start is the empty tail, which is valid.
        for (qsizetype from = 0; from <= bytes.size(); ++from) {
            const QByteArrayView tail = QByteArrayView(bytes).sliced(from);
            const bool expected = tail.isValidUtf8();
            invalid += !expected;
            QVERIFY2(Utf8Bytes::IsValid(tail) == expected, tail.toByteArray().toHex().constData());
        }
    }
    QVERIFY(invalid > 0);

    // Sixteen characters of three bytes make 48 bytes, exactly three groups. A replaced byte does
    // not always break the text, as one continuation byte may stand in for another, so Qt decides
    // here too.
    const QByteArray run = QStringLiteral("源茂金屬工業有限公司財務部顏翰雅").toUtf8();
    for (qsizetype at = 0; at < run.size(); ++at)
        for (const int value : {0x41, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC2, 0xE0, 0xE5, 0xED, 0xF0, 0xFF}) {
            QByteArray bytes = run;
            bytes[at] = char(value);
            QVERIFY2(Utf8Bytes::IsValid(bytes) == QByteArrayView(bytes).isValidUtf8(), bytes.toHex().constData());
        }
}

void TestUtf8Bytes::countsAndCuts()
{
    QRandomGenerator random(9);
    for (int round = 0; round < 300; ++round) {
        const QByteArray bytes = RandomText(random, random.bounded(40));
        const QString text = Decoded(bytes);
        // An emoji counts as two units here, though it is one character and four bytes.
        QCOMPARE(Utf8Bytes::Utf16Length(bytes), text.size());
        QCOMPARE(Utf8Bytes::IsAscii(bytes),
                 std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 128; }));
        // A byte search is enough for "|", because in UTF-8 no byte of a longer sequence is below
        // 0x80.
        QList<qsizetype> bars;
        for (qsizetype at = bytes.indexOf('|'); at >= 0; at = bytes.indexOf('|', at + 1))
            bars << at;
        QList<qsizetype> found;
        Utf8Bytes::ForEachByte(bytes, '|', [&](qsizetype at) {
            found << at;
            return true;
        });
        QCOMPARE(found, bars);
        QCOMPARE(Utf8Bytes::CountByte(bytes, '|'), bars.size());
        // The pieces of the split, at most `most` of them, each ASCII exactly when its text is.
        const QList<QByteArray> split = bytes.isEmpty() ? QList<QByteArray>() : bytes.split('|');
        // QByteArray::split gives one empty piece for empty input, but CutPieces is to give none,
        // hence the special case above. With `most` at 2, "a||b" gives "a" and an empty piece; the
        // rest is left out, not joined to the last piece.
        for (qsizetype most : {1, 2, 3, 7, 64}) {
            std::vector<Utf8Bytes::TPiece> pieces(static_cast<std::size_t>(most));
            const qsizetype count = Utf8Bytes::CutPieces(bytes, '|', pieces.data(), most);
            QCOMPARE(count, std::min<qsizetype>(most, split.size()));
            for (qsizetype k = 0; k < count; ++k) {
                const QByteArray piece = bytes.mid(pieces[k].From, pieces[k].Size);
                QCOMPARE(piece, split[k]);
                QCOMPARE(pieces[k].Ascii, Utf8Bytes::IsAscii(piece));
            }
        }
        // Up to three line ends go in at random byte positions, even inside a character, as the
        // search looks at single bytes and does not need valid UTF-8.
        QByteArray withEnds = bytes;
        for (int k = random.bounded(4); k > 0; --k)
            withEnds.insert(random.bounded(withEnds.size() + 1), random.bounded(2) ? '\r' : '\n');
        for (qsizetype from = 0; from <= withEnds.size(); ++from) {
            const qsizetype cr = withEnds.indexOf('\r', from);
            const qsizetype lf = withEnds.indexOf('\n', from);
            // The nearer of the two ends, or -1 when there is neither: cr 7 and lf 3 give 3, cr -1
            // and lf 3 give 3 as well.
            const qsizetype first = cr < 0 ? lf : lf < 0 ? cr : std::min(cr, lf);
            QCOMPARE(Utf8Bytes::FindLineEnd(withEnds.constData(), from, withEnds.size()), first);
        }
        qsizetype tail = bytes.size();
        // The cast matters where char is signed: bytes from 0x80 up would be negative and pass as
        // ASCII. For "公ab" the loop stops at 3, for pure ASCII at 0.
        while (tail > 0 && uchar(bytes[tail - 1]) < 0x80)
            --tail;
        QCOMPARE(Utf8Bytes::AsciiTailStart(bytes), tail);
        QCOMPARE(Utf8Bytes::ToText(bytes), text);
        for (qsizetype units = 0; units <= text.size() + 1; ++units) {
            const QString left = text.left(units);
            // A cut between the two halves of a surrogate pair has no place in the bytes and is
            // expected as -1. For "a" and an emoji, 0 to 4 units give 0, 1, -1, 5 and 5; the last
            // asks for more than there is and gets the end.
            const qsizetype expected = !left.isEmpty() && left.back().isHighSurrogate() ? -1 : left.toUtf8().size();
            QCOMPARE(Utf8Bytes::UnitsEnd(bytes, 0, units), expected);
        }
    }
}

void TestUtf8Bytes::scanAcrossBlocks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    const qsizetype block = Utf8Bytes::kBlockSize;
    const QByteArray han = QStringLiteral("公").toUtf8();
    const QByteArray emoji = QStringLiteral("\U0001F600").toUtf8();
    // 公 is split 1+2 and 2+1, and at offset 3 ends exactly with the block; the emoji is split 1+3,
    // 2+2 and 3+1.
    for (int offset = 1; offset <= 3; ++offset) {
        const QByteArray lead(block - offset, 'a');
        QTest::addRow("three bytes, %d before the block end", offset) << lead + han + "z" << true;
        QTest::addRow("four bytes, %d before the block end", offset) << lead + emoji << true;
    }
    QTest::newRow("cut off at the end of the file") << QByteArray(block + 5, 'a') + han.left(2) << false;
    QTest::newRow("bad byte in the second block") << QByteArray(block + 5, 'a') + "\xC0\xAF" + "tail" << false;
    // "\xE4" and "abc" stay separate literals, since a hex escape would take in the letters a, b
    // and c. The lead is the last byte of its block, so the fault shows only with the next one.
    QTest::newRow("lead without its bytes at a block end") << QByteArray(block - 1, 'a') + "\xE4" + "abc" << false;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("line end before a character across the block end")
        << QByteArray(block - 2, 'a') + "\n" + han + "\r\n" + han << true;
    QTest::newRow("bad byte on a late line") << QByteArray(block + 5, 'a') + "\r\nok\r\n\xFF\r\n" << false;
    QTest::newRow("cut off after a line end") << QByteArray("a\r\n") + han.left(1) << false;
}

void TestUtf8Bytes::scanAcrossBlocks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QByteArray seen;
    // The bytes are collected for invalid input too: the scan must hand on what follows a fault,
    // such as "tail" in the second block.
    const Utf8Bytes::TScanResult result = Utf8Bytes::ScanUtf8(buffer, [&seen](QByteArrayView b) { seen += b; });
    QCOMPARE(result.Valid, valid);
    QCOMPARE(result.Valid, QByteArrayView(bytes).isValidUtf8());
    QVERIFY(!result.ReadFailed);
    QCOMPARE(seen, bytes);

    // The line reader judges the bytes the same way while it cuts lines, whether or not all lines are read.
    for (int linesRead : {-1, 0, 1}) {
        QBuffer again(&bytes);
        QVERIFY(again.open(QIODevice::ReadOnly));
        Utf8Bytes::TLineReader reader(again, true);
        QByteArrayView line;
        QByteArray joined;
        int count = 0;
        // The count is tested before NextLine, so with 0 no line is cut at all.
        while ((linesRead < 0 || count < linesRead) && reader.NextLine(line)) {
            joined += line.toByteArray() + '\n';
            ++count;
        }
        // Must come before Valid(): after one line or none, a bad byte further on has not been met
        // yet.
        reader.ReadToEnd();
        QCOMPARE(reader.Valid(), valid);
        QVERIFY(!reader.ReadFailed());
        if (linesRead < 0) {
            // The loop above put LF after each line, so the expected bytes get the same form, with
            // a last LF added if missing. The rows hold no lone CR, so replacing CR LF is enough.
            QByteArray expected = bytes;
            expected.replace("\r\n", "\n");
            if (!expected.isEmpty() && !expected.endsWith('\n'))
                expected += '\n';
            QCOMPARE(joined, expected);
        }
    }
}

void TestUtf8Bytes::linesAcrossBlocks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    const qsizetype block = Utf8Bytes::kBlockSize;
    // One character short of a block, so that the byte after it is the last of the first block. A
    // CR there must be matched with an LF that arrives only with the next block, or an empty line
    // would appear between the two.
    const QString a(block - 1, u'a');
    const QByteArray aBytes = a.toLatin1();
    QTest::newRow("CR LF across a block end") << aBytes + "\r\nb\r\n" << QStringList{a, QStringLiteral("b")};
    QTest::newRow("CR at a block end, then text") << aBytes + "\rb" << QStringList{a, QStringLiteral("b")};
    QTest::newRow("CR ends the file") << aBytes + "\r" << QStringList{a};
    // The ends are CR LF, CR LF, LF and CR: LF followed by CR counts as two ends, which gives the
    // three empty lines between x and y.
    QTest::newRow("empty lines kept") << QByteArray("x\r\n\r\n\n\ry")
                                      << QStringList{QStringLiteral("x"), QString(), QString(), QString(),
                                                     QStringLiteral("y")};
    QTest::newRow("no line end") << QByteArray("only") << QStringList{QStringLiteral("only")};
    const QString longLine(10000, u'c');
    QTest::newRow("CR-only ends of long lines")
        << (longLine + u'\r' + longLine + u'\r').toLatin1() << QStringList{longLine, longLine};
    QTest::newRow("line longer than a block")
        << QByteArray(3 * block, 'd') + "\nz" << QStringList{QString(3 * block, u'd'), QStringLiteral("z")};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
}

void TestUtf8Bytes::linesAcrossBlocks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(Lines(buffer), lines);
}

QTEST_GUILESS_MAIN(TestUtf8Bytes)
#include "TestUtf8Bytes.moc"
