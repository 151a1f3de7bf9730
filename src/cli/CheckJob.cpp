#include "CheckJob.h"

#include "X01Version.h"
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
#include <QSaveFile>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <new>

namespace {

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
    "                   One JSON object per file and line: file, ban, outcome, messages, messageBoard,\n"
    "                   precheckResult, errorList, findings, exitCode (and savedList with --save-list).\n"
    "  --save-list FILE 將錯誤清單存成文字檔（代碼頁 950）；多個檔案時於副檔名前加上 -統一編號（重複時再加 "
    "-2、-3…）。\n"
    "                   Saves the error list as a text file (code page 950); with several files the business\n"
    "                   number is inserted before the extension (then -2, -3... for a number met again).\n"
    "                   A list is never written over a filing of the run.\n"
    "  --recursive      資料夾也審核其子資料夾。 Folders are searched with their subfolders.\n"
    "  -j, --jobs N     同時審核的檔案數（預設為處理器核心數）；輸出仍依檔名順序。\n"
    "                   Files verified at once (default: the number of cores); output stays in order.\n"
    "  -q, --quiet      每個檔案只印一行結果。 Prints one line per file only.\n"
    "  --summary FILE   將總表寫成 CSV（UTF-8 含 BOM）。 Writes the summary table as CSV (UTF-8 with BOM).\n"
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
    "  3 無法讀取、需要稅籍編號或檔案無法寫入 unreadable, needs-van, a list or summary not written;\n"
    "  64 用法錯誤 wrong usage.\n"
    "列印日期依 SOURCE_DATE_EPOCH（若有設定）。 Dates in lists honour SOURCE_DATE_EPOCH when set.\n";

const QString kHelpHint = QStringLiteral("（x01check --help）");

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

QJsonValue optionalText(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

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
    out.reserve(text.size() + text.size() / 32);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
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
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty() && canonical != keys.first())
        keys << canonical;
#ifdef Q_OS_WIN
    for (QString& key : keys)
        key = key.toCaseFolded();
#endif
    return keys;
}

bool samePath(const QString& a, const QString& b)
{
    const QStringList keys = pathKeys(b);
    for (const QString& key : pathKeys(a))
        if (keys.contains(key))
            return true;
    return false;
}

bool anyKeyIn(const QStringList& keys, const QSet<QString>& set)
{
    return std::any_of(keys.cbegin(), keys.cend(), [&set](const QString& key) { return set.contains(key); });
}

QString withNumber(const QString& pattern, const QString& insert)
{
    const QFileInfo info(pattern);
    const QString suffix = info.suffix();
    const QString stem = suffix.isEmpty() ? pattern : pattern.left(pattern.size() - suffix.size() - 1);
    return stem + u'-' + insert + (suffix.isEmpty() ? QString() : u'.' + suffix);
}

QString csvField(const QString& text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// The result of a file whose verification could not finish.
CheckResult failedResult(const QString& file, const QString& problem, const QStringList& notes)
{
    CheckResult result;
    result.file = file;
    result.exitCode = CheckExit::Unreadable;
    result.notes = notes;
    result.notes << QStringLiteral("x01check: %1: %2").arg(shown(file), problem);
    result.line = QJsonObject{
        {QStringLiteral("file"), file},
        {QStringLiteral("ban"), FileNameStem(file)},
        {QStringLiteral("outcome"), OutcomeName(VerifyOutcome::Unreadable)},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("error")}, {QStringLiteral("text"), problem}}}},
        {QStringLiteral("messageBoard"), QJsonValue(QJsonValue::Null)},
        {QStringLiteral("precheckResult"), QJsonValue(QJsonValue::Null)},
        {QStringLiteral("errorList"), QJsonValue(QJsonValue::Null)},
        {QStringLiteral("findings"), QJsonArray()},
        {QStringLiteral("exitCode"), CheckExit::Unreadable},
    };
    result.jsonText = QString::fromUtf8(QJsonDocument(result.line).toJson(QJsonDocument::Compact));
    return result;
}

} // namespace

QString OutcomeChinese(const QString& outcomeName)
{
    static const QList<QPair<QString, QString>> names = {
        {QStringLiteral("ok"), QStringLiteral("審核無誤")},
        {QStringLiteral("content-errors"), QStringLiteral("資料內容錯誤")},
        {QStringLiteral("format-errors"), QStringLiteral("資料格式錯誤")},
        {QStringLiteral("precheck-failed"), QStringLiteral("格式檢查有誤")},
        {QStringLiteral("wrong-year"), QStringLiteral("非本年度資料")},
        {QStringLiteral("empty"), QStringLiteral("無任何資料")},
        {QStringLiteral("bom"), QStringLiteral("含 UTF-8 BOM 符號")},
        {QStringLiteral("undecodable"), QStringLiteral("非 UTF-8 編碼")},
        {QStringLiteral("unreadable"), QStringLiteral("無法讀取")},
        {QStringLiteral("needs-van"), QStringLiteral("需要稅籍編號")},
    };
    for (const auto& [name, text] : names)
        if (name == outcomeName)
            return text;
    return outcomeName;
}

ParsedCommandLine ParseCheckArguments(const QStringList& arguments)
{
    ParsedCommandLine parsed;
    QCommandLineParser parser;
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
    const QCommandLineOption label(QStringLiteral("label"));
    const QCommandLineOption note(QStringLiteral("note"));
    const QCommandLineOption all(QStringLiteral("all"));
    const QCommandLineOption errorPdf(QStringLiteral("error-pdf"));
    const QCommandLineOption caseType(QStringLiteral("case"), QString(), QStringLiteral("CASE"));
    const QCommandLineOption pdfPassword(QStringLiteral("pdf-password"), QString(), QStringLiteral("PW"));
    const QCommandLineOption out(QStringLiteral("out"), QString(), QStringLiteral("DIR"));
    QCommandLineOption worker(QStringLiteral("worker"));
    QCommandLineOption workerThreads(QStringLiteral("worker-threads"), QString(), QStringLiteral("N"));
    for (QCommandLineOption* hidden : {&worker, &workerThreads})
        hidden->setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({help, version, van, json, saveList, recursive, jobs, quiet, summary, label, note, all, errorPdf,
                       caseType, pdfPassword, out, worker, workerThreads});

    auto usage = [&parsed](const QString& problem) {
        parsed.exitCode = CheckExit::Usage;
        parsed.err = QStringLiteral("x01check: ") + problem + kHelpHint + u'\n';
        return parsed;
    };
    if (!parser.parse(QStringList{QStringLiteral("x01check")} + arguments))
        return usage(parser.errorText());
    if (parser.isSet(help)) {
        parsed.out = QString::fromUtf8(kHelp) + ReportOptionsHelp();
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.out = QStringLiteral("x01check ") + QStringLiteral(X01_VERSION_TEXT) + u'\n';
        return parsed;
    }

    CheckOptions options;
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
    if (parser.isSet(saveList) && options.saveList.isEmpty())
        return usage(QStringLiteral("--save-list 需要檔名。 --save-list needs a file name."));
    if (parser.isSet(summary) && options.summary.isEmpty())
        return usage(QStringLiteral("--summary 需要檔名。 --summary needs a file name."));
    if (parser.isSet(jobs)) {
        bool ok = false;
        options.jobs = parser.value(jobs).toInt(&ok);
        if (!ok || options.jobs < 1 || options.jobs > 1024)
            return usage(QStringLiteral("-j 須為 1 到 1024 的數字。 -j takes a number from 1 to 1024: ") +
                         parser.value(jobs));
    }
    ReportOptions& report = options.report;
    report.label = parser.isSet(label);
    report.note = parser.isSet(note);
    report.all = parser.isSet(all);
    report.errorPdf = parser.isSet(errorPdf);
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
    if (!FinishReportOptions(report))
        return usage(report.usageError);

    options.worker = parser.isSet(worker);
    options.workerThreads = parser.value(workerThreads).toInt();

    // A Windows shell leaves "*.X01" to the program.
    options.inputs = Platform::ExpandWildcards(parser.positionalArguments());
    if (options.inputs.isEmpty() && !options.worker)
        return usage(QStringLiteral("未指定要審核的檔案。 No file given."));
    for (const QString& input : std::as_const(options.inputs))
        if (input == QStringLiteral("-"))
            return usage(
                QStringLiteral("不接受標準輸入（-）：申報檔以檔名識別其統一編號，請給檔案路徑（檔名為 - 時寫 ./-）。 "
                               "Standard input (-) is not accepted: a filing is identified by its file "
                               "name; give its path (./- for a file named -)."));
    parsed.options = options;
    return parsed;
}

// TCheckJob

TCheckJob::TCheckJob(CheckOptions options) : m_options(std::move(options)) {}

TCheckJob::~TCheckJob() = default;

void TCheckJob::Out(const QString& text) { Platform::WriteStdout(text); }

void TCheckJob::Print(FILE* stream, const QString& text)
{
    const QString lines = platformLines(text);
    stream == stdout ? Out(lines) : Err(lines);
}

void TCheckJob::Err(const QString& text) { Platform::WriteStderr(text); }

TVerificationSetup& TCheckJob::Setup()
{
    if (!m_setup)
        m_setup = std::make_unique<TVerificationSetup>();
    return *m_setup;
}

QStringList TCheckJob::ExpandInputs()
{
    QStringList files;
    for (const QString& input : std::as_const(m_options.inputs)) {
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
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        if (found.isEmpty())
            Print(stderr, QStringLiteral("x01check: %1: 資料夾中沒有 .X01 檔案。 The folder holds no .X01 file.\n")
                              .arg(shown(input)));
        for (const auto& entry : std::as_const(found))
            files.append(entry.second);
    }
    return files;
}

QList<CheckTask> TCheckJob::PlanTasks(const QStringList& files) const
{
    QList<CheckTask> tasks;
    const bool several = files.size() > 1;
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
    ConsolePrompter prompter;
    prompter.quiet = true; // the boxes are printed with the file's result
    prompter.presetVan = m_options.van;
    PrompterScope scope(prompter);
    const VerifyReport report = Setup().Run().Run(task.file);

    CheckResult result;
    result.file = task.file;
    int code = exitCodeOf(report.outcome);

    QJsonValue saved(QJsonValue::Undefined);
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

    QJsonArray messages;
    for (const PromptCall& box : prompter.messageBoxes()) {
        messages.append(QJsonObject{{QStringLiteral("kind"), box.kind}, {QStringLiteral("text"), box.text}});
        result.boxes.append({box.caption, box.text});
    }
    QJsonArray findings;
    for (const TErrMsgData& f : report.findings)
        findings.append(QJsonObject{{QStringLiteral("id"), TError::GetStringId(f.Err_ID)},
                                    {QStringLiteral("message"), f.Err_Msg},
                                    {QStringLiteral("detail"), f.Err_Dtl}});
    QJsonValue list(QJsonValue::Null);
    if (report.errorList)
        list = QJsonObject{{QStringLiteral("kind"), report.errorList->kind},
                           {QStringLiteral("count"), report.errorList->count},
                           {QStringLiteral("text"), report.errorList->text}};
    result.line = QJsonObject{
        {QStringLiteral("file"), task.file},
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
    if (!saved.isUndefined())
        result.line.insert(QStringLiteral("savedList"), saved);
    result.jsonText = QString::fromUtf8(QJsonDocument(result.line).toJson(QJsonDocument::Compact));
    result.exitCode = code;
    if (report.outcome == VerifyOutcome::NeedsVan)
        result.notPlain = NotPlainReason(task.file, report.ban);
    return result;
}

CheckResult TCheckJob::CheckFileGuarded(const CheckTask& task)
{
    QString problem;
    try {
        return CheckFile(task);
    } catch (const EAppError& e) {
        problem = e.Text();
    } catch (const std::bad_alloc&) {
        problem = OutOfMemoryMessage(task.file);
    } catch (const std::exception& e) {
        problem = ForeignExceptionText(e);
    } catch (...) {
        problem = QStringLiteral("程式內部錯誤，無法完成。 Internal error.");
    }
    // The file's result stands, so the run goes on with the next file.
    return failedResult(task.file, problem, {});
}

void TCheckJob::Print(const CheckResult& result)
{
    if (!m_options.quiet)
        for (const auto& [caption, text] : result.boxes)
            Print(stderr, QStringLiteral("[%1] %2\n").arg(caption, text));
    for (const QString& note : result.notes)
        Print(stderr, note + u'\n');

    const QJsonObject& line = result.line;
    const QString outcome = line.value(QStringLiteral("outcome")).toString();
    const bool needsVan = outcome == OutcomeName(VerifyOutcome::NeedsVan);
    const QString vanHint = QStringLiteral("請以 --van 或 X01_VAN 指定。 Give it with --van or X01_VAN.");
    if (m_options.json) {
        if (needsVan && !m_options.quiet)
            Print(stderr, QStringLiteral("x01check: %1: %2 %3\n").arg(shown(result.file), result.notPlain, vanHint));
        Print(stdout, result.jsonText + u'\n');
        return;
    }
    QString text = QStringLiteral("== ") + result.file + QStringLiteral(": ") + outcome;
    const QJsonObject list = line.value(QStringLiteral("errorList")).toObject();
    if (m_options.quiet) {
        if (!list.isEmpty())
            text += QStringLiteral(" (%1)").arg(list.value(QStringLiteral("count")).toInt());
        Print(stdout, text + u'\n');
        return;
    }
    text += u'\n';
    const QJsonValue board = line.value(QStringLiteral("messageBoard"));
    if (board.isString())
        text += board.toString();
    if (!list.isEmpty())
        text += list.value(QStringLiteral("text")).toString();
    if (needsVan)
        text += result.notPlain + u' ' + vanHint + u'\n';
    const QJsonArray messages = line.value(QStringLiteral("messages")).toArray();
    if (!messages.isEmpty())
        text += messages.last().toObject().value(QStringLiteral("text")).toString() + u'\n';
    Print(stdout, text);
}

int TCheckJob::RunVerifications(const QList<CheckTask>& tasks)
{
    const int jobs = m_options.jobs > 0 ? m_options.jobs : std::max(1, QThread::idealThreadCount());
    if (jobs > 1 && tasks.size() > 1)
        return RunInChildren(tasks);
    QList<CheckResult> results;
    int worst = CheckExit::Ok;
    for (const CheckTask& task : tasks) {
        CheckResult result = CheckFileGuarded(task);
        Print(result);
        worst = std::max(worst, result.exitCode);
        results.append(std::move(result));
    }
    return std::max(worst, WriteSummary(results));
}

CheckResult TCheckJob::ResultOfChild(const CheckTask& task, const QByteArray& output, const QByteArray& errors,
                                     bool finished, int exitCode)
{
    const QByteArray last = output.trimmed().split('\n').last();
    const QJsonObject reply = QJsonDocument::fromJson(last).object();
    const QJsonValue json = reply.value(QStringLiteral("json"));
    const QStringList said = QString::fromUtf8(errors).split(u'\n', Qt::SkipEmptyParts);
    if (!finished || !json.isString())
        return failedResult(
            task.file,
            QStringLiteral("檢查程序異常結束（結束代碼 %1）。 The checking process ended abnormally.").arg(exitCode),
            said);
    CheckResult result;
    result.file = task.file;
    result.jsonText = json.toString();
    result.line = QJsonDocument::fromJson(result.jsonText.toUtf8()).object();
    for (const QJsonValue& box : reply.value(QStringLiteral("boxes")).toArray())
        result.boxes.append({box.toArray().at(0).toString(), box.toArray().at(1).toString()});
    result.notes = said;
    for (const QJsonValue& note : reply.value(QStringLiteral("notes")).toArray())
        result.notes << note.toString();
    result.exitCode = reply.value(QStringLiteral("exitCode")).toInt(CheckExit::Unreadable);
    result.notPlain = reply.value(QStringLiteral("notPlain")).toString();
    return result;
}

int TCheckJob::RunInChildren(const QList<CheckTask>& tasks)
{
    const int jobs = std::min<int>(m_options.jobs > 0 ? m_options.jobs : std::max(1, QThread::idealThreadCount()),
                                   static_cast<int>(tasks.size()));
    const QString program = WorkerProgram.isEmpty() ? QCoreApplication::applicationFilePath() : WorkerProgram;
    // Each child spreads a large file over its share of the cores.
    const int threads = std::max(1, QThread::idealThreadCount() / jobs);
    QStringList arguments{QStringLiteral("--worker"), QStringLiteral("--worker-threads"), QString::number(threads)};
    if (m_options.report.errorPdf)
        arguments << QStringLiteral("--error-pdf");
    if (!m_options.report.out.isEmpty())
        arguments << QStringLiteral("--out") << m_options.report.out;
    if (!m_options.saveList.isEmpty())
        arguments << QStringLiteral("--save-list") << m_options.saveList; // each task names its own list
    // The number goes through the environment, never on a command line other users can read.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (m_options.van)
        environment.insert(QStringLiteral("X01_VAN"), *m_options.van);
    else
        environment.remove(QStringLiteral("X01_VAN"));
    const bool canAsk = !m_options.van && Platform::StdinIsTerminal();

    // A child verifies one file after another, each sent as one line and answered with one line.
    struct Worker
    {
        QProcess* process = nullptr;
        qsizetype task = -1;
        QByteArray output;
        QByteArray errors;
    };
    std::vector<std::unique_ptr<Worker>> workers;
    QList<std::optional<CheckResult>> results(tasks.size());
    QList<CheckResult> done;
    int worst = CheckExit::Ok;
    qsizetype next = 0;
    qsizetype printed = 0;
    QEventLoop loop;
    bool startFailureNoted = false;

    auto flush = [&] {
        while (printed < tasks.size() && results.at(printed)) {
            CheckResult result = std::move(*results[printed]);
            // An enciphered file without a number is verified here, where the terminal can be asked.
            if (canAsk &&
                result.line.value(QStringLiteral("outcome")).toString() == OutcomeName(VerifyOutcome::NeedsVan))
                result = CheckFileGuarded(tasks.at(printed));
            Print(result);
            worst = std::max(worst, result.exitCode);
            done.append(std::move(result));
            results[printed].reset();
            ++printed;
        }
        if (printed == tasks.size())
            loop.quit();
    };
    auto sendNext = [&](Worker& worker) {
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
        worker.process->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    };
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
            while ((end = w->output.indexOf('\n')) >= 0) {
                const QByteArray line = w->output.left(end + 1);
                w->output.remove(0, end + 1);
                if (w->task < 0)
                    continue;
                results[w->task] = ResultOfChild(tasks.at(w->task), line, w->errors, true, 0);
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
                drain();
                // A child that ends in the middle of a file fails that file; the rest go to a new one.
                if (w->task >= 0) {
                    results[w->task] =
                        ResultOfChild(tasks.at(w->task), {}, w->errors, status == QProcess::NormalExit, code);
                    w->task = -1;
                    if (next < tasks.size())
                        startWorker();
                }
                flush();
            });
        QObject::connect(
            worker.process, &QProcess::errorOccurred, &loop, [&, w = &worker](QProcess::ProcessError error) {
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
                const bool othersRunning =
                    std::any_of(workers.begin(), workers.end(), [w](const std::unique_ptr<Worker>& o) {
                        return o.get() != w && o->process->state() != QProcess::NotRunning;
                    });
                if (!othersRunning)
                    for (; next < tasks.size(); ++next)
                        results[next] = CheckFileGuarded(tasks.at(next));
                flush();
            });
        workers.push_back(std::move(owned));
        worker.process->start(program, arguments);
        sendNext(worker);
    };
    for (int i = 0; i < jobs; ++i)
        startWorker();
    if (printed < tasks.size())
        loop.exec();
    for (const auto& worker : workers)
        if (worker->process && worker->process->state() != QProcess::NotRunning)
            worker->process->waitForFinished(5000);
    return std::max(worst, WriteSummary(done));
}

int TCheckJob::WriteSummary(const QList<CheckResult>& results)
{
    if (results.size() < 2 && m_options.summary.isEmpty())
        return CheckExit::Ok;
    int counts[4] = {0, 0, 0, 0};
    QString csv = QStringLiteral("\uFEFF檔案,統一編號,審核結果,錯誤項目數\r\n");
    for (const CheckResult& result : results) {
        const QString outcome = result.line.value(QStringLiteral("outcome")).toString();
        ++counts[categoryOf(outcome)];
        const QJsonObject list = result.line.value(QStringLiteral("errorList")).toObject();
        csv += csvField(result.file) + u',' + csvField(result.line.value(QStringLiteral("ban")).toString()) + u',' +
               csvField(OutcomeChinese(outcome)) + u',' +
               QString::number(list.isEmpty() ? 0 : list.value(QStringLiteral("count")).toInt()) +
               QStringLiteral("\r\n");
    }
    if (results.size() > 1) {
        const QString line = QStringLiteral("共 %1 個檔案：無誤 %2、內容錯誤 %3、格式錯誤 %4、無法讀取 %5\n")
                                 .arg(results.size())
                                 .arg(counts[0])
                                 .arg(counts[1])
                                 .arg(counts[2])
                                 .arg(counts[3]);
        if (m_options.json)
            Print(stderr, line);
        else
            Print(stdout, line);
    }
    if (m_options.summary.isEmpty())
        return CheckExit::Ok;
    for (const CheckResult& result : results)
        if (samePath(result.file, m_options.summary)) {
            Print(stderr,
                  QStringLiteral("x01check: %1: 總表不可寫在受審核的申報檔上。 The summary would overwrite a filing of "
                                 "this run; not written.\n")
                      .arg(shown(m_options.summary)));
            return CheckExit::Unreadable;
        }
    QString problem;
    if (!SaveWholeFile(m_options.summary, csv.toUtf8(), problem)) {
        Print(stderr, QStringLiteral("x01check: 無法寫入總表 %1：%2。 The summary was not written.\n")
                          .arg(shown(m_options.summary), problem));
        return CheckExit::Unreadable;
    }
    return CheckExit::Ok;
}

int TCheckJob::RunAsWorker()
{
    if (m_options.workerThreads > 0)
        Parallel::SetThreadCount(m_options.workerThreads);
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return CheckExit::Unreadable;
    int worst = CheckExit::Ok;
    for (QByteArray line = input.readLine(); !line.isEmpty(); line = input.readLine()) {
        const QJsonObject request = QJsonDocument::fromJson(line).object();
        const CheckTask task{request.value(QStringLiteral("file")).toString(),
                             request.value(QStringLiteral("list")).toString(),
                             request.value(QStringLiteral("refusal")).toString()};
        const CheckResult result = CheckFileGuarded(task);
        QJsonArray boxes;
        for (const auto& [caption, text] : result.boxes)
            boxes.append(QJsonArray{caption, text});
        const QJsonObject reply{{QStringLiteral("json"), result.jsonText},
                                {QStringLiteral("notPlain"), result.notPlain},
                                {QStringLiteral("boxes"), boxes},
                                {QStringLiteral("notes"), QJsonArray::fromStringList(result.notes)},
                                {QStringLiteral("exitCode"), result.exitCode}};
        Print(stdout, QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)) + u'\n');
        worst = std::max(worst, result.exitCode);
    }
    return worst;
}

int TCheckJob::Run()
{
    try {
        if (m_options.worker)
            return RunAsWorker();
        const QStringList files = ExpandInputs();
        if (files.isEmpty())
            return CheckExit::Unreadable;
        if (m_options.report.PrintsForms())
            return RunReportCommands(m_options.report, m_options.van, files);
        return RunVerifications(PlanTasks(files));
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
    Platform::UseBinaryStdStreams();
    try {
        const ParsedCommandLine parsed = ParseCheckArguments(arguments);
        if (!parsed.out.isEmpty())
            Platform::WriteStdout(platformLines(parsed.out));
        if (!parsed.err.isEmpty())
            Platform::WriteStderr(platformLines(parsed.err));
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
QtMessageHandler g_previousHandler = nullptr;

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
    if (previous != quietHandler)
        g_previousHandler = previous;
}
