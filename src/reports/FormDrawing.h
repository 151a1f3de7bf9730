#pragma once
// Drawing helpers of the paper forms: captions placed by their top-left corner in millimetres, fonts in
// points as the print events set them, ruled boxes, and the stamp picture printed on both forms.
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// The forms' fonts by their Windows names.
inline const QString kFormKai = QStringLiteral("標楷體");
inline const QString kFormMing = QStringLiteral("細明體");

// A font given in points (as a print event sets Font.Size), for DrawReportText.
QFont ReportFontPt(const QString& family, double points, bool bold = false);

// One line of text whose top-left corner lies at (x, y) mm; nothing is clipped.
void DrawCaption(QPainter& painter, double xMm, double yMm, const QString& text, const QFont& font);
// Text inside a rectangle in millimetres with the given alignment, wrapped where a line may break
// (between words and between Chinese characters); nothing is clipped.
void DrawWrapped(QPainter& painter, const QRectF& rectMm, const QString& text, const QFont& font,
                 int alignment = Qt::AlignLeft | Qt::AlignTop);
// A line from (x1, y1) to (x2, y2) mm with the pen width in millimetres.
void DrawRule(QPainter& painter, double x1, double y1, double x2, double y2, double widthMm = 0.2);
void DrawBox(QPainter& painter, const QRectF& rectMm, double widthMm = 0.2);

// The stamp: a pale grey tilted square reading 媒體列印, 182 x 184 pixels, transparent around it.
const QImage& StampPicture();
void DrawStamp(QPainter& painter, const QRectF& rectMm);

// A pen of `pixels` screen pixels (96 dpi) in millimetres, as the form designer's pen widths are given.
inline constexpr double PenPixelsMm(double pixels) { return pixels * 25.4 / 96.0; }
