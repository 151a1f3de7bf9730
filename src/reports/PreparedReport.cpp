/*
 * Turns a report painter into recorded page pictures and plays them back at any size.
 * PrepareReport records all pages at once, while PrepareReportOnDemand keeps the painter and Page
 * records on each request; PaintPreparedPage goes through Page and so serves both kinds. Recording
 * works in millimetres scaled to screen pixels, and the text functions switch to a finer unit for
 * the time of one call.
 */
#include "PreparedReport.h"

#include "ReportFonts.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {

constexpr double kPagePixelsPerMm = kPagePixelsPerInch / 25.4;

} // namespace

QSizeF PaperSizeMm(TPaperSize size, TPageOrientation orientation)
{
    QSizeF mm;
    switch (size) {
    case TPaperSize::A3:
        mm = QSizeF(297.0, 420.0);
        break;
    case TPaperSize::A4:
        mm = QSizeF(210.0, 297.0);
        break;
    case TPaperSize::A5:
        mm = QSizeF(148.0, 210.0);
        break;
    case TPaperSize::Letter:
        mm = QSizeF(215.9, 279.4);
        break;
    case TPaperSize::Legal:
        mm = QSizeF(215.9, 355.6);
        break;
    }
    return orientation == TPageOrientation::Landscape ? mm.transposed() : mm;
}

QSize TPreparedReport::PagePixelSize() const
{
    const QSizeF mm = PageSizeMm();
    // A5 is 148 x 210 mm, which gives 559.4 x 793.7 and so 559 x 794 pixels.
    return QSize(qRound(mm.width() * kPagePixelsPerMm), qRound(mm.height() * kPagePixelsPerMm));
}

namespace {

QPicture recordPage(TReportPainter& report, const QSize& pixels, int index)
{
    QPicture picture;
    {
        // The inner block ends the painter, and with it the recording, before the bounds are set
        // below.
        QPainter painter(&picture);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        // Clip to the paper so nothing drawn outside it leaks into the picture's bounds.
        painter.setClipRect(QRect(QPoint(0, 0), pixels));
        // Comes after the clip, which is in pixels; from here on one unit is a millimetre, the pen
        // width included.
        painter.scale(kPagePixelsPerMm, kPagePixelsPerMm);
        painter.setPen(QPen(Qt::black, 0.2));
        report.PaintPage(painter, index);
    }
    // Without this the picture would report only the painted area as its size.
    picture.setBoundingRect(QRect(QPoint(0, 0), pixels));
    return picture;
}

} // namespace

QPicture TPreparedReport::Page(int index) const
{
    // Each call paints the page anew, so a caller that needs it twice should keep the picture.
    if (OnDemand)
        return recordPage(*OnDemand, PagePixelSize(), index);
    return Pages.at(index);
}

TPreparedReport PrepareReport(TReportPainter& report)
{
    TPreparedReport prepared;
    prepared.PaperSize = report.PaperSize();
    prepared.Orientation = report.Orientation();
    // PageCount lays the report out, so it has to run before the first page is painted.
    const int count = report.PageCount();
    const QSize pixels = prepared.PagePixelSize();
    for (int index = 0; index < count; ++index)
        prepared.Pages.append(recordPage(report, pixels, index));
    return prepared;
}

TPreparedReport PrepareReportOnDemand(std::shared_ptr<TReportPainter> report)
{
    TPreparedReport prepared;
    prepared.PaperSize = report->PaperSize();
    prepared.Orientation = report->Orientation();
    prepared.OnDemandPages = report->PageCount();
    // Moved last, since the lines above still read from the report.
    prepared.OnDemand = std::move(report);
    return prepared;
}

void PaintPreparedPage(QPainter& painter, const TPreparedReport& report, int index, const QRectF& target)
{
    const QPicture picture = report.Page(index);
    const QSize pixels = report.PagePixelSize();
    // Playing a picture scales it by the device's resolution over the picture's own; undo that, the
    // target rectangle alone decides the size.
    const QPaintDevice* device = painter.device();
    const double dpiX = device ? device->logicalDpiX() : picture.logicalDpiX();
    const double dpiY = device ? device->logicalDpiY() : picture.logicalDpiY();
    painter.save();
    painter.translate(target.topLeft());
    // A picture 794 wide at 96 dpi, played into a target 2382 wide on a 300 dpi device, gets 3 *
    // 96 / 300 = 0.96; playing enlarges it by 300 / 96, which makes 3 again.
    painter.scale(target.width() / pixels.width() * picture.logicalDpiX() / dpiX,
                  target.height() / pixels.height() * picture.logicalDpiY() / dpiY);
    painter.drawPicture(QPointF(0, 0), picture);
    painter.restore();
}

void DrawReportText(QPainter& painter, const QRectF& rectMm, int flags, const QString& text, const QFont& font)
{
    painter.save();
    // Shrinks the unit to a hundredth of a millimetre and enlarges the coordinates to match: a
    // rectangle 50 mm wide becomes 5000 units and keeps its size on paper. The font's pixel size
    // counts in the same units.
    painter.scale(1.0 / kTextUnitsPerMm, 1.0 / kTextUnitsPerMm);
    painter.setFont(font);
    const QRectF rect(rectMm.topLeft() * kTextUnitsPerMm, rectMm.size() * kTextUnitsPerMm);
    painter.drawText(rect, flags, text);
    painter.restore();
}

void DrawReportText(QPainter& painter, const QPointF& baselineMm, const QString& text, const QFont& font)
{
    painter.save();
    painter.scale(1.0 / kTextUnitsPerMm, 1.0 / kTextUnitsPerMm);
    painter.setFont(font);
    painter.drawText(baselineMm * kTextUnitsPerMm, text);
    painter.restore();
}

double ReportTextWidthMm(const QString& text, const QFont& font)
{
    return QFontMetricsF(font).horizontalAdvance(text) / kTextUnitsPerMm;
}
