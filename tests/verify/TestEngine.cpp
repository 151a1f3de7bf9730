// The filing data module (layouts, error table, loading check, routing, Clear, deciphering), the error
// collection, the schedule rules and the data year check, on real files in temporary folders.
#include "records/StructFile.h"
#include "records/StructRecord.h"
#include "services/AESEncrypt.h"
#include "services/AppError.h"
#include "services/Parallel.h"
#include "services/Platform.h"
#include "services/Prompter.h"
#include "services/StartupSettings.h"
#include "verify/BaseLib.h"
#include "verify/ClassPageAB0.h"
#include "verify/DmPage.h"
#include "verify/RowSlices.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// Qt Test runs the slots in declaration order and feeds each slot the rows of its _data twin. They
// share one TdmAllPages and one temporary folder, so rows, messages and the open file of one test
// are still there when the next begins. A test that reads rows must therefore go through Load
// first, and versions() has to stay ahead of the first Load.
class TestEngine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Runs after each test function and after each of its data rows, also when a QCOMPARE has
    // returned early. The slice tests set 1 or 4 threads, and without this reset that count would
    // carry over into whatever runs next.
    void cleanup() { Parallel::SetThreadCount(0); }

    // data module
    void layouts_data();
    void layouts();
    void errorTable();
    void versions();
    void routing_data();
    void routing();
    void loadingCheck_data();
    void loadingCheck();
    void loadingStopsAfter70_data();
    void loadingStopsAfter70();
    void clearKeepsErrorTable();
    void decrypt001_data();
    void decrypt001();
    void decrypt001Failures_data();
    void decrypt001Failures();

    // error collection
    void getStringId_data();
    void getStringId();
    void wrapErrorText_data();
    void wrapErrorText();
    void errorTableLookups();
    void addAndDuplicates();
    void composeErrorStr();
    void getErrorMsgBadIndex();
    void inportError();

    // schedule rules
    void rules_data();
    void rules();
    void ruleLineNumberHasSevenDigits();
    void ruleMessagesAndUnknownCode();
    void sampleFilings();
    void rulesInSlices_data();
    void rulesInSlices();
    void dataYearInSlices_data();
    void dataYearInSlices();

private:
    // Built once in initTestCase. Sharing it works because Clear empties the row sets but keeps
    // the 512 rows of the error table, which clearKeepsErrorTable checks.
    std::unique_ptr<TdmAllPages> m_dm;
    QTemporaryDir m_dir;
};

namespace {

// The same number is written out in OtherBanLine, in the expected text of loadingCheck and in
// pieces such as "1234|5675000". A change here has to be made there too.
const QString kBan = QStringLiteral("12345675");
const QString kCRLF = QStringLiteral("\r\n");

// Ideographic spaces (U+3000). The expected messages mix them with ordinary blanks, and the two
// look alike in an editor, so Ideo and Sp spell out which kind is meant and how many.
QString Ideo(int n) { return QString(n, QChar(0x3000)); }
QString Sp(int n) { return QString(n, u' '); }
// Fills up on the right as the fixed-width fields do: "x" in a field of 14 becomes x and 13
// blanks. A value longer than the width is returned whole, not cut.
QString Pad(const QString& value, int width) { return value.leftJustified(width, u' '); }

// clang-format off
// Pieces of a clean equipment row and a clean amount row, in layout order.
const QStringList kEquipmentFields{
    u"R_01"_qs, u"R_02"_qs, u"R_03"_qs, u"A_00"_qs, u"A_01"_qs, u"A_02"_qs, u"A_03"_qs, u"A_04"_qs, u"A_05"_qs,
    u"A_06"_qs, u"A_07"_qs, u"A_08"_qs, u"A_09"_qs, u"A_12"_qs, u"A_13"_qs, u"A_14"_qs, u"A_15"_qs, u"A_16"_qs,
    u"A_17"_qs, u"A_18"_qs, u"A_19"_qs, u"A_20"_qs, u"A_21"_qs, u"A_22"_qs};
// Matched to kEquipmentFields by position, 24 entries each. The values are tuned to raise no
// finding: A_07 lies before the deadline of 1150601, so the 50000 in A_15 and A_17 passes, and
// A_22 is 114, the data year that dataYearInSlices expects of the settings.
const QStringList kEquipmentValues{
    kBan, u"0000001"_qs, u"1"_qs, u"3700"_qs, u"1"_qs, u"靜電集塵器"_qs, u"10"_qs, u"台"_qs, u"1130101"_qs,
    u"1130201"_qs, u"1130301"_qs, u"1130401"_qs, u"經字第001號"_qs, u"1"_qs, u"1000000"_qs, u"5"_qs, u"50000"_qs,
    u"0"_qs, u"50000"_qs, u"0"_qs, u"0"_qs, u"113"_qs, u"117"_qs, u"114"_qs};
// After the four leading fields come four items of six fields each, starting at A_02, A_09, B_02
// and B_09: an item code followed by five amounts. That makes 4 + 4 * 6 = 28 names, and A_08, B_01
// and B_08 do not exist.
const QStringList kAmountFields{
    u"R_01"_qs, u"R_02"_qs, u"R_03"_qs, u"A_01"_qs,
    u"A_02"_qs, u"A_03"_qs, u"A_04"_qs, u"A_05"_qs, u"A_06"_qs, u"A_07"_qs,
    u"A_09"_qs, u"A_10"_qs, u"A_11"_qs, u"A_12"_qs, u"A_13"_qs, u"A_14"_qs,
    u"B_02"_qs, u"B_03"_qs, u"B_04"_qs, u"B_05"_qs, u"B_06"_qs, u"B_07"_qs,
    u"B_09"_qs, u"B_10"_qs, u"B_11"_qs, u"B_12"_qs, u"B_13"_qs, u"B_14"_qs};
const QStringList kAmountValues{
    kBan, u"0000001"_qs, u"2"_qs, u"3700"_qs,
    u"1"_qs, u"50000"_qs, u"0"_qs, u"0"_qs, u"0"_qs, u"0"_qs,
    u"2"_qs, u"0"_qs, u"0"_qs, u"0"_qs, u"0"_qs, u"0"_qs,
    u"3"_qs, u"50000"_qs, u"0"_qs, u"0"_qs, u"0"_qs, u"0"_qs,
    u"4"_qs, u"0"_qs, u"0"_qs, u"0"_qs, u"0"_qs, u"0"_qs};
// clang-format on

const QString kHeader = kBan + QStringLiteral("|A000000|測試股份有限公司|A|03|1|1|會計部|王小明|李大同|02-12345678|"
                                              "臺北市中正區測試路1號|02-12345679");

// A row with some pieces replaced: "A_00=;A_09=　　" sets A_00 empty and A_09 to two ideographic spaces.
QString Row(const QStringList& fields, QStringList values, const QString& overrides)
{
    // SkipEmptyParts makes the default empty string yield the clean row. Only the first equals
    // sign of an item separates name from value, so a value may contain another one but never a
    // semicolon. The list comes in by value, so the shared constants stay as they are.
    for (const QString& item : overrides.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(u'=');
        const qsizetype index = fields.indexOf(item.left(eq));
        // indexOf gives -1 for a name the layout does not have, which points to a mistyped
        // override.
        Q_ASSERT(index >= 0);
        values[index] = item.mid(eq + 1);
    }
    return values.join(u'|');
}
QString EquipmentRow(const QString& overrides = QString())
{
    return Row(kEquipmentFields, kEquipmentValues, overrides);
}
QString AmountRow(const QString& overrides = QString()) { return Row(kAmountFields, kAmountValues, overrides); }

// Opening with WriteOnly empties an existing file, so data rows can reuse one file name. Text mode
// is left out on purpose of the byte count: line ends reach the disk exactly as given, on Windows
// as well.
QString WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // QVERIFY expands to a plain return and cannot stand in a function that returns a value, so a
    // failed write ends the whole run through qFatal.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Each line gets a CRLF, the last one too. That final CRLF does not open another line for the
// reader: three entries are counted as three lines. An empty entry becomes a bare CRLF and does
// count as a line.
QString WriteLines(const QString& path, const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    return WriteFile(path, bytes);
}

// What the verification run does before reading a file.
void Load(TdmAllPages& dm, const QString& path, const QString& ban = kBan)
{
    // The three error members are reset by hand because Clear leaves them alone. Without this a
    // finding from an earlier file would still be counted for the next one.
    dm.FatalError = false;
    dm.FatalErrorMessage.clear();
    dm.FatalErrorCount = 0;
    // The first piece of each line is compared with this number, not with the name of the file on
    // disk. Messages are built the same way, which is why a file called check.X01 is reported as
    // 12345675.X01.
    dm.FMainBAN = ban;
    dm.TxtExt = QStringLiteral(".X01");
    dm.sfX01.SetDataFileName(path);
    // Has to come before Execute, which reads the file and offers its lines to the row sets. The
    // rows of the previous test must be gone by then.
    dm.Clear();
    dm.sfX01.Execute();
}

// Writes one "name:type letter and length" entry per field, so a String field R_01 of 8 characters
// becomes R_01:S8. A whole layout can then be compared as a single string, order included.
QStringList FieldLayout(const TStructRecord& record)
{
    QStringList layout;
    for (const TRecordDef& def : record.FieldDefine())
        layout << def.DefName + u':' + def.DefType.left(1) + QString::number(def.DefLength);
    return layout;
}

// Walks the set to its end and leaves it there. A caller that wants to read fields afterwards has
// to call First again, as routing does.
QList<int> SourceLines(TStructRecord& record)
{
    QList<int> lines;
    for (record.First(); !record.Eof(); record.Next())
        lines << static_cast<int>(record.FieldByName(QStringLiteral("FromLineNo")).AsNumber());
    return lines;
}

// The loading check's finding for line n.
QString OtherBanLine(int n)
{
    // The line number is set right-aligned in four places with blanks, 12 giving two blanks and
    // 12. The rule messages use seven digits with leading zeros instead, see Ln. The text fits
    // only files loaded with the default number and the .X01 extension.
    return QStringLiteral("　第　") + QString::number(n).rightJustified(4, u' ') +
           QStringLiteral("　行【12345675.X01】檔案：「統一編號」資料與檔名不符，無法審核！\r\n");
}
// Expected once, behind the 70th finding, and only if the file has a further line.
const QString kStopNotice = QStringLiteral("\r\n　　格式錯誤資料超過７０筆，以下資料行數不詳列！\r\n");

// The code's message as the error table holds it: the row's text padded to 900 characters.
QString TableMessage(const QString& text) { return Pad(text, 900); }
// ... and as an entry stores it: cut after 500 characters.
QString EntryMessage(const QString& text)
{
    const QString m = TableMessage(text);
    // For a 900-character message this gives 500 characters, a carriage return, 13 blanks, the
    // remaining 400 and a closing carriage return, 915 in all. The formula holds for lengths from
    // 501 to 1000, since a longer text would be cut a second time.
    return m.left(500) + u'\r' + Sp(13) + m.mid(500) + u'\r';
}

// These texts are compared character for character with the table rows, so they must follow its
// wording and punctuation exactly. The leading colon belongs to the stored text: errorTable checks
// that every row has it.
const QString kAD06 = QStringLiteral(":租稅減免部分第Ａ１３頁適用法律、投資類別不得為空白。");
const QString kAD07 = QStringLiteral(":租稅減免部分第Ａ１３頁目的事業主管機關核發證明核准日期、文號不得為空白。");
const QString kAD08 = QStringLiteral(
    ":租稅減免部分第Ａ１３頁媒體檔案格式：表號AD1之01卡（A13頁上半部）及AD2之02卡（A13頁下半部）應同時存在。。");
const QString kAD09 = QStringLiteral(
    ":租稅減免部分第Ａ１３頁有資料者，且（M）欄合計數減（N）欄合計數之餘額大於0者，則必須有第A8頁3711~3716、"
    "第A9頁2911~2916任一代號之B欄位資料。");
const QString kAD11 = QStringLiteral(
    ":租稅減免部分第Ａ１３頁預定安裝日期大於結算申報截止日者，可抵減稅額（M）欄及本年度抵減稅額（O）欄應為零。");
const QString kAD12 = QStringLiteral(":租稅減免部分第Ａ１３頁資料型態檢查不符。");

// Rule message pieces.
const QString kFormatOpener = Ideo(2) + u' ' + Ideo(4) + QStringLiteral(" 第 ");
// Not interchangeable with kFormatOpener: this one has seven ideographic spaces and no blank
// before the word, the other has two, a blank, four more and another blank. NumberLine also puts
// one blank before the word for line where FormatLine puts two.
const QString kNumberOpener = Ideo(7) + QStringLiteral("第 ");
const QString kFormatSuffix = QStringLiteral(" 格式錯誤(不可有全型或中文字)");
QString Ln(int n) { return QString::number(n).rightJustified(7, u'0'); }
QString FormatLine(int n, const QString& label, const QString& value)
{
    return kFormatOpener + Ln(n) + QStringLiteral("  行  ") + label + value + kFormatSuffix + kCRLF;
}
QString NumberLine(int n, const QString& label, const QString& value)
{
    return kNumberOpener + Ln(n) + QStringLiteral(" 行  ") + label + value + kCRLF;
}
// Begins with a line break and ends without one, the reverse of FormatLine and NumberLine. Several
// can be chained, and the expected detail then needs one closing kCRLF of its own.
QString BlankLine(int n, const QString& message)
{
    return kCRLF + Sp(13) + Sp(11) + QStringLiteral("第 ") + Ln(n) + QStringLiteral("  行  ") + message;
}
// Carries no line number, because the finding concerns a kind of row that is absent altogether and
// not a particular row.
const QString kAD08Detail = kCRLF + Sp(13) + QStringLiteral("表號：AD1及表號AD2應同時存在") + kCRLF;
QString DeadlineDetail(const QString& lines) { return kCRLF + Ideo(7) + Sp(11) + lines + kCRLF + kCRLF; }
// Both amounts appear as the fields hold them, padded to 14: an M of 0 is shown as 0 and 13
// blanks. Each line opens with its own line break, and DeadlineDetail supplies the frame around
// the chain.
QString DeadlineLine(int n, const QString& date, const QString& m, const QString& o)
{
    return kCRLF + kNumberOpener + Ln(n) + QStringLiteral(" 行　預定安裝日期:【") + date +
           QStringLiteral("】　可抵減稅額（M）欄:【") + Pad(m, 14) + QStringLiteral("】　本年度抵減稅額（O）欄:【") +
           Pad(o, 14) + QStringLiteral("】");
}
// The code is what the row itself carries in its item field, not a position. When A_02 holds a
// full-width 1, the label shows that same full-width 1.
QString Item(const QString& code, const QString& label)
{
    return QStringLiteral("金額類別(") + code + QStringLiteral(")之") + label;
}
// The label follows the place of the amount within its item: the first amount is Y, the second
// Y-4, the third Y-3 and the fifth Y-1. A_03 and B_03 therefore share this label, and B_14 has the
// Y-1 one. The runs of blanks are part of the text.
const QString kYear = QStringLiteral("【   申  報  當  年  度 (Y)  抵  減  稅  額    】：");
const QString kYm4 = QStringLiteral("【   Y-4 年  度  抵  減  稅  額    】：");
const QString kYm3 = QStringLiteral("【   Y-3 年  度  抵  減  稅  額    】：");
const QString kYm1 = QStringLiteral("【   Y-1 年  度  抵  減  稅  額    】：");
const QString kCostLabel = QStringLiteral("【 實       際       成       本   】：");

// Codes are filed in this dress, with brackets and a blank on either side. TError::GetStringId
// takes it off again.
QString Id(const QString& code) { return QStringLiteral(" 《") + code + QStringLiteral("》 "); }

QStringList Ids(const TError& errors)
{
    QStringList ids;
    for (int i = 0; i < errors.Count(); ++i)
        ids << errors.GetErrorMsg(i).Err_ID;
    return ids;
}

} // namespace

// If a check fails here, Qt Test runs none of the other slots, so they can rely on the folder and
// the data module being there.
void TestEngine::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_dm = std::make_unique<TdmAllPages>();
}

// ---------------------------------------------------------------------------------------------------
// Data module

void TestEngine::layouts_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("name");
    // The record length is the sum of the field lengths without FromLineNo. For the error table
    // that is 1 + 4 + 900 = 905, and for the amount rows 20 + 4 * (1 + 5 * 14) = 304, while the
    // seven places of the line number stay out.
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("fields");

    // clang-format off
    QTest::newRow("header card") << "srPageAD0" << "PPIA_P130_C1_94_FOR_K01" << 230
        << "R_01:S8 R_02:S7 A_01:S30 A_02:S1 A_03:S2 A_04:N1 A_05:N1 A_06:S30 A_07:S30 A_08:S30 A_09:S20 A_10:S50 "
           "A_11:S20 FromLineNo:N7";
    QTest::newRow("equipment rows") << "srPageAD1" << "TPIA_PAGE_AB0_C01" << 221
        << "R_01:S8 R_02:S7 R_03:S1 A_00:S4 A_01:S1 A_02:S30 A_03:N10 A_04:S2 A_05:S7 A_06:S7 A_07:S7 A_08:S7 "
           "A_09:S30 A_12:S1 A_13:N14 A_14:N6 A_15:N14 A_16:N14 A_17:N14 A_18:N14 A_19:N14 A_20:N3 A_21:N3 A_22:S3 "
           "FromLineNo:N7";
    // One text for both amount sets, so the two layouts are held to be identical, field by field.
    // Only their record names differ.
    const QString amounts = QStringLiteral(
        "R_01:S8 R_02:S7 R_03:S1 A_01:S4 "
        "A_02:S1 A_03:N14 A_04:N14 A_05:N14 A_06:N14 A_07:N14 A_09:S1 A_10:N14 A_11:N14 A_12:N14 A_13:N14 A_14:N14 "
        "B_02:S1 B_03:N14 B_04:N14 B_05:N14 B_06:N14 B_07:N14 B_09:S1 B_10:N14 B_11:N14 B_12:N14 B_13:N14 B_14:N14 "
        "FromLineNo:N7");
    QTest::newRow("amount rows") << "srPageAD2" << "TPIA_PAGE_AB0_C03" << 304 << amounts;
    QTest::newRow("earlier amount layout") << "srPageAD2_bak" << "TPIA_PAGE_AB0_C02" << 304 << amounts;
    const QString collector = QStringLiteral("BAN:S8 REC_TYPE:S3 REC_SEQ:S4 GARBAGE:S250 FromLineNo:N7");
    QTest::newRow("garbage") << "srGarbage" << "GARBAGE" << 265 << collector;
    QTest::newRow("loading errors") << "srErrorLoading" << "srErrorLoading" << 265 << collector;
    QTest::newRow("error table") << "srError" << "TPIA_ERROR" << 905 << "FATAL_ERROR:S1 R_01:S4 R_02:S900 FromLineNo:N7";
    // clang-format on
}

void TestEngine::layouts()
{
    QFETCH(QString, set);
    QFETCH(QString, name);
    QFETCH(int, length);
    QFETCH(QString, fields);
    // Turns the name in the data row into the set it means. The key is the member's name, which is
    // often not the record name. A name without an entry would give a null pointer to the
    // dereference below, so a new row in layouts_data needs its entry here.
    const QHash<QString, TStructRecord*> sets{
        {u"srPageAD0"_qs, &m_dm->srPageAD0}, {u"srPageAD1"_qs, &m_dm->srPageAD1},
        {u"srPageAD2"_qs, &m_dm->srPageAD2}, {u"srPageAD2_bak"_qs, &m_dm->srPageAD2_bak},
        {u"srGarbage"_qs, &m_dm->srGarbage}, {u"srErrorLoading"_qs, &m_dm->srErrorLoading},
        {u"srError"_qs, &m_dm->srError},
    };
    TStructRecord& record = *sets.value(set);
    QCOMPARE(record.RecordName(), name);
    QCOMPARE(record.RecordLength(), length);
    QCOMPARE(FieldLayout(record).join(u' '), fields);
    QVERIFY(record.ActiveRecord());
    QVERIFY(!record.CheckFieldValue());
    QVERIFY(!record.FetchUniqueError());
}

void TestEngine::errorTable()
{
    TStructRecord& table = m_dm->srError;
    QCOMPARE(table.Count(), 512);
    // 14 lines of head, the first row on line 15
    QCOMPARE(table.FieldDefineText().size(), 14 + 512);
    QVERIFY(table.FieldDefineText().at(13).startsWith(u'*'));
    // Rows are cut by width, not by a separator: "Y 001:" is the flag Y, the four-character code "
    // 001" with its leading blank, and the first character of the message.
    QVERIFY(table.FieldDefineText().at(14).startsWith(QStringLiteral("Y 001:")));

    QStringList codes;
    QStringList notFatal;
    int fatal = 0;
    bool allColon = true;
    // A flag other than Y or N would land in neither tally. The expected 479 fatal codes and the
    // 33 listed below add up to 512, so together they show that each row has one of the two flags.
    for (table.First(); !table.Eof(); table.Next()) {
        const QString code = table.FieldByName(QStringLiteral("R_01")).AsString();
        codes << code;
        const QString flag = table.FieldByName(QStringLiteral("FATAL_ERROR")).AsString();
        if (flag == u"Y"_qs)
            ++fatal;
        else if (flag == u"N"_qs)
            notFatal << code;
        allColon = allColon && table.FieldByName(QStringLiteral("R_02")).AsString().startsWith(u':');
    }
    QCOMPARE(fatal, 479);
    QVERIFY(allColon);
    // clang-format off
    QCOMPARE(notFatal.join(u','), QStringLiteral(
        "0103,0105,0107,0122,0301,0302,0303,0304,0305,0306,0308,0309,0311,0312,0313,0314,0316,0318,0410,0901,0911,"
        "1511,1512,1514,1515,1516,1517,AH02,1904,2101,2102,2103,2104"));
    // clang-format on
    QCOMPARE(codes.first(), QStringLiteral(" 001"));
    QCOMPARE(codes.at(67), QStringLiteral(" C20")); // the last of the 68 codes with a leading blank
    QCOMPARE(codes.at(68), QStringLiteral("0001"));
    QCOMPARE(codes.last(), QStringLiteral("1216"));
    // As many distinct codes as rows means that no code occurs twice, so a lookup by code can meet
    // just one row.
    QCOMPARE(QSet<QString>(codes.cbegin(), codes.cend()).size(), 512);
    // The six codes the schedule rules depend on stand next to each other in the table. There is
    // no AD10 among them.
    const int ad06 = static_cast<int>(codes.indexOf(QStringLiteral("AD06")));
    QCOMPARE(codes.mid(ad06, 6).join(u','), QStringLiteral("AD06,AD07,AD08,AD09,AD11,AD12"));

    const QList<QPair<QString, QString>> messages{{u"AD06"_qs, kAD06}, {u"AD07"_qs, kAD07}, {u"AD08"_qs, kAD08},
                                                  {u"AD09"_qs, kAD09}, {u"AD11"_qs, kAD11}, {u"AD12"_qs, kAD12}};
    TError lookup(&table);
    // ErrorCodeText hands back the field as stored, with the blanks that fill it to 900
    // characters. A trimmed text would fail here, and the wrapped messages checked later would
    // have other lengths.
    for (const auto& [code, text] : messages) {
        QCOMPARE(lookup.ErrorCodeText(code), TableMessage(text));
        QVERIFY(lookup.IsFatalErrorCode(code));
    }
}

void TestEngine::versions()
{
    // The first number followed by the second in two digits: 115 and 0 give 11500, 2 and 5 give
    // 205, 1 and 12 give 112. The expected value has to be changed along with the file version of
    // the build.
    QCOMPARE(m_dm->ExecVersion, QStringLiteral("11500")); // the build's file version 115.0.115.415
    QCOMPARE(m_dm->ServerVersion, QString());
    QCOMPARE(m_dm->TxtExt, QStringLiteral(".X01"));
    QCOMPARE(TdmAllPages::ComposeExecVersion(2, 5), QStringLiteral("205"));
    QCOMPARE(TdmAllPages::ComposeExecVersion(1, 12), QStringLiteral("112"));
}

void TestEngine::routing_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("ad0");
    QTest::addColumn<int>("ad1");
    QTest::addColumn<int>("ad2");
    QTest::addColumn<int>("garbage");

    QTest::newRow("header card") << kHeader << 1 << 0 << 0 << 0;
    QTest::newRow("equipment row") << EquipmentRow() << 0 << 1 << 0 << 0;
    QTest::newRow("amount row") << AmountRow() << 0 << 0 << 1 << 0;
    // The header is recognised by A000000 in the second piece and the equipment row by 1 in the
    // third. The two conditions are judged independently, so a line that meets both is stored in
    // both sets and does not count as garbage.
    QTest::newRow("header and kind 1: taken twice") << kBan + u"|A000000|1|x|y"_qs << 1 << 1 << 0 << 0;
    // The pieces must match exactly. A blank before or after the kind or the serial is enough to
    // send the line to the garbage set.
    QTest::newRow("kind \"1 \" with a blank") << kBan + u"|0000001|1 |3700|1"_qs << 0 << 0 << 0 << 1;
    QTest::newRow("kind \" 2\"") << kBan + u"|0000001| 2|3700|1"_qs << 0 << 0 << 0 << 1;
    QTest::newRow("serial with a blank") << kBan + u"|A000000 |x|y"_qs << 0 << 0 << 0 << 1;
    QTest::newRow("kind 3") << kBan + u"|0000001|3|3700|1"_qs << 0 << 0 << 0 << 1;
    // Without bars there are no pieces to route by, so the line is garbage here, although the
    // number check in loadingCheck accepts such a form.
    QTest::newRow("fixed form") << kBan + u"A00000012345678901234567890"_qs << 0 << 0 << 0 << 1;
    QTest::newRow("empty line") << QString() << 0 << 0 << 0 << 1;
}

void TestEngine::routing()
{
    QFETCH(QString, line);
    QFETCH(int, ad0);
    QFETCH(int, ad1);
    QFETCH(int, ad2);
    QFETCH(int, garbage);

    // The line sits between two garbage lines, so its own line number is 2.
    const QString path = WriteLines(m_dir.filePath(u"route.X01"_qs), {kBan + u"|x|x|x"_qs, line, kBan + u"|y|y|y"_qs});
    TdmAllPages& dm = *m_dm;
    // The empty line also fails the check of the taxpayer number, but that does not keep it from
    // being routed. The error members are therefore not looked at in this test.
    Load(dm, path);
    QCOMPARE(dm.sfX01.Count(), 3);
    QCOMPARE(dm.srPageAD0.Count(), ad0);
    QCOMPARE(dm.srPageAD1.Count(), ad1);
    QCOMPARE(dm.srPageAD2.Count(), ad2);
    QCOMPARE(dm.srPageAD2_bak.Count(), 0);
    QCOMPARE(dm.srErrorLoading.Count(), 0);
    // The two neighbours are always garbage, hence the 2. They show that the line under test does
    // not disturb the routing or the numbering of the lines around it.
    QCOMPARE(dm.srGarbage.Count(), garbage + 2);
    const QList<int> expectedGarbage = garbage ? QList<int>{1, 2, 3} : QList<int>{1, 3};
    QCOMPARE(SourceLines(dm.srGarbage), expectedGarbage);
    for (TStructRecord* set : {&dm.srPageAD0, &dm.srPageAD1, &dm.srPageAD2}) {
        if (set->Count())
            QCOMPARE(SourceLines(*set), QList<int>{2});
    }
    // The line that is taken twice is left out, since its later pieces are not those of an
    // equipment row. SourceLines has left the set at its end, so First has to come before any
    // field is read.
    if (ad1 && ad0 == 0) {
        // stored and cut into the layout's fields
        dm.srPageAD1.First();
        QCOMPARE(dm.srPageAD1.FieldByName(u"A_02"_qs).AsString(), Pad(u"靜電集塵器"_qs, 30));
        QCOMPARE(dm.srPageAD1.FieldByName(u"A_22"_qs).AsString(), u"114"_qs);
        QCOMPARE(dm.srPageAD1.FieldByName(u"FromLineNo"_qs).AsString(), u"2      "_qs);
    }
}

void TestEngine::loadingCheck_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("finding");

    // With two or more bars the whole first piece must equal the number. With fewer, the first
    // eight characters of the line are compared. So 12345675X passes in front of one bar and fails
    // in front of two, and "1234|5675000" fails because its first eight characters are "1234|567".
    QTest::newRow("same number, pieces") << EquipmentRow() << false;
    QTest::newRow("other number, pieces") << EquipmentRow(u"R_01=87654321"_qs) << true;
    QTest::newRow("first piece longer") << kBan + u"9|0000001|1|3700"_qs << true;
    QTest::newRow("two bars: the first piece") << kBan + u"X|0000001|1"_qs << true;
    QTest::newRow("one bar: first 8 characters match") << kBan + u"X|0000001"_qs << false;
    QTest::newRow("one bar inside the first 8") << u"1234|5675000"_qs << true;
    QTest::newRow("no bar, fixed form") << kBan + u"A0000001"_qs << false;
    QTest::newRow("no bar, short") << u"1234"_qs << true;
    QTest::newRow("empty line") << QString() << true;
    // Full-width digits are different characters from the ASCII ones, so a number that reads the
    // same to the eye is still a mismatch.
    QTest::newRow("Chinese in the first 8") << u"１２３４５６７５|0000001|1"_qs << true;
}

void TestEngine::loadingCheck()
{
    QFETCH(QString, line);
    QFETCH(bool, finding);

    // Line 12 of the file, so the number shows its padding.
    QStringList lines(11, kHeader);
    lines << line << EquipmentRow();
    TdmAllPages& dm = *m_dm;
    Load(dm, WriteLines(m_dir.filePath(u"check.X01"_qs), lines));
    QCOMPARE(dm.FatalError, finding);
    QCOMPARE(dm.FatalErrorCount, finding ? 1 : 0);
    QCOMPARE(dm.FatalErrorMessage,
             finding ? u"　第　  12　行【12345675.X01】檔案：「統一編號」資料與檔名不符，無法審核！\r\n"_qs
                     : QString());
    QCOMPARE(dm.sfX01.Count(), 13); // every line is still read and offered
    QCOMPARE(dm.srErrorLoading.Count(), 0);
}

void TestEngine::loadingStopsAfter70_data()
{
    QTest::addColumn<int>("bad");
    QTest::addColumn<int>("goodAfter");
    QTest::addColumn<int>("findings");
    QTest::addColumn<bool>("notice");
    QTest::addColumn<int>("routed");

    QTest::newRow("75 lines of another taxpayer") << 75 << 0 << 70 << true << 70;
    QTest::newRow("71st line is right, still stops") << 70 << 2 << 70 << true << 70;
    QTest::newRow("exactly 70") << 70 << 0 << 70 << false << 70;
    // With 69 findings the limit is not reached, so all 69 + 3 = 72 lines are routed. A wrong
    // number marks the file as faulty but does not keep the row out of its set.
    QTest::newRow("69 then right lines") << 69 << 3 << 69 << false << 72;
}

void TestEngine::loadingStopsAfter70()
{
    QFETCH(int, bad);
    QFETCH(int, goodAfter);
    QFETCH(int, findings);
    QFETCH(bool, notice);
    QFETCH(int, routed);

    QStringList lines;
    for (int i = 0; i < bad; ++i)
        lines << EquipmentRow(u"R_01=87654321"_qs);
    for (int i = 0; i < goodAfter; ++i)
        lines << EquipmentRow();
    TdmAllPages& dm = *m_dm;
    Load(dm, WriteLines(m_dir.filePath(u"other.X01"_qs), lines));

    QString expected;
    for (int n = 1; n <= findings; ++n)
        expected += OtherBanLine(n);
    if (notice)
        expected += kStopNotice;
    QCOMPARE(dm.FatalErrorMessage, expected);
    QCOMPARE(dm.FatalErrorCount, findings);
    QVERIFY(dm.FatalError);
    QCOMPARE(dm.srPageAD1.Count(), routed);
    QCOMPARE(dm.srGarbage.Count(), 0);
    // A stop closes the record file; a complete run leaves it open with every line counted.
    QCOMPARE(dm.sfX01.Active(), !notice);
    QCOMPARE(dm.sfX01.Count(), notice ? 0 : bad + goodAfter);
}

void TestEngine::clearKeepsErrorTable()
{
    TdmAllPages& dm = *m_dm;
    // Five lines that fill each kind of set, with a finding from the garbage line and another from
    // the last row. That row is still routed, which is why two equipment rows are expected.
    Load(dm, WriteLines(m_dir.filePath(u"clear.X01"_qs),
                        {kHeader, EquipmentRow(), AmountRow(), u"garbage"_qs, EquipmentRow(u"R_01=87654321"_qs)}));
    QCOMPARE(dm.srPageAD0.Count(), 1);
    QCOMPARE(dm.srPageAD1.Count(), 2);
    QCOMPARE(dm.srPageAD2.Count(), 1);
    QCOMPARE(dm.srGarbage.Count(), 1);
    const QString message = dm.FatalErrorMessage;
    QCOMPARE(dm.FatalErrorCount, 2); // "garbage" and the other number

    dm.Clear();
    for (TStructRecord* set :
         {&dm.srPageAD0, &dm.srPageAD1, &dm.srPageAD2, &dm.srPageAD2_bak, &dm.srGarbage, &dm.srErrorLoading})
        QCOMPARE(set->Count(), 0);
    QCOMPARE(dm.srError.Count(), 512);
    QCOMPARE(dm.FatalErrorMessage, message);
    QCOMPARE(dm.FatalErrorCount, 2);
    QVERIFY(dm.FatalError);
    // A lookup made after Clear must still find its text, so the rows have to be intact and not
    // merely counted.
    TError lookup(&dm.srError);
    QCOMPARE(lookup.ErrorCodeText(u"AD12"_qs), TableMessage(kAD12));
}

void TestEngine::decrypt001_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::newRow("AES envelope") << false;
    QTest::newRow("legacy envelope") << true;
}

void TestEngine::decrypt001()
{
    // The flag goes only to the writer. Decrypt001 is called the same way for both forms and has
    // to tell them apart from the file itself.
    QFETCH(bool, legacy);
    const QString number = QStringLiteral("A12345678");
    const QByteArray plain = (kHeader + kCRLF + EquipmentRow() + kCRLF + AmountRow() + kCRLF).toUtf8();
    TAESEncrypt writer;
    writer.FixedCBC = legacy;
    writer.PW = Platform::ToAnsi(number);
    writer.EncryptByString(plain);
    const QString enciphered = m_dir.filePath(u"enc.X01"_qs);
    writer.SaveToFile(enciphered);
    QVERIFY(QFile(enciphered).size() > 0);

    // The target already exists with other content. The byte comparison below then shows that it
    // is replaced, not appended to or left partly in place.
    const QString scratch = WriteFile(m_dir.filePath(u"PIAX0001.tmp"_qs), "left over from before");
    m_dm->Decrypt001(scratch, enciphered, number);
    QFile out(scratch);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), plain);
    out.close();

    // The deciphered copy loads like a plain file.
    Load(*m_dm, scratch);
    QCOMPARE(m_dm->srPageAD0.Count(), 1);
    QCOMPARE(m_dm->srPageAD1.Count(), 1);
    QCOMPARE(m_dm->srPageAD2.Count(), 1);
    QVERIFY(!m_dm->FatalError);
    m_dm->sfX01.Close(); // as the verification run does: the next row replaces the file (not while open on Windows)
}

void TestEngine::decrypt001Failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message"); // empty: any text

    QTest::newRow("wrong number") << "wrong"
                                  << "密碼錯誤，解密失敗！";
    QTest::newRow("damaged body") << "damaged"
                                  << "格式錯誤，解密失敗！";
    QTest::newRow("missing file") << "missing"
                                  << "";
}

void TestEngine::decrypt001Failures()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);

    const QString number = QStringLiteral("A12345678");
    TAESEncrypt writer;
    writer.PW = Platform::ToAnsi(number);
    writer.EncryptByString((kHeader + kCRLF).toUtf8());
    QByteArray bytes = writer.getString();
    // Picks the middle of what follows the last comma: with 200 bytes and the comma at 100, that
    // is byte 150. Swapping in A, or B where an A already stands, makes sure the byte really
    // changes. This case must give the format message and not the wrong-password one.
    if (fault == u"damaged"_qs) {
        const qsizetype last = bytes.lastIndexOf(',');
        const qsizetype at = last + (bytes.size() - last) / 2;
        bytes[at] = bytes.at(at) == 'A' ? 'B' : 'A';
    }
    const QString source = m_dir.filePath(u"fail-"_qs + fault + u".X01"_qs);
    if (fault != u"missing"_qs)
        WriteFile(source, bytes);
    const QString scratch = m_dir.filePath(u"PIAX-"_qs + fault + u".tmp"_qs);

    // Without the flag a call that raises nothing would pass unnoticed, because the comparison in
    // the handler would never run. It is set before that comparison, and the check for it stands
    // after the handler.
    bool raised = false;
    try {
        m_dm->Decrypt001(scratch, source, fault == u"wrong"_qs ? u"B87654321"_qs : number);
    } catch (const EAppError& e) {
        raised = true;
        if (!message.isEmpty())
            QCOMPARE(e.Text(), message);
    }
    QVERIFY(raised);
    // A failed run must leave no target file behind, whether the password, the content or the
    // source was at fault.
    QVERIFY(!QFile::exists(scratch));
}

// ---------------------------------------------------------------------------------------------------
// Error collection

void TestEngine::getStringId_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("code");

    QTest::newRow("decorated") << " 《AD06》 "
                               << "AD06";
    // A blank inside the brackets is kept, since " 001" with its leading blank is a code of its
    // own in the table. Text without a closing bracket is trimmed instead, so "AD06 " loses its
    // blank and " 《AD06" keeps its bracket.
    QTest::newRow("code with a blank") << " 《 001》 "
                                       << " 001";
    QTest::newRow("plain with trailing space") << "AD06 "
                                               << "AD06";
    QTest::newRow("plain with control characters") << "\tAD06\r\n"
                                                   << "AD06";
    QTest::newRow("closing before opening") << "》x 《"
                                            << "";
    // With a closing bracket but no opening one, the first character is dropped and the text up to
    // the bracket is taken: "xAD06》" gives AD06. In "x》" nothing is left between the two, so the
    // result is empty.
    QTest::newRow("no opening, closing later") << "xAD06》"
                                               << "AD06";
    QTest::newRow("no opening, closing second") << "x》"
                                                << "";
    QTest::newRow("opening only") << " 《AD06"
                                  << "《AD06";
    QTest::newRow("empty") << ""
                           << "";
}

void TestEngine::getStringId()
{
    QFETCH(QString, id);
    QFETCH(QString, code);
    QCOMPARE(TError::GetStringId(id), code);
}

void TestEngine::wrapErrorText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("wrapped");

    const QString a500(500, u'a');
    QTest::newRow("500 unchanged") << a500 << 500 << a500;
    // Each cut is a carriage return and 13 blanks, and a text that was cut at least once gets a
    // final carriage return. At exactly 500 characters there is no cut, so nothing is added. A
    // width of 0 turns the wrapping off.
    QTest::newRow("501") << a500 + u'b' << 500 << a500 + u'\r' + Sp(13) + u'b' + u'\r';
    QTest::newRow("1000: two pieces") << a500 + QString(500, u'b') << 500
                                      << a500 + u'\r' + Sp(13) + QString(500, u'b') + u'\r';
    QTest::newRow("1001: three pieces") << a500 + QString(500, u'b') + u'c' << 500
                                        << a500 + u'\r' + Sp(13) + QString(500, u'b') + u'\r' + Sp(13) + u'c' + u'\r';
    QTest::newRow("width 0") << a500 + a500 << 0 << a500 + a500;
    QTest::newRow("short text") << "找不錯誤代碼" << 500 << "找不錯誤代碼";
    // This character takes two UTF-16 units. After 499 letters it would straddle position 500, so
    // the cut moves one unit forward and the first line holds 499.
    const QString pair = QString::fromUcs4(U"\U00020000");
    QTest::newRow("surrogate pair kept whole")
        << QString(499, u'a') + pair + u'b' << 500 << QString(499, u'a') + u'\r' + Sp(13) + pair + u'b' + u'\r';
}

void TestEngine::wrapErrorText()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, wrapped);
    QCOMPARE(WrapErrorText(text, width), wrapped);
}

void TestEngine::errorTableLookups()
{
    // Takes the place of the message box while the scope lives and records each call, so the test
    // can go on without anybody pressing a button. It is declared before the scope that refers to
    // it and so outlives it.
    ScriptedPrompter prompter;
    PrompterScope scope(prompter);
    TError errors(&m_dm->srError);

    QVERIFY(errors.IsFatalErrorCode(u" 001"_qs));
    QVERIFY(!errors.IsFatalErrorCode(u"001"_qs));  // the blank is part of the code
    QVERIFY(!errors.IsFatalErrorCode(u"AH02"_qs)); // flagged N
    QVERIFY(!errors.IsFatalErrorCode(u"ad06"_qs));
    QVERIFY(!errors.IsFatalErrorCode(u"ZZZZ"_qs));
    QVERIFY(prompter.calls().isEmpty());

    // An unknown code is treated in two ways: asking whether it is fatal just says no, while
    // asking for its text shows one box and returns an empty string. The empty call list above
    // confirms the first half.
    QCOMPARE(errors.ErrorCodeText(u"ZZZZ"_qs), QString());
    QCOMPARE(prompter.calls().size(), 1);
    QCOMPARE(prompter.calls().at(0).kind, u"error"_qs);
    QCOMPARE(prompter.calls().at(0).caption, u"系統異常例外"_qs);
    QCOMPARE(prompter.calls().at(0).text, u"找不錯誤代碼"_qs);

    TError noTable(nullptr);
    QVERIFY(!noTable.IsFatalErrorCode(u"AD06"_qs));
}

void TestEngine::addAndDuplicates()
{
    ScriptedPrompter prompter;
    PrompterScope scope(prompter);
    TError errors(&m_dm->srError);
    QVERIFY(errors.CanDuplicate());
    QVERIFY(!errors.FatalError());

    errors.Add(Id(u"0103"_qs), u"m"_qs, u"d"_qs); // flagged N: not fatal
    QVERIFY(!errors.FatalError());
    errors.Add(Id(u"ZZZZ"_qs), u"m"_qs, u"d"_qs); // unknown: not fatal, still added
    QVERIFY(!errors.FatalError());
    errors.Add(Id(u"AD06"_qs), u"m"_qs, u"d"_qs);
    QVERIFY(errors.FatalError());
    errors.Add(Id(u"AD06"_qs), u"m2"_qs, u"d2"_qs); // duplicates allowed by default
    QCOMPARE(errors.Count(), 4);
    QCOMPARE(errors.GetErrorMsg(3).Err_Msg, u"m2"_qs);
    QCOMPARE(errors.GetErrorMsg(3).Err_Dtl, u"d2"_qs);

    // Switching duplicates off concerns later calls only. The two AD06 entries already there stay,
    // and the next AD06 is dropped without a message, so the count remains 4.
    errors.SetCanDuplicate(false);
    errors.Add(Id(u"AD06"_qs), u"m3"_qs, u"d3"_qs);
    QCOMPARE(errors.Count(), 4);
    errors.Add(Id(u"AD07"_qs), u"m"_qs, u"d"_qs);
    QCOMPARE(errors.Count(), 5);

    // " 《02##》 " is stored as " 《0205》 "; the duplicate test looks at the ID as given.
    errors.Add(u" 《02##》 "_qs, u"m"_qs, u"d"_qs);
    errors.Add(u" 《02##》 "_qs, u"m"_qs, u"d"_qs);
    QCOMPARE(errors.Count(), 7);
    QCOMPARE(errors.GetErrorMsg(5).Err_ID, u" 《0205》 "_qs);
    QCOMPARE(errors.GetErrorMsg(6).Err_ID, u" 《0205》 "_qs);
    errors.Add(u" 《0205》 "_qs, u"m"_qs, u"d"_qs);
    QCOMPARE(errors.Count(), 7);

    // messages are wrapped when added
    errors.Add(Id(u"AD11"_qs), errors.ErrorCodeText(u"AD11"_qs), u"d"_qs);
    QCOMPARE(errors.GetErrorMsg(7).Err_Msg, EntryMessage(kAD11));

    // The two code lists are not part of what Clear resets, although the entries and the fatal
    // mark are.
    errors.setErrorListY(u"Y1"_qs);
    errors.setErrorListN(u"N1"_qs);
    errors.Clear();
    QCOMPARE(errors.Count(), 0);
    QVERIFY(!errors.FatalError());
    QCOMPARE(errors.ErrorListY(), QStringList{u"Y1"_qs});
    QCOMPARE(errors.ErrorListN(), QStringList{u"N1"_qs});
    QCOMPARE(&errors.ExportError(), &errors);
    QVERIFY(prompter.calls().isEmpty());
}

void TestEngine::composeErrorStr()
{
    TError errors(&m_dm->srError);
    QCOMPARE(errors.ComposeErrorStr(), QString());
    errors.Add(Id(u"AD06"_qs), u"訊息一"_qs, u"\r\n明細一\r\n"_qs);
    // An entry is its ID, two blanks, the message, a carriage return, the detail and another
    // carriage return. One extra blank stands at the very start of the whole text, not before each
    // entry, so the first ID has two blanks in front and the second only the one of its own.
    QCOMPARE(errors.ComposeErrorStr(), u"  《AD06》   訊息一\r\r\n明細一\r\n\r"_qs);
    errors.Add(Id(u"AD07"_qs), u"訊息二"_qs, u"明細二"_qs);
    QCOMPARE(errors.ComposeErrorStr(), u"  《AD06》   訊息一\r\r\n明細一\r\n\r 《AD07》   訊息二\r明細二\r"_qs);
}

void TestEngine::getErrorMsgBadIndex()
{
    TError errors(&m_dm->srError);
    errors.Add(Id(u"AD06"_qs), u"m"_qs, u"d"_qs);
    QCOMPARE(errors.GetErrorMsg(0).Err_ID, Id(u"AD06"_qs));
    // The collection holds one entry, so 0 is the only valid index. 1 is the first beyond the end,
    // and -1 and 3 show that the bad index is written into the message. QFAIL leaves the whole
    // function, so a call that raises nothing fails the test at once.
    for (int index : {1, -1, 3}) {
        try {
            errors.GetErrorMsg(index);
            QFAIL("no error raised");
        } catch (const EAppError& e) {
            QCOMPARE(e.Text(), u"陣列中不存在的引數"_qs + QString::number(index));
        }
    }
}

void TestEngine::inportError()
{
    ScriptedPrompter prompter;
    PrompterScope scope(prompter);
    TError rules(&m_dm->srError);
    rules.Add(Id(u"AD06"_qs), rules.ErrorCodeText(u"AD06"_qs), u"d1"_qs);
    rules.Add(Id(u"0103"_qs), u"n"_qs, u"d2"_qs);
    rules.Add(Id(u"ZZZZ"_qs), u"z"_qs, u"d3"_qs);
    rules.Add(Id(u"AD12"_qs), u"m"_qs, u"d4"_qs);

    TError run(&m_dm->srError);
    // Copies the fatal entries only and sorts the codes: AD06 and AD12 are fatal and go to
    // ErrorListN, while 0103, flagged N, and the unknown ZZZZ go to ErrorListY.
    run.InportError(rules);
    QCOMPARE(Ids(run), (QStringList{Id(u"AD06"_qs), Id(u"AD12"_qs)}));
    QCOMPARE(run.ErrorListN(), (QStringList{u"AD06"_qs, u"AD12"_qs}));
    QCOMPARE(run.ErrorListY(), (QStringList{u"0103"_qs, u"ZZZZ"_qs}));
    QVERIFY(run.FatalError());
    QCOMPARE(run.GetErrorMsg(1).Err_Dtl, u"d4"_qs);
    // The wrapped message is wrapped once more when it is copied.
    const QString m = TableMessage(kAD06);
    // The first wrap has made 915 characters of the 900. The second cuts again after 500, right
    // before the old carriage return, and the remaining 415 fit in one line. Hence two breaks in a
    // row in the middle and two carriage returns at the end.
    QCOMPARE(run.GetErrorMsg(0).Err_Msg, m.left(500) + u'\r' + Sp(13) + u'\r' + Sp(13) + m.mid(500) + u'\r' + u'\r');

    // Only unknown or N codes: nothing copied, still fatal.
    TError onlyOther(&m_dm->srError);
    TError source(&m_dm->srError);
    source.Add(Id(u"ZZZZ"_qs), u"z"_qs, u"d"_qs);
    onlyOther.InportError(source);
    QCOMPARE(onlyOther.Count(), 0);
    QCOMPARE(onlyOther.ErrorListY(), QStringList{u"ZZZZ"_qs});
    QVERIFY(onlyOther.FatalError());

    // Importing a collection into itself doubles it once.
    run.InportError(run);
    // The import must take its number of entries before it adds: two entries become four. A loop
    // that looked at the growing count would never finish.
    QCOMPARE(run.Count(), 4);
    QVERIFY(prompter.calls().isEmpty());
}

// ---------------------------------------------------------------------------------------------------
// Schedule rules

void TestEngine::rules_data()
{
    QTest::addColumn<QStringList>("equipment"); // overrides of each equipment row (lines 2, 3, ...)
    QTest::addColumn<QStringList>("amounts");   // overrides of each amount row, after the equipment rows
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("details");

    // A list with one empty override means one clean row. An empty list means no row of that kind
    // at all.
    const QStringList one{QString()};
    const QStringList none;

    QTest::newRow("no rows at all") << none << none << none << none;
    QTest::newRow("clean rows") << one << one << none << none;
    // AD08 is raised when exactly one of the two kinds is present. With neither there is nothing
    // to pair up and no finding.
    QTest::newRow("equipment without amounts")
        << one << none << QStringList{Id(u"AD08"_qs)} << QStringList{kAD08Detail};
    QTest::newRow("amounts without equipment")
        << none << one << QStringList{Id(u"AD08"_qs)} << QStringList{kAD08Detail};

    QTest::newRow("A_09 ideographic spaces only")
        << QStringList{u"A_09=　　"_qs} << one << QStringList{Id(u"AD07"_qs)}
        << QStringList{u"\r\n                        第 0000002  行  「目地事業主管機關核發證明文號」欄位空白\r\n"_qs};
    QTest::newRow("A_09 blanks and ideographic spaces")
        << QStringList{u"A_09=　 　"_qs} << one << QStringList{Id(u"AD07"_qs)}
        << QStringList{u"\r\n                        第 0000002  行  「目地事業主管機關核發證明文號」欄位空白\r\n"_qs};
    QTest::newRow("A_09 ideographic space and comma (U+3001) is not blank")
        << QStringList{u"A_09=　、"_qs} << one << none << none;
    // Ideographic spaces count as blank for A_09 but not for A_00. Here they fall under the check
    // for full-width characters, so the finding is AD12 and not AD06.
    QTest::newRow("A_00 ideographic spaces only: not blank, not ASCII")
        << QStringList{u"A_00=　　"_qs} << one << QStringList{Id(u"AD12"_qs)}
        << QStringList{
               u"\r\n　　 　　　　 第 0000002  行  【適用法條】：　　   格式錯誤(不可有全型或中文字)\r\n\r\n"_qs};
    // A code is filed once for the whole schedule. Every row that breaks it adds a line to the
    // same detail, and the closing line break comes once at the end.
    QTest::newRow("blank law in two rows")
        << QStringList{u"A_00="_qs, u"A_00=    "_qs} << one << QStringList{Id(u"AD06"_qs)}
        << QStringList{BlankLine(2, u"「適用法律」欄位空白"_qs) + BlankLine(3, u"「適用法律」欄位空白"_qs) + kCRLF};
    // Within one code the lines of the equipment rows come first and those of the amount rows
    // after them.
    QTest::newRow("blank type, certificate date, amount law")
        << QStringList{u"A_01=;A_08="_qs} << QStringList{u"A_01="_qs} << QStringList{Id(u"AD06"_qs), Id(u"AD07"_qs)}
        << QStringList{BlankLine(2, u"「投資類別」欄位空白"_qs) + BlankLine(3, u"「適用法律」欄位空白"_qs) + kCRLF,
                       BlankLine(2, u"「目地事業主管機關核發證明日期」欄位空白"_qs) + kCRLF};

    // The date must be later than the deadline to count: 1150601 passes and 1150602 does not.
    // These cases depend on that deadline and have to move with it.
    QTest::newRow("installation on the deadline") << QStringList{u"A_07=1150601"_qs} << one << none << none;
    QTest::newRow("installation after the deadline, M above 0")
        << QStringList{u"A_07=1150602;A_15=50000;A_17=0"_qs} << one << QStringList{Id(u"AD11"_qs)}
        << QStringList{u"\r\n　　　　　　　           \r\n　　　　　　　第 0000002 行　預定安裝日期:【1150602】　"
                       "可抵減稅額（M）欄:【50000         】　本年度抵減稅額（O）欄:【0             】\r\n\r\n"_qs};
    // After the deadline it is enough that one of M and O is above 0. Zero and negative values
    // pass, as the later cases with -1 and -5 show.
    QTest::newRow("after the deadline, O only, two rows")
        << QStringList{u"A_07=1150602;A_15=0;A_17=3"_qs, u"A_07=1160101;A_15=-1;A_17=1"_qs} << one
        << QStringList{Id(u"AD11"_qs)}
        << QStringList{DeadlineDetail(DeadlineLine(2, u"1150602"_qs, u"0"_qs, u"3"_qs) +
                                      DeadlineLine(3, u"1160101"_qs, u"-1"_qs, u"1"_qs))};
    QTest::newRow("after the deadline, M and O not above 0")
        << QStringList{u"A_07=1150602;A_15=0;A_17=-5"_qs} << one << none << none;

    // A single minus in front is accepted, and dots are not checked at all, so 1.2.3 passes. A
    // plus sign, a second minus or a minus at the end is a fault.
    QTest::newRow("amount -120 passes") << one << QStringList{u"A_03=-120;B_07=1.2.3"_qs} << none << none;
    QTest::newRow("amount 12-") << one << QStringList{u"A_03=12-"_qs} << QStringList{Id(u"AD12"_qs)}
                                << QStringList{
                                       u"\r\n　　　　　　　第 0000003 行  金額類別(1)之"
                                       "【   申  報  當  年  度 (Y)  抵  減  稅  額    】：12-           \r\n\r\n"_qs};
    QTest::newRow("amount +12") << one << QStringList{u"A_04=+12"_qs} << QStringList{Id(u"AD12"_qs)}
                                << QStringList{kCRLF + NumberLine(3, Item(u"1"_qs, kYm4), Pad(u"+12"_qs, 14)) + kCRLF};
    // Two separate rules look at an amount row's value, and 12J breaks both, which gives the same
    // line twice. An S at the end breaks just the first rule, so it is reported once.
    QTest::newRow("amount 12J: number and mark")
        << one << QStringList{u"A_05=12J"_qs} << QStringList{Id(u"AD12"_qs)}
        << QStringList{kCRLF + NumberLine(3, Item(u"1"_qs, kYm3), Pad(u"12J"_qs, 14)) +
                       NumberLine(3, Item(u"1"_qs, kYm3), Pad(u"12J"_qs, 14)) + kCRLF};
    QTest::newRow("amount 1! in item 4") << one << QStringList{u"B_14=1!"_qs} << QStringList{Id(u"AD12"_qs)}
                                         << QStringList{kCRLF + NumberLine(3, Item(u"4"_qs, kYm1), Pad(u"1!"_qs, 14)) +
                                                        NumberLine(3, Item(u"4"_qs, kYm1), Pad(u"1!"_qs, 14)) + kCRLF};
    QTest::newRow("amount 12S: a number fault, no mark")
        << one << QStringList{u"A_05=12S"_qs} << QStringList{Id(u"AD12"_qs)}
        << QStringList{kCRLF + NumberLine(3, Item(u"1"_qs, kYm3), Pad(u"12S"_qs, 14)) + kCRLF};
    QTest::newRow("amount 1 R: blank inside, mark at the end of the range")
        << one << QStringList{u"A_04=1 R"_qs} << QStringList{Id(u"AD12"_qs)}
        << QStringList{kCRLF + NumberLine(3, Item(u"1"_qs, kYm4), Pad(u"1 R"_qs, 14)) +
                       NumberLine(3, Item(u"1"_qs, kYm4), Pad(u"1 R"_qs, 14)) + kCRLF};
    QTest::newRow("amounts -, -.5 and 14 digits pass")
        << one << QStringList{u"A_03=-;A_04=-.5;A_05=12345678901234"_qs} << none << none;
    QTest::newRow("amounts with blanks around, dots only, empty pass")
        << QStringList{u"A_13= 12 ;A_14=.."_qs} << QStringList{u"A_03= -1 ;A_04=..;A_05="_qs} << none << none;
    QTest::newRow("amount --1") << one << QStringList{u"A_03=--1"_qs} << QStringList{Id(u"AD12"_qs)}
                                << QStringList{kCRLF + NumberLine(3, Item(u"1"_qs, kYear), Pad(u"--1"_qs, 14)) + kCRLF};
    // The second rule is applied to the amount rows only. The same 12J in an equipment amount
    // gives one line.
    QTest::newRow("equipment amount 12J: no mark rule")
        << QStringList{u"A_13=12J"_qs} << one << QStringList{Id(u"AD12"_qs)}
        << QStringList{kCRLF + NumberLine(2, kCostLabel, Pad(u"12J"_qs, 14)) + kCRLF};
    // Full-width digits are neither a valid number nor plain ASCII, so one field is reported
    // twice, first by the number check and then by the format check.
    QTest::newRow("full-width digits in an amount row")
        << one << QStringList{u"B_03=１２"_qs} << QStringList{Id(u"AD12"_qs)}
        << QStringList{kCRLF + NumberLine(3, Item(u"3"_qs, kYear), Pad(u"１２"_qs, 14)) +
                       FormatLine(3, Item(u"3"_qs, kYear), Pad(u"１２"_qs, 14)) + kCRLF};
    // Lines follow the order of the fields: the item code is reported before the amount that
    // belongs to it.
    QTest::newRow("full-width item code, then its amount")
        << one << QStringList{u"A_02=１;A_03=+1"_qs} << QStringList{Id(u"AD12"_qs)}
        << QStringList{kCRLF + FormatLine(3, u"【金額項次別(1)】："_qs, u"１"_qs) +
                       NumberLine(3, Item(u"１"_qs, kYear), Pad(u"+1"_qs, 14)) + kCRLF};
    QTest::newRow("full-width digits in an equipment amount")
        << QStringList{u"A_13=１２"_qs} << one << QStringList{Id(u"AD12"_qs)}
        << QStringList{u"\r\n　　　　　　　第 0000002 行  【 實       際       成       本   】：１２            \r\n"
                       "　　 　　　　 第 0000002  行  【 實       際       成       本   】：１２            "
                       " 格式錯誤(不可有全型或中文字)\r\n\r\n"_qs};
    QTest::newRow("year of two digits")
        << QStringList{u"A_22=11"_qs} << one << QStringList{Id(u"AD12"_qs)}
        << QStringList{
               u"\r\n　　　　　　　第 0000002 行  申報興建、營運及防治污染設備或技術適用投資抵減稅額明細表年度︰【11 】\r\n\r\n"_qs};
    QTest::newRow("year of digits and dots") << QStringList{u"A_22=1.1"_qs} << one << none << none;
    QTest::newRow("blank year")
        << QStringList{u"A_22="_qs} << one << QStringList{Id(u"AD12"_qs)}
        << QStringList{kCRLF + kNumberOpener + Ln(2) +
                       u" 行  申報興建、營運及防治污染設備或技術適用投資抵減稅額明細表年度︰【   】"_qs + kCRLF +
                       kCRLF};
    // Three text fields are exempt from the check for full-width characters. In other fields, such
    // as the order date in the next case, they are reported.
    QTest::newRow("Chinese in the name, unit and certificate number is allowed")
        << QStringList{u"A_02=機器;A_04=台;A_09=經字第一號"_qs} << one << none << none;
    // The equipment rows and the amount rows are gathered separately, and each group has its own
    // line break before and after. That explains the empty line in the middle of the single AD12
    // detail.
    QTest::newRow("both format collectors")
        << QStringList{u"A_05=１１３０１０１"_qs, QString()} << QStringList{u"A_09=Ｘ"_qs}
        << QStringList{Id(u"AD12"_qs)}
        << QStringList{kCRLF + FormatLine(2, u"【訂購日期】："_qs, u"１１３０１０１"_qs) + kCRLF +
                       FormatLine(4, u"【項次別(2)】："_qs, u"Ｘ"_qs) + kCRLF};
    // The findings come out in the order of their codes, not in the order of the rows or fields.
    // Leaving out the amount rows brings in AD08 between the others.
    QTest::newRow("all five codes in their order")
        << QStringList{u"A_00=;A_09=;A_07=1150602;A_13=x"_qs} << none
        << QStringList{Id(u"AD06"_qs), Id(u"AD07"_qs), Id(u"AD08"_qs), Id(u"AD11"_qs), Id(u"AD12"_qs)}
        << QStringList{BlankLine(2, u"「適用法律」欄位空白"_qs) + kCRLF,
                       BlankLine(2, u"「目地事業主管機關核發證明文號」欄位空白"_qs) + kCRLF, kAD08Detail,
                       DeadlineDetail(DeadlineLine(2, u"1150602"_qs, u"50000"_qs, u"50000"_qs)),
                       kCRLF + NumberLine(2, kCostLabel, Pad(u"x"_qs, 14)) + kCRLF};
}

void TestEngine::rules()
{
    QFETCH(QStringList, equipment);
    QFETCH(QStringList, amounts);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, details);

    QStringList lines{kHeader};
    for (const QString& overrides : equipment)
        lines << EquipmentRow(overrides);
    for (const QString& overrides : amounts)
        lines << AmountRow(overrides);
    TdmAllPages& dm = *m_dm;
    Load(dm, WriteLines(m_dir.filePath(u"rules.X01"_qs), lines));
    QVERIFY(!dm.FatalError);
    QCOMPARE(dm.srPageAD1.Count(), equipment.size());
    QCOMPARE(dm.srPageAD2.Count(), amounts.size());

    ScriptedPrompter prompter;
    PrompterScope scope(prompter);
    TPIA_PAGEAB0 checker(&dm.srError);
    // Verify adds to what is already collected, so the collection is emptied before a run that is
    // to be judged on its own.
    checker.Clear();
    checker.SetData(&dm.srPageAD1, &dm.srPageAD2, &dm.srPageAD2);
    QCOMPARE(checker.DetailCount(), equipment.size());
    checker.Verify();

    TError& found = checker.ClassError();
    // Has to pass before the loop, which takes the details by position. Each row of rules_data
    // therefore needs as many details as IDs, in the same order.
    QCOMPARE(Ids(found), ids);
    for (int i = 0; i < found.Count(); ++i)
        QCOMPARE(found.GetErrorMsg(i).Err_Dtl, details.at(i));
    QVERIFY(prompter.calls().isEmpty());
}

void TestEngine::ruleLineNumberHasSevenDigits()
{
    QStringList lines{kHeader};
    for (int i = 0; i < 10; ++i)
        lines << AmountRow();
    lines << EquipmentRow(u"A_00="_qs); // line 12
    TdmAllPages& dm = *m_dm;
    Load(dm, WriteLines(m_dir.filePath(u"line12.X01"_qs), lines));
    TPIA_PAGEAB0 checker(&dm.srError);
    checker.SetData(&dm.srPageAD1, &dm.srPageAD2, &dm.srPageAD2);
    checker.Verify();
    QCOMPARE(checker.ClassError().Count(), 1);
    QCOMPARE(checker.ClassError().GetErrorMsg(0).Err_Dtl,
             u"\r\n                        第 0000012  行  「適用法律」欄位空白\r\n"_qs);
    // FromLineNo itself keeps its blanks on the right
    QCOMPARE(dm.srPageAD1.FieldByName(u"FromLineNo"_qs).AsString(), u"12     "_qs);
    // The name is given in lower case while the layout has A_02: the lookup ignores case. The
    // value comes back with its padding.
    QCOMPARE(checker.FieldByName(u"a_02"_qs), Pad(u"靜電集塵器"_qs, 30));

    // Verify does not clear: a second run files the finding again.
    checker.Verify();
    QCOMPARE(checker.ClassError().Count(), 2);
    checker.Clear();
    QCOMPARE(checker.ClassError().Count(), 0);
}

void TestEngine::ruleMessagesAndUnknownCode()
{
    TdmAllPages& dm = *m_dm;
    Load(dm, WriteLines(m_dir.filePath(u"messages.X01"_qs), {kHeader, EquipmentRow(u"A_00="_qs)}));

    ScriptedPrompter prompter;
    PrompterScope scope(prompter);
    TPIA_PAGEAB0 checker(&dm.srError);
    checker.SetData(&dm.srPageAD1, &dm.srPageAD2, &dm.srPageAD2);
    checker.Verify();
    TError& found = checker.ClassError();
    QCOMPARE(Ids(found), (QStringList{Id(u"AD06"_qs), Id(u"AD08"_qs)}));
    QCOMPARE(found.GetErrorMsg(0).Err_Msg, EntryMessage(kAD06));
    QCOMPARE(found.GetErrorMsg(1).Err_Msg, EntryMessage(kAD08));
    QVERIFY(found.FatalError());
    QVERIFY(prompter.calls().isEmpty());

    // A table without AD08: the box, and the finding with an empty message.
    TStructRecord table;
    // A table of its own, built from the same kind of text as the real one: a title, the field
    // definitions, the marker line and a single row. The row is Y, then AD06, then the message,
    // cut by the widths 1, 4 and 900.
    table.SetFieldDefineText({u"[TPIA_ERROR]"_qs, u"FATAL_ERROR,String,1,不可上傳之錯誤"_qs,
                              u"R_01,String,4,錯誤代碼"_qs, u"R_02,String,900,錯誤資料內容"_qs,
                              u"*下一行開始載入資料*"_qs, u"YAD06"_qs + kAD06});
    table.Loaded();
    QCOMPARE(table.Count(), 1);
    TPIA_PAGEAB0 small(&table);
    small.SetData(&dm.srPageAD1, &dm.srPageAD2, &dm.srPageAD2);
    small.Verify();
    // A code the table does not know does not suppress the finding. It is filed with its detail
    // and an empty message, and the one recorded box comes from looking up the text.
    QCOMPARE(Ids(small.ClassError()), (QStringList{Id(u"AD06"_qs), Id(u"AD08"_qs)}));
    QCOMPARE(small.ClassError().GetErrorMsg(0).Err_Msg, EntryMessage(kAD06));
    QCOMPARE(small.ClassError().GetErrorMsg(1).Err_Msg, QString());
    QCOMPARE(small.ClassError().GetErrorMsg(1).Err_Dtl, kAD08Detail);
    QCOMPARE(prompter.messageBoxes().size(), 1);
    QCOMPARE(prompter.messageBoxes().at(0).text, u"找不錯誤代碼"_qs);
}

void TestEngine::sampleFilings()
{
    TdmAllPages& dm = *m_dm;
    ScriptedPrompter prompter;
    PrompterScope scope(prompter);

    // A filing that verifies clean.
    Load(dm, QStringLiteral(X01_TEST_DATA_DIR "/engine/valid/12345675.X01"));
    QVERIFY(!dm.FatalError);
    // The 36 lines are 1 header, 28 equipment rows and 7 amount rows, with nothing left for the
    // garbage set.
    QCOMPARE(dm.sfX01.Count(), 36);
    QCOMPARE(dm.srPageAD0.Count(), 1);
    QCOMPARE(dm.srPageAD1.Count(), 28);
    QCOMPARE(dm.srPageAD2.Count(), 7);
    QCOMPARE(dm.srGarbage.Count(), 0);
    TPIA_PAGEAB0 checker(&dm.srError);
    checker.SetData(&dm.srPageAD1, &dm.srPageAD2, &dm.srPageAD2);
    checker.Verify();
    QCOMPARE(checker.ClassError().Count(), 0);

    // The same filing with planted faults; the generator lists each one's line and code.
    Load(dm, QStringLiteral(X01_TEST_DATA_DIR "/engine/errors/12345675.X01"));
    QVERIFY(!dm.FatalError);
    // The checker is used a second time, and its sets were refilled by Load, so both the findings
    // and the data are set anew before Verify.
    checker.Clear();
    checker.SetData(&dm.srPageAD1, &dm.srPageAD2, &dm.srPageAD2);
    checker.Verify();
    TError run(&dm.srError);
    run.InportError(checker.ClassError());
    QCOMPARE(Ids(run), (QStringList{Id(u"AD06"_qs), Id(u"AD07"_qs), Id(u"AD11"_qs), Id(u"AD12"_qs)}));
    // Keyed by the bare code. The IDs compared above are all different, so no detail overwrites
    // another.
    QHash<QString, QString> detailOf;
    for (int i = 0; i < run.Count(); ++i)
        detailOf.insert(TError::GetStringId(run.GetErrorMsg(i).Err_ID), run.GetErrorMsg(i).Err_Dtl);

    QFile faults(QStringLiteral(X01_TEST_DATA_DIR "/engine/errors/faults.tsv"));
    QVERIFY(faults.open(QIODevice::ReadOnly | QIODevice::Text));
    int planted = 0;
    while (!faults.atEnd()) {
        // The first cell is the line of the fault and the second its code. trimmed() also removes
        // the line end, which would otherwise stick to the last cell.
        const QStringList cells = QString::fromUtf8(faults.readLine()).trimmed().split(u'\t');
        if (cells.size() < 2)
            continue;
        ++planted;
        const QString where = QStringLiteral("第 ") + Ln(cells.at(0).toInt());
        QVERIFY2(detailOf.value(cells.at(1)).contains(where), qPrintable(cells.join(u' ')));
    }
    // Guards the loop above: with an empty or shortened list it would have little or nothing to
    // check and would still pass.
    QCOMPARE(planted, 14);
    QVERIFY(prompter.calls().isEmpty());
}

namespace {

// Where a walk left a set and what its fields show.
QString WalkState(const TStructRecord& record)
{
    // Puts position, both end marks and the current field values into one string, so that two
    // walks can be compared at once. The marks are written as 1 and 0.
    return QStringLiteral("RecNo %1 Eof %2 Bof %3\r").arg(record.RecNo()).arg(record.Eof()).arg(record.Bof()) +
           record.FieldNameAndData();
}

// The overrides of row i of n: every fault on the first and the last row and on both sides of every slice
// edge, one fault in turn on every 613th row, none elsewhere.
QString SliceRow(int i, int n, const QString& every, const QStringList& each)
{
    // For a set of 2 * kRows + 1 rows, the rows kRows - 1, kRows, 2 * kRows - 1 and 2 * kRows get
    // all faults, along with row 0. In between, row 613 takes the second fault of the list, row
    // 1226 the third and so on, starting over when the list is used up.
    const int inSlice = i % RowSlices::kRows;
    if (i == 0 || i == n - 1 || inSlice == 0 || inSlice == RowSlices::kRows - 1)
        return every;
    return i % 613 == 0 ? each.at(i / 613 % each.size()) : QString();
}

} // namespace

void TestEngine::rulesInSlices_data()
{
    QTest::addColumn<int>("equipmentRows");
    QTest::addColumn<int>("amountRows");
    QTest::addColumn<QStringList>("codes");

    const int k = RowSlices::kRows;
    const QStringList all{u"AD06"_qs, u"AD07"_qs, u"AD11"_qs, u"AD12"_qs};
    // The last amount slice holds a single row, which is its first and its last at once.
    QTest::newRow("several slices of each, the last of one row") << 3 * k + 100 << 2 * k + 1 << all;
    // Exactly kRows rows still make one slice, so nothing is split even with four threads.
    QTest::newRow("one slice each: walked as it is") << k << k << all;
    QTest::newRow("equipment rows only") << 2 * k + 7 << 0
                                         << QStringList{u"AD06"_qs, u"AD07"_qs, u"AD08"_qs, u"AD11"_qs, u"AD12"_qs};
    // AD07 and AD11 are judged on equipment fields alone, so they cannot appear without such rows.
    // AD08 appears because one kind is missing.
    QTest::newRow("amount rows only") << 0 << k + 1 << QStringList{u"AD06"_qs, u"AD08"_qs, u"AD12"_qs};
}

void TestEngine::rulesInSlices()
{
    QFETCH(int, equipmentRows);
    QFETCH(int, amountRows);
    QFETCH(QStringList, codes);

    // Every collector gets lines from both sides of every edge, from the equipment rows and the amount rows.
    const QString everyEquipmentFault = u"A_00=;A_01=;A_08=;A_09=;A_07=1150602;A_05=１;A_13=x;A_22=11"_qs;
    const QStringList equipmentFaults{
        u"A_00="_qs,   u"A_01="_qs,    u"A_08="_qs, u"A_09=　　"_qs, u"A_07=1160101;A_15=0;A_17=3"_qs,
        u"A_12=Ｙ"_qs, u"A_19=1-2"_qs, u"A_22="_qs};
    const QString everyAmountFault = u"A_01=;A_09=Ｘ;A_03=12J;B_03=１２;B_14=1!"_qs;
    const QStringList amountFaults{u"A_01="_qs, u"A_02=１"_qs, u"A_04=+12"_qs, u"B_10=１"_qs, u"A_14=K"_qs};
    QStringList lines{kHeader};
    for (int i = 0; i < equipmentRows; ++i)
        lines << EquipmentRow(SliceRow(i, equipmentRows, everyEquipmentFault, equipmentFaults));
    for (int i = 0; i < amountRows; ++i)
        lines << AmountRow(SliceRow(i, amountRows, everyAmountFault, amountFaults));
    TdmAllPages& dm = *m_dm;
    Load(dm, WriteLines(m_dir.filePath(u"slices.X01"_qs), lines));
    QVERIFY(!dm.FatalError);
    QCOMPARE(dm.srPageAD1.Count(), equipmentRows);
    QCOMPARE(dm.srPageAD2.Count(), amountRows);

    struct Outcome
    {
        QStringList ids;
        QStringList details;
        QString equipment; // the sets after the walk
        QString amounts;
        QList<int> parts; // slices walked: equipment, amounts
    };
    // Runs the same rows with the given number of threads and keeps everything that must not
    // depend on it: the codes, the details and the state of both sets. The slice counts are kept
    // too, but those are meant to differ.
    const auto verify = [&dm](int threads) {
        Parallel::SetThreadCount(threads);
        // Not where the walk leaves them, so that a walk that does not put them there shows.
        dm.srPageAD1.First();
        dm.srPageAD2.First();
        TPIA_PAGEAB0 checker(&dm.srError);
        checker.SetData(&dm.srPageAD1, &dm.srPageAD2, &dm.srPageAD2);
        checker.Verify();
        Outcome outcome{Ids(checker.ClassError()),
                        {},
                        WalkState(dm.srPageAD1),
                        WalkState(dm.srPageAD2),
                        {checker.EquipmentWalk.Parts, checker.AmountWalk.Parts}};
        for (int i = 0; i < checker.ClassError().Count(); ++i)
            outcome.details << checker.ClassError().GetErrorMsg(i).Err_Dtl;
        return outcome;
    };
    const Outcome one = verify(1);
    const Outcome four = verify(4);
    // With threads to spare, a set of more than one slice is walked in slices.
    const auto slices = [](int rows) { return (rows + RowSlices::kRows - 1) / RowSlices::kRows; };
    QCOMPARE(one.parts, (QList<int>{equipmentRows ? 1 : 0, amountRows ? 1 : 0}));
    QCOMPARE(four.parts, (QList<int>{slices(equipmentRows), slices(amountRows)}));

    QStringList ids;
    for (const QString& code : codes)
        ids << Id(code);
    QCOMPARE(one.ids, ids);
    // A fault on both sides of every edge, and on the last row, was found.
    const QString details = one.details.join(QString());
    const auto lineOf = [&](int row, bool amount) { return Ln(row + 2 + (amount ? equipmentRows : 0)); };
    for (const bool amount : {false, true}) {
        const int rows = amount ? amountRows : equipmentRows;
        // Looks at the last row before each slice edge and the first row after it, where a wrong
        // boundary would skip a row. The comparison with the run of four threads alone could not
        // show a row that both runs miss.
        for (int edge = RowSlices::kRows; edge < rows; edge += RowSlices::kRows) {
            QVERIFY(details.contains(u"第 "_qs + lineOf(edge - 1, amount)));
            QVERIFY(details.contains(u"第 "_qs + lineOf(edge, amount)));
        }
        if (rows > 0)
            QVERIFY(details.contains(u"第 "_qs + lineOf(rows - 1, amount)));
    }

    QCOMPARE(four.ids, one.ids);
    QCOMPARE(four.details.size(), one.details.size());
    // The details must agree character for character, order of lines included. A difference names
    // just the code, since the texts run over many rows.
    for (qsizetype i = 0; i < one.details.size(); ++i)
        QVERIFY2(four.details.at(i) == one.details.at(i), qPrintable(one.ids.at(i)));
    QCOMPARE(four.equipment, one.equipment);
    QCOMPARE(four.amounts, one.amounts);
    // A complete walk stops on the last row with Eof set, and the walk in slices has to leave the
    // set in the same place.
    if (equipmentRows > 1)
        QVERIFY(one.equipment.startsWith(QStringLiteral("RecNo %1 Eof 1 Bof 0").arg(equipmentRows)));
}

void TestEngine::dataYearInSlices_data()
{
    // The entry at position i gets the year 113 - i, so each row can be told apart by its year.
    // The reported year then shows which row was found.
    QTest::addColumn<QList<int>>("rows"); // rows of another year: "113", "112", "111", ... in turn
    QTest::addColumn<QString>("reported");

    const int k = RowSlices::kRows;
    QTest::newRow("every row of the year") << QList<int>{} << QString();
    QTest::newRow("the first row") << QList<int>{0} << u"113"_qs;
    QTest::newRow("a late slice") << QList<int>{3 * k + 5} << u"113"_qs;
    QTest::newRow("the last row") << QList<int>{4 * k + 9} << u"113"_qs;
    // The list is not in row order. Row kRows - 1 is the earliest and stands second, so its year
    // is 112. An answer of 113 would mean that a later slice had won.
    QTest::newRow("several slices: the first row counts")
        << QList<int>{3 * k, k - 1, 2 * k + 1, 4 * k + 9} << u"112"_qs;
    QTest::newRow("two in one slice") << QList<int>{k + 9, k + 3} << u"112"_qs;
    QTest::newRow("both sides of an edge") << QList<int>{2 * k, 2 * k - 1} << u"112"_qs;
}

void TestEngine::dataYearInSlices()
{
    QFETCH(QList<int>, rows);
    QFETCH(QString, reported);

    // Four full slices and one of ten rows, so the last row is 4 * kRows + 9, as used in the data
    // above.
    const int count = 4 * RowSlices::kRows + 10;
    QStringList overrides(count);
    for (qsizetype i = 0; i < rows.size(); ++i)
        overrides[rows.at(i)] = u"A_22="_qs + QString::number(113 - i);
    QStringList lines{kHeader};
    for (const QString& row : overrides)
        lines << EquipmentRow(row);
    lines << AmountRow();
    TdmAllPages& dm = *m_dm;
    Load(dm, WriteLines(m_dir.filePath(u"years.X01"_qs), lines));
    QCOMPARE(dm.srPageAD1.Count(), count);

    const QString& dataYear = StartupSettings().DataYear;
    // The clean equipment row has 114 in A_22. Were the setting another year, every untouched row
    // would count as a row of another year and the expected answers would not hold.
    QCOMPARE(dataYear, u"114"_qs); // the year of the rows left alone
    QString walked;
    // One thread has to come first: its run records the state that the run with four threads is
    // compared with.
    for (const int threads : {1, 4}) {
        Parallel::SetThreadCount(threads);
        dm.srPageAD1.First();
        Parallel::TSplitRun run;
        const std::optional<QString> year = FirstOtherDataYear(dm.srPageAD1, dataYear, &run);
        QCOMPARE(run.Split(), threads > 1);
        QCOMPARE(year.has_value(), !reported.isEmpty());
        QCOMPARE(year.value_or(QString()), reported);
        // Once a row of another year is found, the position of the set is not part of what is
        // checked.
        if (year)
            continue;
        // Without one, the set is left as the walk over all of it leaves it.
        if (threads == 1)
            walked = WalkState(dm.srPageAD1);
        QCOMPARE(WalkState(dm.srPageAD1), walked);
        QVERIFY(walked.startsWith(QStringLiteral("RecNo %1 Eof 1 Bof 0").arg(count)));
    }
}

// Starts without a graphical application, which fits the tests since the message boxes go to the
// scripted prompter. The moc file is included below because the class with Q_OBJECT is declared in
// a source file and not in a header.
QTEST_GUILESS_MAIN(TestEngine)
#include "TestEngine.moc"
