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
    QMenu* N2;
    QAction* N6;
    QAction* N7;

    // The table definitions document, loaded from the embedded resource at creation.
    const QJsonObject* TableDefinitions() const;

    // The notice blocks: the right one (program and support) and the left one (safe filing).
    static QList<TStatusLine> RightBlockLines(const TVersionControl& version);
    static QList<TStatusLine> LeftBlockLines();
    // Where line 0 of the right block starts for a screen size.
    static QPoint StatusAnchor(const QSize& screenSize);

    void PaintBackground(QPainter& painter, const QRect& client);
    void StatusText(QPainter& painter);

public slots:
    void N3Click();
    void Print1Click();
    void N6Click();
    void N7Click();
    void Exit1Click();
    void displayErrorMsg(const QString& msg);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();

    TdmAllPages& m_dm;
    TfrmVeriVersion* m_versionWindow = nullptr;
    // The table definitions, the schedule checker and the error collection of the verification run.
    std::unique_ptr<TVerificationSetup> m_verification;
};
