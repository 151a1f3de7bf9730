// The verification run end to end, through the engine with a scripted prompter and through the real x01check.
#include "KeptJsonLines.h"
#include "ProgramCopy.h"
#include "TestFiles.h"
#include "formatdefs/TableDefinitions.h"
#include "services/AESEncrypt.h"
#include "services/Platform.h"
#include "services/Prompter.h"
#include "services/VerifyLIB.h"
#include "verify/BaseLib.h"
#include "verify/ClassPageAB0.h"
#include "verify/DmPage.h"
#include "verify/RowSlices.h"
#include "verify/VerifyRun.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Nine characters long. The same value keys the enciphered samples, answers the number prompt and
// is passed to x01check after --van, so changing it here changes all three together.
const QString kVan = QStringLiteral("A12345678");
// The file name is part of the expected text, so this constant fits only runs on 12345675. The
// line break inside it is CRLF, which matters when program output is compared on other platforms.
const QString kOkText = QStringLiteral("【 媒申檔案：12345675.X01　審  核  資  料  無  誤 】\r\n"
                                       "   申報期限截止日前，將媒體檔及遞送單交送至所在地國稅局分局或稽徵所");
const QString kContentText = QStringLiteral("【申 報 檔 案﹝資 料 內 容﹞審 核 有 誤】");
const QString kFormatText = QStringLiteral("申報檔案﹝資料格式﹞審核有誤，請檢查更正後重新審核。");
const QString kReadFailed = QStringLiteral("X01檔讀檔失敗！");
const QString kBomQuestion =
    QStringLiteral("所選的檔案當中有 UTF-8 的 BOM 符號, 請移除 BOM 符號之後, 再進行審核作業.\r\n\r\n"
                   "本系統提供有工具程式可以移除 BOM 符號, 請問是否要啟動工具程式?");

QByteArray sample(const QString& name) { return readFile(QStringLiteral(X01_SAMPLES_DIR) + u'/' + name); }

// Returns the bytes of a filing enciphered with kVan. PW is set before EncryptByString, and the
// number is converted with ToAnsi first.
QByteArray enciphered(const QByteArray& plain)
{
    TAESEncrypt writer;
    writer.PW = Platform::ToAnsi(kVan);
    writer.EncryptByString(plain);
    return writer.getString();
}

// The clean sample with the data year of every equipment row replaced.
QByteArray withYear(const QByteArray& year)
{
    // Splitting at '\n' leaves the '\r' on the end of each line. It is cut off together with the
    // old year after the last '|', which is why "\r" is added back behind the new year.
    QList<QByteArray> lines = sample(QStringLiteral("12345675.X01")).split('\n');
    // The third field is "1" on equipment rows. value(2) gives an empty array when a line has
    // fewer fields, so the empty piece after the final line end passes through untouched.
    for (QByteArray& line : lines)
        if (line.split('|').value(2) == "1")
            line = line.left(line.lastIndexOf('|') + 1) + year + "\r";
    return lines.join('\n');
}

// The clean sample with its equipment rows repeated to `rows` rows, numbered anew; years[i] is the data
// year of row i where it is given.
QByteArray manyRows(int rows, const QHash<int, QByteArray>& years)
{
    // The lines that are not equipment rows go straight to the output in their old order, and the
    // collected equipment rows follow, so the result holds all other lines first.
    QList<QByteArray> equipment;
    QByteArray out;
    for (const QByteArray& line : sample(QStringLiteral("12345675.X01")).split('\n')) {
        if (line.split('|').value(2) == "1")
            equipment << line;
        else if (!line.isEmpty())
            out += line + '\n';
    }
    // Sample rows are reused in turn through the remainder, so the sample must hold at least one
    // equipment row or this divides by zero.
    for (int i = 0; i < rows; ++i) {
        QList<QByteArray> pieces = equipment.at(i % equipment.size()).split('|');
        // Row i is counted from 0 but its serial from 1, padded to seven digits: i = 0 gives
        // "0000001", i = 49 gives "0000050". The keys of years follow i, not the serial.
        pieces[1] = QByteArray::number(i + 1).rightJustified(7, '0');
        if (years.contains(i))
            pieces.last() = years.value(i) + '\r';
        // The last field still carries its '\r', or got one with the new year, so adding '\n'
        // alone completes the CRLF.
        out += pieces.join('|') + '\n';
    }
    return out;
}

QByteArray withoutEquipment()
{
    // Empty pieces are dropped because each kept line gets its own '\n'; keeping them would add a
    // blank line at the end.
    QByteArray out;
    for (const QByteArray& line : sample(QStringLiteral("12345675.X01")).split('\n'))
        if (!line.isEmpty() && line.split('|').value(2) != "1")
            out += line + '\n';
    return out;
}
} // namespace

// The first group of tests drives TVerificationRun inside this process with scripted answers. The
// x01check tests start the real program as a child process and judge it by its output and exit
// code.
class TestVerifyRun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void outcomes_data();
    void outcomes();
    void formatListLines();
    void bomToolStartedOnYes();
    void x01checkJson_data();
    void x01checkJson();
    void x01checkExitCodeIsTheWorst();
    void x01checkExpandsWildcards();

private:
    // Lives as long as the test object, so the folder made in initTestCase stays there for all
    // tests and is removed at the end.
    QTemporaryDir m_tree;
    QString m_bin;
};

void TestVerifyRun::initTestCase()
{
    // Qt Test runs this once before the other slots and skips them if it fails, so no test runs
    // without the program path override below.
    QVERIFY(m_tree.isValid());
    m_bin = m_tree.path() + QStringLiteral("/Zelmar/ZAD/BIN");
    QVERIFY(QDir().mkpath(m_bin));
    Platform::SetExecutablePathOverride(m_bin + QStringLiteral("/Quarnel"));
}

void TestVerifyRun::outcomes_data()
{
    // The names and types here must agree with the QFETCH lines in outcomes(), and each row must
    // stream its values in this same order.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("vans"); // answers of the number prompt; "-" for cancel
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QStringList>("boxes"); // kind:text of every message box, in order
    QTest::addColumn<QString>("listKind");  // empty: no list
    QTest::addColumn<int>("listCount");
    QTest::addColumn<bool>("board");

    const QByteArray clean = sample(QStringLiteral("12345675.X01"));
    const QString info = QStringLiteral("info:");
    const QString error = QStringLiteral("error:");
    // clang-format off
    QTest::newRow("ok") << "12345675.X01" << clean << QStringList() << "ok" << QStringList{info + kOkText} << "" << 0 << false;
    // The expected message is still kOkText, which names 12345675.X01 although the chosen file
    // ends in .txt.
    QTest::newRow("ok, other extension") << "12345675.txt" << clean << QStringList() << "ok" << QStringList{info + kOkText} << "" << 0 << false;
    QTest::newRow("content errors") << "12345675.X01" << sample(QStringLiteral("errors/12345675.X01")) << QStringList()
        << "content-errors" << QStringList{error + kContentText} << "2" << 4 << false;
    QTest::newRow("enciphered, right number") << "12345675.X01" << enciphered(clean) << QStringList{kVan}
        << "ok" << QStringList{info + kOkText} << "" << 0 << false;
    // This number is wrong but has the full nine characters, so it is accepted as an answer and
    // the run fails only on reading. The row with 8 characters ends as needs-van instead, with no
    // box, just like a cancelled prompt.
    QTest::newRow("enciphered, wrong number") << "12345675.X01" << enciphered(clean) << QStringList{QStringLiteral("B87654321")}
        << "unreadable" << QStringList{error + kReadFailed} << "" << 0 << false;
    QTest::newRow("enciphered, prompt cancelled") << "12345675.X01" << enciphered(clean) << QStringList{QStringLiteral("-")}
        << "needs-van" << QStringList() << "" << 0 << false;
    QTest::newRow("enciphered, 8 characters") << "12345675.X01" << enciphered(clean) << QStringList{QStringLiteral("A1234567")}
        << "needs-van" << QStringList() << "" << 0 << false;
    // The file itself has content here and deciphers to nothing, which gives "empty". The next row
    // has a file of zero bytes, which leads to the number prompt and ends as unreadable.
    QTest::newRow("enciphered, empty content") << "12345675.X01" << enciphered(QByteArray()) << QStringList{kVan}
        << "empty" << QStringList{info + QStringLiteral("媒申檔案：12345675.X01  無任何資料，無法審核！")} << "" << 0 << false;
    QTest::newRow("zero bytes asks for the number") << "12345675.X01" << QByteArray() << QStringList{kVan}
        << "unreadable" << QStringList{error + kReadFailed} << "" << 0 << false;
    // outcomes() scripts the No button, so the question is the only box and no tool is started.
    // bomToolStartedOnYes covers the other answer.
    QTest::newRow("byte order mark") << "12345675.X01" << (QByteArray("\xEF\xBB\xBF") + clean) << QStringList()
        << "bom" << QStringList{QStringLiteral("question:") + kBomQuestion} << "" << 0 << false;
    QTest::newRow("wrong year") << "12345675.X01" << withYear("113") << QStringList() << "wrong-year"
        << QStringList{info + QStringLiteral("媒申檔案：12345675.X01  資料年度為(113)，非本年度資料，無法審核！")} << "" << 0 << false;
    // Sizes are given in multiples of kRows so that the row sets keep spanning several slices if
    // the constant changes: 3 * k + 50 rows make three full lots of k and a rest of 50.
    const int k = RowSlices::kRows;
    QTest::newRow("many rows") << "12345675.X01" << manyRows(3 * k + 50, {}) << QStringList() << "ok"
        << QStringList{info + kOkText} << "" << 0 << false;
    // Three rows have a wrong year, and the message must name the one that comes first in the
    // file. Row 2 * k + 5 precedes 3 * k + 1 and 3 * k + 40, so the answer is 113, whichever slice
    // is looked at first.
    QTest::newRow("many rows, wrong years in late slices") << "12345675.X01"
        << manyRows(3 * k + 50, {{3 * k + 40, "112"}, {2 * k + 5, "113"}, {3 * k + 1, "111"}}) << QStringList() << "wrong-year"
        << QStringList{info + QStringLiteral("媒申檔案：12345675.X01  資料年度為(113)，非本年度資料，無法審核！")} << "" << 0 << false;
    QTest::newRow("no equipment rows") << "12345675.X01" << withoutEquipment() << QStringList() << "format-errors"
        << QStringList{error + kFormatText} << "1" << 1 << false;
    // The number is replaced in the content as well, so the rows still agree with the file name.
    // The single finding then comes from the number itself and not from a mismatch.
    QTest::newRow("file name fails the number check") << "12345678.X01" << QByteArray(clean).replace("12345675", "12345678")
        << QStringList() << "format-errors" << QStringList{error + kFormatText} << "1" << 1 << false;
    // The added line has only two fields. A failed pre-check shows the message board and neither a
    // message box nor an error list.
    QTest::newRow("pre-check finds faults") << "12345675.X01" << (clean + "12345675|0000099\r\n") << QStringList()
        << "precheck-failed" << QStringList() << "" << 0 << true;
    // No number is scripted: the leading digits make the file count as plain, so it must be
    // refused for its encoding and not lead to the number prompt.
    QTest::newRow("plain by its bytes, not UTF-8") << "12345675.X01"
        << (QByteArray("123456750010001") + Platform::ToAnsi(QStringLiteral("公司名稱")) + "\r\n") << QStringList()
        << "undecodable" << QStringList{error + QStringLiteral("媒申檔案：12345675.X01  不是 UTF-8 編碼的文字檔，無法審核！請以 UTF-8 編碼另存後再審核。")}
        << "" << 0 << false;
    // An empty file name tells outcomes() to create no file, while the run is still given a path.
    QTest::newRow("missing file") << "" << QByteArray() << QStringList() << "unreadable" << QStringList{error + kReadFailed} << "" << 0 << false;
    // clang-format on
}

void TestVerifyRun::outcomes()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, vans);
    QFETCH(QString, outcome);
    QFETCH(QStringList, boxes);
    QFETCH(QString, listKind);
    QFETCH(int, listCount);
    QFETCH(bool, board);

    QTemporaryDir dir;
    const QString chosen = dir.filePath(fileName.isEmpty() ? QStringLiteral("12345675.X01") : fileName);
    if (!fileName.isEmpty()) {
        // The file object lives only in this block. Its destructor closes the file, so the content
        // is on disk before the run opens it.
        QFile f(chosen);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // Answers are used up in order. An empty optional stands for a cancelled prompt, which differs
    // from an answer that is an empty string.
    ScriptedPrompter prompter;
    for (const QString& van : vans)
        prompter.vans.push_back(van == QStringLiteral("-") ? std::optional<QString>() : van);
    prompter.buttons = {MR::No};
    PrompterScope scope(prompter);

    TVerificationSetup setup;
    QVERIFY(setup.Definitions());
    TVerificationRun& run = setup.Run();
    QString caption;
    // Each call overwrites the last, so caption holds what the run left behind at its end and not
    // what it showed on the way.
    run.SetCaption = [&caption](const QString& c) { caption = c; };
    const VerifyReport report = run.Run(chosen);

    QCOMPARE(OutcomeName(report.outcome), outcome);
    // The whole list is compared, so a missing, additional or misplaced box fails the row, as does
    // a right text in a box of the wrong kind.
    QStringList shown;
    for (const PromptCall& call : prompter.messageBoxes())
        shown << call.kind + u':' + call.text;
    QCOMPARE(shown, boxes);
    QCOMPARE(report.errorList.has_value(), !listKind.isEmpty());
    if (report.errorList) {
        QCOMPARE(report.errorList->kind, listKind);
        QCOMPARE(report.errorList->count, listCount);
        // The total printed in the list text must agree with the count field; for the content
        // errors row both are 4.
        QVERIFY(report.errorList->text.contains(QStringLiteral("合計錯誤項目： ") + QString::number(listCount)));
    }
    QCOMPARE(report.messageBoard.has_value(), board);
    if (board) {
        QVERIFY(report.precheckResult.value() != 0);
        // The board is the last thing shown; only the wait window's closing may follow.
        QList<PromptCall> seen = prompter.calls();
        while (!seen.isEmpty() && seen.last().kind == QStringLiteral("closeWait"))
            seen.removeLast();
        QCOMPARE(seen.last().kind, QStringLiteral("board"));
    }
    if (outcome == QStringLiteral("content-errors"))
        QCOMPARE(report.findings.size(), 4);
    // After these two outcomes the caption must be back to saying that no file is open.
    if (outcome == QStringLiteral("wrong-year") || outcome == QStringLiteral("empty"))
        QCOMPARE(caption, QStringLiteral("檢查資料: 審核檔案尚未開啟！"));
    // The wait window is never left open.
    int open = 0;
    // Folds the call log into one flag: "wait" sets 1, "closeWait" sets 0, and other calls keep
    // the value. The sequence wait, info, closeWait gives 1, 1, 0.
    for (const PromptCall& call : prompter.calls())
        open = call.kind == QStringLiteral("wait") ? 1 : call.kind == QStringLiteral("closeWait") ? 0 : open;
    QCOMPARE(open, 0);
    // No scratch copy is left, and the chosen file is untouched.
    QVERIFY(QDir(ScratchFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // The row for the missing file has nothing on disk to compare.
    if (!fileName.isEmpty())
        QCOMPARE(readFile(chosen), content);
}

void TestVerifyRun::formatListLines()
{
    // Another taxpayer's number on lines 3 and 5: one finding each, in the loading check's wording, before the list.
    QList<QByteArray> lines = sample(QStringLiteral("12345675.X01")).split('\n');
    lines[2].replace("12345675", "12345678");
    lines[4].replace("12345675", "12345678");
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("12345675.X01"));
    QFile f(chosen);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(lines.join('\n'));
    // f stays in scope to the end of the test, so it is closed by hand; otherwise the run could
    // read a file whose last bytes are still buffered.
    f.close();

    ScriptedPrompter prompter;
    PrompterScope scope(prompter);
    TVerificationSetup setup;
    const VerifyReport report = setup.Run().Run(chosen);
    QCOMPARE(OutcomeName(report.outcome), QStringLiteral("format-errors"));
    const QString text = report.errorList->text;
    // Matching both lines as one string proves that they stand next to each other in file order,
    // with the line number padded to four places.
    QVERIFY(text.contains(
        QStringLiteral("\r\n　第　   3　行【12345675.X01】檔案：「統一編號」資料與檔名不符，無法審核！\r\n"
                       "　第　   5　行【12345675.X01】檔案：「統一編號」資料與檔名不符，無法審核！\r\n")));
    // Two altered lines must count as two, so neither gives a second finding from another check.
    QCOMPARE(report.errorList->count, 2);
}

void TestVerifyRun::bomToolStartedOnYes()
{
    QTemporaryDir dir;
    // A folder with blanks: the tool gets the path as it is, unquoted, twice.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("my filings")));
    const QString chosen = dir.filePath(QStringLiteral("my filings/12345675.X01"));
    QFile f(chosen);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\xEF\xBB\xBF") + sample(QStringLiteral("12345675.X01")));
    f.close();
    // A stand-in tool that records its arguments.
    const QString record = dir.filePath(QStringLiteral("args.txt"));
#ifdef Q_OS_WIN
    const QString tool = ProgramFolder() + QStringLiteral("Fennolux.exe");
    // QFile::copy does not overwrite, so a tool left by an earlier run would make the copy fail.
    QFile::remove(tool);
    QVERIFY(QFile::copy(QStringLiteral(X01_PROBE_PROGRAM), tool));
    // Set in this process because the tool inherits its environment from here; it is how the probe
    // learns where to write.
    qputenv("X01_PROBE_OUT", QDir::toNativeSeparators(record).toUtf8());
    // The probe writes the parameter text as it came.
    const QByteArray expected =
        (QDir::toNativeSeparators(chosen) + u' ' + QDir::toNativeSeparators(chosen) + u'\n').toUtf8();
#else
    const QString tool = ProgramFolder() + QStringLiteral("fennolux");
    QFile script(tool);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Prints each argument on a line of its own. A path split at its blank would show as ".../my"
    // and "filings/12345675.X01" on separate lines and fail the comparison.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toUtf8() + "'\n");
    script.close();
    // A newly written file has no execute permission, and the script could not be started without
    // it.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    const QByteArray expected = (chosen + u'\n' + chosen + u'\n').toUtf8();
#endif
    ScriptedPrompter prompter;
    prompter.buttons = {MR::Yes};
    PrompterScope scope(prompter);
    TVerificationSetup setup;
    const VerifyReport report = setup.Run().Run(chosen);
    // The outcome stays "bom" even after Yes: starting the tool does not lead on to a verification
    // of the file.
    QCOMPARE(OutcomeName(report.outcome), QStringLiteral("bom"));
    // The tool runs on its own; a loaded machine may take a while to start it.
    QTRY_COMPARE_WITH_TIMEOUT(readFile(record), expected, 60000);
    // The tool sits in the program folder and not in this test's temporary folder, so it is not
    // removed along with dir.
    QFile::remove(tool);
}

void TestVerifyRun::x01checkJson_data()
{
    QTest::addColumn<QString>("sampleName");
    QTest::addColumn<QStringList>("extraArgs");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("ok") << "12345675.X01" << QStringList() << "ok" << 0;
    QTest::newRow("content errors") << "errors/12345675.X01" << QStringList() << "content-errors" << 1;
    // "enc" is no file in the samples folder. x01checkJson() takes it as the sign to encipher the
    // clean sample itself.
    QTest::newRow("enciphered without number") << "enc" << QStringList() << "needs-van" << 3;
    QTest::newRow("enciphered with number") << "enc" << QStringList{QStringLiteral("--van"), kVan} << "ok" << 0;
}

void TestVerifyRun::x01checkJson()
{
    QFETCH(QString, sampleName);
    QFETCH(QStringList, extraArgs);
    QFETCH(QString, outcome);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    // The file has this name for every row, whichever sample fills it, so the expected "ban" is
    // the same throughout.
    const QString file = dir.filePath(QStringLiteral("12345675.X01"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(sampleName == QStringLiteral("enc") ? enciphered(sample(QStringLiteral("12345675.X01")))
                                                : sample(sampleName));
    f.close();

    // The program runs from a tree of its own with a matching environment, so its scratch folder
    // can be checked for leftovers at the end.
    ProgramCopy::Tree tree;
    const QString program = tree.Add(QStringLiteral(X01CHECK_PATH));
    QVERIFY(!program.isEmpty());
    QProcess process;
    process.setProcessEnvironment(tree.Environment());
    // Standard output must hold nothing but the JSON line, and standard error is searched
    // separately for the number.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, QStringList{QStringLiteral("--json")} + extraArgs + QStringList{file});
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitCode(), exitCode);
    const QByteArray printed = process.readAllStandardOutput();
    keepJsonLines(printed);
    // trimmed() removes the final line end, which would otherwise count as a second, empty line.
    // One file must give exactly one line.
    const QList<QByteArray> lines = printed.trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    QJsonParseError parseError;
    const QJsonObject json = QJsonDocument::fromJson(lines.first(), &parseError).object();
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    // keys() returns the names sorted, so this list must stay in alphabetical order. The same
    // names are required for every outcome, so a value that does not apply is still written under
    // its key.
    QCOMPARE(json.keys(), QStringList({QStringLiteral("ban"), QStringLiteral("cause"), QStringLiteral("causeText"),
                                       QStringLiteral("errorList"), QStringLiteral("exitCode"), QStringLiteral("file"),
                                       QStringLiteral("findings"), QStringLiteral("messageBoard"),
                                       QStringLiteral("messages"), QStringLiteral("outcome"),
                                       QStringLiteral("precheckFindings"), QStringLiteral("precheckResult"),
                                       QStringLiteral("schemaVersion"), QStringLiteral("takenAsEnciphered")}));
    QCOMPARE(json.value(QStringLiteral("schemaVersion")).toInt(), 2);
    // Why an enciphered file was taken as one, whether or not the number came; the cause only without it.
    const QJsonValue taken = json.value(QStringLiteral("takenAsEnciphered"));
    // If the value is null, toObject() gives an empty object and the cause reads as an empty
    // string, which equals QString() for the plain files.
    QCOMPARE(taken.toObject().value(QStringLiteral("cause")).toString(),
             sampleName == QStringLiteral("enc") ? QStringLiteral("number-differs") : QString());
    QCOMPARE(json.value(QStringLiteral("cause")).toString(),
             outcome == QStringLiteral("needs-van") ? QStringLiteral("number-differs") : QString());
    if (outcome == QStringLiteral("needs-van"))
        QVERIFY(json.value(QStringLiteral("causeText")).toString().contains(QStringLiteral("does not match")));
    QCOMPARE(json.value(QStringLiteral("file")).toString(), file);
    QCOMPARE(json.value(QStringLiteral("ban")).toString(), QStringLiteral("12345675"));
    QCOMPARE(json.value(QStringLiteral("outcome")).toString(), outcome);
    // The code in the JSON must be the one the process ended with, checked above against the same
    // column.
    QCOMPARE(json.value(QStringLiteral("exitCode")).toInt(), exitCode);
    const QJsonArray messages = json.value(QStringLiteral("messages")).toArray();
    if (outcome == QStringLiteral("ok")) {
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).toObject().value(QStringLiteral("text")).toString(), kOkText);
        // The default of -1 tells a missing or null value from a real 0, which plain toInt() would
        // not.
        QCOMPARE(json.value(QStringLiteral("precheckResult")).toInt(-1), 0);
        QVERIFY(json.value(QStringLiteral("errorList")).isNull());
    }
    if (outcome == QStringLiteral("content-errors")) {
        const QJsonArray findings = json.value(QStringLiteral("findings")).toArray();
        QStringList ids;
        for (const QJsonValue& v : findings)
            ids << v.toObject().value(QStringLiteral("id")).toString();
        // The order of the findings is compared too, and the four ids match the count of 4 in the
        // error list below.
        QCOMPARE(ids, QStringList({QStringLiteral("AD06"), QStringLiteral("AD07"), QStringLiteral("AD11"),
                                   QStringLiteral("AD12")}));
        const QJsonObject list = json.value(QStringLiteral("errorList")).toObject();
        QCOMPARE(list.value(QStringLiteral("kind")).toString(), QStringLiteral("2"));
        QCOMPARE(list.value(QStringLiteral("count")).toInt(), 4);
        QCOMPARE(messages.at(0).toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("error"));
    }
    // Without the number the run stops before the pre-check, so there is no result, and null must
    // not be confused with 0.
    if (outcome == QStringLiteral("needs-van"))
        QVERIFY(json.value(QStringLiteral("precheckResult")).isNull());
    // The password given on the command line is never printed.
    QVERIFY(!process.readAllStandardError().contains(kVan.toUtf8()));
    // The run left nothing in its scratch folder.
    QCOMPARE(QDir(tree.Scratch()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestVerifyRun::x01checkExpandsWildcards()
{
#ifdef Q_OS_WIN
    // cmd passes "*.X01" on unexpanded: the program expands it, in name order.
    QTemporaryDir dir;
    const QString program = ProgramCopy::InThisTest(QStringLiteral(X01CHECK_PATH));
    QVERIFY(!program.isEmpty());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("a b")));
    const QString sampleFile = QStringLiteral(X01_SAMPLES_DIR) + QStringLiteral("/12345675.X01");
    QVERIFY(QFile::copy(sampleFile, dir.filePath(QStringLiteral("a b/12345675.X01"))));
    // The lower-case extension must be matched by "*.X01" as well, while the .txt copy must be
    // left out.
    QVERIFY(QFile::copy(sampleFile, dir.filePath(QStringLiteral("a b/12345676.x01"))));
    QVERIFY(QFile::copy(sampleFile, dir.filePath(QStringLiteral("a b/12345675.txt"))));
    QProcess process;
    process.start(program,
                  {QStringLiteral("--json"), QDir::toNativeSeparators(dir.filePath(QStringLiteral("a b/*.X01")))});
    QVERIFY(process.waitForFinished(120000));
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QStringList files;
    // Only the bare names are compared, so the test does not depend on how the program writes the
    // folder part or its separators.
    for (const QByteArray& line : lines)
        files << QFileInfo(QJsonDocument::fromJson(line).object().value(QStringLiteral("file")).toString()).fileName();
    QCOMPARE(files, (QStringList{QStringLiteral("12345675.X01"), QStringLiteral("12345676.x01")}));
    // A pattern that matches nothing stays a file name (which cannot be read).
    process.start(program, {QStringLiteral("--json"), dir.filePath(QStringLiteral("*.none"))});
    QVERIFY(process.waitForFinished(120000));
    QVERIFY(process.readAllStandardOutput().contains("unreadable"));
#else
    QSKIP("Unix shells expand wildcards before the program starts");
#endif
}

void TestVerifyRun::x01checkExitCodeIsTheWorst()
{
    QTemporaryDir dir;
    const QString good = QStringLiteral(X01_SAMPLES_DIR) + QStringLiteral("/12345675.X01");
    // This file is never created. It only shares its name with the good sample.
    const QString missing = dir.filePath(QStringLiteral("12345675.X01"));
    const QString program = ProgramCopy::InThisTest(QStringLiteral(X01CHECK_PATH));
    QVERIFY(!program.isEmpty());
    QProcess process;
    process.start(program, {good, missing});
    QVERIFY(process.waitForFinished(120000));
    // The good file alone would give 0 and the missing one gives 3; the higher code must win, and
    // the good file's message must still be printed.
    QCOMPARE(process.exitCode(), 3);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // Standard output uses the platform's line ends.
    QString okLines = kOkText;
#ifdef Q_OS_WIN
    QVERIFY(out.contains(okLines));
#else
    QVERIFY(out.contains(okLines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))));
    QVERIFY(!out.contains(u'\r'));
#endif
    QVERIFY(out.contains(kReadFailed));
    // An option the program does not know ends with 64, apart from the codes 0, 1 and 3 expected
    // for verification outcomes in these tests.
    process.start(program, {QStringLiteral("--bogus")});
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitCode(), 64);
}

// Runs on QCoreApplication, so no display is needed. The .moc file has to be included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestVerifyRun)
#include "TestVerifyRun.moc"
