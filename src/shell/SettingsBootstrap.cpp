#include "SettingsBootstrap.h"

#include "services/AppError.h"
#include "services/BrennickMessages.h"
#include "services/Platform.h"
#include "services/RunScratch.h"
#include "services/StartupSettings.h"
#include "services/TAXCom.h"
#include "services/TAXFunSys.h"
#include "services/VerCtrls.h"
#include "services/VerifyLIB.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

namespace {
const QString kTableFile = QStringLiteral("x01.dat");

// Enciphers the table into a new file beside the old one and only then puts it in the old one's place,
// so that a failed write never leaves the program without its messages.
void replaceMessageTable(const TMessagesManager& table, const QString& csvPath, const QString& datPath)
{
    // A name of this process's own: two starts at once each write a whole file, and the last rename wins.
    const QString fresh = datPath + QStringLiteral(".new%1").arg(QCoreApplication::applicationPid());
    DeleteIfExists(fresh);
    try {
        SaveMessageTable(table, csvPath, fresh);
    } catch (const EAppError&) {
        DeleteIfExists(fresh);
        // A read-only installation (or another user's) is named with the cause, not left to "Stream write error".
        for (const QString& folder : {QFileInfo(datPath).absolutePath(), QFileInfo(csvPath).absolutePath()})
            if (const std::optional<QString> cause = Platform::FolderWriteProblem(folder))
                RaiseAppError(
                    QStringLiteral("資料夾 ") + QDir::toNativeSeparators(folder) + QStringLiteral(" 無法寫入（") +
                    *cause + QStringLiteral("），系統訊息檔 ") + QDir::toNativeSeparators(datPath) +
                    QStringLiteral(" 的版本紀錄無法更新。請確認本系統的安裝資料夾可以寫入，或洽系統管理員。"));
        throw;
    } catch (...) {
        DeleteIfExists(fresh);
        throw;
    }
    if (QFileInfo::exists(datPath))
        Platform::SetNormalAttributes(datPath);
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(fresh.toStdU16String()),
                            std::filesystem::path(datPath.toStdU16String()), error);
    if (error) {
        DeleteIfExists(fresh);
        RaiseAppError(QStringLiteral("無法寫入檔案:") + QDir::toNativeSeparators(datPath));
    }
}
} // namespace

TProgramVersion ProgramVersionOf(const TVersionControl& version)
{
    return {QStringLiteral("%1.%2")
                .arg(version.ProductVersionMajor())
                .arg(version.ProductVersionMinor(), 2, 10, QLatin1Char('0')),
            QStringLiteral("%1%2")
                .arg(version.ProductVersionRelease(), 3, 10, QLatin1Char('0'))
                .arg(version.ProductVersionBuild(), 4, 10, QLatin1Char('0'))};
}

bool InFilingPeriod(const QString& rocToday, const QString& filingDeadline)
{
    return rocToday >= kFilingPeriodStart && filingDeadline >= rocToday;
}

TTraceSettings RunSettingsBootstrap(TMessagesManager& table, const TProgramVersion& program,
                                    const TServiceAddresses& addresses, const QDate& today)
{
    TStartupSettings& settings = MutableStartupSettings();

    // Folders.
    settings.ExePath = IncludeBackslash(ProgramFolder());
    settings.WorkPath = IncludeBackslash(WorkFolder());
    ForceDirs(settings.WorkPath);
    Platform::SetHidden(settings.WorkPath, true);

    // Message table.
    const QString datPath = settings.ExePath + kTableFile;
    // Its scratch files lie in a folder of this run's own, which another start beside it leaves alone.
    const QString own = RunScratch::Create(settings.WorkPath, QStringLiteral("run"), RunScratch::Kind::Folder);
    const struct Release
    {
        QString folder;
        ~Release() { RunScratch::Remove(folder); }
    } release{own};
    const QString scratch = own.isEmpty() ? settings.WorkPath : own + u'/';
    try {
        LoadMessageTable(table, datPath, scratch + QStringLiteral("Tmp.dat"));
    } catch (const EAppError& e) {
        // Name the file (or the folder that refused its plain copy), not just the cipher's complaint.
        if (const std::optional<QString> cause = Platform::FolderWriteProblem(settings.WorkPath))
            RaiseAppError(QStringLiteral("工作資料夾 ") + QDir::toNativeSeparators(settings.WorkPath) +
                          QStringLiteral(" 無法寫入（") + *cause + QStringLiteral("），系統訊息檔 ") +
                          QDir::toNativeSeparators(datPath) + QStringLiteral(" 無法讀取。"));
        RaiseAppError(QStringLiteral("系統訊息檔 ") + QDir::toNativeSeparators(datPath) +
                      QStringLiteral(" 無法讀取（") + e.Text() +
                      QStringLiteral("），檔案可能已毀損，請重新安裝本系統。"));
    }
    TTraceSettings trace;
    trace.JClass = table.GetMsgText(QStringLiteral("JCLASS"));
    trace.JPath = table.GetMsgText(QStringLiteral("JPATH"));
    bool numeric = false;
    trace.DeLevel = table.GetMsgText(QStringLiteral("DELEVEL")).toInt(&numeric);
    if (!numeric)
        trace.DeLevel = -1;

    // Version recording: only a newer program (or an empty record) rewrites the table.
    const QString tableVersion = table.GetMsgText(QStringLiteral("TAXVERSION"));
    const QString tableVerDate = table.GetMsgText(QStringLiteral("TAXVERDATE"));
    if ((tableVersion + tableVerDate).isEmpty() ||
        CompareVersion(program.ProgramVersion + u' ' + program.ProgramVerDate, tableVersion + u' ' + tableVerDate) >
            0) {
        table.SetMsgText(QStringLiteral("TAXVERSION"), program.ProgramVersion);
        table.SetMsgText(QStringLiteral("TAXVERDATE"), program.ProgramVerDate);
        replaceMessageTable(table, scratch + QStringLiteral("x01.csv"), datPath);
    }

    // Identity.
    settings.SystemId = QStringLiteral("x01");
    settings.SystemName = kApplicationTitle;
    settings.TaxVersion = table.GetMsgText(QStringLiteral("TAXVERSION"));
    settings.TaxVerDate = table.GetMsgText(QStringLiteral("TAXVERDATE"));

    // Service addresses by today's date.
    const QString rocToday = RocStamp(today);
    const bool filing = InFilingPeriod(rocToday, settings.FilingDeadline);
    settings.ServiceURL = filing ? addresses.FilingPeriodURL : addresses.OffPeriodURL;
    settings.HelpURL = addresses.HelpURL();
    settings.UpdateBaseURL = settings.ServiceURL + (filing ? QStringLiteral("/zad/servletx01update?")
                                                           : QStringLiteral("/svc/servletx01update?"));

    // Log folder.
    if (settings.LogPath.isEmpty())
        settings.LogPath = IncludeBackslash(InstallationRoot()) + QStringLiteral("Log/");
    ForceDirPath(settings.LogPath);
    return trace;
}
