#pragma once
// The error list report: the text of the error list window on as many A4 pages as it needs, and the
// routine behind the window's print button, which writes it as a PDF below the upload folder and opens it.
#include "PreparedReport.h"

#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <atomic>

class TQRVeriErrLst : public TReportPainter
{
public:
    static inline const QString kTitle = QStringLiteral("審核異常清單");
    static constexpr double kMarginMm = 10.0;
    static constexpr double kTextWidthMm = 189.0;

    TQRVeriErrLst();

    // The list to print, as the window shows it (lines end with CR LF, CR or LF).
    void SetErrData(const QString& text)
    {
        m_lines.clear(); // views into the text replaced
        m_laidOut = false;
        m_errData = text;
    }
    // Takes the lines of the list into the text item, before the pages are laid out.
    void QRSubDetail1BeforePrint();
    // Laying out stops early once the flag is set (the pages are then not laid out); nullptr: never.
    void SetStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }

    int PageCount() override;
    // Safe from several threads at once once the pages are laid out.
    void PaintPage(QPainter& painter, int index) override;

    const QFont& TextFont() const { return m_font; }

    // One printed line: its text and where it starts, in millimetres from the paper's top-left corner
    // (x of its left end, y of its top).
    struct TPrintedLine
    {
        QString text;
        QPointF topLeftMm;
    };
    // What page `index` prints: the list's heading (its lines down to the second "=" rule) on every page,
    // with the title lines centred and the right-hand items of a line set flush right; then its part of
    // the list; then "第 n 頁 / 共 N 頁" centred at the foot.
    QList<TPrintedLine> PageLines(int index);

private:
    struct TLine
    {
        int line = 0;  // in m_lines
        int start = 0; // the visual line's part of it
        int length = 0;
        double top = 0;  // text units below the top of the body
        double left = 0; // text units right of the margin
    };
    void layout();
    QString lineText(const TLine& line) const { return m_lines.at(line.line).mid(line.start, line.length).toString(); }
    QString footText(int index) const;

    QString m_errData;
    QList<QStringView> m_lines; // into m_errData
    QFont m_font;
    bool m_laidOut = false;
    const std::atomic<bool>* m_stop = nullptr;
    double m_ascent = 0;
    double m_lineHeight = 0;
    double m_bodyTop = 0; // text units below the top margin: below the heading
    double m_footTop = 0; // text units below the top margin
    QList<TLine> m_heading;
    QList<QList<TLine>> m_pages;
};

// Writes the list as a PDF into `fileName` without an opening password, replacing an earlier one, and opens
// it when `openAfter`. Pages are drawn one at a time, so lists of any length keep memory bounded. False
// when the user gave up on a file held open by a viewer or cancelled. Raises EAppError on failure.
bool ErrLstToPdf(const QString& errData, const QString& fileName, bool openAfter);

// Writes "ErrLst/<data year>/<ban>-錯誤清單.pdf" below the upload folder without an opening password,
// replacing an earlier one, and opens it unless told not to. Returns the file name, or an empty text when the
// user gave up on a file held open by a viewer or cancelled. Raises EAppError on failure.
QString printErrLst(const QString& errData, const QString& mainBan, bool openAfter = true);
