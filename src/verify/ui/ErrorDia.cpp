#include "ErrorDia.h"

#include "controls/WinFonts.h"
#include "reports/RptVeriErrLst.h"
#include "services/AppError.h"
#include "services/CommandEdge.h"
#include "services/StartupSettings.h"
#include "services/VerifyLIB.h"
#include "services/ui/FileHistory.h"
#include "services/ui/WindowPlacement.h"
#include "verify/ErrorListText.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <cmath>

namespace {
// Restores the cursor however printing ends.
struct WaitCursor
{
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
} // namespace

TfrmErrorDialog::TfrmErrorDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmErrorDialog"));
    setWindowTitle(QStringLiteral("【 錯   誤   清   單 】ErrorList "));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setMinimumSize(669 - kFrameWidth, 459 - kFrameHeight);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setFont(WinFont(kMingFontName, 16));

    const QFont buttonFont = WinFont(kKaiFontName, 16, true);
    const auto button = [&](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setFont(buttonFont);
        b->setAutoDefault(false);
        return b;
    };
    BitBtn1 = button("BitBtn1", QStringLiteral("列印錯誤清單 &Print"));
    BitBtn3 = button("BitBtn3", QStringLiteral("存       檔  &Save"));
    BitBtn2 = button("BitBtn2", QStringLiteral("結       束  &Close"));
    connect(BitBtn1, &QPushButton::clicked, this, AtCommandEdge(this, &TfrmErrorDialog::BitBtn1Click));
    connect(BitBtn3, &QPushButton::clicked, this, AtCommandEdge(this, &TfrmErrorDialog::BitBtn3Click));
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmErrorDialog::BitBtn2Click);

    ErrTitleCnt = 0;
    resize(680, 502);
    FormResize();
}

void TfrmErrorDialog::ShowList(const ErrorListRequest& request)
{
    m_text = request.text;
    m_ban = request.ban;
    m_file = request.file;
    Memo1->clear();
    // One paragraph per line; a CR LF pair is one line end.
    Memo1->setPlainText(SplitTextLines(m_text).join(u'\n'));
    Memo1->moveCursor(QTextCursor::Start);
    if (!WindowPlacement::Restore(this)) {
        // Wide enough for the heading (its lines down to the second rule), as far as the screen allows.
        const QFontMetrics metrics(Memo1->font());
        int heading = 0;
        int rules = 0;
        for (const QString& line : SplitTextLines(m_text).mid(0, 16)) {
            heading = std::max(heading, metrics.horizontalAdvance(line));
            if (line.trimmed().startsWith(QStringLiteral("====")) && ++rules == 2)
                break;
        }
        const int chrome = Memo1->verticalScrollBar()->sizeHint().width() + 2 * Memo1->frameWidth() +
                           2 * int(Memo1->document()->documentMargin()) + 4;
        int wanted = std::max(680, heading + chrome);
        if (QScreen* s = screen())
            wanted = std::min(wanted, s->availableGeometry().width() - kFrameWidth);
        resize(wanted, height());
        if (QScreen* s = screen())
            move(s->availableGeometry().center() - rect().center());
    }
    exec();
    WindowPlacement::Remember(this);
}

void TfrmErrorDialog::BitBtn1Click()
{
    try {
        WaitCursor cursor;
        printErrLst(m_text, m_ban);
    } catch (const EAppError& e) {
        ShowErrorMsg(e.Text());
    }
}

void TfrmErrorDialog::BitBtn3Click()
{
    const QString proposed = FileHistory::SaveDialogFolder(m_file) + m_ban + QStringLiteral("_Error.TXT");
    const QString path =
        CurrentPrompter().chooseSaveFile(QStringLiteral("存檔"), proposed, QStringLiteral("錯誤清單 *.TXT|*.TXT"));
    if (path.isEmpty())
        return;
    if (!FileHistory::ConfirmOverwrite(path))
        return;
    try {
        if (SaveErrorListFile(path, m_text) == SavedEncoding::Utf8)
            ShowInfoMsg(
                QStringLiteral("錯誤清單中有 Big5（代碼頁 950）無法表示的字元，為免遺失，已改以 UTF-8 格式存檔：\r\n") +
                QDir::toNativeSeparators(path));
        else
            ShowInfoMsg(QStringLiteral("錯誤清單已存檔：\r\n") + QDir::toNativeSeparators(path));
    } catch (const EAppError& e) {
        ShowErrorMsg(e.Text());
    }
}

void TfrmErrorDialog::BitBtn2Click() { accept(); }

void TfrmErrorDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void TfrmErrorDialog::FormResize()
{
    const int memoHeight = height() + kFrameHeight - 65;
    Memo1->setGeometry(0, 0, width(), memoHeight);
    const int buttonHeight = std::max(1, height() - memoHeight);
    const int screenWidth = screen() ? screen()->geometry().width() : 1024;
    const int clientWidth = width();
    const bool fixed = (screenWidth == 800 && clientWidth < 670) || (screenWidth != 800 && clientWidth < 1001);
    if (fixed) {
        BitBtn1->setGeometry(1, memoHeight, 222, buttonHeight);
        BitBtn3->setGeometry(223, memoHeight, 222, buttonHeight);
        BitBtn2->setGeometry(439, memoHeight, 222, buttonHeight);
        return;
    }
    const int w = static_cast<int>(std::nearbyint(clientWidth / 3.0)); // halves to even
    BitBtn1->setGeometry(1, memoHeight, w, buttonHeight);
    BitBtn3->setGeometry(w, memoHeight, w, buttonHeight);
    BitBtn2->setGeometry(2 * w, memoHeight, w, buttonHeight);
}
