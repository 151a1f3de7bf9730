/*
 * Puts the program's questions and notices on screen with Qt windows. Message boxes are built from
 * MB flags and answer with MR codes, and file dialogs take filters in the "label|pattern" form.
 * The number prompt, the wait window and the message board are each made at first use and then
 * reused, while the error list and the PDF password go through handlers that other parts install.
 * Most dialogs hang on the main window or, without one, on the active window.
 */
#include "QtPrompter.h"

#include "PIAWSWaitForm.h"
#include "controls/CDBCtrls.h"
#include "controls/WinFonts.h"
#include "verify/ui/unitGetVan.h"
#include "verify/ui/unitMsgDia.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

QtPrompter::QtPrompter(QWidget* mainWindow) : m_mainWindow(mainWindow) {}

// Windows made without a main window have no parent to delete them, so they are deleted here.
// Deleting null does nothing, so one that was never asked for needs no test.
QtPrompter::~QtPrompter()
{
    delete m_getVan.data();
    delete m_wait.data();
    delete m_board.data();
}

// A later handler replaces the earlier one; with an empty one, showErrorList falls back to its own
// plain box.
void QtPrompter::setErrorListHandler(std::function<void(const ErrorListRequest&)> handler)
{
    m_errorListHandler = std::move(handler);
}

void QtPrompter::setPdfPasswordHandler(std::function<std::optional<QString>()> handler)
{
    m_pdfPasswordHandler = std::move(handler);
}

QWidget* QtPrompter::dialogParent() const
{
    if (m_mainWindow)
        return m_mainWindow;
    return QApplication::activeWindow();
}

// Builds the box without running it; messageBox runs it. The icon, the button set and the default
// button are each read from their own part of the flags, and an empty caption becomes the
// application's display name.
std::unique_ptr<QMessageBox> QtPrompter::CreateMessageBox(const QString& text, const QString& caption, unsigned flags,
                                                          QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setObjectName(QStringLiteral("msgBox"));
    box->setWindowTitle(caption.isEmpty() ? QGuiApplication::applicationDisplayName() : caption);
    box->setText(text);
    // Plain text keeps "<" or "&" in a file name or message from being read as markup.
    box->setTextFormat(Qt::PlainText);
    switch (flags & MB::IconMask) {
    case MB::IconError:
        box->setIcon(QMessageBox::Critical);
        break;
    case MB::IconQuestion:
        box->setIcon(QMessageBox::Question);
        break;
    case MB::IconWarning:
        box->setIcon(QMessageBox::Warning);
        break;
    case MB::IconInformation:
        box->setIcon(QMessageBox::Information);
        break;
    default:
        box->setIcon(QMessageBox::NoIcon);
        break;
    }

    // Kept as an ordered list because the combined flag set below loses the order, and the second
    // button is found by its position.
    QList<QMessageBox::StandardButton> buttons;
    switch (flags & MB::ButtonMask) {
    case MB::OkCancel:
        buttons = {QMessageBox::Ok, QMessageBox::Cancel};
        break;
    case MB::AbortRetryIgnore:
        buttons = {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
        break;
    case MB::YesNoCancel:
        buttons = {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
        break;
    case MB::YesNo:
        buttons = {QMessageBox::Yes, QMessageBox::No};
        break;
    case MB::RetryCancel:
        buttons = {QMessageBox::Retry, QMessageBox::Cancel};
        break;
    default:
        buttons = {QMessageBox::Ok};
        break;
    }
    QMessageBox::StandardButtons set;
    for (QMessageBox::StandardButton b : buttons)
        set |= b;
    box->setStandardButtons(set);
    // With YesNo and DefButton2 the list is {Yes, No}, so index 1 makes No the default. A box with
    // a single button ignores DefButton2. The buttons must be set first, since the default is
    // looked up among those the box already has.
    const qsizetype defaultIndex = (flags & MB::DefButton2) && buttons.size() > 1 ? 1 : 0;
    box->setDefaultButton(buttons.at(defaultIndex));
    return box;
}

int QtPrompter::ResultOf(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Ok:
        return MR::Ok;
    case QMessageBox::Abort:
        return MR::Abort;
    case QMessageBox::Retry:
        return MR::Retry;
    case QMessageBox::Ignore:
        return MR::Ignore;
    case QMessageBox::Yes:
        return MR::Yes;
    case QMessageBox::No:
        return MR::No;
    // Covers Cancel itself and every button without a code of its own.
    default:
        return MR::Cancel;
    }
}

int QtPrompter::messageBox(const QString& text, const QString& caption, unsigned flags)
{
    auto box = CreateMessageBox(text, caption, flags, dialogParent());
    box->exec();
    const auto pressed = box->standardButton(box->clickedButton());
    // A box closed without a button (Escape, title bar) counts as its escape button or, failing that, Cancel.
    if (pressed == QMessageBox::NoButton)
        return (flags & MB::ButtonMask) == MB::Ok ? MR::Ok : MR::Cancel;
    return ResultOf(pressed);
}

// Turns "Text|*.txt;*.log|All|*.*" into "Text (*.txt *.log);;All (*.*)". Parts are taken in pairs,
// so a last label without a pattern is dropped. A filter without "|", or one already holding ";;",
// is passed through unchanged.
QString QtPrompter::QtFileFilter(const QString& filter)
{
    if (!filter.contains(u'|') || filter.contains(QStringLiteral(";;")))
        return filter;
    const QStringList parts = filter.split(u'|');
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts.at(i + 1);
        patterns.replace(u';', u' ');
        entries.append(QStringLiteral("%1 (%2)").arg(parts.at(i), patterns));
    }
    return entries.join(QStringLiteral(";;"));
}

// The result is empty when the user cancels.
QString QtPrompter::chooseOpenFile(const QString& caption, const QString& folder, const QString& filter)
{
    return QFileDialog::getOpenFileName(dialogParent(), caption, folder, QtFileFilter(filter));
}

QString QtPrompter::chooseSaveFile(const QString& caption, const QString& proposedPath, const QString& filter)
{
    // An existing file is replaced without a question.
    return QFileDialog::getSaveFileName(dialogParent(), caption, proposedPath, QtFileFilter(filter), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

// The same window serves each call, so what it holds can carry over from one prompt to the next.
TfrmGetVan& QtPrompter::getVanWindow()
{
    if (!m_getVan)
        m_getVan = new TfrmGetVan(m_mainWindow);
    return *m_getVan;
}

TfrmWait& QtPrompter::waitWindow()
{
    if (!m_wait)
        m_wait = new TfrmWait(m_mainWindow);
    return *m_wait;
}

TfrmMsgDialog& QtPrompter::messageBoard()
{
    if (!m_board)
        m_board = new TfrmMsgDialog(m_mainWindow);
    return *m_board;
}

std::optional<QString> QtPrompter::askTaxRegistrationNumber()
{
    TfrmGetVan& prompt = getVanWindow();
    if (prompt.exec() != QDialog::Accepted)
        return std::nullopt;
    // Read only after the prompt was accepted; a cancelled prompt gives no value, which callers
    // can tell from an empty number.
    return prompt.VanNo;
}

std::optional<QString> QtPrompter::askPdfPassword()
{
    // The printing part installs its password window (at start-up and when the console opens) before anything
    // can ask for a password.
    Q_ASSERT(m_pdfPasswordHandler);
    // The assertion is gone in release builds; there a missing handler gives no password instead
    // of a call to an empty function.
    if (!m_pdfPasswordHandler)
        return std::nullopt;
    return m_pdfPasswordHandler();
}

void QtPrompter::showWait(const QString& text) { waitWindow().ShowMessage(text); }

// Unlike showWait, this does not create the window just to close it.
void QtPrompter::closeWait()
{
    if (m_wait)
        m_wait->CloseMessage();
}

void QtPrompter::updateWait(const QString& text) { waitWindow().UpdateMessage(text); }

void QtPrompter::setWaitCancellable(bool cancellable) { waitWindow().SetCancellable(cancellable); }

// False while no wait window was ever made. The answer outlives closeWait and is cleared by the
// next showWait.
bool QtPrompter::waitCancelled() { return m_wait && m_wait->Cancelled(); }

// Lets the wait animation and its cancel button respond while long work holds the thread. Other
// waiting events are delivered too, so handlers may run in the middle of the caller's work.
void QtPrompter::processEvents() { QCoreApplication::processEvents(); }

void QtPrompter::showMessageBoard(const QString& text) { messageBoard().ShowText(text); }

void QtPrompter::showErrorList(const ErrorListRequest& request)
{
    // The handler gets the whole request, while the box below uses only its text.
    if (m_errorListHandler) {
        m_errorListHandler(request);
        return;
    }
    // Until the error list window is plugged in: the list in a plain read-only box.
    QDialog dialog(dialogParent());
    dialog.setObjectName(QStringLiteral("interimErrorList"));
    dialog.setWindowTitle(QStringLiteral("【 錯   誤   清   單 】ErrorList "));
    dialog.resize(680, 502);
    auto* layout = new QVBoxLayout(&dialog);
    auto* memo = new QPlainTextEdit(&dialog);
    memo->setReadOnly(true);
    // Without wrapping, each line of the list stays on one row and long ones scroll sideways.
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setFont(WinFont(kMingFontName, 16));
    memo->setPlainText(request.text);
    layout->addWidget(memo, 1);
    auto* close = new QPushButton(QStringLiteral("結       束  &Close"), &dialog);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(close);
    // Blocks until the box is closed. The dialog lives on the stack and deletes its child widgets
    // as it goes out of scope.
    dialog.exec();
}
