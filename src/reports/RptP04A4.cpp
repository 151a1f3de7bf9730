/*
 * Fills and paints the one-page delivery note. SetHeading copies the record's fields into the
 * public text items, turns two code fields into marks, and asks lookUpTaxOffice for the receiving
 * office, which may raise an error. PaintPage reads those items later and changes none of them:
 * the ones with a print event pass through a Printed method, which works on a copy and picks a
 * font size by text length. The form is drawn row by row, rules and captions together with the
 * filled items, from coordinates that start at the margin.
 */
#include "RptP04A4.h"

#include "FormDrawing.h"
#include "ReportFonts.h"
#include "records/StructFile.h"
#include "records/StructRecord.h"
#include "services/AppError.h"
#include "services/Platform.h"
#include "services/TAXCom.h"
#include "services/VerifyLIB.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>

namespace {

QString fieldText(const TStructRecord& set, const char* name)
{
    return set.FieldByName(QString::fromLatin1(name)).AsString();
}

// Font size in points by the length of the text: 6 above `small`, 8 above `medium`, otherwise 10.
double sizeForLength(qsizetype length, int small, int medium)
{
    // Both limits belong to the larger size: with 52 and 33, a text of 33 characters gets 10
    // points, 34 to 52 get 8, and 53 or more get 6.
    if (length > small)
        return 6;
    if (length > medium)
        return 8;
    return 10;
}

// Trims before counting, so that blanks padding a field do not push the text into a smaller font.
void sizeTrimmed(TQRP04A4::TItem& item, int small, int medium)
{
    item.Caption = DelphiTrim(item.Caption);
    item.FontSize = sizeForLength(item.Caption.size(), small, medium);
}

} // namespace

void TQRP04A4::SetHeading(const TStructRecord& srPageInput, bool flgInupt, const QString& RPTitle,
                          const QString& DataCnt, const QString& YR)
{
    // Clears the texts of an earlier call first, since the branch for the header card below may be
    // skipped and would leave them standing.
    for (QString* item : {&qrlBusinessName, &qlLOSN, &qrlTaxArea, &qrlRpTitle, &qrlYR, &qrlDataCnt, &qrlRoom,
                          &qrlRecvName, &qrlOP, &qrlTel, &qrlAddr, &qrlFax})
        item->clear();
    // A set without rows has no current row to read: its items stay blank.
    const bool hasRow = srPageInput.Count() > 0;
    // The business number is read from either kind of set, so it stands outside the branch for the
    // header card.
    qrlBAN = hasRow ? fieldText(srPageInput, "R_01") : QString();

    if (flgInupt && hasRow) {
        qrlBusinessName = fieldText(srPageInput, "A_01");
        qlLOSN.clear();

        const QString dataKind = DelphiTrim(fieldText(srPageInput, "A_04"));
        // Each mark is tested on its own: "1" fills the first, "2" the second, and another value
        // or a blank leaves both hollow. The label kinds below work the same way.
        qulDataTP1 = dataKind == QStringLiteral("1") ? QStringLiteral("●原始資料") : QStringLiteral("○原始資料");
        qulDataTP2 = dataKind == QStringLiteral("2") ? QStringLiteral("●更正後資料") : QStringLiteral("○更正後資料");
        const QString labelKind = DelphiTrim(fieldText(srPageInput, "A_05"));
        qrlLableMK1 = labelKind == QStringLiteral("1") ? QStringLiteral("■") : QStringLiteral("□");
        qrlLableMK2 = labelKind == QStringLiteral("2") ? QStringLiteral("■") : QStringLiteral("□");

        // The table's key is the whole of A_02 followed by the first two characters of A_03: "F"
        // and "0123" give "F01".
        const QString code = fieldText(srPageInput, "A_02") + fieldText(srPageInput, "A_03").left(2);
        // The lookup can raise an error, which leaves this method at once: the name and the marks
        // are then already set, while the contact fields, title, year and count are still blank.
        if (!srPageInput.Eof())
            qrlTaxArea = lookUpTaxOffice(code);

        qrlRoom = fieldText(srPageInput, "A_06");
        qrlRecvName = fieldText(srPageInput, "A_07");
        qrlOP = fieldText(srPageInput, "A_08");
        qrlTel = fieldText(srPageInput, "A_09");
        qrlAddr = fieldText(srPageInput, "A_10");
        qrlFax = fieldText(srPageInput, "A_11");
    }

    qrlRpTitle = RPTitle;
    qrlYR = YR;
    qrlDataCnt = DataCnt;
    // The number of discs is fixed at one and only the count varies: "25" gives "共計 1 片 25 件".
    QRLabel38 = QStringLiteral("共計 1 片 ") + DataCnt + QStringLiteral(" 件");
}

// Reads the table anew on each call and returns the office's text for the code, or an empty string
// when no row has it. An unreadable table is an error, an unknown code is not.
QString TQRP04A4::lookUpTaxOffice(const QString& code) const
{
    // Each path falls back to the program folder on its own, so one can be set without the other.
    const QString dat = TaxAddPath.isEmpty() ? ProgramFolder() + QStringLiteral("TaxAdd.dat") : TaxAddPath;
    const QString copy = TmpTaxAddPath.isEmpty() ? ProgramFolder() + QStringLiteral("TmpTaxAdd.dat") : TmpTaxAddPath;
    // The plain copy stays beside the table: it holds only the offices' public names and addresses.
    QList<QStringList> rows;
    // The failures are told apart from the narrowest cause to the widest: the folder, then the
    // copy itself, then the table. Each branch raises its own message, so the order decides what
    // the user reads.
    try {
        rows = LoadTaxOfficeTable(dat, copy);
    } catch (const EAppError& e) {
        // A folder that refuses the plain copy is not a damaged table: name the folder and the cause.
        const QString folder = QFileInfo(copy).absolutePath();
        // The folder is examined only after loading has failed, so a folder that refuses writing
        // does not matter while the table can be loaded.
        if (const std::optional<QString> cause = Platform::FolderWriteProblem(folder))
            RaiseAppError(QStringLiteral("資料夾 ") + QDir::toNativeSeparators(folder) + QStringLiteral(" 無法寫入（") +
                          *cause + QStringLiteral("），稅捐稽徵機關資料檔的解密副本 ") + QFileInfo(copy).fileName() +
                          QStringLiteral(" 無法產生，無法產製媒體檔案遞送單。"));
        // The cause is recognised by its exact text. If that message is reworded where it is
        // raised, the case falls through to the one below, which blames the table.
        if (e.Text() == QStringLiteral("Stream write error"))
            RaiseAppError(QStringLiteral("稅捐稽徵機關資料檔的解密副本 ") + QDir::toNativeSeparators(copy) +
                          QStringLiteral(" 無法寫入，無法產製媒體檔案遞送單。"));
        // Name the table, so that the user knows which installed file is missing or damaged.
        RaiseAppError(QStringLiteral("稅捐稽徵機關資料檔 ") + QDir::toNativeSeparators(dat) +
                      QStringLiteral(" 無法讀取（") + e.Text() + QStringLiteral("），無法產製媒體檔案遞送單。"));
    }
    for (const QStringList& row : rows) {
        // value() gives an empty string for a missing column, so a short row is passed over
        // instead of being read out of range. The first row with the code wins.
        if (row.value(0) != code)
            continue;
        // Columns 1 and 3 are trimmed one by one and joined without a blank between them.
        return DelphiTrim(row.value(1)) + DelphiTrim(row.value(3));
    }
    return QString();
}

// The limits follow the room in each cell: a name of 40 characters is above 33 but not above 52
// and prints at 8 points.
void TQRP04A4::qrlBusinessNamePrint(TItem& item) const { sizeTrimmed(item, 52, 33); }

void TQRP04A4::qrlOPPrint(TItem& item) const { sizeTrimmed(item, 42, 30); }

void TQRP04A4::qrlRecvNamePrint(TItem& item) const { sizeTrimmed(item, 30, 20); }

void TQRP04A4::qrlRoomPrint(TItem& item) const { sizeTrimmed(item, 30, 20); }

// The address is not trimmed, so blanks at its ends count towards the limits.
void TQRP04A4::qrlAddrPrint(TItem& item) const { item.FontSize = sizeForLength(item.Caption.size(), 55, 36); }

// Works on a copy, so the stored text stays as SetHeading left it and the page can be painted
// again with the same result. The other Printed methods follow the same pattern.
TQRP04A4::TItem TQRP04A4::PrintedBusinessName() const
{
    TItem item{qrlBusinessName};
    qrlBusinessNamePrint(item);
    return item;
}

TQRP04A4::TItem TQRP04A4::PrintedOP() const
{
    TItem item{qrlOP};
    qrlOPPrint(item);
    return item;
}

TQRP04A4::TItem TQRP04A4::PrintedRecvName() const
{
    TItem item{qrlRecvName};
    qrlRecvNamePrint(item);
    return item;
}

TQRP04A4::TItem TQRP04A4::PrintedRoom() const
{
    TItem item{qrlRoom};
    qrlRoomPrint(item);
    return item;
}

TQRP04A4::TItem TQRP04A4::PrintedAddr() const
{
    TItem item{qrlAddr};
    qrlAddrPrint(item);
    return item;
}

void TQRP04A4::PaintPage(QPainter& painter, int index)
{
    Q_UNUSED(index);
    const double b = kMarginMm;
    const double thin = PenPixelsMm(1);
    const QFont kai = ReportFont(kFormKai, 13);
    const QFont kai12 = ReportFont(kFormKai, 12);
    const QFont kai10 = ReportFont(kFormKai, 10);
    const QFont ming = ReportFont(kFormMing, 13);
    const int centred = Qt::AlignCenter;

    // Takes two corners counted from the margin and returns a rectangle on the paper: (3, 2) to
    // (186, 224) becomes left 13, top 12, width 183, height 222. The constants named k...Rect
    // already include the margin and must not pass through here.
    auto rect = [b](double x1, double y1, double x2, double y2) { return QRectF(b + x1, b + y1, x2 - x1, y2 - y1); };
    auto hRule = [&](double y, double x1, double x2) { DrawRule(painter, b + x1, b + y, b + x2, b + y, thin); };
    auto vRule = [&](double x, double y1, double y2) { DrawRule(painter, b + x, b + y1, b + x, b + y2, thin); };
    // Centres the text in its cell; without a font it uses the 13 size of the form's main font.
    auto caption = [&](double x1, double y1, double x2, double y2, const QString& text, const QFont* font = nullptr) {
        DrawWrapped(painter, rect(x1, y1, x2, y2), text, font ? *font : kai, centred);
    };
    auto item = [&](const QRectF& r, const QString& text, const QFont& font,
                    int align = Qt::AlignLeft | Qt::AlignVCenter) { DrawWrapped(painter, r, text, font, align); };

    // Behind everything else, as the form designer placed it.
    DrawStamp(painter, kStampRect);

    // The frame and the caption column.
    DrawBox(painter, rect(3, 2, 186, 224), PenPixelsMm(3));
    vRule(31, 2, 224);
    // These rules part the rows of the form; the row blocks below use the same heights as their
    // top and bottom.
    for (double y : {11.0, 24.0, 34.0, 43.0, 57.0, 168.0})
        hRule(y, 3, 186);

    // Row 1: system code, the title, the note's number.
    caption(3, 2, 31, 11, QStringLiteral("系 統 代 號"));
    DrawBox(painter, rect(62, 3.2, 132, 9.8), PenPixelsMm(2));
    const QFont titleFont = ReportFont(kFormKai, 19, true);
    caption(62, 3.2, 132, 9.8, QStringLiteral("媒 體 檔 案 遞 送 單"), &titleFont);
    vRule(138, 2, 11);
    DrawCaption(painter, b + 140, b + 4.7, QStringLiteral("遞送單編號"), kai);

    // Row 2: the business, its number, the sending date, the note kind.
    caption(3, 11, 31, 24, QStringLiteral("營利事業"));
    const TItem name = PrintedBusinessName();
    // The chosen size is in points, so the font comes from ReportFontPt.
    item(kBusinessNameRect, name.Caption, ReportFontPt(kFormMing, name.FontSize));
    vRule(95, 11, 24);
    caption(95, 11, 111, 24, QStringLiteral("統一編號"));
    item(kBanRect, qrlBAN, ming);
    vRule(135, 11, 24);
    caption(135, 11, 141, 24, QStringLiteral("送件     日期"), &kai10);
    vRule(141, 11, 24);
    // Three cells of 5 mm at steps of 6 mm: the last one runs from 154 to 159 and ends just before
    // the rule at 160.
    for (int i = 0; i < 3; ++i)
        caption(142 + 6 * i, 18, 147 + 6 * i, 23, QString(QStringLiteral("年月日").at(i)));
    vRule(160, 11, 24);
    DrawCaption(painter, b + 161, b + 12, QStringLiteral("送 貨 單 種 類"), kai10);
    DrawCaption(painter, b + 161, b + 15.5, QStringLiteral("年 度"), kai10);
    DrawCaption(painter, b + 172, b + 15.5, QStringLiteral("流 水 號"), kai10);
    DrawCaption(painter, b + 161, b + 19.3, QStringLiteral("○A○B○C○D"), kai);

    // Row 3: the receiving office.
    caption(3, 24, 31, 34, QStringLiteral("媒體收件單位"));
    item(kTaxAreaRect, qrlTaxArea, ming);
    // The cells of 稅籍編號 and 原遞送單編號 end at the rule of 容量 and of the table's 件數 column.
    const double middle = kMiddleRuleMm - b;
    vRule(116, 24, 43);
    caption(116, 24, middle, 34, QStringLiteral("稅籍編號"));
    // The constant counts from the paper's edge and vRule adds the margin again, so middle is 150
    // - 10 = 140. One stroke serves rows 3 and 4.
    vRule(middle, 24, 43);
    item(rect(middle + 1, 24, 186, 34), qlLOSN, ming);

    // Row 4: the data kind.
    caption(3, 34, 31, 43, QStringLiteral("資 料 區 分"));
    item(kDataTP1Rect, qulDataTP1, kai);
    item(kDataTP2Rect, qulDataTP2, kai);
    caption(116, 34, middle, 43, QStringLiteral("原遞送單編號"));

    // Row 5: the medium.
    caption(3, 43, 31, 57, QStringLiteral("媒體內容結構"));
    // Stops at middle, because the cell to its right spans the full height of the row.
    hRule(50, 31, middle);
    for (double x : {70.0, 105.0, middle})
        vRule(x, 43, 57);
    caption(31, 43, 70, 50, QStringLiteral("形式"));
    caption(70, 43, 105, 50, QStringLiteral("資料碼"));
    caption(105, 43, middle, 50, QStringLiteral("容 量"));
    caption(31, 50, 70, 57, QStringLiteral("○光碟片"));
    caption(70, 50, 105, 57, QStringLiteral("○ASCII"));
    caption(105, 50, middle, 57, QStringLiteral("○ MB/KB"));
    caption(middle, 43, 186, 57, QStringLiteral("退  件  原  因"));

    // Row 6: the label kinds and the table of data.
    DrawCaption(painter, b + 8, b + 59, QStringLiteral("媒體外標籤"), kai);
    item(kLableMK1Rect, qrlLableMK1, kai, centred);
    item(rect(9, 78, 31, 83), QStringLiteral("中英文合併檔"), kai);
    item(kLableMK2Rect, qrlLableMK2, kai, centred);
    item(rect(9, 104, 31, 113), QStringLiteral("中英文合併檔及申報書檔"), kai, Qt::AlignLeft | Qt::AlignTop);
    const double tableTop = 57, headBottom = 65, tableBottom = 168;
    // The last of these, at 140, carries on the line of middle from the rows above.
    for (double x : {95.0, 110.0, 125.0, 140.0})
        vRule(x, tableTop, tableBottom);
    caption(31, tableTop, 95, headBottom, QStringLiteral("資 料 名 稱"));
    caption(95, tableTop, 110, headBottom, QStringLiteral("資料年月"));
    caption(110, tableTop, 125, headBottom, QStringLiteral("光碟編號"));
    caption(125, tableTop, 140, headBottom, QStringLiteral("件  數"));
    // The 103 mm below the table's head are shared by 11 rows of about 9.36 mm. The title, year
    // and count go into the first row, whose places start at 65.5.
    const double rowHeight = (tableBottom - headBottom) / 11;
    // Row 0 draws the line under the table's head; the bottom of the last row is the rule at 168
    // drawn with the frame.
    for (int row = 0; row < 11; ++row)
        hRule(headBottom + row * rowHeight, 31, 140);
    item(kRpTitleRect, qrlRpTitle, ming);
    item(kYRRect, qrlYR, ming, centred);
    item(kDataCntRect, qrlDataCnt, ming, centred);
    const QStringList reasons{QStringLiteral("○形式不符"),   QStringLiteral("○資料碼不符"),
                              QStringLiteral("○總件數不符"), QStringLiteral("○檔案內容不符"),
                              QStringLiteral("○作業已完成"), QStringLiteral("○其他原因")};
    for (int i = 0; i < reasons.size(); ++i)
        DrawCaption(painter, b + 143, b + 60 + 6 * i, reasons.at(i), kai12);
    hRule(100, 140, 186);
    caption(140, 100, 186, 108, QStringLiteral("附         註"));

    // Row 7: the code page, the sender's responsible people, the totals, the receipt stamp.
    DrawCaption(painter, b + 5, b + 172, QStringLiteral("中文內碼種類"), kai);
    DrawCaption(painter, b + 8, b + 186, QStringLiteral("UTF-8碼 "), kai);
    caption(31, 168, 110, 175, QStringLiteral("送  件  單  位  業  務  負  責  人"));
    // The rows between these rules match the places of the sender's items, from kRoomRect to
    // kFaxRect; a height changed here has to change there too.
    for (double y : {175.0, 182.0, 189.0, 196.0, 203.0, 214.0})
        hRule(y, 31, 110);
    // The captions' column is wide enough for 資訊室操作人 with a margin on both sides.
    vRule(56, 175, 224);
    vRule(110, 168, 224);
    vRule(155, 168, 224);
    // One line each: their blanks spread the words over the cell.
    const int oneLine = Qt::AlignCenter | Qt::TextDontClip;
    DrawReportText(painter, rect(31, 175, 56, 182), oneLine, QStringLiteral("組   室"), kai);
    DrawReportText(painter, rect(31, 182, 56, 189), oneLine, QStringLiteral("姓    名"), kai);
    DrawReportText(painter, rect(31, 189, 56, 196), oneLine, QStringLiteral("資訊室操作人"), kai);
    DrawReportText(painter, rect(31, 196, 56, 203), oneLine, QStringLiteral("電話"), kai);
    DrawReportText(painter, rect(31, 203, 56, 214), oneLine, QStringLiteral("地          址"), kai12);
    DrawReportText(painter, rect(31, 214, 56, 224), oneLine, QStringLiteral("傳  真  電  話"), kai12);
    // Text and size are taken from the same copy, since the size was chosen for the trimmed text.
    const TItem room = PrintedRoom();
    item(kRoomRect, room.Caption, ReportFontPt(kFormMing, room.FontSize));
    const TItem recvName = PrintedRecvName();
    item(kRecvNameRect, recvName.Caption, ReportFontPt(kFormMing, recvName.FontSize));
    const TItem op = PrintedOP();
    item(kOPRect, op.Caption, ReportFontPt(kFormMing, op.FontSize));
    item(kTelRect, qrlTel, ming);
    const TItem addr = PrintedAddr();
    item(kAddrRect, addr.Caption, ReportFontPt(kFormMing, addr.FontSize));
    item(kFaxRect, qrlFax, ming);

    // Only the corner of the rectangle is used: the text is drawn from there without wrapping to
    // its width.
    DrawCaption(painter, kLabel38Rect.left(), kLabel38Rect.top(), QRLabel38, kai);
    DrawCaption(painter, b + 111, b + 177, QStringLiteral("給付總額　　　　　　　元"), kai12);
    DrawCaption(painter, b + 111, b + 184, QStringLiteral("扣繳稅額　　　　　　　元"), kai12);
    DrawCaption(painter, b + 111, b + 191, QStringLiteral("股利金額　　　　　　　元"), kai12);
    DrawCaption(painter, b + 111, b + 198, QStringLiteral("注意事項："), kai12);
    DrawWrapped(painter, rect(111, 203, 154.5, 223),
                QStringLiteral("凡因檔案無法處理退回媒體 者，請重新錄製檔案，於期 限屆滿前更正移送。"), kai12);
    caption(155, 168, 186, 176, QStringLiteral("收件單位核章"));

    // Below the frame: the three copies, one a line.
    const QString copies = QStringLiteral("第一聯：送件聯（收件單位留存）       第二聯：回執聯                         "
                                          "第三聯：存根聯");
    // Splits at each run of blanks, which gives three texts. A single blank inside one of them
    // would break it over two lines.
    const QStringList lines = copies.split(QRegularExpression(QStringLiteral(" +")), Qt::SkipEmptyParts);
    // The lines start at 226, 231 and 236, all below the frame's bottom edge at 224.
    for (int i = 0; i < lines.size(); ++i)
        DrawCaption(painter, b + 3, b + 226 + 5 * i, lines.at(i), kai);
}
