#pragma once
// The printing console and the error list's PDF without windows: the x01check options --label, --note,
// --all, --case, --pdf-password, --out and --error-pdf.
#include <QString>
#include <QStringList>
#include <optional>

struct ReportOptions
{
    bool label = false;
    bool note = false;
    bool all = false;
    bool errorPdf = false;
    bool settlement = true; // --case 結算 (the default) or 決算
    std::optional<QString> pdfPassword;
    QString out; // overrides the upload folder
    QString usageError;

    bool PrintsForms() const { return label || note || all; }
};

// Whether the arguments ask for anything that paints (forms or the error list's PDF).
bool NeedsGuiApplication(const QStringList& arguments);

// Checks the options once all are read, taking X01_PDF_PASSWORD when no password was given; false with
// options.usageError set when they cannot be used.
bool FinishReportOptions(ReportOptions& options);

// Prints the forms of every file as the console would write them as PDFs; returns the exit code. The files
// written are listed on standard output, one a line, or with `json` as one JSON line per file given.
// Two filings of one number in a run get distinct names ("…-2.pdf").
int RunReportCommands(const ReportOptions& options, const std::optional<QString>& van, const QStringList& files,
                      bool json = false);

// Writes the error list of one verified file as a PDF; returns the file written or an empty text.
QString WriteErrorListPdf(const ReportOptions& options, const QString& listText, const QString& ban);

// The help lines of the report options.
QString ReportOptionsHelp();
