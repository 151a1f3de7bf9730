// The media outer label, the delivery note and the printing console's work without its window, read back
// from the PDF files they write; and x01check's report options run as the real program.
#include "FormTestUtil.h"
#include "ProgramCopy.h"
#include "records/StructFile.h"
#include "reports/FormDrawing.h"
#include "reports/ReportFonts.h"
#include "reports/RptP03A4.h"
#include "reports/RptP04A4.h"
#include "reports/VerifyPrintCore.h"
#include "services/AESEncrypt.h"
#include "services/Prompter.h"
#include "verify/DmPage.h"

#include <QTest>

using namespace FormTest;

namespace {

// The same number is piece 0 of the header card and of both kinds of detail row, and the stem of
// the filing's file name. The names of the expected PDF files are built from it too.
const QString kBan = QStringLiteral("12345675");
const QString kPassword = QStringLiteral("Abcd1234");

// The first column is the county letter followed by the two-digit office code. The printed office
// name joins the second and fourth columns. A03 has blanks around both names, so a lookup that
// does not trim them is noticed.
const QStringList kOffices{
    QStringLiteral("A01,範例國稅局,範例市中正區範例路一段1號,中正範例稽徵所,10001"),
    QStringLiteral("A03, 範例國稅局 ,範例市信義區範例路3號,  信義範例分局,11001"),
    QStringLiteral("N01,中區範例國稅局,範例縣鹿港鎮範例路5號,鹿港範例稽徵所,50501"),
};

// A square of 0.8 mm around the centre of the text's first character, about five pixels wide at
// 150 dpi. That is small enough to fit inside an open circle or box, so ink found there means a
// filled mark.
QRectF glyphCentre(const QRectF& rect, const QString& text, const QFont& font, bool leftAligned)
{
    const double width = ReportTextWidthMm(text.left(1), font);
    // Centred text starts half its own width left of the middle, and the glyph's centre lies half
    // a glyph further right. For a single character the two halves cancel out and x is the middle
    // of the rectangle.
    const double x =
        leftAligned ? rect.left() + width / 2 : rect.center().x() - ReportTextWidthMm(text, font) / 2 + width / 2;
    return QRectF(x - 0.4, rect.center().y() - 0.4, 0.8, 0.8);
}

} // namespace

// Most tests write a filing, read it with TVerifyPrintCore, print it to PDF and render the page
// with poppler. The picture is then compared with the blank form, or with a reference page drawn
// by the same drawing functions and sent through the same PDF route, so that only the content can
// differ. The installation tree, the scripted prompter and the list of opened files are shared by
// the tests; init() resets the answers, the calls and the PDF folder before each test and each
// data row.
class TestForms : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void labelTicksCaseTypeAndNumber_data();
    void labelTicksCaseTypeAndNumber();
    void labelTickCentredOnBox_data();
    void labelTickCentredOnBox();
    void deliveryNoteRulesAndMargins();
    void deliveryNoteFromHeaderCard();
    void deliveryNoteWithoutHeaderCard();
    void deliveryNoteFontSizes_data();
    void deliveryNoteFontSizes();
    void longNameAndAddressPrintSmaller();
    void taxOfficeLookup_data();
    void taxOfficeLookup();
    void missingOfficeTableIsShown();
    void officeTableCopyCannotBeWritten_data();
    void officeTableCopyCannotBeWritten();
    void readFilingFile_data();
    void readFilingFile();
    void pdfFilesAndProtection();
    void lockedPdfAsksToClose();
    void x01checkReports();

private:
    // Each call with the default name overwrites the previous filing in the shared folder, so a
    // test must read its file before it writes another.
    QString filing(const QStringList& lines, const QString& name = QStringLiteral("12345675.X01"))
    {
        return WriteFiling(m_files.path() + u'/' + name, lines);
    }
    // The year 114 and X01 match the DataYear and SystemId that TInstallation::Setup puts into the
    // startup settings; changing them there moves the folder the tests look in.
    QString reportFolder() const { return GetUploadPath() + QStringLiteral("PDF/114/X01/"); }
    // The painter must come without data. Its page is what the form shows by itself, and every
    // difference from it in a printed page comes from the filing.
    QImage blank(TReportPainter& painter, const QString& name)
    {
        return RenderPrepared(PrepareReport(painter), m_files.path(), name);
    }
    // The reference page carries only what paint draws, without the form's rules and captions. It
    // can therefore be compared only inside a region that is clear of those.
    QImage reference(const std::function<void(QPainter&)>& paint, const QString& name)
    {
        TFunctionPainter painter(paint);
        return RenderPrepared(PrepareReport(painter), m_files.path(), name);
    }

    // Its destructor takes back the executable and registry overrides, so it has to live as long
    // as the tests run.
    TInstallation m_inst;
    QTemporaryDir m_files;
    ScriptedPrompter m_prompter;
    // Declared after m_prompter and therefore destroyed before it, so the scope never outlives the
    // prompter it was given.
    std::unique_ptr<PrompterScope> m_scope;
    // The paths handed to the open override, in the order of the calls.
    QStringList m_opened;
};

// Runs once, before the first test. The installation tree has to stand first, because the report,
// program and scratch folders used later depend on its overrides and settings.
void TestForms::initTestCase()
{
    QVERIFY(m_inst.Setup(kOffices));
    QVERIFY(m_files.isValid());
    m_scope = std::make_unique<PrompterScope>(m_prompter);
    // Reports success for each path, so printing goes on as if a viewer had opened the file, and
    // the tests can check which files were to be shown.
    Platform::SetOpenOverride([this](const QString& path) {
        m_opened.append(path);
        return true;
    });
}

// Runs before each data row as well as before each test, so counts of message boxes and opened
// files start from zero, and answers left unused by one row cannot reach the next.
void TestForms::init()
{
    m_opened.clear();
    m_prompter.clearCalls();
    m_prompter.buttons.clear();
    m_prompter.vans.clear();
    m_prompter.passwords.clear();
    // With the folder gone, a PDF found later was written by the test that is running. This also
    // clears what lockedPdfAsksToClose leaves behind if one of its checks fails early.
    QDir(GetUploadPath() + QStringLiteral("PDF")).removeRecursively();
}

void TestForms::labelTicksCaseTypeAndNumber_data()
{
    QTest::addColumn<int>("caseType");
    QTest::addColumn<QStringList>("lines");
    const QStringList equipment{HeaderCard(), EquipmentRow(1), EquipmentRow(2)};
    QTest::newRow("結算, equipment rows") << int(TCaseType::Settlement) << equipment;
    QTest::newRow("決算, equipment rows") << int(TCaseType::Final) << equipment;
    // The number then comes from the first amount row.
    QTest::newRow("結算, amount rows only")
        << int(TCaseType::Settlement) << QStringList{HeaderCard(), AmountRow(1), AmountRow(2)};
}

// Compares the printed label with the blank one region by region: the tick of the chosen case
// type, the other box, the number, and finally the rest of the page.
void TestForms::labelTicksCaseTypeAndNumber()
{
    QFETCH(int, caseType);
    QFETCH(QStringList, lines);
    TdmAllPages dm;
    TVerifyPrintCore console(dm);
    QVERIFY(console.ReadFilingFile(filing(lines)));
    console.CaseType = TCaseType(caseType);
    // The third argument is left at its default here, under which the finished file is also
    // opened; m_opened must then hold exactly this path.
    const QString pdf = console.WritePdf(TPrintPage::Label, QString());
    QCOMPARE(pdf, reportFolder() + QStringLiteral("114-12345675-X01-媒體外標籤.pdf"));
    QCOMPARE(m_opened, QStringList{pdf});
    QCOMPARE(PdfPageCount(pdf), 1);

    const QImage filled = RenderPage(pdf, 1, kDpi);
    TQRP03A4 empty;
    const QImage form = blank(empty, QStringLiteral("blank-label"));
    // Settlement ticks the first box and any other case type the second. The box that is not
    // chosen must match the blank form pixel for pixel.
    const QRectF ticked = caseType == int(TCaseType::Settlement) ? TQRP03A4::kTick1Rect : TQRP03A4::kTick2Rect;
    const QRectF other = caseType == int(TCaseType::Settlement) ? TQRP03A4::kTick2Rect : TQRP03A4::kTick1Rect;
    QVERIFY(DifferingPixels(filled, form, ticked) > 10);
    QCOMPARE(DifferingPixels(filled, form, other), 0);

    // The number, exactly as 細明體 13 px sets it after "統一編號:"; nothing else differs from the blank form.
    const QRectF banArea(TQRP03A4::kBanTopLeft, QSizeF(28, 5));
    const QImage ban = reference(
        [](QPainter& p) {
            DrawCaption(p, TQRP03A4::kBanTopLeft.x(), TQRP03A4::kBanTopLeft.y(), kBan, ReportFont(kFormMing, 13));
        },
        QStringLiteral("label-ban"));
    // The ink is checked before the comparison, because two empty regions would compare as equal
    // and hide a number that was not printed.
    QVERIFY(InkPixels(filled, banArea) > 50);
    QCOMPARE(DifferingPixels(filled, ban, banArea), 0);
    // The tick's region is widened by half a millimetre to take in the soft edges of its strokes.
    // An empty rectangle as the result means that no pixel outside the two regions changed.
    QCOMPARE(DifferenceOutside(filled, form, {ticked.adjusted(-0.5, -0.5, 0.5, 0.5), banArea}), QRectF());
}

void TestForms::labelTickCentredOnBox_data()
{
    QTest::addColumn<int>("caseType");
    QTest::newRow("結算") << int(TCaseType::Settlement);
    QTest::newRow("決算") << int(TCaseType::Final);
}

void TestForms::labelTickCentredOnBox()
{
    QFETCH(int, caseType);
    const int dpi = 300;
    TQRP03A4 empty, ticked;
    (caseType == int(TCaseType::Settlement) ? ticked.qrl1 : ticked.qrl2).Enabled = true;
    const QString folder = m_files.path();
    ReportToPdf(PrepareReport(empty), folder + QStringLiteral("/no-tick.pdf"), QString(), false);
    ReportToPdf(PrepareReport(ticked), folder + QStringLiteral("/tick.pdf"), QString(), false);
    const QImage form = RenderPage(folder + QStringLiteral("/no-tick.pdf"), 1, dpi);
    const QImage filled = RenderPage(folder + QStringLiteral("/tick.pdf"), 1, dpi);
    // The box is the first glyph of its caption; its ink lies within the first 3.4 mm.
    const QRectF area = caseType == int(TCaseType::Settlement) ? TQRP03A4::kTick1Rect : TQRP03A4::kTick2Rect;
    const QRectF box = InkBoxMm(form, QRectF(area.left(), area.top(), 3.4, 3.9), dpi);
    // No region is excluded, so this is the box around everything the tick changed on the page. A
    // stray mark elsewhere would stretch it beyond the caption's box and fail the contains check
    // below.
    const QRectF tick = DifferenceOutside(filled, form, {}, dpi);
    QVERIFY(!box.isEmpty() && !tick.isEmpty());
    QVERIFY(box.contains(tick));
    QVERIFY2(qAbs(tick.center().x() - box.center().x()) < 0.2 && qAbs(tick.center().y() - box.center().y()) < 0.2,
             qPrintable(QStringLiteral("box centre %1,%2 tick centre %3,%4")
                            .arg(box.center().x())
                            .arg(box.center().y())
                            .arg(tick.center().x())
                            .arg(tick.center().y())));
}

// Measures the blank note as poppler renders it, not the constants it is drawn from: first that
// the rules of several rows stand in one line, then that each caption keeps its distance from
// them.
void TestForms::deliveryNoteRulesAndMargins()
{
    const int dpi = 300;
    TQRP04A4 note;
    const QString pdf = m_files.path() + QStringLiteral("/note-rules.pdf");
    QVERIFY(ReportToPdf(PrepareReport(note), pdf, QString(), false));
    const QImage page = RenderPage(pdf, 1, dpi);
    // The positions below are millimetres from the corner of the printed band. Adding this margin,
    // across and down alike, turns them into positions on the page.
    const double b = TQRP04A4::kMarginMm;

    // The right-hand rules of 稅籍編號, 原遞送單編號 and 容量 and the table's rule below them: one line.
    QList<double> column;
    // Each pair is the top and bottom of a row, searched 1 mm inside both ends: 24 to 34 is read
    // from 25 to 33. Exactly one rule may cross the row in the window from 128 to 160, or first()
    // would not be the one meant.
    for (const auto& [top, bottom] : {std::pair{24.0, 34.0}, {34.0, 43.0}, {43.0, 50.0}, {57.0, 65.0}}) {
        const QList<double> rules = VerticalRulesMm(page, b + top + 1, b + bottom - 1, b + 128, b + 160, dpi);
        QCOMPARE(rules.size(), 1);
        column.append(rules.first());
    }
    // A pixel at 300 dpi is about 0.085 mm, so the four rules may lie less than two pixels apart.
    for (double x : column)
        QVERIFY2(qAbs(x - column.first()) < 0.15,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(column[0]).arg(column[1]).arg(column[2]).arg(column[3])));
    // The rules agree with each other at this point; this ties them to the position the form
    // declares, which counts from the page's edge and not from the band's.
    QVERIFY2(qAbs(column.first() - TQRP04A4::kMiddleRuleMm) < 0.25, qPrintable(QString::number(column.first())));

    // At least 1 mm of paper between a caption and the rules of its cell.
    struct TCell
    {
        // Serves only as the message of a failed check; the caption's text is not searched for on
        // the page.
        const char* caption;
        double left, top, right, bottom; // from the band's corner; a side < 0 has no rule to keep clear of
    };
    // clang-format off
    const TCell cells[] = {{"統一編號", 95, 11, -1, 24},
                           {"稅籍編號", 116, 24, 140, 34},
                           {"原遞送單編號", 116, 34, 140, 43},
                           {"容 量", 105, 43, 140, 50},
                           {"資訊室操作人", 31, 189, 56, 196}};
    // clang-format on
    for (const TCell& cell : cells) {
        // Leaves out 0.6 mm at the top and the bottom, so the horizontal rules of the cell are not
        // taken for ink of the caption. The cell from 24 to 34 is read from 24.6 over a height of
        // 8.8.
        const double top = b + cell.top + 0.6, height = cell.bottom - cell.top - 1.2;
        // A cell without a right-hand rule is searched over 16 mm from its left side. For the
        // first one, at 95, that is from 95.3 to 110.7, measured from the band's corner.
        const QRectF inside(b + cell.left + 0.3, top, (cell.right > 0 ? cell.right : cell.left + 16) - cell.left - 0.6,
                            height);
        // Shows that the caption is there at all; without it the margins checked next would be
        // empty for the wrong reason.
        QVERIFY2(InkPixels(page, inside, dpi) > 100, cell.caption);
        // Rules are 0.26 mm wide: from the rule's edge to 1 mm from its centre (as measured) there is no ink.
        for (const double side : {cell.left, cell.right}) {
            if (side < 0)
                continue;
            // Looks for the rule within 1 mm of its nominal place and goes on with the measured
            // centre, so a shift by a pixel in rendering does not count against the margin.
            const QList<double> rule = VerticalRulesMm(page, top, top + height, b + side - 1, b + side + 1, dpi);
            QVERIFY2(rule.size() == 1, cell.caption);
            // To the right of a left rule the strip runs from 0.25 to 1.0 mm past its centre, to
            // the left of a right rule from 1.0 to 0.25 mm before it. The rule reaches only 0.13
            // mm from its centre, so its own ink stays out.
            const double from = side == cell.left ? rule.first() + 0.25 : rule.first() - 1.0;
            QVERIFY2(InkPixels(page, QRectF(from, top, 0.75, height), dpi) == 0, cell.caption);
        }
    }
}

// Pieces 3 and 4 of the header card together name the office, pieces 5 and 6 choose the marks. The
// test then follows these and the remaining pieces to their places on the printed note.
void TestForms::deliveryNoteFromHeaderCard()
{
    // Corrected data (A_04 "2") on a label of kind 1, office A03, twelve detail lines.
    QStringList lines{HeaderCard(
        {{3, QStringLiteral("A")}, {4, QStringLiteral("03")}, {5, QStringLiteral("2")}, {6, QStringLiteral("1")}})};
    for (int i = 1; i <= 12; ++i)
        lines.append(EquipmentRow(i));
    TdmAllPages dm;
    TVerifyPrintCore console(dm);
    QVERIFY(console.ReadFilingFile(filing(lines)));
    // The header card is not counted, only the twelve lines after it.
    QCOMPARE(console.IntCnt, 12);
    const QString pdf = console.WritePdf(TPrintPage::Note, QString());
    QCOMPARE(pdf, reportFolder() + QStringLiteral("114-12345675-X01-媒體檔案遞送單.pdf"));
    const QImage filled = RenderPage(pdf, 1, kDpi);
    TQRP04A4 empty;
    const QImage form = blank(empty, QStringLiteral("blank-note"));

    // The marks: a filled circle or square shows ink at its centre, an open one does not.
    const QFont kai = ReportFont(kFormKai, 13);
    // The data-type marks are left-aligned in their rectangles and the label marks centred, so the
    // last argument differs between the two pairs. Passing the wrong one would look for ink beside
    // the mark.
    QCOMPARE(InkPixels(filled, glyphCentre(TQRP04A4::kDataTP1Rect, QStringLiteral("○"), kai, true)), 0);
    QVERIFY(InkPixels(filled, glyphCentre(TQRP04A4::kDataTP2Rect, QStringLiteral("●"), kai, true)) > 4);
    QVERIFY(InkPixels(filled, glyphCentre(TQRP04A4::kLableMK1Rect, QStringLiteral("■"), kai, false)) > 4);
    QCOMPARE(InkPixels(filled, glyphCentre(TQRP04A4::kLableMK2Rect, QStringLiteral("□"), kai, false)), 0);
    // The blank form has an open circle at this place, so the ink found there on the filled note
    // comes from the filing.
    QCOMPARE(InkPixels(form, glyphCentre(TQRP04A4::kDataTP2Rect, QStringLiteral("○"), kai, true)), 0);

    // Texts drawn the way the form draws its items, compared region by region.
    const QFont ming = ReportFont(kFormMing, 13);
    const int left = Qt::AlignLeft | Qt::AlignVCenter;
    struct TExpected
    {
        QRectF rect;
        QString text;
        QFont font;
        int align;
    };
    // The address has only 16 characters but is expected in 8 points: it is not trimmed, so the
    // field's padding blanks count towards its length and take it past the 36 characters that
    // still print in 10 points.
    const QList<TExpected> expected{
        {TQRP04A4::kBusinessNameRect, QStringLiteral("益隆印刷電路板有限公司"), ReportFontPt(kFormMing, 10), left},
        {TQRP04A4::kBanRect, kBan, ming, left},
        {TQRP04A4::kTaxAreaRect, QStringLiteral("範例國稅局信義範例分局"), ming, left},
        {TQRP04A4::kDataCntRect, QStringLiteral("12"), ming, int(Qt::AlignCenter)},
        {TQRP04A4::kRoomRect, QStringLiteral("會計部"), ReportFontPt(kFormMing, 10), left},
        {TQRP04A4::kTelRect, QStringLiteral("04-33749548"), ming, left},
        {TQRP04A4::kAddrRect, QStringLiteral("彰化縣鹿港鎮工業大道50號19樓"), ReportFontPt(kFormMing, 8), left},
    };
    for (const TExpected& item : expected) {
        // Each item is drawn alone on an empty page. The comparison below therefore leaves out a
        // border of half a millimetre, where the filled note may show rules that the reference
        // lacks.
        const QImage text = reference([&](QPainter& p) { DrawWrapped(p, item.rect, item.text, item.font, item.align); },
                                      QStringLiteral("note-item"));
        QVERIFY2(InkPixels(filled, item.rect) > 20, qPrintable(item.text));
        // Inside the item's cell, clear of the rules around it.
        QVERIFY2(DifferingPixels(filled, text, item.rect.adjusted(0.5, 0.5, -0.5, -0.5)) == 0, qPrintable(item.text));
    }
    const QRectF label38 = TQRP04A4::kLabel38Rect.adjusted(0, 0, -0.5, 0); // clear of the column rule
    auto total = [&](const QString& text) {
        return reference([&](QPainter& p) { DrawCaption(p, label38.left(), label38.top(), text, kai); },
                         QStringLiteral("note-total"));
    };
    // The line must match for 12 items and differ for 13, which shows that the comparison is fine
    // enough to notice a single wrong digit.
    QCOMPARE(DifferingPixels(filled, total(QStringLiteral("共計 1 片 12 件")), label38), 0);
    QVERIFY(DifferingPixels(filled, total(QStringLiteral("共計 1 片 13 件")), label38) > 10);
    // Title and year lie under the stamp: their ink is there, the blank form has none.
    const QRectF title = TQRP04A4::kRpTitleRect.adjusted(0.5, 0.5, -0.5, -0.5);
    QVERIFY(InkPixels(filled, title) > 100);
    // The blank form is checked too, so the ink counted above cannot be a part of the form itself.
    QCOMPARE(InkPixels(form, title), 0);
    QVERIFY(InkPixels(filled, TQRP04A4::kYRRect.adjusted(0.5, 0.5, -0.5, -0.5)) > 20);
}

// The filing starts directly with a detail line, so there is no name, office, address or mark to
// print.
void TestForms::deliveryNoteWithoutHeaderCard()
{
    // Without a header card only the number of the first amount row, the title, the year and the count.
    TdmAllPages dm;
    TVerifyPrintCore console(dm);
    QVERIFY(console.ReadFilingFile(filing({AmountRow(1), AmountRow(2), EquipmentRow(3)})));
    // The first line is already numbered 0000001, and all three lines are counted, whether they
    // hold amounts or equipment.
    QCOMPARE(console.IntCnt, 3);
    const QString pdf = console.WritePdf(TPrintPage::Note, QString());
    const QImage filled = RenderPage(pdf, 1, kDpi);
    TQRP04A4 empty;
    const QImage form = blank(empty, QStringLiteral("blank-note-2"));
    QVERIFY(InkPixels(filled, TQRP04A4::kBanRect) > 20);
    QVERIFY(InkPixels(filled, TQRP04A4::kDataCntRect) > 5);
    const QRectF label38 = TQRP04A4::kLabel38Rect;
    // An empty result shows that all else, such as the name, the address and the marks, looks as
    // it does on the blank form.
    QCOMPARE(DifferenceOutside(
                 filled, form,
                 {TQRP04A4::kBanRect, TQRP04A4::kRpTitleRect, TQRP04A4::kYRRect, TQRP04A4::kDataCntRect, label38}),
             QRectF());
}

// The rows come from both sides of each limit. A name of 33 characters prints in 10 points and one
// of 34 in 8; 52 still gives 8 and 53 gives 6. The limits differ from item to item.
void TestForms::deliveryNoteFontSizes_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("size");
    QTest::addColumn<QString>("printed");
    // The repeated character is a single QChar, so the length of the string is exactly n.
    const auto chars = [](int n) { return QString(n, QChar(u'營')); };
    // clang-format off
    QTest::newRow("name 33") << "name" << chars(33) << 10.0 << chars(33);
    QTest::newRow("name 34") << "name" << chars(34) << 8.0 << chars(34);
    QTest::newRow("name 52") << "name" << chars(52) << 8.0 << chars(52);
    QTest::newRow("name 53") << "name" << chars(53) << 6.0 << chars(53);
    // Two blanks and a tab in front and three blanks behind make 39 characters. Counted before
    // trimming they would give 8 points; the 33 left after trimming give 10.
    QTest::newRow("name trimmed before counting") << "name" << (u"  \t"_qs + chars(33) + u"   "_qs) << 10.0 << chars(33);
    QTest::newRow("operator 30") << "op" << chars(30) << 10.0 << chars(30);
    QTest::newRow("operator 31") << "op" << chars(31) << 8.0 << chars(31);
    QTest::newRow("operator 43") << "op" << chars(43) << 6.0 << chars(43);
    QTest::newRow("name of person 20") << "recv" << chars(20) << 10.0 << chars(20);
    QTest::newRow("name of person 21") << "recv" << chars(21) << 8.0 << chars(21);
    QTest::newRow("name of person 31") << "recv" << chars(31) << 6.0 << chars(31);
    QTest::newRow("room 21") << "room" << chars(21) << 8.0 << chars(21);
    QTest::newRow("room 31, trimmed") << "room" << (chars(31) + u"  "_qs) << 6.0 << chars(31);
    QTest::newRow("address 36") << "addr" << chars(36) << 10.0 << chars(36);
    QTest::newRow("address 37") << "addr" << chars(37) << 8.0 << chars(37);
    QTest::newRow("address 55") << "addr" << chars(55) << 8.0 << chars(55);
    QTest::newRow("address 56") << "addr" << chars(56) << 6.0 << chars(56);
    // The address is not trimmed: its blanks count and print.
    QTest::newRow("address blanks count") << "addr" << (chars(30) + QString(7, u' ')) << 8.0 << (chars(30) + QString(7, u' '));
    // clang-format on
}

// Calls the item's print handler directly on a label that holds only its caption. The handler
// changes the label in place, setting the font size and, where it trims, the caption. A name that
// matches no branch is treated as the address.
void TestForms::deliveryNoteFontSizes()
{
    QFETCH(QString, item);
    QFETCH(QString, text);
    QFETCH(double, size);
    QFETCH(QString, printed);
    TQRP04A4 note;
    TQRP04A4::TItem label{text};
    if (item == QStringLiteral("name"))
        note.qrlBusinessNamePrint(label);
    else if (item == QStringLiteral("op"))
        note.qrlOPPrint(label);
    else if (item == QStringLiteral("recv"))
        note.qrlRecvNamePrint(label);
    else if (item == QStringLiteral("room"))
        note.qrlRoomPrint(label);
    else
        note.qrlAddrPrint(label);
    QCOMPARE(label.FontSize, size);
    QCOMPARE(label.Caption, printed);
}

// Carries long texts all the way from the file to the page, where deliveryNoteFontSizes tries the
// handlers alone. The name's 41 characters lie between 34 and 52 and give 8 points; the address's
// 60 are above 55 and give 6.
void TestForms::longNameAndAddressPrintSmaller()
{
    // Printing reads the file without the format check: a name and an address longer than their fields
    // reach the form whole and switch to the smaller sizes.
    const QString name = QStringLiteral("範例長名稱股份有限公司") + QString(30, QChar(u'營')); // 41 characters
    const QString address = QStringLiteral("範例縣範例市") + QString(54, QChar(u'路'));        // 60 characters
    TdmAllPages dm;
    TVerifyPrintCore console(dm);
    QVERIFY(console.ReadFilingFile(filing({HeaderCard({{2, name}, {11, address}}), EquipmentRow(1)})));
    TQRP04A4 note;
    // Filling in the heading directly, instead of through WritePdf, leaves the note at hand, so
    // the chosen sizes can be read before the page is drawn.
    note.SetHeading(dm.srPageAD0, true, kDeliveryNoteTitle, QStringLiteral("1"), QStringLiteral("114"));
    QCOMPARE(note.PrintedBusinessName().FontSize, 8.0);
    QCOMPARE(note.PrintedBusinessName().Caption, name);
    QCOMPARE(note.PrintedAddr().FontSize, 6.0);

    const QImage filled = RenderPrepared(PrepareReport(note), m_files.path(), QStringLiteral("long"));
    const int left = Qt::AlignLeft | Qt::AlignVCenter;
    // The name is drawn in both sizes, and only the one in 8 points may match the page. The
    // mismatch at 10 points shows that the comparison can tell the sizes apart.
    for (double points : {8.0, 10.0}) {
        const QImage text = reference(
            [&](QPainter& p) {
                DrawWrapped(p, TQRP04A4::kBusinessNameRect, name, ReportFontPt(kFormMing, points), left);
            },
            QStringLiteral("long-name"));
        QCOMPARE(DifferingPixels(filled, text, TQRP04A4::kBusinessNameRect.adjusted(0.5, 0.5, -0.5, -0.5)) == 0,
                 points == 8.0);
    }
    const QImage addr =
        reference([&](QPainter& p) { DrawWrapped(p, TQRP04A4::kAddrRect, address, ReportFontPt(kFormMing, 6), left); },
                  QStringLiteral("long-addr"));
    QCOMPARE(DifferingPixels(filled, addr, TQRP04A4::kAddrRect.adjusted(0.5, 0.5, -0.5, -0.5)), 0);
}

// A code that is not found gives an empty name and no error. The code "0" joins to "A0", which
// both A01 and A03 begin with, so a lookup by prefix would wrongly return an office.
void TestForms::taxOfficeLookup_data()
{
    QTest::addColumn<QString>("county");
    QTest::addColumn<QString>("office");
    QTest::addColumn<QString>("expected");
    QTest::newRow("A + 03 finds A03, names trimmed") << "A"
                                                     << "03"
                                                     << "範例國稅局信義範例分局";
    QTest::newRow("first office") << "A"
                                  << "01"
                                  << "範例國稅局中正範例稽徵所";
    QTest::newRow("code not in the table") << "Z"
                                           << "99"
                                           << "";
    QTest::newRow("office code of one character") << "A"
                                                  << "0"
                                                  << "";
}

// The two codes go into pieces 3 and 4 of the header card, so the test covers their way through
// the file as well as the search in the table.
void TestForms::taxOfficeLookup()
{
    QFETCH(QString, county);
    QFETCH(QString, office);
    QFETCH(QString, expected);
    TdmAllPages dm;
    TVerifyPrintCore console(dm);
    QVERIFY(console.ReadFilingFile(filing({HeaderCard({{3, county}, {4, office}}), EquipmentRow(1)})));
    TQRP04A4 note;
    note.SetHeading(dm.srPageAD0, true, kDeliveryNoteTitle, QStringLiteral("1"), QStringLiteral("114"));
    QCOMPARE(note.qrlTaxArea, expected);
    // The plain copy stays in the program folder.
    QVERIFY(QFileInfo::exists(ProgramFolder() + QStringLiteral("TmpTaxAdd.dat")));
}

// Moves the enciphered table away while the note is printed, and expects one message box and no
// file.
void TestForms::missingOfficeTableIsShown()
{
    const QString dat = ProgramFolder() + QStringLiteral("TaxAdd.dat");
    QVERIFY(QFile::rename(dat, dat + QStringLiteral(".away")));
    TdmAllPages dm;
    TVerifyPrintCore console(dm);
    QVERIFY(console.ReadFilingFile(filing({HeaderCard(), EquipmentRow(1)})));
    const bool done = RunShowingErrors([&] { console.WritePdf(TPrintPage::Note, QString()); });
    // The table is put back before the result is checked: a failing check returns from the test at
    // once, and the tests after it would then find no table.
    QVERIFY(QFile::rename(dat + QStringLiteral(".away"), dat));
    QVERIFY(!done);
    // The user learns that no note was made.
    const QList<PromptCall> boxes = m_prompter.messageBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().caption, kErrorCaption);
    QVERIFY2(boxes.first().text.contains(QStringLiteral("TaxAdd.dat")), qPrintable(boxes.first().text));
    QVERIFY(boxes.first().text.endsWith(QStringLiteral("無法產製媒體檔案遞送單。")));
    // The failure has to come before anything is written: neither a PDF nor a request to open one
    // may remain.
    QVERIFY(!QFileInfo::exists(reportFolder() + QStringLiteral("114-12345675-X01-媒體檔案遞送單.pdf")));
    QVERIFY(m_opened.isEmpty());
}

// The placeholder is filled in by the test, since the path lies in a temporary folder whose name
// is known only at run time.
void TestForms::officeTableCopyCannotBeWritten_data()
{
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<QString>("expected");
    // A file where the folder of the plain copy should be refuses it even to root, as a read-only
    // installation would; a folder where the copy itself should be refuses the copy alone.
    QTest::newRow("folder cannot be written")
        << "folder"
        << "資料夾 %1 無法寫入（該名稱已是一個檔案，不是資料夾），稅捐稽徵機關資料檔的"
           "解密副本 TmpTaxAdd.dat 無法產生，無法產製媒體檔案遞送單。";
    QTest::newRow("copy cannot be written") << "copy"
                                            << "稅捐稽徵機關資料檔的解密副本 %1 無法寫入，無法產製媒體檔案遞送單。";
}

// Points TmpTaxAddPath at a place that cannot be written, so the shared program folder stays as it
// is for the other tests.
void TestForms::officeTableCopyCannotBeWritten()
{
    QFETCH(QString, blocker);
    QFETCH(QString, expected);
    TdmAllPages dm;
    TVerifyPrintCore console(dm);
    QVERIFY(console.ReadFilingFile(filing({HeaderCard(), EquipmentRow(1)})));
    QTemporaryDir dir;
    TQRP04A4 note;
    if (blocker == QStringLiteral("folder")) {
        // An ordinary file takes the name of the folder, so no path below it can be created.
        const QString file = dir.filePath(QStringLiteral("BIN"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        note.TmpTaxAddPath = file + QStringLiteral("/TmpTaxAdd.dat");
        expected = expected.arg(QDir::toNativeSeparators(file));
    } else {
        note.TmpTaxAddPath = dir.filePath(QStringLiteral("TmpTaxAdd.dat"));
        // A directory takes the name of the copy itself; its parent stays writable, which leads to
        // the other message.
        QVERIFY(QDir().mkdir(note.TmpTaxAddPath));
        expected = expected.arg(QDir::toNativeSeparators(note.TmpTaxAddPath));
    }
    QString error;
    // If nothing is thrown, error stays empty and the comparison below fails, so a silent success
    // is caught as well.
    try {
        note.SetHeading(dm.srPageAD0, true, kDeliveryNoteTitle, QStringLiteral("1"), QStringLiteral("114"));
    } catch (const EAppError& e) {
        error = e.Text();
    }
    QCOMPARE(error, expected);
}

// numbers holds the answers to the prompt for the key, with nullopt for cancelling. count is what
// the note prints as its number of items, details how many lines were really loaded; they differ
// because loading stops at the first line numbered 0000001 while counting goes on.
void TestForms::readFilingFile_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("encipher");
    QTest::addColumn<QList<std::optional<QString>>>("numbers");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("details"); // detail lines loaded
    const QStringList lines{HeaderCard(), EquipmentRow(1), EquipmentRow(2), AmountRow(1), EquipmentRow(3)};
    const QList<std::optional<QString>> none;
    QTest::newRow("detail lines after the header") << lines << false << none << true << 4 << 1;
    // Without that number both detail lines are loaded, and the count of 3 includes the header
    // card.
    QTest::newRow("no line numbered 0000001 counts every line")
        << QStringList{HeaderCard(), EquipmentRow(2), EquipmentRow(3)} << false << none << true << 3 << 2;
    QTest::newRow("enciphered, number given")
        << lines << true << QList<std::optional<QString>>{QStringLiteral("A12345678")} << true << 4 << 1;
    QTest::newRow("enciphered, prompt cancelled")
        << lines << true << QList<std::optional<QString>>{std::nullopt} << false << 0 << 0;
    // One character short of the number the file was enciphered with; the file is not loaded.
    QTest::newRow("enciphered, number of 8 characters")
        << lines << true << QList<std::optional<QString>>{QStringLiteral("A1234567")} << false << 0 << 0;
}

void TestForms::readFilingFile()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, encipher);
    QFETCH(QList<std::optional<QString>>, numbers);
    QFETCH(bool, loaded);
    QFETCH(int, count);
    QFETCH(int, details);

    QString file = filing(lines);
    // The filing is replaced by its enciphered form under the same name. The plain text is read
    // and the file closed before SaveToFile writes over it.
    if (encipher) {
        QFile plain(file);
        QVERIFY(plain.open(QIODevice::ReadOnly));
        TAESEncrypt writer;
        writer.PW = Platform::ToAnsi(QStringLiteral("A12345678"));
        writer.EncryptByString(plain.readAll());
        plain.close();
        writer.SaveToFile(file);
    }
    m_prompter.vans.assign(numbers.begin(), numbers.end());
    TdmAllPages dm;
    TVerifyPrintCore console(dm);
    QCOMPARE(console.ReadFilingFile(file), loaded);
    QCOMPARE(console.Loaded(), loaded);
    // The number is expected even when the prompt was cancelled or the key was wrong, so it has to
    // be known without the deciphered content.
    QCOMPARE(console.BAN, kBan);
    QCOMPARE(dm.FMainBAN, kBan);
    if (loaded) {
        QCOMPARE(console.IntCnt, count);
        // The header card and the detail lines up to the first one numbered 0000001.
        QCOMPARE(dm.srPageAD0.Count(), 1);
        // The detail lines are counted over both record sets, so the check does not depend on
        // which of them a row goes to.
        QCOMPARE(dm.srPageAD1.Count() + dm.srPageAD2.Count(), details);
    }
    // The scratch copy is gone whatever happened.
    QCOMPARE(QDir(ScratchFolder()).entryList({QStringLiteral("PIAX*")}, QDir::Files), QStringList());
}

// Passes false as the third argument throughout, so the files are written but not opened.
void TestForms::pdfFilesAndProtection()
{
    TdmAllPages dm;
    TVerifyPrintCore console(dm);
    QVERIFY(console.ReadFilingFile(filing({HeaderCard(), EquipmentRow(1), EquipmentRow(2)})));
    QStringList written;
    for (int round = 0; round < 2; ++round) // pressing again writes the same files anew
        for (TPrintPage page : {TPrintPage::Label, TPrintPage::Note, TPrintPage::All})
            written.append(console.WritePdf(page, kPassword, false));
    const QString stem = reportFolder() + QStringLiteral("114-12345675-X01-");
    const QStringList names{stem + QStringLiteral("媒體外標籤.pdf"), stem + QStringLiteral("媒體檔案遞送單.pdf"),
                            stem + QStringLiteral("全部報表.pdf")};
    // Two rounds of three pages return six paths, the second three equal to the first; the folder
    // must still hold only three files.
    QCOMPARE(written, names + names);
    QCOMPARE(QDir(reportFolder()).entryList(QDir::Files).size(), 3);
    QVERIFY(m_opened.isEmpty());

    const QString all = names.at(2);
    QCOMPARE(PdfPageCount(all), -1); // no opening without the password
    QCOMPARE(PdfPageCount(all, kPassword), 2);
    // pdfinfo has shown only that the password is needed; qpdf names the cipher and the
    // permissions. R = 6 is the revision of the PDF security handler that uses AES with 256-bit
    // keys.
    const ToolResult encryption = RunTool(
        QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"), QStringLiteral("--password=") + kPassword, all});
    for (const char* expected : {"R = 6", "print high resolution: allowed", "extract for any purpose: not allowed",
                                 "modify anything: not allowed", "stream encryption method: AESv3"})
        QVERIFY2(encryption.output.contains(QLatin1String(expected)), expected);
    // The combined file holds the label's page, then the note's.
    const QImage first = RenderPage(all, 1, kDpi, kPassword);
    const QImage second = RenderPage(all, 2, kDpi, kPassword);
    QVERIFY(InkPixels(first, TQRP03A4::kLabelBox.adjusted(-1, -1, 1, 1)) > 1000);
    // The strip is 183 mm wide and 2 mm high. It must be inked on the second page and empty on the
    // first, which settles the order of the two forms.
    QVERIFY(InkPixels(second, QRectF(13, 12, 183, 2)) > 1000); // the note's thick frame at the top
    QCOMPARE(InkPixels(first, QRectF(13, 12, 183, 2)), 0);
    // The pictures made for the pages on the way to the PDF must be gone once the files are
    // written.
    QVERIFY(QDir(PagePictureFolder()).entryList(QDir::Files).isEmpty());
}

void TestForms::lockedPdfAsksToClose()
{
    TdmAllPages dm;
    TVerifyPrintCore console(dm);
    QVERIFY(console.ReadFilingFile(filing({HeaderCard(), EquipmentRow(1)})));
    // A folder in the file's place cannot be deleted as a file: it stands for a file a viewer holds open.
    const QString pdf = console.PdfFileName(TPrintPage::Label);
    // The subfolder keeps the directory from being empty, so it cannot be removed as an empty
    // folder either.
    QVERIFY(QDir().mkpath(pdf + QStringLiteral("/held")));
    // OK makes the program try again and, as the path is still blocked, ask a second time; Cancel
    // then ends the attempt with an empty file name. Hence two boxes.
    m_prompter.buttons = {MR::Ok, MR::Cancel};
    QCOMPARE(console.WritePdf(TPrintPage::Label, QString()), QString());
    const QList<PromptCall> boxes = m_prompter.messageBoxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.first().text,
             QStringLiteral("無法存取以下這個檔案:\r\n") + QDir::toNativeSeparators(pdf) +
                 QStringLiteral("\r\n提醒您！請先關閉前次開啟的PDF檔，關閉後再點選[確定]鍵，以利繼續作業。"));
    QCOMPARE(boxes.first().flags & MB::ButtonMask, unsigned(MB::OkCancel));
    QVERIFY(m_opened.isEmpty());
    // Frees the name of the label's PDF, which other tests write to the same folder.
    QVERIFY(QDir(pdf).removeRecursively());
}

// Runs the built program as a separate process, so overrides made in this one do not reach it. It
// must find its folders from where its own copy lies and from its environment.
void TestForms::x01checkReports()
{
    // The real program in an installation tree of its own, without a display.
    QTemporaryDir tree;
    const QString bin = tree.path() + QStringLiteral("/Zelmar/ZAD/BIN/");
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(ProgramCopy::Copy(QStringLiteral(X01CHECK_PATH), bin + QStringLiteral("x01check")));
    QVERIFY(QFile::copy(QStringLiteral(X01_SETTINGS_DIR "/TaxAdd.dat"), bin + QStringLiteral("TaxAdd.dat")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these variables the program has no display to connect to and no platform chosen for
    // it. Taking out the password as well makes sure that only withPassword carries one.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "X01_PDF_PASSWORD"})
        env.remove(QString::fromLatin1(name));
    // The home and configuration folders point into the temporary tree, so a run neither reads nor
    // changes the settings of whoever runs the tests.
    env.insert(QStringLiteral("HOME"), tree.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tree.path() + QStringLiteral("/config"));
    const QString x01check = bin + QStringLiteral("x01check");
    const QString out = tree.path() + QStringLiteral("/out");
    const QString sample = QStringLiteral(X01_SAMPLES_DIR "/12345675.X01");

    const ToolResult version = RunTool(x01check, {QStringLiteral("--version")}, env);
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.output.startsWith(QStringLiteral("x01check ")));
    QProcessEnvironment withPassword = env;
    withPassword.insert(QStringLiteral("X01_PDF_PASSWORD"), kPassword);
    // Verifying needs no display, and a password in the environment does not disturb it.
    QCOMPARE(RunTool(x01check, {sample}, withPassword).exitCode, 0);

    const ToolResult forms =
        RunTool(x01check,
                {QStringLiteral("--label"), QStringLiteral("--note"), QStringLiteral("--all"), QStringLiteral("--case"),
                 QStringLiteral("決算"), QStringLiteral("--out"), out, sample},
                withPassword);
    QCOMPARE(forms.exitCode, 0);
    // The password came from the environment and must not appear in what the program prints.
    QVERIFY(!forms.output.contains(kPassword));
    const QString stem = out + QStringLiteral("/PDF/114/X01/114-12345675-X01-");
    for (const QString& name :
         {QStringLiteral("媒體外標籤"), QStringLiteral("媒體檔案遞送單"), QStringLiteral("全部報表")}) {
        const QString pdf = stem + name + QStringLiteral(".pdf");
        QVERIFY2(forms.output.contains(QDir::toNativeSeparators(pdf)), qPrintable(forms.output));
        // Without the password pdfinfo fails and the count is -1; with it at least one page is
        // found. Together they show that the password was applied to each of the three files.
        QCOMPARE(PdfPageCount(pdf), -1);
        QVERIFY(PdfPageCount(pdf, kPassword) >= 1);
    }
    // 決算: the tick over the second box only.
    const QImage label = RenderPage(stem + QStringLiteral("媒體外標籤.pdf"), 1, kDpi, kPassword);
    // The region is drawn in by 0.8 mm on each side to leave out the outline of the box, so an
    // unticked box has no ink there at all.
    QVERIFY(InkPixels(label, TQRP03A4::kTick2Rect.adjusted(0.8, 0.8, -0.8, -0.8)) > 0);
    QCOMPARE(InkPixels(label, TQRP03A4::kTick1Rect.adjusted(0.8, 0.8, -0.8, -0.8)), 0);

    // A password the window would refuse is refused here too, and never repeated.
    const ToolResult refused = RunTool(x01check,
                                       {QStringLiteral("--label"), QStringLiteral("--pdf-password"),
                                        QStringLiteral("short1"), QStringLiteral("--out"), out, sample},
                                       env);
    // 64 is the customary exit code for wrong usage, and differs from the 1 that a filing with
    // errors gives below.
    QCOMPARE(refused.exitCode, 64);
    QVERIFY(!refused.output.contains(QStringLiteral("short1")));

    // The error list of a verification as a PDF.
    const ToolResult errors = RunTool(x01check,
                                      {QStringLiteral("--error-pdf"), QStringLiteral("--out"), out,
                                       QStringLiteral(X01_SAMPLES_DIR "/errors/12345675.X01")},
                                      env);
    // The exit code reports the errors found in the filing, not a failed run: the list is still
    // written as a PDF.
    QCOMPARE(errors.exitCode, 1);
    const QString list = out + QStringLiteral("/ErrLst/114/12345675-錯誤清單.pdf");
    QVERIFY2(PdfPageCount(list) >= 1, qPrintable(errors.output));
}

// Rendering text and measuring fonts need a GUI application object, which the variant without a
// GUI would not create.
QTEST_MAIN(TestForms)
#include "TestForms.moc"
