/*
 * Parses the x01check command line, turns files and folders into one task per filing, verifies
 * them and writes reports, lists and tables. RunX01Check hands the parsed options to a TCheckJob,
 * whose Run expands folders, plans list names and refuses clashing paths before any verification
 * starts. Filings are verified in this process one after another, or by child processes started
 * with --worker, which read one JSON request line per file from standard input and answer on
 * standard output. Results that come early wait for their turn, so output keeps the input order.
 * Exit codes are combined by taking the largest.
 */
#include "CheckJob.h"

#include "X01Version.h"
#include "cli/JsonLineWriter.h"
#include "cli/ShowRecord.h"
#include "services/AppError.h"
#include "services/CommandEdge.h"
#include "services/Parallel.h"
#include "services/Platform.h"
#include "services/Prompter.h"
#include "services/VerifyLIB.h"
#include "verify/BaseLib.h"
#include "verify/DmPage.h"
#include "verify/ErrorListText.h"
#include "verify/PlainFileCheck.h"
#include "verify/VerifyRun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <new>

namespace {

// Held as UTF-8 and decoded in ParseCheckArguments, which appends ReportOptionsHelp(). The
// parser's own help text is not used, so an option added to the parser has to be described here by
// hand.
const char* const kHelp =
    "x01check [選項 options] FILE|FOLDER...\n"
    "\n"
    "審核一個或多個媒體申報檔（.X01），結果與桌面程式的「前端審核」相同。資料夾則審核其中所有 *.X01 "
    "檔（依檔名排序）。\n"
    "Verifies one or more media filing files (.X01) exactly as the desktop program's Verify command. A folder\n"
    "stands for every *.X01 file in it (any letter case), sorted by name.\n"
    "\n"
    "  --van NUMBER     加密檔的稅籍編號（9 碼）；亦可由環境變數 X01_VAN 提供（建議：命令列其他使用者看得到）；\n"
    "                   皆未指定時於終端機上詢問（不顯示輸入）。\n"
    "                   Tax registration number (9 characters) for enciphered files. X01_VAN in the environment\n"
    "                   is preferred, as the command line is visible to other users; asked on a terminal\n"
    "                   (without echo) when neither is given. A number the prompt would refuse counts as none.\n"
    "  --json           每個檔案輸出一行 JSON（JSON Lines）。\n"
    "                   One JSON object per file and line: schemaVersion, file, ban, outcome, messages,\n"
    "                   messageBoard, precheckResult, precheckFindings, errorList, findings (with their\n"
    "                   occurrences), exitCode, cause, causeText, takenAsEnciphered (and savedList with\n"
    "                   --save-list); see docs/x01check-report.schema.json.\n"
    "  --save-list FILE 將錯誤清單存成文字檔（代碼頁 950）；多個檔案時於副檔名前加上 -統一編號（重複時再加 "
    "-2、-3…）。\n"
    "                   Saves the error list as a text file (code page 950); with several files the business\n"
    "                   number is inserted before the extension (then -2, -3... for a number met again).\n"
    "                   A list is never written over a filing of the run.\n"
    "  --recursive      資料夾也審核其子資料夾。 Folders are searched with their subfolders.\n"
    "  -j, --jobs N     同時審核的檔案數（預設為處理器核心數）；輸出仍依檔名順序。\n"
    "                   Files verified at once (default: the number of cores); output stays in order.\n"
    "  -q, --quiet      每個檔案只印一行結果。 Prints one line per file only.\n"
    "  --summary FILE   將總表寫成 CSV（UTF-8 含 BOM）；檔名以 .json 結尾則寫成 JSON。\n"
    "                   Writes the summary table as CSV (UTF-8 with BOM), or as JSON for a name ending in .json.\n"
    "  --findings-csv FILE 將每一錯誤行寫成 CSV 一列（檔案、統一編號、錯誤代號、行號、欄位、說明）。\n"
    "                   Writes one CSV row per line a finding names (file, number, code, line, field, text).\n"
    "  --show LINE      顯示該行資料：卡別、各欄位名稱、值與長度，並標出錯誤所指的欄位（--json 時為一個物件）。\n"
    "                   Prints the record at that line of a plain filing: its card, each field's name, value\n"
    "                   and length, the fields findings name marked (one JSON object with --json).\n"
    "  -V, --version    顯示版本。 Prints the product version.\n"
    "  -h, --help       顯示本說明。 Prints this help.\n"
    "  --               其後皆為檔名。 Everything after it is a file name.\n"
    "\n"
    "訊息框會以文字行輸出到標準錯誤；詢問一律回答「否」。多個檔案時最後印出一行總計（--json 時印在標準錯誤）。\n"
    "Message boxes become lines on standard error; questions are answered No. With several files a last line\n"
    "counts the outcomes (on standard error with --json). Standard input (-) is not accepted: a filing is\n"
    "identified by its file name.\n"
    "\n"
    "結束代碼 Exit code (the worst over all files):\n"
    "  0 審核無誤 ok;  1 資料內容錯誤 content errors;\n"
    "  2 格式錯誤 format-errors, precheck-failed, wrong-year, empty, bom, undecodable;\n"
    "  3 無法讀取、需要稅籍編號、檔案無法寫入或程式內部錯誤 unreadable, needs-van, a list or summary not\n"
    "    written, an internal failure (such as running out of memory);\n"
    "  64 用法錯誤 wrong usage.\n"
    "列印日期依 SOURCE_DATE_EPOCH（若有設定）。 Dates in lists honour SOURCE_DATE_EPOCH when set.\n";

const QString kHelpHint = QStringLiteral("（x01check --help）");

// Callers combine these codes with std::max, so a worse outcome must have a larger number. An
// outcome without a case counts as a format error, and a new enumerator lands there too unless it
// is given its own case.
int exitCodeOf(VerifyOutcome outcome)
{
    switch (outcome) {
    case VerifyOutcome::Ok:
        return CheckExit::Ok;
    case VerifyOutcome::ContentErrors:
        return CheckExit::ContentErrors;
    case VerifyOutcome::Unreadable:
    case VerifyOutcome::NeedsVan:
        return CheckExit::Unreadable;
    default:
        return CheckExit::FormatErrors;
    }
}

// Gives the index into the four counters of WriteSummary. It works from the outcome's name rather
// than the enumerator because a result that came from a child carries only the name. A name not
// listed here is counted with the format errors.
int categoryOf(const QString& outcomeName)
{
    if (outcomeName == QStringLiteral("ok"))
        return 0;
    if (outcomeName == QStringLiteral("content-errors"))
        return 1;
    if (outcomeName == QStringLiteral("unreadable") || outcomeName == QStringLiteral("needs-van"))
        return 3;
    return 2;
}

const QString kVanHint = QStringLiteral("請以 --van 或 X01_VAN 指定。 Give it with --van or X01_VAN.");

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

// Standard output and error use the platform's line ends whatever the text holds.
QString platformLines(const QString& text)
{
#ifdef Q_OS_WIN
    const QString lineEnd = QStringLiteral("\r\n");
#else
    const QString lineEnd = QStringLiteral("\n");
#endif
    QString out;
    // The extra thirty-second is room for LF growing to CR LF: a text of 3200 characters gets 100
    // more, enough for 100 line ends, so lines of 32 characters or longer on average need no
    // further allocation.
    out.reserve(text.size() + text.size() / 32);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A CR LF pair is one line end, and so is a CR alone: "a\r\nb\rc" comes out as three
        // lines. Because the pair is recognised only within one text, a caller that cuts a text
        // into pieces must not cut between the two.
        if (c == u'\r') {
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            out += lineEnd;
        } else if (c == u'\n') {
            out += lineEnd;
        } else {
            out += c;
        }
    }
    return out;
}

// The names a path goes by: its cleaned absolute form and, when it exists, the one with links resolved; two paths
// name the same file when they share one. Letter case does not count on Windows.
QStringList pathKeys(const QString& path)
{
    const QFileInfo info(path);
    QStringList keys{QDir::cleanPath(info.absoluteFilePath())};
    // canonicalFilePath() is empty for a path that does not exist, so an output still to be
    // written goes by its absolute form alone. An existing link /d/l to /d/f yields both names and
    // therefore matches a direct mention of /d/f.
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty() && canonical != keys.first())
        keys << canonical;
#ifdef Q_OS_WIN
    for (QString& key : keys)
        key = key.toCaseFolded();
#endif
    return keys;
}

// One shared key is enough, so a link and its target count as the same file. For two files that do
// not exist yet, the comparison rests on their cleaned absolute names.
bool samePath(const QString& a, const QString& b)
{
    const QStringList keys = pathKeys(b);
    for (const QString& key : pathKeys(a))
        if (keys.contains(key))
            return true;
    return false;
}

// The counterpart of samePath for one path against many. The set has to be filled from pathKeys()
// as well, since a raw path would miss the cleaning and, on Windows, the case folding.
bool anyKeyIn(const QStringList& keys, const QSet<QString>& set)
{
    return std::any_of(keys.cbegin(), keys.cend(), [&set](const QString& key) { return set.contains(key); });
}

// Puts the insert before the last extension: "list.txt" with "12345675" gives "list-12345675.txt",
// and "list" gives "list-12345675". The suffix is that of the file name alone, so a dot in a
// folder name does not count. The extra 1 taken off the stem is the dot.
QString withNumber(const QString& pattern, const QString& insert)
{
    const QFileInfo info(pattern);
    const QString suffix = info.suffix();
    const QString stem = suffix.isEmpty() ? pattern : pattern.left(pattern.size() - suffix.size() - 1);
    return stem + u'-' + insert + (suffix.isEmpty() ? QString() : u'.' + suffix);
}

// The result of a file whose verification could not finish.
CheckResult failedResult(const QString& file, const QString& problem, const QStringList& notes)
{
    CheckResult result;
    result.file = file;
    result.exitCode = CheckExit::Unreadable;
    // What the caller passes in, such as the lines a child wrote to standard error, stays ahead of
    // the line that names the failure.
    result.notes = notes;
    result.notes << QStringLiteral("x01check: %1: %2").arg(shown(file), problem);
    result.ban = FileNameStem(file);
    // The counts are set to -1 for "not known", the same value ResultOfChild falls back to when a
    // reply lacks them. The outcome is the one a new CheckResult starts with.
    result.summary = {file, result.ban, result.outcome, -1, -1, {}};
    result.cause = QStringLiteral("internal");
    result.causeText = problem;
    // The caption stays empty on purpose of output: Print skips boxes without a caption, and the
    // note above already carries the problem to standard error. TextBlock still ends the file's
    // block with this text.
    result.boxes.append({QStringLiteral("error"), QString(), problem});
    return result;
}

// The words of a message without the padding and the line breaks of its field, and without the ":" that
// joins it to its code in the list.
QString trimmedMessage(const QString& message)
{
    QString text = message;
    // CRs go wherever they stand, while trimmed() takes blanks and LFs at the ends only. Then one
    // leading colon goes with the blanks after it, so " : bad number \r\n" becomes "bad number".
    text.remove(u'\r');
    text = text.trimmed();
    if (text.startsWith(u':'))
        text = text.mid(1).trimmed();
    return text;
}

// Takes ordinary blanks and the full-width blank U+3000 from both ends and leaves tabs and line
// breaks alone. The result points into the caller's text and may be used only while that text
// lives.
QStringView trimmedView(QStringView text)
{
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == QChar(0x3000)))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == QChar(0x3000)))
        text.chop(1);
    return text;
}

// A negative number means that no position is known and becomes null; zero is written as a number.
// The key is written either way, so readers of the report find it in each object.
void lineOrNull(TJsonLineWriter& json, QStringView key, qint64 value)
{
    if (value < 0)
        json.NullMember(key);
    else
        json.Member(key, value);
}

// Writes null for an empty text, so "nothing to say" looks the same for each optional text and the
// key is still present.
void textOrNull(TJsonLineWriter& json, QStringView key, const QString& text)
{
    if (text.isEmpty())
        json.NullMember(key);
    else
        json.Member(key, text);
}

// A text for one output line: its line ends and the blanks around them become one blank.
QString oneLine(const QString& text)
{
    // For example "a \r\n  b\n" becomes "a b": the pattern swallows the blanks on both sides of a
    // break, and skipping empty parts drops what a final line end would leave. Print relies on
    // this for the single line of --quiet.
    return text.split(QRegularExpression(QStringLiteral("\\s*[\\r\\n]+\\s*")), Qt::SkipEmptyParts).join(u' ').trimmed();
}

// Every report object carries it; it changes when a key changes its meaning.
constexpr int kSchemaVersion = 2;

} // namespace

QString OutcomeChinese(const QString& outcomeName) { return SummaryOutcomeText(outcomeName); }

// Returns either options to run with or a finished answer: text for standard output or standard
// error and an exit code. Each early return leaves parsed.options empty, and RunX01Check takes
// that as the sign to print and stop.
ParsedCommandLine ParseCheckArguments(const QStringList& arguments)
{
    ParsedCommandLine parsed;
    QCommandLineParser parser;
    // Letters after one dash are short options, so "-qj4" means -q with -j 4. A long name
    // therefore needs two dashes: "-json" is read as -j with the value "son", which the number
    // check further down refuses.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("V"), QStringLiteral("version")});
    const QCommandLineOption van(QStringLiteral("van"), QString(), QStringLiteral("NUMBER"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption saveList(QStringLiteral("save-list"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption recursive(QStringLiteral("recursive"));
    const QCommandLineOption jobs(QStringList{QStringLiteral("j"), QStringLiteral("jobs")}, QString(),
                                  QStringLiteral("N"));
    const QCommandLineOption quiet(QStringList{QStringLiteral("q"), QStringLiteral("quiet")});
    const QCommandLineOption summary(QStringLiteral("summary"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption findingsCsv(QStringLiteral("findings-csv"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption label(QStringLiteral("label"));
    const QCommandLineOption note(QStringLiteral("note"));
    const QCommandLineOption all(QStringLiteral("all"));
    const QCommandLineOption errorPdf(QStringLiteral("error-pdf"));
    const QCommandLineOption caseType(QStringLiteral("case"), QString(), QStringLiteral("CASE"));
    const QCommandLineOption pdfPassword(QStringLiteral("pdf-password"), QString(), QStringLiteral("PW"));
    const QCommandLineOption out(QStringLiteral("out"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption show(QStringLiteral("show"), QString(), QStringLiteral("LINE"));
    // RunInChildren passes these two to the processes it starts. A worker is exempt from the rule
    // that a file must be given, because its files arrive on standard input.
    QCommandLineOption worker(QStringLiteral("worker"));
    QCommandLineOption workerThreads(QStringLiteral("worker-threads"), QString(), QStringLiteral("N"));
    for (QCommandLineOption* hidden : {&worker, &workerThreads})
        hidden->setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({help,  version, van, json,     saveList, recursive,   jobs, quiet, summary, findingsCsv,
                       label, note,    all, errorPdf, caseType, pdfPassword, out,  show,  worker,  workerThreads});

    // Fills in the error and hands back a copy of parsed, so that a check can refuse and return in
    // one statement. It is usable only while options have not been stored in parsed, which happens
    // in the last step.
    auto usage = [&parsed](const QString& problem) {
        parsed.exitCode = CheckExit::Usage;
        parsed.err = QStringLiteral("x01check: ") + problem + kHelpHint + u'\n';
        return parsed;
    };
    // parse() reports failure by its return value, where process() would print and end the program
    // itself. It takes the first element for the program's name and skips it, hence the name put
    // in front; without it the first real argument would be lost.
    if (!parser.parse(QStringList{QStringLiteral("x01check")} + arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (unknown.isEmpty()) // the parser's only other complaint: an option without its value
            return usage(QStringLiteral("選項缺少值。 ") + parser.errorText());
        const QString& name = unknown.first();
        // The parser gives names without dashes, so they are put back by length: "x" is shown as
        // -x and "colour" as --colour.
        const QString option = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        return usage(QStringLiteral("不明的選項 %1。 Unknown option %1.").arg(option));
    }
    // Help comes before the checks of option values, so "--help --jobs 0" still prints the help,
    // and it wins over --version. An unknown option or a missing value has been refused by now.
    if (parser.isSet(help)) {
        parsed.out = QString::fromUtf8(kHelp) + ReportOptionsHelp();
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.out = QStringLiteral("x01check ") + QStringLiteral(X01_VERSION_TEXT) + u'\n';
        return parsed;
    }

    CheckOptions options;
    // The command line wins over the environment. An empty X01_VAN counts as not given and leaves
    // van unset, which is what later allows the question on the terminal.
    if (parser.isSet(van)) {
        options.van = parser.value(van);
    } else {
        const QByteArray fromEnvironment = qgetenv("X01_VAN");
        if (!fromEnvironment.isEmpty())
            options.van = QString::fromUtf8(fromEnvironment);
    }
    options.json = parser.isSet(json);
    options.quiet = parser.isSet(quiet);
    options.recursive = parser.isSet(recursive);
    options.saveList = parser.value(saveList);
    options.summary = parser.value(summary);
    options.findingsCsv = parser.value(findingsCsv);
    // value() is empty both for an option not given and for one given an empty name. isSet() tells
    // the two apart, so that an empty name is refused here instead of being taken as "no table
    // wanted".
    if (parser.isSet(findingsCsv) && options.findingsCsv.isEmpty())
        return usage(QStringLiteral("--findings-csv 需要檔名。 --findings-csv needs a file name."));
    if (parser.isSet(saveList) && options.saveList.isEmpty())
        return usage(QStringLiteral("--save-list 需要檔名。 --save-list needs a file name."));
    if (parser.isSet(summary) && options.summary.isEmpty())
        return usage(QStringLiteral("--summary 需要檔名。 --summary needs a file name."));
    if (parser.isSet(jobs)) {
        bool ok = false;
        options.jobs = parser.value(jobs).toInt(&ok);
        // Zero is refused because a job count that is not positive means "one per core" further
        // on. Text such as "4x" fails through ok.
        if (!ok || options.jobs < 1 || options.jobs > 1024)
            return usage(QStringLiteral("-j 須為 1 到 1024 的數字。 -j takes a number from 1 to 1024: ") +
                         parser.value(jobs));
    }
    if (parser.isSet(show)) {
        bool ok = false;
        options.showLine = parser.value(show).toLongLong(&ok);
        // Lines count from 1 because a showLine that is not above 0 means that --show was not
        // asked for.
        if (!ok || options.showLine < 1)
            return usage(QStringLiteral("--show 須為行號（1 起）。 --show takes a line number from 1: ") +
                         parser.value(show));
    }
    ReportOptions& report = options.report;
    report.label = parser.isSet(label);
    report.note = parser.isSet(note);
    report.all = parser.isSet(all);
    report.errorPdf = parser.isSet(errorPdf);
    // The Chinese words must match exactly, the English ones in any letter case. Without --case,
    // settlement keeps the value it starts with.
    if (parser.isSet(caseType)) {
        const QString value = parser.value(caseType);
        if (value == QStringLiteral("結算") || value.compare(QStringLiteral("final"), Qt::CaseInsensitive) == 0)
            report.settlement = true;
        else if (value == QStringLiteral("決算") ||
                 value.compare(QStringLiteral("liquidation"), Qt::CaseInsensitive) == 0)
            report.settlement = false;
        else
            return usage(
                QStringLiteral("--case 須為 結算（final）或 決算（liquidation）。 --case takes 結算 (final) or "
                               "決算 (liquidation): ") +
                value);
    }
    if (parser.isSet(pdfPassword))
        report.pdfPassword = parser.value(pdfPassword);
    report.out = parser.value(out);

    options.worker = parser.isSet(worker);
    // A missing or unreadable number becomes 0, and RunAsWorker then leaves the thread count as it
    // is.
    options.workerThreads = parser.value(workerThreads).toInt();

    // A Windows shell leaves "*.X01" to the program.
    options.inputs = Platform::ExpandWildcards(parser.positionalArguments());
    const QString problem = CheckConfiguration(options);
    if (!problem.isEmpty())
        return usage(problem);
    // Stored last, after each check has passed, since a filled options member is what lets the run
    // start.
    parsed.options = options;
    return parsed;
}

// Returns the text of the first rule that is broken, or an empty string when the options can be
// run together. It judges the command line as typed, before folders are expanded; rules that
// depend on the files found are checked in Run.
QString CheckConfiguration(CheckOptions& options)
{
    if (options.inputs.isEmpty() && !options.worker)
        return QStringLiteral("未指定要審核的檔案。 No file given.");
    for (const QString& input : std::as_const(options.inputs))
        if (input == QStringLiteral("-"))
            return QStringLiteral(
                "不接受標準輸入（-）：申報檔以檔名識別其統一編號，請給檔案路徑（檔名為 - 時寫 ./-）。 "
                "Standard input (-) is not accepted: a filing is identified by its file "
                "name; give its path (./- for a file named -).");
    if (!FinishReportOptions(options.report))
        return options.report.usageError;
    // Tables the chosen command would not write are refused rather than silently left unwritten.
    const bool tables = !options.saveList.isEmpty() || !options.summary.isEmpty() || !options.findingsCsv.isEmpty();
    // This counts arguments, not filings: a single folder passes here even if it holds ten files.
    // Run therefore counts again once the folder has been expanded.
    if (options.showLine > 0) {
        if (options.inputs.size() != 1)
            return QStringLiteral("--show 需要一個檔案。 --show takes one file.");
        if (options.report.PrintsForms() || options.report.errorPdf || tables)
            return QStringLiteral("--show 只可與 --json、--van 同用。 --show goes with --json and --van only.");
    }
    if (options.report.PrintsForms() && tables)
        return QStringLiteral("--label/--note/--all 不審核，不可與 --save-list、--summary、--findings-csv 同用。 The "
                              "forms are not verified: --save-list, --summary and --findings-csv cannot be combined "
                              "with --label, --note or --all.");
    // One file cannot be two of the run's tables.
    if (!options.summary.isEmpty() && !options.findingsCsv.isEmpty() && samePath(options.summary, options.findingsCsv))
        return QStringLiteral("--summary 與 --findings-csv 不可為同一檔案。 --summary and --findings-csv name the same "
                              "file: ") +
               shown(options.summary);
    return QString();
}

// Returns a refusal text, or an empty string when the tables clash with nothing. It needs the
// finished tasks, because with several files the list names exist only after PlanTasks has built
// them. A clash between the two tables themselves has been refused by CheckConfiguration.
QString TCheckJob::PathProblem(const QList<CheckTask>& tasks) const
{
    // A table written over a filing of the run, or over one of its lists, would lose it; checked before any work.
    for (const QString& table : {m_options.summary, m_options.findingsCsv}) {
        if (table.isEmpty())
            continue;
        for (const CheckTask& task : tasks) {
            if (samePath(task.file, table))
                return QStringLiteral("%1：總表與錯誤明細表不可寫在受審核的申報檔上。 The table would overwrite a "
                                      "filing of this run.")
                    .arg(shown(table));
            if (!task.listPath.isEmpty() && samePath(task.listPath, table))
                return QStringLiteral("%1：總表與錯誤明細表不可與錯誤清單同名。 The table would overwrite an error "
                                      "list of this run.")
                    .arg(shown(table));
        }
    }
    return QString();
}

// TCheckJob

TCheckJob::TCheckJob(CheckOptions options) : m_options(std::move(options)) {}

// Defined here, where TVerificationSetup is a complete type, as deleting the object held by
// m_setup requires.
TCheckJob::~TCheckJob() = default;

void TCheckJob::Out(const QString& text) { Platform::WriteStdout(text); }

// Brings line ends into the platform's form first; a stream other than stdout goes to standard
// error. Report JSON bypasses this and goes straight to Out, with only the line end after it
// printed here.
void TCheckJob::Print(FILE* stream, const QString& text)
{
    const QString lines = platformLines(text);
    stream == stdout ? Out(lines) : Err(lines);
}

void TCheckJob::Err(const QString& text) { Platform::WriteStderr(text); }

// Built when the first file is verified in this process, so a parent whose children do all the
// work does not pay for it. The same object serves each later file, so results have to be used or
// copied out before the next one is run.
TVerificationSetup& TCheckJob::Setup()
{
    if (!m_setup)
        m_setup = std::make_unique<TVerificationSetup>();
    return *m_setup;
}

// Arguments keep their order on the command line, and the files of a folder take the folder's
// place in it. Nothing is removed as a duplicate: a filing named directly and found again through
// its folder is verified twice.
QStringList TCheckJob::ExpandInputs()
{
    QStringList files;
    for (const QString& input : std::as_const(m_options.inputs)) {
        // A path that does not exist also passes through here unchanged, so that its own
        // verification reports the problem under its name.
        if (!QFileInfo(input).isDir()) {
            files.append(input);
            continue;
        }
        const QDir folder(input);
        QDirIterator it(input, QDir::Files | QDir::NoDotAndDotDot,
                        m_options.recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        QList<QPair<QString, QString>> found; // relative path, path to show
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileName().endsWith(QStringLiteral(".X01"), Qt::CaseInsensitive))
                found.append({folder.relativeFilePath(path), path});
        }
        // Names that are not UTF-8 are not in Qt's listing: they are counted all the same, and their run says why
        // they cannot be read.
        for (const QString& path : Platform::UndecodableFiles(input, m_options.recursive, ".X01"))
            found.append({folder.relativeFilePath(path), path});
        // The iterator promises no order. Comparing relative paths as plain QStrings goes by
        // character code, not by the user's locale, so the order is the same on each machine;
        // "B.X01" comes before "a.X01".
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // An empty folder is only a notice here, and the other arguments are still processed. Run
        // ends with an error when nothing at all was found.
        if (found.isEmpty())
            Print(stderr, QStringLiteral("x01check: %1: 資料夾中沒有 .X01 檔案。 The folder holds no .X01 file.\n")
                              .arg(shown(input)));
        for (const auto& entry : std::as_const(found))
            files.append(entry.second);
    }
    return files;
}

// Gives each file the path of its error list and marks the lists that must not be written. Paths
// are compared through pathKeys(), so links, and letter case on Windows, cannot make two tasks
// share a list unnoticed.
QList<CheckTask> TCheckJob::PlanTasks(const QStringList& files) const
{
    QList<CheckTask> tasks;
    const bool several = files.size() > 1;
    // The first set holds the names of all filings of the run, filled before any path is planned,
    // so that a list is also checked against filings that come later. The second grows with each
    // list path given out.
    QSet<QString> inputs;
    QSet<QString> planned;
    if (!m_options.saveList.isEmpty())
        for (const QString& file : files)
            for (const QString& key : pathKeys(file))
                inputs.insert(key);
    for (const QString& file : files) {
        CheckTask task{file, {}, {}};
        if (!m_options.saveList.isEmpty()) {
            QString path = m_options.saveList;
            // A single file gets the name exactly as given. With several, two filings numbered
            // 12345675 and the name list.txt give list-12345675.txt and list-12345675-2.txt; the
            // loop counts up from 2 until the name is free.
            if (several) {
                const QString ban = FileNameStem(file);
                path = withNumber(m_options.saveList, ban);
                for (int n = 2; anyKeyIn(pathKeys(path), planned); ++n)
                    path = withNumber(m_options.saveList, ban + u'-' + QString::number(n));
            }
            const QStringList keys = pathKeys(path);
            for (const QString& key : keys)
                planned.insert(key);
            task.listPath = path;
            // The filing stays in the plan and is still verified; only its list is withheld.
            // CheckFile turns the refusal into a note and a raised exit code.
            if (anyKeyIn(keys, inputs))
                task.listRefusal = QStringLiteral("%1: 錯誤清單不可寫在受審核的申報檔上，未存檔。 The list would "
                                                  "overwrite a filing of this run; not saved.")
                                       .arg(shown(path));
        }
        tasks.append(task);
    }
    return tasks;
}

CheckResult TCheckJob::CheckFile(const CheckTask& task)
{
    // A new prompter for each file, so that messageBoxes() further down holds this file's boxes
    // and no earlier ones. The scope lasts for the whole function, which covers the saving of the
    // list and the PDF as well.
    ConsolePrompter prompter;
    prompter.quiet = true; // the boxes are printed with the file's result
    prompter.presetVan = m_options.van;
    PrompterScope scope(prompter);
    const VerifyReport report = Setup().Run().Run(task.file);

    CheckResult result;
    result.file = task.file;
    result.ban = report.ban;
    result.outcome = OutcomeName(report.outcome);
    result.cause = report.cause;
    result.causeText = report.causeText;
    if (report.errorList)
        result.listCount = report.errorList->count;
    result.summary = SummaryLineOf(task.file, report);
    // The hash needs another reading of the file, so it is made only when a summary will show it.
    // Children are given --summary for this reason, though they do not write the table.
    if (!m_options.summary.isEmpty())
        result.summary.sha256 = FileSha256(task.file);
    if (!m_options.findingsCsv.isEmpty())
        result.findingRows = FindingRows(task.file, report);
    // Starts from the outcome and can only rise: content errors give 1, and a list that cannot be
    // saved lifts that to 3, while an outcome already at 3 stays there.
    int code = exitCodeOf(report.outcome);

    // Stays empty when there is no error list or none was to be saved, and the savedList key is
    // then left out of the JSON. Otherwise it holds the path with either the encoding used or the
    // error.
    std::optional<QJsonObject> saved;
    if (report.errorList && !m_options.saveList.isEmpty()) {
        QJsonObject entry{{QStringLiteral("path"), task.listPath}};
        if (!task.listRefusal.isEmpty()) {
            result.notes << QStringLiteral("x01check: ") + task.listRefusal;
            entry.insert(QStringLiteral("error"), task.listRefusal);
            code = std::max<int>(code, CheckExit::Unreadable);
        } else {
            try {
                const SavedEncoding encoding = SaveErrorListFile(task.listPath, report.errorList->text);
                entry.insert(QStringLiteral("encoding"),
                             encoding == SavedEncoding::Utf8 ? QStringLiteral("utf-8") : QStringLiteral("cp950"));
                // Falling back to UTF-8 still counts as saved: the user gets a note and the exit
                // code is left alone.
                if (encoding == SavedEncoding::Utf8)
                    result.notes << QStringLiteral("x01check: ") + task.listPath +
                                        QStringLiteral(": the list holds characters code page 950 lacks; saved as "
                                                       "UTF-8 instead");
            } catch (const EAppError& e) {
                result.notes << QStringLiteral("x01check: ") + e.Text() +
                                    QStringLiteral("（錯誤清單未存檔 the list was not saved）");
                entry.insert(QStringLiteral("error"), e.Text());
                code = std::max<int>(code, CheckExit::Unreadable);
            }
        }
        saved = entry;
    }

    // Independent of the saved list: one can fail while the other is written. A failure here
    // becomes a note and a raised exit code, and the verification result stands.
    if (report.errorList && m_options.report.errorPdf) {
        try {
            const QString pdf = WriteErrorListPdf(m_options.report, report.errorList->text, report.ban);
            if (!pdf.isEmpty())
                result.notes << QStringLiteral("x01check: ") + shown(pdf);
        } catch (const EAppError& e) {
            result.notes << QStringLiteral("x01check: ") + e.Text();
            code = std::max<int>(code, CheckExit::Unreadable);
        }
    }

    // Copied in the order they were shown, which matters because TextBlock ends the block with the
    // last one.
    for (const PromptCall& box : prompter.messageBoxes())
        result.boxes.append({box.kind, box.caption, box.text});
    result.savedList = std::move(saved);
    result.exitCode = code;
    if (report.outcome == VerifyOutcome::NeedsVan)
        result.notPlain = report.causeText;
    // Held, not copied: the texts are shared with the run's own until it verifies the next file.
    result.report = std::make_shared<const VerifyReport>(report);
    return result;
}

// Streams the object piece by piece instead of building it in memory, and leaves the line end to
// the caller. Keys are written in alphabetical order at each level, so a new key belongs in its
// sorted place. A result without a report, such as a failed one, still gets each key, with null or
// an empty array; savedList alone is optional.
void TCheckJob::WriteJsonLine(const CheckResult& result)
{
    const VerifyReport* report = result.report.get();
    TJsonLineWriter json([this](const QString& piece) { Out(piece); });
    json.BeginObject();
    json.Member(u"ban", result.ban);
    textOrNull(json, u"cause", result.cause);
    textOrNull(json, u"causeText", result.causeText);
    json.Key(u"errorList");
    if (report && report->errorList) {
        json.BeginObject();
        json.Member(u"count", report->errorList->count);
        json.Member(u"kind", report->errorList->kind);
        json.Member(u"text", report->errorList->text);
        json.EndObject();
    } else {
        json.Null();
    }
    json.Member(u"exitCode", result.exitCode);
    json.Member(u"file", result.file);
    json.Key(u"findings");
    json.BeginArray();
    if (report)
        for (const TErrMsgData& finding : report->findings) {
            json.BeginObject();
            json.Member(u"detail", finding.Err_Dtl);
            json.Member(u"id", TError::GetStringId(finding.Err_ID));
            json.Member(u"message", trimmedMessage(finding.Err_Text));
            json.Key(u"occurrences");
            json.BeginArray();
            for (const TErrOccurrence& occurrence : finding.Err_Occurrences) {
                json.BeginObject();
                textOrNull(json, u"field", occurrence.Field);
                lineOrNull(json, u"line", occurrence.Line);
                json.Member(u"text", trimmedView(finding.OccurrenceText(occurrence)));
                json.EndObject();
            }
            json.EndArray();
            json.EndObject();
        }
    json.EndArray();
    json.Key(u"messageBoard");
    if (report && report->messageBoard)
        json.String(*report->messageBoard);
    else
        json.Null();
    json.Key(u"messages");
    json.BeginArray();
    for (const CheckBox& box : result.boxes) {
        json.BeginObject();
        json.Member(u"kind", box.kind);
        json.Member(u"text", box.text);
        json.EndObject();
    }
    json.EndArray();
    json.Member(u"outcome", result.outcome);
    json.Key(u"precheckFindings");
    json.BeginArray();
    if (report)
        for (const TFindingAt& finding : report->precheckFindings) {
            json.BeginObject();
            lineOrNull(json, u"column", finding.column);
            textOrNull(json, u"field", finding.field);
            lineOrNull(json, u"line", finding.line);
            json.Member(u"text", finding.text);
            json.EndObject();
        }
    json.EndArray();
    json.Key(u"precheckResult");
    if (report && report->precheckResult)
        json.Int(*report->precheckResult);
    else
        json.Null();
    if (result.savedList) {
        json.Key(u"savedList");
        json.BeginObject();
        // QJsonObject iterates in key order, which keeps the sorting of the rest. All values put
        // in by CheckFile are strings; a value of another type would come out as an empty text
        // through toString().
        for (auto it = result.savedList->constBegin(); it != result.savedList->constEnd(); ++it)
            json.Member(it.key(), it.value().toString());
        json.EndObject();
    }
    json.Member(u"schemaVersion", kSchemaVersion);
    json.Key(u"takenAsEnciphered");
    if (report && !report->encipheredCause.isEmpty()) {
        json.BeginObject();
        json.Member(u"cause", report->encipheredCause);
        json.Member(u"causeText", report->encipheredText);
        json.EndObject();
    } else {
        json.Null();
    }
    json.EndObject();
}

// Builds the block for plain output: the heading line, the message board, the error list, then the
// hint about the number and the last box's text. A worker sends this same block to its parent, so
// both ways of running print alike. Without a report only the heading and the closing lines
// remain.
QString TCheckJob::TextBlock(const CheckResult& result) const
{
    const bool needsVan = result.outcome == OutcomeName(VerifyOutcome::NeedsVan);
    QString text = QStringLiteral("== ") + result.file + QStringLiteral(": ") + result.outcome + u'\n';
    if (const VerifyReport* report = result.report.get()) {
        if (report->messageBoard)
            text += *report->messageBoard;
        if (report->errorList)
            text += report->errorList->text;
    }
    if (needsVan)
        text += result.notPlain + u' ' + kVanHint + u'\n';
    if (!result.boxes.isEmpty())
        text += result.boxes.last().text + u'\n';
    return text;
}

// Turns whatever CheckFile throws into a failed result, so one bad file cannot stop the run.
// RunInChildren also depends on it: it verifies files inside signal handlers, and an exception
// must not travel through Qt's event loop.
CheckResult TCheckJob::CheckFileGuarded(const CheckTask& task)
{
    QString problem;
    try {
        return CheckFile(task);
    } catch (const EAppError& e) {
        problem = e.Text();
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so its handler has to stand before the
        // general one or it would not be reached.
        problem = OutOfMemoryMessage(task.file);
    } catch (const std::exception& e) {
        problem = ForeignExceptionText(e);
    } catch (...) {
        problem = QStringLiteral("程式內部錯誤，無法完成。 Internal error.");
    }
    // The file's result stands, so the run goes on with the next file.
    return failedResult(task.file, problem, {});
}

// Writes the boxes and notes to standard error first and then the result to standard output, in
// the form chosen by --json, --quiet or neither. m_several must have been set by RunVerifications
// beforehand.
void TCheckJob::Print(const CheckResult& result)
{
    // With several files each line on standard error says which file it is about (a season holds many
    // files of one number).
    const QString file = shown(result.file);
    const QString prefix = QStringLiteral("x01check: ");
    const QString boxPrefix = m_several ? prefix + file + QStringLiteral(": ") : QString();
    if (!m_options.quiet)
        for (const CheckBox& box : result.boxes)
            if (!box.caption.isEmpty())
                Print(stderr, boxPrefix + QStringLiteral("[%1] %2\n").arg(box.caption, box.text));
    for (const QString& note : result.notes) {
        // A note that already names the file is left as it is, in either spelling of the path.
        // Otherwise the file is put in and the note's own prefix taken off first: "x01check: disk
        // full" becomes "x01check: a.X01: disk full".
        if (m_several && !note.contains(file) && !note.contains(result.file))
            Print(stderr, boxPrefix + (note.startsWith(prefix) ? note.mid(prefix.size()) : note) + u'\n');
        else
            Print(stderr, note + u'\n');
    }

    const bool needsVan = result.outcome == OutcomeName(VerifyOutcome::NeedsVan);
    if (m_options.json) {
        if (needsVan && !m_options.quiet)
            Print(stderr, QStringLiteral("x01check: %1: %2 %3\n").arg(shown(result.file), result.notPlain, kVanHint));
        if (!result.childJson.isEmpty()) {
            // Passed on in pieces, each ending before a character's first byte.
            QByteArrayView bytes(result.childJson);
            while (!bytes.isEmpty()) {
                // A UTF-8 byte of the form 10xxxxxx continues a character, so the cut moves on
                // past it. If a three-byte character starts at byte 65535, the cut planned at
                // 65536 moves to 65538; otherwise each half would be decoded to replacement
                // characters.
                qsizetype n = std::min<qsizetype>(bytes.size(), 64 * 1024);
                while (n < bytes.size() && (static_cast<unsigned char>(bytes.at(n)) & 0xC0) == 0x80)
                    ++n;
                Out(QString::fromUtf8(bytes.first(n)));
                bytes = bytes.sliced(n);
            }
        } else {
            WriteJsonLine(result);
        }
        // Both branches need it: WriteJsonLine writes no line end, and the child's line was
        // trimmed when it was taken over.
        Print(stdout, QStringLiteral("\n"));
        return;
    }
    if (m_options.quiet) {
        QString text = QStringLiteral("== ") + result.file + QStringLiteral(": ") + result.outcome;
        // A negative count means that no error list was made, which is different from a list with
        // a count of 0. A typical line is "== a.X01: content-errors (3)".
        if (result.listCount >= 0)
            text += QStringLiteral(" (%1)").arg(result.listCount);
        if (!result.cause.isEmpty())
            text += QStringLiteral(" [%1]").arg(result.cause) +
                    (result.causeText.isEmpty() ? QString() : u' ' + oneLine(result.causeText));
        Print(stdout, text + u'\n');
        return;
    }
    // A result verified in this process has its report, and the block is built now. One from a
    // child has the finished text instead, and a failed one has neither and gets the short block.
    PrintLong(stdout, result.report || result.childText.isEmpty() ? TextBlock(result) : result.childText);
}

void TCheckJob::PrintLong(FILE* stream, QStringView text)
{
    // Print converts and copies what it is given, so a long list goes through in pieces of 65536
    // UTF-16 units. A piece that ended in CR would have its pair counted as two line ends, hence
    // the one extra unit taken in that case.
    while (!text.isEmpty()) {
        qsizetype n = std::min<qsizetype>(text.size(), 64 * 1024);
        // A CR LF pair and a surrogate pair stay in one piece.
        if (n < text.size() && (text.at(n - 1) == u'\r' || text.at(n - 1).isHighSurrogate()))
            ++n;
        Print(stream, text.first(n).toString());
        text = text.sliced(n);
    }
}

// Shows one record of a plain filing. An enciphered one is refused even if its number was known
// and it could be verified, because RecordAtLine is given the file itself and not its deciphered
// text.
int TCheckJob::ShowRecord(const QString& file)
{
    // Verified first, for the fields its findings name; the report itself is not printed.
    const CheckResult result = CheckFileGuarded({file, {}, {}});
    QString problem;
    if (result.outcome == OutcomeName(VerifyOutcome::Unreadable))
        problem = result.causeText.isEmpty() ? QStringLiteral("無法讀取。 Unreadable.") : oneLine(result.causeText);
    else if (result.outcome == OutcomeName(VerifyOutcome::NeedsVan) ||
             (result.report && !result.report->encipheredCause.isEmpty()))
        problem = QStringLiteral("--show 只顯示未加密的申報檔。 --show reads plain filing files only.");
    // Decided before RecordAtLine is called, as that call receives problem to report its own
    // failure in.
    const bool plain = problem.isEmpty();
    std::optional<TShownRecord> record;
    if (plain)
        record = RecordAtLine(file, m_options.showLine, result.report.get(), problem);
    if (!record) {
        Print(stderr, QStringLiteral("x01check: %1: %2\n").arg(shown(file), problem));
        return CheckExit::Unreadable;
    }
    if (m_options.json) {
        WriteRecordJson(file, result.ban, *record, [this](const QString& piece) { Out(piece); });
        Print(stdout, QStringLiteral("\n"));
    } else {
        Print(stdout, RecordText(file, *record));
    }
    // Success means that the record was shown. Errors found in the filing do not change the exit
    // code here, unlike in a normal run.
    return CheckExit::Ok;
}

// Chooses between this process and children, prints the results and writes the tables at the end.
// A single file or -j 1 is verified here, without the cost of another process.
int TCheckJob::RunVerifications(const QList<CheckTask>& tasks)
{
    m_several = tasks.size() > 1;
    const int jobs = m_options.jobs > 0 ? m_options.jobs : std::max(1, QThread::idealThreadCount());
    if (jobs > 1 && tasks.size() > 1)
        return RunInChildren(tasks);
    QList<CheckResult> results;
    int worst = CheckExit::Ok;
    for (const CheckTask& task : tasks) {
        CheckResult result = CheckFileGuarded(task);
        Print(result);
        worst = std::max(worst, result.exitCode);
        // Once printed, the report is dropped, so that a run over many files does not hold all
        // their lists. What stays in results is what the summary and the findings table need.
        result.report.reset();
        results.append(std::move(result));
    }
    return std::max(worst, WriteSummary(results));
}

// Rebuilds a CheckResult from a worker's reply line; the keys must match those RunAsWorker writes.
// No report comes across the process border, so Print falls back on childText or childJson.
CheckResult TCheckJob::ResultOfChild(const CheckTask& task, const QByteArray& output, const QByteArray& errors,
                                     bool finished, int exitCode)
{
    const QJsonObject reply = QJsonDocument::fromJson(output).object();
    const QStringList said = QString::fromUtf8(errors).split(u'\n', Qt::SkipEmptyParts);
    // Output that is not JSON parses to an empty object and so has no outcome, which makes it a
    // failure like an abnormal end. What the child wrote to standard error goes along as notes to
    // show the cause.
    if (!finished || !reply.value(QStringLiteral("outcome")).isString())
        return failedResult(
            task.file,
            QStringLiteral("檢查程序異常結束（結束代碼 %1）。 The checking process ended abnormally.").arg(exitCode),
            said);
    CheckResult result;
    result.file = task.file;
    result.ban = reply.value(QStringLiteral("ban")).toString();
    result.outcome = reply.value(QStringLiteral("outcome")).toString();
    result.listCount = reply.value(QStringLiteral("listCount")).toInt(-1);
    result.summary.file = task.file;
    result.summary.ban = result.ban;
    result.summary.outcome = result.outcome;
    result.summary.codes = reply.value(QStringLiteral("codes")).toInt(-1);
    result.summary.lines = reply.value(QStringLiteral("lines")).toInteger(-1);
    result.summary.sha256 = reply.value(QStringLiteral("sha256")).toString();
    for (const QJsonValue& row : reply.value(QStringLiteral("findingRows")).toArray()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells << cell.toString();
        result.findingRows.append(cells);
    }
    result.cause = reply.value(QStringLiteral("cause")).toString();
    result.causeText = reply.value(QStringLiteral("causeText")).toString();
    // A box travels as an array in the fixed order kind, caption, text, as RunAsWorker writes it.
    for (const QJsonValue& box : reply.value(QStringLiteral("boxes")).toArray())
        result.boxes.append(
            {box.toArray().at(0).toString(), box.toArray().at(1).toString(), box.toArray().at(2).toString()});
    result.notes = said;
    for (const QJsonValue& note : reply.value(QStringLiteral("notes")).toArray())
        result.notes << note.toString();
    // A reply without an exit code counts as a failure rather than as a success with 0.
    result.exitCode = reply.value(QStringLiteral("exitCode")).toInt(CheckExit::Unreadable);
    result.notPlain = reply.value(QStringLiteral("notPlain")).toString();
    result.childText = reply.value(QStringLiteral("text")).toString();
    return result;
}

// Deals the tasks out to a set of children, one file at a time to each, and prints the answers in
// task order. Handlers run from the event loop in this one thread, so the shared indexes and
// results need no locking. A child that dies costs the file it was working on, and a program that
// cannot be started leads to verification in this process.
int TCheckJob::RunInChildren(const QList<CheckTask>& tasks)
{
    // Never more children than files: with -j 8 and three files, three are started.
    const int jobs = std::min<int>(m_options.jobs > 0 ? m_options.jobs : std::max(1, QThread::idealThreadCount()),
                                   static_cast<int>(tasks.size()));
    const QString program = WorkerProgram.isEmpty() ? QCoreApplication::applicationFilePath() : WorkerProgram;
    // Each child spreads a large file over its share of the cores.
    const int threads = std::max(1, QThread::idealThreadCount() / jobs);
    // With 16 cores and 4 jobs each child gets 4 threads. With more jobs than cores the division
    // gives 0, which is raised to 1 because 0 would tell the worker to keep its own default.
    QStringList arguments{QStringLiteral("--worker"), QStringLiteral("--worker-threads"), QString::number(threads)};
    if (m_options.report.errorPdf)
        arguments << QStringLiteral("--error-pdf");
    if (!m_options.report.out.isEmpty())
        arguments << QStringLiteral("--out") << m_options.report.out;
    if (!m_options.saveList.isEmpty())
        arguments << QStringLiteral("--save-list") << m_options.saveList; // each task names its own list
    // The child only gathers what the tables need; this run writes them.
    if (!m_options.summary.isEmpty())
        arguments << QStringLiteral("--summary") << m_options.summary;
    if (!m_options.findingsCsv.isEmpty())
        arguments << QStringLiteral("--findings-csv") << m_options.findingsCsv;
    // The child writes only what this run prints.
    if (m_options.json)
        arguments << QStringLiteral("--json");
    else if (m_options.quiet)
        arguments << QStringLiteral("--quiet");
    // The number goes through the environment, never on a command line other users can read.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (m_options.van)
        environment.insert(QStringLiteral("X01_VAN"), *m_options.van);
    else
        environment.remove(QStringLiteral("X01_VAN"));
    // A child's standard input is the channel for requests, so it cannot ask for a number. It
    // answers needs-van, and this process asks in flush if there is a terminal.
    const bool canAsk = !m_options.van && Platform::StdinIsTerminal();

    // A child verifies one file after another, each sent as one line and answered with one line.
    struct Worker
    {
        // Its parent is the event loop object, which deletes it when RunInChildren returns.
        QProcess* process = nullptr;
        // Index of the file the child is working on, or -1 when it has none. The handlers use it
        // to tell a child that ended as expected from one that died in the middle of a file.
        qsizetype task = -1;
        // Bytes received that do not yet form a whole line; a reply may arrive in several parts.
        QByteArray output;
        QByteArray errors;
        std::optional<QByteArray> reply; // the first line of a reply that has a JSON line after it
    };
    // Declared before the loop and so destroyed after it: the processes and their handlers, which
    // hold pointers to the Worker objects, are gone first. The unique_ptr keeps each address fixed
    // while the vector grows.
    std::vector<std::unique_ptr<Worker>> workers;
    // One slot per task, filled in whatever order the children finish and emptied again when
    // printed. The printed results move on to done, in input order, for the tables.
    QList<std::optional<CheckResult>> results(tasks.size());
    QList<CheckResult> done;
    int worst = CheckExit::Ok;
    // The first task not yet handed out, with the first not yet printed below it. If task 2 is
    // answered first, it waits in its slot until 0 and 1 have been printed.
    qsizetype next = 0;
    qsizetype printed = 0;
    QEventLoop loop;
    bool startFailureNoted = false;

    auto flush = [&] {
        while (printed < tasks.size() && results.at(printed)) {
            CheckResult result = std::move(*results[printed]);
            // An enciphered file without a number is verified here, where the terminal can be asked.
            if (canAsk && result.outcome == OutcomeName(VerifyOutcome::NeedsVan))
                result = CheckFileGuarded(tasks.at(printed));
            Print(result);
            worst = std::max(worst, result.exitCode);
            result.report.reset();
            result.childJson.clear();
            result.childText.clear();
            done.append(std::move(result));
            results[printed].reset();
            ++printed;
        }
        // Reaching this in a handler ends the wait below. The children then still running have no
        // more files and are waited for after the loop.
        if (printed == tasks.size())
            loop.quit();
    };
    auto sendNext = [&](Worker& worker) {
        // Closing the channel is how a child learns that the work is over: its readLine() returns
        // nothing and it ends. The -1 set before keeps that end from being taken as a failure.
        if (next >= tasks.size()) {
            worker.task = -1;
            worker.process->closeWriteChannel();
            return;
        }
        worker.task = next++;
        const CheckTask& task = tasks.at(worker.task);
        const QJsonObject request{{QStringLiteral("file"), task.file},
                                  {QStringLiteral("list"), task.listPath},
                                  {QStringLiteral("refusal"), task.listRefusal}};
        // Compact JSON writes line breaks inside strings as escapes, so the single LF added here
        // is the only one and marks the end of the request, whatever a file name contains.
        worker.process->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    };
    // A std::function because the finished handler calls it to replace a dead child, and a lambda
    // cannot refer to itself by name.
    std::function<void()> startWorker;
    startWorker = [&] {
        auto owned = std::make_unique<Worker>();
        Worker& worker = *owned;
        worker.process = new QProcess(&loop);
        worker.process->setProcessEnvironment(environment);
        QObject::connect(worker.process, &QProcess::readyReadStandardError, &loop,
                         [&worker] { worker.errors += worker.process->readAllStandardError(); });
        auto drain = [&, w = &worker] {
            w->output += w->process->readAllStandardOutput();
            w->errors += w->process->readAllStandardError();
            qsizetype end;
            // Takes whole lines only and leaves an unfinished one in output. With --json a file is
            // answered by two lines: the first, known by its outcome, is kept in reply, and the
            // second is the report line that completes the file.
            while ((end = w->output.indexOf('\n')) >= 0) {
                const QByteArray line = w->output.left(end + 1);
                w->output.remove(0, end + 1);
                // A child without a file has nothing to answer, so the line belongs to no result
                // and is dropped.
                if (w->task < 0)
                    continue;
                // A reply that is not one fails its file at once.
                if (m_options.json && !w->reply &&
                    QJsonDocument::fromJson(line).object().value(QStringLiteral("outcome")).isString()) {
                    w->reply = line;
                    continue;
                }
                // Without a kept reply the line itself is judged: in the other modes it is the
                // whole reply, and with --json it is then one that has no outcome and fails the
                // file.
                CheckResult result = ResultOfChild(tasks.at(w->task), w->reply.value_or(line), w->errors, true, 0);
                if (w->reply)
                    result.childJson = line.trimmed();
                w->reply.reset();
                results[w->task] = std::move(result);
                // Cleared before the next request, so that one file's messages do not turn up as
                // notes of the next.
                w->errors.clear();
                sendNext(*w);
            }
        };
        QObject::connect(worker.process, &QProcess::readyReadStandardOutput, &loop, [&, drain] {
            drain();
            flush();
        });
        QObject::connect(
            worker.process, &QProcess::finished, &loop, [&, drain, w = &worker](int code, QProcess::ExitStatus status) {
                // Reads what is left first, so that a reply sent just before the end still counts
                // for its file.
                drain();
                // A child that ends in the middle of a file fails that file; the rest go to a new one.
                if (w->task >= 0) {
                    // A reply whose JSON line did not follow is not enough with --json, so it is
                    // dropped and the file fails.
                    w->reply.reset();
                    results[w->task] =
                        ResultOfChild(tasks.at(w->task), {}, w->errors, status == QProcess::NormalExit, code);
                    w->task = -1;
                    // Each replacement is preceded by one failed file, so a program that crashes
                    // on each start cannot be restarted without end.
                    if (next < tasks.size())
                        startWorker();
                }
                flush();
            });
        QObject::connect(
            worker.process, &QProcess::errorOccurred, &loop, [&, w = &worker](QProcess::ProcessError error) {
                // After a crash Qt also sends finished(), and that handler deals with the file. A
                // process that failed to start sends no finished(), so this is the only place to
                // react to it.
                if (error != QProcess::FailedToStart)
                    return;
                // The files are not failed for it: they are verified here, one after another, as
                // with -j 1, unless other children still take them.
                if (!startFailureNoted) {
                    Print(stderr, QStringLiteral("x01check: 無法啟動檢查程序 %1（%2），改由本程式逐一審核。 "
                                                 "The checking process cannot be started; the files are "
                                                 "verified one after another instead.\n")
                                      .arg(shown(program), w->process->errorString()));
                    startFailureNoted = true;
                }
                const qsizetype own = w->task;
                w->task = -1;
                if (own >= 0)
                    results[own] = CheckFileGuarded(tasks.at(own));
                // A child that is starting or running will take the remaining files through
                // sendNext. If there is none, nobody else would fill those slots and the loop
                // would wait for them without end, so they are verified here.
                const bool othersRunning =
                    std::any_of(workers.begin(), workers.end(), [w](const std::unique_ptr<Worker>& o) {
                        return o.get() != w && o->process->state() != QProcess::NotRunning;
                    });
                if (!othersRunning)
                    for (; next < tasks.size(); ++next)
                        results[next] = CheckFileGuarded(tasks.at(next));
                flush();
            });
        // Handed to the vector before start(), because a failure reported within that call makes
        // the handler above look through workers.
        workers.push_back(std::move(owned));
        worker.process->start(program, arguments);
        // QProcess holds the request until the child is up, so there is no need to wait for the
        // start. If a failed start has already led to all files being verified here, sendNext
        // finds nothing left to send.
        sendNext(worker);
    };
    for (int i = 0; i < jobs; ++i)
        startWorker();
    // If all children failed within start(), the files may be finished already. A quit() given
    // before exec() has no effect, so entering the loop then would wait forever.
    if (printed < tasks.size())
        loop.exec();
    // The children's input is closed by now and they end by themselves. Each gets up to five
    // seconds, since deleting a QProcess that is still running kills it.
    for (const auto& worker : workers)
        if (worker->process && worker->process->state() != QProcess::NotRunning)
            worker->process->waitForFinished(5000);
    return std::max(worst, WriteSummary(done));
}

// Writes the findings table, the line of totals and the summary, in that order. A table that
// cannot be written gives an exit code and does not keep the next one from being tried.
int TCheckJob::WriteSummary(const QList<CheckResult>& results)
{
    int counts[4] = {0, 0, 0, 0};
    QList<TSummaryLine> lines;
    QList<QStringList> findingRows;
    for (const CheckResult& result : results) {
        ++counts[categoryOf(result.outcome)];
        lines.append(result.summary);
        findingRows += result.findingRows;
    }
    int code = CheckExit::Ok;
    if (!m_options.findingsCsv.isEmpty() &&
        !WriteTable(m_options.findingsCsv, CsvDocument(FindingsHeader(), findingRows),
                    QStringLiteral("錯誤明細表 the findings table")))
        code = CheckExit::Unreadable;
    if (results.size() > 1) {
        const QString line = QStringLiteral("共 %1 個檔案：無誤 %2、內容錯誤 %3、格式錯誤 %4、無法讀取 %5\n")
                                 .arg(results.size())
                                 .arg(counts[0])
                                 .arg(counts[1])
                                 .arg(counts[2])
                                 .arg(counts[3]);
        // With --json standard output is kept to JSON objects, so the totals go to standard error.
        if (m_options.json)
            Print(stderr, line);
        else
            Print(stdout, line);
    }
    if (m_options.summary.isEmpty())
        return code;
    const bool json = m_options.summary.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
    if (!WriteTable(m_options.summary, json ? SummaryJson(lines) : SummaryCsv(lines),
                    QStringLiteral("總表 the summary")))
        code = CheckExit::Unreadable;
    return code;
}

bool TCheckJob::WriteTable(const QString& path, const QByteArray& bytes, const QString& what)
{
    QString problem;
    if (!SaveWholeFile(path, bytes, problem)) {
        Print(stderr, QStringLiteral("x01check: 無法寫入%1 %2：%3。 Not written.\n").arg(what, shown(path), problem));
        return false;
    }
    return true;
}

// The child's side of RunInChildren: one request line in, one reply line out, plus the report line
// with --json. It keeps to this count for a failed file as well, since CheckFileGuarded always
// returns a result and the parent waits for an answer.
int TCheckJob::RunAsWorker()
{
    if (m_options.workerThreads > 0)
        Parallel::SetThreadCount(m_options.workerThreads);
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return CheckExit::Unreadable;
    int worst = CheckExit::Ok;
    // readLine() keeps the LF, so even a blank line is not empty; an empty result means that the
    // parent has closed the channel or reading failed.
    for (QByteArray line = input.readLine(); !line.isEmpty(); line = input.readLine()) {
        const QJsonObject request = QJsonDocument::fromJson(line).object();
        const CheckTask task{request.value(QStringLiteral("file")).toString(),
                             request.value(QStringLiteral("list")).toString(),
                             request.value(QStringLiteral("refusal")).toString()};
        const CheckResult result = CheckFileGuarded(task);
        // One line for the parent, then (with --json) the file's JSON line as the parent prints it.
        {
            // The names written here are read back by ResultOfChild, so a change has to be made on
            // both sides. The writer lives in this block only, which is closed before the line end
            // is printed.
            TJsonLineWriter reply([this](const QString& piece) { Out(piece); });
            reply.BeginObject();
            reply.Member(u"ban", result.ban);
            reply.Key(u"boxes");
            reply.BeginArray();
            for (const CheckBox& box : result.boxes) {
                reply.BeginArray();
                reply.String(box.kind);
                reply.String(box.caption);
                reply.String(box.text);
                reply.EndArray();
            }
            reply.EndArray();
            reply.Member(u"cause", result.cause);
            reply.Member(u"causeText", result.causeText);
            reply.Member(u"exitCode", result.exitCode);
            reply.Member(u"codes", result.summary.codes);
            reply.Member(u"lines", result.summary.lines);
            reply.Member(u"sha256", result.summary.sha256);
            reply.Key(u"findingRows");
            reply.BeginArray();
            for (const QStringList& row : result.findingRows) {
                reply.BeginArray();
                for (const QString& cell : row)
                    reply.String(cell);
                reply.EndArray();
            }
            reply.EndArray();
            reply.Member(u"listCount", result.listCount);
            reply.Member(u"notPlain", result.notPlain);
            reply.Key(u"notes");
            reply.BeginArray();
            for (const QString& note : result.notes)
                reply.String(note);
            reply.EndArray();
            reply.Member(u"outcome", result.outcome);
            // Needed only when the parent prints full text: with --json it prints the report line,
            // and with --quiet it builds its line from the other members.
            if (!m_options.json && !m_options.quiet)
                reply.Member(u"text", TextBlock(result));
            reply.EndObject();
        }
        Print(stdout, QStringLiteral("\n"));
        if (m_options.json) {
            WriteJsonLine(result);
            Print(stdout, QStringLiteral("\n"));
        }
        worst = std::max(worst, result.exitCode);
    }
    // The parent takes each file's code from its reply. This one matters to it only when the
    // process ends with a file unanswered.
    return worst;
}

// Runs the steps in an order that lets a wrong call fail before a filing is verified: expand,
// count for --show, then forms or planning and the path check. Errors that escape the handling of
// single files end up here as one message and exit code 3.
int TCheckJob::Run()
{
    try {
        if (m_options.worker)
            return RunAsWorker();
        const QStringList files = ExpandInputs();
        // No message is needed, because ExpandInputs has named each folder that held nothing.
        if (files.isEmpty())
            return CheckExit::Unreadable;
        if (m_options.showLine > 0 && files.size() != 1) {
            Print(stderr, QStringLiteral("x01check: --show 需要一個檔案，%1 為 %2 個檔案。 --show takes one file.\n")
                              .arg(shown(m_options.inputs.value(0)))
                              .arg(files.size()));
            return CheckExit::Usage;
        }
        if (m_options.showLine > 0)
            return ShowRecord(files.first());
        if (m_options.report.PrintsForms())
            return RunReportCommands(m_options.report, m_options.van, files, m_options.json);
        const QList<CheckTask> tasks = PlanTasks(files);
        const QString problem = PathProblem(tasks);
        if (!problem.isEmpty()) {
            Print(stderr, QStringLiteral("x01check: ") + problem + kHelpHint + u'\n');
            return CheckExit::Usage;
        }
        return RunVerifications(tasks);
    } catch (const EAppError& e) {
        Print(stderr, QStringLiteral("x01check: ") + e.Text() + u'\n');
    } catch (const std::exception& e) {
        Print(stderr, QStringLiteral("x01check: ") + ForeignExceptionText(e) + u'\n');
    } catch (...) {
        Print(stderr, QStringLiteral("x01check: 程式內部錯誤，無法完成。 Internal error.\n"));
    }
    return CheckExit::Unreadable;
}

int RunX01Check(const QStringList& arguments)
{
    // platformLines has already chosen the line ends. On Windows a stream in text mode would
    // expand the LF of each CR LF once more and write CR CR LF.
    Platform::UseBinaryStdStreams();
    try {
        const ParsedCommandLine parsed = ParseCheckArguments(arguments);
        if (!parsed.out.isEmpty())
            Platform::WriteStdout(platformLines(parsed.out));
        if (!parsed.err.isEmpty())
            Platform::WriteStderr(platformLines(parsed.err));
        // Help, version and usage errors end here, with their text already written.
        if (!parsed.options)
            return parsed.exitCode;
        TCheckJob job(*parsed.options);
        return job.Run();
    } catch (const std::exception& e) {
        Platform::WriteStderr(QStringLiteral("x01check: ") + ForeignExceptionText(e) + u'\n');
    } catch (...) {
        Platform::WriteStderr(QStringLiteral("x01check: 程式內部錯誤，無法完成。 Internal error.\n"));
    }
    return CheckExit::Unreadable;
}

namespace {
// The handler that was active before SilenceRuntimeDirNotice; messages that are not dropped are
// passed on to it.
QtMessageHandler g_previousHandler = nullptr;

// Drops messages that mention XDG_RUNTIME_DIR and passes on all others unchanged. With no earlier
// handler it formats them by Qt's message pattern and writes them to standard error itself.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QStringLiteral("XDG_RUNTIME_DIR")))
        return;
    if (g_previousHandler) {
        g_previousHandler(type, context, message);
    } else {
        const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    }
}
} // namespace

void SilenceRuntimeDirNotice()
{
    QtMessageHandler previous = qInstallMessageHandler(quietHandler);
    // On a second call the handler handed back is quietHandler itself. Storing that would make it
    // call itself without end, so the first one found is kept.
    if (previous != quietHandler)
        g_previousHandler = previous;
}
