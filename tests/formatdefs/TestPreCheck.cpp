/*
 * Runs the pre-check over small generated data files and two fixtures, and compares the result
 * code, the report text and the number of callbacks with fixed expectations. Helpers build
 * well-formed lines as piece lists, damage one piece at a time and join them into file content.
 * The content goes to a fresh file in a temporary directory, PreCheckDataFile reads it, and a
 * TCapture records what the callback delivers. The table definitions are loaded once, before the
 * test functions run, and shared by them. The last tests take the single-thread answer as the
 * reference and require the same answer when the file is split into pieces for several threads.
 */
#include "ParallelGuard.h"
#include "formatdefs/PreCheck.h"
#include "formatdefs/TableDefinitions.h"
#include "services/AppError.h"
#include "services/Parallel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {

// These two lines enclose the constraint findings of a report. Piece-count, length and structure
// findings stand above the frame, under kHead.
const QString kFrameTop = QStringLiteral("【00】   格式檢查錯誤");
const QString kFrameBottom = QStringLiteral("______________________________________________________________________");
// Opens a report that has structure, piece-count or length findings. A report with constraint
// findings alone starts with kFrameTop instead.
const QString kHead = QStringLiteral("錯誤代號0018 資料型態檢查不符:");

// Pieces of a well-formed line of each kind.
QStringList Header()
{
    // Splits into 13 pieces. Piece 2, A000000, is the key of the one card in table X00, and piece
    // 3 is a company name, which is also the place where the other kinds of line carry their 1 or
    // 2.
    return QStringLiteral("12345675|A000000|測試股份有限公司|A|03|1|1|會計室|王小明|李大同|02-23456789|"
                          "台北市中正區重慶南路一段1號|02-23456780")
        .split(u'|');
}

// Gives 24 pieces. The 1 in piece 3 selects table X01; the tests mostly alter piece 6, a text of
// up to 30 characters, and piece 16, the rate with a constraint.
QStringList Row1(const QString& serial = QStringLiteral("0000001"))
{
    // The parentheses make split work on the whole joined text; without them it would apply to the
    // last literal alone.
    return (QStringLiteral("12345675|") + serial +
            QStringLiteral("|1|3700|1|鍋爐設備|2|台|1130105|1130210|1130301|1130415|經字第1130001號|1|5000000|12.5|"
                           "625000|0|625000|0|0|113|117|114"))
        .split(u'|');
}

// Gives 28 pieces: four leading ones, then four groups of six that start with 1, 2, 3 and 4. The 2
// in piece 3 selects table X02.
QStringList Row2()
{
    // The serial is fixed at 0000002, so repeated rows of this kind share one serial and a finding
    // is told apart by its line number.
    return QStringLiteral("12345675|0000002|2|3700|1|625000|0|0|0|0|2|0|0|0|0|0|3|625000|0|0|0|0|4|0|0|0|0|0")
        .split(u'|');
}

// Piece i (from 1) replaced.
QStringList With(QStringList pieces, int i, const QString& value)
{
    // The number i must lie between 1 and the piece count, as in the field numbers of the
    // definitions: With(Row1(), 16, value) changes index 15. The list is a copy, so the caller's
    // list keeps its pieces.
    pieces[i - 1] = value;
    return pieces;
}

// Pieces behind the removed one move up by one place, so besides the count the meaning of later
// positions changes too. Without(Row1(), 24) drops the last piece and leaves the first 23 in
// place.
QStringList Without(QStringList pieces, int i)
{
    pieces.removeAt(i - 1);
    return pieces;
}

// Undoes the split exactly, empty pieces included.
QString Line(const QStringList& pieces) { return pieces.join(u'|'); }

// Ends each line, the last one too, and turns an empty list into empty text. It serves both for
// file content and for expected reports, so the comparisons also require CR LF after every report
// line.
QString Crlf(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

// qFatal ends the program, so the dereference below it is reached only with a loaded document.
// Going on without definitions would make the later tests fail for unrelated reasons.
QJsonObject Definitions()
{
    const std::optional<QJsonObject> document = LoadTableDefinitions();
    if (!document)
        qFatal("the embedded table definitions do not load");
    return *document;
}

// Records what the pre-check's callback delivers. Calls keeps counting over several runs with the
// same object, while Text and Sender hold the values of the latest call.
struct TCapture
{
    int Calls = 0;
    QString Text;
    // Starts as a non-null marker that is never dereferenced. Starting with nullptr would hide
    // whether the callback really passed a null sender.
    QObject* Sender = reinterpret_cast<QObject*>(1);
    TPreCheckErrorEvent Event()
    {
        // The lambda holds a pointer to this object, so the capture must stay at its address and
        // outlive the run that uses the event.
        return [this](QObject* sender, const QString& msg) {
            ++Calls;
            Text = msg;
            Sender = sender;
        };
    }
};

} // namespace

// QTest runs the private slots in the order declared, initTestCase first. A slot whose name ends
// in _data fills the table for the slot of the same name, which then runs once per row.
class TestPreCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void embeddedDocuments();
    void documentLayout_data();
    void documentLayout();
    void report_data();
    void report();
    void lineEnds_data();
    void lineEnds();
    void lfOnlyFixture();
    void checkFieldsOff();
    void tableGroups_data();
    void tableGroups();
    void notUtf8_data();
    void notUtf8();
    void byteOrderMarkSkipped();
    void nothingToCheck();
    void malformedDocument_data();
    void malformedDocument();
    void constraintMessages_data();
    void constraintMessages();
    void piecesAnswerAsOnePass_data();
    void piecesAnswerAsOnePass();
    void piecesWithCrLfAcrossReads();

private:
    QString WriteFile(const QByteArray& bytes);
    // Writes the bytes to a new file and checks it with the shared document. The default group X00
    // lets piece 3 of each line choose among X00, X01 and X02.
    int Run(const QByteArray& bytes, TCapture& capture, bool checkFields = true,
            const QString& group = QStringLiteral("X00"));

    // Result, report (null when none) and the text of an exception, for the file in the current thread setting.
    QString Answer(const QString& path, const QJsonObject& document, bool checkFields, const QString& group,
                   TPreCheckRun* run = nullptr);

    // Removes the directory and the files written into it when the test object is destroyed.
    QTemporaryDir m_dir;
    // Set once in initTestCase. A test that needs other tables builds its own document or changes
    // a copy, so the order of the tests does not matter to it.
    QJsonObject m_document;
    // Number of files written so far; it makes each file name unique.
    int m_files = 0;
};

void TestPreCheck::initTestCase()
{
    // A failed check here makes QTest skip the remaining tests, none of which could write its file
    // without the directory.
    QVERIFY(m_dir.isValid());
    m_document = Definitions();
}

QString TestPreCheck::WriteFile(const QByteArray& bytes)
{
    // Names run F1.X01, F2.X01 and so on, so no run meets content left by an earlier one.
    const QString path = m_dir.filePath(QStringLiteral("F%1.X01").arg(++m_files));
    QFile file(path);
    // The size comparison catches a partial write. The QFile is closed when the function returns,
    // which flushes its buffer before the caller opens the path for reading.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the test file");
    return path;
}

int TestPreCheck::Run(const QByteArray& bytes, TCapture& capture, bool checkFields, const QString& group)
{
    return PreCheckDataFile(WriteFile(bytes), &m_document, checkFields, group, capture.Event());
}

void TestPreCheck::embeddedDocuments()
{
    // The documents are compiled into x01core; a static link must still carry them.
    QVERIFY(QFile::exists(QStringLiteral(":/ZAD_Def_114")));
    QVERIFY(QFile::exists(QStringLiteral(":/ZAD_DEF_113")));
    QCOMPARE(m_document.value(QStringLiteral("defineYear")).toInt(), 114);
    QCOMPARE(m_document.value(QStringLiteral("fileFormat")).toString(), QStringLiteral("ZAD"));
    QCOMPARE(m_document.value(QStringLiteral("Description")).toString(),
             QStringLiteral("營利事業所得稅電子結算申報(完整定義)檔案格式"));
    // The tables for 113 and 114 must be equal, so expectations written against the 114 document
    // hold for the older one as well. An unknown resource name must yield no document rather than
    // an empty one.
    const std::optional<QJsonObject> previous = LoadTableDefinitions(kPreviousTableDefinitionsResource);
    QVERIFY(previous);
    QCOMPARE(previous->value(QStringLiteral("defineYear")).toInt(), 113);
    QCOMPARE(previous->value(QStringLiteral("tableDefinitions")), m_document.value(QStringLiteral("tableDefinitions")));
    QVERIFY(!LoadTableDefinitions(QStringLiteral("ZAD_Def_999")));
}

void TestPreCheck::documentLayout_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("card");
    QTest::addColumn<bool>("withSerialNo");
    // Length of each field in order; element i - 1 belongs to field number i. The list size also
    // fixes the number of pieces a line must have.
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<QString>("defaultAt3");
    QTest::newRow("X00") << QStringLiteral("X00") << QStringLiteral("A000000") << false
                         << QList<int>{8, 7, 30, 1, 2, 1, 1, 30, 30, 30, 20, 50, 20} << QString();
    QTest::newRow("X01") << QStringLiteral("X01") << QStringLiteral("serialNo") << true
                         << QList<int>{8, 7, 1, 4, 1, 30, 10, 2, 7, 7, 7, 7, 30, 1, 14, 6, 14, 14, 14, 14, 14, 3, 3, 3}
                         << QStringLiteral("1");
    // Four leading fields and four groups of six, a one-character field followed by five of 14,
    // make 28, the count quoted in the piece-count messages for X02.
    QList<int> x02{8, 7, 1, 4};
    for (int k = 0; k < 4; ++k)
        x02 << 1 << 14 << 14 << 14 << 14 << 14;
    QTest::newRow("X02") << QStringLiteral("X02") << QStringLiteral("serialNo") << true << x02 << QStringLiteral("2");
}

void TestPreCheck::documentLayout()
{
    QFETCH(QString, table);
    QFETCH(QString, card);
    QFETCH(bool, withSerialNo);
    QFETCH(QList<int>, lengths);
    QFETCH(QString, defaultAt3);
    const QJsonObject tables = m_document.value(QStringLiteral("tableDefinitions")).toObject();
    // QJsonObject returns its keys sorted, so the comparison does not depend on their order in the
    // document.
    QCOMPARE(tables.keys(), (QStringList{QStringLiteral("X00"), QStringLiteral("X01"), QStringLiteral("X02")}));
    const QJsonObject t = tables.value(table).toObject();
    QCOMPARE(t.value(QStringLiteral("comment")).toString(), QStringLiteral("X01投資設備或技術適用投資抵減稅額明細表"));
    QCOMPARE(t.value(QStringLiteral("subTableWithSerialNo")).toBool(), withSerialNo);
    const QJsonObject cards = t.value(QStringLiteral("subTables")).toObject();
    QCOMPARE(cards.keys(), QStringList{card});
    const QJsonObject defs = cards.value(card).toObject().value(QStringLiteral("definitions")).toObject();
    // Equal size together with a non-zero length found under every number from 1 up proves that
    // the numbering has no gap and no extra key.
    QCOMPARE(defs.size(), lengths.size());
    for (int i = 1; i <= lengths.size(); ++i) {
        const QJsonObject field = defs.value(QString::number(i)).toObject();
        QCOMPARE(field.value(QStringLiteral("length")).toInt(), lengths.at(i - 1));
        // isString fails for an absent key too, so this proves that the three keys are present and
        // not just that they have the right type.
        for (const char* key : {"comment", "fieldName", "defaultValue"})
            QVERIFY2(field.value(QLatin1String(key)).isString(), key);
        QVERIFY(field.value(QStringLiteral("required")).isBool());
        // Field 16 of X01 is the one field with a constraint. The constraint findings of the
        // report tests therefore all name that field.
        QCOMPARE(field.contains(QStringLiteral("constraint")), table == QStringLiteral("X01") && i == 16);
    }
    // An absent default reads as empty text, and QString compares null and empty as equal, so
    // QString() here stands for no default value.
    QCOMPARE(defs.value(QStringLiteral("2")).toObject().value(QStringLiteral("defaultValue")).toString(),
             table == QStringLiteral("X00") ? QStringLiteral("A000000") : QString());
    QCOMPARE(defs.value(QStringLiteral("3")).toObject().value(QStringLiteral("defaultValue")).toString(), defaultAt3);
    if (table == QStringLiteral("X01")) {
        const QJsonObject rate = defs.value(QStringLiteral("16")).toObject();
        QCOMPARE(rate.value(QStringLiteral("fieldName")).toString(), QStringLiteral("deductionRate"));
        QCOMPARE(rate.value(QStringLiteral("constraint")).toArray(), QJsonArray{QStringLiteral("FLOATALLLENGTH")});
        // Shows up in the constraint message as at most three integer digits and two decimals:
        // 12.5 fits, 1234 has four integer digits and 1.234 has three decimals.
        QCOMPARE(rate.value(QStringLiteral("decdefinition")).toString(), QStringLiteral("3.2"));
    }
}

void TestPreCheck::report_data()
{
    QTest::addColumn<QStringList>("lines");
    // Expected codes are 0 for passed, 1 for piece count, 2 for field length, 3 for structure and
    // 5 for constraint. Where kinds mix in one file, structure wins over piece count, piece count
    // over length, and length over constraint.
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("report"); // empty: no report

    // 26 letters and five digits, one character more than field 6 allows.
    const QString name31 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ12345");
    // Takes 90 bytes in UTF-8 but has 30 characters, so it fits only if lengths are counted in
    // characters.
    const QString chinese30 = QString(30, QChar(0x8A2D));
    // The placeholders are filled by chained calls: the first arg replaces %1 with the line
    // number, the second replaces %2 with the piece.
    const QString rateMsg = QStringLiteral("         媒體檔第%1行的第16欄位定義應為數字，其整數長度應小於或等於3，"
                                           "而小數的長度應小於或等於2，【%2】並未在定義範圍之內");

    QTest::newRow("all three kinds fit") << QStringList{Line(Header()), Line(Row1()), Line(Row2()),
                                                        Line(Row1(QStringLiteral("0000003")))}
                                         << 0 << QStringList{};
    // A file without content has no line at all, unlike an empty line, which is reported as a
    // structure finding.
    QTest::newRow("empty file") << QStringList{} << 0 << QStringList{};
    QTest::newRow("30 Chinese characters fit a 30-character field")
        << QStringList{Line(Header()), Line(With(Row1(), 6, chinese30)), Line(With(Header(), 3, chinese30))} << 0
        << QStringList{};
    QTest::newRow("01 card with 23 pieces")
        << QStringList{Line(Header()), Line(Without(Row1(), 24)), Line(Row2())} << 1
        << QStringList{kHead, QStringLiteral("第2行, 表號: X01, 流水號: 0000001: 欄位個數為:23, 與定義的24個欄位相異")};
    // A final separator adds an empty piece, so the header counts 14 instead of 13. Both findings
    // appear in one report, in line order.
    QTest::newRow("02 card with 27 pieces and header ending in |")
        << QStringList{Line(Header()) + u'|', Line(Without(Row2(), 5))} << 1
        << QStringList{kHead, QStringLiteral("第1行, 表號: X00, 流水號: A000000: 欄位個數為:14, 與定義的13個欄位相異"),
                       QStringLiteral("第2行, 表號: X02, 流水號: 0000002: 欄位個數為:27, 與定義的28個欄位相異")};
    // Piece 3 alone decides the table within the X00 group. A company called 1 therefore turns the
    // header into an X01 line, and its 13 pieces miss the 24 expected.
    QTest::newRow("company name 1 makes the header an 01 card")
        << QStringList{Line(With(Header(), 3, QStringLiteral("1"))), Line(Row1())} << 1
        << QStringList{kHead, QStringLiteral("第1行, 表號: X01, 流水號: A000000: 欄位個數為:13, 與定義的24個欄位相異")};
    QTest::newRow("piece-count mismatch hides constraint findings")
        << QStringList{Line(Header()), Line(With(Row1(), 16, QStringLiteral("1234"))), Line(Without(Row2(), 28))} << 1
        << QStringList{kHead, QStringLiteral("第3行, 表號: X02, 流水號: 0000002: 欄位個數為:27, 與定義的28個欄位相異")};
    // X00 looks up its card by the serial itself, and the document defines just A000000, so
    // A000001 is an unknown card and not merely a wrong value.
    QTest::newRow("header serial not A000000")
        << QStringList{Line(With(Header(), 2, QStringLiteral("A000001"))), Line(Row1())} << 3
        << QStringList{kHead, QStringLiteral("第1行, 表號: X00, 流水號: A000001 無此表定義")};
    // A 3 in piece 3 is neither 1 nor 2, so the line is looked up in X00, where its serial 0000001
    // is no known card.
    QTest::newRow("unknown kind falls to X00")
        << QStringList{Line(Header()), Line(With(Row1(), 3, QStringLiteral("3")))} << 3
        << QStringList{kHead, QStringLiteral("第2行, 表號: X00, 流水號: 0000001 無此表定義")};
    QTest::newRow("six-character serial is still checked")
        << QStringList{Line(Header()), Line(With(Row1(QStringLiteral("000001")), 6, name31)),
                       Line(Without(Row1(QStringLiteral("00003")), 24))}
        << 3
        << QStringList{kHead, QStringLiteral("第2行, 表號: X01, 流水號: 000001 流水號位數不足"),
                       QStringLiteral("第2行, 表號: X01, 流水號: 000001的第6欄位長度為:31, 比定義的長度30長"),
                       QStringLiteral("第3行, 表號: X01, 流水號: 00003 流水號位數不足"),
                       QStringLiteral("第3行, 表號: X01, 流水號: 00003: 欄位個數為:23, 與定義的24個欄位相異")};
    // Seven code units, not seven bytes: a surrogate pair counts two.
    QTest::newRow("serial numbers beyond ASCII")
        << QStringList{Line(Header()),
                       Line(Row1(QStringLiteral("000000中"))),
                       Line(Row1(QStringLiteral("00000中"))),
                       Line(Row1(QStringLiteral("00000é"))),
                       Line(Row1(QStringLiteral("00000😀"))),
                       Line(Row1(QStringLiteral("0000😀"))),
                       Line(Row1(QStringLiteral("000000é")))}
        << 3
        << QStringList{kHead, QStringLiteral("第3行, 表號: X01, 流水號: 00000中 流水號位數不足"),
                       QStringLiteral("第4行, 表號: X01, 流水號: 00000é 流水號位數不足"),
                       QStringLiteral("第6行, 表號: X01, 流水號: 0000😀 流水號位數不足")};
    QTest::newRow("abc, empty line and two pieces")
        << QStringList{Line(Header()), QStringLiteral("abc"), QString(), QStringLiteral("a|b"), Line(Row1())} << 3
        << QStringList{kHead, QStringLiteral("第2行, 表號, 流水號無此表定義"),
                       QStringLiteral("第3行, 表號, 流水號無此表定義"),
                       QStringLiteral("第4行, 表號, 流水號無此表定義")};
    QTest::newRow("rate 12.5 passes, 1234 and 1.234 do not")
        << QStringList{Line(Header()), Line(Row1()), Line(With(Row1(), 16, QStringLiteral("1234"))),
                       Line(With(Row1(), 16, QStringLiteral("1.234")))}
        << 5
        << QStringList{kFrameTop, rateMsg.arg(3).arg(QStringLiteral("1234")),
                       rateMsg.arg(4).arg(QStringLiteral("1.234")), kFrameBottom};
    // The leading blank and the comma must come back unchanged; trimming the piece first would
    // hide from the user what the file contains.
    QTest::newRow("constraint message shows the piece as read")
        << QStringList{Line(With(Row1(), 16, QStringLiteral(" 1,5")))} << 5
        << QStringList{kFrameTop, rateMsg.arg(1).arg(QStringLiteral(" 1,5")), kFrameBottom};
    QTest::newRow("31-character name")
        << QStringList{Line(Header()), Line(With(Row1(), 6, name31))} << 2
        << QStringList{kHead, QStringLiteral("第2行, 表號: X01, 流水號: 0000001的第6欄位長度為:31, 比定義的長度30長")};
    // 1000.00 breaks two rules at once: seven characters exceed the length 6, and four integer
    // digits exceed 3. Unlike a wrong piece count, a length finding does not suppress the framed
    // section.
    QTest::newRow("31 Chinese characters, rate too long and out of range")
        << QStringList{Line(With(Row1(), 6, chinese30 + QChar(0x5099))),
                       Line(With(Row1(), 16, QStringLiteral("1000.00")))}
        << 2
        << QStringList{kHead,
                       QStringLiteral("第1行, 表號: X01, 流水號: 0000001的第6欄位長度為:31, 比定義的長度30長"),
                       QStringLiteral("第2行, 表號: X01, 流水號: 0000001的第16欄位長度為:7, 比定義的長度6長"),
                       kFrameTop,
                       rateMsg.arg(2).arg(QStringLiteral("1000.00")),
                       kFrameBottom};
}

void TestPreCheck::report()
{
    QFETCH(QStringList, lines);
    QFETCH(int, result);
    QFETCH(QStringList, report);
    TCapture capture;
    QCOMPARE(Run(Crlf(lines).toUtf8(), capture), result);
    // However many findings there are, the report arrives in one call; a file without findings
    // causes no call.
    QCOMPARE(capture.Calls, report.isEmpty() ? 0 : 1);
    QCOMPARE(capture.Text, report.isEmpty() ? QString() : Crlf(report));
    // Sender is compared only after a call, since it otherwise still holds its marker.
    if (capture.Calls)
        QCOMPARE(capture.Sender, nullptr);
}

void TestPreCheck::lineEnds_data()
{
    QTest::addColumn<QString>("lineEnd");
    QTest::addColumn<bool>("finalLineEnd");
    QTest::newRow("CR LF") << QStringLiteral("\r\n") << true;
    QTest::newRow("LF") << QStringLiteral("\n") << true;
    QTest::newRow("CR") << QStringLiteral("\r") << true;
    QTest::newRow("LF, last line without end") << QStringLiteral("\n") << false;
    QTest::newRow("CR LF, last line without end") << QStringLiteral("\r\n") << false;
}

void TestPreCheck::lineEnds()
{
    QFETCH(QString, lineEnd);
    QFETCH(bool, finalLineEnd);
    // The third line is short: the line number shows where each line starts; a final line end adds no line.
    const QStringList lines{Line(Header()), Line(Row1()), Line(Without(Row2(), 28))};
    // join places line ends between lines only, so the last line stays unended unless the flag
    // adds one.
    QString text = lines.join(lineEnd);
    if (finalLineEnd)
        text += lineEnd;
    TCapture capture;
    QCOMPARE(Run(text.toUtf8(), capture), int(pcrPieceCount));
    QCOMPARE(capture.Text,
             Crlf({kHead, QStringLiteral("第3行, 表號: X02, 流水號: 0000002: 欄位個數為:27, 與定義的28個欄位相異")}));
}

void TestPreCheck::lfOnlyFixture()
{
    TCapture capture;
    const int result = PreCheckDataFile(QStringLiteral(X01_TEST_DATA_DIR "/lf_only.X01"), &m_document, true,
                                        QStringLiteral("X00"), capture.Event());
    QCOMPARE(result, int(pcrFieldLength));
    QCOMPARE(capture.Text,
             Crlf({kHead, QStringLiteral("第3行, 表號: X02, 流水號: 0000002的第6欄位長度為:15, 比定義的長度14長")}));
}

void TestPreCheck::checkFieldsOff()
{
    TCapture capture;
    // A 40-character name and a rate of 1234 would give a length and a constraint finding. With
    // field checks off both pass, because each line still has 24 pieces.
    const QStringList fitCount{Line(With(Row1(), 6, QString(40, u'x'))),
                               Line(With(Row1(), 16, QStringLiteral("1234")))};
    QCOMPARE(Run(Crlf(fitCount).toUtf8(), capture, false), int(pcrPassed));
    QCOMPARE(capture.Calls, 0);

    const QStringList wrongCount{Line(With(Row1(), 6, QString(40, u'x'))), Line(Without(Row1(), 24))};
    QCOMPARE(Run(Crlf(wrongCount).toUtf8(), capture, false), int(pcrPieceCount));
    QCOMPARE(capture.Text,
             Crlf({kHead, QStringLiteral("第2行, 表號: X01, 流水號: 0000001: 欄位個數為:23, 與定義的24個欄位相異")}));

    // Without a callback the result alone tells.
    QCOMPARE(PreCheckDataFile(WriteFile(Crlf(wrongCount).toUtf8()), &m_document, true, QStringLiteral("X00"), {}),
             int(pcrPieceCount));
}

void TestPreCheck::tableGroups_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message"); // after the heading line
    // A named group fixes the table, so the 7 in piece 3 no longer selects anything and is checked
    // as an ordinary one-character field.
    QTest::newRow("named table, serial from piece 2")
        << QStringLiteral("X01") << Line(With(Row1(), 3, QStringLiteral("7"))) << 0 << QString();
    // The same line passes in group X00. Here X01 is forced on it, so its 13 pieces are measured
    // against 24.
    QTest::newRow("named table, header line")
        << QStringLiteral("X01") << Line(Header()) << 1
        << QStringLiteral("第1行, 表號: X01, 流水號: A000000: 欄位個數為:13, 與定義的24個欄位相異");
    // The 1 in piece 3 turns group C00 into table C01, just as X00 becomes X01; the document
    // defines no such table.
    QTest::newRow("C00 group has no tables here")
        << QStringLiteral("C00") << Line(Row1()) << 3 << QStringLiteral("第1行, 表號: C01, 流水號: 0000001 無此表定義");
    // Without a group the table is piece 2 and the serial piece 3, whose length is not checked.
    QTest::newRow("no group, table from piece 2")
        << QString() << Line(With(With(Row1(), 2, QStringLiteral("X01")), 3, QStringLiteral("9"))) << 0 << QString();
    // The serial 9 has one character, yet the message is about the unknown table and not about a
    // short serial.
    QTest::newRow("no group, unknown table")
        << QString() << Line(With(With(Row1(), 2, QStringLiteral("ZZZ")), 3, QStringLiteral("9"))) << 3
        << QStringLiteral("第1行, 表號: ZZZ, 流水號: 9 無此表定義");
}

void TestPreCheck::tableGroups()
{
    QFETCH(QString, group);
    QFETCH(QString, line);
    QFETCH(int, result);
    QFETCH(QString, message);
    TCapture capture;
    QCOMPARE(Run(Crlf({line}).toUtf8(), capture, true, group), result);
    QCOMPARE(capture.Text, message.isEmpty() ? QString() : Crlf({kHead, message}));
}

void TestPreCheck::notUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A failed QVERIFY returns from the function at once, so without the fixture no row is added.
    QFile big5(QStringLiteral(X01_TEST_DATA_DIR "/big5.X01"));
    QVERIFY(big5.open(QIODevice::ReadOnly));
    QTest::newRow("Big5 file") << big5.readAll();
    // One valid line in front shows that bytes are validated beyond the start of the file.
    const QByteArray good = Crlf({Line(Header())}).toUtf8();
    // 0x80 may only follow a lead byte; after a line feed it begins nothing.
    QTest::newRow("stray continuation byte") << good + QByteArray("\x80\r\n");
    // C0 AF spells the slash in two bytes although one is enough, a form that UTF-8 forbids.
    QTest::newRow("overlong slash") << good + QByteArray("\xC0\xAF");
    // ED A0 80 would decode to U+D800, half of a surrogate pair, which UTF-8 does not allow on its
    // own.
    QTest::newRow("encoded surrogate") << good + QByteArray("\xED\xA0\x80");
    // E6 announces three bytes, but the file ends after two, so the error shows only at the end of
    // the input.
    QTest::newRow("cut off at the end") << good + QByteArray("\xE6\xB8");
    // Lines that would give findings (and debug lines) come well before the bad byte, in an earlier block.
    const QByteArray faulty = Crlf(QStringList(8000, Line(Without(Row1(), 5)))).toUtf8();
    // The shift binds tighter than the comparison, so this asks for more than 1,048,576 bytes.
    // Each line takes 143 bytes with its line end, and 8000 of them make 1,144,000.
    QVERIFY(faulty.size() > 1 << 20);
    QTest::newRow("findings, then a bad byte in a later block") << faulty + QByteArray("\xFF\r\n");
}

void TestPreCheck::notUtf8()
{
    QFETCH(QByteArray, bytes);
    TCapture capture;
    QCOMPARE(Run(bytes, capture), int(pcrNotUtf8));
    // Findings from lines before the bad byte must be dropped, since text that is not UTF-8 as a
    // whole gets only the result code and no report.
    QCOMPARE(capture.Calls, 0);
}

void TestPreCheck::byteOrderMarkSkipped()
{
    // With the mark kept, the business number would be nine characters long.
    TCapture capture;
    // Field 1 allows eight characters, so a kept mark would show up as a length finding and a
    // result other than 0.
    QCOMPARE(Run(QByteArray("\xEF\xBB\xBF") + Crlf({Line(Header()), Line(Row1())}).toUtf8(), capture), 0);
    QCOMPARE(capture.Calls, 0);
}

void TestPreCheck::nothingToCheck()
{
    TCapture capture;
    // This line gives a structure finding when it is checked, so a result of 0 with a null
    // document proves that the check did not take place.
    const QByteArray wrong = Crlf({QStringLiteral("abc")}).toUtf8();
    // A path without a file counts as passed; callers cannot tell it from a clean file by the
    // result.
    QCOMPARE(PreCheckDataFile(m_dir.filePath(QStringLiteral("missing.X01")), &m_document, true, QStringLiteral("X00"),
                              capture.Event()),
             0);
    QCOMPARE(PreCheckDataFile(WriteFile(wrong), nullptr, true, QStringLiteral("X00"), capture.Event()), 0);
    QCOMPARE(capture.Calls, 0);
    // An empty document knows no table.
    const QJsonObject empty;
    QCOMPARE(PreCheckDataFile(WriteFile(Crlf({Line(Row1())}).toUtf8()), &empty, true, QStringLiteral("X00"),
                              capture.Event()),
             int(pcrStructure));
    // The table is named X01 although the document is empty: the name comes from the group and
    // piece 3, before any lookup.
    QCOMPARE(capture.Text, Crlf({kHead, QStringLiteral("第1行, 表號: X01, 流水號: 0000001 無此表定義")}));
}

void TestPreCheck::malformedDocument_data()
{
    QTest::addColumn<QByteArray>("tables");
    // Each row spoils one part of X01, the table that the checked line selects. Such damage must
    // raise an exception, whereas an unknown table or card is a finding in the report.
    QTest::newRow("no subTableWithSerialNo")
        << QByteArray(R"({"X01": {"subTables": {"serialNo": {"definitions": {}}}}})");
    QTest::newRow("subTables not an object")
        << QByteArray(R"({"X01": {"subTableWithSerialNo": true, "subTables": []}})");
    QTest::newRow("card without definitions")
        << QByteArray(R"({"X01": {"subTableWithSerialNo": true, "subTables": {"serialNo": {}}}})");
    // Fields 1 and 3 exist but 2 does not, so the number of keys no longer matches the highest
    // field number.
    QTest::newRow("gap in the field numbers")
        << QByteArray(R"({"X01": {"subTableWithSerialNo": true, "subTables": {"serialNo": {"definitions":
           {"1": {"length": 8}, "3": {"length": 7}}}}}})");
    QTest::newRow("constraint not a list")
        << QByteArray(R"({"X01": {"subTableWithSerialNo": true, "subTables": {"serialNo": {"definitions":
           {"1": {"length": 8, "constraint": "NUMBER"}}}}}})");
}

void TestPreCheck::malformedDocument()
{
    QFETCH(QByteArray, tables);
    QJsonObject document;
    document.insert(QStringLiteral("tableDefinitions"), QJsonDocument::fromJson(tables).object());
    // Invalid JSON parses to an empty object, which would pass as a document without tables. This
    // catches a typing error in the rows above.
    QVERIFY(!document.value(QStringLiteral("tableDefinitions")).toObject().isEmpty());
    const QString path = WriteFile(Crlf({Line(Row1())}).toUtf8());
    QVERIFY_THROWS_EXCEPTION(EAppError, PreCheckDataFile(path, &document, true, QStringLiteral("X00"), {}));
    // A file that is not UTF-8 is answered as such, even when the bad bytes come after the line the
    // document fails on.
    const QString notUtf8 = WriteFile(Crlf({Line(Row1())}).toUtf8() + QByteArray(2 << 20, 'a') + "\xFF");
    // The 2 MiB of filler put the bad byte far behind the first line, so the document error is met
    // long before it. The encoding answer must still win over the exception.
    QCOMPARE(PreCheckDataFile(notUtf8, &document, true, QStringLiteral("X00"), {}), int(pcrNotUtf8));
}

void TestPreCheck::constraintMessages_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("range");         // "range" key, absent when empty
    QTest::addColumn<QString>("decdefinition"); // absent when empty
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message"); // after the nine blanks and "媒體檔第1行的第3"; empty: no finding

    // clang-format off
    QTest::newRow("ASCII") << QStringList{QStringLiteral("ASCII")} << QString() << QString() << QStringLiteral("ab中")
        << QStringLiteral("欄位定義應不得有全形字，【ab中】當中包含全形字元");
    // The blank between the two characters is half-width, and that one character is enough to
    // fail.
    QTest::newRow("NONASCII") << QStringList{QStringLiteral("NONASCII")} << QString() << QString()
        << QStringLiteral("中 文") << QStringLiteral("欄位定義應全為中文或全形字，【中 文】當中包含半形字元");
    // The trailing blank counts as a character that is not a digit; the piece is not trimmed
    // before the check.
    QTest::newRow("NUMBER") << QStringList{QStringLiteral("NUMBER")} << QString() << QString() << QStringLiteral("12 ")
        << QStringLiteral("欄位定義應為數字，【12 】當中包含非數字之字元");
    // Both keys are present, and the limits in the message, 1 and 12, come from the range and not
    // from 3.2.
    QTest::newRow("INTRANGE, range before decdefinition") << QStringList{QStringLiteral("INTRANGE")}
        << QStringLiteral("1..12") << QStringLiteral("3.2") << QStringLiteral("13")
        << QStringLiteral("欄位定義應為數字，並介於1到12之間，【13】並未在定義範圍之內");
    // Eleven digits against the 10 in front of the point of 10.4; the 4 plays no part in this
    // message.
    QTest::newRow("FLOATINTLENGTH") << QStringList{QStringLiteral("FLOATINTLENGTH")} << QString()
        << QStringLiteral("10.4") << QStringLiteral("12345678901")
        << QStringLiteral("欄位定義應為數字，其整數長度應小於或等於10，【12345678901】並未在定義範圍之內");
    // Six decimals against the 5 behind the point of 9.5; here the integer part of the definition
    // is left out.
    QTest::newRow("FLOATDECLENGTH") << QStringList{QStringLiteral("FLOATDECLENGTH")} << QString()
        << QStringLiteral("9.5") << QStringLiteral("1.123456")
        << QStringLiteral("欄位定義應為數字，其小數長度應小於或等於5，【1.123456】並未在定義範圍之內");
    QTest::newRow("passing piece") << QStringList{QStringLiteral("NUMBER")} << QString() << QString()
        << QStringLiteral("0012") << QString();
    // The first failing word stops the list; the message is the last word's.
    QTest::newRow("message of the last word") << QStringList{QStringLiteral("NUMBER"), QStringLiteral("FLOATALLLENGTH")}
        << QString() << QStringLiteral("3.2") << QStringLiteral("1.5")
        << QStringLiteral("欄位定義應為數字，其整數長度應小於或等於3，而小數的長度應小於或等於2，【1.5】並未在定義範圍之內");
    // A failing word that has no message of its own leaves no trace: the result is passed and the
    // callback is not called. The next row shows the same for a word the check does not know.
    QTest::newRow("INTEGER fails silently") << QStringList{QStringLiteral("INTEGER")} << QString() << QString()
        << QStringLiteral("1.5") << QString();
    QTest::newRow("unknown word fails silently") << QStringList{QStringLiteral("DATE")} << QString() << QString()
        << QStringLiteral("1140101") << QString();
    // clang-format on
}

void TestPreCheck::constraintMessages()
{
    QFETCH(QStringList, words);
    QFETCH(QString, range);
    QFETCH(QString, decdefinition);
    QFETCH(QString, value);
    QFETCH(QString, message);

    // Length 20 is above the longest value in the rows, 11 characters, so no length finding can
    // mix into the result.
    QJsonObject constrained{{QStringLiteral("length"), 20},
                            {QStringLiteral("constraint"), QJsonArray::fromStringList(words)}};
    if (!range.isEmpty())
        constrained.insert(QStringLiteral("range"), range);
    if (!decdefinition.isEmpty())
        constrained.insert(QStringLiteral("decdefinition"), decdefinition);
    // The first two fields exist to fit the business number and the serial, which puts the
    // constrained field at number 3, the number in the expected messages.
    const QJsonObject fields{{QStringLiteral("1"), QJsonObject{{QStringLiteral("length"), 8}}},
                             {QStringLiteral("2"), QJsonObject{{QStringLiteral("length"), 7}}},
                             {QStringLiteral("3"), constrained}};
    const QJsonObject card{{QStringLiteral("definitions"), fields}};
    const QJsonObject table{{QStringLiteral("subTableWithSerialNo"), true},
                            {QStringLiteral("subTables"), QJsonObject{{QStringLiteral("serialNo"), card}}}};
    // Naming the group T01 selects this table directly, without the choice by piece 3, which here
    // holds the value under test.
    const QJsonObject document{{QStringLiteral("tableDefinitions"), QJsonObject{{QStringLiteral("T01"), table}}}};

    TCapture capture;
    const QString path = WriteFile(Crlf({QStringLiteral("12345675|0000001|") + value}).toUtf8());
    const int result = PreCheckDataFile(path, &document, true, QStringLiteral("T01"), capture.Event());
    if (message.isEmpty()) {
        QCOMPARE(result, int(pcrPassed));
        QCOMPARE(capture.Calls, 0);
    } else {
        QCOMPARE(result, int(pcrConstraint));
        QCOMPARE(capture.Text, Crlf({kFrameTop, QStringLiteral("         媒體檔第1行的第3") + message, kFrameBottom}));
    }
}

namespace {

// Lines of every kind, with findings of every kind among them, each line ended by one of the line ends.
QByteArray MixedLines(int count, const QStringList& lineEnds, int faultEvery)
{
    // Exactly 30 characters, so it fits field 6; with one more character appended it becomes the
    // length fault.
    const QString chinese = QString(30, QChar(0x8A2D));
    const QStringList faults = {
        Line(Without(Row1(), 24)),                             // piece count
        Line(With(Row1(), 6, chinese + QChar(0x5099))),        // too long
        Line(With(Row1(), 16, QStringLiteral("1234"))),        // constraint
        Line(With(Row1(QStringLiteral("00001")), 6, chinese)), // short serial
        QStringLiteral("a|b"),                                 // structure
        QString(),                                             // empty line
        Line(With(Row1(), 3, QStringLiteral("3"))),            // unknown card
    };
    QString text = Line(Header()) + lineEnds.first();
    for (int i = 1; i < count; ++i) {
        // Odd indexes give an X01 row with the index as its serial, such as 0000013 for 13; even
        // ones give an X02 row.
        QString line = i % 2 ? Line(Row1(QString::number(i).rightJustified(7, u'0'))) : Line(Row2());
        // A faultEvery of 0 means no faults, and testing it first avoids a division by zero.
        if (faultEvery > 0 && i % faultEvery == 0)
            line = faults[(i / faultEvery) % faults.size()];
        text += line + lineEnds[i % lineEnds.size()];
    }
    return text.toUtf8();
}

} // namespace

void TestPreCheck::piecesAnswerAsOnePass_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("tables"); // a document of its own when not empty
    QTest::addColumn<int>("expected");      // what one pass answers, so that each row shows what it is for
    QTest::addColumn<int>("onePassReason"); // why pieces must not answer (TOnePass::None: they must)

    const QStringList crlf{QStringLiteral("\r\n")};
    const QByteArray bom("\xEF\xBB\xBF");
    const int split = int(Parallel::TOnePass::None);
    QTest::newRow("clean") << MixedLines(400, crlf, 0) << QByteArray() << 0 << split;
    // Changes the rate in all X01 rows; X02 rows do not contain that text and stay valid.
    QTest::newRow("constraint findings only")
        << MixedLines(400, crlf, 0).replace("|12.5|", "|1234|") << QByteArray() << 5 << split;
    // Only X01 rows end in 114. The added separator gives them an empty 25th piece, while the
    // header and the X02 rows keep their counts.
    QTest::newRow("piece counts only") << MixedLines(400, crlf, 0).replace("|114\r\n", "|114|\r\n") << QByteArray() << 1
                                       << split;
    QTest::newRow("findings of every kind") << MixedLines(600, crlf, 13) << QByteArray() << 3 << split;
    QTest::newRow("byte order mark") << bom + MixedLines(300, crlf, 17) << QByteArray() << 3 << split;
    // The last entry is LF followed by CR, which is not one line end but two, so it adds an empty
    // line that the pieces must count just as one pass does.
    QTest::newRow("CR, LF and CR LF mixed")
        << MixedLines(300, {QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\n\r")},
                      19)
        << QByteArray() << 3 << split;
    QTest::newRow("CR only") << MixedLines(300, {QStringLiteral("\r")}, 23) << QByteArray() << 3
                             << int(Parallel::TOnePass::OnePiece); // no LF to cut after
    // Cuts off the final CR LF, so the last piece ends without a line feed.
    QTest::newRow("no final line end") << MixedLines(300, crlf, 29).chopped(2) << QByteArray() << 3 << split;
    QTest::newRow("bad byte in a late line") << MixedLines(300, crlf, 0) + "\xFF\r\n" + MixedLines(50, crlf, 0)
                                             << QByteArray() << int(pcrNotUtf8) << int(Parallel::TOnePass::NotUtf8);
    QTest::newRow("sequence cut off at the end") << MixedLines(300, crlf, 31) + "\xE6\xB8" << QByteArray()
                                                 << int(pcrNotUtf8) << int(Parallel::TOnePass::NotUtf8);
    // The header's table is fine; the first amount row meets a table without its serial-number flag.
    const QByteArray badX02 = R"({"X00": {"subTableWithSerialNo": false, "subTables": {"A000000": {"definitions":
        {"1": {"length": 8}}}}}, "X01": {"subTableWithSerialNo": true, "subTables": {}}, "X02": {"subTables": {}}})";
    // -100 is no result code; it marks a row where the check must raise an exception.
    QTest::newRow("document error in a late line")
        << MixedLines(300, crlf, 0) << badX02 << -100 << int(Parallel::TOnePass::PieceFailed);
    // The piece fails on the document first, so the recorded reason is PieceFailed, while the
    // answer is still the one for a file that is not UTF-8.
    QTest::newRow("document error, then a bad byte")
        << MixedLines(300, crlf, 0) + "\xFF" << badX02 << int(pcrNotUtf8) << int(Parallel::TOnePass::PieceFailed);
}

QString TestPreCheck::Answer(const QString& path, const QJsonObject& document, bool checkFields, const QString& group,
                             TPreCheckRun* run)
{
    TCapture capture;
    try {
        const int result = PreCheckDataFile(path, &document, checkFields, group, capture.Event(), run);
        // Packs result, call count and report into one string, so one comparison covers all three.
        // The report is inserted last, so a percent sign in it cannot be taken for a placeholder.
        return QStringLiteral("%1 %2 %3").arg(result).arg(capture.Calls).arg(capture.Text);
    } catch (const EAppError& e) {
        // Keeps the exception text in the answer, so the pieces must raise the same error as one
        // pass and not just any error.
        return QStringLiteral("raised ") + e.Text();
    }
}

void TestPreCheck::piecesAnswerAsOnePass()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, tables);
    QFETCH(int, expected);
    QFETCH(int, onePassReason);
    // Works on a copy, since rows with tables of their own must not change the document that other
    // tests use.
    QJsonObject document = m_document;
    if (!tables.isEmpty()) {
        const QJsonObject definitions = QJsonDocument::fromJson(tables).object();
        QVERIFY(!definitions.isEmpty());
        document.insert(QStringLiteral("tableDefinitions"), definitions);
    }
    const QString path = WriteFile(content);

    const TParallelGuard defaults;
    // One thread gives the reference answers. They are taken for the full check, for field checks
    // off and for no group, because each takes a different path through the lines.
    Parallel::SetThreadCount(1);
    const QString onePass = Answer(path, document, true, QStringLiteral("X00"));
    const QString withoutFields = Answer(path, document, false, QStringLiteral("X00"));
    const QString noGroup = Answer(path, document, true, QString());
    if (expected == -100)
        QVERIFY(onePass.startsWith(QStringLiteral("raised ")));
    else
        QVERIFY2(onePass.startsWith(QString::number(expected) + u' '), qPrintable(onePass.left(200)));

    Parallel::SetThreadCount(4);
    // The regular rows take 83 bytes or more, so the first three minimums lie below one line,
    // where a cut has to be moved to a line end. 1000 makes room for several lines per piece.
    for (qint64 pieceBytes : {1, 7, 64, 1000}) {
        Parallel::SetMinPieceBytes(pieceBytes);
        TPreCheckRun run;
        QCOMPARE(Answer(path, document, true, QStringLiteral("X00"), &run), onePass);
        // Without this check a run that quietly fell back to one pass would match the reference
        // and prove nothing about pieces.
        QVERIFY2(run.Split.OnePass == Parallel::TOnePass(onePassReason), Parallel::OnePassText(run.Split.OnePass));
        QCOMPARE(run.Split.Split(), onePassReason == int(Parallel::TOnePass::None));
        // The flag is expected to be false for an exception as well as for bad bytes, so false
        // alone does not tell which of the two happened.
        QCOMPARE(run.ValidUtf8, expected != int(pcrNotUtf8) && expected != -100);
        QCOMPARE(Answer(path, document, false, QStringLiteral("X00")), withoutFields);
        QCOMPARE(Answer(path, document, true, QString()), noGroup);
    }
}

void TestPreCheck::piecesWithCrLfAcrossReads()
{
    // Pieces are read in 1 MiB blocks; here a CR LF is split between the first two blocks, and the findings
    // after it must keep their line numbers.
    QByteArray content = MixedLines(3000, {QStringLiteral("\r\n")}, 0);
    // Fills up to 1,048,575 bytes, so the CR is the last byte of the first block and the LF the
    // first byte of the second. Treating them as two line ends would raise later line numbers by
    // one.
    content += QByteArray((1 << 20) - 1 - content.size(), 'x') + "\r\n";
    // Confirms the position, since the test would pass without meaning anything if the CR LF lay
    // inside a block.
    QCOMPARE(content.indexOf("\r\n", (1 << 20) - 2), qsizetype((1 << 20) - 1));
    content += MixedLines(3000, {QStringLiteral("\r\n")}, 7);
    const QString path = WriteFile(content);
    const TParallelGuard defaults;
    Parallel::SetThreadCount(1);
    const QString onePass = Answer(path, m_document, true, QStringLiteral("X00"));
    // Result 3 with one call proves that there is a report whose line numbers can be compared.
    QVERIFY(onePass.startsWith(QStringLiteral("3 1 ")));
    Parallel::SetThreadCount(4);
    // Half the content as the minimum keeps the pieces large, unlike the tiny ones in the test
    // above, so that block reading inside a piece comes into play.
    Parallel::SetMinPieceBytes(content.size() / 2);
    QCOMPARE(Answer(path, m_document, true, QStringLiteral("X00")), onePass);
}

int RunPreCheckTests(int argc, char** argv)
{
    TestPreCheck test;
    // qExec returns 0 when no test failed, so a caller can combine this value with those of other
    // test classes.
    return QTest::qExec(&test, argc, argv);
}

#include "TestPreCheck.moc"
