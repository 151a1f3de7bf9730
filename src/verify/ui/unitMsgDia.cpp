/*
 * Shows a text report in a read-only box, modally, and saves it on request. ShowText keeps the
 * whole text in m_text and gives the box only what MessageBoardShownText returns for it; saving
 * uses m_text, so the file does not depend on what the box shows.
 */
#include "unitMsgDia.h"

#include "controls/WinFonts.h"
#include "services/AppError.h"
#include "services/Prompter.h"
#include "services/StartupSettings.h"
#include "services/VerifyLIB.h"
#include "services/ui/FileHistory.h"
#include "verify/ErrorListText.h"

#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TfrmMsgDialog::TfrmMsgDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmMsgDialog"));
    setWindowTitle(QStringLiteral("Message Board 《 訊   息   清   單 》"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(497, 471);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setFont(WinFont(kMingFontName, 16));

    bbnSave = new QPushButton(QStringLiteral("存            檔  &Save"), this);
    bbnSave->setObjectName(QStringLiteral("bbnSave"));
    bbnSave->setFont(WinFont(kKaiFontName, 16, true));
    bbnSave->setMinimumHeight(28);
    connect(bbnSave, &QPushButton::clicked, this, &TfrmMsgDialog::bbnSaveClick);

    bbnClose = new QPushButton(QStringLiteral("結            束  &Close"), this);
    bbnClose->setObjectName(QStringLiteral("bbnClose"));
    bbnClose->setFont(WinFont(kKaiFontName, 16, true));
    bbnClose->setMinimumHeight(28);
    connect(bbnClose, &QPushButton::clicked, this, &TfrmMsgDialog::bbnCloseClick);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(Memo1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    buttons->addWidget(bbnSave);
    buttons->addWidget(bbnClose);
    layout->addLayout(buttons);
}

void TfrmMsgDialog::ShowText(const QString& text)
{
    m_text = text;
    Memo1->clear();
    // A report of a million faulty lines would take the box minutes to lay out.
    Memo1->setPlainText(MessageBoardShownText(text));
    // Centres the window in the part of the screen free of taskbars. In an area of 1920 by 1040
    // from 0,0 the centre is 959,519 and the window's own is 248,235, so it moves to 711,284.
    // Without a screen the position is left alone.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    exec();
}

void TfrmMsgDialog::bbnSaveClick()
{
    // The folder has to end with a separator, as the name is appended directly.
    const QString proposed = FileHistory::SaveDialogFolder({}) + QStringLiteral("MessageBoard.TXT");
    const QString path =
        CurrentPrompter().chooseSaveFile(QStringLiteral("存檔"), proposed, QStringLiteral("訊息清單 *.TXT|*.TXT"));
    if (path.isEmpty())
        return;
    // A save in the usual encoding ends without a message; the user is told only when the text was
    // written as UTF-8 instead. EAppError is caught here because Qt does not support exceptions
    // that leave a slot; the window stays open, so another path can be tried.
    try {
        if (SaveErrorListFile(path, m_text) == SavedEncoding::Utf8)
            ShowInfoMsg(
                QStringLiteral("訊息清單中有 Big5（代碼頁 950）無法表示的字元，為免遺失，已改以 UTF-8 格式存檔：\r\n") +
                QDir::toNativeSeparators(path));
    } catch (const EAppError& e) {
        ShowErrorMsg(e.Text());
    }
}

void TfrmMsgDialog::bbnCloseClick() { close(); }
