/*
 * Settles the options for the PDF forms and the error list, and writes those PDFs.
 * FinishReportOptions comes first, since it may add the password from the environment and refuses
 * combinations that the later steps do not test again. RunReportCommands then loads each file and
 * writes the requested forms, carrying on after a failure and returning the worst code.
 * WriteErrorListPdf serves the verification side, with a list text that is already made.
 */
#include "ReportCommands.h"

#include "reports/PdfPasswordRule.h"
#include "reports/PreparedReport.h"
#include "reports/ReportPdf.h"
#include "reports/RptVeriErrLst.h"
#include "reports/VerifyPrintCore.h"
#include "services/AppError.h"
#include "services/Platform.h"
#include "services/Prompter.h"
#include "services/StartupSettings.h"
#include "services/VerifyLIB.h"
#include "verify/DmPage.h"
#include "verify/PlainFileCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTextStream>

namespace {

// The lengths are written out here in words, so this text must be kept in step with
// IsPdfPasswordShape.
const QString kPasswordRule = QStringLiteral("PDF 密碼需為 8 到 10 位英文字母或數字。 The PDF password must be 8 to 10 "
                                             "letters or digits.");

} // namespace

// Compares whole raw arguments, so it needs no parsed options. A file that happens to be named
// like one of these options also gives true.
bool NeedsGuiApplication(const QStringList& arguments)
{
    for (const char* option : {"--label", "--note", "--all", "--error-pdf"})
        if (arguments.contains(QString::fromLatin1(option)))
            return true;
    return false;
}

// Stops at the first problem: false means usageError holds the text to print. An error already set
// by the parser is kept and nothing else is examined.
bool FinishReportOptions(ReportOptions& options)
{
    if (!options.usageError.isEmpty())
        return false;
    // The environment's password serves the forms only; verification runs ignore it.
    if (!options.pdfPassword && options.PrintsForms()) {
        // A password from the command line wins over the variable, and an unset or empty variable
        // leaves the password unset. Reading it before the shape test below puts both sources
        // under the same rule.
        const QByteArray fromEnvironment = qgetenv("X01_PDF_PASSWORD");
        if (!fromEnvironment.isEmpty())
            options.pdfPassword = QString::fromUtf8(fromEnvironment);
    }
    if (options.pdfPassword && !IsPdfPasswordShape(*options.pdfPassword)) {
        options.usageError = kPasswordRule; // the password itself is never shown
        return false;
    }
    if (options.PrintsForms() && options.errorPdf) {
        options.usageError = QStringLiteral("--error-pdf 不可與 --label/--note/--all 同用。 --error-pdf verifies; it "
                                            "cannot be combined with --label, --note or --all.");
        return false;
    }
    // Only a password from the command line can arrive here without a form, because the
    // environment was read for forms alone. A variable set for every run therefore never makes a
    // plain verification fail.
    if (options.pdfPassword && !options.PrintsForms()) {
        options.usageError = QStringLiteral("--pdf-password 僅用於 --label/--note/--all。 The error list's PDF has no "
                                            "password; --pdf-password goes with --label, --note or --all.");
        return false;
    }
    return true;
}

namespace {

// These words are the values of "form" in the JSON line, so scripts may depend on them.
QString pageName(TPrintPage page)
{
    switch (page) {
    case TPrintPage::Label:
        return QStringLiteral("label");
    case TPrintPage::Note:
        return QStringLiteral("note");
    case TPrintPage::All:
        break;
    }
    return QStringLiteral("all");
}

// The name a form gets in this run: its own, or with -2, -3, … before ".pdf" when an earlier filing of the run
// (another file of the same number) took it.
QString unusedName(const QString& name, QSet<QString>& used)
{
    // Names are compared as cleaned absolute paths, so a/../b.pdf and b.pdf count as the same
    // file. On Windows case is folded too, as file names there ignore it.
    auto key = [](const QString& path) {
        QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
#ifdef Q_OS_WIN
        cleaned = cleaned.toCaseFolded();
#endif
        return cleaned;
    };
    QString candidate = name;
    // Counting starts at 2 from the original stem: if 12345678.pdf and 12345678-2.pdf are both
    // taken, the result is 12345678-3.pdf. Only names of this run count; files already on disk are
    // not looked at.
    const QString stem = name.endsWith(QStringLiteral(".pdf")) ? name.chopped(4) : name;
    for (int n = 2; used.contains(key(candidate)); ++n)
        candidate = stem + u'-' + QString::number(n) + QStringLiteral(".pdf");
    // The name is reserved before anything is written, so it stays taken even if the writing then
    // fails.
    used.insert(key(candidate));
    return candidate;
}

} // namespace

// Returns 0 when every requested form of every file was written, otherwise 3. The set of used
// names lives across the whole loop, which is how two files with the same number are told apart.
int RunReportCommands(const ReportOptions& options, const std::optional<QString>& van, const QStringList& files,
                      bool json)
{
    // Through the platform's console writer (Chinese on a Windows console), with the platform's line ends.
    QTextStream out(Platform::StdoutDevice());
    QTextStream err(Platform::StderrDevice());
    int worst = 0;
    TdmAllPages dm;
    QSet<QString> used;
    for (const QString& file : files) {
        QJsonArray forms;
        int code = 0;
        // With --json one line per file given, whatever became of it.
        auto jsonLine = [&] {
            if (!json)
                return;
            // The lambda captures by reference, so it must run after forms and code have their
            // final values; both ways out of the loop body call it. "ban" comes from the file's
            // name, not its content.
            const QJsonObject line{{QStringLiteral("schemaVersion"), 2},
                                   {QStringLiteral("file"), file},
                                   {QStringLiteral("ban"), FileNameStem(file)},
                                   {QStringLiteral("written"), forms},
                                   {QStringLiteral("exitCode"), code}};
            out << QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)) << Qt::endl;
        };
        // A new prompter for each file keeps messageBoxes() limited to that file, which the
        // failure branch below relies on. The scope is declared after it and so ends before it.
        ConsolePrompter prompter;
        prompter.presetVan = van;
        prompter.presetPdfPassword = options.pdfPassword;
        if (files.size() > 1)
            prompter.linePrefix = QStringLiteral("x01check: ") + QDir::toNativeSeparators(file) + QStringLiteral(": ");
        PrompterScope scope(prompter);

        TVerifyPrintCore console(dm);
        console.UploadFolder = options.out;
        console.CaseType = options.settlement ? TCaseType::Settlement : TCaseType::Final;
        bool loaded = false;
        if (!RunShowingErrors([&] { loaded = console.ReadFilingFile(file); }) || !loaded) {
            // When a message box already told the reason, nothing is added. Otherwise this is the
            // only explanation the user gets.
            if (prompter.messageBoxes().isEmpty())
                err << "x01check: " << file << ": " << NotPlainReason(file, FileNameStem(file))
                    << "請以 --van 或 X01_VAN 指定。 Give it with --van or X01_VAN." << Qt::endl;
            code = 3;
            worst = std::max(worst, code);
            jsonLine();
            continue;
        }
        // The order is fixed as label, note, all, whatever order the options were given in. Each
        // chosen page becomes a PDF of its own.
        QList<TPrintPage> pages;
        if (options.label)
            pages.append(TPrintPage::Label);
        if (options.note)
            pages.append(TPrintPage::Note);
        if (options.all)
            pages.append(TPrintPage::All);
        for (TPrintPage page : pages) {
            QString written;
            // written stays empty when there is no password or WritePdfAs returns no name, while
            // done turns false when the step itself failed. Only both together count as success.
            const bool done = RunShowingErrors([&] {
                const std::optional<QString> password = TVerifyPrintCore::AskPassword(options.pdfPassword.has_value());
                if (password)
                    written = console.WritePdfAs(page, unusedName(console.PdfFileName(page), used), *password, false);
            });
            if (done && !written.isEmpty()) {
                if (json)
                    forms.append(QJsonObject{{QStringLiteral("form"), pageName(page)},
                                             {QStringLiteral("path"), QDir::toNativeSeparators(written)}});
                else
                    out << QDir::toNativeSeparators(written) << Qt::endl;
            } else {
                // One failed form sets the file's code to 3, but the remaining forms are still
                // tried and those written stay listed.
                code = 3;
                worst = std::max(worst, code);
                if (done)
                    err << "x01check: " << file << ": PDF 未產製。 No PDF was written." << Qt::endl;
            }
        }
        jsonLine();
    }
    return worst;
}

// Returns the path of the PDF, or an empty text when ErrLstToPdf reports failure; a refused number
// or folder raises an error instead, so callers must handle both. The number becomes part of the
// file name, hence the refusal of separators and a leading dot, which could lead elsewhere.
QString WriteErrorListPdf(const ReportOptions& options, const QString& listText, const QString& ban)
{
    if (options.out.isEmpty())
        return printErrLst(listText, ban, false); // a batch tool starts no viewer

    // The same file below the given folder in place of the upload folder.
    if (ban.isEmpty() || ban.contains(u'/') || ban.contains(u'\\') || ban.startsWith(u'.'))
        RaiseAppError(QStringLiteral("無法產製PDF檔案:") + ban + QStringLiteral("-錯誤清單.pdf"));
    // With DataYear 114 and number 12345678, the file is ErrLst/114/12345678-錯誤清單.pdf below the
    // given folder.
    const QString folder =
        IncludeBackslash(options.out) + QStringLiteral("ErrLst/") + StartupSettings().DataYear + u'/';
    // mkpath creates missing parents and also succeeds when the folder already exists, so repeated
    // runs pass.
    if (!QDir().mkpath(folder))
        RaiseAppError(QStringLiteral("無法產生目錄:%1").arg(QDir::toNativeSeparators(folder)));
    const QString fileName = folder + ban + QStringLiteral("-錯誤清單.pdf");
    if (!ErrLstToPdf(listText, fileName, false)) // pages drawn one at a time: memory stays bounded
        return QString();
    return fileName;
}

// The year 114, the password length and the -2, -3 suffixes are literal text here. They do not
// follow a change of DataYear, the password rule or unusedName and must be edited along with them.
QString ReportOptionsHelp()
{
    return QStringLiteral(
        "\n"
        "報表 Reports (x01check --label|--note|--all [--case 結算|決算] [--pdf-password PW] [--out DIR] FILE...):\n"
        "  --label          產製媒體外標籤 PDF。 Writes the media outer label PDF.\n"
        "  --note           產製媒體檔案遞送單 PDF。 Writes the media file delivery note PDF.\n"
        "  --all            產製兩者合併之 PDF。 Writes both forms into one PDF.\n"
        "  --case 結算|決算  外標籤勾選之案件別（預設 結算；亦可寫 final、liquidation）。 The case type ticked on the\n"
        "                   label (default 結算; final for 結算, liquidation for 決算 are accepted too).\n"
        "  --pdf-password PW PDF 開啟密碼（8 到 10 位英文數字）；亦可由環境變數 X01_PDF_PASSWORD 提供（建議）。\n"
        "                   Opening password (8 to 10 letters or digits); X01_PDF_PASSWORD in the environment\n"
        "                   is preferred, as the command line is visible to other users. Never echoed.\n"
        "  --out DIR        取代上傳目錄：檔案寫入 DIR/PDF/114/X01/。 Replaces the upload folder: files go to\n"
        "                   DIR/PDF/114/X01/ (DIR/ErrLst/114/ for --error-pdf).\n"
        "                   建議腳本使用：上傳目錄是每位使用者的設定，由第一個執行的安裝寫入。 Recommended for\n"
        "                   scripts: the upload folder is a per-user setting written by the first installation\n"
        "                   that runs.\n"
        "  --error-pdf      審核後將錯誤清單寫成 PDF（ErrLst/114/<統一編號>-錯誤清單.pdf）。\n"
        "                   After verifying, writes the error list as a PDF (ErrLst/114/<BAN>-錯誤清單.pdf).\n"
        "寫出的 PDF 檔名逐行列於標準輸出（--json 時每個檔案一行 JSON）；同一統一編號再次出現時檔名加 -2、-3…。\n"
        "The PDF files written are listed on standard output, one a line (with --json one JSON line per file);\n"
        "a number met again in the run gets -2, -3... before .pdf.\n");
}
