// Helper routines and system utilities, on real files in temporary installation trees.
#include "services/AppError.h"
#include "services/Platform.h"
#include "services/Prompter.h"
#include "services/StartupSettings.h"
#include "services/TAXCom.h"
#include "services/TAXFunSys.h"
#include "services/VerifyLIB.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#ifndef Q_OS_WIN
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {
struct Terminated
{
    int code;
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

class TestServices : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void checkBan_data();
    void checkBan();
    void textTests_data();
    void textTests();
    void isBadNumberText_data();
    void isBadNumberText();
    void trimChar_data();
    void trimChar();
    void padText_data();
    void padText();
    void padLeft();
    void replaceEach();
    void formatRocDate_data();
    void formatRocDate();
    void compareVersion_data();
    void compareVersion();
    void fileNameStemAndDigits();
    void rocStamp();

    void folderTerms();
    void dirTests();
    void fileAccessCode();
    void actionLogTrimKeepsNewest();
    void actionLogCodePage950();
    void actionLogUnwritableRootEndsProgram();
    void uploadPath();
    void utf8Bom_data();
    void utf8Bom();
    void cutFileAfterKeyLine_data();
    void cutFileAfterKeyLine();
    void forceDirPathAndMakeDirFailure();
    void clearFolderFiles();
    void proxyServer();
    void realRegistry();
    void makeTempFileName();
    void sweepStaleScratch();
    void deleteFileForce();
    void codePage950();
    void messageBoxes();
    void instanceChannel();

private:
    std::unique_ptr<QTemporaryDir> m_tree;
    QString m_bin;
    ScriptedPrompter m_prompter;
    std::unique_ptr<PrompterScope> m_scope;
};

void TestServices::init()
{
    m_tree = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tree->isValid());
    // product root / ZAD (installation root) / BIN (program folder)
    m_bin = m_tree->path() + QStringLiteral("/Zelmar/ZAD/BIN");
    QVERIFY(QDir().mkpath(m_bin));
    Platform::SetExecutablePathOverride(m_bin + QStringLiteral("/Quarnel"));
    Platform::SetRegistryFileOverride(m_tree->path() + QStringLiteral("/registry.ini"));
    Platform::SetTerminateOverride([](int code) { throw Terminated{code}; });
    m_prompter = ScriptedPrompter();
    m_scope = std::make_unique<PrompterScope>(m_prompter);
}

void TestServices::cleanup()
{
    m_scope.reset();
    Platform::SetExecutablePathOverride({});
    Platform::SetRegistryFileOverride({});
    Platform::SetTerminateOverride({});
    m_tree.reset();
}

void TestServices::checkBan_data()
{
    QTest::addColumn<QString>("ban");
    QTest::addColumn<bool>("valid");
    QTest::newRow("zeros") << QStringLiteral("00000000") << true;
    QTest::newRow("seventh digit 7, first test") << QStringLiteral("10000074") << true;
    QTest::newRow("seventh digit 7, second test") << QStringLiteral("12345675") << true;
    QTest::newRow("12345670 second test") << QStringLiteral("12345670") << true;
    QTest::newRow("10000070") << QStringLiteral("10000070") << false;
    QTest::newRow("ones") << QStringLiteral("11111111") << false;
    QTest::newRow("blanks trimmed") << QStringLiteral(" 10000074 ") << true;
    QTest::newRow("letter") << QStringLiteral("1000007a") << false;
    QTest::newRow("seven digits") << QStringLiteral("1000007") << false;
    QTest::newRow("nine digits") << QStringLiteral("100000740") << false;
    QTest::newRow("full-width digits") << QStringLiteral("１２３４５６７５") << false;
}

void TestServices::checkBan()
{
    QFETCH(QString, ban);
    QFETCH(bool, valid);
    QCOMPARE(CheckBan(ban), valid);
}

void TestServices::textTests_data()
{
    QTest::addColumn<QString>("routine");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    const QString ideo = QStringLiteral("　　");
    QTest::newRow("space only: ideographic") << "IsSpaceOnly" << ideo << true;
    QTest::newRow("space only: empty") << "IsSpaceOnly" << QString() << true;
    QTest::newRow("space only: mixed blanks") << "IsSpaceOnly" << QStringLiteral(" 　 ") << true;
    QTest::newRow("space only: letter") << "IsSpaceOnly" << QStringLiteral(" a") << false;
    QTest::newRow("blank: ideographic is not blank") << "IsBlankText" << ideo << false;
    QTest::newRow("blank: blanks and tabs") << "IsBlankText" << QStringLiteral(" \t\r\n ") << true;
    QTest::newRow("mark: 12J") << "HasMarkChar" << QStringLiteral("12J") << true;
    QTest::newRow("mark: !") << "HasMarkChar" << QStringLiteral("!") << true;
    QTest::newRow("mark: R") << "HasMarkChar" << QStringLiteral("R") << true;
    QTest::newRow("mark: 12S") << "HasMarkChar" << QStringLiteral("12S") << false;
    QTest::newRow("mark: 12}") << "HasMarkChar" << QStringLiteral("12}") << false;
    QTest::newRow("mark: lower j") << "HasMarkChar" << QStringLiteral("j") << false;
    QTest::newRow("all digits: empty") << "IsAllDigits" << QString() << true;
    QTest::newRow("all digits: blank not trimmed") << "IsAllDigits" << QStringLiteral(" 1") << false;
    QTest::newRow("numeric: trimmed") << "IsNumericText" << QStringLiteral(" 12 ") << true;
    QTest::newRow("numeric: full-width") << "IsNumericText" << QStringLiteral("１") << false;
    QTest::newRow("digits or dots") << "IsDigitsOrDots" << QStringLiteral("1.2.3") << true;
    QTest::newRow("digits or dots: minus") << "IsDigitsOrDots" << QStringLiteral("-1") << false;
    QTest::newRow("ban shape") << "IsBanShape" << QStringLiteral(" 12345678 ") << true;
    QTest::newRow("ban shape: 9") << "IsBanShape" << QStringLiteral("123456789") << false;
    QTest::newRow("non-ascii: 中") << "HasNonAscii" << QStringLiteral("a中") << true;
    QTest::newRow("non-ascii: DEL") << "HasNonAscii" << QStringLiteral("\x7f") << false;
}

void TestServices::textTests()
{
    QFETCH(QString, routine);
    QFETCH(QString, text);
    QFETCH(bool, expected);
    const std::map<QString, bool (*)(const QString&)> routines{
        {QStringLiteral("IsSpaceOnly"), IsSpaceOnly},     {QStringLiteral("IsBlankText"), IsBlankText},
        {QStringLiteral("HasMarkChar"), HasMarkChar},     {QStringLiteral("IsAllDigits"), IsAllDigits},
        {QStringLiteral("IsNumericText"), IsNumericText}, {QStringLiteral("IsDigitsOrDots"), IsDigitsOrDots},
        {QStringLiteral("IsBanShape"), IsBanShape},       {QStringLiteral("HasNonAscii"), HasNonAscii},
    };
    QCOMPARE(routines.at(routine)(text), expected);
}

void TestServices::isBadNumberText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bad");
    QTest::newRow("blank") << QStringLiteral("  ") << false;
    QTest::newRow("lone minus") << QStringLiteral("-") << false;
    QTest::newRow("12.5") << QStringLiteral("12.5") << false;
    QTest::newRow("-3") << QStringLiteral("-3") << false;
    QTest::newRow("1.2.3") << QStringLiteral("1.2.3") << false;
    QTest::newRow("trimmed -3") << QStringLiteral(" -3 ") << false;
    QTest::newRow("1-2") << QStringLiteral("1-2") << true;
    QTest::newRow("12a") << QStringLiteral("12a") << true;
    QTest::newRow("+5") << QStringLiteral("+5") << true;
    QTest::newRow("--5") << QStringLiteral("--5") << true;
}

void TestServices::isBadNumberText()
{
    QFETCH(QString, text);
    QFETCH(bool, bad);
    QCOMPARE(IsBadNumberText(text), bad);
}

void TestServices::trimChar_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("expected");
    QTest::newRow("left") << "000120" << 2 << "120";
    QTest::newRow("right") << "000120" << 3 << "00012";
    QTest::newRow("both") << "000120" << 6 << "12";
    QTest::newRow("all") << "000120" << 1 << "12";
    QTest::newRow("all inner") << "10101" << 1 << "111";
    QTest::newRow("empty") << "" << 6 << "";
}

void TestServices::trimChar()
{
    QFETCH(QString, text);
    QFETCH(int, tag);
    QFETCH(QString, expected);
    QCOMPARE(TrimChar(text, u'0', tag), expected);
}

void TestServices::padText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("right");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("expected");
    QTest::newRow("left no cut") << "7" << 3 << false << false << "007";
    QTest::newRow("left cut keeps rightmost") << "12345" << 3 << false << true << "345";
    QTest::newRow("right cut keeps leftmost") << "12345" << 3 << true << true << "123";
    QTest::newRow("right pad") << "7" << 3 << true << false << "700";
    QTest::newRow("long no cut") << "12345" << 3 << false << false << "12345";
}

void TestServices::padText()
{
    QFETCH(QString, text);
    QFETCH(int, length);
    QFETCH(bool, right);
    QFETCH(bool, cut);
    QFETCH(QString, expected);
    QCOMPARE(PadText(text, QStringLiteral("0"), length, right, cut), expected);
}

void TestServices::padLeft()
{
    QCOMPARE(PadLeftChar(QStringLiteral("7"), 2, u'0'), QStringLiteral("07"));
    QCOMPARE(PadLeftChar(QStringLiteral("123"), 2, u'0'), QStringLiteral("123"));
    QCOMPARE(PadLeftChar(QStringLiteral("5"), 4, u' '), QStringLiteral("   5"));
    QCOMPARE(PadLeftWith(QStringLiteral("7"), 3, QStringLiteral("0")), QStringLiteral("007"));
    QCOMPARE(PadLeftWith(QStringLiteral("7"), 4, QStringLiteral("ab")), QStringLiteral("abab7")); // overshoots
    QCOMPARE(PadLeftWith(QStringLiteral("7"), 4, QString()), QStringLiteral("7"));
    QCOMPARE(StringsToText(nullptr), QString());
    const QStringList lines{QStringLiteral("a"), QStringLiteral("b")};
    QCOMPARE(StringsToText(&lines), QStringLiteral("a\r\nb\r\n"));
}

void TestServices::replaceEach()
{
    // Inserted text is not searched again by the same pattern, but later patterns see it.
    QCOMPARE(ReplaceEach(QStringLiteral("aab"), {QStringLiteral("a"), QStringLiteral("b")},
                         {QStringLiteral("ba"), QStringLiteral("c")}),
             QStringLiteral("cacac"));
    QCOMPARE(ReplaceEach(QStringLiteral("Aa"), {QStringLiteral("a")}, {QStringLiteral("x")}), QStringLiteral("Ax"));
}

void TestServices::formatRocDate_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no format") << "1140307"
                               << ""
                               << "114年03月07日";
    QTest::newRow("no format, zero day") << "1140300"
                                         << ""
                                         << "114年03月";
    QTest::newRow("no format, two-digit year") << "0990100"
                                               << ""
                                               << "99年01月";
    QTest::newRow("YYY/M/D") << "1140307"
                             << "YYY/M/D"
                             << "114/3/7";
    QTest::newRow("YYY/M/DD") << "1140307"
                              << "YYY/M/DD"
                              << "114/3/07";
    QTest::newRow("YYY pads year") << "0990307"
                                   << "YYY.MM.DD"
                                   << "099.03.07";
    QTest::newRow("YY never cuts") << "1140307"
                                   << "YY-MM"
                                   << "114-03";
    QTest::newRow("Y plain") << "0990307"
                             << "Y年"
                             << "99年";
    QTest::newRow("negative gains 前") << "-010307"
                                       << "民國YYY年"
                                       << "民國前001年";
    QTest::newRow("positive loses 前") << "1140307"
                                       << "民國前YYY年"
                                       << "民國114年";
    QTest::newRow("deadline as version window shows it") << "1150601"
                                                         << "YYY年MM月DD日"
                                                         << "115年06月01日";
}

void TestServices::formatRocDate()
{
    QFETCH(QString, date);
    QFETCH(QString, format);
    QFETCH(QString, expected);
    QCOMPARE(FormatRocDate(date, format), expected);
}

void TestServices::compareVersion_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("date newer") << "1.05 1140307"
                                << "1.05 1140301" << 3;
    QTest::newRow("minor older") << "1.04 1140307"
                                 << "1.10 1140307" << -2;
    QTest::newRow("equal") << "1.05 1140307"
                           << "1.05 1140307" << 0;
    QTest::newRow("major") << "116.00 1150101"
                           << "115.00 1150415" << 1;
    QTest::newRow("x.y.z") << "1.2.3"
                           << "1.2.4" << -3;
    QTest::newRow("missing date counts 0") << "115.00 1150415"
                                           << "115.00 " << 3;
    QTest::newRow("not numbers count 0") << "a.b c"
                                         << "0.0 0" << 0;
    QTest::newRow("program newer than table") << "115.00 1150415"
                                              << "115.00 1150301" << 3;
}

void TestServices::compareVersion()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(CompareVersion(a, b), expected);
}

void TestServices::fileNameStemAndDigits()
{
    QCOMPARE(FileNameStem(QStringLiteral("12345675.X01")), QStringLiteral("12345675"));
    QCOMPARE(FileNameStem(QStringLiteral("12345675.bak.X01")), QStringLiteral("12345675"));
    QCOMPARE(FileNameStem(QStringLiteral("nodot")), QStringLiteral("nodot"));
    QCOMPARE(FileNameStem(QStringLiteral("/some.folder/12345675.X01")), QStringLiteral("12345675"));
    QCOMPARE(ToFullWidthDigits(QStringLiteral("0719")), QStringLiteral("０７１９"));
    QVERIFY_THROWS_EXCEPTION(EAppError, ToFullWidthDigits(QStringLiteral("7a")));
    QCOMPARE(IncludeBackslash(QString()), QString());
    QCOMPARE(IncludeBackslash(QStringLiteral("a")), QStringLiteral("a/"));
    QCOMPARE(IncludeBackslash(QStringLiteral("a/")), QStringLiteral("a/"));
}

void TestServices::rocStamp()
{
    QCOMPARE(RocStamp(QDate(2025, 3, 7)), QStringLiteral("1140307"));
    QCOMPARE(RocStamp(QDate(2010, 12, 31)), QStringLiteral("0991231"));
    QCOMPARE(TodayRocStamp(), RocStamp(QDate::currentDate()));
}

void TestServices::folderTerms()
{
    QCOMPARE(ProgramFolder(), m_bin + u'/');
    QCOMPARE(InstallationRoot(), m_tree->path() + QStringLiteral("/Zelmar/ZAD"));
    QCOMPARE(ProductRoot(), m_tree->path() + QStringLiteral("/Zelmar/"));
    QCOMPARE(ScratchFolder(), m_bin + QStringLiteral("/Temp/"));
    QCOMPARE(WorkFolder(), m_tree->path() + QStringLiteral("/Zelmar/ZAD/Temp/"));
}

void TestServices::dirTests()
{
    const QString ok = m_tree->path() + u'/';
    const QString missing = m_tree->path() + QStringLiteral("/missing/");
    QCOMPARE(DirAccessCode(ok), 0);
    QCOMPARE(DirWriteTest(m_tree->path()), 0);
    QCOMPARE(DirAccessCode(missing), -4);
    QCOMPARE(DirWriteTest(missing), -4);
    QVERIFY(!QFileInfo::exists(missing)); // a missing folder is not touched
    QCOMPARE(QDir(m_tree->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 1); // no probe left
#ifdef Q_OS_LINUX
    // /proc refuses new files and folders even to root.
    QCOMPARE(DirAccessCode(QStringLiteral("/proc/self/")), -3);
    QCOMPARE(DirWriteTest(QStringLiteral("/proc/self")), -99);
    ShowDirAccessMsg(QStringLiteral("/proc/self/"), QStringLiteral("ActionPV.Log"), -3);
    QCOMPARE(m_prompter.calls().last().text, QStringLiteral("/proc/self/ 資料夾存取失敗\r\nActionPV.Log存取失敗"));
    QCOMPARE(m_prompter.calls().last().caption, QStringLiteral("系統異常例外"));
#endif
}

void TestServices::fileAccessCode()
{
    const QString file = m_tree->path() + QStringLiteral("/a.txt");
    QCOMPARE(FileAccessCode(file), -3);
    QCOMPARE(CheckFileAccess(QStringLiteral("a.txt"), file, false), -3);
    QCOMPARE(m_prompter.calls().last().text, QStringLiteral("a.txt 檔案不存在,本系統將中止!"));
    writeAll(file, "x");
    QCOMPARE(FileAccessCode(file), 0);
    QVERIFY(Platform::SetReadOnly(file, true));
    QCOMPARE(FileAccessCode(file), -1);
    const int boxes = int(m_prompter.calls().size());
    QCOMPARE(CheckFileAccess(QStringLiteral("a.txt"), file, true), -1);
    QCOMPARE(m_prompter.calls().size(), boxes); // silent
    QCOMPARE(CheckFileAccess(QStringLiteral("a.txt"), file, false), -1);
    QCOMPARE(m_prompter.calls().last().text, QStringLiteral("a.txt 檔案唯讀,無完整存取權限,本系統將中止!"));
    ClearReadOnly(file);
    QCOMPARE(FileAccessCode(file), 0);
}

void TestServices::actionLogTrimKeepsNewest()
{
    const QString log = ActionLogPath();
    QByteArray bytes;
    for (int i = 1; i <= 1500; ++i)
        bytes += "line " + QByteArray::number(i) + "\r\n";
    writeAll(log, bytes);
    VerifyLibStartup();
    QCOMPARE(StartupSettings().DataYear, QStringLiteral("114"));
    const QList<QByteArray> lines = readAll(log).split('\n');
    QCOMPARE(lines.size(), 1002); // 1001 lines and the empty piece after the last CR LF
    QCOMPARE(lines.first(), QByteArray("line 501\r"));
    QCOMPARE(lines.at(999), QByteArray("line 1500\r"));
    const QString start = Platform::FromAnsi(lines.at(1000));
    QVERIFY2(start.endsWith(QStringLiteral(" Quarnel 系統啟動.\r")), qPrintable(start));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d-\\d\\d:\\d\\d:\\d\\d Quarnel "))
                .match(start)
                .hasMatch());
    TrimActionLog();
    QCOMPARE(readAll(log).split('\n').first(), QByteArray("line 502\r"));
    // A log of 1000 lines is left alone.
    const QByteArray full = readAll(log);
    TrimActionLog();
    QCOMPARE(readAll(log), full);
}

void TestServices::actionLogCodePage950()
{
    WriteActionLog(QStringLiteral("碁【】\t使用者中斷作業\U00020000"));
    const QByteArray bytes = readAll(ActionLogPath());
    QVERIFY(bytes.endsWith("\r\n"));
    // Big5 bytes on disk, the tab turned into a blank, the character code page 950 lacks written as "?".
    QVERIFY(bytes.contains(QByteArray("\xF9\xD6\xA1\x69\xA1\x6A ", 7)));
    QVERIFY(bytes.endsWith("?\r\n"));
    QVERIFY(Platform::FromAnsi(bytes).contains(QStringLiteral("碁【】 使用者中斷作業?")));
}

void TestServices::actionLogUnwritableRootEndsProgram()
{
#ifdef Q_OS_LINUX
    Platform::SetExecutablePathOverride(QStringLiteral("/proc/self/fdinfo/Quarnel"));
    bool ended = false;
    try {
        WriteActionLog(QStringLiteral("x"));
    } catch (const Terminated&) {
        ended = true;
    }
    QVERIFY(ended);
    QVERIFY(m_prompter.calls().last().text.contains(QStringLiteral("資料夾存取失敗")));
#else
    QSKIP("needs a folder that refuses writes to everyone");
#endif
}

void TestServices::uploadPath()
{
    const QString expected = m_tree->path() + QStringLiteral("/Zelmar/ZAD/UpLoad/");
    QCOMPARE(GetUploadPath(), expected);
    QVERIFY(QFileInfo(expected).isDir());
    // Stored as the system writes paths: with backslashes on Windows, ending in one.
    QCOMPARE(Platform::RegReadString(QStringLiteral("Software\\Zelmar\\Zad"), QStringLiteral("VUploadPath")).value(),
             QDir::toNativeSeparators(expected));
    const QString custom = m_tree->path() + QStringLiteral("/elsewhere/deep");
    Platform::RegWriteString(QStringLiteral("Software\\Zelmar\\Zad"), QStringLiteral("VUploadPath"), custom);
    QCOMPARE(GetUploadPath(), custom + u'/');
    QVERIFY(QFileInfo(custom).isDir());
#ifdef Q_OS_WIN
    // A value the user typed the Windows way.
    Platform::RegWriteString(QStringLiteral("Software\\Zelmar\\Zad"), QStringLiteral("VUploadPath"),
                             QDir::toNativeSeparators(custom) + u'\\');
    QCOMPARE(GetUploadPath(), custom + u'/');
#endif
#ifdef Q_OS_LINUX
    Platform::RegWriteString(QStringLiteral("Software\\Zelmar\\Zad"), QStringLiteral("VUploadPath"),
                             QStringLiteral("/proc/self/nope"));
    try {
        GetUploadPath();
        QFAIL("no error");
    } catch (const EAppError& e) {
        QCOMPARE(e.Text(), QStringLiteral("無法產生目錄:/proc/self/nope"));
    }
#endif
}

void TestServices::utf8Bom_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("bom");
    QTest::newRow("bom") << QByteArray("\xEF\xBB\xBF"
                                       "abc")
                         << true;
    QTest::newRow("no bom") << QByteArray("abc") << false;
    QTest::newRow("short") << QByteArray("\xEF\xBB") << false;
    QTest::newRow("bom but not utf-8") << QByteArray("\xEF\xBB\xBF\xFF\xFE") << false;
}

void TestServices::utf8Bom()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, bom);
    const QString file = m_tree->path() + QStringLiteral("/f.X01");
    QVERIFY(!HasUtf8Bom(file));
    writeAll(file, bytes);
    QCOMPARE(HasUtf8Bom(file), bom);
}

void TestServices::cutFileAfterKeyLine_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("result");
    QTest::newRow("second line matches") << QByteArray(
                                                "X01|A000000|h\r\nX01|0000001|1\r\nX01|0000002|1\r\nX01|0000003|2\r\n")
                                         << QByteArray("X01|A000000|h\r\nX01|0000001|1\r\n") << 3;
    QTest::newRow("no pipes") << QByteArray("a\nb\nc") << QByteArray("a\r\nb\r\nc\r\n") << 3;
    QTest::newRow("key is the rest of the line")
        << QByteArray("X01|A\r\nX01|0000001\r\nX01|9\r\n") << QByteArray("X01|A\r\nX01|0000001\r\n") << 2;
    QTest::newRow("bom dropped, Chinese kept") << QByteArray("\xEF\xBB\xBF"
                                                             "X01|0000001|公司\r\nX01|2\r\n")
                                               << QByteArray("X01|0000001|公司\r\n") << 2;
}

void TestServices::cutFileAfterKeyLine()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    QFETCH(int, result);
    const QString file = m_tree->path() + QStringLiteral("/PIAX123");
    writeAll(file, input);
    QCOMPARE(CutFileAfterKeyLine(file, QStringLiteral("0000001")), result);
    QCOMPARE(readAll(file), output);
    QVERIFY(!QFileInfo::exists(file + QStringLiteral(".cpp")));
    QCOMPARE(QDir(m_tree->path()).entryList(QDir::Files).size(), 1);
}

void TestServices::forceDirPathAndMakeDirFailure()
{
    const QString deep = m_tree->path() + QStringLiteral("/a/b/c");
    ForceDirPath(deep);
    QVERIFY(QFileInfo(deep).isDir());
    ForceDirs(m_tree->path() + QStringLiteral("/x/y/z/"));
    QVERIFY(QFileInfo(m_tree->path() + QStringLiteral("/x/y/z")).isDir());
    ForceDirs(QString()); // nothing happens
    QVERIFY(m_prompter.calls().isEmpty());
#ifdef Q_OS_LINUX
    // Before the message table exists the box still names the folder.
    ForceDirPath(QStringLiteral("/proc/self/p0"));
    QCOMPARE(m_prompter.messageBoxes().last().text, QStringLiteral("TAXE0101 /proc/self/p0"));
    m_prompter.clearCalls();
    TdmTAXCom module;
    module.MsgManager.SetMsgText(QStringLiteral("TAXE01"), QStringLiteral("目錄錯誤"));
    module.MsgManager.SetMsgText(QStringLiteral("TAXE0101"), QStringLiteral("無法建立目錄「%s」"));
    ForceDirPath(QStringLiteral("/proc/self/p1/p2"));
    // Each level that cannot be made is reported on its own, with the folder named.
    const auto boxes = m_prompter.messageBoxes();
    QCOMPARE(boxes.size(), 2);
    QVERIFY(boxes.at(0).text.contains(QStringLiteral("/proc/self/p1")));
    QVERIFY(boxes.at(1).text.contains(QStringLiteral("/proc/self/p1/p2")));
    QCOMPARE(boxes.at(0).kind, QStringLiteral("error"));
    QCOMPARE(boxes.at(0).caption, QStringLiteral("目錄錯誤"));
    QCOMPARE(boxes.at(1).text, QStringLiteral("無法建立目錄「/proc/self/p1/p2」"));
#endif
}

void TestServices::clearFolderFiles()
{
    const QString folder = m_tree->path() + QStringLiteral("/pics");
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    writeAll(folder + QStringLiteral("/a.png"), "a");
    writeAll(folder + QStringLiteral("/b.txt"), "b");
    writeAll(folder + QStringLiteral("/noext"), "c");
    ClearFolderFiles(folder, QStringLiteral("*.png"));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({QStringLiteral("b.txt"), QStringLiteral("noext")}));
    ClearFolderFiles(folder, QStringLiteral("*.*"));
    QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());      // also the name without a dot
    QVERIFY(QFileInfo(folder + QStringLiteral("/sub")).isDir()); // subfolders stay, so the folder does too
    QVERIFY(QDir().rmdir(folder + QStringLiteral("/sub")));
    writeAll(folder + QStringLiteral("/d.png"), "d");
    ClearFolderFiles(folder + u'/', QStringLiteral("*.*"));
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(m_prompter.calls().isEmpty());
}

void TestServices::realRegistry()
{
#ifdef Q_OS_WIN
    // The registry itself (HKEY_CURRENT_USER), not the file the other tests use.
    Platform::SetRegistryFileOverride({});
    const QString key =
        QStringLiteral("\\Software\\ZELMAR\\x01-test-") + QString::number(QCoreApplication::applicationPid());
    Platform::RegCreateKey(key);
    QCOMPARE(Platform::RegReadString(key, QStringLiteral("Missing")), std::nullopt);
    Platform::RegWriteString(key, QStringLiteral("Text"), QStringLiteral("C:\\稅務\\UpLoad\\"));
    Platform::RegWriteInt(key, QStringLiteral("Number"), 1);
    QCOMPARE(Platform::RegReadString(key, QStringLiteral("Text")).value(), QStringLiteral("C:\\稅務\\UpLoad\\"));
    QCOMPARE(Platform::RegReadInt(key, QStringLiteral("Number")).value(), 1);
    QSettings native(QStringLiteral("HKEY_CURRENT_USER") + key, QSettings::NativeFormat);
    QCOMPARE(native.value(QStringLiteral("Text")).toString(), QStringLiteral("C:\\稅務\\UpLoad\\"));
    native.remove(QString());
    Platform::SetRegistryFileOverride(m_tree->path() + QStringLiteral("/registry.ini"));
#else
    QSKIP("the registry is a Windows facility (elsewhere an INI file stands in, tested throughout)");
#endif
}

void TestServices::proxyServer()
{
    qunsetenv("https_proxy");
    qunsetenv("HTTPS_PROXY");
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    QCOMPARE(GetProxyServer(QStringLiteral("zad")), QString());
#ifdef Q_OS_WIN
    // The system's proxy: the Internet settings, used only while enabled.
    const QString internet = QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    Platform::RegWriteString(internet, QStringLiteral("ProxyServer"), QStringLiteral("proxy.example:3128"));
    Platform::RegWriteInt(internet, QStringLiteral("ProxyEnable"), 0);
    QCOMPARE(GetProxyServer(QStringLiteral("zad")), QString());
    Platform::RegWriteInt(internet, QStringLiteral("ProxyEnable"), 1);
#else
    qputenv("http_proxy", "http://user:secret@proxy.example:3128/");
#endif
    QCOMPARE(GetProxyServer(QStringLiteral("zad")), QStringLiteral("proxy.example:3128"));
    Platform::RegWriteString(QStringLiteral("\\Software\\ZELMAR\\zad"), QStringLiteral("ProxyServer"),
                             QStringLiteral("10.1.2.3:8080"));
    QCOMPARE(GetProxyServer(QStringLiteral("zad")), QStringLiteral("10.1.2.3:8080"));
    qunsetenv("http_proxy");
}

void TestServices::makeTempFileName()
{
    const QString name = MakeTempFileName(QStringLiteral("PIAX"));
    QVERIFY(name.startsWith(ScratchFolder() + QStringLiteral("PIAX")));
    QVERIFY(IsAllDigits(name.mid(ScratchFolder().size() + 4)));
    // The run's own: made empty, for the owner only, and held by a lock no other run can take.
    QVERIFY(QFileInfo(name).isFile());
    QCOMPARE(QFileInfo(name).size(), 0);
#ifndef Q_OS_WIN
    QCOMPARE(QFileInfo(name).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner); // 0600
#endif
    QVERIFY(QFileInfo::exists(name + QStringLiteral(".lock")));
    QVERIFY(!Platform::FileLock::TryTake(name + QStringLiteral(".lock")));
    const QString second = MakeTempFileName(QStringLiteral("PIAX"));
    QVERIFY(second != name && QFileInfo(second).isFile());

    // Giving a name up deletes it with its companions; a name this run did not make is never deleted.
    writeAll(name + QStringLiteral(".cpp"), "cut copy");
    ReleaseTempFileName(name);
    for (const QString& gone : {name, name + QStringLiteral(".cpp"), name + QStringLiteral(".lock")})
        QVERIFY2(!QFileInfo::exists(gone), qPrintable(gone));
    writeAll(name, "another run's copy");
    ReleaseTempFileName(name);
    QVERIFY(QFileInfo::exists(name));
    ReleaseTempFileName(second);
    QFile::remove(name);

    // A folder that cannot hold the file: no name at all, rather than one that may be another run's.
    QDir(ScratchFolder()).removeRecursively();
    writeAll(ScratchFolder().chopped(1), "in the way");
    QCOMPARE(MakeTempFileName(QStringLiteral("PIAX")), QString());
}

void TestServices::sweepStaleScratch()
{
    // What a killed run left (with or without its lock file) goes; what a live run holds stays.
    const QString folder = ScratchFolder();
    QVERIFY(QDir().mkpath(folder));
    writeAll(folder + QStringLiteral("PIAX11"), "killed before its lock existed");
    writeAll(folder + QStringLiteral("PIAX12"), "killed");
    writeAll(folder + QStringLiteral("PIAX12.cpp"), "its cut copy");
    writeAll(folder + QStringLiteral("PIAX12.lock"), "");
    writeAll(folder + QStringLiteral("PIAX13"), "live");
    auto live = Platform::FileLock::Create(folder + QStringLiteral("PIAX13.lock"));
    QVERIFY(live);
    writeAll(folder + QStringLiteral("PIAXnot-a-run"), "not ours to judge");
    const QString own = MakeTempFileName(QStringLiteral("PIAX"));
    const QString pictures = PagePictureRoot() + QStringLiteral("run77/");
    QVERIFY(QDir().mkpath(pictures));
    writeAll(pictures + QStringLiteral("testPDF_00001.png"), "a killed run's page");
    const QString startFolder = WorkFolder() + QStringLiteral("run9/");
    QVERIFY(QDir().mkpath(startFolder));
    writeAll(startFolder + QStringLiteral("Tmp.dat"), "a killed start's message table");

    SweepStaleScratch();
    QStringList left = QDir(folder).entryList(QDir::Files);
    left.removeOne(QFileInfo(own).fileName());
    left.removeOne(QFileInfo(own).fileName() + QStringLiteral(".lock"));
    QCOMPARE(left,
             (QStringList{QStringLiteral("PIAX13"), QStringLiteral("PIAX13.lock"), QStringLiteral("PIAXnot-a-run")}));
    QVERIFY(QFileInfo(own).isFile());
    QVERIFY(!QFileInfo::exists(pictures));
    QVERIFY(!QFileInfo::exists(startFolder));

    // Once its run is gone, the live one goes too.
    live.reset();
    SweepStaleScratch();
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("PIAX13")));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("PIAX13.lock")));
    ReleaseTempFileName(own);
}

void TestServices::deleteFileForce()
{
    const QString file = m_tree->path() + QStringLiteral("/ro.txt");
    QVERIFY(!DeleteFileForce(file));
    QVERIFY(!DeleteIfExists(file));
    writeAll(file, "x");
    Platform::SetReadOnly(file, true);
    QVERIFY(DeleteFileForce(file));
    QVERIFY(!QFileInfo::exists(file));
}

void TestServices::codePage950()
{
    const QString text = QStringLiteral("　﹝﹞《》【】０●○■□碁");
    bool lossless = false;
    const QByteArray bytes = Platform::ToAnsi(text, &lossless);
    QVERIFY(lossless);
    QCOMPARE(bytes.size(), text.size() * 2);
    bool valid = false;
    QCOMPARE(Platform::FromAnsi(bytes, &valid), text);
    QVERIFY(valid);
    QVERIFY(!Platform::AnsiCanHold(QStringLiteral("a\U00020000")));
    QCOMPARE(Platform::ToAnsi(QStringLiteral("a\U00020000b")), QByteArray("a?b"));
    Platform::FromAnsi(QByteArray("\xFF\xFF"), &valid);
    QVERIFY(!valid);
}

void TestServices::messageBoxes()
{
    m_prompter.buttons = {MR::No, MR::Yes, MR::Cancel};
    QVERIFY(!AskYesNo(QStringLiteral("q1")));
    QVERIFY(AskYesNo(QStringLiteral("q2")));
    QVERIFY(!AskOkCancel(QStringLiteral("q3")));
    ShowInfoMsg(QStringLiteral("i"));
    ShowErrorMsg(QStringLiteral("e"));
    const auto calls = m_prompter.calls();
    QCOMPARE(calls.size(), 5);
    QCOMPARE(calls.at(0).flags, unsigned(MB::YesNo | MB::IconQuestion));
    QCOMPARE(calls.at(2).flags, unsigned(MB::OkCancel | MB::IconQuestion));
    QCOMPARE(calls.at(3).caption, QStringLiteral("系統提示訊息"));
    QCOMPARE(calls.at(3).kind, QStringLiteral("info"));
    QCOMPARE(calls.at(4).caption, QStringLiteral("系統異常例外"));
    QCOMPARE(calls.at(4).kind, QStringLiteral("error"));
}

void TestServices::instanceChannel()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("\\\\.\\pipe\\X01Verifier-test-") + QFileInfo(dir.path()).fileName();
#else
    const QString name = dir.path() + QStringLiteral("/channel");
#endif
    Platform::InstanceChannel::SetNameOverride(name);
    const auto restore = qScopeGuard([] { Platform::InstanceChannel::SetNameOverride({}); });
    const QStringList files{QStringLiteral("C:\\稅務\\12345675.X01"), QStringLiteral("/a b/c.X01"),
                            QStringLiteral("line\nbreak.X01")};
    QVERIFY(!Platform::InstanceChannel::HandOver(files)); // nobody listens

    QMutex mutex;
    QList<QStringList> received;
    const auto listen = [&] {
        return Platform::InstanceChannel::Listen([&](const QStringList& got) {
            const QMutexLocker lock(&mutex);
            received.append(got);
        });
    };
    {
        const auto channel = listen();
        QVERIFY(channel);
        QVERIFY(!listen()); // one window per user and folder
        QVERIFY(Platform::InstanceChannel::HandOver(files));
        QVERIFY(Platform::InstanceChannel::HandOver({QStringLiteral("second.X01")}));
        const QMutexLocker lock(&mutex);
        QCOMPARE(received, (QList<QStringList>{files, {QStringLiteral("second.X01")}}));
    }
    // The channel is gone with its window; the next window opens it again.
    QVERIFY(!Platform::InstanceChannel::HandOver(files));
    QVERIFY(listen());
#ifndef Q_OS_WIN
    // A killed run leaves its socket: the next window takes the name over. Anything else there stays.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(name);
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    QVERIFY(QFileInfo::exists(name));
    {
        const auto channel = listen();
        QVERIFY(channel);
        QVERIFY(Platform::InstanceChannel::HandOver({QStringLiteral("after.X01")}));
    }
    QVERIFY(!QFileInfo::exists(name));
    {
        QFile other(name);
        QVERIFY(other.open(QIODevice::WriteOnly) && other.write("someone's file") == 14);
    }
    QVERIFY(!listen());
    QCOMPARE(readAll(name), QByteArray("someone's file"));
#endif
}

QTEST_GUILESS_MAIN(TestServices)
#include "TestServices.moc"
