/*
 * Drives the dialogs, message boxes, wait window and gradient buttons with simulated key, mouse
 * and focus events, then compares what they show and what their callers get back. A modal window
 * blocks the call that opens it, so such a test first hands whenModal a handler and only then
 * makes the call; the handler copies out what it sees and presses a button, and the checks on the
 * result follow. Free routines such as AskYesNo and ShowWaitMessage reach the prompter that a
 * PrompterScope has made current. Slots ending in _data supply the rows on which the slot of the
 * same name runs.
 */
#include "ModalWindows.h"
#include "controls/CDBCtrls.h"
#include "controls/GradBtn.h"
#include "services/PIAWSWait.h"
#include "services/Platform.h"
#include "services/Prompter.h"
#include "services/VerifyLIB.h"
#include "services/ui/PIAWSWaitForm.h"
#include "services/ui/QtPrompter.h"
#include "verify/ui/unitGetVan.h"
#include "verify/ui/unitMsgDia.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>

namespace {
// A failed QVERIFY returns from this helper only, not from the test that called it. A missing
// button is then reported as a failure, but nothing is clicked and the box stays open.
void clickStandard(QMessageBox* box, QMessageBox::StandardButton which)
{
    QAbstractButton* b = box->button(which);
    QVERIFY(b);
    b->click();
}

using Buttons = QList<QMessageBox::StandardButton>;

// Types every character as a key press carrying it, Chinese ones included.
void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        // Qt's key codes for letters equal the upper-case ASCII codes, so 'a' (0x61) is sent as
        // Key_A (0x41). A character such as 中 has no key code here and travels only in the event's
        // text.
        const auto key = c.unicode() < 128 ? Qt::Key(QChar(c).toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(c), Qt::NoModifier);
    }
}
} // namespace

// QTest calls the private slots in the order declared, with initTestCase first and cleanupTestCase
// last. Each test builds its own widgets and prompters; what they share is the temporary tree and
// the executable path that points into it.
class TestUi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void charClassEdit_data();
    void charClassEdit();
    void charClassEditInputMethodOff();

    void getVan_data();
    void getVan();
    void getVanLayout();

    void messageBoxMapping_data();
    void messageBoxMapping();
    void messageBoxAnswers_data();
    void messageBoxAnswers();

    void waitWindowShownAndClosed();
    void waitWindowCancel_data();
    void waitWindowCancel();

    void messageBoard();
    void errorListAndPasswordHandlers();
    void fileFilter_data();
    void fileFilter();

    void gradBtnSchemes();
    void waitWindowProgressAndCancel();
    void disabledGradBtnReadable_data();
    void disabledGradBtnReadable();
    void gradBtnFocusFrameStandsOut_data();
    void gradBtnFocusFrameStandsOut();

private:
    // Deleted from disk when the test object is destroyed, which is after cleanupTestCase has run.
    QTemporaryDir m_tree;
};

void TestUi::initTestCase()
{
    // The action log goes to a temporary installation tree.
    QVERIFY(m_tree.isValid());
    // mkpath creates both levels. Only the directory has to exist: the program file named in the
    // next statement is never created.
    QVERIFY(QDir().mkpath(m_tree.path() + QStringLiteral("/ZAD/BIN")));
    Platform::SetExecutablePathOverride(m_tree.path() + QStringLiteral("/ZAD/BIN/Quarnel"));
}

// Replaces the override, so that no path into m_tree stays set once the directory is deleted with
// the test object.
void TestUi::cleanupTestCase() { Platform::SetExecutablePathOverride({}); }

// In each row "typed" is entered key by key, then "pasted", unless empty, is inserted in one
// piece. "expected" is the text left after both.
void TestUi::charClassEdit_data()
{
    QTest::addColumn<unsigned>("classes");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("expected");
    const unsigned all = CharClass::All;
    const unsigned ld = CharClass::LettersDigits;
    // The limit is 40 here instead of 9 so that the length limit does not cut the symbol string;
    // the row is about the character class alone.
    QTest::newRow("every symbol of the class") << all << 40 << CharClass::kSymbols << QString() << CharClass::kSymbols;
    QTest::newRow("blank refused") << all << 9 << QStringLiteral("A B") << QString() << QStringLiteral("AB");
    QTest::newRow("Chinese refused") << all << 9 << QStringLiteral("A中B") << QString() << QStringLiteral("AB");
    // Unicode counts the full-width ２ as a digit too, so a test such as QChar::isDigit would let
    // it through. The class must take ASCII digits only.
    QTest::newRow("full-width digit refused")
        << all << 9 << QStringLiteral("1２3") << QString() << QStringLiteral("13");
    // Eleven letters are typed; J and K come after the ninth place is filled and are dropped.
    QTest::newRow("limit") << all << 9 << QStringLiteral("ABCDEFGHIJK") << QString() << QStringLiteral("ABCDEFGHI");
    // Typing is filtered key by key: '!' and '#' are dropped and the four characters around them
    // stay, well under the limit of 10.
    QTest::newRow("password class refuses symbols")
        << ld << 10 << QStringLiteral("ab!C9#") << QString() << QStringLiteral("abC9");
    QTest::newRow("upper only") << unsigned(CharClass::Upper) << 9 << QStringLiteral("aBc1D") << QString()
                                << QStringLiteral("BD");
    // A paste is judged as a whole. 12稅3 is not reduced to 123, as it would be if typed, and the A
    // already there is kept.
    QTest::newRow("paste with a Chinese character refused whole")
        << all << 9 << QStringLiteral("A") << QStringLiteral("12稅3") << QStringLiteral("A");
    // Length, unlike class, does not refuse a paste: after the A there are 8 places left, so
    // 12345678 goes in and 90 is cut off.
    QTest::newRow("paste cut at the limit")
        << all << 9 << QStringLiteral("A") << QStringLiteral("1234567890") << QStringLiteral("A12345678");
}

void TestUi::charClassEdit()
{
    QFETCH(unsigned, classes);
    QFETCH(int, maxLength);
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, expected);
    TCharClassEdit edit(classes, maxLength);
    edit.show();
    typeText(&edit, typed);
    // insert() hands over the whole string at once, as a paste does, without depending on the
    // system clipboard.
    if (!pasted.isEmpty())
        edit.insert(pasted);
    QCOMPARE(edit.text(), expected);
}

void TestUi::charClassEditInputMethodOff()
{
    TCharClassEdit edit(CharClass::All, 9);
    edit.show();
    edit.setFocus();
    // QLineEdit::setEchoMode sets the input method attribute anew, so going back to normal echo
    // can switch it on again. The round trip checks that it is still off afterwards.
    edit.setPasswordMode(true);
    edit.setPasswordMode(false);
    QVERIFY(!edit.testAttribute(Qt::WA_InputMethodEnabled));
    QCOMPARE(edit.inputMethodQuery(Qt::ImEnabled).toBool(), false);
    // An input method delivers its text in a commit event and not as key presses, so key filtering
    // alone would miss it. The event is sent straight to the edit, past the disabled attribute,
    // and must still leave it empty.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("中文"));
    QApplication::sendEvent(&edit, &commit);
    QCOMPARE(edit.text(), QString());
}

void TestUi::getVan_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("vanNo");
    QTest::newRow("9 of the allowed classes") << QStringLiteral("aZ9!@#`\\~") << true << QStringLiteral("aZ9!@#`\\~");
    QTest::newRow("9 digits") << QStringLiteral("123456789") << true << QStringLiteral("123456789");
    QTest::newRow("8 characters refused") << QStringLiteral("AB12345!") << false << QString();
    // Nine keys are pressed but 中 never enters the edit. The length check must therefore count the
    // eight characters that are left, not the keys.
    QTest::newRow("9 typed with Chinese dropped, 8 left") << QStringLiteral("A1234567中") << false << QString();
    QTest::newRow("empty") << QString() << false << QString();
    // The edit stops at nine characters, so the surplus JKL never reaches the length check and the
    // number is accepted.
    QTest::newRow("12 typed, 9 kept") << QStringLiteral("ABCDEFGHIJKL") << true << QStringLiteral("ABCDEFGHI");
}

void TestUi::getVan()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(QString, vanNo);
    QtPrompter prompter;
    ScriptedPrompter errors; // receives the prompt's own error box
    // The question is put to prompter directly, while the current prompter is the scripted one.
    // The error box is thus recorded as a call and does not open a second modal window that would
    // wait for an answer.
    PrompterScope scope(errors);

    bool stillOpenAfterLogin = false;
    // Runs while askTaxRegistrationNumber below is blocked in the dialog. It captures by
    // reference, so stillOpenAfterLogin can be checked after the call returns.
    whenModal<TfrmGetVan>([&](TfrmGetVan* dlg) {
        QCOMPARE(dlg->Van->text(), QString()); // emptied on showing
        // The window's focus widget, not hasFocus(): that also needs the window activated, which a loaded
        // machine may not have done yet.
        QCOMPARE(dlg->focusWidget(), static_cast<QWidget*>(dlg->Van));
        typeText(dlg->Van, typed);
        QTest::mouseClick(dlg->btnLogin, Qt::LeftButton);
        stillOpenAfterLogin = dlg->isVisible();
        // A refused number leaves the dialog open. Without this Cancel the call below would never
        // return.
        if (stillOpenAfterLogin)
            QTest::mouseClick(dlg->btnCancel, Qt::LeftButton);
    });
    // An earlier number must not show again.
    prompter.getVanWindow().Van->setText(QStringLiteral("OLDVALUE9"));
    const std::optional<QString> answer = prompter.askTaxRegistrationNumber();

    QCOMPARE(answer.has_value(), accepted);
    // A valid number must close the window on the first OK; a refused one must leave it open for
    // correction.
    QCOMPARE(stillOpenAfterLogin, !accepted);
    // The prompter keeps the window after the call, so its VanNo can still be read: the accepted
    // number, or empty after a refusal followed by Cancel.
    QCOMPARE(prompter.getVanWindow().VanNo, vanNo);
    if (accepted) {
        QCOMPARE(*answer, vanNo);
        QVERIFY(errors.calls().isEmpty());
    } else {
        // Exactly one box: the refused OK raises it, and the Cancel that follows must not add
        // another.
        QCOMPARE(errors.messageBoxes().size(), 1);
        QCOMPARE(errors.messageBoxes().at(0).kind, QStringLiteral("error"));
        QCOMPARE(errors.messageBoxes().at(0).caption, QStringLiteral("系統異常例外"));
        QCOMPARE(errors.messageBoxes().at(0).text, QStringLiteral("請輸入正確之稅籍編號!"));
    }
}

// Pins the captions, sizes and positions in pixels, then checks what Escape does to a number
// already held.
void TestUi::getVanLayout()
{
    TfrmGetVan dlg;
    QCOMPARE(dlg.windowTitle(), QStringLiteral("請輸入稅籍編號"));
    QCOMPARE(dlg.size(), QSize(268, 111));
    QCOMPARE(dlg.Label1->text(), QStringLiteral("請輸入本營利事業單位之稅籍編號："));
    QCOMPARE(dlg.Van->geometry(), QRect(17, 42, 136, 21));
    QCOMPARE(dlg.Van->maxLength(), 9);
    QCOMPARE(dlg.btnLogin->text(), QStringLiteral("確定 &OK"));
    QCOMPARE(dlg.btnLogin->geometry(), QRect(14, 79, 90, 24));
    QCOMPARE(dlg.btnCancel->text(), QStringLiteral("取消 &Cancel"));
    QCOMPARE(dlg.btnCancel->geometry(), QRect(137, 79, 90, 24));
    // Closing with Escape or the title bar is a cancel and empties the number.
    dlg.VanNo = QStringLiteral("123456789");
    // show() returns at once, unlike exec(), so the key press and the checks can follow in line
    // without a whenModal handler.
    dlg.show();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(dlg.VanNo, QString());
}

// Each row packs a button set, an icon and optionally a default button into one flags value,
// followed by the Qt icon, buttons and default expected from it. Without a DefButton flag the
// first button of the set is the default.
void TestUi::messageBoxMapping_data()
{
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<int>("icon");
    QTest::addColumn<Buttons>("buttons");
    QTest::addColumn<int>("defaultButton");
    // clang-format off
    QTest::newRow("info") << unsigned(MB::Ok | MB::IconInformation) << int(QMessageBox::Information)
                          << Buttons{QMessageBox::Ok} << int(QMessageBox::Ok);
    QTest::newRow("error") << unsigned(MB::Ok | MB::IconError) << int(QMessageBox::Critical)
                           << Buttons{QMessageBox::Ok} << int(QMessageBox::Ok);
    QTest::newRow("ok cancel") << unsigned(MB::OkCancel | MB::IconQuestion) << int(QMessageBox::Question)
                               << Buttons{QMessageBox::Ok, QMessageBox::Cancel} << int(QMessageBox::Ok);
    QTest::newRow("yes no") << unsigned(MB::YesNo | MB::IconQuestion) << int(QMessageBox::Question)
                            << Buttons{QMessageBox::Yes, QMessageBox::No} << int(QMessageBox::Yes);
    // DefButton2 counts within the set Yes, No, Cancel, so the default moves from Yes to No.
    QTest::newRow("yes no cancel, second default") << unsigned(MB::YesNoCancel | MB::IconWarning | MB::DefButton2)
                                                   << int(QMessageBox::Warning)
                                                   << Buttons{QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}
                                                   << int(QMessageBox::No);
    // No icon flag is given, and the box must show none instead of falling back to some default
    // icon.
    QTest::newRow("retry cancel, no icon") << unsigned(MB::RetryCancel) << int(QMessageBox::NoIcon)
                                           << Buttons{QMessageBox::Retry, QMessageBox::Cancel}
                                           << int(QMessageBox::Retry);
    QTest::newRow("abort retry ignore") << unsigned(MB::AbortRetryIgnore | MB::IconError) << int(QMessageBox::Critical)
                                        << Buttons{QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore}
                                        << int(QMessageBox::Abort);
    // clang-format on
}

void TestUi::messageBoxMapping()
{
    QFETCH(unsigned, flags);
    QFETCH(int, icon);
    QFETCH(Buttons, buttons);
    QFETCH(int, defaultButton);
    // The box is only built and inspected, never opened, so no handler has to close it.
    auto box = QtPrompter::CreateMessageBox(QStringLiteral("內容"), QStringLiteral("標題"), flags, nullptr);
    QCOMPARE(box->windowTitle(), QStringLiteral("標題"));
    QCOMPARE(box->text(), QStringLiteral("內容"));
    QCOMPARE(int(box->icon()), icon);
    Buttons shown;
    for (QAbstractButton* b : box->buttons())
        shown.append(box->standardButton(b));
    // QMessageBox returns its buttons in an order of its own that need not match the row. Sorting
    // both lists compares which buttons there are, so a missing, extra or doubled one still fails.
    std::sort(shown.begin(), shown.end());
    std::sort(buttons.begin(), buttons.end());
    QCOMPARE(shown, buttons);
    QCOMPARE(int(box->standardButton(box->defaultButton())), defaultButton);
}

void TestUi::messageBoxAnswers_data()
{
    QTest::addColumn<QString>("routine");
    QTest::addColumn<int>("press"); // a standard button, or 0 for Escape
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("result");
    QTest::newRow("AskYesNo Yes") << QStringLiteral("yesno") << int(QMessageBox::Yes) << QStringLiteral("系統提示訊息")
                                  << true;
    QTest::newRow("AskYesNo No") << QStringLiteral("yesno") << int(QMessageBox::No) << QStringLiteral("系統提示訊息")
                                 << false;
    // A Yes/No box has no Cancel button. QMessageBox then gives Escape to its only button with the
    // No role, so the answer is the same as No.
    QTest::newRow("AskYesNo Escape") << QStringLiteral("yesno") << 0 << QStringLiteral("系統提示訊息") << false;
    QTest::newRow("AskOkCancel OK") << QStringLiteral("okcancel") << int(QMessageBox::Ok)
                                    << QStringLiteral("系統提示訊息") << true;
    QTest::newRow("AskOkCancel Cancel") << QStringLiteral("okcancel") << int(QMessageBox::Cancel)
                                        << QStringLiteral("系統提示訊息") << false;
    QTest::newRow("AskOkCancel Escape") << QStringLiteral("okcancel") << 0 << QStringLiteral("系統提示訊息") << false;
    QTest::newRow("ShowInfoMsg") << QStringLiteral("info") << int(QMessageBox::Ok) << QStringLiteral("系統提示訊息")
                                 << true;
    QTest::newRow("ShowErrorMsg") << QStringLiteral("error") << int(QMessageBox::Ok) << QStringLiteral("系統異常例外")
                                  << true;
}

void TestUi::messageBoxAnswers()
{
    QFETCH(QString, routine);
    QFETCH(int, press);
    QFETCH(QString, caption);
    QFETCH(bool, result);
    // Declared before the prompter, so that it outlives the prompter that holds a pointer to it.
    QWidget mainWindow;
    mainWindow.show();
    QtPrompter prompter(&mainWindow);
    PrompterScope scope(prompter);

    QString seenTitle, seenText;
    QWidget* seenParent = nullptr;
    // The values are copied out while the box is open; the comparisons come after the call, when
    // the box may be gone.
    whenModal<QMessageBox>([&](QMessageBox* box) {
        seenTitle = box->windowTitle();
        seenText = box->text();
        seenParent = box->parentWidget();
        if (press == 0)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            clickStandard(box, QMessageBox::StandardButton(press));
    });
    // The Windows line break is part of the check: the box must hold the text exactly as it was
    // passed in.
    const QString text = QStringLiteral("第一行\r\n第二行");
    // The info and error routines leave this untouched, which is why their rows expect true. Only
    // the two Ask routines set it.
    bool answer = true;
    if (routine == QStringLiteral("yesno"))
        answer = AskYesNo(text);
    else if (routine == QStringLiteral("okcancel"))
        answer = AskOkCancel(text);
    else if (routine == QStringLiteral("info"))
        ShowInfoMsg(text);
    else
        ShowErrorMsg(text);
    QCOMPARE(answer, result);
    QCOMPARE(seenTitle, caption);
    QCOMPARE(seenText, text);
    QCOMPARE(seenParent, &mainWindow);
}

void TestUi::waitWindowShownAndClosed()
{
    QtPrompter prompter;
    PrompterScope scope(prompter);
    // The wait window is not modal: the call returns with the window still open, so the test needs
    // no handler and examines it directly.
    ShowWaitMessage(QStringLiteral("申報資料檔案讀取中...請稍候..."));
    TfrmWait& wait = prompter.waitWindow();
    QVERIFY(wait.isVisible());
    QVERIFY(!wait.isModal());
    QCOMPARE(wait.windowTitle(), QStringLiteral("請稍候...Wait..."));
    QCOMPARE(wait.size(), QSize(355, 140));
    QCOMPARE(wait.Label1->text(), QStringLiteral("申報資料檔案讀取中...請稍候..."));
    QVERIFY(wait.Label1->wordWrap());
    QVERIFY(wait.Animate1->isActive());
    QVERIFY(!wait.ProgressBar1->isVisible());
    QVERIFY(!wait.btnCancel->isVisible());
    QCOMPARE(wait.btnCancel->text(), QStringLiteral("取消 &Cancel"));

    // A second message reuses the window; Escape does not close it.
    wait.ProgressBar1->show();
    // The progress bar was made visible by hand just before. A new message must hide it again, so
    // that one job's bar does not carry over into the next.
    ShowWaitMessage(QStringLiteral("第二步"));
    QCOMPARE(&prompter.waitWindow(), &wait);
    QCOMPARE(wait.Label1->text(), QStringLiteral("第二步"));
    QVERIFY(!wait.ProgressBar1->isVisible());
    QTest::keyClick(&wait, Qt::Key_Escape);
    QVERIFY(wait.isVisible());

    CloseWaitMessage();
    QVERIFY(!wait.isVisible());
    // The animation has to stop along with the window and not go on running unseen.
    QVERIFY(!wait.Animate1->isActive());
    CloseWaitMessage(); // closing a closed window is harmless
    QVERIFY(!wait.isVisible());
}

void TestUi::waitWindowCancel_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    QTest::newRow("Yes interrupts") << int(QMessageBox::Yes) << true;
    QTest::newRow("No goes on") << int(QMessageBox::No) << false;
}

void TestUi::waitWindowCancel()
{
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QtPrompter prompter;
    PrompterScope scope(prompter);
    const QString log = ActionLogPath();
    // The Yes row runs first and leaves its entry in the log. If the file were kept, the No row
    // would find that entry and fail.
    QFile::remove(log);

    ShowWaitMessage(QStringLiteral("處理中"));
    TfrmWait& wait = prompter.waitWindow();
    // A wait message leaves the button hidden, so it is shown by hand to be clicked.
    wait.btnCancel->show();
    QString question;
    whenModal<QMessageBox>([&](QMessageBox* box) {
        question = box->text();
        clickStandard(box, QMessageBox::StandardButton(answer));
    });
    QTest::mouseClick(wait.btnCancel, Qt::LeftButton);
    // Polls for up to 60 seconds instead of comparing once, which gives a slow machine time to
    // open and answer the box.
    QTRY_COMPARE_WITH_TIMEOUT(question, QStringLiteral("是否中斷目前作業？"), 60000);
    QCOMPARE(wait.isVisible(), !closed);
    QFile file(log);
    // A log that cannot be opened counts as empty. That suits the No row, where there may be no
    // log at all, and still fails the Yes row, which needs the entry.
    const QString logged = file.open(QIODevice::ReadOnly) ? Platform::FromAnsi(file.readAll()) : QString();
    QCOMPARE(logged.contains(QStringLiteral("使用者中斷作業")), closed);
    // After Yes the window is closed already, and a second close is allowed; after No this is what
    // closes it.
    CloseWaitMessage();
}

void TestUi::messageBoard()
{
    QtPrompter prompter;
    QString seenTitle, seenText;
    bool readOnly = false, wraps = false;
    QSize size;
    // Shared by the first two openings. It reads everything before clicking Close, and whenModal
    // is given it anew before each showMessageBoard.
    const auto closeBoard = [&](TfrmMsgDialog* board) {
        seenTitle = board->windowTitle();
        seenText = board->Memo1->toPlainText();
        readOnly = board->Memo1->isReadOnly();
        wraps = board->Memo1->lineWrapMode() == QPlainTextEdit::WidgetWidth;
        size = board->size();
        QTest::mouseClick(board->bbnClose, Qt::LeftButton);
    };
    whenModal<TfrmMsgDialog>(closeBoard);
    prompter.showMessageBoard(QStringLiteral("【00】   格式檢查錯誤\n第一項"));
    QCOMPARE(seenTitle, QStringLiteral("Message Board 《 訊   息   清   單 》"));
    QCOMPARE(seenText, QStringLiteral("【00】   格式檢查錯誤\n第一項"));
    QVERIFY(readOnly);
    QVERIFY(wraps);
    QCOMPARE(size, QSize(497, 471));
    QVERIFY(!prompter.messageBoard().isVisible());

    // The board is kept and its text replaced.
    TfrmMsgDialog* first = &prompter.messageBoard();
    whenModal<TfrmMsgDialog>(closeBoard);
    prompter.showMessageBoard(QStringLiteral("第二次"));
    QCOMPARE(seenText, QStringLiteral("第二次"));
    QCOMPARE(&prompter.messageBoard(), first);

    // A long report: the board shows the first 10 000 lines and how many more there are; Save writes it all.
    QString report;
    // Five lines more than the board shows: 10005 - 10000 = 5, the count expected in the notice
    // below.
    for (int i = 1; i <= 10005; ++i)
        report += QStringLiteral("第 %1 行 格式錯誤\r\n").arg(i);
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("board.TXT"));
    ScriptedPrompter answers;
    answers.saveFiles.push_back(saved);
    // The board itself is opened by prompter, while the file name that Save asks for comes from
    // the scripted prompter, which answers with the path queued in saveFiles.
    PrompterScope scope(answers);
    whenModal<TfrmMsgDialog>([&](TfrmMsgDialog* board) {
        seenText = board->Memo1->toPlainText();
        // Save has to come first, because Close ends the dialog.
        QTest::mouseClick(board->bbnSave, Qt::LeftButton);
        QTest::mouseClick(board->bbnClose, Qt::LeftButton);
    });
    prompter.showMessageBoard(report);
    // QPlainTextEdit turns each \r\n into \n, so splitting at \n gives clean lines.
    const QStringList lines = seenText.split(u'\n');
    QCOMPARE(lines.value(9999), QStringLiteral("第 10000 行 格式錯誤"));
    QCOMPARE(lines.value(10000), QStringLiteral("……以下尚有 5 行未顯示，請按「存檔」儲存完整的訊息清單。"));
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file must hold the full report, with the five lines not shown and the \r\n breaks that
    // the board's own text has lost.
    QCOMPARE(Platform::FromAnsi(file.readAll()), report);
}

// Without a handler the prompter opens its own interim list window; once a handler is set, the
// request goes to that instead.
void TestUi::errorListAndPasswordHandlers()
{
    QtPrompter prompter;
    // The interim list window shows the text and closes.
    QString shown;
    whenModal<QDialog>([&](QDialog* dlg) {
        QCOMPARE(dlg->objectName(), QStringLiteral("interimErrorList"));
        // If the window has no text field, shown stays empty and the comparison after the call
        // fails. The dialog is accepted either way, so the test cannot hang here.
        if (auto* memo = dlg->findChild<QPlainTextEdit*>())
            shown = memo->toPlainText();
        dlg->accept();
    });
    prompter.showErrorList({QStringLiteral("2"), QStringLiteral("清單內容"), QStringLiteral("12345675")});
    QCOMPARE(shown, QStringLiteral("清單內容"));

    QStringList seen;
    // No whenModal handler is registered for the next call, so the request must reach this handler
    // without a window being opened. It records the three fields in the order in which they were
    // passed.
    prompter.setErrorListHandler([&](const ErrorListRequest& r) { seen << r.kind << r.text << r.ban; });
    prompter.showErrorList({QStringLiteral("1"), QStringLiteral("格式"), QStringLiteral("12345675")});
    QCOMPARE(seen, (QStringList{QStringLiteral("1"), QStringLiteral("格式"), QStringLiteral("12345675")}));

    prompter.setPdfPasswordHandler([] { return std::optional<QString>(QStringLiteral("Secret123")); });
    QCOMPARE(prompter.askPdfPassword(), std::optional<QString>(QStringLiteral("Secret123")));
}

// The input alternates description and patterns, separated by '|'. Qt wants "description
// (patterns)" with ";;" between entries, so the four fields of the first row become two entries.
void TestUi::fileFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("expected");
    QTest::newRow("pairs") << QStringLiteral("*.X01|*.X01|*.*|*.*") << QStringLiteral("*.X01 (*.X01);;*.* (*.*)");
    QTest::newRow("described") << QStringLiteral("錯誤清單 *.TXT|*.TXT") << QStringLiteral("錯誤清單 *.TXT (*.TXT)");
    // Several patterns for one description are separated by ';' in the input and by a blank in
    // Qt's form.
    QTest::newRow("several patterns") << QStringLiteral("PDF|*.pdf;*.PDF") << QStringLiteral("PDF (*.pdf *.PDF)");
    // There is no '|' here, so the text is taken as Qt's form already and its ";;" must not be
    // changed.
    QTest::newRow("Qt form passes") << QStringLiteral("Text (*.txt);;All (*)")
                                    << QStringLiteral("Text (*.txt);;All (*)");
}

void TestUi::fileFilter()
{
    QFETCH(QString, filter);
    QFETCH(QString, expected);
    QCOMPARE(QtPrompter::QtFileFilter(filter), expected);
}

void TestUi::gradBtnSchemes()
{
    // Blue in the high byte, red in the low byte.
    QCOMPARE(ColorFromBGR(0x4080FF), QColor(0xFF, 0x80, 0x40));
    const TGradColors close = GradSchemeColors(TGradScheme::Close);
    QCOMPARE(close.Highlight, QColor(0x80, 0xFF, 0x80));
    QCOMPARE(close.Shadow, QColor(0x00, 0x80, 0x00));
    QCOMPARE(close.BeginColor, QColor(0x00, 0xC4, 0x00));
    QCOMPARE(close.EndColor, QColor(0xB0, 0xF9, 0xB3));
    const TGradColors check = GradSchemeColors(TGradScheme::VersionCheck);
    QCOMPARE(check.Shadow, QColor(0x00, 0x00, 0xA0));
    QCOMPARE(check.BeginColor, QColor(0x00, 0x80, 0xFF));
    const TGradColors hover = GradSchemeColors(TGradScheme::Hover);
    QCOMPARE(hover.FrameWidth, 2);
    QCOMPARE(hover.Highlight, QColor(0xFF, 0xFF, 0x00));

    TGradBtn button(QStringLiteral("結　　　　　束"), TGradScheme::Close);
    button.resize(310, 26);
    // Hover colours depend on hot tracking, so it is switched on before the enter event is sent.
    button.setHotTrack(true);
    button.show();
    QCOMPARE(button.shownColors(), close);
    // The enter and leave events are sent directly, so the result does not depend on where the
    // real mouse pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    QCOMPARE(button.shownColors(), hover);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    QCOMPARE(button.shownColors(), close);

    // The face runs from the begin colour at the top to the end colour at the bottom.
    const QImage face = button.grab().toImage();
    // The samples lie a few rows inside the face, where the gradient has already moved on. Red
    // runs from 0 to 176 over 26 rows, so at row 2 it is about 14, within the tolerance of 24 per
    // channel.
    const auto near = [](QColor a, QColor b) {
        return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24 && qAbs(a.blue() - b.blue()) < 24;
    };
    QVERIFY(near(face.pixelColor(3, 2), close.BeginColor));
    QVERIFY(near(face.pixelColor(3, face.height() - 3), close.EndColor));
    // The outermost columns are the frame, drawn in plain colours without a gradient, so they are
    // compared exactly: highlight on the left, shadow on the right.
    QCOMPARE(face.pixelColor(0, 5), close.Highlight);
    QCOMPARE(face.pixelColor(face.width() - 1, 5), close.Shadow);
}

void TestUi::waitWindowProgressAndCancel()
{
    QtPrompter prompter;
    PrompterScope scope(prompter);
    // The same object as prompter, reached through the Prompter interface as the current one. The
    // calls go through it and the effects are read from wait.
    Prompter& seam = CurrentPrompter();
    TfrmWait& wait = prompter.waitWindow();

    seam.showWait(QStringLiteral("讀取檔案…"));
    QVERIFY(wait.isVisible());
    QVERIFY(!wait.btnCancel->isVisible()); // only where the work can stop
    seam.updateWait(QStringLiteral("產製 PDF 第 1 / 3 頁…"));
    QCOMPARE(wait.Label1->text(), QStringLiteral("產製 PDF 第 1 / 3 頁…"));
    QVERIFY(!seam.waitCancelled());

    seam.setWaitCancellable(true);
    QVERIFY(wait.btnCancel->isVisible());
    // No: the work goes on, nothing is cancelled.
    whenModal<QMessageBox>([](QMessageBox* box) { clickStandard(box, QMessageBox::No); });
    QTest::mouseClick(wait.btnCancel, Qt::LeftButton);
    QVERIFY(!seam.waitCancelled());
    QVERIFY(wait.isVisible());
    // Yes: cancelled, the window closes and later progress does not bring it back.
    whenModal<QMessageBox>([](QMessageBox* box) { clickStandard(box, QMessageBox::Yes); });
    QTest::mouseClick(wait.btnCancel, Qt::LeftButton);
    QVERIFY(seam.waitCancelled());
    QVERIFY(!wait.isVisible());
    seam.updateWait(QStringLiteral("產製 PDF 第 2 / 3 頁…"));
    QVERIFY(!wait.isVisible());
    // The cancelled state lasts until the next showWait, so work that asks only later still learns
    // that it has to stop.
    QVERIFY(seam.waitCancelled());

    // The next work starts afresh, without the button until it asks for one.
    seam.showWait(QStringLiteral("審核資料…"));
    QVERIFY(!seam.waitCancelled());
    QVERIFY(wait.isVisible());
    QVERIFY(!wait.btnCancel->isVisible());
    // Here the work ends normally with its Cancel button still on. The next showWait must hide the
    // button in this case too, not only after a cancel.
    seam.setWaitCancellable(true);
    seam.closeWait();
    seam.showWait(QStringLiteral("檢查格式…"));
    QVERIFY(!wait.btnCancel->isVisible());
    seam.closeWait();
}

void TestUi::disabledGradBtnReadable_data()
{
    QTest::addColumn<int>("scheme");
    QTest::newRow("blue") << int(TGradScheme::VersionCheck);
    QTest::newRow("green") << int(TGradScheme::Close);
}

void TestUi::disabledGradBtnReadable()
{
    QFETCH(int, scheme);
    // WCAG contrast ratio of two colours.
    const auto luminance = [](QRgb c) {
        // Turns an sRGB channel of 0 to 255 into linear light of 0 to 1: a straight line for very
        // dark values, a power curve above. For example 128 gives 0.502 and then about 0.216.
        const auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    // The lighter colour always goes on top, so the order of the arguments does not matter. The
    // result runs from 1 for equal colours to 1.05 / 0.05 = 21 for black on white.
    const auto contrast = [&](QRgb a, QRgb b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    TGradBtn button(QStringLiteral("媒　體　外　標　籤 &Label"), TGradScheme(scheme));
    // Antialiasing blends thin strokes with the face. Large characters leave some pixels in the
    // full text colour for the scan below to find.
    button.setFont(QFont(button.font().family(), 15));
    button.resize(496, 38);
    button.setEnabled(false);
    button.show();
    const QImage face = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The darkest pixel of the caption against the face at the top and the bottom of the gradient.
    QRgb ink = qRgb(255, 255, 255);
    // The outer four pixels are left out so that a dark frame line is not taken for text. ink
    // starts as white, the brightest value, so any darker pixel replaces it.
    for (int y = 4; y < face.height() - 4; ++y)
        for (int x = 4; x < face.width() - 4; ++x)
            if (luminance(face.pixel(x, y)) < luminance(ink))
                ink = face.pixel(x, y);
    // Rows 3 and 34 of the 38 are close to the two ends of the gradient. Both are checked because
    // a caption may stand out at one end and fade at the other.
    for (const int y : {3, face.height() - 4}) {
        const double ratio = contrast(ink, face.pixel(3, y));
        // 4.5 is the WCAG level AA minimum for normal-sized text.
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("contrast %1 at row %2").arg(ratio).arg(y)));
    }
    // Still plainly disabled: the face is washed out, not the enabled gradient.
    QVERIFY(face.pixelColor(3, 3) != GradSchemeColors(TGradScheme(scheme)).BeginColor);
    QCOMPARE(button.shownColors(), DisabledGradColors(GradSchemeColors(TGradScheme(scheme))));
}

void TestUi::gradBtnFocusFrameStandsOut_data()
{
    QTest::addColumn<int>("scheme");
    QTest::newRow("blue") << int(TGradScheme::VersionCheck);
    QTest::newRow("green") << int(TGradScheme::Close);
    QTest::newRow("orange") << int(TGradScheme::Hover);
}

void TestUi::gradBtnFocusFrameStandsOut()
{
    QFETCH(int, scheme);
    const auto luminance = [](QRgb c) {
        const auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const auto contrast = [&](QRgb a, QRgb b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    QWidget window;
    // Both buttons are children of window, which deletes them when it goes out of scope.
    auto* button = new TGradBtn(QStringLiteral("媒　體　外　標　籤 &Label"), TGradScheme(scheme), &window);
    // Gives the focus somewhere else to be, so that the gradient button can be measured without
    // it.
    auto* other = new QPushButton(QStringLiteral("other"), &window);
    button->setGeometry(0, 0, 300, 36);
    other->setGeometry(0, 40, 80, 24);
    window.resize(300, 70);
    window.show();
    window.activateWindow();
    // A widget has the focus only in the active window; without this wait the hasFocus checks
    // below could run into their timeouts.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Where the focus frame runs, against the face just inside it: plain to see when focused, absent when not.
    const int fw = button->shownColors().FrameWidth;
    // Grabs the button anew on each call. In two columns it compares rows fw + 1 and fw + 2 with
    // the plain face at fw + 4 and keeps the stronger contrast, then returns the weaker column.
    // With a frame width of 2 those are rows 3 and 4 against row 6. The start value of 100 lies
    // above the largest possible ratio of 21.
    const auto frameContrast = [&] {
        const QImage face = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        double least = 100;
        for (const int x : {face.width() / 4, face.width() / 2})
            least = std::min(least, std::max(contrast(face.pixel(x, fw + 1), face.pixel(x, fw + 4)),
                                             contrast(face.pixel(x, fw + 2), face.pixel(x, fw + 4))));
        return least;
    };
    other->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(other->hasFocus(), 60000);
    // Without the focus frame these rows differ only by the few steps of the gradient between
    // them, so the ratio stays close to 1.
    QVERIFY(frameContrast() < 1.5);
    // The window has just two widgets that take the focus, so Tab wraps round from the second to
    // the first, and the focus arrives as it does for a keyboard user.
    QTest::keyClick(&window, Qt::Key_Tab); // back to the gradient button
    QTRY_VERIFY_WITH_TIMEOUT(button->hasFocus(), 60000);
    // Kept in a variable so that the failure message prints the very value that was tested, not
    // that of a second grab.
    const double focused = frameContrast();
    QVERIFY2(focused >= 4.5, qPrintable(QStringLiteral("contrast %1").arg(focused)));
}

// Supplies main(), which creates the QApplication that widgets need and runs the slots. The moc
// output is included after it because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_MAIN(TestUi)
#include "TestUi.moc"
