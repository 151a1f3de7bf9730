// The record engine end to end: definition texts, typed fields, record sets, and record files read
// from real files in temporary folders.
#include "records/StructFile.h"
#include "services/AppError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Lengths add up to 8 + 3 + 4 + 250 = 265, the record length garbageLayout() expects. Each field
// line reads name, type, length, remark; the line starting with "#" defines nothing, and the one
// in brackets names the record.
const QStringList kGarbageText = {
    QStringLiteral("#Garbage Collector"),        QStringLiteral("[GARBAGE]"),
    QStringLiteral("BAN,STRING,8,公司統一編號"), QStringLiteral("REC_TYPE,STRING,3,資料型態"),
    QStringLiteral("REC_SEQ,STRING,4,資料序號"), QStringLiteral("GARBAGE,STRING,250,無資料接收記錄"),
};

// A small card layout: three common fields, two more, 25 characters.
const QStringList kCardText = {
    QStringLiteral("[CARD]"),
    QStringLiteral("R_01 ,String,8 ,資料共通性區域BAN"),
    QStringLiteral("R_02,String,7,資料共通性區域流水號"),
    QStringLiteral("R_03,String,1,資料共通性區域資料別"),
    QStringLiteral("A_00,String,4,適用法條"),
    QStringLiteral("A_22,String,5,媒體檔案格式公告版本別"),
};

// Builds a set that is ready for use. The text and the line number option go in first, because
// Loaded() is the step that turns them into fields; definition errors are thrown there too. The
// caller owns the set.
std::unique_ptr<TStructRecord> MakeSet(const QStringList& text, bool addLineNo = true)
{
    auto set = std::make_unique<TStructRecord>();
    set->SetFieldDefineText(text);
    set->SetAddReferenceLineNo(addLineNo);
    set->Loaded();
    return set;
}

// Takes every line offered to it.
void AcceptAll(TStructRecord& set)
{
    // A fetch handler has to set accept itself: it starts out false, so a handler that leaves it
    // alone refuses the line, as fetchAndLeak() shows.
    set.OnRecordFetchBytes = [](QObject*, int, const QByteArray&, bool& accept) { accept = true; };
}

// Takes the lines whose third "|" piece equals the given text.
void AcceptThirdPiece(TStructRecord& set, const QString& piece)
{
    // The piece is captured by value, since the handler is kept in the set and runs long after
    // this function has returned. value(2) gives an empty string for a line with fewer than three
    // pieces, so such a line matches only an empty piece.
    set.OnRecordFetchBytes = [piece](QObject*, int, const QByteArray& line, bool& accept) {
        accept = QString::fromUtf8(line).split(u'|').value(2) == piece;
    };
}

// Lets expected values be written as plain literals. They are decoded as UTF-8, so Chinese text in
// them becomes one QChar per character and compares equal to what AsString() returns.
QStringList Strings(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list << QString::fromUtf8(item);
    return list;
}

// Widths count UTF-16 units, the way the fields count them. A text already longer than the width
// is returned whole, because leftJustified() does not cut unless told to: "short" at 250 gets 245
// blanks, while nine characters at 8 stay nine.
QString Pad(const QString& text, int width) { return text.leftJustified(width, u' '); }

// Turns a thrown EAppError into its text so that a message can be compared like a value. When
// nothing is thrown the marker below comes back, which makes a comparison with an expected message
// fail visibly. Exceptions of other types are not caught here and reach the caller.
QString ErrorText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EAppError& error) {
        return error.Text();
    }
    return QStringLiteral("<no error>");
}

// Reads the current record. AsString() pads to the defined length, so expected lists must hold the
// padded values, and the added FromLineNo comes last when the set has one.
QStringList FieldValues(const TStructRecord& set)
{
    QStringList values;
    for (int i = 0; i < set.FieldCount(); ++i)
        values << set.FieldByIndex(i).AsString();
    return values;
}

// Opens without text mode, so CR and LF reach the disk exactly as given. WriteOnly also truncates:
// writing the same name again replaces the old content, which otherRecordModes() and
// pipeDecisionPerFile() use between two runs. The file is closed on return, so the bytes are
// written out before a TStructFile opens the path.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the fixture");
    return path;
}

} // namespace

// Qt Test runs each private slot as a test; a slot whose name ends in _data first fills the table
// for the slot it is named after, which then runs once per row. The class has no data members:
// every test builds its own sets, files and temporary folder, so no test depends on what another
// one left behind.
class TestStructFile : public QObject
{
    Q_OBJECT
private slots:
    // Field definitions
    void garbageLayout();
    void definitionLine_data();
    void definitionLine();
    void definitionErrors_data();
    void definitionErrors();
    void textStructure();
    void dataRows();
    void dataRowFailure();
    void definitionFile();
    // Typed fields
    void fieldReading_data();
    void fieldReading();
    void valueMatch_data();
    void valueMatch();
    void fieldWriting();
    // Record sets
    void delimitedAdd();
    void delimitedPieces_data();
    void delimitedPieces();
    void overlongPiecesSurviveNavigation();
    void slices_data();
    void slices();
    void largeSetClears();
    void delimitedBytes_data();
    void delimitedBytes();
    void fixedCutsInSurrogatePairs();
    void fixedPositionAdd();
    void fetchAndLeak();
    void navigation();
    void fieldLookup();
    void duplicateKey();
    void wholeSetChecks();
    void renderers();
    // Record file
    void lines_data();
    void lines();
    void fixtureFiles_data();
    void fixtureFiles();
    void otherRecordModes();
    void routing();
    void refusedLines();
    void stopRequest();
    void executeErrors_data();
    void executeErrors();
    void missingFile();
    void pipeDecisionPerFile();
    void lifetimes();
};

// ---------------------------------------------------------------- field definitions

void TestStructFile::garbageLayout()
{
    const auto set = MakeSet(kGarbageText);
    QCOMPARE(set->RecordName(), QStringLiteral("GARBAGE"));
    // The seven characters of FromLineNo are not part of the record length, although it is counted
    // as a field.
    QCOMPARE(set->RecordLength(), 265);
    QVERIFY(set->ActiveRecord());
    QStringList names;
    for (int i = 0; i < set->FieldCount(); ++i)
        names << set->GetFieldNameByIndex(i);
    QCOMPARE(names, QStringList({QStringLiteral("BAN"), QStringLiteral("REC_TYPE"), QStringLiteral("REC_SEQ"),
                                 QStringLiteral("GARBAGE"), QStringLiteral("FromLineNo")}));
    // Index 4 is the first one after the four defined fields (0 to 3): the line number field is
    // appended behind them.
    const TXField& lineNo = set->FieldByIndex(4);
    QCOMPARE(lineNo.FieldDataType(), dtNumber);
    QCOMPARE(lineNo.DataLen(), 7);
    QCOMPARE(lineNo.DataRemark(), QStringLiteral("原始行數"));
    QCOMPARE(set->ListAllField(), QStringLiteral("BAN:STRING:8:公司統一編號\rREC_TYPE:STRING:3:資料型態\r"
                                                 "REC_SEQ:STRING:4:資料序號\rGARBAGE:STRING:250:無資料接收記錄\r"
                                                 "FromLineNo:NUMBER:7:原始行數\r"));
    // With five fields the valid indexes are 0 to 4, so 5 is the first one past the end and -1 the
    // first one before the start.
    QCOMPARE(ErrorText([&] { set->GetFieldDefine(5); }), QStringLiteral("輸入索引值: 5 不在資料長度內"));
    QCOMPARE(ErrorText([&] { set->GetFieldDefine(-1); }), QStringLiteral("輸入索引值: -1 不在資料長度內"));
}

// One definition line per row with the parts expected from it. Name and type word are trimmed and
// put in upper case, the length is trimmed, and everything after the third comma is the remark,
// taken as it stands: "a_1,number,14,金額,元" gives A_1, NUMBER, 14 and a remark with a comma in it.
void TestStructFile::definitionLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("fields"); // defined fields, FromLineNo not counted
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typeWord");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("remark");
    // clang-format off
    QTest::newRow("spaces around the parts") << QStringLiteral("R_01 ,String,8 ,資料共通性區域BAN") << 1
        << QStringLiteral("R_01") << QStringLiteral("STRING") << int(dtString) << 8 << QStringLiteral("資料共通性區域BAN");
    QTest::newRow("blanks after the length") << QStringLiteral("A_22,String,3  ,媒體檔案格式公告版本別") << 1
        << QStringLiteral("A_22") << QStringLiteral("STRING") << int(dtString) << 3 << QStringLiteral("媒體檔案格式公告版本別");
    QTest::newRow("remark keeps its blanks") << QStringLiteral("DATE      , Date   ,7 , 經濟部工業局核准日期    ") << 1
        << QStringLiteral("DATE") << QStringLiteral("DATE") << int(dtDate) << 7 << QStringLiteral(" 經濟部工業局核准日期    ");
    QTest::newRow("remark keeps further commas") << QStringLiteral("a_1,number,14,金額,元") << 1
        << QStringLiteral("A_1") << QStringLiteral("NUMBER") << int(dtNumber) << 14 << QStringLiteral("金額,元");
    // The type word is kept as written, in upper case, even when it is unknown; only the resulting
    // data type falls back to string. DefType and FieldDataType() can therefore disagree.
    QTest::newRow("unknown type word is a string") << QStringLiteral("X,Amount,2,r") << 1
        << QStringLiteral("X") << QStringLiteral("AMOUNT") << int(dtString) << 2 << QStringLiteral("r");
    // The remark may be empty, but the comma before it may not be left out;
    // definitionErrors_data() has that case.
    QTest::newRow("empty remark") << QStringLiteral("X,STRING,2,") << 1
        << QStringLiteral("X") << QStringLiteral("STRING") << int(dtString) << 2 << QString();
    // "#" makes a comment only in the first column. The next row has one blank in front of it and
    // becomes a field named "#A_10".
    QTest::newRow("comment") << QStringLiteral("#A_10 ,String,7 ,核准日期") << 0
        << QString() << QString() << 0 << 0 << QString();
    QTest::newRow("indented hash is a name") << QStringLiteral(" #A_10 ,String,7 ,核准日期") << 1
        << QStringLiteral("#A_10") << QStringLiteral("STRING") << int(dtString) << 7 << QStringLiteral("核准日期");
    // clang-format on
}

void TestStructFile::definitionLine()
{
    QFETCH(QString, line);
    QFETCH(int, fields);
    const auto set = MakeSet({QStringLiteral("[T]"), line});
    // One more than the row says, because MakeSet() leaves the added line number field switched
    // on. It is there even when the only definition line is a comment.
    QCOMPARE(set->FieldCount(), fields + 1);
    if (fields == 0) {
        QCOMPARE(set->RecordLength(), 0);
        return;
    }
    // Index 0 is the line under examination, as "[T]" gives a name and no field. QTEST compares
    // with the column of the current row that has the given name.
    const TRecordDef def = set->GetFieldDefine(0);
    QTEST(def.DefName, "name");
    QTEST(def.DefType, "typeWord");
    QTEST(def.DefLength, "length");
    QTEST(def.DefRemark, "remark");
    QTEST(int(set->FieldByIndex(0).FieldDataType()), "type");
    QTEST(set->RecordLength(), "length");
}

// The message names the first comma that is missing, so a line without commas complains about the
// name and one with two about the length. A length must be a whole number above 0; 0, abc and -3
// all end in the same message, which repeats the text found.
void TestStructFile::definitionErrors_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");
    QTest::newRow("no comma") << QStringLiteral("R_01") << QStringLiteral("找不到欄位名稱定義Field Name第1個逗點");
    QTest::newRow("one comma") << QStringLiteral("R_01,STRING")
                               << QStringLiteral("找不到欄位型態定義Field Data Type第2個逗點");
    QTest::newRow("no third comma") << QStringLiteral("R_01,STRING,8")
                                    << QStringLiteral("找不到欄位長度Field Data Length第3個逗點");
    QTest::newRow("zero length") << QStringLiteral("R_01,STRING,0,x") << QStringLiteral("欄位長度0必需為大於0之整數");
    QTest::newRow("length not a number") << QStringLiteral("R_01,STRING,abc,x")
                                         << QStringLiteral("欄位長度abc必需為大於0之整數");
    QTest::newRow("negative length") << QStringLiteral("R_01,STRING,-3,x")
                                     << QStringLiteral("欄位長度-3必需為大於0之整數");
}

void TestStructFile::definitionErrors()
{
    QFETCH(QString, line);
    TStructRecord set;
    // The bad line stands between two good ones, which shows that reading stops at it: OK_1 is
    // built, while OK_2 and FromLineNo are not, hence the field count of 1 further down.
    set.SetFieldDefineText({QStringLiteral("OK_1,STRING,2,first"), line, QStringLiteral("OK_2,STRING,2,never")});
    // Naming the key fields before Loaded() raises no error, although no field exists yet. On a
    // loaded set unknown names are refused at once, as duplicateKey() shows.
    set.SetUnique(QStringLiteral("OK_1;OK_2"));
    QTEST(ErrorText([&] { set.Loaded(); }), "message");
    // Fields before the failing line stay; the set is not active and has no key list.
    QCOMPARE(set.FieldCount(), 1);
    QVERIFY(!set.ActiveRecord());
    // Moving to the first record needs an active set. A caller that swallows the error from
    // Loaded() meets this message as soon as it navigates.
    QCOMPARE(ErrorText([&] { set.First(); }), QStringLiteral("尚未開啟記錄資料"));
}

void TestStructFile::textStructure()
{
    // A second name in brackets replaces the first one but does not start a new layout: A and B
    // both stay, giving 2 + 3 = 5 characters and, with FromLineNo, three fields. The empty string
    // ends the reading, so neither C nor the data row below it is seen.
    const auto set = MakeSet({
        QStringLiteral("[FIRST]"),
        QStringLiteral("A,STRING,2,a"),
        QStringLiteral("    "), // only spaces: ignored
        QStringLiteral("  [SECOND]  "),
        QStringLiteral("B,STRING,3,b"),
        QString(), // ends the text
        QStringLiteral("C,STRING,4,c"),
        QStringLiteral("*data"),
        QStringLiteral("x|y|z|w"),
    });
    QCOMPARE(set->RecordName(), QStringLiteral("SECOND"));
    QCOMPARE(set->FieldCount(), 3);
    QCOMPARE(set->RecordLength(), 5);
    QCOMPARE(set->Count(), 0);
    QCOMPARE(ErrorText([&] { set->FieldByName(QStringLiteral("C")); }), QStringLiteral("找不到欄位名稱:C"));

    // Without line numbers there is no FromLineNo.
    const auto bare = MakeSet(kGarbageText, false);
    // Same text as in garbageLayout(), with four fields instead of five: the option only decides
    // whether the extra field is appended.
    QCOMPARE(bare->FieldCount(), 4);
    QCOMPARE(ErrorText([&] { bare->FieldByName(QStringLiteral("FromLineNo")); }),
             QStringLiteral("找不到欄位名稱:FromLineNo"));

    // An empty text builds nothing but is read without error.
    TStructRecord empty;
    // No error here, but no field either, and the set does not become active; even FromLineNo is
    // missing.
    empty.Loaded();
    QVERIFY(!empty.ActiveRecord());
    QCOMPARE(empty.FieldCount(), 0);
}

void TestStructFile::dataRows()
{
    QStringList text;
    text << QStringLiteral("#審核錯誤表");
    for (int i = 0; i < 8; ++i)
        text << QStringLiteral("#note %1").arg(i);
    // The line starting with "*" ends the field definitions, and the lines after it are stored as
    // records. Whatever else stands on the marker line is ignored. These rows have no bars and are
    // cut by position: 1, 4 and 900 characters.
    text << QStringLiteral("[TPIA_ERROR]") << QStringLiteral("FATAL_ERROR,String,1,不可上傳之錯誤")
         << QStringLiteral("R_01,String,4,錯誤代碼") << QStringLiteral("R_02,String,900,錯誤資料內容")
         << QStringLiteral("*下一行開始載入資料*")
         << QStringLiteral("YAD06:租稅減免部分第Ａ１３頁適用法律、投資類別不得為空白。")
         << QStringLiteral("N 001:#not a comment here")
         << QStringLiteral("YAD12:租稅減免部分第Ａ１３頁資料型態檢查不符。");

    TStructRecord table;
    // Loading the rows leaves the setting switched on, even though it was switched off before; the
    // check after Loaded() relies on that.
    table.SetMaintainData(false);
    table.SetFieldDefineText(text);
    table.SetUnique(QStringLiteral("FATAL_ERROR;R_01"));
    table.Loaded();
    QCOMPARE(table.Count(), 3);
    QVERIFY(table.MaintainData());
    // 1 + 4 + 900 characters, again without FromLineNo.
    QCOMPARE(table.RecordLength(), 905);
    table.First();
    QCOMPARE(table.FieldByName(QStringLiteral("FATAL_ERROR")).AsString(), QStringLiteral("Y"));
    // "YAD06:..." is cut into "Y", the next four characters "AD06", and the rest, which starts
    // with the colon.
    QCOMPARE(table.FieldByName(QStringLiteral("R_01")).AsString(), QStringLiteral("AD06"));
    QCOMPARE(table.FieldByName(QStringLiteral("R_02")).BeautifyStr(),
             QStringLiteral(":租稅減免部分第Ａ１３頁適用法律、投資類別不得為空白。"));
    QCOMPARE(table.FieldByName(QStringLiteral("FromLineNo")).AsNumber(), 0); // fixed form keeps no line number
    table.Next();
    // In "N 001:" the blank is the first of the four characters of R_01. Leading blanks belong to
    // the value; they are not trimmed when the record is cut.
    QCOMPARE(table.FieldByName(QStringLiteral("R_01")).AsString(), QStringLiteral(" 001"));
    table.Clear();
    QCOMPARE(table.Count(), 0);

    // Delimited rows carry their line number in the whole text: 9 comments, name, 3 fields, marker.
    QStringList delimited = text.mid(0, 14);
    delimited << QStringLiteral("Y|AD06|:訊息|") << QStringLiteral("N|AD07|:另一則|");
    const auto rows = MakeSet(delimited);
    rows->First();
    QCOMPARE(rows->FieldByName(QStringLiteral("FromLineNo")).BeautifyStr(), QStringLiteral("15"));
    rows->Next();
    QCOMPARE(rows->FieldByName(QStringLiteral("FromLineNo")).BeautifyStr(), QStringLiteral("16"));
    QCOMPARE(rows->FieldByName(QStringLiteral("R_01")).AsString(), QStringLiteral("AD07"));

    TStructRecord noRows;
    noRows.SetFieldDefineText(text);
    // Leaves the rows after the marker unread while the fields are still built, so the set is
    // active and empty.
    noRows.SetLoadDataFromDFS(false);
    noRows.Loaded();
    QCOMPARE(noRows.Count(), 0);
    QVERIFY(noRows.ActiveRecord());
}

void TestStructFile::dataRowFailure()
{
    TStructRecord set;
    // Three rows, of which the second is refused: the first must stay stored, and the third must
    // not be reached.
    set.SetFieldDefineText({QStringLiteral("A,STRING,3,a"), QStringLiteral("*"), QStringLiteral("abc"),
                            QStringLiteral("bad row"), QStringLiteral("xyz")});
    // Called with the bytes of a record before they are stored, and by reference, so what the
    // handler leaves in them is what the set keeps: "abc" is stored as "ABC".
    set.OnRecordBeforeAddRecord = [](QObject*, QByteArray& bytes) {
        if (bytes.startsWith("bad"))
            throw EAppError(QStringLiteral("refused"));
        bytes = bytes.toUpper(); // the handler may replace the bytes
    };
    // The handler's own text "refused" does not reach the caller; the error from Loaded() quotes
    // the row instead.
    QCOMPARE(ErrorText([&] { set.Loaded(); }), QStringLiteral("載入資料\"bad row\"時發生錯誤"));
    QCOMPARE(set.Count(), 1);
    // Read without any navigation: the record added last is the current one, and the failed row
    // has not disturbed it.
    QCOMPARE(set.FieldByName(QStringLiteral("A")).AsString(), QStringLiteral("ABC"));
}

void TestStructFile::definitionFile()
{
    QTemporaryDir dir;
    // The file has an empty line among the definitions and another among the data. Neither ends
    // the reading and the second makes no record, so "12345" and "bad" are the two rows that
    // count.
    const QString path = WriteFile(dir, QStringLiteral("card.def"),
                                   QStringLiteral("[FROMFILE]\r\nA,STRING,2,a\r\n\r\nB,NUMBER,3,b\r\n*\r\n"
                                                  "12345\r\n\r\nbad\r\n")
                                       .toUtf8());
    auto set = MakeSet(kCardText);
    // On a set that is already loaded this call reads the file and rebuilds everything at once:
    // text, name, fields and data rows. No second Loaded() is needed, so errors in the file come
    // out of this call.
    set->SetFieldFileName(path);
    // The file's lines replace the text; an empty line in a file does not end it.
    QCOMPARE(set->FieldDefineText().first(), QStringLiteral("[FROMFILE]"));
    QCOMPARE(set->RecordName(), QStringLiteral("FROMFILE"));
    QCOMPARE(set->RecordLength(), 5);
    QVERIFY(set->ActiveRecord());
    QCOMPARE(set->Count(), 2);
    set->First();
    // With lengths 2 and 3, "12345" is cut into "12" and "345", and "bad" into "ba" and "d".
    QCOMPARE(set->FieldByName(QStringLiteral("B")).AsString(), QStringLiteral("345"));
    set->Last();
    QCOMPARE(set->FieldByName(QStringLiteral("A")).AsString(), QStringLiteral("ba"));

    // The key list is read again against the new layout.
    TStructRecord keyed;
    keyed.SetFieldDefineText(kCardText);
    keyed.SetUnique(QStringLiteral("R_01;R_02"));
    keyed.Loaded();
    // R_01 is in the card layout but not in the file, so the key list can no longer be resolved. A
    // caller that changes the layout has to expect this error when key fields are set.
    QCOMPARE(ErrorText([&] { keyed.SetFieldFileName(path); }), QStringLiteral("找不到欄位名稱:R_01"));

    // Records stored before the layout changed are cut by the new one.
    const auto reloaded = MakeSet(kGarbageText);
    // Stored under the garbage layout, where the first piece is padded to eight: "12" and six
    // blanks, then the Chinese text.
    reloaded->AddGarbageData(3, QByteArray("12|中文|x|y"));
    reloaded->SetFieldFileName(path);
    // The older record is kept and comes first; the two rows of the file are added behind it.
    QCOMPARE(reloaded->Count(), 3);
    reloaded->First();
    QCOMPARE(reloaded->FieldByName(QStringLiteral("A")).AsString(), QStringLiteral("12"));
    // The new layout cuts the stored, padded form and not the original line. Characters 3 to 5 of
    // it are padding, so B is blank rather than the second piece. The check below shows that the
    // stored bytes themselves did not change.
    QCOMPARE(reloaded->FieldByName(QStringLiteral("B")).AsString(), QStringLiteral("   "));
    QVERIFY(reloaded->CurrentRecordBytes().startsWith(QByteArray("12      中文")));

    // A missing definition file at run time keeps the text and discards the built fields.
    const auto other = MakeSet(kCardText);
    // No error is thrown for the missing file. ActiveRecord() is the sign that the set cannot be
    // used, so a caller has to ask for it.
    other->SetFieldFileName(dir.filePath(QStringLiteral("missing.def")));
    QVERIFY(!other->ActiveRecord());
    QCOMPARE(other->FieldDefineText(), kCardText);
}

// ---------------------------------------------------------------- typed fields

void TestStructFile::fieldReading_data()
{
    // Each row gives one stored value and the four ways to read it. AsString() pads with blanks to
    // the length, Text() fills a NUMBER with leading zeros, BeautifyStr() drops blanks and control
    // characters at the end, and AsNumber() converts. The length is a minimum: a longer value
    // comes back whole from all of them.
    QTest::addColumn<QString>("typeWord");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("asString");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("beautify");
    QTest::addColumn<qint64>("asNumber");
    // clang-format off
    QTest::newRow("short string") << "STRING" << 7 << "12" << "12     " << "12     " << "12" << qint64(12);
    QTest::newRow("longer value not cut") << "STRING" << 3 << "12345" << "12345" << "12345" << "12345" << qint64(12345);
    QTest::newRow("chinese counts one each") << "STRING" << 4 << "公司" << "公司  " << "公司  " << "公司" << qint64(0);
    QTest::newRow("empty") << "STRING" << 3 << "" << "   " << "   " << "" << qint64(0);
    // Zeros are added only to a value made of digits alone that is not zero. "42" at length 6
    // becomes "000042", while "-42", "0", "42  " and "12a" in the rows below come back from Text()
    // as stored.
    QTest::newRow("number padded with zeros") << "NUMBER" << 6 << "42" << "42    " << "000042" << "42" << qint64(42);
    QTest::newRow("negative number as stored") << "NUMBER" << 6 << "-42" << "-42   " << "-42" << "-42" << qint64(-42);
    QTest::newRow("zero as stored") << "NUMBER" << 6 << "0" << "0     " << "0" << "0" << qint64(0);
    QTest::newRow("trailing blanks as stored") << "NUMBER" << 6 << "42  " << "42    " << "42  " << "42" << qint64(42);
    // AsNumber() reads up to the first character that does not fit: "12a" gives 12, and "a12"
    // gives 0. A result of 0 therefore does not tell a zero from text that is no number.
    QTest::newRow("letters after digits") << "NUMBER" << 4 << "12a" << "12a " << "12a" << "12a" << qint64(12);
    QTest::newRow("letters first") << "NUMBER" << 4 << "a12" << "a12 " << "a12" << "a12" << qint64(0);
    // Only the end is trimmed: " -7 " becomes " -7", with its leading blank kept.
    QTest::newRow("sign and blanks") << "NUMBER" << 4 << " -7 " << " -7 " << " -7 " << " -7" << qint64(-7);
    // The value is above 4294967295, the largest 32-bit number, so a narrower type on the way
    // would give a different result.
    QTest::newRow("fourteen digits") << "NUMBER" << 14 << "123456789012" << "123456789012  " << "00123456789012"
                                     << "123456789012" << qint64(123456789012);
    QTest::newRow("control characters trimmed") << "STRING" << 3 << "ab\t\r" << "ab\t\r" << "ab\t\r" << "ab" << qint64(0);
    QTest::newRow("date as stored") << "DATE" << 9 << "1130229" << "1130229  " << "1130229" << "1130229" << qint64(1130229);
    // clang-format on
}

void TestStructFile::fieldReading()
{
    QFETCH(QString, typeWord);
    QFETCH(int, length);
    QFETCH(QString, value);
    TXField field(TRecordDef{QStringLiteral("F"), typeWord, length, QStringLiteral("r")}, nullptr);
    field.SetAsString(value);
    // The stored bytes are the value exactly as it was set. Padding is added on reading, so
    // AsBytes() and AsString() differ for each value shorter than the length.
    QCOMPARE(field.AsBytes(), value.toUtf8());
    QTEST(field.AsString(), "asString");
    QTEST(field.Text(), "text");
    QTEST(field.BeautifyStr(), "beautify");
    QTEST(field.AsNumber(), "asNumber");
}

void TestStructFile::valueMatch_data()
{
    QTest::addColumn<QString>("typeWord");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("matches");
    // clang-format off
    QTest::newRow("blank always") << "NUMBER" << "   " << true;
    QTest::newRow("string anything") << "STRING" << "a-1!" << true;
    QTest::newRow("digits") << "NUMBER" << "0042" << true;
    QTest::newRow("padded digits") << "NUMBER" << "42    " << true;
    // A minus sign is accepted in front of the digits only; "4-2" and "+42" are refused, and so is
    // a decimal point. Only the ASCII digits count, not their full-width forms.
    QTest::newRow("negative") << "NUMBER" << "-42" << true;
    QTest::newRow("sign inside") << "NUMBER" << "4-2" << false;
    QTest::newRow("decimal point") << "NUMBER" << "1.5" << false;
    QTest::newRow("plus sign") << "NUMBER" << "+42" << false;
    QTest::newRow("full-width digit") << "NUMBER" << "４2" << false;
    // The year counts from 1911, so 113 is 2024, a leap year with a 29 February, and 112 is 2023,
    // which has none. The last four digits are month and day.
    QTest::newRow("ROC date 113-02-31") << "DATE" << "1130231" << false;
    QTest::newRow("ROC date 113-02-29 leap") << "DATE" << "1130229" << true;
    QTest::newRow("ROC date 112-02-29") << "DATE" << "1120229" << false;
    QTest::newRow("month 13") << "DATE" << "1131301" << false;
    // Five digits pass without a calendar check: read as a date, 12345 would be month 23 of year
    // 1.
    QTest::newRow("five digits") << "DATE" << "12345" << true;
    QTest::newRow("letter in date") << "DATE" << "113a229" << false;
    QTest::newRow("six digits 24-02-29") << "DATE" << "240229" << false; // 1935 is no leap year
    QTest::newRow("six digits 25-02-29") << "DATE" << "250229" << true;  // 1936
    QTest::newRow("eight digits") << "DATE" << "01130101" << true;
    // clang-format on
}

void TestStructFile::valueMatch()
{
    QFETCH(QString, typeWord);
    QFETCH(QString, value);
    TXField field(TRecordDef{QStringLiteral("F"), typeWord, 7, QString()}, nullptr);
    field.SetAsString(value);
    QTEST(field.ValueMatchDataType(), "matches");
}

void TestStructFile::fieldWriting()
{
    TXField field(TRecordDef{QStringLiteral("F"), QStringLiteral("NUMBER"), 5, QString()}, nullptr);
    // Fills all five positions. The full-width zero takes three bytes in UTF-8, so five characters
    // make the 15 bytes checked below.
    field.FillFieldWithChar(u'０');
    QCOMPARE(field.AsString(), QStringLiteral("０００００"));
    QCOMPARE(field.AsBytes().size(), 15);
    field.ResetField();
    QVERIFY(field.AsBytes().isEmpty());
    field.SetAsNumber(-31);
    QCOMPARE(field.AsNumber(), -31);
    // A NUMBER field takes text without complaint; what cannot be converted reads as 0. Whether a
    // value fits its type is a separate question, answered by ValueMatchDataType().
    field.SetAsString(QStringLiteral("abc"));
    QCOMPARE(field.AsFloat(), 0.0f);
    field.SetAsFloat(2.5f);
    QCOMPARE(field.AsFloat(), 2.5f);
}

// ---------------------------------------------------------------- record sets

void TestStructFile::delimitedAdd()
{
    const auto set = MakeSet(kCardText);
    set->AddGarbageData(5, QByteArrayLiteral("12345678|0000001|1|3700|114"));
    QCOMPARE(set->Count(), 1);
    // Adding a record also makes it the current one, so the fields can be read without navigating
    // first.
    QCOMPARE(set->RecNo(), 1);
    // Pieces are padded to the defined lengths, "114" to five characters, and the line number 5 to
    // the seven of FromLineNo.
    const QStringList expected = {QStringLiteral("12345678"), QStringLiteral("0000001"), QStringLiteral("1"),
                                  QStringLiteral("3700"),     QStringLiteral("114  "),   QStringLiteral("5      ")};
    QCOMPARE(FieldValues(*set), expected);
    QCOMPARE(set->FieldByName(QStringLiteral("FromLineNo")).BeautifyStr(), QStringLiteral("5"));
    // The record's stored form is the padded fields joined without bars, line number included: 8 +
    // 7 + 1 + 4 + 5 + 7 = 32 bytes here.
    QCOMPARE(set->CurrentRecordBytes(), expected.join(QString()).toUtf8());
    // Adding filled the fields from the line; First() fills them again from the stored record.
    // Both ways have to agree, which is why the same list is compared twice.
    set->First();
    QCOMPARE(FieldValues(*set), expected);
    QCOMPARE(set->FieldNameAndData(), QStringLiteral("Record No:1\rR_01:12345678\rR_02:0000001\rR_03:1\rA_00:3700\r"
                                                     "A_22:114  \rFromLineNo:5      \r"));
}

void TestStructFile::delimitedPieces_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("values"); // without FromLineNo
    // A layout of five fields takes five pieces. Missing ones come out blank, as the fifth does
    // here, and pieces beyond the fifth are dropped. An empty piece still holds its place, so
    // "1||3|||" leaves the second field blank and puts 3 in the third.
    QTest::newRow("fewer pieces") << QStringLiteral("12345678|0000001|1|37")
                                  << Strings({"12345678", "0000001", "1", "37  ", "     "});
    QTest::newRow("more pieces ignored") << QStringLiteral("1|2|3|4|5|6|7")
                                         << Strings({"1       ", "2      ", "3", "4   ", "5    "});
    QTest::newRow("empty pieces") << QStringLiteral("1||3|||")
                                  << Strings({"1       ", "       ", "3", "    ", "     "});
    // Padding counts characters and not bytes: two Chinese characters in a field of eight get six
    // blanks, although they are six bytes long.
    QTest::newRow("chinese pieces") << QStringLiteral("公司|流水|1|法條|年度")
                                    << Strings({"公司      ", "流水     ", "1", "法條  ", "年度   "});
    QTest::newRow("as many pieces") << QStringLiteral("12345678|0000001|1|3700|114")
                                    << Strings({"12345678", "0000001", "1", "3700", "114  "});
    QTest::newRow("as many pieces, the last empty")
        << QStringLiteral("1|2|3|4|") << Strings({"1       ", "2      ", "3", "4   ", "     "});
    QTest::newRow("one piece more, the last empty")
        << QStringLiteral("1|2|3|4|5|") << Strings({"1       ", "2      ", "3", "4   ", "5    "});
}

void TestStructFile::delimitedPieces()
{
    QFETCH(QString, line);
    QFETCH(QStringList, values);
    const auto set = MakeSet(kCardText);
    set->AddGarbageData(3, line.toUtf8());
    // A line without bars would be cut by position in a set of its own. Here it is one single
    // piece for the first field, 14 characters in a field of eight and not cut, and the other
    // fields are blank.
    set->AddGarbageData(4, QByteArrayLiteral("no bars at all")); // the first record decided the form
    set->First();
    values << QStringLiteral("3      ");
    QCOMPARE(FieldValues(*set), values);
    set->Next();
    QCOMPARE(set->FieldByIndex(0).AsString(), QStringLiteral("no bars at all"));
    QCOMPARE(set->FieldByIndex(1).AsString(), QStringLiteral("       "));
    QCOMPARE(set->FieldByName(QStringLiteral("FromLineNo")).BeautifyStr(), QStringLiteral("4"));

    // The last field read on its own (found from the end of the line when it has as many pieces as the
    // layout), then every field.
    const auto alone = MakeSet(kCardText);
    alone->AddGarbageData(3, line.toUtf8());
    alone->First();
    // A_22 is read before any other field, so it cannot profit from the places of earlier fields
    // being known already. Reading all fields afterwards must give the same values, whatever the
    // first read left behind.
    QCOMPARE(alone->FieldByName(QStringLiteral("A_22")).AsString(), values.at(4));
    QCOMPARE(FieldValues(*alone), values);
}

void TestStructFile::overlongPiecesSurviveNavigation()
{
    const auto garbage = MakeSet(kGarbageText);
    // "A000000" has seven characters in a field of three and is kept whole. If navigation cut the
    // stored record by the defined lengths, each later field would start four characters too
    // early; the comparisons after First() would show it.
    garbage->AddGarbageData(1234, QByteArrayLiteral("12345678|A000000|1|short"));
    garbage->AddGarbageData(1235, QByteArrayLiteral("87654321|ABC|0002|fits"));
    // The line number can be too long as well: eight digits in a field of seven, which also come
    // back uncut.
    garbage->AddGarbageData(12345678, QByteArrayLiteral("1|2|3|4"));
    const QStringList first = {QStringLiteral("12345678"), QStringLiteral("A000000"), QStringLiteral("1   "),
                               Pad(QStringLiteral("short"), 250), QStringLiteral("1234   ")};
    garbage->First();
    QCOMPARE(FieldValues(*garbage), first);
    QCOMPARE(garbage->FieldByName(QStringLiteral("FromLineNo")).BeautifyStr(), QStringLiteral("1234"));
    QCOMPARE(garbage->CurrentRecordBytes(), first.join(QString()).toUtf8());
    garbage->Next();
    QCOMPARE(garbage->FieldByName(QStringLiteral("REC_TYPE")).AsString(), QStringLiteral("ABC"));
    QCOMPARE(garbage->FieldByName(QStringLiteral("FromLineNo")).AsNumber(), 1235);
    garbage->Next();
    QCOMPARE(garbage->FieldByName(QStringLiteral("FromLineNo")).AsString(), QStringLiteral("12345678"));
    // Going back from the third record to the first reads the over-long pieces a second time, now
    // coming from another record, so no field ends may be left over from it.
    garbage->Prior();
    garbage->Prior();
    QCOMPARE(FieldValues(*garbage), first);
}

void TestStructFile::slices_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expectedFirst");
    QTest::addColumn<int>("expectedCount");
    // The columns hold the arguments of Slice() and the range they must come down to in a set of
    // four records.
    QTest::newRow("middle, over-long pieces last") << 1 << 2 << 1 << 2;
    QTest::newRow("whole") << 0 << 4 << 0 << 4;
    QTest::newRow("clamped") << 2 << 10 << 2 << 2;
    // A start below 0 is moved to 0 and the count stays as asked: -3 with 2 gives records 0 and 1,
    // not an empty range.
    QTest::newRow("before the start") << -3 << 2 << 0 << 2;
    // Starting right behind the last record is no error; it gives a set without records that can
    // still be walked.
    QTest::newRow("empty") << 4 << 3 << 4 << 0;
}

void TestStructFile::slices()
{
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(int, expectedFirst);
    QFETCH(int, expectedCount);
    const auto garbage = MakeSet(kGarbageText);
    garbage->AddGarbageData(1234, QByteArrayLiteral("12345678|A000000|1|short"));
    garbage->AddGarbageData(1235, QByteArrayLiteral("87654321|ABC|0002|fits"));
    garbage->AddGarbageData(12345678, QByteArrayLiteral("1|2|3|4"));
    garbage->AddGarbageData(9, QByteArrayLiteral("1|2|中文|4"));
    QList<QStringList> rows;
    // Collects what the whole set shows for each record, as the measure for the slice. The loop
    // ends at Eof() with the last record still in the fields, and the check at the end uses that
    // to show that taking a slice does not move the source.
    for (garbage->First(); !garbage->Eof(); garbage->Next())
        rows.append(FieldValues(*garbage));

    const auto slice = garbage->Slice(first, count);
    QCOMPARE(slice->Count(), expectedCount);
    // The slice brings the complete layout with it, FromLineNo included, so it can be read without
    // being loaded.
    QCOMPARE(slice->FieldCount(), garbage->FieldCount());
    QList<QStringList> sliced;
    // Walking the slice has to give the same values as the same rows of the source, line numbers
    // too: they are stored with the records and not counted anew.
    for (slice->First(); !slice->Eof(); slice->Next())
        sliced.append(FieldValues(*slice));
    QCOMPARE(sliced, rows.mid(expectedFirst, expectedCount));
    // The set it came from keeps its records and its position.
    QCOMPARE(garbage->Count(), 4);
    QCOMPARE(FieldValues(*garbage), rows.last());
}

void TestStructFile::largeSetClears()
{
    // Enough records to fill several blocks; the set is usable again afterwards.
    const auto garbage = MakeSet(kGarbageText);
    for (int i = 1; i <= 140000; ++i)
        garbage->AddGarbageData(i, QByteArrayLiteral("12345678|A000000|1|") + QByteArray::number(i));
    QCOMPARE(garbage->Count(), 140000);
    garbage->Clear();
    QCOMPARE(garbage->Count(), 0);
    garbage->First();
    // First() on the cleared set leaves it at the end at once, so a loop up to Eof() does not run
    // at all.
    QVERIFY(garbage->Eof());
    garbage->AddGarbageData(7, QByteArrayLiteral("1|2|3|4"));
    garbage->First();
    // The first record after Clear() carries its own line number 7, not one left from the 140000
    // before it.
    QCOMPARE(garbage->FieldByName(QStringLiteral("FromLineNo")).AsNumber(), 7);
    for (int i = 1; i <= 140000; ++i) // freed by the destructor
        garbage->AddGarbageData(i, QByteArrayLiteral("1|2|3|4"));
}

void TestStructFile::delimitedBytes_data()
{
    // Pieces are cut and padded on the bytes unless the bytes are not UTF-8; either way the stored record
    // and the fields are the padded pieces of the decoded text, and navigation gives them back.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("values"); // without FromLineNo
    // One character, but two UTF-16 units and four bytes in UTF-8. Lengths count the units: with
    // an "x" it fills three of seven positions and gets four blanks.
    const QString emoji = QStringLiteral("\U0001F600");
    QTest::newRow("surrogate pair fits")
        << (QStringLiteral("公司|") + emoji + QStringLiteral("x|1|法|年") + emoji).toUtf8()
        << QStringList{Pad(QStringLiteral("公司"), 8), emoji + QStringLiteral("x    "), QStringLiteral("1"),
                       QStringLiteral("法   "), QStringLiteral("年") + emoji + QStringLiteral("  ")};
    // Four of these make eight units, one more than the seven allowed, so the piece is kept whole.
    // Counting characters would find four and add three blanks, and the comparison would fail.
    QTest::newRow("surrogate pairs too long")
        << (QStringLiteral("1|") + emoji.repeated(4) + QStringLiteral("|12|3|4")).toUtf8()
        << QStringList{Pad(QStringLiteral("1"), 8), emoji.repeated(4), QStringLiteral("12"), QStringLiteral("3   "),
                       QStringLiteral("4    ")};
    QTest::newRow("Chinese too long") << QStringLiteral("一二三四五六七八九|2|3|4|5").toUtf8()
                                      << QStringList{QStringLiteral("一二三四五六七八九"), Pad(QStringLiteral("2"), 7),
                                                     QStringLiteral("3"), QStringLiteral("4   "),
                                                     QStringLiteral("5    ")};
    // The mark is not removed; it counts as one character of the first field, which leaves room
    // for six blanks after "1". The literal is split in two because a hex escape would otherwise
    // take in the digit that follows.
    QTest::newRow("byte order mark first")
        << QByteArray("\xEF\xBB\xBF"
                      "1|2|3|4|5")
        << QStringList{QStringLiteral("\uFEFF1      "), Pad(QStringLiteral("2"), 7), QStringLiteral("3"),
                       QStringLiteral("4   "), QStringLiteral("5    ")};
    // The invalid byte is decoded to U+FFFD, which counts as one position. The stored record then
    // holds the three bytes of that character and not the original one.
    QTest::newRow("not UTF-8") << QByteArray("1\xFF|2|3|4|5")
                               << QStringList{QStringLiteral("1\uFFFD      "), Pad(QStringLiteral("2"), 7),
                                              QStringLiteral("3"), QStringLiteral("4   "), QStringLiteral("5    ")};
}

void TestStructFile::delimitedBytes()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, values);
    const auto set = MakeSet(kCardText);
    // It has to come first: the first record settles the form for the whole set, and a line that
    // is not UTF-8 would settle it as cut by position (see pipeDecisionPerFile()).
    set->AddGarbageData(7, QByteArrayLiteral("a|b|c|d|e")); // decides the delimited form
    set->AddGarbageData(8, line);
    values << QStringLiteral("8      ");
    // Compared three times: straight after adding, after Last(), and after going away and back.
    // The first reads what adding left in the fields, the others what the stored record gives.
    QCOMPARE(FieldValues(*set), values);
    set->Last();
    QCOMPARE(set->CurrentRecordBytes(), values.join(QString()).toUtf8());
    QCOMPARE(FieldValues(*set), values);
    set->Prior();
    QCOMPARE(set->FieldByIndex(4).AsString(), QStringLiteral("e    "));
    set->Next();
    QCOMPARE(FieldValues(*set), values);
}

void TestStructFile::fixedCutsInSurrogatePairs()
{
    // A cut between the two halves of a pair leaves a lone half, which is written as "?".
    TStructRecord set;
    set.SetFieldDefineText({QStringLiteral("A,STRING,3,甲"), QStringLiteral("B,STRING,3,乙")});
    set.Loaded();
    // Counted in units the text is a, b, first half, second half, c, d. The cut after three leaves
    // one half in each field, hence "ab?" and "?cd", while the record of six units holds the whole
    // pair and its bytes are unchanged.
    set.AddGarbageData(1, QStringLiteral("ab\U0001F600cd").toUtf8());
    QCOMPARE(set.CurrentRecordBytes(), QStringLiteral("ab\U0001F600cd").toUtf8());
    QCOMPARE(set.FieldByName(QStringLiteral("A")).AsBytes(), QByteArray("ab?"));
    QCOMPARE(set.FieldByName(QStringLiteral("B")).AsBytes(), QByteArray("?cd"));
    // Five characters and a pair make seven units against a record length of six, so the record
    // itself loses the second half and its stored bytes end in "?".
    set.AddGarbageData(2, QStringLiteral("公司甲乙丙\U0001F600").toUtf8()); // the record is cut inside the pair
    QCOMPARE(set.CurrentRecordBytes(), QStringLiteral("公司甲乙丙?").toUtf8());
    QCOMPARE(set.FieldByName(QStringLiteral("B")).AsString(), QStringLiteral("乙丙?"));
    // 1 + 2 units fill A exactly, so the pair survives. Two characters are left for B, and
    // AsString() adds the missing blank.
    set.AddGarbageData(3, QStringLiteral("公\U0001F600司甲").toUtf8()); // both cuts fall between characters
    QCOMPARE(set.FieldByName(QStringLiteral("A")).AsString(), QStringLiteral("公\U0001F600"));
    QCOMPARE(set.FieldByName(QStringLiteral("B")).AsString(), QStringLiteral("司甲 "));
    set.First();
    QCOMPARE(set.FieldByName(QStringLiteral("A")).AsBytes(), QByteArray("ab?"));
}

void TestStructFile::fixedPositionAdd()
{
    TStructRecord set;
    set.SetFieldDefineText(
        {QStringLiteral("A,STRING,3,甲"), QStringLiteral("N,NUMBER,4,數字"), QStringLiteral("D,DATE,7,日期")});
    set.SetCheckFieldValue(true);
    set.Loaded();
    // 3 + 4 + 7 = 14 characters are kept and the rest of the line is dropped. Unlike a piece
    // between bars, which may be longer than its field, a line cut by position has no room beyond
    // the layout.
    set.AddGarbageData(1, QByteArrayLiteral("abc12x41130231tail beyond the layout"));
    QCOMPARE(set.CurrentRecordBytes(), QByteArrayLiteral("abc12x41130231"));
    QCOMPARE(set.RecNo(), 1);
    QCOMPARE(set.FieldByName(QStringLiteral("N")).AsString(), QStringLiteral("12x4"));
    // A record cut by position does not keep its line number, so the field reads 0 and the error
    // messages below begin with 0 instead of 1.
    QCOMPARE(set.FieldByName(QStringLiteral("FromLineNo")).AsNumber(), 0);
    QVERIFY(set.MismatchValueExists());
    // Two values do not fit: "12x4" has a letter in it, and 1130231 would be 31 February.
    QCOMPARE(set.GetErrorDataList(), QStringList({QStringLiteral("0行數字之欄位資料不符合所定義之型態:12x4"),
                                                  QStringLiteral("0行日期之欄位資料不符合所定義之型態:1130231")}));
    // Three characters fill A and leave nothing for N and D. Their bytes are empty, not blanks,
    // and being empty they match their types, so the list of errors stays at two.
    set.AddGarbageData(2, QStringLiteral("公司1").toUtf8()); // short: later fields short or empty
    QCOMPARE(set.RecNo(), 2);
    QCOMPARE(set.FieldByName(QStringLiteral("A")).AsBytes(), QStringLiteral("公司1").toUtf8());
    QVERIFY(set.FieldByName(QStringLiteral("N")).AsBytes().isEmpty());
    QCOMPARE(set.GetErrorDataList().size(), 2);

    // The record is still stored, as the count of 3 shows, but RecNo() gives 1 and not 3: with
    // this setting off an added record does not become the current one.
    set.SetMaintainData(false);
    set.AddGarbageData(3, QByteArrayLiteral("xyz"));
    QCOMPARE(set.Count(), 3);
    QCOMPARE(set.RecNo(), 1);
}

void TestStructFile::fetchAndLeak()
{
    // A set without a handler takes nothing, and neither does one whose handler leaves accept
    // untouched. Both leave the caller's leaked flag as it was.
    const auto none = MakeSet(kCardText);
    const auto refusing = MakeSet(kCardText);
    refusing->OnRecordFetchBytes = [](QObject*, int, const QByteArray&, bool&) {};
    const auto first = MakeSet(kCardText);
    const auto second = MakeSet(kCardText);
    AcceptAll(*first);
    int seenLine = 0;
    QObject* sender = nullptr;
    second->OnRecordFetchBytes = [&](QObject* s, int lineNo, const QByteArray&, bool& accept) {
        sender = s;
        seenLine = lineNo;
        accept = true;
    };
    const QByteArray line = QByteArrayLiteral("12345678|0000001|1|3700|114");
    // The flag belongs to the caller, who raises it before offering a line. A set that takes the
    // line lowers it, and a set that refuses must not raise it again, so after all offers it tells
    // whether anyone took the line.
    bool leaked = true;
    none->FetchData(7, line, leaked);
    refusing->FetchData(7, line, leaked);
    QVERIFY(leaked);
    QCOMPARE(none->Count() + refusing->Count(), 0);
    first->FetchData(7, line, leaked);
    QVERIFY(!leaked);
    // Raised again so that the second set has to lower it by itself. Both then hold the same line:
    // taking it does not keep it from others.
    leaked = true;
    second->FetchData(7, line, leaked);
    QVERIFY(!leaked);
    QCOMPARE(first->Count(), 1);
    QCOMPARE(second->Count(), 1);
    QCOMPARE(seenLine, 7);
    QCOMPARE(sender, second.get());
}

void TestStructFile::navigation()
{
    TStructRecord inactive;
    QCOMPARE(ErrorText([&] { inactive.First(); }), QStringLiteral("尚未開啟記錄資料"));
    QCOMPARE(ErrorText([&] { inactive.Last(); }), QStringLiteral("尚未開啟記錄資料"));
    // On a set that was not loaded, First() and Last() throw, but Next() and Prior() do nothing
    // and leave both end marks false. A loop that waits for Eof() on such a set would not end.
    inactive.Next();
    inactive.Prior();
    QVERIFY(!inactive.Eof() && !inactive.Bof());

    const auto set = MakeSet(kCardText);
    set->First();
    // An active set without records is at its beginning and its end at the same time.
    QVERIFY(set->Bof() && set->Eof());

    QByteArrayList scrolled;
    // Attached before the records are added, so the three entries expected below also show that
    // adding does not call the handler, and that the Next() which runs past the last record does
    // not either.
    set->OnRecordScrollBytes = [&](QObject*, const QByteArray& bytes) { scrolled << bytes.left(8); };
    for (int i = 1; i <= 3; ++i)
        set->AddGarbageData(i, QStringLiteral("0000000%1|0000001|1|3700|114").arg(i).toUtf8());
    QStringList walked;
    for (set->First(); !set->Eof(); set->Next())
        walked << set->FieldByName(QStringLiteral("R_01")).BeautifyStr();
    QCOMPARE(walked, Strings({"00000001", "00000002", "00000003"}));
    QCOMPARE(scrolled, QByteArrayList({"00000001", "00000002", "00000003"}));
    // The Next() that set Eof() did not move on: record 3 is still current and its fields can
    // still be read. Prior() therefore leads to 2, not to 3.
    QCOMPARE(set->RecNo(), 3);
    QCOMPARE(set->FieldByName(QStringLiteral("R_01")).AsString(), QStringLiteral("00000003"));
    set->Prior();
    QCOMPARE(set->RecNo(), 2);
    QVERIFY(!set->Bof());
    set->Prior();
    // This one finds no earlier record. It sets Bof() and stays on record 1, the mirror image of
    // Next() at the end.
    set->Prior();
    QVERIFY(set->Bof());
    QCOMPARE(set->RecNo(), 1);
    set->Last();
    // Last() sets Eof() at once, whereas Next() sets it only on the step beyond the last record. A
    // loop testing Eof() before its body would thus skip everything after Last().
    QVERIFY(set->Eof() && !set->Bof());
    QCOMPARE(set->FieldByName(QStringLiteral("FromLineNo")).AsNumber(), 3);

    set->Clear();
    QCOMPARE(set->Count(), 0);
    QVERIFY(set->CurrentRecordBytes().isEmpty());
    set->First();
    QVERIFY(set->Bof() && set->Eof());
    // Clear() empties the fields as well as the records, but the layout stays, and the set is
    // still active and can take new records.
    for (int i = 0; i < set->FieldCount(); ++i)
        QVERIFY(set->FieldByIndex(i).AsBytes().isEmpty());
    QVERIFY(set->ActiveRecord());
}

void TestStructFile::fieldLookup()
{
    const auto set = MakeSet(kCardText);
    // Compares addresses: both lookups give a reference to the very same field, not an equal copy.
    // Names are found in any letter case.
    QCOMPARE(&set->FieldByName(QStringLiteral("a_22")), &set->FieldByIndex(4));
    QCOMPARE(&set->FieldByName(QStringLiteral("FROMLINENO")), &set->FieldByIndex(5));
    QCOMPARE(ErrorText([&] { set->FieldByName(QStringLiteral("A_10")); }), QStringLiteral("找不到欄位名稱:A_10"));
    QCOMPARE(ErrorText([&] { set->FieldByIndex(6); }), QStringLiteral("欄位索引值6不符合"));
    QCOMPARE(ErrorText([&] { set->FieldByIndex(-1); }), QStringLiteral("欄位索引值-1不符合"));

    // A defined field wins over the added FromLineNo, whatever the letter case asked.
    const auto shadow = MakeSet({QStringLiteral("fromlineno,STRING,2,own")});
    QCOMPARE(shadow->FieldByName(QStringLiteral("FromLineNo")).DataRemark(), QStringLiteral("own"));
}

void TestStructFile::duplicateKey()
{
    TStructRecord set;
    set.SetFieldDefineText(kCardText);
    // Blanks around the names in the list are ignored.
    set.SetUnique(QStringLiteral("R_01; R_02 ;R_03"));
    // Makes a repeated key an error while lines are being fetched. Without it the record is taken
    // silently and CheckUnique() has to find it later.
    set.SetFetchUniqueError(true);
    set.Loaded();
    AcceptAll(set);
    bool leaked = true;
    set.FetchData(1, QByteArrayLiteral("12345678|0000001|1|3700|114"), leaked);
    set.FetchData(2, QByteArrayLiteral("12345678|0000002|1|3700|114"), leaked);
    leaked = true;
    QCOMPARE(ErrorText([&] { set.FetchData(3, QByteArrayLiteral("12345678|0000001|1|2900|113"), leaked); }),
             QStringLiteral("第3行資料:[資料共通性區域BAN,資料共通性區域流水號,資料共通性區域資料別]鍵值資料重覆"));
    // The error leaves FetchData() before the flag is lowered, so the line looks untaken to a
    // caller although the set already holds it.
    QVERIFY(leaked);
    QCOMPARE(set.Count(), 3); // stored before the key was checked
    set.Clear();
    set.FetchData(4, QByteArrayLiteral("12345678|0000001|1|3700|114"), leaked); // Clear forgets the keys

    TStructRecord unknown;
    unknown.SetFieldDefineText(kCardText);
    unknown.Loaded();
    QCOMPARE(ErrorText([&] { unknown.SetUnique(QStringLiteral("R_01;R_09")); }), QStringLiteral("找不到欄位名稱:R_09"));
}

void TestStructFile::wholeSetChecks()
{
    TStructRecord set;
    set.SetFieldDefineText(
        {QStringLiteral("R_01,STRING,2,a"), QStringLiteral("R_02,STRING,2,b"), QStringLiteral("A_03,NUMBER,3,金額")});
    set.SetUnique(QStringLiteral("R_01;R_02"));
    set.Loaded();
    set.AddGarbageData(1, QByteArrayLiteral("11|01|5|"));
    set.AddGarbageData(2, QByteArrayLiteral("11|02|x|"));
    set.AddGarbageData(3, QByteArrayLiteral("11|01|-7|"));
    QVERIFY(!set.CheckUnique());
    // The later record of the two is reported, by its line in the source.
    QCOMPARE(set.DuplicateLines(), QStringList({QStringLiteral("3")}));
    QVERIFY(set.ExistErrorDataType());
    QCOMPARE(set.GetErrorDataList(), QStringList({QStringLiteral("2行金額之欄位資料不符合所定義之型態:x  ")}));

    // Keys across record sets.
    QStringList ids;
    QStringList duplicated;
    set.First();
    // Looks at the current record and collects its key in ids, which the caller passes on from
    // call to call. The first record finds the list empty; the last one has the same key and is
    // noted in duplicated.
    QVERIFY(set.CheckAllRecordUnique(ids, duplicated));
    set.Last();
    QVERIFY(!set.CheckAllRecordUnique(ids, duplicated));
    QCOMPARE(duplicated, QStringList({QStringLiteral("3")}));

    // One key field never makes a duplicate.
    set.SetUnique(QStringLiteral("R_01"));
    // All three records have "11" in R_01, and the set still counts as unique. With a single key
    // field this check says nothing about repeated values.
    QVERIFY(set.CheckUnique());
    QVERIFY(set.DuplicateLines().isEmpty());
}

void TestStructFile::renderers()
{
    QStringList text;
    // Enough fields for the renderers below, which pick theirs by index. Index 20 is the highest
    // one present apart from the added line number.
    for (int i = 0; i < 21; ++i)
        text << QStringLiteral("F%1,STRING,2,f").arg(i);
    const auto set = MakeSet(text);
    QStringList pieces;
    // Each field holds its own index in two digits, so an expected text can be read as a list of
    // fields: "030017" means field 3, then 0, then 17.
    for (int i = 0; i < 21; ++i)
        pieces << QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
    set->AddGarbageData(1, pieces.join(u'|').toUtf8());
    // The second record differs in field 3 alone. That tells output for the current record from
    // output for the whole set.
    set->AddGarbageData(2, pieces.join(u'|').replace(QStringLiteral("03"), QStringLiteral("xx")).toUtf8());
    set->First();
    // Made from the current record: the fields 3, 0, 17, 18, 8, 10, 11, 12 and 13 side by side,
    // then gaps of fixed width between the remaining ones.
    QCOMPARE(set->FieldData001(), QStringLiteral("030017180810111213") + Pad(QString(), 3) + QStringLiteral("15") +
                                      Pad(QString(), 12) + QStringLiteral("0609141619") + Pad(QString(), 87) +
                                      QStringLiteral("07 "));
    QCOMPARE(set->FieldData130_1(), Pad(QString(), 13) + QStringLiteral("03") + Pad(QString(), 174));
    const QString ab0 = QStringLiteral("030405060708091011121314151617") + Pad(QString(), 8);
    // Goes through the whole set and ends every record with CR LF. Fields 3 to 17 give 15 x 2 = 30
    // characters, then eight blanks; the second line differs only in its first two characters.
    QCOMPARE(set->FieldDataAB0(),
             ab0 + QStringLiteral("\r\n") + QString(ab0).replace(0, 2, QStringLiteral("xx")) + QStringLiteral("\r\n"));
    // Only the beginning is compared: 17 characters from the fields and nine blanks.
    QCOMPARE(set->FieldData130_2().left(26), QStringLiteral("03040500600000708") + Pad(QString(), 9));
    // These two are checked by size alone: 2 records of 45 characters make 90, and 2 of 37 make
    // 74.
    QCOMPARE(set->FieldData050().size(), 2 * (6 + 37 + 2));
    QCOMPARE(set->FieldData110().size(), 2 * (17 * 2 + 1 + 2));

    const auto small = MakeSet({QStringLiteral("A,STRING,2,a")});
    // This set has just A and FromLineNo. The renderer does not fill in for fields that are
    // missing; the error of the index lookup comes through to the caller.
    QCOMPARE(ErrorText([&] { small->FieldData001(); }), QStringLiteral("欄位索引值3不符合"));
}

// ---------------------------------------------------------------- record file

void TestStructFile::lines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArrayList>("expected");
    // 1048575 bytes, so the CR is the last byte of the first 1 MiB and the LF the first byte of
    // the next.
    const QByteArray longLine((1 << 20) - 1, 'x'); // its CR LF straddles the first read
    // clang-format off
    QTest::newRow("two lines") << QByteArray("A|B|C\r\nD|E|F\r\n") << QByteArrayList{"A|B|C", "D|E|F"};
    // No bytes give no line, but a lone CR LF gives one empty line. CR LF ends a line and does not
    // start another, so a file ending in it has no extra empty line.
    QTest::newRow("empty file") << QByteArray() << QByteArrayList{};
    QTest::newRow("one single byte") << QByteArray("X") << QByteArrayList{"X"};
    QTest::newRow("only CR LF") << QByteArray("\r\n") << QByteArrayList{""};
    QTest::newRow("last line without CR LF") << QByteArray("A|B\r\nCD") << QByteArrayList{"A|B", "CD"};
    QTest::newRow("last line of one byte") << QByteArray("A\r\nB") << QByteArrayList{"A", "B"};
    QTest::newRow("LF only does not split") << QByteArray("a\nb\n") << QByteArrayList{"a\nb\n"};
    // Only the pair separates. A CR followed by something else is data, and so is one at the very
    // end of the file.
    QTest::newRow("lone CR stays") << QByteArray("a\rb\r\n\r\nc\r") << QByteArrayList{"a\rb", "", "c\r"};
    QTest::newRow("CR LF across reads") << longLine + "\r\nZ" << QByteArrayList{longLine, "Z"};
    // A CR as the last byte of a read cannot be judged until the next byte is there. Here an "A"
    // follows, so the CR has to stay in the line; in the row above an LF follows and both go.
    QTest::newRow("CR at the end of a read") << longLine + "\rA\r\n" << QByteArrayList{longLine + "\rA"};
    // clang-format on
}

void TestStructFile::lines()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArrayList, expected);
    QTemporaryDir dir;
    TStructFile file;
    file.SetDataFileName(WriteFile(dir, QStringLiteral("data.X01"), content));
    QByteArrayList offered;
    QList<int> numbers;
    // Called for every line, in file order. A failing QCOMPARE in here returns from the handler
    // and not from the test, so the run goes on and the failure is still recorded.
    file.OnDataBytesScroll = [&](QObject* sender, int lineNo, const QByteArray& bytes) {
        QCOMPARE(sender, &file);
        numbers << lineNo;
        offered << bytes;
    };
    QVERIFY(file.Execute());
    QCOMPARE(offered, expected);
    QCOMPARE(file.Count(), expected.size());
    QCOMPARE(numbers.size(), expected.size());
    // Line numbers start at 1 and have no gaps; empty lines are counted as well.
    for (int i = 0; i < numbers.size(); ++i)
        QCOMPARE(numbers[i], i + 1);
    // After a complete run the file stays open at its end with the last line as current record,
    // also when it had no line at all. Close() is what resets it, as routing() shows.
    QVERIFY(file.Active());
    QVERIFY(file.Eof());
    QCOMPARE(file.CurrentRecordBytes(), expected.isEmpty() ? QByteArray() : expected.last());
}

void TestStructFile::fixtureFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::addColumn<QByteArray>("firstBan");
    // The mark stays in the line and so in the first field, which then has 3 + 8 = 11 bytes. The
    // literals are split so that the hex escape does not run on into the digits.
    QTest::newRow("byte order mark kept") << QStringLiteral("bom.X01")
                                          << QByteArrayList{"\xEF\xBB\xBF"
                                                            "12345678|A000000|X|",
                                                            "12345678|0000001|1|"}
                                          << QByteArray("\xEF\xBB\xBF"
                                                        "12345678");
    // Without a CR LF the whole file is one line, inner line feeds included. The first piece still
    // ends at the first bar, so the first field looks quite normal.
    QTest::newRow("LF only is one line") << QStringLiteral("lf-only.X01")
                                         << QByteArrayList{"12345678|0000001|1\n12345678|0000002|1\n"}
                                         << QByteArray("12345678");
}

void TestStructFile::fixtureFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArrayList, expected);
    TStructFile file;
    file.SetDataFileName(QDir(QStringLiteral(X01_TEST_DATA_DIR)).filePath(name));
    QByteArrayList offered;
    file.OnDataBytesScroll = [&](QObject*, int, const QByteArray& bytes) { offered << bytes; };
    const auto all = MakeSet(kGarbageText);
    AcceptAll(*all);
    // Links the set to the file, so that Execute() offers it each line. The set adds to what it
    // holds, one record per line here since AcceptAll() refuses none.
    all->SetStructFile(&file);
    QVERIFY(file.Execute());
    QCOMPARE(offered, expected);
    QCOMPARE(all->Count(), expected.size());
    all->First();
    QTEST(all->FieldByName(QStringLiteral("BAN")).AsBytes(), "firstBan");
}

void TestStructFile::otherRecordModes()
{
    QTemporaryDir dir;
    const QString path = WriteFile(dir, QStringLiteral("data.bin"), QByteArrayLiteral("ABCDEFGH\n"));
    TStructFile file;
    file.SetDataFileName(path);
    QByteArrayList offered;
    file.OnDataBytesScroll = [&](QObject*, int, const QByteArray& bytes) { offered << bytes; };

    // Records are cut every three bytes whatever the bytes are: nine bytes give three records, and
    // the line feed at the end is the last byte of the third.
    file.SetFileReadMode(fmFixedLength);
    file.SetFileRecordLength(3);
    file.Execute();
    QCOMPARE(offered, QByteArrayList({"ABC", "DEF", "GH\n"}));

    offered.clear();
    // In this mode the LF ends a line and a CR before it remains: "a\r\nb\nc" gives "a\r", "b" and
    // "c". The last line needs no LF.
    file.SetFileReadMode(fmReadLine);
    file.SetStructLineEnd(1);
    // Replaces the content under the same name. The second Execute() opens the file anew, so it
    // reads these bytes without any call in between.
    WriteFile(dir, QStringLiteral("data.bin"), QByteArrayLiteral("a\r\nb\nc"));
    file.Execute();
    QCOMPARE(offered, QByteArrayList({"a\r", "b", "c"}));
}

void TestStructFile::routing()
{
    QTemporaryDir dir;
    TStructFile file;
    file.SetDataFileName(WriteFile(dir, QStringLiteral("12345678.X01"),
                                   QStringLiteral("12345678|A000000|1|甲公司\r\n12345678|0000001|2|3700\r\n"
                                                  "12345678|0000002|9|x\r\n12345678|0000003|1|2900\r\n")
                                       .toUtf8()));
    const auto rows = MakeSet(kCardText);
    const auto amounts = MakeSet(kCardText);
    const auto header = MakeSet(kCardText);
    const auto garbage = MakeSet(kGarbageText);
    AcceptThirdPiece(*rows, QStringLiteral("1"));
    AcceptThirdPiece(*amounts, QStringLiteral("2"));
    header->OnRecordFetchBytes = [](QObject*, int, const QByteArray& line, bool& accept) {
        accept = QString::fromUtf8(line).split(u'|').value(1) == QStringLiteral("A000000");
    };
    rows->SetStructFile(&file);
    amounts->SetStructFile(&file);
    // Links from the file's side and sets the pointer on the set's side too, just like
    // SetStructFile(). Linking twice must not offer each line twice.
    file.AddFeedBack(header.get());
    file.AddFeedBack(header.get()); // linked once
    QCOMPARE(header->StructFile(), &file);
    QCOMPARE(file.LinkRecord().size(), 3);
    // Receives the lines that none of the linked sets took. It needs no fetch handler for this.
    file.SetLeakedRecord(garbage.get());

    QVERIFY(file.Execute());
    QCOMPARE(file.Count(), 4);
    QCOMPARE(rows->Count(), 2);
    QCOMPARE(amounts->Count(), 1);
    QCOMPARE(header->Count(), 1);
    QCOMPARE(garbage->Count(), 1);
    garbage->First();
    QCOMPARE(garbage->FieldByName(QStringLiteral("FromLineNo")).BeautifyStr(), QStringLiteral("3"));
    // The second piece is too long for the three characters of REC_TYPE and is kept whole, so the
    // leaked line can still be recognised.
    QCOMPARE(garbage->FieldByName(QStringLiteral("REC_TYPE")).BeautifyStr(), QStringLiteral("0000002"));
    header->First();
    QCOMPARE(header->FieldByName(QStringLiteral("A_00")).AsString(), QStringLiteral("甲公司 "));
    rows->Last();
    QCOMPARE(rows->FieldByName(QStringLiteral("FromLineNo")).AsNumber(), 4);

    // Unlinking stops the offers; records already taken stay.
    amounts->SetStructFile(nullptr);
    QCOMPARE(file.LinkRecord().size(), 2);
    QVERIFY(file.Execute());
    QCOMPARE(amounts->Count(), 1);
    QCOMPARE(garbage->Count(), 3);
    file.Close();
    QVERIFY(!file.Active());
    QCOMPARE(file.Count(), 0);
    // Closing resets the file's own count and leaves the records in the linked sets alone.
    QCOMPARE(rows->Count(), 4);
}

void TestStructFile::refusedLines()
{
    QTemporaryDir dir;
    TStructFile file;
    file.SetDataFileName(WriteFile(dir, QStringLiteral("d.X01"), QByteArrayLiteral("a|1|1|\r\nb|2|1|\r\nc|3|1|\r\n")));
    const auto rows = MakeSet(kCardText);
    const auto refused = MakeSet(kGarbageText);
    AcceptAll(*rows);
    rows->SetStructFile(&file);
    file.SetLoadingErrorRecord(refused.get());
    // Asked about each line before the sets are. Unlike in a fetch handler, accept starts out true
    // here, which stopRequest() relies on by not touching it.
    file.OnLoadingRecordWithBytes = [](QObject*, int lineNo, const QByteArray&, bool& accept, bool&) {
        accept = lineNo != 2;
    };
    QVERIFY(file.Execute());
    // A refused line is not counted by the file and is not offered to the linked sets; it goes to
    // the set for loading errors instead.
    QCOMPARE(file.Count(), 2);
    QCOMPARE(file.CurrentRecordBytes(), QByteArrayLiteral("c|3|1|"));
    QCOMPARE(refused->Count(), 1);
    QCOMPARE(refused->FieldByName(QStringLiteral("BAN")).BeautifyStr(), QStringLiteral("b"));
    QCOMPARE(refused->FieldByName(QStringLiteral("FromLineNo")).AsNumber(), 2);
    QStringList taken;
    for (rows->First(); !rows->Eof(); rows->Next())
        taken << rows->FieldByName(QStringLiteral("R_01")).BeautifyStr() +
                     rows->FieldByName(QStringLiteral("FromLineNo")).BeautifyStr();
    // The refused line still uses up its number: the line after it stays number 3, so the numbers
    // always point to the line in the file.
    QCOMPARE(taken, QStringList({QStringLiteral("a1"), QStringLiteral("c3")}));
}

void TestStructFile::stopRequest()
{
    // A loading check that notes a finding for every line and stops once 70 were noted.
    QByteArray content;
    for (int i = 1; i <= 100; ++i)
        content += "99999999|" + QByteArray::number(i) + "|1|\r\n";
    QTemporaryDir dir;
    TStructFile file;
    file.SetDataFileName(WriteFile(dir, QStringLiteral("other.X01"), content));
    const auto rows = MakeSet(kCardText);
    AcceptAll(*rows);
    rows->SetStructFile(&file);
    int findings = 0;
    int lastChecked = 0;
    file.OnLoadingRecordWithBytes = [&](QObject*, int lineNo, const QByteArray&, bool&, bool& stop) {
        lastChecked = lineNo;
        if (findings >= 70) {
            stop = true;
            return;
        }
        ++findings;
    };
    // A stop asked for by the handler is not a failure: the result is still true. The file is
    // closed afterwards, so Active() tells a stopped run from a complete one, and the sets keep
    // the 70 records taken so far.
    QVERIFY(file.Execute());
    QCOMPARE(lastChecked, 71);
    QCOMPARE(rows->Count(), 70);
    rows->Last();
    QCOMPARE(rows->FieldByName(QStringLiteral("FromLineNo")).AsNumber(), 70);
    QVERIFY(!file.Active());
    QCOMPARE(file.Count(), 0);
}

void TestStructFile::executeErrors_data()
{
    QTest::addColumn<bool>("duplicateKey");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("kept");
    QTest::newRow("fetch handler throws on line 5") << false << QStringLiteral("第5行處理失敗") << 4;
    QTest::newRow("duplicate key on line 3")
        << true << QStringLiteral("第3行資料:[資料共通性區域BAN,資料共通性區域流水號]鍵值資料重覆") << 3;
}

void TestStructFile::executeErrors()
{
    QFETCH(bool, duplicateKey);
    QFETCH(QString, cause);
    QByteArray content;
    for (int i = 1; i <= 8; ++i)
        content += "12345678|" + QByteArray::number(i == 3 ? 1 : i) + "|1|\r\n";
    QTemporaryDir dir;
    const QString path = WriteFile(dir, QStringLiteral("bad.X01"), content);
    TStructFile file;
    file.SetDataFileName(path);
    TStructRecord rows;
    rows.SetFieldDefineText(kCardText);
    rows.SetUnique(QStringLiteral("R_01;R_02"));
    rows.SetFetchUniqueError(duplicateKey);
    rows.Loaded();
    rows.OnRecordFetchBytes = [](QObject*, int lineNo, const QByteArray&, bool& accept) {
        if (lineNo == 5)
            throw EAppError(QStringLiteral("第5行處理失敗"));
        accept = true;
    };
    rows.SetStructFile(&file);
    // The cause is kept and put first; the file's own message with the path follows after a CR.
    QCOMPARE(ErrorText([&] { file.Execute(); }), cause + u'\r' + QStringLiteral("批次載入資料檔:%1有誤").arg(path));
    QTEST(rows.Count(), "kept");
}

void TestStructFile::missingFile()
{
    QTemporaryDir dir;
    TStructFile file;
    file.SetDataFileName(dir.filePath(QStringLiteral("missing.X01")));
    // A missing file is not reported by the result or by an error. Callers have to ask Active() to
    // know whether anything was read.
    QVERIFY(file.Execute());
    QVERIFY(!file.Active());
    QCOMPARE(file.Count(), 0);
    file.SetDataFileName(dir.path()); // a folder is no data file
    QVERIFY(file.Execute());
    QVERIFY(!file.Active());
}

void TestStructFile::pipeDecisionPerFile()
{
    QTemporaryDir dir;
    TStructFile delimitedFile;
    TStructFile fixedFile;
    // The first file has bars, the second has 8 + 7 characters to be cut by position, so the two
    // need opposite decisions.
    delimitedFile.SetDataFileName(WriteFile(dir, QStringLiteral("a.X01"), QByteArrayLiteral("1|2|3|4\r\n5|6|7|8\r\n")));
    fixedFile.SetDataFileName(WriteFile(dir, QStringLiteral("b.X01"), QByteArrayLiteral("12345678ABCDEFG\r\n")));
    const auto delimited = MakeSet(kCardText);
    const auto fixed = MakeSet(kCardText);
    AcceptAll(*delimited);
    AcceptAll(*fixed);
    delimited->SetStructFile(&delimitedFile);
    fixed->SetStructFile(&fixedFile);

    // Both files are open together and are moved on in turns. A decision shared between them would
    // let the first file's bars settle the form of the second.
    delimitedFile.Open();
    fixedFile.Open();
    delimitedFile.Next(); // decides "delimited" for its own run only
    fixedFile.Next();
    delimitedFile.Next();
    QVERIFY(!delimitedFile.PipeCheck().PipeCheckPending);
    QVERIFY(delimitedFile.PipeCheck().PipeDelimitedData);
    QVERIFY(!fixedFile.PipeCheck().PipeDelimitedData);
    // With the wrong form the whole line would be the first piece and R_02 would be blank.
    QCOMPARE(fixed->FieldByName(QStringLiteral("R_02")).AsString(), QStringLiteral("ABCDEFG"));
    delimited->Last();
    QCOMPARE(delimited->FieldByName(QStringLiteral("R_02")).AsString(), QStringLiteral("6      "));

    // Bytes that are no UTF-8 never make a run delimited.
    TPipeCheck check;
    QVERIFY(!check.IsPipeDelimited(QByteArrayLiteral("\xFF|a|b|c")));
    // This line has bars enough, but the first call has already settled the answer for this
    // object, and later lines are not looked at again.
    QVERIFY(!check.IsPipeDelimited(QByteArrayLiteral("a|b|c|d"))); // decided once

    // A new run decides again.
    WriteFile(dir, QStringLiteral("a.X01"), QByteArrayLiteral("12345678ABCDEFG\r\n"));
    // Needed because a run adds to the set: without it First() would find the old record from
    // "1|2|3|4". The result below then depends on the file deciding anew, as it had settled on
    // bars before.
    delimited->Clear();
    QVERIFY(delimitedFile.Execute());
    delimited->First();
    QCOMPARE(delimited->FieldByName(QStringLiteral("R_02")).AsString(), QStringLiteral("ABCDEFG"));
}

void TestStructFile::lifetimes()
{
    QTemporaryDir dir;
    const QString path = WriteFile(dir, QStringLiteral("d.X01"), QByteArrayLiteral("1|2|3|4\r\n"));
    auto file = std::make_unique<TStructFile>();
    file->SetDataFileName(path);
    auto linked = MakeSet(kCardText);
    auto leaked = MakeSet(kGarbageText);
    auto refused = MakeSet(kGarbageText);
    linked->SetStructFile(file.get());
    file->SetLeakedRecord(leaked.get());
    file->SetLoadingErrorRecord(refused.get());
    // Refuses the line, so the run at the end takes the path on which a set for loading errors
    // would be used if there still were one.
    file->OnLoadingRecordWithBytes = [](QObject*, int, const QByteArray&, bool& accept, bool&) { accept = false; };

    // The sets go first. Each one has to remove itself from the file in whichever role it had, or
    // the file would keep pointers to destroyed objects and use them in the next Execute().
    linked.reset();
    leaked.reset();
    refused.reset();
    QVERIFY(file->LinkRecord().isEmpty());
    QCOMPARE(file->LeakedRecord(), nullptr);
    QCOMPARE(file->LoadingErrorRecord(), nullptr);
    QVERIFY(file->Execute()); // nothing left to offer to

    auto survivor = MakeSet(kCardText);
    survivor->SetStructFile(file.get());
    // Now the other way round: the file goes first and clears the pointer in the set, which
    // otherwise would reach for a destroyed file when it is destroyed itself.
    file.reset();
    QCOMPARE(survivor->StructFile(), nullptr);
}

// Supplies main() with a QCoreApplication, so no display is needed. The generated file is included
// after it because a class with Q_OBJECT defined in a .cpp file needs its meta-object code in the
// same place.
QTEST_GUILESS_MAIN(TestStructFile)
#include "TestStructFile.moc"
