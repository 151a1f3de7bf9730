/*
 * Fills and paints the one-page media label. SetHeading takes the business number from the record
 * set and turns on the tick for the chosen case type. PaintPage then draws the fixed form text and
 * lays the filled items over it, reading the Caption and Enabled of the public items, so
 * SetHeading has to run first for the label to carry a number or a tick. The positions are
 * millimetres on the paper: the band's own coordinates plus the margin held in b.
 */
#include "RptP03A4.h"

#include "FormDrawing.h"
#include "ReportFonts.h"
#include "records/StructFile.h"
#include "records/StructRecord.h"
#include "services/StartupSettings.h"

#include <QFontMetricsF>
#include <QPainter>

void TQRP03A4::SetHeading(const TStructRecord& srPageAD2, bool fPrint, TCaseType caseType)
{
    Q_UNUSED(fPrint);
    // The name is emptied on every call, so the space beside "媒體遞送單位:" prints blank.
    qrlBusinessName.Caption.clear();
    // A set without rows has no current row to read, so the number stays blank.
    qrlBAN.Caption = srPageAD2.Count() > 0 ? srPageAD2.FieldByName(QStringLiteral("R_01")).AsString() : QString();
    qrl1.Enabled = caseType == TCaseType::Settlement;
    qrl2.Enabled = caseType == TCaseType::Final;
}

void TQRP03A4::qrbMainBeforePrint()
{
    QRLabYR.Caption = StartupSettings().DataYear;
    // PaintPage calls this first, so the year is switched off again for every painting, whatever
    // was set before.
    QRLabYR.Enabled = false;
}

void TQRP03A4::PaintPage(QPainter& painter, int index)
{
    Q_UNUSED(index);
    qrbMainBeforePrint();

    const QFont kai = ReportFont(kFormKai, 13);
    const double b = kMarginMm; // the band's corner on the paper
    const double line = PenPixelsMm(1);

    DrawStamp(painter, kStampRect);
    DrawBox(painter, kLabelBox, line);

    if (QRLabYR.Enabled)
        DrawCaption(painter, kYearTopLeft.x(), kYearTopLeft.y(), QRLabYR.Caption, kai);
    DrawCaption(painter, b + 74, b + 57, QStringLiteral("年度"), kai);

    DrawCaption(painter, b + 68, b + 61, QStringLiteral("□結算申報書"), kai);
    DrawCaption(painter, b + 68, b + 65, QStringLiteral("□決算申報書"), kai);
    // A tick's ink centred on the ink of the box it ticks (the first character of the caption at y).
    const QFont tick = ReportFont(kFormKai, 13, true);
    const auto drawTick = [&](double y, const QString& text) {
        const QFontMetricsF boxMetrics(kai);
        const QRectF box = boxMetrics.boundingRect(QChar(0x25A1));
        // y is the caption's top. The ascent leads down to the baseline, and the box's centre,
        // negative above the baseline, leads back up to the middle of the box.
        const QPointF centre(b + 68 + box.center().x() / kTextUnitsPerMm,
                             y + (boxMetrics.ascent() + box.center().y()) / kTextUnitsPerMm);
        const QRectF ink = QFontMetricsF(tick).tightBoundingRect(text);
        // The text is placed by its baseline start, so the offset of its ink is taken off the
        // centre.
        DrawReportText(painter, centre - ink.center() / kTextUnitsPerMm, text, tick);
    };
    if (qrl1.Enabled)
        drawTick(b + 61, qrl1.Caption);
    if (qrl2.Enabled)
        drawTick(b + 65, qrl2.Caption);

    DrawCaption(painter, b + 97, b + 61, QStringLiteral("□投資人資料"), kai);
    DrawCaption(painter, b + 97, b + 66, QStringLiteral("□清算申報書"), kai);
    DrawCaption(painter, b + 97, b + 70, QStringLiteral("□國別報告"), kai);
    DrawCaption(painter, b + 97, b + 73, QStringLiteral("□ "), kai);
    DrawRule(painter, b + 101.5, b + 77, b + 121, b + 77, line);
    DrawCaption(painter, b + 67, b + 70, QStringLiteral("□集團主檔報告"), kai);
    DrawCaption(painter, b + 67, b + 73, QStringLiteral("□附件檔"), kai);

    DrawRule(painter, kLabelBox.left(), b + 79, kLabelBox.right(), b + 79, line);

    DrawCaption(painter, b + 101, b + 82, QStringLiteral("共計  個檔案"), kai);
    // The rule starts where the measured "共計" ends and is as wide as the two blanks, so it follows
    // the font.
    const double blank = b + 101 + ReportTextWidthMm(QStringLiteral("共計"), kai);
    DrawRule(painter, blank, b + 86, blank + ReportTextWidthMm(QStringLiteral("  "), kai), b + 86, line);

    DrawCaption(painter, b + 66, b + 86, QStringLiteral("收件/檔案編號:"), kai);
    DrawCaption(painter, b + 66, b + 90, QStringLiteral("統一編號:"), kai);
    if (qrlBAN.Enabled)
        DrawCaption(painter, kBanTopLeft.x(), kBanTopLeft.y(), qrlBAN.Caption, ReportFont(kFormMing, 13));
    DrawCaption(painter, b + 66, b + 96, QStringLiteral("媒體遞送單位:"), kai);
    if (qrlBusinessName.Enabled)
        DrawWrapped(painter, kBusinessNameRect, qrlBusinessName.Caption, ReportFont(kFormKai, 11));
    DrawCaption(painter, b + 66, b + 102, QStringLiteral("序號:第　  片，總計:　  片"), kai);
    DrawCaption(painter, b + 66, b + 106, QStringLiteral("產生日期:  年  月  日"), kai);
    DrawCaption(painter, b + 66, b + 110, QStringLiteral("聯絡人:　　　  電話:"), kai);
}
