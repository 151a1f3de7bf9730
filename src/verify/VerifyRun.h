#pragma once
// One verification of a chosen filing file, from the scratch copy to the outcome, talking to the user only
// through the current prompter. Used by the Verify command of the desktop program and by x01check.
#include "services/FindingAt.h"
#include "services/Prompter.h"
#include "verify/BaseLib.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class TdmAllPages;
class TPIA_PAGEAB0;

enum class VerifyOutcome {
    Ok,             // free of errors
    ContentErrors,  // the schedule rules found faults
    FormatErrors,   // fatal format faults while loading
    PrecheckFailed, // the format pre-check found faults
    WrongYear,      // an equipment row of another data year
    Empty,          // nothing to verify
    Bom,            // the file starts with a UTF-8 byte order mark
    Undecodable,    // plain by its first bytes, but not UTF-8 text
    Unreadable,     // missing, cannot be read or copied, or deciphering failed
    NeedsVan,       // enciphered, and no acceptable tax registration number was given
};

QString OutcomeName(VerifyOutcome outcome); // "ok", "content-errors", ...

struct VerifyReport
{
    VerifyOutcome outcome = VerifyOutcome::Unreadable;
    QString ban;
    std::optional<int> precheckResult;
    std::optional<QString> messageBoard;
    std::optional<ErrorListRequest> errorList;
    QList<TErrMsgData> findings;        // the run's error collection, for content errors
    QList<TFindingAt> precheckFindings; // the lines of the pre-check report or of the format error list
    // Why the run could not read the file, when it knows: a word for scripts and the words that tell it.
    QString cause, causeText;
    // Why a file was taken as enciphered (cause empty for a plain file).
    QString encipheredCause, encipheredText;
};

// A tax registration number the prompt accepts: exactly 9 characters, Latin letters, digits and the symbols
// ! @ # $ % ^ & * ( ) _ + ~ { } : " | < > ? - = ` [ ] ; ' \ , . /
bool IsAcceptableTaxNumber(const QString& number);

class TVerificationRun
{
public:
    TVerificationRun(TdmAllPages& dm, const QJsonObject* tableDefinitions, TPIA_PAGEAB0& checker, TError& errors);

    // Sets the main window's caption; the run changes it when a file turns out empty or of another year.
    std::function<void(const QString&)> SetCaption;

    // Everything after the file choice. Never throws: errors are shown through the prompter.
    VerifyReport Run(const QString& chosenFile);

private:
    VerifyReport RunSteps(const QString& chosenFile, const QString& scratch);
    void ShowErrorList(const QString& errorText, const QString& kind, int count, VerifyReport& report);
    void StopLoading(const QString& scratch);

    TdmAllPages& m_dm;
    const QJsonObject* m_definitions;
    TPIA_PAGEAB0& m_checker;
    TError& m_errors;
    QString m_chosenFile; // of the run going on
};

// The objects of one verification set up in one place: the filing data module (the caller's or one of its
// own), the table definitions, the schedule checker, the error collection and the run over them.
class TVerificationSetup
{
public:
    // With a data module of its own and the table definitions loaded from the embedded resource.
    TVerificationSetup();
    // Over the caller's data module; definitions, when given, must outlive the setup (else they are loaded).
    explicit TVerificationSetup(TdmAllPages& dm, const QJsonObject* definitions = nullptr);
    ~TVerificationSetup();
    TVerificationSetup(const TVerificationSetup&) = delete;
    TVerificationSetup& operator=(const TVerificationSetup&) = delete;

    TdmAllPages& Dm() { return m_dm; }
    // Null when the embedded document did not load (the pre-check then refuses every file).
    const QJsonObject* Definitions() const { return m_definitions; }
    TPIA_PAGEAB0& Checker() { return *m_checker; }
    TError& Errors() { return *m_errors; }
    TVerificationRun& Run() { return *m_run; }

private:
    TVerificationSetup(std::unique_ptr<TdmAllPages> ownDm, TdmAllPages* dm, const QJsonObject* definitions);

    std::unique_ptr<TdmAllPages> m_ownDm;
    TdmAllPages& m_dm;
    std::optional<QJsonObject> m_loaded;
    const QJsonObject* m_definitions = nullptr;
    std::unique_ptr<TPIA_PAGEAB0> m_checker;
    std::unique_ptr<TError> m_errors;
    std::unique_ptr<TVerificationRun> m_run;
};
