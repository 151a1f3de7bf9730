/*
 * Draws the parts of a form with a painter whose unit is the millimetre. Captions and wrapped text
 * go through DrawReportText with clipping off, while lines, boxes and the stamp set their own
 * painter state between save and restore, so the caller's pen and brush survive.
 */
#include "FormDrawing.h"

#include "PreparedReport.h"
#include "ReportFonts.h"

#include <QPainter>

QFont ReportFontPt(const QString& family, double points, bool bold)
{
    // Points are 1/72 inch and the result is in 1/96 inch, so 12 points become 16.
    return ReportFont(family, points * 96.0 / 72.0, bold);
}

void DrawCaption(QPainter& painter, double xMm, double yMm, const QString& text, const QFont& font)
{
    DrawReportText(painter, QRectF(xMm, yMm, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text, font);
}

void DrawWrapped(QPainter& painter, const QRectF& rectMm, const QString& text, const QFont& font, int alignment)
{
    DrawReportText(painter, rectMm, alignment | Qt::TextWordWrap | Qt::TextDontClip, text, font);
}

void DrawRule(QPainter& painter, double x1, double y1, double x2, double y2, double widthMm)
{
    painter.save();
    // The square cap runs half the width past both ends, which fills the corner where two rules
    // meet.
    painter.setPen(QPen(Qt::black, widthMm, Qt::SolidLine, Qt::SquareCap));
    painter.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    painter.restore();
}

void DrawBox(QPainter& painter, const QRectF& rectMm, double widthMm)
{
    painter.save();
    painter.setPen(QPen(Qt::black, widthMm, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    // Without a brush, what was drawn inside the box earlier stays visible.
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rectMm);
    painter.restore();
}

const QImage& StampPicture()
{
    static const QImage stamp(QStringLiteral(":/pictures/stamp.png"));
    return stamp;
}

void DrawStamp(QPainter& painter, const QRectF& rectMm)
{
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rectMm, StampPicture());
    painter.restore();
}
