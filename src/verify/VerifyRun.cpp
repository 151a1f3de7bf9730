#include "VerifyRun.h"

#include "formatdefs/PreCheck.h"
#include "services/AppError.h"
#include "services/PIAWSWait.h"
#include "services/Parallel.h"
#include "services/Platform.h"
#include "services/StartupSettings.h"
#include "services/VerifyLIB.h"
#include "verify/ClassPageAB0.h"
#include "verify/DmPage.h"
#include "verify/ErrorListText.h"
#include "verify/PlainFileCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <future>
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

// The scratch copy only lives for the run, so unlike QFile::copy it is not synced to the disk, which for a
// large filing cost more than reading it. Nothing is left behind when the copy fails.
bool CopyToScratch(const QString& from, const QString& to)
{
    QFile source(from);
    QFile target(to);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return false;
    bool ok = Platform::CopyFileData(source, target);
    target.close();
    ok = ok && target.error() == QFileDevice::NoError && target.setPermissions(source.permissions());
    if (!ok)
        target.remove();
    return ok;
}
} // namespace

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

TVerificationRun::TVerificationRun(TdmAllPages& dm, const QJsonObject* tableDefinitions, TPIA_PAGEAB0& checker,
                                   TError& errors)
    : m_dm(dm), m_definitions(tableDefinitions), m_checker(checker), m_errors(errors)
{
}

VerifyReport TVerificationRun::Run(const QString& chosenFile)
{
    const QString scratch = MakeTempFileName(QStringLiteral("PIAX"));
    DeleteFileForce(scratch);
    TScratchCopyGuard guard{scratch, m_dm};
    try {
        return RunSteps(chosenFile, scratch);
    } catch (const EAppError& e) {
        CloseWaitMessage();
        VerifyReport report;
        report.ban = FileNameStem(chosenFile);
        report.outcome = VerifyOutcome::Unreadable;
        ShowExceptionBox(e.Text());
        return report;
    }
}

VerifyReport TVerificationRun::RunSteps(const QString& chosenFile, const QString& scratch)
{
    VerifyReport report;
    m_dm.FatalErrorMessage.clear();
    m_dm.FatalErrorCount = 0;
    m_dm.FMainBAN = FileNameStem(chosenFile);
    m_dm.FatalError = false;
    const QString ban = m_dm.FMainBAN;
    report.ban = ban;

    // Plain or enciphered. With threads to spare the copy is made while the file is judged, and dropped again
    // when the file turns out to be enciphered.
    std::future<bool> copy;
    if (Parallel::ThreadCount() > 1) {
        try {
            copy = std::async(std::launch::async, CopyToScratch, chosenFile, scratch);
        } catch (const std::system_error&) {
            // copied after the check
        }
    }
    bool plain = false;
    try {
        plain = PlainFileCheck(chosenFile, ban);
    } catch (const EAppError&) {
        ShowErrorMsg(kReadFailed);
        return report; // unreadable
    }
    const bool copied = copy.valid() ? copy.get() : plain && CopyToScratch(chosenFile, scratch);
    if (plain) {
        // A copy that fails is a read failure, not an empty file.
        if (!copied) {
            ShowErrorMsg(kReadFailed);
            return report;
        }
    } else {
        if (copied)
            DeleteFileForce(scratch);
        const std::optional<QString> van = CurrentPrompter().askTaxRegistrationNumber();
        if (!van || !IsAcceptableTaxNumber(*van)) {
            report.outcome = VerifyOutcome::NeedsVan;
            return report;
        }
        try {
            m_dm.Decrypt001(scratch, chosenFile, *van);
        } catch (const EAppError&) {
            DeleteFileForce(scratch);
            ShowErrorMsg(kReadFailed);
            return report;
        }
    }
    m_dm.TxtExt = kExt;

    // Byte order mark of the chosen file itself.
    if (HasUtf8Bom(chosenFile)) {
        if (AskYesNo(QStringLiteral("所選的檔案當中有 UTF-8 的 BOM 符號, 請移除 BOM 符號之後, 再進行審核作業.\r\n\r\n"
                                    "本系統提供有工具程式可以移除 BOM 符號, 請問是否要啟動工具程式?")))
            Platform::StartProgram(bomToolPath(), {chosenFile, chosenFile});
        report.outcome = VerifyOutcome::Bom;
        return report;
    }

    // Format pre-check; its findings go to the message board.
    TPreCheckRun precheckRun;
    const int precheck = PreCheckDataFile(
        scratch, m_definitions, true, QStringLiteral("X00"),
        [&report](QObject*, const QString& message) {
            report.messageBoard = message;
            CurrentPrompter().showMessageBoard(message);
        },
        &precheckRun);
    report.precheckResult = precheck;
    if (precheck == pcrNotUtf8) {
        ShowErrorMsg(QStringLiteral("媒申檔案：") + ban + kExt +
                     QStringLiteral("  不是 UTF-8 編碼的文字檔，無法審核！請以 UTF-8 編碼另存後再審核。"));
        report.outcome = VerifyOutcome::Undecodable;
        return report;
    }
    if (precheck == pcrReadFailed) {
        ShowErrorMsg(kReadFailed);
        return report;
    }
    if (precheck != pcrPassed) {
        report.outcome = VerifyOutcome::PrecheckFailed;
        return report;
    }

    ClearReadOnly(scratch);
    m_dm.sfX01.SetDataFileName(scratch);
    m_dm.Clear();

    try {
        ShowWaitMessage(QStringLiteral("申報資料檔案讀取中...請稍候..."));
        if (!CheckBan(ban)) {
            m_dm.FatalErrorMessage += QStringLiteral("　媒體申報檔案【") + ban + kExt +
                                      QStringLiteral("】檔名之統一編號邏輯檢查有誤，無法審核！\r\n");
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
        if (const std::optional<QString> year = FirstOtherDataYear(equipment, StartupSettings().DataYear)) {
            ShowInfoMsg(QStringLiteral("媒申檔案：") + ban + kExt + QStringLiteral("  資料年度為(") + *year +
                        QStringLiteral(")，非本年度資料，無法審核！"));
            StopLoading(scratch);
            report.outcome = VerifyOutcome::WrongYear;
            return report;
        }

        if (equipment.Count() == 0) {
            m_dm.FatalErrorMessage +=
                QStringLiteral("　第　   1　行【") + ban +
                QStringLiteral(".X01】檔案： 01卡資料錯誤或缺漏, 請檢查流水號是否為[0000000]！\r\n");
            m_dm.FatalErrorCount += 1;
            m_dm.FatalError = true;
        }

        TStructRecord& garbage = m_dm.srGarbage;
        for (garbage.First(); !garbage.Eof(); garbage.Next()) {
            const QString line =
                PadLeftChar(QString::number(garbage.FieldByName(QStringLiteral("FromLineNo")).AsNumber()), 4, u' ');
            m_dm.FatalErrorMessage += QStringLiteral("　第　") + line + QStringLiteral("　行【") + ban +
                                      QStringLiteral(".X01】檔案： 資料內容無法對應到正確媒申格式\r\n");
            m_dm.FatalErrorCount += 1;
            m_dm.FatalError = true;
        }

        if (m_dm.FatalError) {
            ShowErrorList(m_dm.FatalErrorMessage, QStringLiteral("1"), m_dm.FatalErrorCount, report);
            ShowErrorMsg(QStringLiteral("申報檔案﹝資料格式﹞審核有誤，請檢查更正後重新審核。"));
            m_dm.sfX01.SetDataFileName(QString());
            m_dm.Clear();
            CloseWaitMessage();
            report.outcome = VerifyOutcome::FormatErrors;
            return report;
        }
        CloseWaitMessage();
    } catch (const EAppError& e) {
        CloseWaitMessage();
        throw EAppError(e.Text() + u'\r' + QStringLiteral("批次載入資料檔:") + QDir::toNativeSeparators(chosenFile) +
                        QStringLiteral("有誤"));
    }

    // Schedule rules.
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
    if (SetCaption)
        SetCaption(kNotOpened);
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
    ErrorListRequest request{kind, ComposeErrorList(errorText, kind, count, heading), m_dm.FMainBAN, count};
    report.errorList = request;
    CurrentPrompter().showErrorList(request);
}
