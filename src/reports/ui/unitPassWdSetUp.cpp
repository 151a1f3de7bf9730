/*
 * Asks for a PDF password in a modal dialog and hands the result back as one string, where empty
 * means that none was confirmed. AskPdfPassword builds the window, runs it and reads m_confirmed,
 * which the OK handler fills only after both boxes have passed its checks. Showing the window sets
 * the starting state: default password filled in and locked, or empty boxes open for typing.
 * InstallPdfPasswordWindow connects the same dialog to the prompter and turns the empty result
 * into nullopt.
 */
#include "unitPassWdSetUp.h"

#include "controls/CDBCtrls.h"
#include "controls/WinFonts.h"
#include "services/VerifyLIB.h"
#include "services/ui/QtPrompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {

// Both password boxes come from here, so they share one character class, one length limit and a
// masked start; a limit changed for one box alone would make a matching pair impossible to type.
TCharClassEdit* passwordEdit(const QString& name, QWidget* parent)
{
    auto* edit = new TCharClassEdit(CharClass::LettersDigits, TfrmPassWdSetUp::kMaxLength, parent);
    edit->setObjectName(name);
    edit->setPasswordMode(true);
    return edit;
}

// A button that shows the characters of `edit` while it is held down.
QPushButton* revealButton(const QString& name, const QString& text, TCharClassEdit* edit, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // Without focus of its own the button leaves the cursor in the password box, so typing can go
    // on after a peek.
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(QStringLiteral("按住以顯示密碼"));
    QObject::connect(button, &QPushButton::pressed, edit, [edit] { edit->setPasswordMode(false); });
    QObject::connect(button, &QPushButton::released, edit, [edit] { edit->setPasswordMode(true); });
    return button;
}

} // namespace

TfrmPassWdSetUp::TfrmPassWdSetUp(const QString& defaultPassword, QWidget* parent)
    : QDialog(parent), m_default(defaultPassword)
{
    setObjectName(QStringLiteral("frmPassWdSetUp"));
    setWindowTitle(QStringLiteral("密碼設定"));
    // A caption without title-bar buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(582, 285);
    setFont(WinFont(kMingFontName, 15));

    Label1 = new QLabel(QStringLiteral("PDF 檔案加密"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(WinFont(kMingFontName, 19, true));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(0, 16, 582, 28);

    PanDefultPW = new QFrame(this);
    PanDefultPW->setObjectName(QStringLiteral("PanDefultPW"));
    PanDefultPW->setGeometry(60, 56, 460, 32);
    Label2 = new QLabel(QStringLiteral("使用預設密碼："), PanDefultPW);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(0, 6, 130, 20);
    cbDefultPW = new QCheckBox(QStringLiteral("是（預設密碼為稅籍編號)"), PanDefultPW);
    cbDefultPW->setObjectName(QStringLiteral("cbDefultPW"));
    cbDefultPW->setGeometry(136, 4, 300, 24);

    Label4 = new QLabel(QStringLiteral("設定密碼："), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setGeometry(60, 104, 150, 24);
    Label4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cedtPasswd = passwordEdit(QStringLiteral("cedtPasswd"), this);
    cedtPasswd->setGeometry(216, 102, 200, 28);
    BitBtn1 = revealButton(QStringLiteral("BitBtn1"), QStringLiteral("顯示&1"), cedtPasswd, this);
    BitBtn1->setGeometry(420, 102, 50, 28);
    Label5 = new QLabel(QStringLiteral("請輸入8位以上英文數字"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setGeometry(216, 134, 170, 20);
    lblRule = new QLabel(QStringLiteral("（8 至 10 位英文字母或數字）"), this);
    lblRule->setObjectName(QStringLiteral("lblRule"));
    lblRule->setGeometry(386, 134, 196, 20);

    Label3 = new QLabel(QStringLiteral("請再次輸入密碼："), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setGeometry(40, 164, 170, 24);
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cedtConfPasswd = passwordEdit(QStringLiteral("cedtConfPasswd"), this);
    cedtConfPasswd->setGeometry(216, 162, 200, 28);
    BitBtn2 = revealButton(QStringLiteral("BitBtn2"), QStringLiteral("顯示&2"), cedtConfPasswd, this);
    BitBtn2->setGeometry(420, 162, 50, 28);

    lblRefused = new QLabel(this);
    lblRefused->setObjectName(QStringLiteral("lblRefused"));
    lblRefused->setGeometry(216, 194, 360, 20);
    QPalette refusedPalette = lblRefused->palette();
    refusedPalette.setColor(QPalette::WindowText, Qt::red);
    lblRefused->setPalette(refusedPalette);
    // Each connection captures its own box by value, so inputRefused can tell which one turned the
    // key down. textEdited fires for the user's edits and not for setText, so the message goes
    // away with the next accepted keystroke.
    for (TCharClassEdit* edit : {cedtPasswd, cedtConfPasswd}) {
        connect(edit, &QLineEdit::inputRejected, this, [this, edit] { inputRefused(edit); });
        connect(edit, &QLineEdit::textEdited, lblRefused, &QLabel::clear);
    }

    btnLogin = new QPushButton(QStringLiteral("確定 &OK"), this);
    btnLogin->setObjectName(QStringLiteral("btnLogin"));
    btnLogin->setGeometry(170, 222, 100, 32);
    btnLogin->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消 &Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(312, 222, 100, 32);

    connect(cbDefultPW, &QCheckBox::clicked, this, &TfrmPassWdSetUp::cbDefultPWClick);
    connect(btnLogin, &QPushButton::clicked, this, &TfrmPassWdSetUp::btnLoginClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmPassWdSetUp::btnCancelClick);
}

// A caller without a default password never sees the checkbox panel. setChecked does not emit
// clicked, so the handler is called directly; otherwise the boxes would not match the checkbox
// when the window appears.
void TfrmPassWdSetUp::showEvent(QShowEvent* event)
{
    const bool withDefault = !m_default.isEmpty();
    PanDefultPW->setVisible(withDefault);
    cbDefultPW->setChecked(withDefault);
    cbDefultPWClick();
    QDialog::showEvent(event);
}

// The default is copied into both boxes, so the OK handler needs no special case: it passes the
// same shape and equality checks as a typed password. Unticking empties both boxes, so the default
// cannot be edited into a new password.
void TfrmPassWdSetUp::cbDefultPWClick()
{
    const bool useDefault = cbDefultPW->isChecked();
    for (TCharClassEdit* edit : {cedtPasswd, cedtConfPasswd}) {
        edit->setText(useDefault ? m_default : QString());
        edit->setReadOnly(useDefault);
    }
    if (!useDefault)
        cedtPasswd->setFocus();
}

// The shape is tested before equality, so two identical but too short entries are reported as too
// short. "abc12345" against "abc12346" passes the first test and stops at the second. Each refusal
// returns without closing the window, leaving m_confirmed untouched.
void TfrmPassWdSetUp::btnLoginClick()
{
    if (!IsPdfPasswordShape(cedtPasswd->text())) {
        ShowInfoMsg(QStringLiteral("密碼需為8位以上英文數字！"));
        cedtPasswd->setFocus();
        return;
    }
    if (cedtPasswd->text() != cedtConfPasswd->text()) {
        ShowInfoMsg(QStringLiteral("兩次輸入的密碼不同，請再次確認！"));
        cedtPasswd->setFocus();
        return;
    }
    m_confirmed = cedtPasswd->text();
    accept();
}

void TfrmPassWdSetUp::inputRefused(TCharClassEdit* edit)
{
    // A locked box holds the default password and refuses every key, so neither message below
    // would fit.
    if (edit->isReadOnly())
        return;
    // The box used to stop taking keys without a word.
    lblRefused->setText(edit->text().size() >= kMaxLength
                            ? QStringLiteral("密碼最多 %1 位，多的字元未輸入。").arg(kMaxLength)
                            : QStringLiteral("密碼只能使用英文字母或數字。"));
    QApplication::beep();
}

// Clearing before reject keeps the rule that a non-empty m_confirmed comes only from an accepted
// entry.
void TfrmPassWdSetUp::btnCancelClick()
{
    m_confirmed.clear();
    reject();
}

// The result of exec is not needed, because an empty password already stands for cancelling. The
// string is copied out before the local window is destroyed.
QString AskPdfPassword(const QString& defaultPassword, QWidget* parent)
{
    TfrmPassWdSetUp window(defaultPassword, parent);
    window.exec();
    return window.ConfirmedPassword();
}

// The handler keeps a reference to the prompter, so it must not be called after the prompter is
// gone. The parent window is looked up at each question, not at installation.
void InstallPdfPasswordWindow(QtPrompter& prompter)
{
    prompter.setPdfPasswordHandler([&prompter]() -> std::optional<QString> {
        const QString password = AskPdfPassword(QString(), prompter.mainWindow());
        if (password.isEmpty())
            return std::nullopt;
        return password;
    });
}
