#pragma once
// A prepared report: the pages of one report as page pictures (the page metafile), with their paper size
// and orientation, ready for preview, printing or PDF output. Reports are painters that draw each page in
// millimetres; PrepareReport records what they draw.
#include <QFont>
#include <QList>
#include <QPicture>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <memory>

class QPainter;
class TReportPainter;

enum class TPaperSize { A3, A4, A5, Letter, Legal };
enum class TPageOrientation { Portrait, Landscape };

// Page pictures use screen pixels (96 per inch) as their unit, like the report designer's page.
inline constexpr double kPagePixelsPerInch = 96.0;

// Paper width and height in millimetres, turned for landscape.
QSizeF PaperSizeMm(TPaperSize size, TPageOrientation orientation);

struct TPreparedReport
{
    TPaperSize PaperSize = TPaperSize::A4;
    TPageOrientation Orientation = TPageOrientation::Portrait;
    QList<QPicture> Pages;
    // A report of thousands of pages records each page only when it is asked for (PrepareReportOnDemand).
    std::shared_ptr<TReportPainter> OnDemand;
    int OnDemandPages = 0;

    int PageCount() const { return OnDemand ? OnDemandPages : static_cast<int>(Pages.size()); }
    // Page `index` (from 0) as its picture, recorded now for a report prepared on demand.
    QPicture Page(int index) const;
    QSizeF PageSizeMm() const { return PaperSizeMm(PaperSize, Orientation); }
    // Width and height of a page picture in its own unit (screen pixels), e.g. 794 x 1123 for A4.
    QSize PagePixelSize() const;
};

// What a report implements. PaintPage gets a painter whose unit is one millimetre, origin at the paper's
// top-left corner; draw text with DrawReportText and fonts from ReportFont.
class TReportPainter
{
public:
    virtual ~TReportPainter() = default;
    virtual TPaperSize PaperSize() const { return TPaperSize::A4; }
    virtual TPageOrientation Orientation() const { return TPageOrientation::Portrait; }
    // Lays the report out; the number of pages (0 gives an empty prepared report).
    virtual int PageCount() = 0;
    // Draws page `index` (from 0).
    virtual void PaintPage(QPainter& painter, int index) = 0;
};

// Records every page of the report.
TPreparedReport PrepareReport(TReportPainter& report);
// Lays the report out and records its pages one at a time when they are painted, so that memory does not
// grow with the number of pages. The report's PaintPage must then bear being called from several threads
// at once (after PageCount, with nothing changed in between).
TPreparedReport PrepareReportOnDemand(std::shared_ptr<TReportPainter> report);

// Plays page `index` into `target` (in the painter's current units), stretched to fill it.
void PaintPreparedPage(QPainter& painter, const TPreparedReport& report, int index, const QRectF& target);

// Text for painters working in millimetres; `font` comes from ReportFont. The rectangle is in millimetres,
// `flags` are Qt::AlignmentFlag / Qt::TextFlag values as for QPainter::drawText.
void DrawReportText(QPainter& painter, const QRectF& rectMm, int flags, const QString& text, const QFont& font);
// Text drawn with its baseline starting at `baselineMm`.
void DrawReportText(QPainter& painter, const QPointF& baselineMm, const QString& text, const QFont& font);
// Advance width of the text in millimetres.
double ReportTextWidthMm(const QString& text, const QFont& font);
