/*
 * Asks for a nine-character number in a small window of fixed size. A confirmation stores the text
 * in VanNo and a rejection empties it, so the caller can read the answer there once the window has
 * closed. The window can be shown again, as showEvent clears the box beforehand.
 */
#include "unitGetVan.h"

#include "controls/CDBCtrls.h"
#include "controls/WinFonts.h"
#include "services/VerifyLIB.h"

#include <QLabel>
#include <QPushButton>

TfrmGetVan::TfrmGetVan(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmGetVan"));
    setWindowTitle(QStringLiteral("請輸入稅籍編號"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(268, 111);
    setFont(WinFont(QStringLiteral("MS Sans Serif"), 11));

    Label1 = new QLabel(QStringLiteral("請輸入本營利事業單位之稅籍編號："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 16, 241, 16);

    Van = new TCharClassEdit(CharClass::All, kVanLength, this);
    Van->setObjectName(QStringLiteral("Van"));
    Van->setGeometry(17, 42, 136, 21);
    QFont vanFont = font();
    vanFont.setPixelSize(15);
    Van->setFont(vanFont);

    btnLogin = new QPushButton(QStringLiteral("確定 &OK"), this);
    btnLogin->setObjectName(QStringLiteral("btnLogin"));
    btnLogin->setGeometry(14, 79, 90, 24);
    btnLogin->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消 &Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(137, 79, 90, 24);

    connect(btnLogin, &QPushButton::clicked, this, &TfrmGetVan::btnLoginClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmGetVan::reject);
}

void TfrmGetVan::showEvent(QShowEvent* event)
{
    Van->clear();
    Van->setFocus();
    QDialog::showEvent(event);
}

void TfrmGetVan::btnLoginClick()
{
    // Only the length is tested here: with 8 characters the error box appears and the prompt stays
    // open, with 9 the number is taken.
    if (Van->text().length() > kVanLength - 1) {
        VanNo = Van->text();
        accept();
        return;
    }
    ShowErrorMsg(QStringLiteral("請輸入正確之稅籍編號!"));
}

// Esc and the title bar's close button also end in reject, so no earlier number survives them.
void TfrmGetVan::reject()
{
    VanNo.clear();
    QDialog::reject();
}
