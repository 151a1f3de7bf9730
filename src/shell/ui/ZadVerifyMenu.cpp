/*
 * Builds the main window and takes a filing file from a menu choice, a drop, the recent list or
 * the command line to a verification. VerifyFiles sorts what it is given and passes one file to
 * VerifyOne or several to VerifyBatch; the menu's own file choice goes straight to VerifyOne. Both
 * set m_verifying around the run, because events are still handled meanwhile and a second run
 * would use the same verification setup. The background is painted through a callback of the
 * client area, and one layout function, fed with the screen size, places both the logo and the
 * notices.
 */
#include "ZadVerifyMenu.h"

#include "controls/CDBCtrls.h"
#include "controls/WinFonts.h"
#include "formatdefs/TableDefinitions.h"
#include "reports/ui/VerifyPrint.h"
#include "services/CommandEdge.h"
#include "services/PIAWSWait.h"
#include "services/Platform.h"
#include "services/Prompter.h"
#include "services/StartupSettings.h"
#include "services/TAXFunSys.h"
#include "services/VerCtrls.h"
#include "services/VerifyLIB.h"
#include "services/ui/FileHistory.h"
#include "services/ui/WindowThreadPrompter.h"
#include "shell/ServiceAddresses.h"
#include "shell/ui/unitVeriVersion.h"
#include "verify/BaseLib.h"
#include "verify/ClassPageAB0.h"
#include "verify/DmPage.h"
#include "verify/VerifyRun.h"
#include "verify/ui/VerifySummary.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

namespace {
constexpr int kLogoMargin = 20;
constexpr int kLineHeight = 17;
// Both notice lists hold 13 entries. StatusBlocksRect takes its height from this number, so a line
// added to either list needs it raised.
constexpr int kLines = 13;

// The local files of a drag, or nothing when it carries anything else.
QStringList droppedFiles(const QMimeData* data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    // An address that is not a local file stays in the list as its text, so VerifyFiles can name
    // it among the items not found.
    for (const QUrl& url : data->urls())
        files.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    return files;
}

const QString kCaption =
    QStringLiteral("4.3 營利事業所得稅興建、營運及防治污染設備或技術適用投資抵減媒體申報審核主功能表");

// The configured help address comes first, the built-in one only when the setting is empty. It is
// read anew at each call, so a repaint shows the current setting.
QString portalAddress()
{
    const QString help = StartupSettings().HelpURL;
    return PortalAddressOf(help.isEmpty() ? TServiceAddresses().HelpURL() : help);
}
} // namespace

TZadClientArea::TZadClientArea(QWidget* parent) : QMdiArea(parent) { setObjectName(QStringLiteral("ClientArea")); }

// The scroll area's paint events are for its viewport, so the painter has to be opened on that and
// not on the widget itself. Without a callback the normal background is drawn.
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
    // A picture that fails to load leaves a null image. BackgroundLayout then returns early and
    // only the notices appear.
    imgLogo.load(QStringLiteral(":/pictures/logo.jpg"));

    // The access keys in brackets, added to the captions, open the menus with Alt; F10 opens the first.
    N1 = menuBar()->addMenu(QStringLiteral("　功能表選項　(&F)"));
    N1->setObjectName(QStringLiteral("N1"));
    N3 = N1->addAction(QStringLiteral("前  端  審  核 &Verify"), this, AtCommandEdge(this, &TZadVerifyForm::N3Click));
    N3->setObjectName(QStringLiteral("N3"));
    N1->addSeparator()->setObjectName(QStringLiteral("N4"));
    Print1 = N1->addAction(QStringLiteral("列  印  報  表  &Print"), this,
                           AtCommandEdge(this, &TZadVerifyForm::Print1Click));
    Print1->setObjectName(QStringLiteral("Print1"));
    N1->addSeparator()->setObjectName(QStringLiteral("N5"));
    mnuRecent = N1->addMenu(QStringLiteral("最  近  審  核  檔  案 &Recent"));
    mnuRecent->setObjectName(QStringLiteral("mnuRecent"));
    // The list is rebuilt at each opening, so files verified since the last one are in it.
    connect(mnuRecent, &QMenu::aboutToShow, this, &TZadVerifyForm::FillRecentMenu);
    FillRecentMenu();
    N1->addSeparator()->setObjectName(QStringLiteral("N8"));
    Exit1 = N1->addAction(QStringLiteral("離              開 &Exit"), this, &TZadVerifyForm::Exit1Click);
    Exit1->setObjectName(QStringLiteral("Exit1"));
    N2 = menuBar()->addMenu(QStringLiteral("　說　　明　(&H)"));
    N2->setObjectName(QStringLiteral("N2"));
    N6 = N2->addAction(QStringLiteral("使　用　說　明"), this, AtCommandEdge(this, &TZadVerifyForm::N6Click));
    N6->setObjectName(QStringLiteral("N6"));
    N7 = N2->addAction(QStringLiteral("版　本　說　明"), this, AtCommandEdge(this, &TZadVerifyForm::N7Click));
    N7->setObjectName(QStringLiteral("N7"));
    mnuManual =
        N2->addAction(QStringLiteral("操　作　手　冊"), this, AtCommandEdge(this, &TZadVerifyForm::ManualClick));
    mnuManual->setObjectName(QStringLiteral("mnuManual"));

    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, [this] { menuBar()->setActiveAction(N1->menuAction()); });

    setAcceptDrops(true);
    FormCreate();
}

// Defined here because the header only forward-declares TVerificationSetup, and the unique_ptr
// needs the complete type to delete it.
TZadVerifyForm::~TZadVerifyForm() = default;

// Has to run before any verification or TableDefinitions call, since both go through
// m_verification; the constructor calls it as its last step.
void TZadVerifyForm::FormCreate()
{
    m_verification = std::make_unique<TVerificationSetup>(m_dm);
    // A run beside the windows sets the caption from its own thread.
    m_verification->Run().SetCaption = [this](const QString& caption) {
        // Widgets may be changed only in the window's thread. A call from another thread is queued
        // there, and the lambda holds its own copy of the caption because it may run after the
        // caller has moved on.
        QMetaObject::invokeMethod(this, [this, caption] { setWindowTitle(caption); });
    };
}

const QJsonObject* TZadVerifyForm::TableDefinitions() const { return m_verification->Definitions(); }

// Switches DebugMode off in the shared settings at each show event, not just the first; coming
// back from the minimised state can send one too.
void TZadVerifyForm::showEvent(QShowEvent* event)
{
    MutableStartupSettings().DebugMode = false;
    QMainWindow::showEvent(event);
}

// The update date is put together from the release, padded to three digits, and the build, padded
// to four: 113 and 501 give 1130501. The minor version is padded to two digits, so 4 and 3 read
// 4.03.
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

// A screen of 1920 by 1080 gives (1590, 800). The offsets are fixed, so the notices keep their
// distance from the right and bottom edges.
QPoint TZadVerifyForm::StatusAnchor(const QSize& screenSize)
{
    return {screenSize.width() - 330, screenSize.height() - 280};
}

// For the anchor (1590, 800) the area starts at (1169, 749) and measures 752 by 223, which is 13
// lines of 17 pixels plus 2. The offsets 420 and 50 are used again in StatusText and have to
// change together with it.
QRect TZadVerifyForm::StatusBlocksRect(const QPoint& anchor)
{
    // The left block starts 420 left of the anchor, the right one ends at the screen's edge (330 right of it);
    // the raised look adds a pixel on every side.
    return QRect(anchor.x() - 420 - 1, anchor.y() - 50 - 1, 420 + 330 + 2, kLines * kLineHeight + 2);
}

// Works from sizes alone and paints nothing. On 1024 by 768 the notices start at y 437, which
// leaves a room of 407; a logo of 500 by 600 would run into them and is scaled to 339 by 407,
// ending 10 rows above.
TBackgroundLayout TZadVerifyForm::BackgroundLayout(const QSize& screenSize, const QSize& logoSize)
{
    TBackgroundLayout layout{QRect(QPoint(kLogoMargin, kLogoMargin), logoSize), StatusAnchor(screenSize)};
    const QRect blocks = StatusBlocksRect(layout.anchor);
    if (logoSize.isEmpty() || !layout.logo.intersects(blocks))
        return layout;
    // The notices keep their place on the screen; the logo shrinks to end above them. Where even that leaves too
    // little room (a very small screen) the logo keeps its size and the notices go below it.
    const int room = blocks.top() - kLogoMargin - 10;
    // A third of the logo's height is the least it may shrink to. On 640 by 480 the room is 119,
    // so a logo 400 high, which needs 133, keeps its size.
    if (room >= logoSize.height() / 3) {
        layout.logo.setSize(logoSize.scaled(logoSize.width(), room, Qt::KeepAspectRatio));
        return layout;
    }
    // Moves the anchor so that 10 free rows lie between logo and notices. With the logo's last row
    // at 419 and the notices at 149, the shift is 281 and they start at 430.
    layout.anchor.ry() += layout.logo.bottom() + 10 - blocks.top() + 1;
    return layout;
}

void TZadVerifyForm::PaintBackground(QPainter& painter, const QRect& client)
{
    painter.fillRect(client, Qt::white);
    // The whole screen is measured, not the client rectangle, so logo and notices stay where they
    // are when the window is resized. The fixed size serves only when the window has no screen.
    const QSize screenSize = screen() ? screen()->geometry().size() : QSize(1024, 768);
    const TBackgroundLayout layout = BackgroundLayout(screenSize, imgLogo.size());
    if (layout.logo.size() == imgLogo.size()) {
        painter.drawImage(layout.logo.topLeft(), imgLogo);
    } else {
        // Smooth scaling is costly, so the result is kept and made again only when the wanted size
        // changes.
        if (m_scaledLogo.size() != layout.logo.size())
            m_scaledLogo = imgLogo.scaled(layout.logo.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(layout.logo.topLeft(), m_scaledLogo);
    }
    StatusText(painter);
}

void TZadVerifyForm::StatusText(QPainter& painter)
{
    // Must be found the same way as in PaintBackground, or the notices would be placed for another
    // layout than the logo.
    const QSize screenSize = screen() ? screen()->geometry().size() : QSize(1024, 768);
    const QPoint anchor = BackgroundLayout(screenSize, imgLogo.size()).anchor;
    painter.save();
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setFont(WinFont(kNewMingFontName, 13));
    const int ascent = painter.fontMetrics().ascent();
    const auto block = [&](const QList<TStatusLine>& lines, int x) {
        for (int i = 0; i < lines.size(); ++i) {
            const int y = anchor.y() + kLineHeight * i - 50 + ascent;
            const TStatusLine& line = lines.at(i);
            // Drawn three times for a raised look.
            painter.setPen(VclColor::White);
            painter.drawText(x - 1, y - 1, line.text);
            painter.setPen(VclColor::Silver);
            painter.drawText(x + 1, y + 1, line.text);
            // The line's own colour comes last, to lie over the white and silver copies shifted by
            // one pixel.
            painter.setPen(line.color);
            painter.drawText(x, y, line.text);
        }
    };
    block(RightBlockLines(m_dm.VersionControl1), anchor.x());
    block(LeftBlockLines(), anchor.x() - 420);
    painter.restore();
}

// As long as InitialDir is not empty it is replaced by the folder from FileHistory before the
// dialog opens; an empty one is handed on as it is.
void TZadVerifyForm::N3Click()
{
    if (m_verifying)
        return;
    // The first run starts in the installation root, later ones in the folder last chosen.
    if (!OpenDialog1.InitialDir.isEmpty())
        OpenDialog1.InitialDir = FileHistory::OpenDialogFolder();
    const QString chosen =
        CurrentPrompter().chooseOpenFile(OpenDialog1.Title, OpenDialog1.InitialDir, OpenDialog1.Filter);
    // An empty name means nothing was chosen, so neither the folder nor the recent list changes.
    if (chosen.isEmpty())
        return;
    FileHistory::RememberChosenFile(chosen);
    VerifyOne(chosen);
}

// Callers check m_verifying first. RunBesideWindows must not return before the run is over: the
// lambda refers to the caller's file name, and the flag is cleared right after it.
void TZadVerifyForm::VerifyOne(const QString& file)
{
    m_verifying = true;
    FileHistory::AddRecentFile(file);
    RunBesideWindows(CurrentPrompter(), [&] { m_verification->Run().Run(file); });
    m_verifying = false;
}

void TZadVerifyForm::VerifyBatch(const QStringList& files)
{
    m_verifying = true;
    // One row per file is made before the first run. StartFile receives pointers to these rows, so
    // the list must not grow or shrink while the batch is running.
    QList<TVerifySummaryRow> rows;
    for (const QString& file : files)
        rows.append(TVerifySummaryRow{file, {}, {}, false, {}});
    {
        // The inner block ends the scope and then the batch prompter before the summary is shown,
        // in the reverse order of their creation.
        TBatchPrompter batch(CurrentPrompter());
        PrompterScope scope(batch);
        TVerificationRun& run = m_verification->Run();
        // A stop is looked at only between files. If it is requested during file 2 of 5, that file
        // still gets its report and hash once its run returns, and rows 3 to 5 stay marked as not
        // verified.
        for (qsizetype i = 0; i < rows.size() && !batch.StopRequested(); ++i) {
            TVerifySummaryRow& row = rows[i];
            batch.FileLine =
                QStringLiteral("第 %1 / %2 個檔案：%3").arg(i + 1).arg(rows.size()).arg(QFileInfo(row.file).fileName());
            batch.StartFile(&row);
            FileHistory::AddRecentFile(row.file);
            // The windows paint and answer at every step of the run, however long it takes.
            RunBesideWindows(batch, [&] { row.report = run.Run(row.file); });
            row.verified = true;
            // Computed after the run, so it describes the file as it is on disk at that moment.
            row.sha256 = FileSha256(row.file);
        }
        batch.StartFile(nullptr);
        batch.EndBatch();
    }
    // Cleared before the summary opens, so this flag no longer turns new files away while it is on
    // screen.
    m_verifying = false;
    SummaryWindow().ShowSummary(rows);
}

// Created at the first batch and used again for later ones; as a child of the main window it is
// deleted with it.
TfrmVerifySummary& TZadVerifyForm::SummaryWindow()
{
    if (!m_summary)
        m_summary = new TfrmVerifySummary(this);
    return *m_summary;
}

// Needs the exact word as first argument and at least one name after it, otherwise the list is
// empty. Relative names are resolved against the current folder: a.X01 started in C:/data becomes
// C:/data/a.X01.
QStringList TZadVerifyForm::FilesFromArguments(const QStringList& arguments)
{
    QStringList files;
    if (arguments.size() < 3 || arguments.at(1) != QStringLiteral("VorlaneSuccess"))
        return files;
    for (qsizetype i = 2; i < arguments.size(); ++i)
        files.append(QFileInfo(arguments.at(i)).absoluteFilePath());
    return files;
}

bool TZadVerifyForm::IsFilingFile(const QString& path)
{
    const QFileInfo info(path);
    // Only the part after the last dot counts: a.b.x01 passes, a.X01.bak does not. A folder named
    // like a filing file fails isFile.
    return info.isFile() && info.suffix().compare(QStringLiteral("X01"), Qt::CaseInsensitive) == 0;
}

// Files that arrive during a run are ignored here, not kept. A caller that wants them verified
// later has to ask IsVerifying first and hold them itself, as TQuarnelWindows does.
void TZadVerifyForm::VerifyFiles(const QStringList& files)
{
    // While files are verified no drop is taken (the pointer says so).
    if (files.isEmpty() || m_verifying)
        return;
    QStringList filings;
    QStringList missing;
    QStringList others;
    QStringList emptyFolders;
    for (const QString& file : files) {
        const QFileInfo info(file);
        // Folders are tested first, because IsFilingFile refuses them and they would otherwise end
        // up among the wrong files.
        if (info.isDir()) {
            // Its own filing files, in name order, without its subfolders.
            QStringList found;
            for (const QFileInfo& entry : QDir(file).entryInfoList(QDir::Files, QDir::Name))
                if (IsFilingFile(entry.absoluteFilePath()))
                    found.append(entry.absoluteFilePath());
            if (found.isEmpty())
                emptyFolders.append(QDir::toNativeSeparators(file));
            filings += found;
        } else if (!info.exists()) {
            missing.append(QDir::toNativeSeparators(file));
        } else if (!IsFilingFile(file)) {
            others.append(QDir::toNativeSeparators(file));
        } else {
            filings.append(file);
        }
    }
    QStringList notes;
    if (!missing.isEmpty())
        notes.append(QStringLiteral("找不到以下檔案，未進行審核：\r\n") + missing.join(QStringLiteral("\r\n")));
    if (!others.isEmpty())
        notes.append(QStringLiteral("只能審核副檔名為 .X01 的媒申檔案，以下項目不是媒申檔案，未進行審核：\r\n") +
                     others.join(QStringLiteral("\r\n")));
    if (!emptyFolders.isEmpty())
        notes.append(QStringLiteral("以下資料夾中沒有 .X01 檔案：\r\n") + emptyFolders.join(QStringLiteral("\r\n")));
    if (!notes.isEmpty())
        ShowErrorMsg(notes.join(QStringLiteral("\r\n\r\n")));
    // A folder given together with a file inside it names that file twice; the first mention
    // stays. Paths are compared as text, so two spellings of one file count as two.
    filings.removeDuplicates();
    if (filings.size() == 1)
        VerifyOne(filings.first());
    else if (filings.size() > 1)
        VerifyBatch(filings);
}

void TZadVerifyForm::FillRecentMenu()
{
    mnuRecent->clear();
    const QStringList files = FileHistory::RecentFiles();
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString file = files.at(i);
        QString shown = QDir::toNativeSeparators(file);
        // A single ampersand in a path would be taken as an access key mark and vanish from the
        // menu text.
        shown.replace(u'&', QStringLiteral("&&"));
        // The path is filled in last, so a percent sign followed by a digit in it is not mistaken
        // for a placeholder.
        QAction* action = mnuRecent->addAction(QStringLiteral("&%1  %2").arg(i + 1).arg(shown));
        action->setData(file);
        // The action is deleted at the next clear, so the lambda keeps its own copy of the path.
        // Going through VerifyFiles means a file deleted since is reported as not found.
        connect(action, &QAction::triggered, this, [this, file] {
            if (!m_verifying)
                VerifyFiles({file});
        });
    }
    if (files.isEmpty())
        mnuRecent->addAction(QStringLiteral("（無）"))->setEnabled(false);
}

void TZadVerifyForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (!m_verifying && !droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

// Asked again at each move, so the pointer also changes when a run starts or ends during the drag.
void TZadVerifyForm::dragMoveEvent(QDragMoveEvent* event)
{
    if (!m_verifying && !droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TZadVerifyForm::dropEvent(QDropEvent* event)
{
    // The list is copied out now because the event and its data are gone when the timer fires.
    // Whether a run is going on is checked by VerifyFiles at that later time.
    const QStringList files = droppedFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    // The dragging program waits for the drop to end: the verification runs after it.
    QTimer::singleShot(0, this, [this, files] { VerifyFiles(files); });
}

void TZadVerifyForm::Print1Click()
{
    // The console reads into the same data module as a verification that lets events run.
    if (!m_verifying)
        OpenPrintConsole(this, m_dm);
}

void TZadVerifyForm::N6Click()
{
    ShowInfoMsg(QStringLiteral("請按下 ok 鍵，至電子報繳稅網站下載使用說明help檔參閱"));
    Platform::OpenInDefaultProgram(StartupSettings().HelpURL); // nothing is reported when it cannot be opened
}

// Relies on ProgramFolder ending with a separator, since the rest is simply appended.
QString TZadVerifyForm::ManualPath() { return ProgramFolder() + QStringLiteral("manual/index.html"); }

// The two failures are kept apart: a missing manual asks for a new installation, while one that is
// there but cannot be opened is answered with its location.
void TZadVerifyForm::ManualClick()
{
    const QString manual = ManualPath();
    if (!QFileInfo(manual).isFile()) {
        ShowErrorMsg(QStringLiteral("找不到操作手冊檔案：\r\n") + QDir::toNativeSeparators(manual) +
                     QStringLiteral("\r\n請重新安裝本程式。"));
        return;
    }
    if (!Platform::OpenInDefaultProgram(manual))
        ShowInfoMsg(QStringLiteral("無法以預設程式開啟操作手冊，檔案存放於：\r\n") + QDir::toNativeSeparators(manual));
}

void TZadVerifyForm::N7Click()
{
    // Stays null until SetVersionWindow is called; the command does nothing before that.
    if (m_versionWindow)
        m_versionWindow->exec();
}

void TZadVerifyForm::Exit1Click() { close(); }

void TZadVerifyForm::displayErrorMsg(const QString& msg) { CurrentPrompter().showMessageBoard(msg); }
