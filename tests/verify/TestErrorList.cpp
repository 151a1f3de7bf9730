// The framed error list text, its save, and the plain-or-enciphered decision.
#include "ParallelGuard.h"
#include "services/Parallel.h"
#include "services/Platform.h"
#include "verify/ErrorListText.h"
#include "verify/PlainFileCheck.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Pins the exact results of ComposeErrorList, SaveErrorListFile, MessageBoardShownText and
// PlainFileCheck by comparing whole strings, bytes or verdicts. Qt Test runs the private slots
// itself; where a slot has a namesake ending in _data, that one fills a table first and the test
// then runs once per row. The composing tests share heading() and split the text at CR LF, so they
// rely on fixed line positions: ten lines stand before the body. The file tests each work in a
// fresh temporary directory, so no file passes from one test or row to the next.
class TestErrorList : public QObject
{
    Q_OBJECT
private slots:
    void framing();
    void kindTitle_data();
    void kindTitle();
    void bodyLineEnds();
    void saveCodePage950();
    void saveKeepsWhatCodePage950Lacks();
    void boardShowsFirstLines_data();
    void boardShowsFirstLines();
    void plainFileCheck_data();
    void plainFileCheck();
};

namespace {
// The values can be traced into the expected lines of framing(): 115 and 0 print as 115.00, 115
// and 415 as 1150415 with the month padded to two digits, "1150307" as 115/03/07, and "114" in
// full-width digits.
ErrorListHeading heading()
{
    return ErrorListHeading{QStringLiteral("12345675"), QStringLiteral(".X01"), QStringLiteral("114"), 115, 0, 115, 415,
                            QStringLiteral("1150307")};
}

// The ideographic space at the end is part of the line, so an editor that trims trailing blanks or
// a change to a plain space would break the comparison.
const QString kSeparator = QStringLiteral("  ") + QString(92, u'=') + QChar(0x3000);
} // namespace

void TestErrorList::framing()
{
    // An empty body adds no line of its own, which leaves two separators next to each other at
    // indexes 9 and 10.
    const QString text = ComposeErrorList(QString(), QStringLiteral("1"), 0, heading());
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // clang-format off
    const QStringList expected{
        QString(),
        QStringLiteral("　") + QString(42, u' ') + QStringLiteral("１１４年度興建、營運及防治污染設備或技術適用投資抵減稅額明細媒體申報審核異常清單"),
        QStringLiteral("　") + QString(36, u' ') + QStringLiteral("【﹝一﹞資料格式錯誤】"),
        QStringLiteral("　媒申檔案：12345675.X01") + QString(89, u' ') + QStringLiteral("版本：115.00 1150415"),
        QStringLiteral("　　　　　　") + QString(63, u' ') + QStringLiteral("列印日期：115/03/07"),
        QStringLiteral("  統一編號： 12345675"),
        kSeparator,
        QStringLiteral("　錯誤代號　　錯誤原因"),
        QStringLiteral("　　　　　　　檔案資料內容"),
        kSeparator,
        // an empty body: the footer follows at once
        kSeparator,
        QString(14, u' ') + QStringLiteral("合計錯誤項目： 0"),
        kSeparator,
        QString(10, u' ') + QStringLiteral("貴公司所申報之１１４年度興建、營運及防治污染設備或技術適用投資抵減稅額明細媒體申報檔案，經審核結果發現上述錯誤，請釐正之後，再重新執行本項審核系統。"),
        QString(), // after the last CR LF
    };
    // clang-format on
    QCOMPARE(lines, expected);
}

void TestErrorList::kindTitle_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::newRow("1") << "1" << QStringLiteral("【﹝一﹞資料格式錯誤】");
    QTest::newRow("2") << "2" << QStringLiteral("【﹝二﹞資料內容錯誤】");
    // An empty kind gets the same title as "2", so a missing kind does not fail.
    QTest::newRow("empty") << "" << QStringLiteral("【﹝二﹞資料內容錯誤】");
}

void TestErrorList::kindTitle()
{
    QFETCH(QString, kind);
    QFETCH(QString, title);
    // The body is empty while the count is 3: the total in the footer comes from the argument and
    // is not counted from the body.
    const QStringList lines = ComposeErrorList(QString(), kind, 3, heading()).split(QStringLiteral("\r\n"));
    QVERIFY(lines.at(2).endsWith(title));
    // Index 11 holds the total only because the body is empty; each body line would push it down
    // by one.
    QCOMPARE(lines.at(11), QString(14, u' ') + QStringLiteral("合計錯誤項目： 3"));
}

void TestErrorList::bodyLineEnds()
{
    // Entries end with a bare CR, detail lines with CR LF; trailing blanks and empty lines stay.
    const QString body = QStringLiteral(" 《AD06》   msg \r\r\n   detail  \r\n\r");
    const QStringList lines = ComposeErrorList(body, QStringLiteral("2"), 1, heading()).split(QStringLiteral("\r\n"));
    // The bare CR after "msg " and the one at the very end each become a full line end. The CR LF
    // that follows the first then closes an empty line, and the last CR gives the empty line
    // before the separator.
    QCOMPARE(lines.mid(10, 5), QStringList({QStringLiteral(" 《AD06》   msg "), QString(),
                                            QStringLiteral("   detail  "), QString(), kSeparator}));
}

void TestErrorList::saveCodePage950()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("12345675_Error.TXT"));
    const QString text =
        ComposeErrorList(QStringLiteral("　第　   5　行【12345675.X01】檔案： 資料內容無法對應到正確媒申格式\r\n"),
                         QStringLiteral("1"), 1, heading());
    QFile::remove(path);
    QCOMPARE(SaveErrorListFile(path, text), SavedEncoding::Ansi);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Text that fits the code page is saved without a byte order mark; the UTF-8 save in the next
    // test starts with one.
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    bool valid = false;
    QCOMPARE(Platform::FromAnsi(bytes, &valid), text); // exactly the text shown
    QVERIFY(valid);
    QVERIFY(bytes.contains(Platform::ToAnsi(QStringLiteral("資料內容無法對應到正確媒申格式"))));
}

void TestErrorList::saveKeepsWhatCodePage950Lacks()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.TXT"));
    // U+20000 has no code page 950 form, and this one character moves the whole file to UTF-8
    // instead of being replaced.
    const QString text = QStringLiteral("名稱：\U00020000公司\r\n");
    QCOMPARE(SaveErrorListFile(path, text), SavedEncoding::Utf8);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("\xEF\xBB\xBF") + text.toUtf8());
}

void TestErrorList::boardShowsFirstLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<QString>("shown");
    const QString notice = QStringLiteral(" 行未顯示，請按「存檔」儲存完整的訊息清單。\r\n");
    QTest::newRow("short") << QStringLiteral("a\r\nb\r\n") << 3 << QStringLiteral("a\r\nb\r\n");
    QTest::newRow("exactly the limit") << QStringLiteral("a\r\nb\r\nc\r\n") << 3 << QStringLiteral("a\r\nb\r\nc\r\n");
    QTest::newRow("one more") << QStringLiteral("a\r\nb\r\nc\r\nd\r\n") << 3
                              << QStringLiteral("a\r\nb\r\nc\r\n……以下尚有 1") + notice;
    // A last line without a line end still counts: five lines less the three shown leaves 2. The
    // kept lines retain their LF, while the notice ends with CR LF.
    QTest::newRow("last line without its end")
        << QStringLiteral("a\nb\nc\nd\ne") << 3 << QStringLiteral("a\nb\nc\n……以下尚有 2") + notice;
}

void TestErrorList::boardShowsFirstLines()
{
    QFETCH(QString, text);
    QFETCH(int, maxLines);
    QFETCH(QString, shown);
    QCOMPARE(MessageBoardShownText(text, maxLines), shown);
}

void TestErrorList::plainFileCheck_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("plain");
    QTest::newRow("delimited, same number") << QByteArray("12345675|A000000|x|y\r\n") << true;
    QTest::newRow("delimited, LF only") << QByteArray("12345675|A000000|x|y\n12345675|0000001|1|") << true;
    QTest::newRow("delimited, other number") << QByteArray("12345678|A000000|x|y\r\n") << false;
    // The literal is split because a hex escape takes every hex digit after it; joined, \xBF would
    // swallow the digits of the number.
    QTest::newRow("delimited with BOM") << QByteArray("\xEF\xBB\xBF"
                                                      "12345675|A000000|x|y\r\n")
                                        << true;
    QTest::newRow("two pipes: fixed form") << QByteArray("12345675A|x|y\r\n") << true;
    QTest::newRow("fixed form") << QByteArray("12345675A000000....\r\n") << true;
    QTest::newRow("fixed form, Chinese first") << QByteArray("公司12345675|\r\n") << false;
    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("Big5, 15 digits") << (QByteArray("123456750010001") + Platform::ToAnsi(QStringLiteral("公司")))
                                     << true;
    QTest::newRow("Big5, A000000") << (QByteArray("12345675A000000") + Platform::ToAnsi(QStringLiteral("公司")))
                                   << false;
    QTest::newRow("not UTF-8, 14 bytes") << QByteArray("12345675001\xFF\xFF\xFF", 14) << false;
    QTest::newRow("enciphered bytes") << QByteArray("\x8a\x01\xff\x10 binary data of an envelope") << false;
    // The file is read in blocks of 1 MiB and only its start is kept.
    const QByteArray first("12345675|A000000|x|y\r\n");
    QTest::newRow("two byte order marks") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF") + first << true;
    QTest::newRow("bad byte after the first block") << first + QByteArray(3 << 20, 'a') + "\xFF" << false;
    // The filler brings the length to 1 MiB less one byte, so the first of the character's three
    // UTF-8 bytes ends one block and the other two open the next.
    QByteArray straddling = first + QByteArray((1 << 20) - first.size() - 1, 'a') + QStringLiteral("公").toUtf8();
    QTest::newRow("character across a block end") << straddling << true;
    QTest::newRow("sequence cut off at the end") << straddling.chopped(1) << false;
    QTest::newRow("first piece beyond the kept start") << QByteArray(70000, '1') + "|A000000|x|y\r\n" << false;
    // Joined across the line end, 1234 and 5675 would give the right number; the expected false
    // shows they are not joined.
    QTest::newRow("fixed form, short first line") << QByteArray("1234\r\n5675|A000000|x|y\r\n") << false;
    // Large files are judged in pieces that end after an LF.
    const QByteArray lines = first + QByteArray("12345675|0000001|1|公司\r\n").repeated(300);
    QTest::newRow("many lines") << lines << true;
    QTest::newRow("many lines, bad byte late") << lines + "\xFF\r\n" + lines << false;
    // These are the first two bytes of a three-byte character, so the last piece ends in the
    // middle of a sequence.
    QTest::newRow("many lines, cut off at the end") << lines + "\xE5\x85" << false;
    // The first line takes 5019 bytes, more than the largest piece size tried (4000), so a piece
    // must run on to the next LF.
    QTest::newRow("first line longer than a piece")
        << QByteArray("12345675|A000000|") + QByteArray(5000, 'x') + "|\n" + lines << true;
}

void TestErrorList::plainFileCheck()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, plain);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("12345675.X01"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    {
        const TParallelGuard defaults;
        // The verdict must not depend on how the work is divided: 0 stands for one thread here,
        // and the other sizes use four. A minimum of 1 byte is smaller than a character, which
        // puts the rule of ending after an LF to the test.
        for (const qint64 pieceBytes : {0, 1, 50, 4000}) {
            Parallel::SetThreadCount(pieceBytes == 0 ? 1 : 4);
            Parallel::SetMinPieceBytes(pieceBytes);
            Parallel::TSplitRun run;
            QCOMPARE(PlainFileCheck(path, QStringLiteral("12345675"), &run), plain);
            // Matching verdicts alone would not show that the parallel path ran, so the run report
            // is checked too. Contents with few lines are left out, as they may offer too few
            // places to cut.
            if (pieceBytes == 0)
                QCOMPARE(run.OnePass, Parallel::TOnePass::OneThread);
            else if (content.count('\n') > 100) // lines enough for pieces of every size tried
                QVERIFY2(run.Split(), Parallel::OnePassText(run.OnePass));
        }
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content); // only read
}

// Runs the tests without a GUI application. The .moc include below is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestErrorList)
#include "TestErrorList.moc"
