#include "unitMsgDia.h"

#include "controls/WinFonts.h"

#include <QGuiApplication>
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

    bbnClose = new QPushButton(QStringLiteral("結            束  &Close"), this);
    bbnClose->setObjectName(QStringLiteral("bbnClose"));
    bbnClose->setFont(WinFont(kKaiFontName, 16, true));
    bbnClose->setMinimumHeight(28);
    connect(bbnClose, &QPushButton::clicked, this, &TfrmMsgDialog::bbnCloseClick);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(Memo1, 1);
    layout->addWidget(bbnClose);
}

void TfrmMsgDialog::ShowText(const QString& text)
{
    Memo1->clear();
    Memo1->setPlainText(text);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    exec();
}

void TfrmMsgDialog::bbnCloseClick() { close(); }
