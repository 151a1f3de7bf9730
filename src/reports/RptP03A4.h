#pragma once
// The media outer label: a one-page A4 form attached to the filing medium. The business number and a tick
// over the chosen case type are filled in; everything else prints as designed and is written by hand.
#include "PreparedReport.h"

#include <QPointF>
#include <QRectF>
#include <QString>

class TStructRecord;

// The printing console's case type (its first radio group): 結算案件 or 決算案件.
enum class TCaseType { Settlement = 0, Final = 1 };

class TQRP03A4 : public TReportPainter
{
public:
    static inline const QString kTitle = QStringLiteral("媒體外標籤");
    static constexpr double kMarginMm = 10.0;

    // Places in millimetres from the paper's top-left corner (the band starts at the margins).
    static constexpr QRectF kStampRect{10 + 119, 10 + 25, 49, 49};
    static constexpr QRectF kLabelBox{10 + 65, 10 + 56, 60, 58};
    // The areas of the boxes of "□結算申報書" and "□決算申報書"; a tick is centred on its box.
    static constexpr QRectF kTick1Rect{10 + 68 - 0.1, 10 + 61, 14 * 25.4 / 96, 17 * 25.4 / 96};
    static constexpr QRectF kTick2Rect{10 + 68 - 0.1, 10 + 65, 14 * 25.4 / 96, 17 * 25.4 / 96};
    // qrlBAN follows "統一編號:".
    static constexpr QPointF kBanTopLeft{10 + 84, 10 + 90};
    static constexpr QRectF kBusinessNameRect{10 + 89, 10 + 96, 35, 6};
    static constexpr QPointF kYearTopLeft{10 + 68, 10 + 57};

    TQRP03A4() = default;

    // Fills the label from the current row of `srPageAD2` (equipment or amount rows) and the case type
    // chosen in the console. `fPrint` has no effect.
    void SetHeading(const TStructRecord& srPageAD2, bool fPrint, TCaseType caseType);
    // Before the band prints: the year stays blank for handwriting.
    void qrbMainBeforePrint();

    int PageCount() override { return 1; }
    void PaintPage(QPainter& painter, int index) override;

    // The variable items: text and whether they print.
    struct TItem
    {
        QString Caption;
        bool Enabled = true;
    };
    TItem qrlBAN;
    TItem qrlBusinessName;
    TItem qrl1{QStringLiteral("v"), false};
    TItem qrl2{QStringLiteral("v"), false};
    TItem QRLabYR;
};
