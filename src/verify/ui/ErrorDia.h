#pragma once
// The error list window: the framed list of format or content errors, with buttons to print it as a PDF,
// save it as a text file and close. Created once and reused for every list.
#include "services/Prompter.h"

#include <QAbstractTableModel>
#include <QDialog>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSortFilterProxyModel;
class QSplitter;
class QTableView;
class QTableWidget;

// The findings of a list, one row per line a finding names: 錯誤代號, 行號, 欄位, 說明.
class TFindingsModel : public QAbstractTableModel
{
public:
    static constexpr int kSortRole = Qt::UserRole;       // the line as a number, the others as shown
    static constexpr int kCodeRole = Qt::UserRole + 1;   // the code exactly, for the filter
    static constexpr int kSourceRole = Qt::UserRole + 2; // the finding's place in the list

    using QAbstractTableModel::QAbstractTableModel;
    void SetFindings(QList<ErrorListFinding> findings);
    const QList<ErrorListFinding>& Findings() const { return m_findings; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<ErrorListFinding> m_findings;
};

class TfrmErrorDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmErrorDialog(QWidget* parent = nullptr);

    // Loads the list and shows the window modally; returns when it is closed.
    void ShowList(const ErrorListRequest& request);
    // The list shown, exactly as it is printed and saved.
    const QString& ListText() const { return m_text; }

    QPlainTextEdit* Memo1;
    QPushButton* BitBtn1; // print
    QPushButton* BitBtn3; // save
    QPushButton* BitBtn2; // close
    int ErrTitleCnt = 0;

    // Beside the list: the findings as a table, filtered by code, and the record of the line selected.
    QTableView* FindingsView;
    QComboBox* CodeFilter;
    QPushButton* ExportCsv;
    QLabel* RecordTitle;
    QTableWidget* RecordView;
    TFindingsModel* FindingsModel;
    QSortFilterProxyModel* FindingsProxy;

    // The window's frame in the sizes of the window layout: its minimum size counts the frame.
    static constexpr int kFrameWidth = 16;
    static constexpr int kFrameHeight = 37;
    // What the findings beside the list add to the width the list wants.
    static constexpr int kFindingsWidth = 520;

public slots:
    void BitBtn1Click();
    void BitBtn3Click();
    void BitBtn2Click();
    void ExportCsvClick();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormResize();
    void ShowRecordOf(const QModelIndex& current);

    QSplitter* m_split;
    QWidget* m_findingsPanel;
    std::function<std::optional<ErrorListRecord>(qint64)> m_recordAt;

    QString m_text;
    QString m_ban;
    QString m_file; // the filing the list is for, where known
};
