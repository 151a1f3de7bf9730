#pragma once
// What the printing console does, without its window: reads a filing file's header card and first detail
// line into the filing data module, fills and prepares the label and the delivery note, and writes their
// PDF files below the upload folder. The window (reports/ui/VerifyPrint) and x01check both drive it; all
// questions and messages go through the current prompter.
#include "PreparedReport.h"
#include "RptP03A4.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class TdmAllPages;

// The console's output kinds (its second radio group).
enum class TPrnType { Pdf = 0, Preview = 1, Direct = 2 };
// What a print button asks for: the label ("RptP03A4"), the delivery note ("RptP04A4") or both ("All").
enum class TPrintPage { Label, Note, All };

inline const QString kDeliveryNoteTitle = QStringLiteral("興建、營運及防治污染設備或技術適用投資抵減稅額明細表");

class TVerifyPrintCore
{
public:
    explicit TVerifyPrintCore(TdmAllPages& dm);

    // Reads the chosen filing file: a plain file is copied, an enciphered one deciphered with the number
    // the prompter asks for; the copy is cut after the first detail line and loaded. False when the
    // number prompt was cancelled or refused; raises EAppError when the file cannot be read or loaded.
    // The scratch copy is deleted on every path.
    bool ReadFilingFile(const QString& chosenFile);
    // Whether the last read succeeded; the print buttons depend on it.
    bool Loaded() const { return m_loaded; }

    // Number of detail lines of the file read (printed on the delivery note).
    int IntCnt = 0;
    // Business number from the chosen file's name.
    QString BAN;
    TCaseType CaseType = TCaseType::Settlement;

    // The filled forms, prepared. Raise EAppError when a form cannot be produced.
    TPreparedReport PrepareLabel() const;
    TPreparedReport PrepareNote() const;
    // The forms of a print button in order: the label, the note, or both.
    QList<TPreparedReport> PrepareForms(TPrintPage page) const;

    // Where the PDF files go below; empty: the user's upload folder (GetUploadPath).
    QString UploadFolder;
    // The report folder "<upload folder>/PDF/<data year>/X01/", made when missing.
    QString ReportFolder() const;
    // The PDF a print button writes, in the report folder.
    QString PdfFileName(TPrintPage page) const;

    // For a PDF with protection: asks the password; nullopt when the user cancelled (nothing is to be made).
    // Without protection the password is empty.
    static std::optional<QString> AskPassword(bool encrypt);

    // Writes the PDF of a print button and opens it when `openAfter`. Returns the file written, or an empty
    // text when the user gave up on a file held open by a viewer. Raises EAppError on failure.
    QString WritePdf(TPrintPage page, const QString& password, bool openAfter = true) const;
    // The same under another name.
    QString WritePdfAs(TPrintPage page, const QString& fileName, const QString& password, bool openAfter) const;

private:
    TdmAllPages& m_dm;
    bool m_loaded = false;
};

// Before a PDF is rewritten: while the file of that name cannot be replaced (open in a viewer) asks to close it and
// try again. The file itself stays until the new one replaces it. False when the user gave up.
bool ClearPdfTarget(const QString& fileName);

// Runs one form command; an error is shown through the prompter instead of being lost. True on success.
bool RunShowingErrors(const std::function<void()>& command);
