/*
 * Runs the printing console: a dialog that reads one filing file and then saves, previews or
 * prints its label and delivery note. A print button goes through printButtonClick, PreviewPrint
 * and PrintDispatch, which settle printer, password and case type before printForm or the core's
 * WritePdf produces the output. Reading and preparing are left to m_core, while preview and direct
 * printing share PrintPreparedReports for drawing. The print buttons stay disabled until a read
 * succeeds and are disabled again whenever the window is shown or another file is about to be
 * chosen.
 */
#include "VerifyPrint.h"

#include "controls/GradBtn.h"
#include "controls/WinFonts.h"
#include "reports/ReportPdf.h"
#include "services/AppError.h"
#include "services/CommandEdge.h"
#include "services/Prompter.h"
#include "services/VerifyLIB.h"
#include "services/ui/FileHistory.h"
#include "services/ui/QtPrompter.h"
#include "unitPassWdSetUp.h"
#include "verify/DmPage.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

const QString kNoPrinter = QStringLiteral("【您的電腦目前沒有任何印表機之作業環境，無法執行列印作業】");

// The parent owns the button; the object name lets it be found by name.
TGradBtn* gradButton(const QString& name, const QString& text, TGradScheme scheme, const QRect& geometry,
                     QWidget* parent)
{
    auto* button = new TGradBtn(text, scheme, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    return button;
}

// Margins are zero because the forms are drawn on the whole sheet, not inside a printable area.
// The size is given upright and the orientation turns it: A4 landscape becomes 297 by 210 mm.
QPageLayout formPageLayout(const TPreparedReport& report)
{
    const QPageSize::PageSizeId id = [&] {
        switch (report.PaperSize) {
        case TPaperSize::A3:
            return QPageSize::A3;
        case TPaperSize::A5:
            return QPageSize::A5;
        case TPaperSize::Letter:
            return QPageSize::Letter;
        case TPaperSize::Legal:
            return QPageSize::Legal;
        // A4 leaves the switch for the last return, which also serves as the fallback for a value
        // not listed.
        case TPaperSize::A4:
            break;
        }
        return QPageSize::A4;
    }();
    return QPageLayout(QPageSize(id),
                       report.Orientation == TPageOrientation::Landscape ? QPageLayout::Landscape
                                                                         : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0));
}

} // namespace

TRadioGroup::TRadioGroup(const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent), m_group(new QButtonGroup(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 4, 6, 4);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), this);
        button->setObjectName(QStringLiteral("item%1").arg(i));
        // The position in `items` becomes the button's id, so checkedId() is the item index
        // without any table.
        m_group->addButton(button, i);
        layout->addWidget(button);
    }
    SetItemIndex(0);
    // idClicked follows a click, not setChecked, so SetItemIndex changes the choice without
    // emitting clicked().
    connect(m_group, &QButtonGroup::idClicked, this, [this] { emit clicked(); });
}

int TRadioGroup::ItemIndex() const { return m_group->checkedId(); }

// An index without a button leaves the present choice as it is.
void TRadioGroup::SetItemIndex(int index)
{
    if (QAbstractButton* button = m_group->button(index))
        button->setChecked(true);
}

// Null when no item has this index.
QRadioButton* TRadioGroup::Item(int index) const { return qobject_cast<QRadioButton*>(m_group->button(index)); }

TVerifyPrinter::TVerifyPrinter(TdmAllPages& dm, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_core(dm), m_printer(new QPrinter(QPrinter::HighResolution))
{
    setObjectName(QStringLiteral("VerifyPrinter"));
    setWindowTitle(QStringLiteral("營利事業所得稅結(決)算審核作業【媒體申報列印】報表列印"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Taller than the design by the line that names the file read.
    setFixedSize(520, 371);
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, QColor(182, 201, 188));
    setPalette(ground);
    setFont(WinFont(kMingFontName, 15));

    rgCaseType =
        new TRadioGroup(QStringLiteral("列印選項"), {QStringLiteral("結算案件"), QStringLiteral("決算案件")}, this);
    rgCaseType->setObjectName(QStringLiteral("rgCaseType"));
    rgCaseType->setGeometry(12, 8, 150, 84);
    // The items must stay in the order of TPrnType (PDF 0, preview 1, direct 2), because the item
    // index is cast to that type and compared with it.
    rgPrnType =
        new TRadioGroup(QStringLiteral("列印方式"),
                        {QStringLiteral("另存PDF檔"), QStringLiteral("預覽列印"), QStringLiteral("直接列印")}, this);
    rgPrnType->setObjectName(QStringLiteral("rgPrnType"));
    rgPrnType->setGeometry(180, 8, 150, 108);
    rgPrnPage =
        new TRadioGroup(QStringLiteral("列印份數"), {QStringLiteral("一式一份"), QStringLiteral("一式二份")}, this);
    rgPrnPage->setObjectName(QStringLiteral("rgPrnPage"));
    rgPrnPage->setGeometry(348, 8, 160, 84);
    // Shares its place with rgPrnPage. rgPrnTypeClick shows at most one of the two.
    rgPdfPassWd =
        new TRadioGroup(QStringLiteral("PDF檔案加密"), {QStringLiteral("加密"), QStringLiteral("不加密")}, this);
    rgPdfPassWd->setObjectName(QStringLiteral("rgPdfPassWd"));
    rgPdfPassWd->setGeometry(348, 8, 160, 84);
    // Index 1 is "not encrypted", so a password is asked for only after the user chooses
    // encryption; PrintDispatch tests for index 0.
    rgPdfPassWd->SetItemIndex(1);
    rgPdfPassWd->hide();

    // Every button has an access key of its own.
    OpenFileBtn = gradButton(QStringLiteral("OpenFileBtn"), QStringLiteral("　 讀　　　　　　　　　　檔 &Open"),
                             TGradScheme::VersionCheck, QRect(12, 124, 496, 38), this);
    btn8 = gradButton(QStringLiteral("btn8"), QStringLiteral(" 媒         體         外         標         籤 &Label"),
                      TGradScheme::VersionCheck, QRect(12, 166, 496, 38), this);
    btn9 =
        gradButton(QStringLiteral("btn9"), QStringLiteral("  媒     體     檔     案     遞     送     單 &Delivery"),
                   TGradScheme::VersionCheck, QRect(12, 208, 496, 38), this);
    AllPrintBtn =
        gradButton(QStringLiteral("AllPrintBtn"), QStringLiteral("　　 全　　　　部　　　　列　　　　印 &AllPrint"),
                   TGradScheme::VersionCheck, QRect(12, 250, 496, 38), this);
    GradBtn1 = gradButton(QStringLiteral("GradBtn1"), QStringLiteral("　 結　　　　　　　　　　束 &Close"),
                          TGradScheme::Close, QRect(12, 296, 496, 38), this);
    // Lies below the visible client area, as designed. Hidden, so that Alt+C belongs to GradBtn1 alone: two
    // buttons with one access key take turns at the focus instead of closing the window.
    CloseBtn = gradButton(QStringLiteral("CloseBtn"), QStringLiteral("　 結　　　　　　　　　　束 &Close"),
                          TGradScheme::Close, QRect(12, 386, 496, 38), this);
    CloseBtn->hide();

    lblFileName = new QLabel(this);
    lblFileName->setObjectName(QStringLiteral("lblFileName"));
    lblFileName->setGeometry(12, 340, 496, 24);
    lblFileName->setFrameShape(QFrame::StyledPanel);
    lblFileName->setFrameShadow(QFrame::Sunken);
    lblFileName->setAutoFillBackground(true);
    QPalette field = lblFileName->palette();
    field.setColor(QPalette::Window, Qt::white);
    lblFileName->setPalette(field);
    showLoadedFile({});

    // Called at each direct print rather than once here, so a printer installed while the window
    // is open is noticed.
    InstalledPrinters = [] { return QPrinterInfo::availablePrinterNames(); };

    connect(rgPrnType, &TRadioGroup::clicked, this, &TVerifyPrinter::rgPrnTypeClick);
    connect(OpenFileBtn, &QPushButton::clicked, this, AtCommandEdge(this, &TVerifyPrinter::OpenFileBtnClick));
    connect(btn8, &QPushButton::clicked, this, AtCommandEdge(this, &TVerifyPrinter::btn8Click));
    connect(btn9, &QPushButton::clicked, this, AtCommandEdge(this, &TVerifyPrinter::btn9Click));
    connect(AllPrintBtn, &QPushButton::clicked, this, AtCommandEdge(this, &TVerifyPrinter::AllPrintBtnClick));
    connect(GradBtn1, &QPushButton::clicked, this, &TVerifyPrinter::CloseBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TVerifyPrinter::CloseBtnClick);
    setPrintButtonsEnabled(false);
}

// QPrinter is not a QObject, so no parent deletes it.
TVerifyPrinter::~TVerifyPrinter() { delete m_printer; }

// The console object is kept between openings, so each showing drops the state of the previous
// one: a file has to be read again before printing. The radio choices survive, which is why the
// visibility of the option groups is worked out anew from them.
void TVerifyPrinter::showEvent(QShowEvent* event)
{
    CheckAllPrint = false;
    setPrintButtonsEnabled(false);
    showLoadedFile({});
    rgPrnTypeClick();
    QDialog::showEvent(event);
}

void TVerifyPrinter::setPrintButtonsEnabled(bool enabled)
{
    btn8->setEnabled(enabled);
    btn9->setEnabled(enabled);
    AllPrintBtn->setEnabled(enabled);
}

// Copies matter to direct printing alone and encryption to PDF alone; a preview hides both groups.
// PrintDispatch relies on this visibility when it decides whether to ask for a password.
void TVerifyPrinter::rgPrnTypeClick()
{
    const int kind = rgPrnType->ItemIndex();
    rgPrnPage->setVisible(kind == static_cast<int>(TPrnType::Direct));
    rgPdfPassWd->setVisible(kind == static_cast<int>(TPrnType::Pdf));
}

void TVerifyPrinter::OpenFileBtnClick()
{
    // The former data is given up before the file dialog opens, so the buttons and the label are
    // reset with it. Cancelling the dialog therefore leaves no file loaded.
    if (m_dm.sfX01.Active())
        m_dm.sfX01.Close();
    setPrintButtonsEnabled(false);
    showLoadedFile({});
    const QString chosen = CurrentPrompter().chooseOpenFile(QString(), FileHistory::OpenDialogFolder(),
                                                            QStringLiteral("*.X01|*.X01|*.*|*.*"));
    if (chosen.isEmpty())
        return;
    // Remembered before the read, so a file that then fails to load is in the history too.
    FileHistory::RememberChosenFile(chosen);
    try {
        // False means the number prompt was cancelled or refused: no message follows and the print
        // buttons stay disabled.
        if (m_core.ReadFilingFile(chosen)) {
            setPrintButtonsEnabled(true);
            showLoadedFile(chosen);
        }
    } catch (const EAppError& error) {
        ShowExceptionBox(error.Text());
    }
}

// An empty name shows the "nothing read" text. Otherwise the detail count is taken from m_core, so
// this must be called after the read that set it.
void TVerifyPrinter::showLoadedFile(const QString& file)
{
    m_loadedFile = file;
    if (file.isEmpty()) {
        lblFileName->setText(QStringLiteral(" 尚未讀取檔案"));
        lblFileName->setToolTip(QString());
        return;
    }
    const QString path = QDir::toNativeSeparators(file);
    const QString prefix = QStringLiteral(" 已讀取：");
    const QString count = QStringLiteral("（明細 %1 筆）").arg(m_core.IntCnt);
    const QFontMetrics metrics(lblFileName->font());
    // The path gets what the fixed texts leave, less 6 pixels to spare: with 494 pixels inside the
    // frame and 180 for prefix and count, 308 remain. Eliding in the middle keeps the start of the
    // path and the file name readable, and the tooltip holds the whole path.
    const int room = lblFileName->contentsRect().width() - 6 - metrics.horizontalAdvance(prefix + count);
    lblFileName->setText(prefix + metrics.elidedText(path, Qt::ElideMiddle, room) + count);
    lblFileName->setToolTip(path);
}

void TVerifyPrinter::btn8Click() { printButtonClick(TPrintPage::Label); }

void TVerifyPrinter::btn9Click() { printButtonClick(TPrintPage::Note); }

void TVerifyPrinter::AllPrintBtnClick() { printButtonClick(TPrintPage::All); }

void TVerifyPrinter::CloseBtnClick() { close(); }

void TVerifyPrinter::printButtonClick(TPrintPage page)
{
    // A PDF or a preview needs no printer; only direct printing does.
    if (rgPrnType->ItemIndex() == static_cast<int>(TPrnType::Direct) && InstalledPrinters().isEmpty()) {
        ShowErrorMsg(kNoPrinter);
        return;
    }
    // Catches what PreviewPrint raises before a form is begun, such as a report folder that cannot
    // be made.
    RunShowingErrors([&] { PreviewPrint(page); });
}

void TVerifyPrinter::PreviewPrint(TPrintPage isPage)
{
    // The report folder is made for each kind of output, previews and direct printing included, so
    // a folder that cannot be created stops those as well.
    sRPTPath = m_core.ReportFolder();
    if (rgPrnType->ItemIndex() != static_cast<int>(TPrnType::Direct)) {
        PrintDispatch(isPage);
        return;
    }
    // The dialog works on m_printer itself, so the printer and settings chosen are the ones
    // printForm draws with. Rejecting it prints nothing.
    QPrintDialog dialog(m_printer, this);
    dialog.setObjectName(QStringLiteral("PrintDialog1"));
    if (dialog.exec() == QDialog::Accepted)
        PrintDispatch(isPage);
}

void TVerifyPrinter::PrintDispatch(TPrintPage isPage)
{
    // The visibility test matters: "encrypt" may still be selected from an earlier PDF while the
    // group is hidden for a preview or direct print, and no password must be asked for then.
    const bool encrypt = rgPdfPassWd->isVisible() && rgPdfPassWd->ItemIndex() == 0;
    // Asked once, ahead of the forms, so both forms of an "all" request share the answer. Without
    // encryption the answer is an empty text, which differs from the cancelled case that ends
    // here.
    const std::optional<QString> password = TVerifyPrintCore::AskPassword(encrypt);
    if (!password)
        return;
    // Must be set before any form is prepared, since PrepareLabel passes CaseType to the heading.
    m_core.CaseType = rgCaseType->ItemIndex() == 1 ? TCaseType::Final : TCaseType::Settlement;

    if (isPage == TPrintPage::All && rgPrnType->ItemIndex() == static_cast<int>(TPrnType::Pdf)) {
        // Both forms into one file; an error in either form leaves no file.
        btn8->setEnabled(false);
        // PrepareForms lets pending events run, so a click on one of these two buttons could
        // otherwise start a second output in the middle of this one.
        btn9->setEnabled(false);
        // Errors derived from EAppError or std::exception end inside this call, so the two buttons
        // are enabled again after a failure too.
        const bool done = RunShowingErrors([&] { m_core.WritePdf(TPrintPage::All, *password); });
        btn8->setEnabled(true);
        btn9->setEnabled(true);
        Q_UNUSED(done);
        return;
    }
    // Preview and direct printing handle the forms one after the other, as two previews or two
    // print jobs. printForm shows its own errors, so a label that fails does not keep the note
    // from being made.
    if (isPage == TPrintPage::All) {
        printForm(TPrintPage::Label, *password, btn8);
        CurrentPrompter().processEvents();
        printForm(TPrintPage::Note, *password, btn9);
        CurrentPrompter().processEvents();
        return;
    }
    printForm(isPage, *password, isPage == TPrintPage::Label ? btn8 : btn9);
}

// Expects Label or Note, for which PrepareForms returns exactly one form; the titles and document
// names below also tell only these two apart. The button passed in is disabled for as long as its
// form is being produced.
void TVerifyPrinter::printForm(TPrintPage page, const QString& pdfPW, TGradBtn* button)
{
    button->setEnabled(false);
    // Errors are shown: otherwise the user would take a form for made that never was.
    RunShowingErrors([&] {
        switch (static_cast<TPrnType>(rgPrnType->ItemIndex())) {
        case TPrnType::Pdf:
            m_core.WritePdf(page, pdfPW);
            break;
        case TPrnType::Preview: {
            const QList<TPreparedReport> forms = m_core.PrepareForms(page);
            // A printer of its own, so that changes made in the preview do not reach m_printer.
            QPrinter printer(QPrinter::HighResolution);
            printer.setPageLayout(formPageLayout(forms.first()));
            QPrintPreviewDialog preview(&printer, this);
            preview.setObjectName(QStringLiteral("PrintPreview"));
            // Large enough to read a label: most of the screen, the page as wide as the window.
            if (const QScreen* s = screen()) {
                const QRect area = s->availableGeometry();
                // On a free area of 1920 by 1040 the preview becomes 1536 by 936 and is moved to
                // 192, 52 from the area's corner, which centres it.
                preview.resize(area.width() * 4 / 5, area.height() * 9 / 10);
                preview.move(area.center() - preview.rect().center());
            }
            if (auto* pages = preview.findChild<QPrintPreviewWidget*>())
                pages->fitToWidth();
            preview.setWindowTitle(page == TPrintPage::Label ? QStringLiteral("媒體外標籤")
                                                             : QStringLiteral("媒體檔案遞送單"));
            // The preview may ask for painting more than once, for instance after a change of page
            // setup. `forms` is captured by reference, which holds because exec() returns before
            // the list goes out of scope.
            connect(&preview, &QPrintPreviewDialog::paintRequested, this,
                    [this, &forms](QPrinter* target) { LastPaintedPages = PrintPreparedReports(*target, forms); });
            preview.exec();
            break;
        }
        case TPrnType::Direct: {
            const QList<TPreparedReport> forms = m_core.PrepareForms(page);
            // Index 1 is the "two copies" item. The number set here replaces one entered in the
            // print dialog, which has been closed by now.
            LastCopies = rgPrnPage->ItemIndex() == 1 ? 2 : 1;
            m_printer->setCopyCount(LastCopies);
            m_printer->setDocName(page == TPrintPage::Label ? QStringLiteral("媒體外標籤")
                                                            : QStringLiteral("媒體檔案遞送單"));
            LastPaintedPages = PrintPreparedReports(*m_printer, forms);
            break;
        }
        }
    });
    // Reached after a shown error as well, because RunShowingErrors has already caught it.
    button->setEnabled(true);
}

// Draws all pages of all forms as one print job and returns how many were drawn. A label of one
// page and a note of two make one begin(), two newPage() calls and a result of 3. Raises EAppError
// when the printer cannot be started.
int TVerifyPrinter::PrintPreparedReports(QPrinter& printer, const QList<TPreparedReport>& forms)
{
    if (forms.isEmpty())
        return 0;
    // Puts the origin at the corner of the paper instead of the printable area, matching the zero
    // margins of formPageLayout.
    printer.setFullPage(true);
    printer.setPageLayout(formPageLayout(forms.first()));
    QPainter painter;
    int painted = 0;
    for (const TPreparedReport& report : forms) {
        for (int page = 0; page < report.PageCount(); ++page) {
            // The painter is started at the first page, so forms without pages start no print job.
            // The first layout had to be set before begin().
            if (painted == 0) {
                if (!painter.begin(&printer))
                    RaiseAppError(QStringLiteral("無法開始列印：") + printer.printerName());
            } else {
                // The layout has to be set before newPage() to apply to the page being started;
                // this lets forms of different size or orientation share a job.
                printer.setPageLayout(formPageLayout(report));
                printer.newPage();
            }
            // Measured anew for each page, because the layout may just have changed. The form is
            // fitted to the full sheet in device pixels, counted from its corner.
            const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
            PaintPreparedPage(painter, report, page, QRectF(QPointF(0, 0), paper.size()));
            ++painted;
        }
    }
    // Not active when there was no page to draw.
    if (painter.isActive())
        painter.end();
    return painted;
}

void OpenPrintConsole(QWidget* parent, TdmAllPages& dm)
{
    // The pointer becomes null when the window is destroyed, for example along with its parent,
    // and the next call makes a new one. While the window lives it is reused, and `dm` and
    // `parent` of later calls have no effect.
    static QPointer<TVerifyPrinter> console;
    if (!console)
        console = new TVerifyPrinter(dm, parent);
    // Done at each opening, since the current prompter may have been exchanged in between. A
    // prompter of another type is left as it is.
    if (auto* windowed = dynamic_cast<QtPrompter*>(&CurrentPrompter()))
        InstallPdfPasswordWindow(*windowed);
    // Blocks until the window is closed. Closing hides it without deleting it, so the next opening
    // goes through showEvent again.
    console->exec();
}
