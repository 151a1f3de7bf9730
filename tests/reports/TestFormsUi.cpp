// The printing console and the password window as windows, driven offscreen; direct printing goes to a
// real CUPS queue (cups-pdf) that the test starts itself where it can.
#include "FormTestUtil.h"
#include "controls/CDBCtrls.h"
#include "controls/GradBtn.h"
#include "records/StructFile.h"
#include "reports/ui/VerifyPrint.h"
#include "reports/ui/unitPassWdSetUp.h"
#include "services/Prompter.h"
#include "verify/DmPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace FormTest;

namespace {

// Serves twice in the PDF tests: as the scripted answer to the password prompt and as the password
// handed to pdfinfo. At eight letters and digits it satisfies the window's own 8 to 10 rule.
const QString kPassword = QStringLiteral("Abcd1234");

// Runs `action` on the next modal window that opens (other than `except`), once.
void OnNextModal(std::function<void(QWidget*)> action, QWidget* except = nullptr)
{
    // A modal window runs its own event loop and blocks the code that opened it, so the caller
    // arms this timer first and the timer fires inside that loop. If no modal window opens, the
    // timer goes on polling and would act on one opened later, even in another test.
    auto* timer = new QTimer(qApp);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action, except] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == except)
            return;
        // The timer is stopped before the action runs, because the action may spin an event loop
        // or arm another OnNextModal, and a running timer would then call it again. Deletion is
        // deferred since this lambda belongs to a connection of the timer itself.
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

// A CUPS server of the test's own, on a private socket, with one cups-pdf queue "PDF".
class TCupsServer
{
public:
    QString reason; // why there is none, when there is none

    // Works in a fixed order: tools and rights are checked, folders and configuration written,
    // cupsd started, then the cups-pdf instance and its queue created through the open socket.
    // Each failure returns false with `reason` filled in, which the printing test shows when it
    // skips. A server already running at that point is left for Stop to end.
    bool Start()
    {
#ifndef Q_OS_UNIX
        return fail(QStringLiteral("the test's print queue is a CUPS server (Linux only)"));
#else
        if (geteuid() != 0)
            return fail(QStringLiteral("cupsd needs root to run the cups-pdf backend"));
        const QString ppd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
        for (const QString& file :
             {QStringLiteral("/usr/sbin/cupsd"), QStringLiteral("/usr/lib/cups/backend/cups-pdf"), ppd})
            if (!QFileInfo::exists(file))
                return fail(file + QStringLiteral(" is missing (packages cups, printer-driver-cups-pdf)"));
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        const QString d = m_dir.path();
        // QTemporaryDir creates its folder for the owner alone. The configuration below runs jobs
        // as user lp, which must be able to enter the tree, so group and others get read and
        // execute but not write.
        QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                     QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                     QFileDevice::ExeOther);
        for (const char* sub : {"etc/ppd", "spool", "cache", "state", "tmp", "log"})
            QDir().mkpath(d + u'/' + QString::fromLatin1(sub));
        // Qt's permission flags take one hexadecimal digit each for owner, user, group and other,
        // so 0x7777 gives read, write and execute to everybody. An octal 0777 would mean something
        // else here.
        QFile::setPermissions(d + QStringLiteral("/tmp"), QFileDevice::Permissions(0x7777));
        m_socket = d + QStringLiteral("/cups.sock");
        // A single arg(d) fills every %1 in the template, so all server state, spool and log paths
        // land in the temporary folder, away from any CUPS the machine already runs.
        write(d + QStringLiteral("/cups-files.conf"),
              QStringLiteral("ServerRoot %1/etc\nRequestRoot %1/spool\nCacheDir %1/cache\nStateDir %1/state\n"
                             "TempDir %1/tmp\nAccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                             "PageLog %1/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                             "User lp\nGroup lp\nSystemGroup root\n")
                  .arg(d));
        write(d + QStringLiteral("/cupsd.conf"),
              QStringLiteral("Listen %1\nWebInterface No\nBrowsing No\nLogLevel warn\nDefaultAuthType None\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                  .arg(m_socket));
        // With -f cupsd stays in the foreground, so the QProcess child is the server itself; its
        // state and terminate() would otherwise concern a launcher that had already exited.
        m_cupsd.start(QStringLiteral("/usr/sbin/cupsd"),
                      {QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/cupsd.conf"),
                       QStringLiteral("-s"), d + QStringLiteral("/cups-files.conf")});
        if (!m_cupsd.waitForStarted(60000))
            return fail(QStringLiteral("cupsd did not start"));
        // A loaded machine may take its time; a cupsd that ends (a bad configuration) ends the wait.
        (void)QTest::qWaitFor([this] { return QFileInfo::exists(m_socket) || m_cupsd.state() == QProcess::NotRunning; },
                              60000);
        // The wait above ends on the socket, on cupsd exiting or on the timeout, and its result is
        // ignored, so the socket is tested again here to tell these cases apart.
        if (!QFileInfo::exists(m_socket))
            return fail(QStringLiteral("cupsd did not open its socket"));
        // A cups-pdf instance of this run ("cups-pdf:/NAME" reads /etc/cups/cups-pdf-NAME.conf), writing into a
        // folder of its own: test runs side by side must not take each other's jobs from a shared ~/PDF.
        m_instance = QStringLiteral("x01test%1").arg(QCoreApplication::applicationPid());
        // The process id keeps the names apart: process 4711 uses instance x01test4711, the file
        // /etc/cups/cups-pdf-x01test4711.conf and the device cups-pdf:/x01test4711. This file lies
        // outside the temporary folder, so it does not vanish with it and Stop has to remove it.
        m_instanceConf = QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(m_instance);
        QDir().mkpath(OutputFolder());
        write(m_instanceConf, QStringLiteral("Out %1\nGrp lpadmin\nDecodeHexStrings 1\n").arg(OutputFolder()));
        if (!QFileInfo::exists(m_instanceConf))
            return fail(QStringLiteral("cannot write ") + m_instanceConf);
        // The -E must come after -p, where it enables the queue and lets it accept jobs; placed
        // before, lpadmin reads it as a request for encryption. The -h option sends the command to
        // the private server.
        const ToolResult add =
            RunTool(QStringLiteral("lpadmin"),
                    {QStringLiteral("-h"), m_socket, QStringLiteral("-p"), QStringLiteral("PDF"), QStringLiteral("-v"),
                     QStringLiteral("cups-pdf:/") + m_instance, QStringLiteral("-P"), ppd, QStringLiteral("-E")});
        // The queue is also made the default, because directPrintToCups never picks a printer in
        // the dialog and expects "PDF" to be chosen already.
        const ToolResult def = RunTool(QStringLiteral("lpadmin"),
                                       {QStringLiteral("-h"), m_socket, QStringLiteral("-d"), QStringLiteral("PDF")});
        if (add.exitCode != 0 || def.exitCode != 0)
            return fail(QStringLiteral("lpadmin failed: ") + add.output + def.output);
        // Qt's printing reaches CUPS through libcups, which reads the server from the environment.
        qputenv("CUPS_SERVER", m_socket.toLocal8Bit());
        return true;
#endif
    }

    // Runs from cleanupTestCase and again from the destructor, so it must be harmless when
    // repeated or when Start gave up early: the configuration path is cleared after removal, and a
    // process that is not running ends the call.
    void Stop()
    {
        if (!m_instanceConf.isEmpty())
            QFile::remove(m_instanceConf);
        m_instanceConf.clear();
        if (m_cupsd.state() == QProcess::NotRunning)
            return;
        // terminate() only asks the server to quit, so up to five seconds are allowed for it to
        // finish before the temporary folder under it can be deleted.
        m_cupsd.terminate();
        m_cupsd.waitForFinished(5000);
    }

    ~TCupsServer() { Stop(); }

    // Where this run's cups-pdf instance writes its jobs.
    QString OutputFolder() const { return m_dir.path() + QStringLiteral("/out"); }

    // True once the queue holds no job that is not done, and at least one that is: the backend has ended, so
    // what it wrote is complete.
    bool JobsCompleted() const
    {
        // A failed lpstat gives nullopt rather than an empty text, since an empty list means "no
        // jobs" and a failed query must not pass for that.
        const auto jobs = [this](const QStringList& which) {
            const ToolResult listed =
                RunTool(QStringLiteral("lpstat"), QStringList{QStringLiteral("-h"), m_socket} + which);
            return listed.exitCode == 0 ? std::optional<QString>(listed.output.trimmed()) : std::nullopt;
        };
        const std::optional<QString> pending = jobs({QStringLiteral("-o")});
        const std::optional<QString> done =
            jobs({QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o")});
        // Both halves are needed: an empty pending list alone would also be true before the job
        // reached the queue, and a completed job alone could stand beside one still being
        // processed.
        return pending && pending->isEmpty() && done && !done->isEmpty();
    }

private:
    bool fail(const QString& why)
    {
        reason = why;
        return false;
    }
    // Errors are not reported; Start checks for the instance file itself afterwards. The QFile
    // closes on return, so the text is on disk before cupsd or the backend reads it.
    static void write(const QString& path, const QString& text)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
    }

    // Declared before m_cupsd, so it is destroyed after it, and the folder is deleted only once
    // the process object is gone.
    QTemporaryDir m_dir;
    QString m_instance;
    QString m_instanceConf;
    QString m_socket;
    QProcess m_cupsd;
};

} // namespace

// Qt Test calls initTestCase once, then init before every test function and every data row. The
// installation, the sample filing and the scripted prompter are shared by all tests, while each
// console test builds its own TdmAllPages and console.
class TestFormsUi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void passwordWindowChecks_data();
    void passwordWindowChecks();
    void passwordWindowDefaultAndReveal();
    void consoleVisibility_data();
    void consoleVisibility();
    void consoleReadsFile();
    void consoleSavesPdf_data();
    void consoleSavesPdf();
    void consolePreview();
    void consoleWithoutPrinter();
    void consoleCloses();
    void directPrintToCups();

private:
    // Loads the sample filing the way a user would, by clicking the open button with the file
    // choice scripted beforehand. Callers declare `dm` before the console, so that it is destroyed
    // after it. With `read` false the console stays without a file.
    std::unique_ptr<TVerifyPrinter> openConsole(TdmAllPages& dm, bool read = true)
    {
        auto console = std::make_unique<TVerifyPrinter>(dm);
        console->show();
        if (read) {
            m_prompter.openFiles = {m_filing};
            console->OpenFileBtn->click();
        }
        return console;
    }
    // These names have to match what the console derives from the test data: 114 is the DataYear
    // set by TInstallation, and 12345675 and X01 appear in the sample filing's name. A change in
    // either place must be made here too.
    QString labelPdf() const { return GetUploadPath() + QStringLiteral("PDF/114/X01/114-12345675-X01-媒體外標籤.pdf"); }
    QString allPdf() const { return GetUploadPath() + QStringLiteral("PDF/114/X01/114-12345675-X01-全部報表.pdf"); }

    TCupsServer m_cups;
    bool m_haveCups = false;
    TInstallation m_inst;
    QTemporaryDir m_files;
    QString m_filing;
    ScriptedPrompter m_prompter;
    // Held by pointer so that it can begin in initTestCase. It is declared after m_prompter and
    // therefore ends before the prompter it refers to is destroyed.
    std::unique_ptr<PrompterScope> m_scope;
    // The paths the program asked the platform to open, collected by the override set in
    // initTestCase.
    QStringList m_opened;
};

void TestFormsUi::initTestCase()
{
    // Before anything touches a printer: Qt asks libcups once for its server.
    m_haveCups = m_cups.Start();
    QVERIFY(m_inst.Setup({QStringLiteral("N01,中區範例國稅局,範例路5號,鹿港範例稽徵所,50501")}));
    QVERIFY(m_files.isValid());
    // Two equipment rows and one amount row give the three detail lines that consoleReadsFile
    // expects; adding a row here changes that count and the label text.
    m_filing = WriteFiling(m_files.path() + QStringLiteral("/12345675.X01"),
                           {HeaderCard(), EquipmentRow(1), EquipmentRow(2), AmountRow(1)});
    m_scope = std::make_unique<PrompterScope>(m_prompter);
    // Records the path and reports success, so saving a PDF starts no viewer and the tests can
    // check which file would have been shown.
    Platform::SetOpenOverride([this](const QString& path) {
        m_opened.append(path);
        return true;
    });
}

void TestFormsUi::cleanupTestCase()
{
    // The override captures this object, so it is dropped before the object goes away.
    Platform::SetOpenOverride({});
    m_cups.Stop();
}

void TestFormsUi::init()
{
    m_opened.clear();
    m_prompter.clearCalls();
    m_prompter.buttons.clear();
    m_prompter.passwords.clear();
    m_prompter.openFiles.clear();
    // Several tests and rows write the same file names. Without this removal a PDF left by an
    // earlier row would satisfy, or wrongly fail, the existence checks of the next.
    QDir(GetUploadPath() + QStringLiteral("PDF")).removeRecursively();
}

void TestFormsUi::passwordWindowChecks_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("confirmed");
    QTest::addColumn<QString>("refused"); // what the window says of keys it did not take
    // Seven valid characters, one short of the minimum and typed identically twice, so only the
    // length check can refuse them.
    QTest::newRow("7 characters refused") << "Abc1234"
                                          << "Abc1234"
                                          << "密碼需為8位以上英文數字！"
                                          << ""
                                          << "";
    // Both entries have eight valid characters and differ only in the last, so only the comparison
    // can refuse them.
    QTest::newRow("mismatch refused") << "Abcd1234"
                                      << "Abcd1235"
                                      << "兩次輸入的密碼不同，請再次確認！"
                                      << ""
                                      << "";
    QTest::newRow("8 accepted") << "Abcd1234"
                                << "Abcd1234"
                                << ""
                                << "Abcd1234"
                                << "";
    // Only letters and digits get in, at most ten.
    QTest::newRow("symbols and blanks do not get in") << "Ab-cd 12_34%"
                                                      << "Abcd1234"
                                                      << ""
                                                      << "Abcd1234"
                                                      << "密碼只能使用英文字母或數字。";
    // Twelve characters are typed; the first ten stay and "XY" is dropped, so the confirmation
    // holds ten.
    QTest::newRow("ten at most") << "Abcd123456XY"
                                 << "Abcd123456"
                                 << ""
                                 << "Abcd123456"
                                 << "密碼最多 10 位，多的字元未輸入。";
}

void TestFormsUi::passwordWindowChecks()
{
    QFETCH(QString, typed);
    QFETCH(QString, confirm);
    QFETCH(QString, message);
    QFETCH(QString, confirmed);
    QFETCH(QString, refused);
    // The braces matter: with parentheses this line would declare a function. The empty default
    // password is why the PanDefultPW panel is expected to be hidden.
    TfrmPassWdSetUp window{QString()};
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, 60000));
    QVERIFY(!window.PanDefultPW->isVisible());
    QCOMPARE(window.cedtPasswd->echoMode(), QLineEdit::Password);
    // The whole rule stands beside the hint.
    auto* rule = window.findChild<QLabel*>(QStringLiteral("lblRule"));
    QVERIFY(rule && rule->isVisible());
    QCOMPARE(rule->text(), QStringLiteral("（8 至 10 位英文字母或數字）"));
    // Typed key by key, so that each character passes the edit's input handling and a refused one
    // produces its message.
    QTest::keyClicks(window.cedtPasswd, typed);
    auto* refusal = window.findChild<QLabel*>(QStringLiteral("lblRefused"));
    QVERIFY(refusal);
    QCOMPARE(refusal->text(), refused);
    QTest::keyClicks(window.cedtConfPasswd, confirm);
    // Focus is put on the second box first, so that finding it on the first box after a refusal
    // proves that the window moved it.
    window.cedtConfPasswd->setFocus();
    window.btnLogin->click();

    const QList<PromptCall> boxes = m_prompter.messageBoxes();
    if (message.isEmpty()) {
        QVERIFY(boxes.isEmpty());
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QVERIFY(!window.isVisible());
    } else {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, message);
        QCOMPARE(boxes.first().caption, kInfoCaption);
        QVERIFY(window.isVisible());
        // Focus depends on the window becoming active, which can take a few event loop turns, so
        // the comparison is retried instead of made once.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(window.cedtPasswd), 60000);
    }
    QCOMPARE(window.ConfirmedPassword(), confirmed);
}

void TestFormsUi::passwordWindowDefaultAndReveal()
{
    {
        // A default password makes the window open with its box ticked and both edits filled and
        // locked; unticking must empty and unlock both.
        TfrmPassWdSetUp window(QStringLiteral("A12345678"));
        window.show();
        QVERIFY(window.PanDefultPW->isVisible());
        QVERIFY(window.cbDefultPW->isChecked());
        for (TCharClassEdit* edit : {window.cedtPasswd, window.cedtConfPasswd}) {
            QCOMPARE(edit->text(), QStringLiteral("A12345678"));
            QVERIFY(edit->isReadOnly());
        }
        window.cbDefultPW->click();
        for (TCharClassEdit* edit : {window.cedtPasswd, window.cedtConfPasswd}) {
            QVERIFY(edit->text().isEmpty());
            QVERIFY(!edit->isReadOnly());
        }
        // The characters show only while the button is held.
        QTest::mousePress(window.BitBtn1, Qt::LeftButton);
        QCOMPARE(window.cedtPasswd->echoMode(), QLineEdit::Normal);
        // Holding the button reveals the first box only; the confirmation stays masked throughout.
        QCOMPARE(window.cedtConfPasswd->echoMode(), QLineEdit::Password);
        QTest::mouseRelease(window.BitBtn1, Qt::LeftButton);
        QCOMPARE(window.cedtPasswd->echoMode(), QLineEdit::Password);
    }
    // Cancelled: nothing comes back.
    OnNextModal([](QWidget* w) { static_cast<TfrmPassWdSetUp*>(w)->btnCancel->click(); });
    QCOMPARE(AskPdfPassword(QString()), QString());
    // Arming has to precede AskPdfPassword, which returns only after its window closes. The cast
    // is unchecked and relies on the next modal window being the password window.
    OnNextModal([](QWidget* w) {
        auto* window = static_cast<TfrmPassWdSetUp*>(w);
        window->cedtPasswd->setText(QStringLiteral("Abcd1234"));
        window->cedtConfPasswd->setText(QStringLiteral("Abcd1234"));
        window->btnLogin->click();
    });
    QCOMPARE(AskPdfPassword(QString()), QStringLiteral("Abcd1234"));
}

void TestFormsUi::consoleVisibility_data()
{
    // `kind` is the item index in rgPrnType: 0 saves a PDF, 1 previews, 2 prints directly. Only
    // printing offers copies, and only the PDF offers protection.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("copies");
    QTest::addColumn<bool>("protection");
    QTest::newRow("另存PDF檔") << 0 << false << true;
    QTest::newRow("預覽列印") << 1 << false << false;
    QTest::newRow("直接列印") << 2 << true << false;
}

void TestFormsUi::consoleVisibility()
{
    QFETCH(int, kind);
    QFETCH(bool, copies);
    QFETCH(bool, protection);
    TdmAllPages dm;
    auto console = openConsole(dm, false);
    QCOMPARE(console->size(), QSize(520, 371)); // the design's 345 and the loaded-file line
    QCOMPARE(console->rgPrnType->ItemIndex(), 0);
    QCOMPARE(console->rgPdfPassWd->ItemIndex(), 1); // 不加密
    for (QWidget* button : {console->btn8, console->btn9, console->AllPrintBtn})
        QVERIFY(!button->isEnabled());
    // Away and back, so that each row sees the change.
    console->rgPrnType->Item(kind == 1 ? 2 : 1)->click();
    // The console starts at item 0, so the clicks go 0, 1, 0 for the PDF row, 0, 2, 1 for the
    // preview and 0, 1, 2 for direct printing; each row ends on a real change of selection.
    console->rgPrnType->Item(kind)->click();
    QCOMPARE(console->rgPrnPage->isVisible(), copies);
    QCOMPARE(console->rgPdfPassWd->isVisible(), protection);
}

void TestFormsUi::consoleReadsFile()
{
    TdmAllPages dm;
    auto console = openConsole(dm);
    for (QWidget* button : {console->btn8, console->btn9, console->AllPrintBtn})
        QVERIFY(button->isEnabled());
    QCOMPARE(console->Core().IntCnt, 3);
    QCOMPARE(dm.srPageAD0.Count(), 1);
    // The console names the file read and its detail lines.
    // A path too wide for the label (the temporary folder's depends on the system) is shortened in its middle.
    const QString shown = console->lblFileName->text();
    const QString whole =
        QStringLiteral(" 已讀取：") + QDir::toNativeSeparators(m_filing) + QStringLiteral("（明細 3 筆）");
    // Either the label shows the whole text or it must be a proper shortening: an ellipsis, the
    // first eight characters (the five of the prefix and three of the path), and the file name
    // with its count intact at the end.
    if (shown != whole) {
        QVERIFY2(shown.contains(u'…'), qPrintable(shown));
        QVERIFY2(shown.startsWith(whole.left(8)), qPrintable(shown));
        QVERIFY2(shown.endsWith(QStringLiteral("12345675.X01（明細 3 筆）")), qPrintable(shown));
    }
    QCOMPARE(console->lblFileName->toolTip(), QDir::toNativeSeparators(m_filing));
    QVERIFY(console->lblFileName->geometry().bottom() < console->height());
    // Another read starts by disabling them; cancelling the file choice leaves them so.
    console->OpenFileBtn->click();
    for (QWidget* button : {console->btn8, console->btn9, console->AllPrintBtn})
        QVERIFY(!button->isEnabled());
    QCOMPARE(console->lblFileName->text(), QStringLiteral(" 尚未讀取檔案"));
    // A file that cannot be read is reported.
    m_prompter.openFiles = {m_files.path() + QStringLiteral("/missing.X01")};
    // Clearing the record first makes the count of one below belong to this failed read alone.
    m_prompter.clearCalls();
    console->OpenFileBtn->click();
    QVERIFY(!console->btn8->isEnabled());
    QCOMPARE(m_prompter.messageBoxes().size(), 1);
}

void TestFormsUi::consoleSavesPdf_data()
{
    QTest::addColumn<bool>("encrypt");
    // A nullopt entry stands for a cancelled password window; the list is empty where no password
    // may be asked for.
    QTest::addColumn<QList<std::optional<QString>>>("passwords");
    QTest::addColumn<bool>("all");
    QTest::addColumn<bool>("written");
    QTest::newRow("不加密: no password asked") << false << QList<std::optional<QString>>{} << false << true;
    QTest::newRow("加密, window cancelled") << true << QList<std::optional<QString>>{std::nullopt} << false << false;
    QTest::newRow("加密 with password, both forms") << true << QList<std::optional<QString>>{kPassword} << true << true;
}

void TestFormsUi::consoleSavesPdf()
{
    QFETCH(bool, encrypt);
    QFETCH(QList<std::optional<QString>>, passwords);
    QFETCH(bool, all);
    QFETCH(bool, written);
    TdmAllPages dm;
    auto console = openConsole(dm);
    // Item 0 encrypts and item 1 does not.
    console->rgPdfPassWd->Item(encrypt ? 0 : 1)->click();
    m_prompter.passwords.assign(passwords.begin(), passwords.end());
    m_prompter.clearCalls();
    (all ? console->AllPrintBtn : console->btn8)->click();

    int asked = 0;
    for (const PromptCall& call : m_prompter.calls())
        asked += call.kind == QStringLiteral("password") ? 1 : 0;
    QCOMPARE(asked, encrypt ? 1 : 0);
    QVERIFY(m_prompter.messageBoxes().isEmpty());
    const QString pdf = all ? allPdf() : labelPdf();
    QCOMPARE(QFileInfo::exists(pdf), written);
    QCOMPARE(m_opened, written ? QStringList{pdf} : QStringList());
    if (written) {
        // PdfPageCount returns -1 when pdfinfo fails, so -1 here shows that the encrypted file
        // does not open without its password. With the password it has two pages, one for each
        // form; the plain label file has one.
        QCOMPARE(PdfPageCount(pdf), encrypt ? -1 : 1);
        if (encrypt)
            QCOMPARE(PdfPageCount(pdf, kPassword), 2);
    }
    // The buttons must be usable again after each outcome, including a cancelled password.
    QVERIFY(console->btn8->isEnabled());
    QVERIFY(console->btn9->isEnabled());
}

void TestFormsUi::consolePreview()
{
    TdmAllPages dm;
    auto console = openConsole(dm);
    console->rgPrnType->Item(1)->click();
    QStringList previews;
    // Both forms: one preview after the other.
    QList<QPrintPreviewWidget::ZoomMode> zooms;
    QList<QSize> sizes;
    // The handler arms itself again after the first preview, so the second is closed too, and
    // stops at two so that no timer is left polling. It holds references to the locals, which stay
    // alive because the click below returns only after both previews have closed.
    std::function<void(QWidget*)> close = [&](QWidget* w) {
        previews.append(w->windowTitle());
        QVERIFY(qobject_cast<QPrintPreviewDialog*>(w));
        if (auto* pages = w->findChild<QPrintPreviewWidget*>())
            zooms.append(pages->zoomMode());
        sizes.append(w->size());
        static_cast<QDialog*>(w)->reject();
        if (previews.size() < 2)
            OnNextModal(close, console.get());
    };
    OnNextModal(close, console.get());
    console->AllPrintBtn->click();
    QCOMPARE(previews, (QStringList{QStringLiteral("媒體外標籤"), QStringLiteral("媒體檔案遞送單")}));
    // Opened large, the page as wide as the window.
    QCOMPARE(zooms,
             (QList<QPrintPreviewWidget::ZoomMode>{QPrintPreviewWidget::FitToWidth, QPrintPreviewWidget::FitToWidth}));
    const QSize area = console->screen()->availableGeometry().size();
    for (const QSize& size : sizes)
        QVERIFY(size.width() >= area.width() * 3 / 4 && size.height() >= area.height() * 3 / 4);
    // Two one-page forms were shown, yet 1 is expected: the value covers the last form and is not
    // a running total.
    QCOMPARE(console->LastPaintedPages, 1);
    QVERIFY(m_prompter.messageBoxes().isEmpty());
    QVERIFY(!QFileInfo::exists(allPdf()));
}

void TestFormsUi::consoleWithoutPrinter()
{
    TdmAllPages dm;
    auto console = openConsole(dm);
    // Replaces the printer lookup for this console only, so the result does not depend on what the
    // machine has installed.
    console->InstalledPrinters = [] { return QStringList(); };
    // Direct printing needs a printer: the message, and no print dialog.
    console->rgPrnType->Item(2)->click();
    m_prompter.clearCalls();
    console->btn8->click();
    const QList<PromptCall> boxes = m_prompter.messageBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().text, QStringLiteral("【您的電腦目前沒有任何印表機之作業環境，無法執行列印作業】"));
    QCOMPARE(boxes.first().caption, kErrorCaption);
    QCOMPARE(console->LastPaintedPages, 0);
    // A PDF needs none.
    console->rgPrnType->Item(0)->click();
    m_prompter.clearCalls();
    console->btn8->click();
    QVERIFY(m_prompter.messageBoxes().isEmpty());
    QVERIFY(QFileInfo::exists(labelPdf()));
}

void TestFormsUi::consoleCloses()
{
    TdmAllPages dm;
    // Both buttons have to close the console. click() works on a button whether or not it is
    // visible, and every pass needs a fresh console because the previous one is closed.
    for (bool hidden : {false, true}) {
        auto console = openConsole(dm, false);
        QVERIFY(console->isVisible());
        (hidden ? console->CloseBtn : console->GradBtn1)->click();
        QVERIFY(!console->isVisible());
    }
}

void TestFormsUi::directPrintToCups()
{
    // A machine that cannot run the private server skips this test, with the reason from Start,
    // instead of failing it.
    if (!m_haveCups)
        QSKIP(qPrintable(QStringLiteral("no CUPS queue for this test: ") + m_cups.reason));
    TdmAllPages dm;
    auto console = openConsole(dm);
    QVERIFY(console->InstalledPrinters().contains(QStringLiteral("PDF")));
    console->rgPrnType->Item(2)->click();
    console->rgPrnPage->Item(1)->click(); // 一式二份
    // One second is taken off because file times can be coarser than the clock: a start at 05.400
    // gives a limit of 04.400, so a file stamped 05.000 still counts.
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    QString printer;
    OnNextModal(
        [&](QWidget* w) {
            auto* dialog = qobject_cast<QPrintDialog*>(w);
            QVERIFY(dialog);
            printer = dialog->printer()->printerName();
            dialog->accept();
        },
        console.get());
    // The click returns only after the dialog has been accepted by the handler, so `printer` is
    // filled in by the next line.
    console->btn8->click();
    QCOMPARE(printer, QStringLiteral("PDF"));
    QCOMPARE(console->LastCopies, 2);
    // Copies are not counted as painted pages: the form is painted once although two copies are
    // requested.
    QCOMPARE(console->LastPaintedPages, 1);
    QVERIFY(m_prompter.messageBoxes().isEmpty());

    // The queue turns the job into a PDF of one A4 page. The file shows while the backend still writes it: it is
    // read once the queue reports the job done.
    QVERIFY2(QTest::qWaitFor([this] { return m_cups.JobsCompleted(); }, 120000), "the print job was not completed");
    const QString folder = m_cups.OutputFolder();
    QString job;
    for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files))
        if (file.lastModified() >= started && file.size() > 0)
            job = file.absoluteFilePath();
    QVERIFY2(!job.isEmpty(), qPrintable(QStringLiteral("no output in ") + folder));
    const ToolResult info = RunTool(QStringLiteral("pdfinfo"), {job});
    // Deleted before the checks, since a failing QVERIFY leaves the function at once; pdfinfo's
    // text has already been captured.
    QFile::remove(job);
    QVERIFY2(info.exitCode == 0, qPrintable(info.output));
    // A4 in points: 210 mm / 25.4 * 72 is about 595.3 and 297 mm / 25.4 * 72 about 841.9, which
    // round to 595 x 842.
    QVERIFY2(info.output.contains(QStringLiteral("595 x 842")), qPrintable(info.output));
}

// The class uses Q_OBJECT in a source file rather than a header, so the moc output has to be
// included after it.
QTEST_MAIN(TestFormsUi)
#include "TestFormsUi.moc"
