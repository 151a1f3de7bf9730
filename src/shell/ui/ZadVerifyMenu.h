#pragma once
// The main window: a maximised frame with the menu (verify, print, exit, help, version) whose empty
// background shows the logo and two blocks of notices. It owns the verification setup: the table definitions,
// the schedule checker and the error collection of the verification run.
#include <QImage>
#include <QJsonObject>
#include <QMainWindow>
#include <QMdiArea>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class TdmAllPages;
class TError;
class TfrmVerifySummary;
class TfrmVeriVersion;
class TPIA_PAGEAB0;
class TVerificationSetup;
class TVersionControl;

// The frame's client area, painted with the main window's background.
class TZadClientArea : public QMdiArea
{
    Q_OBJECT
public:
    explicit TZadClientArea(QWidget* parent = nullptr);
    std::function<void(QPainter&, const QRect&)> OnPaintBackground;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// Where the background's logo and notices go for a screen size.
struct TBackgroundLayout
{
    QRect logo;    // at (20, 20); smaller than the picture only where the notices would cover it
    QPoint anchor; // line 0 of the right block
};

// One line of a notice block.
struct TStatusLine
{
    QString text;
    QColor color;
};

class TZadVerifyForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TZadVerifyForm(TdmAllPages& dm, QWidget* parent = nullptr);
    ~TZadVerifyForm() override;

    // The version window that "版　本　說　明" shows (owned by the application).
    void SetVersionWindow(TfrmVeriVersion* window) { m_versionWindow = window; }

    // The file-open dialog of the verification run.
    struct TOpenDialog
    {
        QString Title = QStringLiteral(" 開 啟 媒 申 檔 案 Open File");
        QString Filter = QStringLiteral("*.X01|*.X01|*.*|*.*");
        QString InitialDir = QStringLiteral("C:/Program files/Zelmar/ZAD/BIN");
    } OpenDialog1;

    TZadClientArea* ClientArea;
    QImage imgLogo;
    QMenu* N1;
    QAction* N3;
    QAction* Print1;
    QAction* Exit1;
    QMenu* mnuRecent; // the recently verified files
    QMenu* N2;
    QAction* N6;
    QAction* N7;
    QAction* mnuManual; // the manual staged in the program folder's manual/

    // The table definitions document, loaded from the embedded resource at creation.
    const QJsonObject* TableDefinitions() const;

    // The notice blocks: the right one (program and support) and the left one (safe filing).
    static QList<TStatusLine> RightBlockLines(const TVersionControl& version);
    static QList<TStatusLine> LeftBlockLines();
    // Where line 0 of the right block starts for a screen size.
    static QPoint StatusAnchor(const QSize& screenSize);
    // The area both notice blocks may take for an anchor.
    static QRect StatusBlocksRect(const QPoint& anchor);
    static TBackgroundLayout BackgroundLayout(const QSize& screenSize, const QSize& logoSize);

    // The filing files named after "VorlaneSuccess" on the command line (absolute paths).
    static QStringList FilesFromArguments(const QStringList& arguments);
    // Whether a path names a filing file this window verifies (an existing *.X01 file, any letter case).
    static bool IsFilingFile(const QString& path);
    // The manual's first page in the program folder.
    static QString ManualPath();
    // One file: exactly the Verify command after its file choice. Several: one after another, then the summary.
    // A folder stands for the filing files in it (as x01check takes it); what is not a filing file is named
    // in a message first, and the filing files are verified all the same.
    void VerifyFiles(const QStringList& files);
    // While a verification runs, the files of a drop or hand-over wait.
    bool IsVerifying() const { return m_verifying; }
    TfrmVerifySummary& SummaryWindow();

    void PaintBackground(QPainter& painter, const QRect& client);
    void StatusText(QPainter& painter);

public slots:
    void N3Click();
    void Print1Click();
    void N6Click();
    void N7Click();
    void ManualClick();
    void Exit1Click();
    void displayErrorMsg(const QString& msg);

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FormCreate();
    void VerifyOne(const QString& file);
    void VerifyBatch(const QStringList& files);
    void FillRecentMenu();

    TdmAllPages& m_dm;
    TfrmVeriVersion* m_versionWindow = nullptr;
    // The table definitions, the schedule checker and the error collection of the verification run.
    std::unique_ptr<TVerificationSetup> m_verification;
    bool m_verifying = false; // the wait window lets events in; a second verification waits its turn
    TfrmVerifySummary* m_summary = nullptr;
    QImage m_scaledLogo;
};
