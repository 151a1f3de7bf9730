#pragma once
// The windowed prompter of the desktop program: real message boxes, the number prompt, the wait window,
// the message board and the file dialogs. Windows are created on first use and kept, parented to the
// main window when one is set.
#include "services/Prompter.h"

#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <memory>

class TfrmGetVan;
class TfrmMsgDialog;
class TfrmWait;

class QtPrompter : public Prompter
{
public:
    explicit QtPrompter(QWidget* mainWindow = nullptr);
    ~QtPrompter() override;
    QtPrompter(const QtPrompter&) = delete;
    QtPrompter& operator=(const QtPrompter&) = delete;

    // The window the boxes and dialogs are modal to. Set it before the first window is asked for.
    void setMainWindow(QWidget* mainWindow) { m_mainWindow = mainWindow; }
    QWidget* mainWindow() const { return m_mainWindow; }

    // Windows of other areas plug in here until this prompter shows them itself.
    void setErrorListHandler(std::function<void(const ErrorListRequest&)> handler);
    void setPdfPasswordHandler(std::function<std::optional<QString>()> handler);

    int messageBox(const QString& text, const QString& caption, unsigned flags) override;
    std::optional<QString> askTaxRegistrationNumber() override;
    std::optional<QString> askPdfPassword() override;
    QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override;
    QString chooseSaveFile(const QString& caption, const QString& proposedPath, const QString& filter) override;
    void showWait(const QString& text) override;
    void closeWait() override;
    void updateWait(const QString& text) override;
    void setWaitCancellable(bool cancellable) override;
    bool waitCancelled() override;
    void processEvents() override;
    void showMessageBoard(const QString& text) override;
    void showErrorList(const ErrorListRequest& request) override;

    // The windows, created when first asked for.
    TfrmGetVan& getVanWindow();
    TfrmWait& waitWindow();
    TfrmMsgDialog& messageBoard();

    // The box for the flags: caption, icon, buttons and default button. The caller runs exec().
    static std::unique_ptr<QMessageBox> CreateMessageBox(const QString& text, const QString& caption, unsigned flags,
                                                         QWidget* parent);
    // The pressed-button code of a standard button.
    static int ResultOf(QMessageBox::StandardButton button);
    // A filter in "text|pattern|text|pattern" form becomes Qt's "text (pattern);;..." form; others pass.
    static QString QtFileFilter(const QString& filter);

private:
    QWidget* dialogParent() const;

    QPointer<QWidget> m_mainWindow;
    QPointer<TfrmGetVan> m_getVan;
    QPointer<TfrmWait> m_wait;
    QPointer<TfrmMsgDialog> m_board;
    std::function<void(const ErrorListRequest&)> m_errorListHandler;
    std::function<std::optional<QString>()> m_pdfPasswordHandler;
};
