#pragma once
// The error list report: the text of the error list window on as many A4 pages as it needs, and the
// routine behind the window's print button, which writes it as a PDF below the upload folder and opens it.
#include "PreparedReport.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

class TQRVeriErrLst : public TReportPainter
{
public:
    static inline const QString kTitle = QStringLiteral("審核異常清單");
    static constexpr double kMarginMm = 10.0;
    static constexpr double kTextWidthMm = 189.0;

    TQRVeriErrLst();

    // The list to print, as the window shows it (lines end with CR LF, CR or LF).
    void SetErrData(const QString& text) { m_errData = text; }
    // Takes the lines of the list into the text item, before the pages are laid out.
    void QRSubDetail1BeforePrint();

    int PageCount() override;
    void PaintPage(QPainter& painter, int index) override;

    const QFont& TextFont() const { return m_font; }

private:
    struct TLine
    {
        QString text;
        double top = 0; // text units below the top margin
    };
    void layout();

    QString m_errData;
    QStringList m_lines;
    QFont m_font;
    bool m_laidOut = false;
    double m_ascent = 0;
    QList<QList<TLine>> m_pages;
};

// Writes "ErrLst/<data year>/<ban>-錯誤清單.pdf" below the upload folder without an opening password,
// replacing an earlier one, and opens it unless told not to. Returns the file name, or an empty text when the
// user gave up on a file held open by a viewer. Raises EAppError on failure.
QString printErrLst(const QString& errData, const QString& mainBan, bool openAfter = true);
