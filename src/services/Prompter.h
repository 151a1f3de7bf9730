#pragma once
// Everything the program shows to or asks of the user goes through one Prompter, so that the core
// needs no widget: the desktop program installs a windowed one, x01check a console one, tests a scripted one.
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

// Message box flags and pressed-button codes, with the values of the Windows message box.
namespace MB {
enum : unsigned {
    Ok = 0x0,
    OkCancel = 0x1,
    AbortRetryIgnore = 0x2,
    YesNoCancel = 0x3,
    YesNo = 0x4,
    RetryCancel = 0x5,
    ButtonMask = 0xF,
    IconError = 0x10,
    IconQuestion = 0x20,
    IconWarning = 0x30,
    IconInformation = 0x40,
    IconMask = 0xF0,
    DefButton2 = 0x100,
};
} // namespace MB

namespace MR {
enum : int { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };
} // namespace MR

// One line a finding names, as the error list's table of findings shows it.
struct ErrorListFinding
{
    QString code;         // "AD06"; empty for a format fault
    qint64 line = -1;     // the file's line; -1 for the whole filing
    QString field;        // the field as the finding names it; empty when it names none
    QString text;         // the finding's own words for that line
    QString fieldId = {}; // the field's name in the record layout ("A_00"); empty when it names none
};

// A record of the filing as it was loaded: its card's title and every field by its title, with its value.
struct ErrorListRecord
{
    struct Field
    {
        QString id; // as ErrorListFinding::fieldId
        QString title;
        QString value;
    };
    QString card;
    QList<Field> fields;
};

// What the error list window shows: kind "1" lists fatal format faults, kind "2" rule findings.
struct ErrorListRequest
{
    QString kind;
    QString text;  // the whole framed list
    QString ban;   // business number of the file, for the proposed file names
    int count = 0; // number of faults in the list
    // The filing file the list is for (full path), where known: its folder is proposed for saving.
    QString file = {};
    QList<ErrorListFinding> findings = {}; // one per line a finding names, in the list's order
    // The record loaded from a line, while the run's records are still held; nullopt otherwise.
    std::function<std::optional<ErrorListRecord>(qint64 line)> recordAt = {};
};

class Prompter
{
public:
    virtual ~Prompter() = default;

    // A modal message box; returns the pressed button (MR::...).
    virtual int messageBox(const QString& text, const QString& caption, unsigned flags) = 0;
    // The nine-character tax registration number for an enciphered file; nullopt when cancelled.
    virtual std::optional<QString> askTaxRegistrationNumber() = 0;
    // The password for a PDF file (may be empty); nullopt when cancelled.
    virtual std::optional<QString> askPdfPassword() = 0;
    // File choice; an empty text means cancelled.
    virtual QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) = 0;
    virtual QString chooseSaveFile(const QString& caption, const QString& proposedPath, const QString& filter) = 0;
    // The non-modal wait window.
    virtual void showWait(const QString& text) = 0;
    virtual void closeWait() = 0;
    // Long work tells what it is doing while the wait window is shown ("產製 PDF 第 n / N 頁…").
    virtual void updateWait(const QString& text) { showWait(text); }
    // Offers a 取消 button on the wait window until it is closed.
    virtual void setWaitCancellable(bool cancellable) { (void)cancellable; }
    // True once the user asked to stop the work the wait window stands for; reset by showWait.
    virtual bool waitCancelled() { return false; }
    // Lets pending window messages run during long steps.
    virtual void processEvents() {}
    // The message board with the pre-check report.
    virtual void showMessageBoard(const QString& text) = 0;
    // The error list window (modal).
    virtual void showErrorList(const ErrorListRequest& request) = 0;
    // Whether the error list is shown with its findings table: a long list's table is not built where no
    // window shows it.
    virtual bool showsFindings() const { return true; }
};

// The prompter in use. Before one is installed, a console prompter answers.
Prompter& CurrentPrompter();
// Installs a prompter (not owned); nullptr returns to the console prompter.
void SetCurrentPrompter(Prompter* prompter);

// Installs a prompter for the lifetime of the guard.
class PrompterScope
{
public:
    explicit PrompterScope(Prompter& prompter);
    ~PrompterScope();
    PrompterScope(const PrompterScope&) = delete;
    PrompterScope& operator=(const PrompterScope&) = delete;

private:
    Prompter* m_previous;
};

// One recorded interaction.
struct PromptCall
{
    QString kind; // "info", "error", "question", "warning", "box", "van", "password", "open", "save",
                  // "wait", "waitUpdate", "closeWait", "board", "errorList"
    QString caption;
    QString text;
    unsigned flags = 0;
    int answer = 0;
};

// Base of the scripted and console prompters: keeps every interaction in order.
class RecordingPrompter : public Prompter
{
public:
    const QList<PromptCall>& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    // The message-box calls only (info, error, question, warning, box).
    QList<PromptCall> messageBoxes() const;

protected:
    PromptCall& record(QString kind, QString caption, QString text, unsigned flags = 0);
    static QString boxKind(unsigned flags);

private:
    QList<PromptCall> m_calls;
};

// Answers from queues, for tests. An empty queue gives the first button of a box, a cancelled prompt
// and an empty file choice.
class ScriptedPrompter : public RecordingPrompter
{
public:
    std::deque<int> buttons;
    std::deque<std::optional<QString>> vans;
    std::deque<std::optional<QString>> passwords;
    std::deque<QString> openFiles;
    std::deque<QString> saveFiles;
    // Called while the error list window would be open, e.g. to press its buttons.
    std::function<void(const ErrorListRequest&)> onErrorList;
    // Asked by waitCancelled(); e.g. to cancel after the third progress update.
    std::function<bool()> cancelWait;

    int messageBox(const QString& text, const QString& caption, unsigned flags) override;
    std::optional<QString> askTaxRegistrationNumber() override;
    std::optional<QString> askPdfPassword() override;
    QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override;
    QString chooseSaveFile(const QString& caption, const QString& proposedPath, const QString& filter) override;
    void showWait(const QString& text) override;
    void closeWait() override;
    void updateWait(const QString& text) override;
    bool waitCancelled() override;
    void showMessageBoard(const QString& text) override;
    void showErrorList(const ErrorListRequest& request) override;
};

// For the command line: boxes become lines on standard error; questions are answered No (or Cancel);
// the number comes from a preset value or, on a terminal, is read without echo.
class ConsolePrompter : public RecordingPrompter
{
public:
    std::optional<QString> presetVan;
    std::optional<QString> presetPdfPassword;
    bool quiet = false; // record only, print nothing
    QString linePrefix; // before every line printed (the file's name when a run has several)

    int messageBox(const QString& text, const QString& caption, unsigned flags) override;
    std::optional<QString> askTaxRegistrationNumber() override;
    std::optional<QString> askPdfPassword() override;
    QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override;
    QString chooseSaveFile(const QString& caption, const QString& proposedPath, const QString& filter) override;
    void showWait(const QString& text) override;
    void closeWait() override;
    void showMessageBoard(const QString& text) override;
    void showErrorList(const ErrorListRequest& request) override;
    bool showsFindings() const override { return false; }

private:
    void print(const QString& line) const;
};

// Reads a line from the terminal without echo; nullopt when standard input is not a terminal.
std::optional<QString> ReadSecretFromTerminal(const QString& prompt);
