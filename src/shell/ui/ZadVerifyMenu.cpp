#include "ZadVerifyMenu.h"

#include "reports/ui/VerifyPrint.h"
#include "controls/CDBCtrls.h"
#include "controls/WinFonts.h"
#include "formatdefs/TableDefinitions.h"
#include "services/CommandEdge.h"
#include "services/Platform.h"
#include "services/Prompter.h"
#include "services/StartupSettings.h"
#include "services/TAXFunSys.h"
#include "services/VerCtrls.h"
#include "services/VerifyLIB.h"
#include "shell/ServiceAddresses.h"
#include "shell/ui/unitVeriVersion.h"
#include "verify/BaseLib.h"
#include "verify/ClassPageAB0.h"
#include "verify/DmPage.h"
#include "verify/VerifyRun.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>

namespace {
const QString kCaption =
    QStringLiteral("4.3 營利事業所得稅興建、營運及防治污染設備或技術適用投資抵減媒體申報審核主功能表");

QString portalAddress()
{
    const QString help = StartupSettings().HelpURL;
    return PortalAddressOf(help.isEmpty() ? TServiceAddresses().HelpURL() : help);
}
} // namespace

TZadClientArea::TZadClientArea(QWidget* parent) : QMdiArea(parent) { setObjectName(QStringLiteral("ClientArea")); }

void TZadClientArea::paintEvent(QPaintEvent* event)
{
    if (!OnPaintBackground) {
        QMdiArea::paintEvent(event);
        return;
    }
    QPainter painter(viewport());
    OnPaintBackground(painter, viewport()->rect());
}

void TZadClientArea::resizeEvent(QResizeEvent* event)
{
    QMdiArea::resizeEvent(event);
    viewport()->update(); // the whole background, not just the uncovered strip
}

TZadVerifyForm::TZadVerifyForm(TdmAllPages& dm, QWidget* parent) : QMainWindow(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("ZadVerifyForm"));
    setWindowTitle(kCaption);
    setFont(WinFont(kKaiFontName, 13));
    resize(676, 362);

    ClientArea = new TZadClientArea(this);
    setCentralWidget(ClientArea);
    ClientArea->OnPaintBackground = [this](QPainter& painter, const QRect& client) {
        PaintBackground(painter, client);
    };
    imgLogo.load(QStringLiteral(":/pictures/logo.jpg"));

    N1 = menuBar()->addMenu(QStringLiteral("　功能表選項　"));
    N1->setObjectName(QStringLiteral("N1"));
    N3 = N1->addAction(QStringLiteral("前  端  審  核 &Verify"), this, AtCommandEdge(this, &TZadVerifyForm::N3Click));
    N3->setObjectName(QStringLiteral("N3"));
    N1->addSeparator()->setObjectName(QStringLiteral("N4"));
    Print1 = N1->addAction(QStringLiteral("列  印  報  表  &Print"), this,
                           AtCommandEdge(this, &TZadVerifyForm::Print1Click));
    Print1->setObjectName(QStringLiteral("Print1"));
    N1->addSeparator()->setObjectName(QStringLiteral("N5"));
    Exit1 = N1->addAction(QStringLiteral("離              開 &Exit"), this, &TZadVerifyForm::Exit1Click);
    Exit1->setObjectName(QStringLiteral("Exit1"));
    N2 = menuBar()->addMenu(QStringLiteral("　說　　明　"));
    N2->setObjectName(QStringLiteral("N2"));
    N6 = N2->addAction(QStringLiteral("使　用　說　明"), this, AtCommandEdge(this, &TZadVerifyForm::N6Click));
    N6->setObjectName(QStringLiteral("N6"));
    N7 = N2->addAction(QStringLiteral("版　本　說　明"), this, AtCommandEdge(this, &TZadVerifyForm::N7Click));
    N7->setObjectName(QStringLiteral("N7"));

    FormCreate();
}

TZadVerifyForm::~TZadVerifyForm() = default;

void TZadVerifyForm::FormCreate()
{
    m_verification = std::make_unique<TVerificationSetup>(m_dm);
    m_verification->Run().SetCaption = [this](const QString& caption) { setWindowTitle(caption); };
}

const QJsonObject* TZadVerifyForm::TableDefinitions() const { return m_verification->Definitions(); }

void TZadVerifyForm::showEvent(QShowEvent* event)
{
    MutableStartupSettings().DebugMode = false;
    QMainWindow::showEvent(event);
}

QList<TStatusLine> TZadVerifyForm::RightBlockLines(const TVersionControl& version)
{
    const QString updated = FormatRocDate(QStringLiteral("%1%2")
                                              .arg(version.ProductVersionRelease(), 3, 10, QLatin1Char('0'))
                                              .arg(version.ProductVersionBuild(), 4, 10, QLatin1Char('0')),
                                          QString());
    const QColor black = VclColor::Black;
    const QColor blue = VclColor::Blue;
    // clang-format off
    return {
        {QStringLiteral("主辦機關：（由發行單位填寫）"), black},
        {QStringLiteral("系統設計：（由發行單位填寫）"), black},
        {QStringLiteral("版　　本: %1.%2").arg(version.ProductVersionMajor())
             .arg(version.ProductVersionMinor(), 2, 10, QLatin1Char('0')), black},
        {QStringLiteral("軟體操作問題請洽軟體服務專線："), blue},
        {QStringLiteral("　申報期間電話：(00)0000-0000"), blue},
        {QStringLiteral("　非申報期間電話：(00)0000-0000"), blue},
        {QStringLiteral("　傳真：(00)0000-0000"), black},
        {QStringLiteral("　電子郵件：support@example.com"), black},
        {QStringLiteral("網址: ") + portalAddress(), black},
        {QStringLiteral("更新日期: ") + updated, black},
        {QString(27, u' '), black},
        {QStringLiteral("稅務申報問題請洽各地區國稅局或分局(稽徵所)"), black},
        {QStringLiteral("各地區國稅局服務電話請見上列網址"), black},
    };
    // clang-format on
}

QList<TStatusLine> TZadVerifyForm::LeftBlockLines()
{
    const QColor black = VclColor::Black;
    const QColor red = VclColor::Red;
    const QString portal = portalAddress();
    // clang-format off
    return {
        {QStringLiteral("納稅人網路報稅注意事項："), black},
        {QStringLiteral("1.勿在不明的網站上報稅或下載報稅軟體，"), black},
        {QStringLiteral("   正確報稅網站為 ") + portal + QStringLiteral("。"), black},
        {QStringLiteral("2.報稅及機敏資料勿於安裝P2P共享軟體（如：Foxy、"), red},
        {QStringLiteral("   eMule、BitTorrent、BitComet等等數十種）的電腦"), red},
        {QStringLiteral("   環境中使用；並於報稅完成後，將個人報稅資料"), red},
        {QStringLiteral("   自電腦硬碟中移除，以確保個人資料安全。"), red},
        {QStringLiteral("3.勿在公眾電腦（如網咖）上報稅。"), black},
        {QStringLiteral("4.勿在未安裝防毒軟體、防火牆的電腦環境上報稅。"), black},
        {QStringLiteral("5.請隨時更新電腦上的修補程式及病毒碼，報稅前"), black},
        {QStringLiteral("   掃毒以確認電腦安全。"), black},
        {QStringLiteral("6.報稅後可至電子報稅系統（") + portal + QStringLiteral("）"), black},
        {QStringLiteral("   查詢資料上傳情形。"), black},
    };
    // clang-format on
}

QPoint TZadVerifyForm::StatusAnchor(const QSize& screenSize)
{
    return {screenSize.width() - 330, screenSize.height() - 280};
}

void TZadVerifyForm::PaintBackground(QPainter& painter, const QRect& client)
{
    painter.fillRect(client, Qt::white);
    painter.drawImage(QPoint(20, 20), imgLogo);
    StatusText(painter);
}

void TZadVerifyForm::StatusText(QPainter& painter)
{
    const QSize screenSize = screen() ? screen()->geometry().size() : QSize(1024, 768);
    const QPoint anchor = StatusAnchor(screenSize);
    painter.save();
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setFont(WinFont(kNewMingFontName, 13));
    const int ascent = painter.fontMetrics().ascent();
    const auto block = [&](const QList<TStatusLine>& lines, int x) {
        for (int i = 0; i < lines.size(); ++i) {
            const int y = anchor.y() + 17 * i - 50 + ascent;
            const TStatusLine& line = lines.at(i);
            // Drawn three times for a raised look.
            painter.setPen(VclColor::White);
            painter.drawText(x - 1, y - 1, line.text);
            painter.setPen(VclColor::Silver);
            painter.drawText(x + 1, y + 1, line.text);
            painter.setPen(line.color);
            painter.drawText(x, y, line.text);
        }
    };
    block(RightBlockLines(m_dm.VersionControl1), anchor.x());
    block(LeftBlockLines(), anchor.x() - 420);
    painter.restore();
}

void TZadVerifyForm::N3Click()
{
    // Every run starts in the installation root.
    if (!OpenDialog1.InitialDir.isEmpty())
        OpenDialog1.InitialDir = IncludeBackslash(InstallationRoot());
    const QString chosen =
        CurrentPrompter().chooseOpenFile(OpenDialog1.Title, OpenDialog1.InitialDir, OpenDialog1.Filter);
    if (chosen.isEmpty())
        return;
    m_verification->Run().Run(chosen);
}

void TZadVerifyForm::Print1Click() { OpenPrintConsole(this, m_dm); }

void TZadVerifyForm::N6Click()
{
    ShowInfoMsg(QStringLiteral("請按下 ok 鍵，至電子報繳稅網站下載使用說明help檔參閱"));
    Platform::OpenInDefaultProgram(StartupSettings().HelpURL); // nothing is reported when it cannot be opened
}

void TZadVerifyForm::N7Click()
{
    if (m_versionWindow)
        m_versionWindow->exec();
}

void TZadVerifyForm::Exit1Click() { close(); }

void TZadVerifyForm::displayErrorMsg(const QString& msg) { CurrentPrompter().showMessageBoard(msg); }
