#include "VerifySummary.h"

#include "controls/WinFonts.h"
#include "services/AppError.h"
#include "services/StartupSettings.h"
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
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
const QString kCrLf = QStringLiteral("\r\n");

QString csvField(const QString& text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    return u'"' + QString(text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}
} // namespace

QString OutcomeText(const TVerifySummaryRow& row)
{
    if (!row.verified)
        return QStringLiteral("未審核（已中斷）");
    switch (row.report.outcome) {
    case VerifyOutcome::Ok:
        return QStringLiteral("無誤");
    case VerifyOutcome::ContentErrors:
        return QStringLiteral("內容錯誤");
    case VerifyOutcome::FormatErrors:
        return QStringLiteral("格式錯誤");
    case VerifyOutcome::PrecheckFailed:
        return QStringLiteral("格式檢查未通過");
    case VerifyOutcome::WrongYear:
        return QStringLiteral("非本年度資料");
    case VerifyOutcome::Empty:
        return QStringLiteral("無任何資料");
    case VerifyOutcome::Bom:
        return QStringLiteral("含 BOM 符號");
    case VerifyOutcome::Undecodable:
        return QStringLiteral("非 UTF-8 編碼");
    case VerifyOutcome::Unreadable:
        return QStringLiteral("無法讀取");
    case VerifyOutcome::NeedsVan:
        return QStringLiteral("未輸入稅籍編號");
    }
    return {};
}

QString FindingCountText(const TVerifySummaryRow& row)
{
    if (row.verified && row.report.errorList)
        return QString::number(row.report.errorList->count);
    if (row.verified && row.report.outcome == VerifyOutcome::Ok)
        return QStringLiteral("0");
    return {};
}

QByteArray SummaryCsv(const QList<TVerifySummaryRow>& rows)
{
    QString text = QStringLiteral("檔案,統一編號,審核結果,錯誤筆數") + kCrLf;
    for (const TVerifySummaryRow& row : rows)
        text += QStringList{csvField(QDir::toNativeSeparators(row.file)), csvField(row.report.ban),
                            csvField(OutcomeText(row)), FindingCountText(row)}
                    .join(u',') +
                kCrLf;
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

int TBatchPrompter::messageBox(const QString& text, const QString& caption, unsigned flags)
{
    // Questions still need an answer; a plain message becomes part of the summary.
    if ((flags & MB::ButtonMask) != MB::Ok)
        return m_inner.messageBox(text, caption, flags);
    if (m_row)
        m_row->messages.append(text);
    return MR::Ok;
}

std::optional<QString> TBatchPrompter::askTaxRegistrationNumber()
{
    m_inner.closeWait(); // the prompt is not hidden behind it
    auto* windowed = dynamic_cast<QtPrompter*>(&m_inner);
    if (!windowed || !m_row)
        return m_inner.askTaxRegistrationNumber();
    TfrmGetVan& prompt = windowed->getVanWindow();
    prompt.SetFileName(QFileInfo(m_row->file).fileName());
    const std::optional<QString> number = m_inner.askTaxRegistrationNumber();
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
    m_inner.showWait(FileLine.isEmpty() ? text : FileLine + u'\n' + text);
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

    grdSummary = new QTableWidget(0, 4, this);
    grdSummary->setObjectName(QStringLiteral("grdSummary"));
    grdSummary->setHorizontalHeaderLabels(
        {QStringLiteral("檔案"), QStringLiteral("統一編號"), QStringLiteral("審核結果"), QStringLiteral("錯誤筆數")});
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
    m_rows = rows;
    grdSummary->setRowCount(0);
    grdSummary->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const TVerifySummaryRow& row = rows.at(i);
        const QStringList cells{QDir::toNativeSeparators(row.file), row.report.ban, OutcomeText(row),
                                FindingCountText(row)};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            if (c == 0)
                item->setToolTip(cells.at(0));
            if (c == 3)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grdSummary->setItem(i, c, item);
        }
    }
    grdSummary->resizeColumnsToContents();
    grdSummary->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    if (!rows.isEmpty())
        grdSummary->selectRow(0);
    WindowPlacement::Restore(this);
    exec();
    WindowPlacement::Remember(this);
}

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
    const QString text = r.messages.isEmpty() ? QDir::toNativeSeparators(r.file) + kCrLf + OutcomeText(r)
                                              : r.messages.join(kCrLf + kCrLf);
    ShowInfoMsg(text);
}

void TfrmVerifySummary::btnSaveClick()
{
    const QString proposed = FileHistory::OpenDialogFolder() + QStringLiteral("審核結果摘要.csv");
    const QString path =
        CurrentPrompter().chooseSaveFile(QStringLiteral("存檔"), proposed, QStringLiteral("CSV 檔案 *.csv|*.csv"));
    if (path.isEmpty())
        return;
    if (!FileHistory::ConfirmOverwrite(path))
        return;
    const QByteArray bytes = SummaryCsv(m_rows);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        ShowErrorMsg(QStringLiteral("無法寫入檔案:%1").arg(QDir::toNativeSeparators(path)));
        return;
    }
    ShowInfoMsg(QStringLiteral("審核結果摘要已存檔：\r\n") + QDir::toNativeSeparators(path));
}
