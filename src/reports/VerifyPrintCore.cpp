/*
 * Loads a chosen filing file into the record sets of m_dm and turns them into a media label, a
 * delivery note or both, as one PDF. ReadFilingFile has to succeed first, because it sets BAN,
 * IntCnt and the rows that the later steps read. WritePdf then picks the file name and hands over
 * to WritePdfAs, which prepares the forms, waits for the target to be replaceable and lets
 * ReportsToPdf write. Failures travel as exceptions up to RunShowingErrors, while a user's refusal
 * comes back as false, an empty text or nullopt.
 */
#include "VerifyPrintCore.h"

#include "ReportPdf.h"
#include "RptP04A4.h"
#include "records/StructFile.h"
#include "services/AppError.h"
#include "services/ChosenFile.h"
#include "services/CommandEdge.h"
#include "services/PIAWSWait.h"
#include "services/Platform.h"
#include "services/Prompter.h"
#include "services/StartupSettings.h"
#include "services/VerifyLIB.h"
#include "verify/DmPage.h"
#include "verify/PlainFileCheck.h"
#include "verify/VerifyRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// An empty set has no current row to read, so it gives an empty text.
QString fieldOfCurrentRow(const TStructRecord& set, const QString& name)
{
    return set.Count() > 0 ? set.FieldByName(name).AsString() : QString();
}

} // namespace

TVerifyPrintCore::TVerifyPrintCore(TdmAllPages& dm) : m_dm(dm) {}

bool TVerifyPrintCore::ReadFilingFile(const QString& chosenFile)
{
    if (m_dm.sfX01.Active())
        m_dm.sfX01.Close();
    // Stays false on every early return or exception below; by then the earlier file's set is
    // closed and BAN already names the new file.
    m_loaded = false;

    const QString scratch = MakeTempFileName(QStringLiteral("PIAX"));
    // Only a scratch copy this run made may go; the name may by now be another run's.
    ReleaseTempFileName(m_dm.sfX01.DataFileName());
    TScratchCopyGuard guard{scratch, m_dm};

    BAN = FileNameStem(chosenFile);
    m_dm.ClearFatalErrorLines();
    m_dm.FatalErrorCount = 0;
    m_dm.FMainBAN = BAN;
    m_dm.FatalError = false;

    // Only a regular file, and only the bytes it had now (a device or FIFO would never end or never open).
    QString problem;
    const std::optional<TChosenFile> chosen = TakeChosenFile(chosenFile, problem);
    if (!chosen)
        RaiseAppError(problem.isEmpty() ? QStringLiteral("無法開啟檔案:%1").arg(QDir::toNativeSeparators(chosenFile))
                                        : problem);
    // No scratch name means the folder could not hold one.
    const QString scratchFolder =
        scratch.isEmpty() ? QDir::cleanPath(ScratchFolder()) : QFileInfo(scratch).absolutePath();
    // Checked before either branch below writes the scratch file, so that an unwritable folder is
    // reported with its cause.
    if (const std::optional<QString> cause = Platform::FolderWriteProblem(scratchFolder))
        RaiseAppError(FolderNotWritableMessage(scratchFolder, *cause));

    if (PlainFileCheck(chosenFile, BAN)) {
        problem = CopyChosenFile(*chosen, scratch);
        if (!problem.isEmpty())
            RaiseAppError(problem);
    } else {
        // Cancelling or entering an unacceptable number ends the run with false and no message.
        const std::optional<QString> van = CurrentPrompter().askTaxRegistrationNumber();
        if (!van || !IsAcceptableTaxNumber(*van))
            return false;
        m_dm.Decrypt001(scratch, chosenFile, *van, chosen->size);
    }

    // The cut is made in the scratch copy, not in the user's file, and before sfX01 reads it. The
    // result is later printed as the delivery note's count.
    IntCnt = CutFileAfterKeyLine(scratch, QStringLiteral("0000001"));
    ClearReadOnly(scratch);
    m_dm.sfX01.SetDataFileName(scratch);
    m_dm.Clear();
    m_dm.sfX01.Execute();
    m_loaded = true;
    return true;
}

TPreparedReport TVerifyPrintCore::PrepareLabel() const
{
    // A new report for every output, so that nothing of an earlier file is printed again.
    TQRP03A4 report;
    // With both sets empty SetHeading is not called, and the label prints with a blank number and
    // neither case type ticked.
    if (m_dm.srPageAD1.Count() > 0)
        report.SetHeading(m_dm.srPageAD1, false, CaseType);
    else if (m_dm.srPageAD2.Count() > 0)
        report.SetHeading(m_dm.srPageAD2, false, CaseType);
    return PrepareReport(report);
}

TPreparedReport TVerifyPrintCore::PrepareNote() const
{
    const QString count = QString::number(IntCnt);
    // The year comes from srPageAD1 whichever set fills the heading below, and is blank when that
    // set has no rows.
    const QString year = fieldOfCurrentRow(m_dm.srPageAD1, QStringLiteral("A_22"));
    TQRP04A4 report;
    if (m_dm.srPageAD0.Count() > 0)
        report.SetHeading(m_dm.srPageAD0, true, kDeliveryNoteTitle, count, year);
    else
        report.SetHeading(m_dm.srPageAD2, false, kDeliveryNoteTitle, count, year);
    return PrepareReport(report);
}

QList<TPreparedReport> TVerifyPrintCore::PrepareForms(TPrintPage page) const
{
    // For All the label goes in before the note, which is also their page order in the PDF.
    QList<TPreparedReport> forms;
    if (page != TPrintPage::Note)
        forms.append(PrepareLabel());
    CurrentPrompter().processEvents();
    if (page != TPrintPage::Label)
        forms.append(PrepareNote());
    CurrentPrompter().processEvents();
    return forms;
}

QString TVerifyPrintCore::ReportFolder() const
{
    // GetUploadPath's result is used as it comes, so it must already end with a separator;
    // UploadFolder gets one here.
    const QString upload = UploadFolder.isEmpty() ? GetUploadPath() : IncludeBackslash(UploadFolder);
    const QString folder =
        IncludeBackslash(upload + QStringLiteral("PDF/") + StartupSettings().DataYear + QStringLiteral("/X01"));
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        RaiseAppError(QStringLiteral("無法產生申報成功報表檔案存放目錄:%1").arg(QDir::toNativeSeparators(folder)));
    return folder;
}

// Asking for a name also creates the report folder. Year 113 and BAN 12345678 give
// "113-12345678-X01-媒體外標籤.pdf" for the label.
QString TVerifyPrintCore::PdfFileName(TPrintPage page) const
{
    const QString stem = ReportFolder() + StartupSettings().DataYear + u'-' + BAN + QStringLiteral("-X01-");
    switch (page) {
    case TPrintPage::Label:
        return stem + QStringLiteral("媒體外標籤.pdf");
    case TPrintPage::Note:
        return stem + QStringLiteral("媒體檔案遞送單.pdf");
    case TPrintPage::All:
        break;
    }
    return stem + QStringLiteral("全部報表.pdf");
}

// An empty text means no password is wanted; nullopt means the user cancelled or entered nothing.
// Callers must keep them apart, since a PDF written with an empty password opens without asking.
std::optional<QString> TVerifyPrintCore::AskPassword(bool encrypt)
{
    if (!encrypt)
        return QString();
    const std::optional<QString> password = CurrentPrompter().askPdfPassword();
    if (!password || password->isEmpty())
        return std::nullopt;
    return password;
}

QString TVerifyPrintCore::WritePdf(TPrintPage page, const QString& password, bool openAfter) const
{
    return WritePdfAs(page, PdfFileName(page), password, openAfter);
}

QString TVerifyPrintCore::WritePdfAs(TPrintPage page, const QString& fileName, const QString& password,
                                     bool openAfter) const
{
    // Prepared before the target is touched, so a form that raises leaves the previous PDF as it
    // was.
    const QList<TPreparedReport> forms = PrepareForms(page);
    if (!ClearPdfTarget(fileName))
        return QString();
    if (!ReportsToPdf(forms, fileName, password, openAfter))
        return QString();
    return fileName;
}

bool ClearPdfTarget(const QString& fileName)
{
    // The previous PDF is not deleted: it stays until the new one is complete and replaces it.
    ClearReadOnly(fileName);
    while (!Platform::CanReplaceFile(fileName)) {
        if (!AskOkCancel(QStringLiteral("無法存取以下這個檔案:\r\n") + QDir::toNativeSeparators(fileName) +
                         QStringLiteral("\r\n提醒您！請先關閉前次開啟的PDF檔，關閉後再點選[確定]鍵，以利繼續作業。")))
            return false;
        // Repeated on each round, as the file may have changed while the message was open.
        ClearReadOnly(fileName);
    }
    return true;
}

bool RunShowingErrors(const std::function<void()>& command)
{
    // Exceptions not derived from EAppError or std::exception pass through to the caller. The wait
    // message is closed before the error is shown.
    try {
        command();
        return true;
    } catch (const EAppError& error) {
        CloseWaitMessage();
        ShowErrorMsg(error.Text());
    } catch (const std::exception& error) {
        CloseWaitMessage();
        ShowErrorMsg(ForeignExceptionText(error));
    }
    return false;
}
