// The message table and its readers: CSV quirks, last row wins, "\n" lines, writing and reading back,
// lookup with arguments and forwarding, MsgBoxById, and the settings files the build produces.
#include "TestUtil.h"
#include "services/BrennickMessages.h"
#include "services/CSVNewParser.h"
#include "services/CSVParser.h"
#include "services/Prompter.h"
#include "services/Secrets.h"
#include "services/TAXCom.h"
#include "services/TAXFunSys.h"

#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Rows joined by "/" and columns by "|", for compact expectations.
QString Shape(const TCSVParser& p)
{
    // Fields are joined without escaping, so a case is readable here just as long as its own
    // fields hold no "/" or "|". An empty line still counts as a row, which is why "a\r\n\r\nb"
    // gives "a//b" and not "a/b".
    QStringList rows;
    for (int i = 0; i < p.Count(); ++i)
        rows.append(p.GetLine(i).Columns().join(u'|'));
    return rows.join(u'/');
}

} // namespace

// Qt Test runs the slots in the order they are declared. A slot ending in _data fills a table
// first, and the slot of the same name then runs once for each row, fetching its columns with
// QFETCH. The columns are matched by name and type, so a change in a _data slot has to be repeated
// in its reader.
class TestMessages : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row. The last two tests may load
    // another set of secrets for the whole program, so the defaults are put back here and no test
    // depends on which one ran before.
    void init() { SetSecrets(DefaultSecrets()); }
    void csvParse_data();
    void csvParse();
    void csvColumnLimit();
    void newParser_data();
    void newParser();
    void newParserRowsAndQuotes();
    void loadTable_data();
    void loadTable();
    void linesRoundTrip();
    void saveFormat();
    void lookup();
    void forwarding();
    void itemIds();
    void formatMessage_data();
    void formatMessage();
    void msgBoxById();
    void builtSettingsFiles();
    void rewriteMessageTable();
};

void TestMessages::csvParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shape");
    QTest::newRow("plain fields") << QStringLiteral("a,b,c") << QStringLiteral("a|b|c");
    QTest::newRow("quoted comma") << QStringLiteral("\"TAX\",\"a,b\"") << QStringLiteral("TAX|a,b");
    QTest::newRow("unquoted comma") << QStringLiteral("TAX,a,b") << QStringLiteral("TAX|a|b");
    // An apostrophe comes out as a double quote that belongs to the value. It does not act as a
    // delimiter that is taken off, so 'x' keeps both marks.
    QTest::newRow("apostrophes read as quotes") << QStringLiteral("ID,'x'") << QStringLiteral("ID|\"x\"");
    QTest::newRow("apostrophe inside quotes") << QStringLiteral("ID,\"it's\"") << QStringLiteral("ID|it\"s");
    QTest::newRow("doubled quote") << QStringLiteral("ID,\"say \"\"hi\"\"\"") << QStringLiteral("ID|say \"hi\"");
    QTest::newRow("quote inside a field dropped") << QStringLiteral("ID,ab\"cd") << QStringLiteral("ID|abcd");
    // The closing quote does not end the field; the comma does. The characters after it are
    // appended, so "ab"cd becomes abcd and e starts the next field.
    QTest::newRow("text after the quoted part") << QStringLiteral("ID,\"ab\"cd,e") << QStringLiteral("ID|abcd|e");
    QTest::newRow("line break inside quotes") << QStringLiteral("ID,\"a\r\nb\"") << QStringLiteral("ID|a\r\nb");
    QTest::newRow("CR LF rows") << QStringLiteral("a,b\r\nc,d\r\n") << QStringLiteral("a|b/c|d");
    QTest::newRow("CR rows") << QStringLiteral("a,b\rc,d") << QStringLiteral("a|b/c|d");
    QTest::newRow("LF rows") << QStringLiteral("a,b\nc,d\n") << QStringLiteral("a|b/c|d");
    // An empty line in the middle is a row with one empty field. Readers that need an id and a
    // text therefore have to check the column count themselves, as the table loader does.
    QTest::newRow("empty line is one empty field") << QStringLiteral("a\r\n\r\nb") << QStringLiteral("a//b");
    QTest::newRow("final line without break") << QStringLiteral("a,b\r\nc,last") << QStringLiteral("a|b/c|last");
    // What is left after the last line break makes a row when it holds text, as in the case above,
    // but not when it is blank.
    QTest::newRow("blanks at the end are no row") << QStringLiteral("a\r\n   ") << QStringLiteral("a");
    QTest::newRow("blanks kept inside a field") << QStringLiteral(" a , b ") << QStringLiteral(" a | b ");
    QTest::newRow("trailing comma") << QStringLiteral("a,") << QStringLiteral("a|");
    // A quote opens a quoted part just at the very start of a field. Here a blank comes first, so
    // the comma still separates, both quotes are dropped, and the result is three fields: "a", "
    // b" and "c".
    QTest::newRow("quote after blank not a quote start") << QStringLiteral("a, \"b,c\"") << QStringLiteral("a| b|c");
}

void TestMessages::csvParse()
{
    QFETCH(QString, text);
    QFETCH(QString, shape);
    TCSVParser p;
    p.Parse(text);
    QCOMPARE(Shape(p), shape);
}

// One line of 1100 numbers has more columns than a row may hold. The surplus must be dropped
// without starting a second row, and the first columns must be the ones kept: column 1023 still
// holds its own number.
void TestMessages::csvColumnLimit()
{
    TCSVParser p;
    QStringList many;
    for (int i = 0; i < 1100; ++i)
        many.append(QString::number(i));
    p.Parse(many.join(u','));
    QCOMPARE(p.Count(), 1);
    QCOMPARE(p.GetLine(0).Count(), TCSVParser::kMaxColumns);
    QCOMPARE(p.GetLine(0).GetColumn(1023), QStringLiteral("1023"));
}

// This parser follows other rules than TCSVParser: fields are trimmed, quotes have no meaning, and
// a blank end of line adds no field. The two are not interchangeable, even for simple lines such
// as "a,", where TCSVParser gives a second, empty field.
void TestMessages::newParser_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("trimmed, trailing separator")
        << U("0a, 臺北 ,x,") << QStringList{QStringLiteral("0a"), U("臺北"), QStringLiteral("x")};
    QTest::newRow("two separators in a row")
        << QStringLiteral("a,,b") << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
    // The blank between the two commas is an empty field in its own right. The blanks after the
    // last comma are just the rest of the line and add nothing, so the result has two fields, not
    // three.
    QTest::newRow("blank tail") << QStringLiteral("a, ,  ") << QStringList{QStringLiteral("a"), QString()};
    QTest::newRow("quotes kept") << QStringLiteral("\"a,b\"")
                                 << QStringList{QStringLiteral("\"a"), QStringLiteral("b\"")};
    // QString::trimmed would remove U+3000, because Qt counts it as a space. The splitter has to
    // trim more narrowly, or padding made of ideographic spaces would be lost from the fields.
    QTest::newRow("ideographic space kept") << U("　a　,b") << QStringList{U("　a　"), QStringLiteral("b")};
}

void TestMessages::newParser()
{
    QFETCH(QString, line);
    QFETCH(QStringList, fields);
    QCOMPARE(TCSVNewParser::SplitLine(line, u','), fields);
}

void TestMessages::newParserRowsAndQuotes()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("TmpTaxAdd.dat"));
    // The bytes cover several rules at once: a byte order mark that must not end up in "A01", an
    // empty line and a blank line that must give no rows, and a last row without a line break. Two
    // rows remain.
    QVERIFY(WriteBytes(file, QByteArray("\xEF\xBB\xBF") + U("A01,\"臺北\",x\"y\"z\r\n\r\n   \nB02;c,d").toUtf8()));
    TCSVNewParser p;
    // A missing file leaves an empty table and raises no error, so a caller learns about it from
    // the row count.
    p.loadFromFile(dir.filePath(QStringLiteral("missing")));
    QCOMPARE(p.RowCount(), 0);
    p.loadFromFile(file);
    QCOMPARE(p.RowCount(), 2);
    QCOMPARE(*p.Row(0), QStringList({QStringLiteral("A01"), U("\"臺北\""), QStringLiteral("x\"y\"z")}));
    // With the comma as separator the last line splits into "B02;c" and "d". The same line is
    // split at the semicolon further down.
    QCOMPARE(p.ColCount(1), 2);
    // A row number past the end is allowed: Row gives no value and ColCount gives -1, which cannot
    // be confused with a real count.
    QVERIFY(!p.Row(2).has_value());
    QCOMPARE(p.ColCount(2), -1);
    // This does more than delete the quote characters. When a field has a quoted part, just the
    // text between the quotes stays, so x"y"z becomes y and the x and z are lost.
    p.removeAllDoubleQuote();
    QCOMPARE(*p.Row(0), QStringList({QStringLiteral("A01"), U("臺北"), QStringLiteral("y")}));
    // Loading again replaces the rows and does not add to them. If the old rows stayed, row 1
    // would still be the comma split of B02.
    p.loadFromFile(file, TTextEncoding::Utf8, u';');
    QCOMPARE(*p.Row(1), QStringList({QStringLiteral("B02"), QStringLiteral("c,d")}));
}

void TestMessages::loadTable_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    // Ids are compared without regard to case, so the third row overwrites the text of the first.
    // The table ends with two items, not three.
    QTest::newRow("last row of an id wins")
        << U("TAXE01,錯誤\r\nTAXX00,x\r\ntaxe01,新\r\n").toUtf8() << QStringLiteral("TAXE01") << U("新") << 2;
    QTest::newRow("byte order mark skipped")
        << QByteArray("\xEF\xBB\xBF") + "\"TAXE01\",\"v\"" << QStringLiteral("taxe01") << QStringLiteral("v") << 1;
    // The line ONLY and the empty line each have a single column and so no text to store. Both are
    // passed over without failing the load.
    QTest::newRow("rows with one column skipped")
        << QByteArray("ONLY\r\n\r\nK,v\r\n") << QStringLiteral("K") << QStringLiteral("v") << 1;
    QTest::newRow("third column ignored") << QByteArray("K,a,b") << QStringLiteral("K") << QStringLiteral("a") << 1;
    QTest::newRow("quoted comma") << QByteArray("K,\"a,b\"") << QStringLiteral("K") << QStringLiteral("a,b") << 1;
    QTest::newRow("apostrophes") << QByteArray("K,'quoted'") << QStringLiteral("K") << QStringLiteral("\"quoted\"")
                                 << 1;
    // The file holds a backslash and a letter, two characters, where the message has a line break.
    // Loading turns \n and \N alike into CR LF.
    QTest::newRow("backslash n either case")
        << QByteArray("K,one\\ntwo\\Nthree") << QStringLiteral("K") << QStringLiteral("one\r\ntwo\r\nthree") << 1;
    QTest::newRow("final line without break")
        << QByteArray("A,1\r\nB,last") << QStringLiteral("B") << QStringLiteral("last") << 2;
    QTest::newRow("id trimmed") << QByteArray("  k1 ,v") << QStringLiteral("K1") << QStringLiteral("v") << 1;
}

// GetMsgText returns the stored text and GetMsg the form meant for display, which is trimmed. The
// two agree here because no expected text begins or ends with blanks; the lookup test covers the
// case where they would differ.
void TestMessages::loadTable()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, id);
    QFETCH(QString, text);
    QFETCH(int, count);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("Tmp.dat"));
    QVERIFY(WriteBytes(name, file));
    TMessagesManager m;
    QVERIFY(m.LoadFromCSVFile(name));
    QCOMPARE(m.MsgItems().Count(), count);
    QCOMPARE(m.GetMsgText(id), text);
    QCOMPARE(m.GetMsg(id), text);
}

void TestMessages::linesRoundTrip()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.csv"));
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    // The \\n in this literal is a backslash and an n in the file, not a real line break, and each
    // doubled quote stands for one quote in the text.
    QVERIFY(WriteBytes(in, U("\"TAXE0101\",\"第一行\\n第二行 \"\"%s\"\"\\n第三行\"").toUtf8()));
    TMessagesManager m;
    m.LoadFromCSVFile(in);
    const QStringList lines = {U("第一行"), U("第二行 \"%s\""), U("第三行")};
    QCOMPARE(*m.GetMsgStrings(QStringLiteral("TAXE0101")), lines);
    m.SaveToCSVFile(out);
    TMessagesManager again;
    again.LoadFromCSVFile(out);
    QCOMPARE(*again.GetMsgStrings(QStringLiteral("taxe0101")), lines);
    // This byte comparison fixes the writer's whole format: both fields quoted, inner quotes
    // doubled, line breaks written as \n again, no byte order mark by default, and CR LF after the
    // row, which the input lacks.
    QCOMPARE(ReadBytes(out), ReadBytes(in) + "\r\n");
}

void TestMessages::saveFormat()
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("x01.csv"));
    TMessagesManager m;
    // AddItem trims the id but keeps its letter case, as the saved "Mixed" shows. SetMsgID on an
    // item, in contrast, also turns the id into capitals.
    m.MsgItems().AddItem(QStringLiteral(" Mixed "), QStringLiteral("a\r\nb"));
    m.SetMsgText(QStringLiteral("TAXVERSION"), QStringLiteral("115.00"));
    // The same id in another case changes the existing item, so the file gets one row for it, with
    // the first spelling of the id and the second text.
    m.SetMsgText(QStringLiteral("taxversion"), QStringLiteral("116.00"));
    m.SaveToCSVFile(out);
    QCOMPARE(ReadBytes(out), QByteArray("\"Mixed\",\"a\\nb\"\r\n\"TAXVERSION\",\"116.00\"\r\n"));
    // The third argument puts a byte order mark in front. Loading the file again must skip it, or
    // it would become part of the first id.
    m.SaveToCSVFile(out, TTextEncoding::Utf8, true);
    QVERIFY(ReadBytes(out).startsWith("\xEF\xBB\xBF\"Mixed\""));
    TMessagesManager back;
    back.LoadFromCSVFile(out);
    QCOMPARE(back.GetMsgText(QStringLiteral("MIXED")), QStringLiteral("a\r\nb"));
}

void TestMessages::lookup()
{
    TMessagesManager m;
    // The text is stored with its outer blanks and line break. GetMsg trims it, and it also trims
    // the id it is asked for, so neither stray blanks in a table nor those in a call change the
    // result.
    m.SetMsgText(QStringLiteral("TAXE0101"), QStringLiteral("  folder %s cannot be made \r\n"));
    QCOMPARE(m.GetMsg(QStringLiteral(" taxe0101 ")), QStringLiteral("folder %s cannot be made"));
    QCOMPARE(m.GetMsg(QStringLiteral("TAXE0101"), {QStringLiteral("C:/X")}),
             QStringLiteral("folder C:/X cannot be made"));
    // An unknown id gives an empty string by default, with or without arguments. GetMsgStrings
    // gives a null pointer in that case, so its result has to be tested before it is dereferenced.
    QCOMPARE(m.GetMsg(QStringLiteral("NOPE")), QString());
    QCOMPARE(m.GetMsg(QStringLiteral("NOPE"), {QStringLiteral("arg")}), QString());
    QVERIFY(m.GetMsgStrings(QStringLiteral("NOPE")) == nullptr);
    m.RaiseExceptionIfNotFound = true;
    // With the flag set the same lookup raises. The message quotes the id trimmed but in the
    // caller's own letter case.
    QCOMPARE(ErrorOf([&] { m.GetMsg(QStringLiteral(" nope ")); }), U("訊息MsgID=\"nope\"不存在."));
    // The callback runs after the arguments are filled in. It sees the trimmed id, the text with
    // its placeholder, the arguments and the finished result, and whatever it leaves in result is
    // what GetMsg returns.
    m.OnGetMsg = [](TMessagesManager&, const QString& id, const QString& raw, const QStringList& args,
                    QString& result) { result = id + u'|' + raw + u'|' + args.join(u',') + u'|' + result; };
    QCOMPARE(m.GetMsg(QStringLiteral(" taxe0101"), {QStringLiteral("D")}),
             QStringLiteral("taxe0101|folder %s cannot be made|D|folder D cannot be made"));
    m.Clear();
    QCOMPARE(m.MsgItems().Count(), 0);
}

void TestMessages::forwarding()
{
    TMessagesManager a;
    TMessagesManager b;
    TMessagesManager c;
    c.SetMsgText(QStringLiteral("ONLYC"), QStringLiteral("from c %s"));
    // The link is made from a to b to c, with the text stored just in c. A lookup in a has to pass
    // through b, which knows nothing of the id, and the arguments have to travel along to be
    // filled in.
    a.SetMsgForward(&b);
    b.SetMsgForward(&c);
    a.RaiseExceptionIfNotFound = true; // not asked: the forward answers
    QCOMPARE(a.GetMsg(QStringLiteral("onlyc"), {QStringLiteral("x")}), QStringLiteral("from c x"));
    QCOMPARE(a.GetMsg(QStringLiteral("unknown")), QString());
    const QString refused = U("不可指定已經在MsgForward列表內的元件.");
    // Since a already leads to c through b, linking c back to a would close a ring, and a lookup
    // for an unknown id could go round without end. The whole chain is checked, not just the
    // direct neighbour.
    QCOMPARE(ErrorOf([&] { c.SetMsgForward(&a); }), refused);
    QCOMPARE(ErrorOf([&] { a.SetMsgForward(&a); }), refused);
    // A refused assignment must leave the link as it was, here unset.
    QCOMPARE(c.MsgForward(), nullptr);
}

void TestMessages::itemIds()
{
    TMessagesManager m;
    m.SetMsgText(QStringLiteral("TAXE01"), QStringLiteral("x"));
    // Add returns a reference to a new item inside the table. The test stops using it before it
    // deletes an item.
    TMessageItem& item = m.MsgItems().Add();
    item.SetMsgID(QStringLiteral("  taxx00 "));
    QCOMPARE(item.MsgID(), QStringLiteral("TAXX00"));
    // The duplicate check works on the normalised id, so taxe01 clashes with TAXE01. The item
    // keeps its earlier id after the error and can still be found under it.
    QCOMPARE(ErrorOf([&] { item.SetMsgID(QStringLiteral("taxe01")); }), U("MsgID=\"TAXE01\"已經存在."));
    QCOMPARE(item.MsgID(), QStringLiteral("TAXX00"));
    item.SetText(QStringLiteral("caption"));
    QCOMPARE(m.GetMsg(QStringLiteral("TAXX00")), QStringLiteral("caption"));
    // Index 0 is TAXE01, which was added first. Lookups must follow the deletion at once and not
    // return a text remembered from before.
    m.MsgItems().Delete(0);
    QCOMPARE(m.GetMsg(QStringLiteral("TAXE01")), QString());
}

void TestMessages::formatMessage_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("result");
    const QStringList ab = {QStringLiteral("A"), QStringLiteral("B")};
    QTest::newRow("in order") << QStringLiteral("%s and %s") << ab << QStringLiteral("A and B");
    // An index also moves the position for the placeholders after it. %1:s takes B, %0:s takes A,
    // and the plain %s goes on from there with argument 1, which is B again.
    QTest::newRow("index") << QStringLiteral("%1:s %0:s %s") << ab << QStringLiteral("B A B");
    QTest::newRow("percent") << QStringLiteral("100%% %s") << ab << QStringLiteral("100% A");
    // Arguments are passed as text whatever the letter says, so %d simply inserts the string.
    QTest::newRow("number as text") << QStringLiteral("%d rows") << QStringList{QStringLiteral("7")}
                                    << QStringLiteral("7 rows");
    // A width of 5 puts four blanks before A; the minus sign puts the padding after the text, so B
    // gets two blanks behind it.
    QTest::newRow("width") << QStringLiteral("[%5s][%-3s]") << ab << QStringLiteral("[    A][B  ]");
    QTest::newRow("precision cuts a text")
        << QStringLiteral("%.2s") << QStringList{QStringLiteral("abcdef")} << QStringLiteral("ab");
    // Numbers beyond the limit leave the placeholder in the result exactly as written. A mistyped
    // table entry therefore cannot demand a huge amount of padding or an argument far out of
    // range.
    QTest::newRow("width past the limit kept") << QStringLiteral("%99999999999s|%10000s|%.10000s|%99999:s") << ab
                                               << QStringLiteral("%99999999999s|%10000s|%.10000s|%99999:s");
    // When the arguments run out, the remaining placeholder stays visible in the text and no error
    // is raised.
    QTest::newRow("missing argument kept") << QStringLiteral("%s %s %s") << ab << QStringLiteral("A B %s");
    QTest::newRow("line breaks in the argument")
        << U("檔案：%s請關閉") << QStringList{QStringLiteral("C:/T\n\rf.txt\n\r")}
        << U("檔案：C:/T\n\rf.txt\n\r請關閉");
}

void TestMessages::formatMessage()
{
    QFETCH(QString, format);
    QFETCH(QStringList, args);
    QFETCH(QString, result);
    QCOMPARE(FormatMessage(format, args), result);
}

void TestMessages::msgBoxById()
{
    // The prompter records each box, so nothing waits for a user. It is declared before the scope
    // that refers to it and so outlives that scope.
    ScriptedPrompter prompter;
    PrompterScope scope(prompter);
    // Before the module exists the box still shows the id and its arguments.
    MsgBoxById(QStringLiteral("TAXE0101"), {QStringLiteral("C:/A")}, MB::IconError);
    // Building the module makes its table the program's message table. The box shown before this
    // line had no table to read from.
    TdmTAXCom module;
    QCOMPARE(ProgramMsgManager(), &module.MsgManager);
    // One call reads two entries: the text under the full id TAXE0101 and the caption under its
    // first six characters, TAXE01. A table needs both kinds of row.
    module.MsgManager.SetMsgText(QStringLiteral("TAXE01"), QStringLiteral("Folder trouble"));
    module.MsgManager.SetMsgText(QStringLiteral("TAXE0101"), QStringLiteral("Cannot make %s."));
    QCOMPARE(MsgBoxById(QStringLiteral("TAXE0101"), {QStringLiteral("C:/B")}, MB::IconError), MR::Ok);
    MsgBoxById(QStringLiteral("TAXX0000"), {QStringLiteral("x")}, MB::IconInformation);
    const QList<PromptCall> boxes = prompter.messageBoxes();
    QCOMPARE(boxes.size(), 3);
    // Without an entry the text is the id followed by its arguments, and the caption is the
    // shortened id. The last box shows that the same fallback applies when the table exists but
    // lacks the id.
    QCOMPARE(boxes[0].text, QStringLiteral("TAXE0101 C:/A"));
    QCOMPARE(boxes[0].caption, QStringLiteral("TAXE01"));
    QCOMPARE(boxes[1].text, QStringLiteral("Cannot make C:/B."));
    QCOMPARE(boxes[1].caption, QStringLiteral("Folder trouble"));
    QCOMPARE(boxes[1].flags, unsigned(MB::IconError));
    QCOMPARE(boxes[2].text, QStringLiteral("TAXX0000 x")); // an id the table lacks
    QCOMPARE(boxes[2].caption, QStringLiteral("TAXX00"));
}

void TestMessages::builtSettingsFiles()
{
    // The settings files may have been made with secrets of the build's own. Those have to be
    // loaded before the files are read; when the build names no such file, the defaults from init
    // apply.
    if (!BuildSecretsFile().isEmpty())
        QVERIFY(LoadSecretsFile(BuildSecretsFile()));
    QTemporaryDir dir;
    const QString scratch = dir.filePath(QStringLiteral("Tmp.dat"));
    TMessagesManager m;
    // The table is deciphered into the scratch file, read from there, and the scratch file is
    // removed again, so no plain copy of the messages stays behind.
    QVERIFY(LoadMessageTable(m, QStringLiteral(X01_SETTINGS_DIR "/x01.dat"), scratch));
    QVERIFY(!QFileInfo::exists(scratch));
    QCOMPARE(m.GetMsgText(QStringLiteral("TAXVERSION")), QStringLiteral("115.00"));
    QCOMPARE(m.GetMsgText(QStringLiteral("TAXVERDATE")), QStringLiteral("1150415"));
    QCOMPARE(m.GetMsgText(QStringLiteral("DELEVEL")).toInt(), 0);
    // The six-character ids are captions and the eight-character ones texts, the pairs that
    // MsgBoxById looks up.
    for (const char* id : {"TAXE01", "TAXE0101", "TAXE0102", "TAXX00", "TAXX0000"})
        QVERIFY2(!m.GetMsgText(QString::fromLatin1(id)).isEmpty(), id);
    const QString folder = QStringLiteral("C:/Zelmar/ZAD/LOG");
    // The folder appears in the result just when the shipped text still has its placeholder, so
    // this guards the wording of the table itself.
    QVERIFY(m.GetMsg(QStringLiteral("TAXE0101"), {folder}).contains(folder));
    QVERIFY(
        m.GetMsg(QStringLiteral("TAXE0102"), {QStringLiteral("C:/T\n\rf.txt\n\r")}).contains(QStringLiteral("f.txt")));
    // A missing table is reported by the return value, not by an exception.
    QVERIFY(!LoadMessageTable(m, dir.filePath(QStringLiteral("missing.dat")), scratch));

    const QString copy = dir.filePath(QStringLiteral("TmpTaxAdd.dat"));
    const QList<QStringList> offices = LoadTaxOfficeTable(QStringLiteral(X01_SETTINGS_DIR "/TaxAdd.dat"), copy);
    QVERIFY(QFileInfo::exists(copy)); // the plain copy stays for the next print
    QVERIFY(!offices.isEmpty());
    for (const QStringList& row : offices) {
        QCOMPARE(row.size(), 5);
        QCOMPARE(row[0].size(), 3);
        // QString sizes count UTF-16 units, so a common Chinese character counts as one here, not
        // as its three UTF-8 bytes. Entries longer than these limits fail the test.
        QVERIFY(row[1].size() <= 24 && row[2].size() <= 44 && row[3].size() <= 20 && row[4].size() <= 5);
    }
    // The deciphered copy must match the source table byte for byte, so the way through the
    // protected file may not change encoding, byte order mark or line ends.
    QCOMPARE(ReadBytes(copy), ReadBytes(QStringLiteral(X01_RESOURCES_DIR "/TaxAdd.csv")));
}

void TestMessages::rewriteMessageTable()
{
    if (!BuildSecretsFile().isEmpty())
        QVERIFY(LoadSecretsFile(BuildSecretsFile()));
    QTemporaryDir dir;
    const QString dat = dir.filePath(QStringLiteral("x01.dat"));
    const QString csv = dir.filePath(QStringLiteral("x01.csv"));
    // The test works on a copy, because saving replaces the protected file and the built one has
    // to stay as it is for the other tests.
    QVERIFY(QFile::copy(QStringLiteral(X01_SETTINGS_DIR "/x01.dat"), dat));
    TMessagesManager m;
    LoadMessageTable(m, dat, dir.filePath(QStringLiteral("Tmp.dat")));
    m.SetMsgText(QStringLiteral("TAXVERDATE"), QStringLiteral("1150501"));
    // The table goes out as plain CSV first and is then enciphered into the .dat file. The CSV is
    // just a step on the way and must be gone afterwards.
    SaveMessageTable(m, csv, dat);
    QVERIFY(!QFileInfo::exists(csv));
    // A second manager starts empty, so what it returns can come from the rewritten file alone.
    // The check on TAXE0101 shows that entries nobody changed survive the rewrite too.
    TMessagesManager back;
    LoadMessageTable(back, dat, dir.filePath(QStringLiteral("Tmp.dat")));
    QCOMPARE(back.GetMsgText(QStringLiteral("TAXVERDATE")), QStringLiteral("1150501"));
    QCOMPARE(back.GetMsgText(QStringLiteral("TAXE0101")), m.GetMsgText(QStringLiteral("TAXE0101")));
}

#include "TestMessages.moc"
// The class exists just in this source file, so the runner gets its object through this function.
// The object is created with new and belongs to the caller.
QObject* MakeTestMessages() { return new TestMessages; }
