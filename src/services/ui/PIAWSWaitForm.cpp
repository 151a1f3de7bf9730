#include "PIAWSWaitForm.h"

#include "controls/WinFonts.h"
#include "services/PIAWSWait.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
constexpr int kFrames = 16;

void drawFolder(QPainter& p, const QRect& r)
{
    p.setPen(QColor(0x80, 0x60, 0x00));
    p.setBrush(QColor(0xF0, 0xD0, 0x60));
    p.drawRect(r.adjusted(0, 6, 0, 0));
    p.drawRect(QRect(r.left(), r.top(), r.width() / 2, 6));
}
} // namespace

TWaitAnimation::TWaitAnimation(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(64);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Frames run from 0 to 15 and wrap to 0; at 80 ms each, one flight takes 16 * 80 = 1280
        // ms.
        m_frame = (m_frame + 1) % kFrames;
        update();
    });
}

void TWaitAnimation::start() { m_timer.start(); }

void TWaitAnimation::stop() { m_timer.stop(); }

void TWaitAnimation::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = 272, h = 60;
    const QRect area((width() - w) / 2, (height() - h) / 2, w, h);
    const QRect from(area.left(), area.top() + 24, 44, 34);
    const QRect to(area.right() - 44, area.top() + 24, 44, 34);
    drawFolder(p, from);
    drawFolder(p, to);
    // One sheet on an arc between the folders.
    const double t = static_cast<double>(m_frame) / (kFrames - 1);
    const double x = from.center().x() + t * (to.center().x() - from.center().x());
    // 4 * t * (1 - t) is 0 at both ends and 1 half way, so the sheet starts and lands level with
    // the folders' top edge and rises by up to 60 - 30 = 30 pixels between them.
    const double y = from.top() - 4 * (area.height() - 30) * t * (1 - t);
    p.setPen(Qt::darkGray);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(x - 8, y - 4, 16, 20));
    p.drawLine(QPointF(x - 5, y + 2), QPointF(x + 5, y + 2));
    p.drawLine(QPointF(x - 5, y + 7), QPointF(x + 5, y + 7));
}

TfrmWait::TfrmWait(QWidget* parent) : QDialog(parent), m_home(parent)
{
    setObjectName(QStringLiteral("frmWait"));
    setWindowTitle(QStringLiteral("請稍候...Wait..."));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint);
    setModal(false);
    setFixedSize(355, 140);
    setFont(WinFont(kNewMingFontName, 16));

    Animate1 = new TWaitAnimation(this);
    Animate1->setObjectName(QStringLiteral("Animate1"));

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFixedHeight(51);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setFixedHeight(25);
    ProgressBar1->hide();

    btnCancel = new QPushButton(QStringLiteral("取消 &Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setFixedSize(90, 22);
    btnCancel->hide();
    connect(btnCancel, &QPushButton::clicked, this, &TfrmWait::btnCancelClick);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Animate1, 1);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(btnCancel, 0, Qt::AlignHCenter);
}

void TfrmWait::ShowMessage(const QString& text)
{
    m_cancelled = false;
    ProgressBar1->hide();
    Label1->setText(text);
    showCentred();
}

void TfrmWait::UpdateMessage(const QString& text)
{
    // After a confirmed cancel the old text stays and a hidden window is not brought back, until
    // ShowMessage clears the flag.
    if (m_cancelled)
        return;
    Label1->setText(text);
    showCentred();
}

void TfrmWait::showCentred()
{
    Animate1->start();
    if (!isVisible()) {
        adoptActiveWindow();
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        show();
    }
    raise();
}

void TfrmWait::adoptActiveWindow()
{
    // A modal window (the error list, the summary) blocks every window but its own: the wait window must
    // belong to the window in front, or its 取消 takes no click or key, and it hides behind that window.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner || owner == this)
        owner = QApplication::activeWindow();
    if (!owner || owner == this || owner->window() == this)
        return;
    owner = owner->window();
    if (owner != parentWidget()) {
        const Qt::WindowFlags flags = windowFlags();
        setParent(owner, flags);
    }
    // The owner takes no input while its work runs: Alt+C must not close the list under a running PDF.
    setWindowModality(Qt::WindowModal);
}

// CloseMessage hides the button and ShowMessage does not bring it back, so work that can be
// cancelled has to ask for it each time.
void TfrmWait::SetCancellable(bool cancellable) { btnCancel->setVisible(cancellable); }

void TfrmWait::CloseMessage()
{
    Animate1->stop();
    btnCancel->hide();
    hide();
    // Back to the window it was made for, so that it does not go when a passing owner is deleted.
    if (parentWidget() != m_home)
        setParent(m_home, windowFlags());
}

void TfrmWait::btnCancelClick()
{
    if (WaitCancelPressed()) {
        m_cancelled = true;
        CloseMessage(); // also when the work's own prompter keeps the window up between steps
    }
}
