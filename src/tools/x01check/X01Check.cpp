/*
 * Runs the verifier over the files named on a command line and turns each report into text or one
 * line of JSON. The arguments are read completely first, so a usage mistake returns 64 before any
 * file is opened; a request for printed forms then leaves by its own path. Otherwise one set of
 * pages, checker and error collection serves all files in turn, while the prompter that records
 * the message boxes is new for each. Results go to standard output and notices to standard error.
 * The exit code is the highest reached by a file, or 3 when an EAppError ends the run.
 */
#include "X01Check.h"

#include "ReportCommands.h"
#include "X01Version.h"
#include "formatdefs/TableDefinitions.h"
#include "services/AppError.h"
#include "services/Platform.h"
#include "services/Prompter.h"
#include "services/VerifyLIB.h"
#include "verify/BaseLib.h"
#include "verify/ClassPageAB0.h"
#include "verify/DmPage.h"
#include "verify/ErrorListText.h"
#include "verify/VerifyRun.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {
const char* const kHelp =
    "x01check [--van NUMBER] [--json] [--save-list FILE] FILE...\n"
    "\n"
    "審核一個或多個媒體申報檔（.X01），結果與桌面程式的「前端審核」相同。\n"
    "Verifies one or more media filing files (.X01) exactly as the desktop program's Verify command.\n"
    "\n"
    "  --van NUMBER     加密檔的稅籍編號（9 碼）；未指定時於終端機上詢問（不顯示輸入）。\n"
    "                   Tax registration number (9 characters) for enciphered files; asked on a terminal\n"
    "                   (without echo) when not given. A number the prompt would refuse counts as none.\n"
    "  --json           每個檔案輸出一行 JSON（JSON Lines）。\n"
    "                   One JSON object per file and line: file, ban, outcome, messages, messageBoard,\n"
    "                   precheckResult, errorList, findings, exitCode.\n"
    "  --save-list FILE 將錯誤清單存成文字檔（代碼頁 950）；多個檔案時於副檔名前加上 -統一編號。\n"
    "                   Saves the error list as a text file (code page 950); with several files the\n"
    "                   business number is inserted before the extension.\n"
    "  --version        顯示版本。 Prints the product version.\n"
    "  --help           顯示本說明。 Prints this help.\n"
    "\n"
    "訊息框會以文字行輸出到標準錯誤；詢問一律回答「否」。\n"
    "Message boxes become lines on standard error; questions are answered No.\n"
    "\n"
    "結束代碼 Exit code (the worst over all files):\n"
    "  0 審核無誤 ok;  1 資料內容錯誤 content errors;\n"
    "  2 格式錯誤 format-errors, precheck-failed, wrong-year, empty, bom, undecodable;\n"
    "  3 無法讀取或需要稅籍編號 unreadable, needs-van;  64 用法錯誤 wrong usage.\n"
    "列印日期依 SOURCE_DATE_EPOCH（若有設定）。 Dates in lists honour SOURCE_DATE_EPOCH when set.\n";

// The numbers are ordered by severity, because the caller keeps the largest one. Every outcome
// without a case of its own, a newly added one included, falls to 2.
int exitCodeOf(VerifyOutcome outcome)
{
    switch (outcome) {
    case VerifyOutcome::Ok:
        return 0;
    case VerifyOutcome::ContentErrors:
        return 1;
    case VerifyOutcome::Unreadable:
    case VerifyOutcome::NeedsVan:
        return 3;
    default:
        return 2;
    }
}

// A missing text becomes JSON null and an empty one stays "", so a reader of the output can tell
// the two apart.
QJsonValue optionalText(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// With several files the business number keeps the lists apart: "out/list.txt" and 12345678 give
// suffix "txt", stem "out/list" (12 - 3 - 1 = 8 characters) and so "out/list-12345678.txt".
// QFileInfo looks for the suffix in the file name only, so a dot in a folder name does no harm.
// Without a suffix the number is simply appended.
QString listPathFor(const QString& pattern, const QString& ban, bool several)
{
    if (!several)
        return pattern;
    const QFileInfo info(pattern);
    const QString suffix = info.suffix();
    const QString stem = suffix.isEmpty() ? pattern : pattern.left(pattern.size() - suffix.size() - 1);
    return stem + u'-' + ban + (suffix.isEmpty() ? QString() : u'.' + suffix);
}

struct Options
{
    std::optional<QString> van;
    bool json = false;
    QString saveList;
    QStringList files;
};
} // namespace

int RunX01Check(const QStringList& arguments)
{
    QTextStream out(Platform::StdoutDevice());
    QTextStream err(Platform::StderrDevice());
    Options options;
    ReportOptions reportOptions;
    // Arguments take effect in order: --help or --version ends the program as soon as it is
    // reached, but an unknown option standing before it is reported first.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
            out << QString::fromUtf8(kHelp) << ReportOptionsHelp();
            return 0;
        }
        if (a == QStringLiteral("--version")) {
            out << "x01check " << X01_VERSION_TEXT << Qt::endl;
            return 0;
        }
        if (a == QStringLiteral("--json")) {
            options.json = true;
        } else if ((a == QStringLiteral("--van") || a == QStringLiteral("--save-list")) && i + 1 < arguments.size()) {
            // The ++i takes the next argument as the value whatever it looks like, and the loop's
            // own ++i then steps past it. When the option is given twice, the last value counts.
            // The condition above demands a following argument, so either option in last place is
            // not handled here.
            if (a == QStringLiteral("--van"))
                options.van = arguments.at(++i);
            else
                options.saveList = arguments.at(++i);
        } else if (ConsumeReportOption(arguments, i, reportOptions)) {
        } else if (a.startsWith(QStringLiteral("--"))) {
            // Only a leading "--" marks an unknown option. An argument with a single dash, other
            // than -h, goes on to the branch below and is treated as a file name.
            err << "x01check: unknown option or missing value: " << a << "\n" << QString::fromUtf8(kHelp);
            return 64;
        } else {
            options.files.append(Platform::ExpandWildcards({a}));
        }
    }
    // Counts the files after wildcard expansion, not the arguments, so options alone end here with
    // the help text and 64.
    if (options.files.isEmpty()) {
        err << QString::fromUtf8(kHelp);
        return 64;
    }
    // The report options can only be judged as a whole once every argument has been seen, hence
    // after the loop.
    if (!FinishReportOptions(reportOptions)) {
        err << "x01check: " << reportOptions.usageError << Qt::endl;
        return 64;
    }
    // Printing forms replaces the verification below: --json and --save-list are not handed on and
    // have no effect on this path.
    if (reportOptions.PrintsForms())
        return RunReportCommands(reportOptions, options.van, options.files);

    try {
        // The order of these objects matters: the checker and the collection are given a pointer
        // to dm.srError, and the run refers to everything above it. Locals are destroyed in
        // reverse order, so dm must stay first and run last.
        TdmAllPages dm;
        const std::optional<QJsonObject> definitions = LoadTableDefinitions();
        TPIA_PAGEAB0 checker(&dm.srError);
        TError errors(&dm.srError);
        // The table definitions are optional; without them the run receives a null pointer.
        TVerificationRun run(dm, definitions ? &*definitions : nullptr, checker, errors);

        int worst = 0;
        for (const QString& file : options.files) {
            // A prompter of its own for each file keeps the boxes of one file out of the next
            // one's output. The scope is declared after the prompter and therefore ends before it.
            ConsolePrompter prompter;
            prompter.presetVan = options.van;
            PrompterScope scope(prompter);
            const VerifyReport report = run.Run(file);
            const int code = exitCodeOf(report.outcome);
            // Keeps the largest code, so files ending with 1, 3 and 0 make the program return 3.
            worst = std::max(worst, code);

            if (report.errorList && !options.saveList.isEmpty()) {
                // What counts is the number of files given, not the number of lists written: with
                // two files the business number is inserted even if only one of them has an error
                // list.
                const QString path = listPathFor(options.saveList, report.ban, options.files.size() > 1);
                if (SaveErrorListFile(path, report.errorList->text) == SavedEncoding::Utf8)
                    err << "x01check: " << path
                        << ": the list holds characters code page 950 lacks; saved as UTF-8 instead" << Qt::endl;
            }

            // Independent of --save-list: the same list text can go to a text file, a PDF, both or
            // neither. The PDF's path is announced on standard error, which keeps standard output
            // clear for JSON Lines.
            if (report.errorList && reportOptions.errorPdf) {
                const QString pdf = WriteErrorListPdf(reportOptions, report.errorList->text, report.ban);
                if (!pdf.isEmpty())
                    err << "x01check: " << QDir::toNativeSeparators(pdf) << Qt::endl;
            }

            // Fetched once, after the verification and the saving, for both output forms: JSON
            // lists every box, the text form only the last.
            const QList<PromptCall> boxes = prompter.messageBoxes();
            if (options.json) {
                QJsonArray messages;
                for (const PromptCall& box : boxes)
                    messages.append(QJsonObject{{QStringLiteral("kind"), box.kind}, {QStringLiteral("text"), box.text}});
                QJsonArray findings;
                // GetStringId strips the decoration, so a finding filed as " 《AD06》 " appears with
                // the id "AD06".
                for (const TErrMsgData& f : report.findings)
                    findings.append(QJsonObject{{QStringLiteral("id"), TError::GetStringId(f.Err_ID)},
                                                {QStringLiteral("message"), f.Err_Msg},
                                                {QStringLiteral("detail"), f.Err_Dtl}});
                // Stays null when the report has no error list, so the key is present in every
                // line.
                QJsonValue list(QJsonValue::Null);
                if (report.errorList)
                    list = QJsonObject{{QStringLiteral("kind"), report.errorList->kind},
                                       {QStringLiteral("count"), report.errorList->count},
                                       {QStringLiteral("text"), report.errorList->text}};
                // QJsonObject keeps its keys sorted, so the printed line starts with "ban" and not
                // in the order written here. Readers should go by key, not by position.
                const QJsonObject line{
                    {QStringLiteral("file"), file},
                    {QStringLiteral("ban"), report.ban},
                    {QStringLiteral("outcome"), OutcomeName(report.outcome)},
                    {QStringLiteral("messages"), messages},
                    {QStringLiteral("messageBoard"), optionalText(report.messageBoard)},
                    {QStringLiteral("precheckResult"),
                     report.precheckResult ? QJsonValue(*report.precheckResult) : QJsonValue(QJsonValue::Null)},
                    {QStringLiteral("errorList"), list},
                    {QStringLiteral("findings"), findings},
                    {QStringLiteral("exitCode"), code},
                };
                // The compact form has no line breaks of its own and those inside texts are
                // escaped, which keeps each file on exactly one line.
                out << QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)) << "\n";
            } else {
                out << "== " << file << ": " << OutcomeName(report.outcome) << "\n";
                if (report.messageBoard)
                    out << *report.messageBoard;
                if (report.errorList)
                    out << report.errorList->text;
                if (report.outcome == VerifyOutcome::NeedsVan)
                    out << "此檔案為加密檔，請以 --van 指定 9 碼稅籍編號。 The file is enciphered: give the 9-character "
                           "tax registration number with --van.\n";
                if (!boxes.isEmpty())
                    out << boxes.last().text << "\n";
            }
            // Flushed after each file, so that finished results are already out while the next
            // file is verified, and remain out if that one raises an error.
            out.flush();
        }
        return worst;
    } catch (const EAppError& e) {
        // An EAppError ends the whole run: the files after the failing one are not verified, and 3
        // is returned whatever the earlier files gave.
        err << "x01check: " << e.Text() << Qt::endl;
        return 3;
    }
}
