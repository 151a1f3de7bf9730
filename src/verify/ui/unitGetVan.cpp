/*
 * Asks for a nine-character number in a small modal window that can be shown again and again.
 * SetFileName is called before the window is shown and resizes it for the file's name, or puts it
 * back for an empty one. Showing it clears the edit, confirming copies the edit to VanNo, and
 * every way of cancelling empties VanNo.
 */
#include "unitGetVan.h"

#include "controls/CDBCtrls.h"
#include "controls/WinFonts.h"
#include "services/VerifyLIB.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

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

    lblFile = new QLabel(this);
    lblFile->setObjectName(QStringLiteral("lblFile"));
    lblFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblFile->hide();

    connect(btnLogin, &QPushButton::clicked, this, &TfrmGetVan::btnLoginClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmGetVan::reject);
}

void TfrmGetVan::SetFileName(const QString& name)
{
    const QString title = QStringLiteral("請輸入稅籍編號");
    if (name.isEmpty()) {
        setWindowTitle(title);
        lblFile->hide();
        setFixedSize(268, 111);
        return;
    }
    const QString lead = title + QStringLiteral(" - ");
    const QFontMetrics caption(QApplication::font());
    // The title bar's buttons and icon take about 70 pixels; the window widens for a long name, up to a limit.
    const int windowWidth = std::clamp(caption.horizontalAdvance(lead + name) + 70, 268, 480);
    setWindowTitle(lead +
                   caption.elidedText(name, Qt::ElideMiddle, windowWidth - 70 - caption.horizontalAdvance(lead)));
    // All of the name, broken wherever the line is full (a file name has few blanks to break at).
    const QFontMetrics metrics(lblFile->font());
    const int width = windowWidth - 2 * 16;
    QStringList lines;
    QString line;
    for (const QChar c : QStringLiteral("檔案：") + name) {
        // The test for an empty line keeps a character wider than the label from producing a blank
        // line before it.
        if (!line.isEmpty() && metrics.horizontalAdvance(line + c) > width) {
            lines.append(line);
            line.clear();
        }
        line += c;
    }
    lines.append(line);
    lblFile->setText(lines.join(u'\n'));
    lblFile->setToolTip(name);
    lblFile->setAccessibleName(QStringLiteral("檔案：") + name);
    const int height = int(lines.size()) * metrics.lineSpacing();
    lblFile->setGeometry(16, 111, width, height);
    lblFile->show();
    // The label starts at 111, the height of the plain window, so the controls above stay put. Two
    // lines of 15 pixels make 111 + 30 + 8 = 149.
    setFixedSize(windowWidth, 111 + height + 8);
}

// The window is reused, so the last number is cleared before each showing; otherwise it could be
// confirmed by mistake for the next file.
void TfrmGetVan::showEvent(QShowEvent* event)
{
    Van->clear();
    Van->setFocus();
    QDialog::showEvent(event);
}

void TfrmGetVan::btnLoginClick()
{
    // With kVanLength 9 the test is length > 8: eight characters are refused, nine accepted. A
    // refusal leaves the window open with the text in place, to be completed.
    if (Van->text().length() > kVanLength - 1) {
        VanNo = Van->text();
        accept();
        return;
    }
    ShowErrorMsg(QStringLiteral("請輸入正確之稅籍編號!"));
}

// QDialog also sends Escape and the title bar's close button here, so those leave VanNo empty just
// as the cancel button does.
void TfrmGetVan::reject()
{
    VanNo.clear();
    QDialog::reject();
}
