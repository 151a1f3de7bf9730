#pragma once
// x01check's work without its process: the command line model, the verification of each file (here, or in
// child processes of the program when several run at once), and the text, JSON and summary output. The
// program's main only parses, runs this job and returns its exit code; tests run it in-process.
#include "cli/ReportCommands.h"
#include "verify/SummaryTable.h"
#include "verify/VerifyRun.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <optional>

class TVerificationSetup;

// Exit codes of x01check.
namespace CheckExit {
enum : int { Ok = 0, ContentErrors = 1, FormatErrors = 2, Unreadable = 3, Usage = 64 };
}

struct CheckOptions
{
    std::optional<QString> van; // from --van or X01_VAN
    bool json = false;
    bool quiet = false;
    bool recursive = false;
    int jobs = 0; // files verified at once; 0: the machine's cores
    QString saveList;
    QString summary;     // the summary table: JSON when the name ends in .json, else CSV
    QString findingsCsv; // CSV file with one row per line a finding names
    QStringList inputs;  // files and folders as given
    qint64 showLine = 0; // --show LINE: the record at that line instead of the report
    ReportOptions report;

    // Internal: a child process verifying the files a parent run sends it on standard input.
    bool worker = false;
    int workerThreads = 0;
};

// The outcome of reading the command line: options to run with, or an exit code with what to print.
struct ParsedCommandLine
{
    std::optional<CheckOptions> options;
    int exitCode = CheckExit::Ok;
    QString out; // help or version text
    QString err; // the usage error, one line
};

ParsedCommandLine ParseCheckArguments(const QStringList& arguments); // without the program name

// Every rule between options, checked once all are read and before any work (the environment's PDF password is
// taken here); the usage problem, or an empty text.
QString CheckConfiguration(CheckOptions& options);

// One file of a run: where its list goes, or why it may not be saved.
struct CheckTask
{
    QString file;
    QString listPath;
    QString listRefusal;
};

// One message box of a verification.
struct CheckBox
{
    QString kind;    // "info", "error", "question"
    QString caption; // empty for the message of a run that could not finish, which the notes tell already
    QString text;
};

// What the verification of one file produced. Its report is written when it is printed (the --json line, or
// the text), and only then; afterwards only what the summary needs is kept.
struct CheckResult
{
    QString file;
    QString ban;
    QString outcome = OutcomeName(VerifyOutcome::Unreadable);
    int listCount = -1;             // the error list's count; -1 without a list
    TSummaryLine summary;           // the file's line of the summary table
    QList<QStringList> findingRows; // with --findings-csv
    QString cause, causeText;       // why the file could not be read, when that is known
    QList<CheckBox> boxes;          // in the order shown
    QStringList notes;              // lines for standard error after the boxes
    QString notPlain;               // for a file that needs the number: what is known about it
    int exitCode = CheckExit::Unreadable;
    std::optional<QJsonObject> savedList; // with --save-list, for a file with a list

    // Verified in this process: the run's report.
    std::shared_ptr<const VerifyReport> report;
    // Verified by a child process: its JSON line (with --json) or its text (without, unless quiet).
    QByteArray childJson;
    QString childText;
};

class TCheckJob
{
public:
    explicit TCheckJob(CheckOptions options);
    virtual ~TCheckJob();
    TCheckJob(const TCheckJob&) = delete;
    TCheckJob& operator=(const TCheckJob&) = delete;

    // The whole run; returns the exit code (the worst over all files). Never throws.
    int Run();

    // The program started as the child for parallel work; this program unless set.
    QString WorkerProgram;

    // The files the inputs stand for, in the order they are verified; folders contribute their *.X01 files
    // sorted by name. Inputs that stand for nothing are reported through Err.
    QStringList ExpandInputs();
    // The tasks of a run over these files: the list names and the refusals.
    QList<CheckTask> PlanTasks(const QStringList& files) const;

protected:
    // Standard output and standard error; every byte the job prints goes through these two, with the
    // platform's line ends already in place.
    virtual void Out(const QString& text);
    virtual void Err(const QString& text);
    // The verification of one file in this process.
    virtual CheckResult CheckFile(const CheckTask& task);

private:
    int RunVerifications(const QList<CheckTask>& tasks);
    int ShowRecord(const QString& file);
    // What forbids the run's tables (--summary, --findings-csv) where they are, before any work; empty when nothing.
    QString PathProblem(const QList<CheckTask>& tasks) const;
    int RunInChildren(const QList<CheckTask>& tasks);
    int RunAsWorker();
    CheckResult CheckFileGuarded(const CheckTask& task);
    CheckResult ResultOfChild(const CheckTask& task, const QByteArray& output, const QByteArray& errors, bool finished,
                              int exitCode);
    void Print(const CheckResult& result);
    void Print(FILE* stream, const QString& text);
    // A long text in pieces, each with the platform's line ends.
    void PrintLong(FILE* stream, QStringView text);
    void WriteJsonLine(const CheckResult& result);
    QString TextBlock(const CheckResult& result) const;
    int WriteSummary(const QList<CheckResult>& results);
    // Writes a table the run made; false, with the reason on standard error, when it was not written.
    bool WriteTable(const QString& path, const QByteArray& bytes, const QString& what);
    TVerificationSetup& Setup();

    CheckOptions m_options;
    std::unique_ptr<TVerificationSetup> m_setup;
    bool m_several = false; // several files in this run
};

// The whole command line program for main: parse, run, print; returns the process exit code.
int RunX01Check(const QStringList& arguments);

// Keeps Qt's notice about a missing XDG_RUNTIME_DIR off standard error; other messages pass.
void SilenceRuntimeDirNotice();

// The outcome in the summary's words.
QString OutcomeChinese(const QString& outcomeName);
