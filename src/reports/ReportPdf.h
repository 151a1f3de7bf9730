#pragma once
// PDF output of prepared reports: every page is rendered to a picture at three times its size, written as
// a PNG file into this run's folder below the work folder's "x01PDF", and placed as one lossless picture per full page
// (Flate; 1-bit for pages of black and white only, 8-bit grey for greys, RGB otherwise). The pages are
// drawn a few at a time and streamed into the file, so memory does not grow with the page count; the wait
// window tells the page and offers to cancel.
// The file is protected with AES-256: printing allowed, copying, changing, annotating, form filling and
// assembling not allowed; user and owner password are the given password (empty: opens without asking).
#include "PreparedReport.h"

#include <QList>
#include <QString>
#include <QStringList>

// This run's page-picture folder below "<work folder>/x01PDF/" (owner only), the same for the whole run and
// held by the run's lock, so that runs side by side never see each other's pictures. Raises EAppError when it
// cannot be made.
QString PagePictureFolder();
// "testPDF_000" + report position (from 0) + page number (from 1) + ".png".
QString PagePictureName(int reportIndex, int pageNumber);

// Writes one report as a PDF; see ReportsToPdf.
bool ReportToPdf(const TPreparedReport& pages, const QString& FileName, const QString& Password, bool OpenAfter = true,
                 int Scale = 3, int Resolution = 300);

// Writes the pages of all reports, in order, into one PDF. A target that cannot be deleted (open in a
// viewer) is asked about until it is gone; false when the user gives up, or cancels in the wait window
// (then nothing is written). Opens the file in the default program when OpenAfter is set, and says where
// it is when none opens it. Raises EAppError ("產製PDF失敗:...") when the file cannot be made.
// The page pictures are removed on every path. Scale and Resolution are kept for callers; the
// pictures are always rendered threefold.
bool ReportsToPdf(const QList<TPreparedReport>& list, const QString& FileName, const QString& Password,
                  bool OpenAfter = true, int Scale = 3, int Resolution = 300);

// Builds the PDF from the reports' page layout and the picture files (one per page, in order) and protects it.
// A plain 1-bit or 8-bit grey or 8-bit RGB PNG is stored with its compressed rows as they are; any other
// picture Qt reads is decoded, laid on white and compressed. A picture that cannot be read raises
// "無法產製PDF檔案:...".
bool BuildImagePdf(const QList<TPreparedReport>& list, const QStringList& pictureFiles, const QString& FileName,
                   const QString& Password, bool OpenAfter);

// The report engine's name of a paper size: "A4", "A3", "A5", "Letter", "Legal".
QString PaperSizeName(TPaperSize size);
