/*
 * Shows the error list of one verification as text, with a table of its findings and the record of
 * the selected line beside it. ShowList replaces what an earlier list left, sizes the window and
 * runs it modally. The table goes through a sorting and filtering proxy, so a row on screen is led
 * back to its finding by the source role before its line is looked up or exported. Printing and
 * saving use the text as it was received, the CSV export the rows the proxy lets through. The main
 * areas are placed by hand, so each change of size has to run FormResize.
 */
#include "ErrorDia.h"

#include "controls/WinFonts.h"
#include "reports/RptVeriErrLst.h"
#include "services/AppError.h"
#include "services/CommandEdge.h"
#include "services/StartupSettings.h"
#include "services/UserFile.h"
#include "services/VerifyLIB.h"
#include "services/ui/FileHistory.h"
#include "services/ui/WindowPlacement.h"
#include "verify/ErrorListText.h"
#include "verify/SummaryTable.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Restores the cursor however printing ends.
struct WaitCursor
{
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack, so a copy would take off one more than was put on.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Marks a field the findings name, by a symbol as well as by its colour.
const QString kMarked = QStringLiteral("▶ ");
const QColor kMarkedColour(255, 224, 224);
const QString kAllCodes = QStringLiteral("全部");
} // namespace

void TFindingsModel::SetFindings(QList<ErrorListFinding> findings)
{
    // The reset tells the proxy and the view to drop the indexes they hold, which would otherwise
    // point into the old list.
    beginResetModel();
    m_findings = std::move(findings);
    endResetModel();
}

int TFindingsModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_findings.size());
}

int TFindingsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant TFindingsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_findings.size())
        return {};
    const ErrorListFinding& finding = m_findings.at(index.row());
    // The code and the source row are answered for any column, so a caller may ask whichever cell
    // of the row it has.
    if (role == kCodeRole)
        return finding.code;
    if (role == kSourceRole)
        return index.row();
    // Line numbers are sorted as numbers: 9 comes before 10, which as text would come after it.
    // Findings about the whole file have a negative line and so come first in ascending order. The
    // other columns sort by the text they show.
    if (role == kSortRole && index.column() == 1)
        return finding.line;
    if (role != Qt::DisplayRole && role != kSortRole)
        return {};
    switch (index.column()) {
    case 0:
        return finding.code;
    case 1:
        return finding.line < 0 ? QString() : QString::number(finding.line);
    case 2:
        return finding.field;
    default:
        return finding.text;
    }
}

QVariant TFindingsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QStringList names = {QStringLiteral("錯誤代號"), QStringLiteral("行號"), QStringLiteral("欄位"),
                                      QStringLiteral("說明")};
    return names.value(section);
}

TfrmErrorDialog::TfrmErrorDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmErrorDialog"));
    setWindowTitle(QStringLiteral("【 錯   誤   清   單 】ErrorList "));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // Qt's minimum size leaves out the window frame, so the frame is taken off the intended outer
    // size of 669 by 459.
    setMinimumSize(669 - kFrameWidth, 459 - kFrameHeight);

    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setObjectName(QStringLiteral("ErrorListSplit"));
    m_split->setChildrenCollapsible(false);
    Memo1 = new QPlainTextEdit(m_split);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    // Each line of the list stays one line on screen; ShowList relies on this when it fits the
    // window to the heading.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setFont(WinFont(kMingFontName, 16));

    const QFont buttonFont = WinFont(kKaiFontName, 16, true);
    const auto button = [&](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setFont(buttonFont);
        // Push buttons in a QDialog are auto-default, so Enter could otherwise press one of them,
        // such as printing.
        b->setAutoDefault(false);
        return b;
    };
    BitBtn1 = button("BitBtn1", QStringLiteral("列印錯誤清單 &Print"));
    BitBtn3 = button("BitBtn3", QStringLiteral("存       檔  &Save"));
    BitBtn2 = button("BitBtn2", QStringLiteral("結       束  &Close"));
    connect(BitBtn1, &QPushButton::clicked, this, AtCommandEdge(this, &TfrmErrorDialog::BitBtn1Click));
    connect(BitBtn3, &QPushButton::clicked, this, AtCommandEdge(this, &TfrmErrorDialog::BitBtn3Click));
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmErrorDialog::BitBtn2Click);

    // The findings beside the list, and below them the record of the line selected.
    m_findingsPanel = new QWidget(m_split);
    m_findingsPanel->setObjectName(QStringLiteral("FindingsPanel"));
    auto* panel = new QVBoxLayout(m_findingsPanel);
    panel->setContentsMargins(4, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    auto* codeLabel = new QLabel(QStringLiteral("錯誤代號："), m_findingsPanel);
    CodeFilter = new QComboBox(m_findingsPanel);
    CodeFilter->setObjectName(QStringLiteral("CodeFilter"));
    CodeFilter->setAccessibleName(QStringLiteral("錯誤代號篩選"));
    codeLabel->setBuddy(CodeFilter);
    ExportCsv = new QPushButton(QStringLiteral("匯出 CSV &Export"), m_findingsPanel);
    ExportCsv->setObjectName(QStringLiteral("ExportCsv"));
    ExportCsv->setAutoDefault(false);
    bar->addWidget(codeLabel);
    bar->addWidget(CodeFilter, 1);
    bar->addWidget(ExportCsv);
    panel->addLayout(bar);

    FindingsModel = new TFindingsModel(this);
    FindingsProxy = new QSortFilterProxyModel(this);
    FindingsProxy->setSourceModel(FindingsModel);
    FindingsProxy->setSortRole(TFindingsModel::kSortRole);
    // The filter compares the code itself and not the wording of the combo box, which differs for
    // findings without a code.
    FindingsProxy->setFilterRole(TFindingsModel::kCodeRole);
    FindingsProxy->setFilterKeyColumn(0);
    auto* vertical = new QSplitter(Qt::Vertical, m_findingsPanel);
    vertical->setChildrenCollapsible(false);
    FindingsView = new QTableView(vertical);
    FindingsView->setObjectName(QStringLiteral("FindingsView"));
    FindingsView->setAccessibleName(QStringLiteral("錯誤明細"));
    FindingsView->setModel(FindingsProxy);
    FindingsView->setSortingEnabled(true);
    FindingsView->sortByColumn(-1, Qt::AscendingOrder); // the list's own order until a heading is clicked
    FindingsView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FindingsView->setSelectionMode(QAbstractItemView::SingleSelection);
    FindingsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FindingsView->verticalHeader()->hide();
    FindingsView->horizontalHeader()->setStretchLastSection(true);
    auto* recordBox = new QWidget(vertical);
    auto* recordLayout = new QVBoxLayout(recordBox);
    recordLayout->setContentsMargins(0, 0, 0, 0);
    RecordTitle = new QLabel(recordBox);
    RecordTitle->setObjectName(QStringLiteral("RecordTitle"));
    RecordTitle->setWordWrap(true);
    RecordView = new QTableWidget(0, 2, recordBox);
    RecordView->setObjectName(QStringLiteral("RecordView"));
    RecordView->setAccessibleName(QStringLiteral("該行資料"));
    RecordView->setHorizontalHeaderLabels({QStringLiteral("欄位"), QStringLiteral("內容")});
    RecordView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RecordView->verticalHeader()->hide();
    RecordView->horizontalHeader()->setStretchLastSection(true);
    recordLayout->addWidget(RecordTitle);
    recordLayout->addWidget(RecordView, 1);
    panel->addWidget(vertical, 1);
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 1);

    // The first entry has no data, and the empty expression lets all rows through. A code is
    // escaped and tied to both ends, so choosing A1 does not bring up A10. An empty code is still
    // valid data and gives ^$, which matches just the findings without a code.
    connect(CodeFilter, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QVariant code = CodeFilter->itemData(index);
        FindingsProxy->setFilterRegularExpression(
            code.isValid()
                ? QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(code.toString()) + QLatin1Char('$'))
                : QRegularExpression());
    });
    // setModel gives the view a new selection model, so this has to come after it, and be made
    // again if the view ever gets another model.
    connect(FindingsView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { ShowRecordOf(current); });
    connect(ExportCsv, &QPushButton::clicked, this, AtCommandEdge(this, &TfrmErrorDialog::ExportCsvClick));

    ErrTitleCnt = 0;
    resize(680, 502);
    // A hidden window gets its resize event only when it is about to be shown, so the first layout
    // is made here.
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
    // Replaced together with the findings, so that a selected line is looked up in the filing this
    // list belongs to.
    m_recordAt = request.recordAt;
    FindingsModel->SetFindings(request.findings);
    // The column the user sorted the previous list by is dropped, and the new list starts in its
    // own order.
    FindingsView->sortByColumn(-1, Qt::AscendingOrder);
    // Clearing and refilling would report index changes and run the filter on a half-filled box.
    // The filter is therefore set by hand further down; without that, the previous list's code
    // would still hide rows.
    CodeFilter->blockSignals(true);
    CodeFilter->clear();
    CodeFilter->addItem(kAllCodes);
    QSet<QString> codes;
    // Codes are offered once, in the order they first turn up. The raw code goes along as item
    // data, since an empty one needs a wording of its own.
    for (const ErrorListFinding& finding : request.findings)
        if (!codes.contains(finding.code)) {
            codes.insert(finding.code);
            CodeFilter->addItem(finding.code.isEmpty() ? QStringLiteral("（無代號）") : finding.code, finding.code);
        }
    CodeFilter->blockSignals(false);
    FindingsProxy->setFilterRegularExpression(QRegularExpression());
    // A model reset clears the current row without a signal, so the record of the previous list
    // has to be taken away here.
    ShowRecordOf({});
    const bool withFindings = !request.findings.isEmpty();
    m_findingsPanel->setVisible(withFindings);
    // A remembered placement is used as it stands; the sizes below are worked out only when there
    // is none to restore.
    if (!WindowPlacement::Restore(this)) {
        // Wide enough for the heading (its lines down to the second rule), as far as the screen allows.
        const QFontMetrics metrics(Memo1->font());
        int heading = 0;
        int rules = 0;
        // Looks at no more than 16 lines and stops at the second rule. A line is measured before
        // it is tested, so that rule counts towards the width too.
        for (const QString& line : SplitTextLines(m_text).mid(0, 16)) {
            heading = std::max(heading, metrics.horizontalAdvance(line));
            if (line.trimmed().startsWith(QStringLiteral("====")) && ++rules == 2)
                break;
        }
        // What the text area needs beside the text: the vertical scroll bar, the frame and the
        // document margin on both sides, and 4 pixels to spare.
        const int chrome = Memo1->verticalScrollBar()->sizeHint().width() + 2 * Memo1->frameWidth() +
                           2 * int(Memo1->document()->documentMargin()) + 4;
        // A heading of 700 with 30 around it asks for 730, while one of 600 gives 630 and is
        // raised to 680. The findings then add their own width, and the screen limits the sum.
        int wanted = std::max(680, heading + chrome);
        const int memoWidth = wanted;
        if (withFindings)
            wanted += kFindingsWidth;
        if (QScreen* s = screen())
            wanted = std::min(wanted, s->availableGeometry().width() - kFrameWidth);
        resize(wanted, height());
        if (QScreen* s = screen())
            move(s->availableGeometry().center() - rect().center());
        // The text gets what it wanted but at most half. If it wanted 730, a window of 1500 is
        // split into 730 and 770, one of 1200 into 600 and 600.
        if (withFindings)
            m_split->setSizes({std::min(memoWidth, width() / 2), width() - std::min(memoWidth, width() / 2)});
    }
    exec();
    // exec returns when the window is closed, by whichever way, so the placement remembered is the
    // one the user left.
    WindowPlacement::Remember(this);
}

void TfrmErrorDialog::BitBtn1Click()
{
    try {
        // Made inside the try, so the cursor is already restored when the handler shows its
        // message.
        WaitCursor cursor;
        printErrLst(m_text, m_ban);
    } catch (const EAppError& e) {
        ShowErrorMsg(e.Text());
    }
}

void TfrmErrorDialog::BitBtn3Click()
{
    // The folder and the name are joined without a separator, so the folder has to end with one.
    // For the stem 12345678 the name proposed is 12345678_Error.TXT.
    const QString proposed = FileHistory::SaveDialogFolder(m_file) + m_ban + QStringLiteral("_Error.TXT");
    const QString path =
        CurrentPrompter().chooseSaveFile(QStringLiteral("存檔"), proposed, QStringLiteral("錯誤清單 *.TXT|*.TXT"));
    if (path.isEmpty())
        return;
    // A refusal ends the command; the file dialog is not offered again.
    if (!FileHistory::ConfirmOverwrite(path))
        return;
    try {
        // Saves the text as received and not what Memo1 holds, whose line ends were changed for
        // display. The result tells whether the encoding had to be changed, which the user must
        // know before passing the file on.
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

void TfrmErrorDialog::ShowRecordOf(const QModelIndex& current)
{
    // Emptied first, so that the returns below do not leave the fields of another line under the
    // new title. The table owns its items and deletes them with the rows.
    RecordView->setRowCount(0);
    if (!current.isValid()) {
        RecordTitle->clear();
        return;
    }
    // current belongs to the proxy, and its row number changes with sorting and filtering. The
    // source role gives the place in the full list.
    const int row = current.data(TFindingsModel::kSourceRole).toInt();
    const qint64 line = FindingsModel->Findings().at(row).line;
    if (line < 0) {
        RecordTitle->setText(QStringLiteral("此項錯誤關於整個檔案，不在某一行。"));
        return;
    }
    // The request may come without a lookup; that is treated like a line with no record, as
    // calling an empty function would throw.
    const std::optional<ErrorListRecord> record = m_recordAt ? m_recordAt(line) : std::nullopt;
    if (!record) {
        RecordTitle->setText(QStringLiteral("第 %1 行：沒有讀入的資料可顯示。").arg(line));
        return;
    }
    // Every field any finding of this line names.
    QSet<QString> named;
    // Goes through the full list and not the filtered rows, so a field is marked even when the
    // finding that names it is hidden at the moment. Field ids are compared in upper case on both
    // sides, and a finding without one marks nothing.
    for (const ErrorListFinding& finding : FindingsModel->Findings())
        if (finding.line == line && !finding.fieldId.isEmpty())
            named.insert(finding.fieldId.toUpper());
    RecordTitle->setText(QStringLiteral("第 %1 行：%2").arg(line).arg(record->card));
    RecordView->setRowCount(static_cast<int>(record->fields.size()));
    for (int i = 0; i < record->fields.size(); ++i) {
        const ErrorListRecord::Field& field = record->fields.at(i);
        const bool marked = named.contains(field.id.toUpper());
        auto* nameItem = new QTableWidgetItem(marked ? kMarked + field.title : field.title);
        auto* valueItem = new QTableWidgetItem(field.value);
        if (marked) {
            nameItem->setBackground(kMarkedColour);
            valueItem->setBackground(kMarkedColour);
            QFont bold = nameItem->font();
            bold.setBold(true);
            nameItem->setFont(bold);
        }
        RecordView->setItem(i, 0, nameItem);
        RecordView->setItem(i, 1, valueItem);
    }
    // Done last, as the width depends on the marks and the bold type of the names.
    RecordView->resizeColumnToContents(0);
}

void TfrmErrorDialog::ExportCsvClick()
{
    // The rows as the table shows them: in its order, with its filter.
    QList<ErrorListFinding> shown;
    // Starts from the proxy's rows and fetches the findings by source row, as ShowRecordOf does.
    // With a filter that matches nothing, the file has its heading alone.
    for (int row = 0; row < FindingsProxy->rowCount(); ++row)
        shown.append(
            FindingsModel->Findings().at(FindingsProxy->index(row, 0).data(TFindingsModel::kSourceRole).toInt()));
    const QString proposed = FileHistory::SaveDialogFolder(m_file) + m_ban + QStringLiteral("_Findings.csv");
    const QString path =
        CurrentPrompter().chooseSaveFile(QStringLiteral("匯出 CSV"), proposed, QStringLiteral("CSV 檔 *.csv|*.csv"));
    if (path.isEmpty())
        return;
    if (!FileHistory::ConfirmOverwrite(path))
        return;
    QString problem;
    if (!SaveWholeFile(path, CsvDocument(FindingsHeader(), FindingRows(m_file, m_ban, shown)), problem))
        ShowErrorMsg(problem);
    else
        ShowInfoMsg(QStringLiteral("錯誤明細已匯出：\r\n") + QDir::toNativeSeparators(path));
}

void TfrmErrorDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void TfrmErrorDialog::FormResize()
{
    // The text takes the outer height less 65, which leaves the buttons a strip of 65 -
    // kFrameHeight however tall the window is. The lower bound of 1 below keeps that height
    // positive.
    const int memoHeight = height() + kFrameHeight - 65;
    m_split->setGeometry(0, 0, width(), memoHeight);
    const int buttonHeight = std::max(1, height() - memoHeight);
    const int screenWidth = screen() ? screen()->geometry().width() : 1024;
    const int clientWidth = width();
    // Narrow windows get buttons of a fixed width. On a screen other than 800 wide, a client width
    // of 1000 is still fixed and 1001 is shared out; on one 800 wide, the change comes at 670.
    // Without a screen, 1024 is assumed.
    const bool fixed = (screenWidth == 800 && clientWidth < 670) || (screenWidth != 800 && clientWidth < 1001);
    if (fixed) {
        BitBtn1->setGeometry(1, memoHeight, 222, buttonHeight);
        BitBtn3->setGeometry(223, memoHeight, 222, buttonHeight);
        BitBtn2->setGeometry(439, memoHeight, 222, buttonHeight);
        return;
    }
    // For a width of 1001 a third is 333.67, rounded to 334, so the buttons begin at 1, 334 and
    // 668.
    const int w = static_cast<int>(std::nearbyint(clientWidth / 3.0)); // halves to even
    BitBtn1->setGeometry(1, memoHeight, w, buttonHeight);
    BitBtn3->setGeometry(w, memoHeight, w, buttonHeight);
    BitBtn2->setGeometry(2 * w, memoHeight, w, buttonHeight);
}
