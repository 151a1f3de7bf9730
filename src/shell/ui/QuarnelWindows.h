#pragma once
// The windows of the interactive run, created in their order and kept for the life of the process:
// the main window, the version window, the error list window, the wait window and the number prompt.
// The error list window is plugged into the prompter.
#include <QStringList>
#include <QTimer>
#include <memory>

class QtPrompter;
class TdmAllPages;
class TfrmErrorDialog;
class TfrmVeriVersion;
class TZadVerifyForm;

class TQuarnelWindows
{
public:
    TQuarnelWindows(QtPrompter& prompter, TdmAllPages& dm);
    ~TQuarnelWindows();
    TQuarnelWindows(const TQuarnelWindows&) = delete;
    TQuarnelWindows& operator=(const TQuarnelWindows&) = delete;

    // Shows the main window maximised; the filing files named after "VorlaneSuccess" are then verified as if
    // dropped on it.
    void Show();
    void Show(const QStringList& arguments);
    // Files a later start handed over: the main window comes to the front and verifies them as a drop of them,
    // once no verification runs and no box waits for an answer.
    void TakeHandedFiles(const QStringList& files);

    TZadVerifyForm& ZadVerifyForm() { return *m_main; }
    TfrmVeriVersion& frmVeriVersion() { return *m_version; }
    TfrmErrorDialog& frmErrorDialog() { return *m_errorDialog; }

private:
    QtPrompter& m_prompter;
    std::unique_ptr<TZadVerifyForm> m_main;
    TfrmVeriVersion* m_version;     // owned by the main window
    TfrmErrorDialog* m_errorDialog; // owned by the main window
    QStringList m_handed;           // handed-over files not yet verified
    QTimer m_handedRetry;
};
