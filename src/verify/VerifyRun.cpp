/*
 * Takes a filing file through the steps of a verification in a fixed order: take and judge the
 * file, copy or decipher it to a scratch file, look for a byte order mark, run the format
 * pre-check, load the rows, then apply the schedule rules. A step that fails fills the report and
 * returns, so the later steps can rely on what the earlier ones established. Run wraps these steps
 * and turns the exceptions it catches into a report. The steps share the data module m_dm, whose
 * counters and rows are reset on the way because it can serve several runs. TVerificationSetup
 * builds the objects a run refers to and keeps them in an order that is sound to destroy.
 */
#include "VerifyRun.h"

#include "formatdefs/PreCheck.h"
#include "formatdefs/TableDefinitions.h"
#include "services/AppError.h"
#include "services/ChosenFile.h"
#include "services/CommandEdge.h"
#include "services/PIAWSWait.h"
#include "services/Parallel.h"
#include "services/Platform.h"
#include "services/StartupSettings.h"
#include "services/VerifyLIB.h"
#include "verify/ClassPageAB0.h"
#include "verify/DmPage.h"
#include "verify/ErrorListText.h"
#include "verify/PlainFileCheck.h"
#include "verify/RecordAtLine.h"
#include "verify/SummaryTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <future>
#include <memory>
#include <new>
#include <system_error>

namespace {
const QString kExt = QStringLiteral(".X01");
const QString kReadFailed = QStringLiteral("X01檔讀檔失敗！");
const QString kNotOpened = QStringLiteral("檢查資料: 審核檔案尚未開啟！");

QString bomToolPath()
{
#ifdef Q_OS_WIN
    return ProgramFolder() + QStringLiteral("Fennolux.exe");
#else
    return ProgramFolder() + QStringLiteral("fennolux");
#endif
}

// An empty text when copied, else the message to show.
QString CopyToScratch(const TChosenFile& chosen, const QString& to) { return CopyChosenFile(chosen, to); }

// Marks the report unreadable for `cause` and shows the message.
void Unreadable(VerifyReport& report, const QString& cause, const QString& message, const QString& causeText = {})
{
    // causeText carries the underlying reason when the caller has one, such as the system's words,
    // while the user sees the message. Without it the report repeats the message, so causeText is
    // filled whenever the message is.
    report.outcome = VerifyOutcome::Unreadable;
    report.cause = cause;
    report.causeText = causeText.isEmpty() ? message : causeText;
    ShowErrorMsg(message);
}
} // namespace

// SummaryOutcomeText takes these words, so a new or changed word has to be known there too. There
// is no default case, which lets a compiler warn when an enumerator is left out; a value outside
// the enumeration gives a null string.
QString OutcomeName(VerifyOutcome outcome)
{
    switch (outcome) {
    case VerifyOutcome::Ok:
        return QStringLiteral("ok");
    case VerifyOutcome::ContentErrors:
        return QStringLiteral("content-errors");
    case VerifyOutcome::FormatErrors:
        return QStringLiteral("format-errors");
    case VerifyOutcome::PrecheckFailed:
        return QStringLiteral("precheck-failed");
    case VerifyOutcome::WrongYear:
        return QStringLiteral("wrong-year");
    case VerifyOutcome::Empty:
        return QStringLiteral("empty");
    case VerifyOutcome::Bom:
        return QStringLiteral("bom");
    case VerifyOutcome::Undecodable:
        return QStringLiteral("undecodable");
    case VerifyOutcome::Unreadable:
        return QStringLiteral("unreadable");
    case VerifyOutcome::NeedsVan:
        return QStringLiteral("needs-van");
    }
    return {};
}

bool IsAcceptableTaxNumber(const QString& number)
{
    // The length is tested first: "12345678" has 8 characters and is refused before a character is
    // looked at. The letters are compared as plain ASCII ranges, so accented and full-width
    // letters are not taken as Latin.
    static const QString symbols = QStringLiteral("!@#$%^&*()_+~{}:\"|<>?-=`[];'\\,./");
    if (number.size() != 9)
        return false;
    for (QChar c : number) {
        const bool latin = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!latin && !IsDigitChar(c) && !symbols.contains(c))
            return false;
    }
    return true;
}

// The run owns none of these; it keeps references and a plain pointer, so they must outlive it.
TVerificationRun::TVerificationRun(TdmAllPages& dm, const QJsonObject* tableDefinitions, TPIA_PAGEAB0& checker,
                                   TError& errors)
    : m_dm(dm), m_definitions(tableDefinitions), m_checker(checker), m_errors(errors)
{
}

TVerificationSetup::TVerificationSetup() : TVerificationSetup(std::make_unique<TdmAllPages>(), nullptr, nullptr) {}

TVerificationSetup::TVerificationSetup(TdmAllPages& dm, const QJsonObject* definitions)
    : TVerificationSetup(nullptr, &dm, definitions)
{
}

// m_ownDm is declared before m_dm and so is initialised first. That order matters: when no data
// module is passed in, m_dm is bound to the object m_ownDm already holds.
TVerificationSetup::TVerificationSetup(std::unique_ptr<TdmAllPages> ownDm, TdmAllPages* dm,
                                       const QJsonObject* definitions)
    : m_ownDm(std::move(ownDm)), m_dm(dm ? *dm : *m_ownDm), m_definitions(definitions)
{
    // The loaded document is kept in m_loaded, and m_definitions points into it. Without a
    // document the pointer stays null, which the pre-check has to cope with.
    if (!m_definitions) {
        m_loaded = LoadTableDefinitions();
        m_definitions = m_loaded ? &*m_loaded : nullptr;
    }
    // The checker and the error collection come before the run, which refers to both. Members are
    // destroyed in reverse order of declaration, so the run goes first and an own data module
    // after the objects built on it.
    m_checker = std::make_unique<TPIA_PAGEAB0>(&m_dm.srError);
    m_errors = std::make_unique<TError>(&m_dm.srError);
    m_run = std::make_unique<TVerificationRun>(m_dm, m_definitions, *m_checker, *m_errors);
}

// Defined here because the unique_ptr members need the complete types to delete them, and the
// header only declares the data module and the checker.
TVerificationSetup::~TVerificationSetup() = default;

VerifyReport TVerificationRun::Run(const QString& chosenFile)
{
    const QString scratch = MakeTempFileName(QStringLiteral("PIAX"));
    // The guard stands outside the try, so it is still in force while the handlers below run and
    // ends as Run returns.
    TScratchCopyGuard guard{scratch, m_dm};
    // Kept as an absolute path for the error list request, so the name stays right if the working
    // directory changes.
    m_chosenFile = QFileInfo(chosenFile).absoluteFilePath();
    try {
        VerifyReport report = RunSteps(chosenFile, scratch);
        CloseWaitMessage(); // whichever step ended the run
        return report;
    } catch (const EAppError& e) {
        CloseWaitMessage();
        // The report RunSteps was filling is lost with the exception; this one starts anew with
        // the name and the cause.
        VerifyReport report;
        report.ban = FileNameStem(chosenFile);
        report.outcome = VerifyOutcome::Unreadable;
        report.cause = QStringLiteral("error");
        report.causeText = e.Text();
        ShowExceptionBox(e.Text());
        return report;
    } catch (const std::bad_alloc&) {
        // What was loaded goes first: the message needs memory too. The file is not at fault, so no finding
        // is shown, only the cause.
        m_dm.sfX01.SetDataFileName(QString());
        m_dm.Clear();
        m_checker.Clear();
        m_errors.Clear();
        CloseWaitMessage();
        VerifyReport report;
        report.ban = FileNameStem(chosenFile);
        report.outcome = VerifyOutcome::Unreadable;
        ShowExceptionBox(OutOfMemoryMessage(chosenFile));
        return report;
    }
}

VerifyReport TVerificationRun::RunSteps(const QString& chosenFile, const QString& scratch)
{
    VerifyReport report;
    // The data module may still hold the fatal lines and counts of an earlier file. They are reset
    // before the first possible return, as the steps below add to them.
    m_dm.ClearFatalErrorLines();
    m_dm.FatalErrorCount = 0;
    m_dm.FMainBAN = FileNameStem(chosenFile);
    m_dm.FatalError = false;
    const QString ban = m_dm.FMainBAN;
    report.ban = ban;

    // Only a regular file is read, and only as many bytes as it had now: a device or a FIFO would never end
    // (or never open), and a file still being written is refused rather than followed.
    QString problem;
    const std::optional<TChosenFile> chosen = TakeChosenFile(chosenFile, problem);
    if (!chosen) {
        if (!problem.isEmpty()) {
            Unreadable(report, QStringLiteral("not-regular"), problem);
        } else {
            // The system's own words for what stops the opening.
            QFile file;
            qint64 size = 0;
            int systemError = 0;
            // Opened once more just to learn the reason. Missing gives the cause "missing", and
            // any other result gives "open-failed", even if this second attempt succeeds; with no
            // system error number the general read message stands in.
            const Platform::TOpenResult opened = Platform::OpenRegularFile(chosenFile, file, size, &systemError);
            const bool missing = opened == Platform::TOpenResult::Missing;
            Unreadable(report, missing ? QStringLiteral("missing") : QStringLiteral("open-failed"), kReadFailed,
                       systemError != 0 ? Platform::SystemErrorText(systemError) : kReadFailed);
        }
        return report;
    }
    // No scratch name means the folder could not hold one.
    const QString scratchFolder =
        scratch.isEmpty() ? QDir::cleanPath(ScratchFolder()) : QFileInfo(scratch).absolutePath();
    // Asked before copying, so a folder that cannot be written is reported as such and not as a
    // failed copy.
    if (const std::optional<QString> cause = Platform::FolderWriteProblem(scratchFolder)) {
        Unreadable(report, QStringLiteral("folder"), FolderNotWritableMessage(scratchFolder, *cause), *cause);
        return report;
    }

    // Plain or enciphered. With threads to spare the copy is made while the file is judged, and dropped again
    // when the file turns out to be enciphered.
    std::future<QString> copy;
    if (Parallel::ThreadCount() > 1) {
        try {
            // The task works on its own copies of the file details and the scratch name. A future
            // from std::async waits in its destructor, so an early return from RunSteps does not
            // leave the thread writing behind it.
            copy = std::async(std::launch::async, [file = *chosen, scratch] {
                Parallel::PrepareThread();
                return CopyToScratch(file, scratch);
            });
        } catch (const std::exception&) {
            // no thread or no memory for one: copied after the check
        }
    }
    ShowWaitMessage(QStringLiteral("讀取檔案…"));
    // On one core the copy is written from the blocks the check reads, so the file is read once; a copy that
    // is not exactly the judged bytes is dropped, and the file is copied after the check as before.
    std::optional<TScratchWriter> writer;
    TPlainRead read;
    // No valid future means one thread, or that starting a second one failed; both cases take the
    // single-read path.
    if (!copy.valid()) {
        writer.emplace(scratch);
        // The callback reaches the writer through the optional, so the check must be over before
        // writer.reset().
        read.OnBlock = [&writer](QByteArrayView block) { writer->Write(block); };
    }
    bool plain = false;
    try {
        plain = PlainFileCheck(chosenFile, ban, nullptr, writer ? &read : nullptr);
    } catch (const EAppError& e) {
        writer.reset();
        Unreadable(report, QStringLiteral("read-failed"), kReadFailed, e.Text());
        return report;
    }
    // Keep is the last condition, so it is asked only for a plain file that was read in one pass.
    // In the other cases the reset below drops the writer with its copy not kept.
    const bool written = plain && writer && read.OnePass && writer->Keep(*chosen);
    writer.reset();
    // With a thread, get() waits for it even when the file is enciphered, so it has stopped
    // writing before the scratch file is emptied or deciphered into. Without one, a plain file
    // whose copy was not kept is copied now, and an enciphered file needs no copy.
    const QString copyProblem = copy.valid()        ? copy.get()
                                : plain && !written ? CopyToScratch(*chosen, scratch)
                                                    : QString();
    if (plain) {
        // A copy that fails is a read failure (or names the file or folder at fault), not an empty file.
        if (!copyProblem.isEmpty()) {
            Unreadable(report, QStringLiteral("copy-failed"), copyProblem);
            return report;
        }
    } else {
        const TNotPlainReason why = NotPlainCause(chosenFile, ban);
        // Recorded before the prompt and kept when deciphering succeeds, so the report of a
        // finished run still tells why the file was taken as enciphered.
        report.encipheredCause = why.cause;
        report.encipheredText = why.text;
        if (copyProblem.isEmpty())
            QFile::resize(scratch, 0); // emptied, not deleted: the name stays this run's
        CloseWaitMessage();            // the prompt is not hidden behind it
        const std::optional<QString> van = CurrentPrompter().askTaxRegistrationNumber();
        // A cancelled prompt and an unacceptable number end alike: no deciphering is tried, and
        // the cause is why the file was not taken as plain.
        if (!van || !IsAcceptableTaxNumber(*van)) {
            report.outcome = VerifyOutcome::NeedsVan;
            report.cause = why.cause;
            report.causeText = why.text;
            return report;
        }
        try {
            m_dm.Decrypt001(scratch, chosenFile, *van, chosen->size);
        } catch (const EFileFault& e) {
            DeleteFileForce(scratch);
            // A fault of the file is shown in its own words; other deciphering failures show the
            // general read message and keep the detail in the report.
            Unreadable(report, QStringLiteral("file-fault"), e.Text());
            return report;
        } catch (const EAppError& e) {
            // The envelope's own words: a wrong number or a damaged file.
            DeleteFileForce(scratch);
            Unreadable(report, QStringLiteral("decipher-failed"), kReadFailed, e.Text());
            return report;
        }
    }
    m_dm.TxtExt = kExt;

    // Byte order mark of the chosen file itself.
    if (HasUtf8Bom(chosenFile)) {
        if (AskYesNo(QStringLiteral("所選的檔案當中有 UTF-8 的 BOM 符號, 請移除 BOM 符號之後, 再進行審核作業.\r\n\r\n"
                                    "本系統提供有工具程式可以移除 BOM 符號, 請問是否要啟動工具程式?")))
            Platform::StartProgramWithParameters(
                bomToolPath(), QDir::toNativeSeparators(chosenFile) + u' ' + QDir::toNativeSeparators(chosenFile),
                {chosenFile, chosenFile});
        // Either answer ends the run. The tool is merely started and its result is not awaited
        // here, so the file has to be verified anew afterwards.
        report.outcome = VerifyOutcome::Bom;
        return report;
    }

    // Format pre-check; its findings go to the message board.
    CurrentPrompter().updateWait(QStringLiteral("檢查格式…"));
    CurrentPrompter().processEvents();
    TPreCheckRun precheckRun;
    // The last argument passes on the UTF-8 verdict of the plain check, but only when the scratch
    // file was written from the very blocks that were judged. A copy made separately is a second
    // reading, so the verdict does not count for it.
    const int precheck = PreCheckDataFile(
        scratch, m_definitions, true, QStringLiteral("X00"),
        [&report](QObject*, const QString& message) {
            // The message is kept in the report first, then the wait window is closed so that it
            // does not cover the board.
            report.messageBoard = message;
            CloseWaitMessage();
            CurrentPrompter().showMessageBoard(message);
        },
        &precheckRun, written && read.ValidUtf8);
    report.precheckResult = precheck;
    // Only the findings are moved out; ValidUtf8 of precheckRun is still needed by LoadFiling
    // below.
    report.precheckFindings = std::move(precheckRun.Findings);
    if (precheck == pcrNotUtf8) {
        ShowErrorMsg(QStringLiteral("媒申檔案：") + ban + kExt +
                     QStringLiteral("  不是 UTF-8 編碼的文字檔，無法審核！請以 UTF-8 編碼另存後再審核。"));
        report.outcome = VerifyOutcome::Undecodable;
        return report;
    }
    if (precheck == pcrReadFailed) {
        Unreadable(report, QStringLiteral("read-failed"), kReadFailed);
        return report;
    }
    // The two results with outcomes of their own were dealt with above, so what is left are faults
    // in the format.
    if (precheck != pcrPassed) {
        report.outcome = VerifyOutcome::PrecheckFailed;
        return report;
    }

    ClearReadOnly(scratch);
    m_dm.sfX01.SetDataFileName(scratch);
    m_dm.Clear();

    try {
        ShowWaitMessage(QStringLiteral("申報資料檔案讀取中...請稍候..."));
        // A bad number in the file name does not stop the loading, so the list can name faults of
        // the content as well. It is entered with line -1, as it belongs to no line. Because it is
        // counted, an empty file with such a name is not reported as Empty below.
        if (!CheckBan(ban)) {
            m_dm.AddFatalErrorLine(QStringLiteral("　媒體申報檔案【") + ban + kExt +
                                       QStringLiteral("】檔名之統一編號邏輯檢查有誤，無法審核！\r\n"),
                                   -1);
            m_dm.FatalErrorCount += 1;
            m_dm.FatalError = true;
        }
        m_dm.LoadFiling(precheckRun.ValidUtf8); // the pre-check read this same copy

        if (m_dm.sfX01.Count() == 0 && m_dm.FatalErrorCount == 0) {
            ShowInfoMsg(QStringLiteral("媒申檔案：") + ban + kExt + QStringLiteral("  無任何資料，無法審核！"));
            StopLoading(scratch);
            report.outcome = VerifyOutcome::Empty;
            return report;
        }

        TStructRecord& equipment = m_dm.srPageAD1;
        // Tested before the fatal faults are shown: a file of another year ends as WrongYear even
        // when faults were already counted.
        if (const std::optional<QString> year = FirstOtherDataYear(equipment, StartupSettings().DataYear)) {
            ShowInfoMsg(QStringLiteral("媒申檔案：") + ban + kExt + QStringLiteral("  資料年度為(") + *year +
                        QStringLiteral(")，非本年度資料，無法審核！"));
            StopLoading(scratch);
            report.outcome = VerifyOutcome::WrongYear;
            return report;
        }

        if (equipment.Count() == 0) {
            m_dm.AddFatalErrorLine(
                QStringLiteral("　第　   1　行【") + ban +
                    QStringLiteral(".X01】檔案： 01卡資料錯誤或缺漏, 請檢查流水號是否為[0000000]！\r\n"),
                1);
            m_dm.FatalErrorCount += 1;
            m_dm.FatalError = true;
        }

        TStructRecord& garbage = m_dm.srGarbage;
        for (garbage.First(); !garbage.Eof(); garbage.Next()) {
            const qint64 lineNo = garbage.FieldByName(QStringLiteral("FromLineNo")).AsNumber();
            const QString line = PadLeftChar(QString::number(lineNo), 4, u' ');
            m_dm.AddFatalErrorLine(QStringLiteral("　第　") + line + QStringLiteral("　行【") + ban +
                                       QStringLiteral(".X01】檔案： 資料內容無法對應到正確媒申格式\r\n"),
                                   lineNo);
            m_dm.FatalErrorCount += 1;
            m_dm.FatalError = true;
        }

        if (m_dm.FatalError) {
            // Must come before ShowErrorList, which builds the table of findings from the report.
            report.precheckFindings = m_dm.FatalErrorAt;
            ShowErrorList(m_dm.FatalErrorMessage, QStringLiteral("1"), m_dm.FatalErrorCount, report);
            ShowErrorMsg(QStringLiteral("申報檔案﹝資料格式﹞審核有誤，請檢查更正後重新審核。"));
            // The data is dropped after the list was shown, since the list looks up its records
            // through a helper built on m_dm. Unlike StopLoading, this leaves the caption alone.
            m_dm.sfX01.SetDataFileName(QString());
            m_dm.Clear();
            CloseWaitMessage();
            report.outcome = VerifyOutcome::FormatErrors;
            return report;
        }
        CloseWaitMessage();
    } catch (const EAppError& e) {
        CloseWaitMessage();
        // The file name is added here and the exception passed on; Run shows it and reports
        // Unreadable with the cause "error".
        throw EAppError(e.Text() + u'\r' + QStringLiteral("批次載入資料檔:") + QDir::toNativeSeparators(chosenFile) +
                        QStringLiteral("有誤"));
    }

    // Schedule rules.
    CurrentPrompter().updateWait(QStringLiteral("審核資料…"));
    CurrentPrompter().processEvents();
    // The checker and the error collection belong to the caller and may hold the results of an
    // earlier file, so both are cleared before they are filled.
    m_checker.Clear();
    m_checker.SetData(&m_dm.srPageAD1, &m_dm.srPageAD2, &m_dm.srPageAD2);
    m_checker.Verify();
    CloseWaitMessage();
    m_errors.Clear();
    m_errors.InportError(m_checker.ClassError());

    if (m_errors.Count() <= 0) {
        ShowInfoMsg(QStringLiteral("【 媒申檔案：") + ban + kExt + QStringLiteral("　審  核  資  料  無  誤 】\r\n") +
                    QStringLiteral("   申報期限截止日前，將媒體檔及遞送單交送至所在地國稅局分局或稽徵所"));
        report.outcome = VerifyOutcome::Ok;
        return report;
    }
    // The findings go into the report before the list is shown, because ShowErrorList reads them
    // from there.
    for (int i = 0; i < m_errors.Count(); ++i)
        report.findings.append(m_errors.GetErrorMsg(i));
    ShowErrorList(m_errors.ComposeErrorStr(), QStringLiteral("2"), m_errors.Count(), report);
    ShowErrorMsg(QStringLiteral("【申 報 檔 案﹝資 料 內 容﹞審 核 有 誤】"));
    report.outcome = VerifyOutcome::ContentErrors;
    return report;
}

void TVerificationRun::StopLoading(const QString& scratch)
{
    m_dm.Clear();
    m_dm.sfX01.SetDataFileName(QString());
    // The caption callback is optional, and calling an empty std::function would throw.
    if (SetCaption)
        SetCaption(kNotOpened);
    // Closed before the scratch file is deleted: Windows as a rule refuses to delete a file that
    // is still open.
    if (m_dm.sfX01.Active())
        m_dm.sfX01.Close();
    DeleteFileForce(scratch);
    CloseWaitMessage();
}

void TVerificationRun::ShowErrorList(const QString& errorText, const QString& kind, int count, VerifyReport& report)
{
    const TVersionControl& version = m_dm.VersionControl1;
    const ErrorListHeading heading{m_dm.FMainBAN,
                                   m_dm.TxtExt,
                                   StartupSettings().DataYear,
                                   version.ProductVersionMajor(),
                                   version.ProductVersionMinor(),
                                   version.ProductVersionRelease(),
                                   version.ProductVersionBuild(),
                                   ListDateStamp()};
    ErrorListRequest request{kind, ComposeErrorList(errorText, kind, count, heading), m_dm.FMainBAN, count,
                             m_chosenFile};
    // The rows are built only for a prompter that shows them; otherwise the request carries the
    // text and no findings.
    if (CurrentPrompter().showsFindings())
        request.findings = FindingsOf(report);
    // The lookup is held by a shared pointer, so the copy in the report and the one given to the
    // prompter use the same object. It refers to the data module, which must outlive both.
    request.recordAt = [records = std::make_shared<TRecordsByLine>(m_dm, m_definitions)](qint64 line) {
        return records->At(line);
    };
    report.errorList = request;
    CurrentPrompter().showErrorList(request);
}
