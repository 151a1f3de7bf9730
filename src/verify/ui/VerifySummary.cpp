/*
 * Runs several verifications without a stop for each message and lists their outcomes in one
 * window. TBatchPrompter stands between a run and the prompter it wraps: plain messages go into
 * the row last given to StartFile, questions go through to the user, and a cancel is held in
 * m_stop across files. EndBatch has to follow the last file, because closeWait leaves the wait
 * window up until a cancel. TfrmVerifySummary then copies the rows, shows them through
 * SummaryLineOf and replays a row's report through CurrentPrompter(), which must no longer be the
 * batch prompter, as that one shows neither lists nor boards.
 */
#include "VerifySummary.h"

#include "controls/WinFonts.h"
#include "services/AppError.h"
#include "services/StartupSettings.h"
#include "services/UserFile.h"
#include "services/VerifyLIB.h"
#include "services/ui/FileHistory.h"
#include "services/ui/QtPrompter.h"
#include "services/ui/WindowPlacement.h"
#include "verify/ui/unitGetVan.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
const QString kCrLf = QStringLiteral("\r\n");
} // namespace

// The path is put in the platform's separators here, so the table and the CSV show the same form.
// The three-argument overload is not given the hash, which is why it is filled in afterwards.
TSummaryLine SummaryLineOf(const TVerifySummaryRow& row)
{
    TSummaryLine line = SummaryLineOf(QDir::toNativeSeparators(row.file), row.report, row.verified);
    line.sha256 = row.sha256;
    return line;
}

QString OutcomeText(const TVerifySummaryRow& row) { return SummaryOutcomeText(SummaryLineOf(row).outcome); }

// The last call takes a list of TSummaryLine and so picks the other overload; it is not a
// recursion. The lines keep the order of the rows.
QByteArray SummaryCsv(const QList<TVerifySummaryRow>& rows)
{
    QList<TSummaryLine> lines;
    for (const TVerifySummaryRow& row : rows)
        lines.append(SummaryLineOf(row));
    return SummaryCsv(lines);
}

int TBatchPrompter::messageBox(const QString& text, const QString& caption, unsigned flags)
{
    // Questions still need an answer; a plain message becomes part of the summary.
    if ((flags & MB::ButtonMask) != MB::Ok)
        return m_inner.messageBox(text, caption, flags);
    // Without a row the text is dropped. The caption is not kept in either case, and the run gets
    // MR::Ok at once, as if the user had confirmed the box.
    if (m_row)
        m_row->messages.append(text);
    return MR::Ok;
}

std::optional<QString> TBatchPrompter::askTaxRegistrationNumber()
{
    m_inner.closeWait(); // the prompt is not hidden behind it
    // Only a QtPrompter has a number window whose title can be set. With another prompter, or
    // before StartFile has set a row, the question is asked without a file name.
    auto* windowed = dynamic_cast<QtPrompter*>(&m_inner);
    if (!windowed || !m_row)
        return m_inner.askTaxRegistrationNumber();
    TfrmGetVan& prompt = windowed->getVanWindow();
    prompt.SetFileName(QFileInfo(m_row->file).fileName());
    const std::optional<QString> number = m_inner.askTaxRegistrationNumber();
    // The window is used again for later questions, so the name is taken off whether a number was
    // given or not. An empty name brings back the plain title and size.
    prompt.SetFileName(QString());
    return number;
}

QString TBatchPrompter::chooseOpenFile(const QString& caption, const QString& folder, const QString& filter)
{
    return m_inner.chooseOpenFile(caption, folder, filter);
}

QString TBatchPrompter::chooseSaveFile(const QString& caption, const QString& proposedPath, const QString& filter)
{
    return m_inner.chooseSaveFile(caption, proposedPath, filter);
}

void TBatchPrompter::showWait(const QString& text)
{
    // A cancel pressed during one file stops the batch after it, even though the next wait text starts afresh.
    m_stop = m_stop || m_inner.waitCancelled();
    // With FileLine "A" and text "B" the window shows A above B; with an empty FileLine it shows B
    // alone, without a blank first line.
    m_inner.showWait(FileLine.isEmpty() ? text : FileLine + u'\n' + text);
    // Set again at each new text, since a run may have switched cancelling off through
    // setWaitCancellable, and the batch has to stay cancellable.
    m_inner.setWaitCancellable(true);
}

void TBatchPrompter::updateWait(const QString& text)
{
    m_inner.updateWait(FileLine.isEmpty() ? text : FileLine + u'\n' + text);
    m_inner.setWaitCancellable(true);
}

void TBatchPrompter::closeWait()
{
    // The window stays up between the steps and the files: closing and opening it again lost a click on 取消
    // whose press came before and whose release came after. It goes once the user interrupts.
    m_stop = m_stop || m_inner.waitCancelled();
    if (m_stop)
        m_inner.closeWait();
}

void TBatchPrompter::showMessageBoard(const QString&)
{
    // The report itself is in the run's result.
}

void TBatchPrompter::showErrorList(const ErrorListRequest&)
{
    // Kept in the run's result; shown from the summary.
}

TfrmVerifySummary::TfrmVerifySummary(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmVerifySummary"));
    setWindowTitle(QStringLiteral("審核結果摘要"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(WinFont(kMingFontName, 15));
    resize(760, 420);

    grdSummary = new QTableWidget(0, static_cast<int>(SummaryHeader().size()), this);
    grdSummary->setObjectName(QStringLiteral("grdSummary"));
    grdSummary->setHorizontalHeaderLabels(SummaryHeader());
    grdSummary->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdSummary->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdSummary->setSelectionMode(QAbstractItemView::SingleSelection);
    grdSummary->verticalHeader()->hide();
    grdSummary->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grdSummary->setToolTip(QStringLiteral("按兩下一列，顯示該檔案的審核結果"));
    // Activation is a double-click (or Enter) wherever the platform does not open items with one click.
    connect(grdSummary, &QTableWidget::cellActivated, this, [this](int row, int) { ShowDetails(row); });

    const QFont buttonFont = WinFont(kKaiFontName, 16, true);
    btnSave = new QPushButton(QStringLiteral("存       檔  &Save"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnClose = new QPushButton(QStringLiteral("結       束  &Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    for (QPushButton* b : {btnSave, btnClose}) {
        b->setFont(buttonFont);
        // QDialog lets Enter press an auto-default button. With that off, Enter on a row opens its
        // details and does not also save or close.
        b->setAutoDefault(false);
    }
    connect(btnSave, &QPushButton::clicked, this, &TfrmVerifySummary::btnSaveClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grdSummary, 1);
    layout->addLayout(buttons);
}

void TfrmVerifySummary::ShowSummary(const QList<TVerifySummaryRow>& rows)
{
    // Table row i shows m_rows[i], and ShowDetails relies on that. Sorting the table would open
    // the details of the wrong file unless the index were mapped back.
    m_rows = rows;
    // Going through zero rows discards the items of an earlier summary before the new ones are put
    // in.
    grdSummary->setRowCount(0);
    grdSummary->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const TVerifySummaryRow& row = rows.at(i);
        const QStringList cells = SummaryCells(SummaryLineOf(row));
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            // The path may be cut off when the window is narrow; the tooltip still gives it in
            // full.
            if (c == 0)
                item->setToolTip(cells.at(0));
            if (c == 3 || c == 4)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grdSummary->setItem(i, c, item);
        }
    }
    grdSummary->resizeColumnsToContents();
    grdSummary->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    if (!rows.isEmpty())
        grdSummary->selectRow(0);
    WindowPlacement::Restore(this);
    // Blocks until the window is closed, so the placement remembered next is the one the user
    // left.
    exec();
    WindowPlacement::Remember(this);
}

// Shows one kind of detail, the first that exists: the error list, then the message board, then
// the kept messages. The range check comes first because this is a public slot and the row indexes
// m_rows directly.
void TfrmVerifySummary::ShowDetails(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const TVerifySummaryRow& r = m_rows.at(row);
    if (r.report.errorList) {
        CurrentPrompter().showErrorList(*r.report.errorList);
        return;
    }
    if (r.report.messageBoard) {
        CurrentPrompter().showMessageBoard(*r.report.messageBoard);
        return;
    }
    // Messages are set apart by a blank line: "A" and "B" become "A\r\n\r\nB". A row without
    // messages, such as a file the batch never reached, shows its path and outcome instead, so the
    // box is not empty.
    const QString text = r.messages.isEmpty() ? QDir::toNativeSeparators(r.file) + kCrLf + OutcomeText(r)
                                              : r.messages.join(kCrLf + kCrLf);
    ShowInfoMsg(text);
}

void TfrmVerifySummary::btnSaveClick()
{
    // The name is appended directly, so the folder has to end with a separator.
    const QString proposed = FileHistory::OpenDialogFolder() + QStringLiteral("審核結果摘要.csv");
    const QString path =
        CurrentPrompter().chooseSaveFile(QStringLiteral("存檔"), proposed, QStringLiteral("CSV 檔案 *.csv|*.csv"));
    if (path.isEmpty())
        return;
    if (!FileHistory::ConfirmOverwrite(path))
        return;
    // Written from m_rows and not from the table's cells, so column widths and shortened display
    // have no effect on the file.
    const QByteArray bytes = SummaryCsv(m_rows);
    QString problem;
    if (!SaveWholeFile(path, bytes, problem)) {
        // Both values go into one arg call, so a "%2" that happens to be in the path is not taken
        // for a placeholder.
        ShowErrorMsg(QStringLiteral("無法寫入檔案:%1：%2").arg(QDir::toNativeSeparators(path), problem));
        return;
    }
    ShowInfoMsg(QStringLiteral("審核結果摘要已存檔：\r\n") + QDir::toNativeSeparators(path));
}
