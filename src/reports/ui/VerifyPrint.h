#pragma once
// The printing console: reads a filing file and prints its media outer label and delivery note as a PDF
// file, a print preview or a direct print. The work itself is TVerifyPrintCore's; this is its window.
#include "reports/VerifyPrintCore.h"

#include <QDialog>
#include <QGroupBox>
#include <QList>
#include <QStringList>
#include <functional>

class QButtonGroup;
class QLabel;
class QPrinter;
class QRadioButton;
class TGradBtn;
class TdmAllPages;

// A titled group of radio buttons with an item index, as the console's option groups are.
class TRadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    TRadioGroup(const QString& title, const QStringList& items, QWidget* parent = nullptr);
    int ItemIndex() const;
    void SetItemIndex(int index);
    QRadioButton* Item(int index) const;

signals:
    void clicked();

private:
    QButtonGroup* m_group;
};

class TVerifyPrinter : public QDialog
{
    Q_OBJECT
public:
    explicit TVerifyPrinter(TdmAllPages& dm, QWidget* parent = nullptr);
    ~TVerifyPrinter() override;

    TRadioGroup* rgCaseType;
    TRadioGroup* rgPrnType;
    TRadioGroup* rgPrnPage;
    TRadioGroup* rgPdfPassWd;
    TGradBtn* OpenFileBtn;
    TGradBtn* btn8;
    TGradBtn* btn9;
    TGradBtn* AllPrintBtn;
    TGradBtn* GradBtn1;
    TGradBtn* CloseBtn;
    QLabel* lblFileName; // which filing file the print buttons print

    bool CheckAllPrint = false;
    QString sRPTPath;
    TVerifyPrintCore& Core() { return m_core; }

    // The installed printers' names; tests may replace the list.
    std::function<QStringList()> InstalledPrinters;

    // The page pictures painted onto the last printer or preview, and the copies asked for it.
    int LastPaintedPages = 0;
    int LastCopies = 0;

    void PreviewPrint(TPrintPage isPage);
    // Plays prepared reports onto a printer (or a preview's printer), one page picture per full page.
    static int PrintPreparedReports(QPrinter& printer, const QList<TPreparedReport>& forms);

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void rgPrnTypeClick();
    void OpenFileBtnClick();
    void btn8Click();
    void btn9Click();
    void AllPrintBtnClick();
    void CloseBtnClick();

private:
    void printButtonClick(TPrintPage page);
    void PrintDispatch(TPrintPage isPage);
    void printForm(TPrintPage page, const QString& pdfPW, TGradBtn* button);
    void setPrintButtonsEnabled(bool enabled);
    void showLoadedFile(const QString& file);

    TdmAllPages& m_dm;
    TVerifyPrintCore m_core;
    QString m_loadedFile;
    QPrinter* m_printer; // the printer chosen in the print dialog
};

// Shows the printing console modally over `parent`; the window is made on first use and kept. Plugs the
// password window into the windowed prompter when that is the current one.
void OpenPrintConsole(QWidget* parent, TdmAllPages& dm);
