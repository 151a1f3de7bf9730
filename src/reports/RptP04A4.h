#pragma once
// The media file delivery note: a one-page ruled A4 form that goes to the tax office with the filing
// medium. SetHeading fills the taxpayer's data from the header card, the receiving tax office from the
// program folder's TaxAdd.dat, the data and label kind marks, and the schedule's title, year and count.
#include "PreparedReport.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

class TStructRecord;

class TQRP04A4 : public TReportPainter
{
public:
    static inline const QString kTitle = QStringLiteral("媒體檔案遞送單");
    static constexpr double kMarginMm = 10.0;

    // Places of the filled items in millimetres from the paper's top-left corner.
    // The right-hand rule of the 稅籍編號, 原遞送單編號 and 容量 cells, in line with the table's below them.
    static constexpr double kMiddleRuleMm = 10 + 140;
    static constexpr QRectF kBusinessNameRect{10 + 32, 10 + 12, 62, 12};
    static constexpr QRectF kBanRect{10 + 112, 10 + 14, 22, 8};
    static constexpr QRectF kTaxAreaRect{10 + 32, 10 + 25, 83, 9};
    static constexpr QRectF kDataTP1Rect{10 + 34, 10 + 36.5, 30, 5};
    static constexpr QRectF kDataTP2Rect{10 + 68, 10 + 36.5, 36, 5};
    static constexpr QRectF kLableMK1Rect{10 + 4, 10 + 78, 5, 5};
    static constexpr QRectF kLableMK2Rect{10 + 4, 10 + 104, 5, 5};
    static constexpr QRectF kRpTitleRect{10 + 32, 10 + 65.5, 62, 9};
    static constexpr QRectF kYRRect{10 + 95, 10 + 65.5, 15, 9};
    static constexpr QRectF kDataCntRect{10 + 125, 10 + 65.5, 15, 9};
    static constexpr QRectF kRoomRect{10 + 57, 10 + 175, 52, 7};
    static constexpr QRectF kRecvNameRect{10 + 57, 10 + 182, 52, 7};
    static constexpr QRectF kOPRect{10 + 57, 10 + 189, 52, 7};
    static constexpr QRectF kTelRect{10 + 57, 10 + 196, 52, 7};
    static constexpr QRectF kAddrRect{10 + 57, 10 + 203, 52, 11};
    static constexpr QRectF kFaxRect{10 + 57, 10 + 214, 52, 10};
    static constexpr QRectF kLabel38Rect{10 + 111, 10 + 170, 44, 6};
    static constexpr QRectF kStampRect{10 + 74, 10 + 66, 49, 49};

    TQRP04A4() = default;

    // Fills the form. `flgInupt` tells that `srPageInput` is the header card; otherwise only the business
    // number and the passed texts are filled. Raises EAppError when the tax-office table cannot be read.
    void SetHeading(const TStructRecord& srPageInput, bool flgInupt, const QString& RPTitle, const QString& DataCnt,
                    const QString& YR);

    // A printed item: its text and, for the items with print events, the font size in points.
    struct TItem
    {
        QString Caption;
        double FontSize = 0; // 0: the item's designed font
    };

    // Print events: trim the text (except the address) and choose its size by its length.
    void qrlBusinessNamePrint(TItem& item) const;
    void qrlOPPrint(TItem& item) const;
    void qrlRecvNamePrint(TItem& item) const;
    void qrlRoomPrint(TItem& item) const;
    void qrlAddrPrint(TItem& item) const;

    // The items as they print, after their print events.
    TItem PrintedBusinessName() const;
    TItem PrintedOP() const;
    TItem PrintedRecvName() const;
    TItem PrintedRoom() const;
    TItem PrintedAddr() const;

    int PageCount() override { return 1; }
    void PaintPage(QPainter& painter, int index) override;

    // Where the tax-office table lives; empty: TaxAdd.dat / TmpTaxAdd.dat in the program folder.
    QString TaxAddPath;
    QString TmpTaxAddPath;

    QString qrlBAN, qrlBusinessName, qlLOSN, qrlTaxArea, qrlRpTitle, qrlYR, qrlDataCnt, qrlRoom, qrlRecvName, qrlOP,
        qrlTel, qrlAddr, qrlFax;
    QString qulDataTP1 = QStringLiteral("○原始資料");
    QString qulDataTP2 = QStringLiteral("○更正後資料");
    QString qrlLableMK1 = QStringLiteral("□");
    QString qrlLableMK2 = QStringLiteral("□");
    QString QRLabel38 = QStringLiteral("共計　片　　　　　件");

private:
    QString lookUpTaxOffice(const QString& code) const;
};
