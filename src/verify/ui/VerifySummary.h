#pragma once
// Verifying several filings in a row: a prompter that keeps each file's outcome messages and lists instead of
// showing them, and the summary window that lists every file's outcome afterwards. Double-clicking a row shows
// what the run would have shown for that file; the table can be saved as CSV for a spreadsheet.
#include "services/Prompter.h"
#include "verify/SummaryTable.h"
#include "verify/VerifyRun.h"

#include <QDialog>

class QPushButton;
class QTableWidget;

// One file of a batch.
struct TVerifySummaryRow
{
    QString file; // full path
    VerifyReport report;
    QStringList messages;  // the boxes the run would have shown, in order
    bool verified = false; // false: the batch was stopped before this file
    QString sha256;        // of the file as verified
};

// The outcome in the words of the summary ("審核無誤", "資料內容錯誤", ...).
QString OutcomeText(const TVerifySummaryRow& row);
// The row's cells, as x01check --summary writes them.
TSummaryLine SummaryLineOf(const TVerifySummaryRow& row);
// The table as CSV: UTF-8 with a byte order mark, a header line, CR LF line ends.
QByteArray SummaryCsv(const QList<TVerifySummaryRow>& rows);

// Passes questions, the number prompt and the wait window on to the prompter it wraps; keeps plain message
// boxes, the message board and the error list for the summary.
class TBatchPrompter : public Prompter
{
public:
    explicit TBatchPrompter(Prompter& inner) : m_inner(inner) {}

    // Starts collecting for the next file.
    void StartFile(TVerifySummaryRow* row) { m_row = row; }
    // True once the user cancelled from the wait window.
    bool StopRequested() { return m_stop || m_inner.waitCancelled(); }
    // Closes the wait window, which stays up from one step and one file to the next while the batch runs.
    void EndBatch() { m_inner.closeWait(); }

    int messageBox(const QString& text, const QString& caption, unsigned flags) override;
    // Names the file in the prompt's title: in a batch the prompt alone does not say which file it is for.
    std::optional<QString> askTaxRegistrationNumber() override;
    std::optional<QString> askPdfPassword() override { return m_inner.askPdfPassword(); }
    QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override;
    QString chooseSaveFile(const QString& caption, const QString& proposedPath, const QString& filter) override;
    void showWait(const QString& text) override;
    void closeWait() override;
    void updateWait(const QString& text) override;
    void setWaitCancellable(bool cancellable) override { m_inner.setWaitCancellable(cancellable); }
    bool waitCancelled() override { return StopRequested(); }
    void processEvents() override { m_inner.processEvents(); }
    void showMessageBoard(const QString& text) override;
    void showErrorList(const ErrorListRequest& request) override;

    // The text shown above the run's own wait texts ("第 2 / 5 個檔案：…").
    QString FileLine;

private:
    Prompter& m_inner;
    TVerifySummaryRow* m_row = nullptr;
    bool m_stop = false;
};

class TfrmVerifySummary : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmVerifySummary(QWidget* parent = nullptr);

    // Fills the table and shows the window modally.
    void ShowSummary(const QList<TVerifySummaryRow>& rows);
    const QList<TVerifySummaryRow>& Rows() const { return m_rows; }

    QTableWidget* grdSummary;
    QPushButton* btnSave;
    QPushButton* btnClose;

public slots:
    // What the run would have shown for the file of a row: its error list, its pre-check report or its messages.
    void ShowDetails(int row);
    void btnSaveClick();

private:
    QList<TVerifySummaryRow> m_rows;
};
