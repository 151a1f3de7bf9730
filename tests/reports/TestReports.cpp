// PDF output and the error list report, checked by reading the written files back with qpdf and poppler.
#include "HostTool.h"
#include "reports/PreparedReport.h"
#include "reports/ReportFonts.h"
#include "reports/ReportPdf.h"
#include "reports/RptVeriErrLst.h"
#include "services/AppError.h"
#include "services/Platform.h"
#include "services/Prompter.h"
#include "services/StartupSettings.h"
#include "services/VerifyLIB.h"
#include "verify/ErrorListText.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct ToolResult
{
    int exitCode = -1;
    QString output; // standard output and error together
};

ToolResult runTool(const QString& program, const QStringList& arguments)
{
    const HostTool::Result result = HostTool::Run(program, arguments, QProcessEnvironment::systemEnvironment(), 60000);
    return {result.exitCode, result.output};
}

// The page count pdfinfo reports, or -1 when it cannot open the file.
int pdfPageCount(const QString& pdf)
{
    const ToolResult info = runTool(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"), QRegularExpression::MultilineOption)
            .match(info.output);
    return info.exitCode == 0 && match.hasMatch() ? match.captured(1).toInt() : -1;
}

QStringList passwordArgs(const QString& option, const QString& password)
{
    return password.isEmpty() ? QStringList() : QStringList{option, password};
}

// Page `page` (from 1) rendered by poppler at `dpi`, in grey levels unless `colour`.
QImage renderPage(const QString& pdf, int page, int dpi, const QString& password = {}, bool colour = false)
{
    const QString prefix = QFileInfo(pdf).absolutePath() + QStringLiteral("/render");
    QStringList args{QStringLiteral("-r"),          QString::number(dpi),  QStringLiteral("-f"),
                     QString::number(page),         QStringLiteral("-l"),  QString::number(page),
                     QStringLiteral("-singlefile"), QStringLiteral("-png")};
    args << passwordArgs(QStringLiteral("-upw"), password) << pdf << prefix;
    const ToolResult result = runTool(QStringLiteral("pdftoppm"), args);
    if (result.exitCode != 0)
        return {};
    QImage image(prefix + QStringLiteral(".png"));
    QFile::remove(prefix + QStringLiteral(".png"));
    return image.convertToFormat(colour ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
}

// The pictures of the PDF as poppler takes them out, in page order.
QList<QImage> pdfPictures(const QString& pdf, const QString& password = {})
{
    const QString folder = QFileInfo(pdf).absolutePath() + QStringLiteral("/pictures");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const ToolResult result = runTool(QStringLiteral("pdfimages"), QStringList{QStringLiteral("-png")}
                                                                       << passwordArgs(QStringLiteral("-upw"), password)
                                                                       << pdf << folder + QStringLiteral("/p"));
    QList<QImage> pictures;
    if (result.exitCode == 0)
        for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
            pictures.append(QImage(folder + u'/' + name));
    QDir(folder).removeRecursively();
    return pictures;
}

// The colour column of `pdfimages -list`, one entry per picture.
QStringList pdfPictureColours(const QString& pdf, const QString& password = {})
{
    const ToolResult images =
        runTool(QStringLiteral("pdfimages"),
                QStringList{QStringLiteral("-list")} << passwordArgs(QStringLiteral("-upw"), password) << pdf);
    QStringList colours;
    for (const QString& row : images.output.split(u'\n', Qt::SkipEmptyParts).mid(2))
        colours.append(row.simplified().split(u' ').value(5));
    return colours;
}

// A picture as it lies on white paper.
QImage onPaper(const QImage& picture)
{
    QImage paper(picture.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter(&paper).drawImage(0, 0, picture);
    return paper;
}

QRect pixelRect(const QRectF& mm, int dpi)
{
    const double k = dpi / 25.4;
    return QRectF(mm.x() * k, mm.y() * k, mm.width() * k, mm.height() * k).toAlignedRect();
}

// Darkest grey level inside the millimetre rectangle (0 black, 255 white).
int darkest(const QImage& image, const QRectF& mm, int dpi)
{
    const QRect r = pixelRect(mm, dpi).intersected(image.rect());
    int result = 255;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            result = qMin(result, qGray(image.pixel(x, y)));
    return result;
}

// Bounding box of the ink (grey below 128) in millimetres.
QRectF inkBoxMm(const QImage& image, int dpi)
{
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            if (row[x] < 128) {
                left = qMin(left, x);
                right = qMax(right, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
    }
    if (right < 0)
        return {};
    const double k = 25.4 / dpi;
    return QRectF(left * k, top * k, (right - left + 1) * k, (bottom - top + 1) * k);
}

// Whether every edge of `actual` lies within `tolerance` mm of the edge of `expected`.
bool edgesNear(const QRectF& actual, const QRectF& expected, double tolerance)
{
    return qAbs(actual.left() - expected.left()) <= tolerance && qAbs(actual.top() - expected.top()) <= tolerance &&
           qAbs(actual.right() - expected.right()) <= tolerance &&
           qAbs(actual.bottom() - expected.bottom()) <= tolerance;
}

// Number of separate dark bands across the rows of the millimetre column [leftMm, rightMm].
int countBands(const QImage& image, double leftMm, double rightMm, int dpi)
{
    const int x0 = qRound(leftMm * dpi / 25.4), x1 = qRound(rightMm * dpi / 25.4);
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        bool dark = false;
        for (int x = x0; x <= x1 && x < image.width(); ++x)
            dark = dark || row[x] < 128;
        if (dark && !inBand)
            ++bands;
        inBand = dark;
    }
    return bands;
}

// One marker per page: a frame 10 mm inside the paper and a 10 mm black square whose place tells the page
// index apart: ten places in a row 12 mm apart, rows 12 mm apart (page index 0 to 19 on A5 and larger).
class TMarkPainter : public TReportPainter
{
public:
    TMarkPainter(int pages, TPageOrientation orientation = TPageOrientation::Portrait,
                 TPaperSize paper = TPaperSize::A4)
        : m_pages(pages), m_orientation(orientation), m_paper(paper)
    {
    }
    TPaperSize PaperSize() const override { return m_paper; }
    TPageOrientation Orientation() const override { return m_orientation; }
    int PageCount() override { return m_pages; }
    void PaintPage(QPainter& painter, int index) override
    {
        const QSizeF paper = PaperSizeMm(PaperSize(), Orientation());
        painter.setPen(QPen(Qt::black, 0.5));
        painter.drawRect(QRectF(10, 10, paper.width() - 20, paper.height() - 20));
        painter.fillRect(Mark(index), Qt::black);
        DrawReportText(painter, QRectF(20, 50, 150, 20), Qt::AlignLeft | Qt::AlignTop,
                       QStringLiteral("媒體列印 第%1頁").arg(index + 1), ReportFont(QStringLiteral("標楷體"), 30));
    }
    static QRectF Mark(int index) { return QRectF(20 + 12 * (index % 10), 20 + 12 * (index / 10), 10, 10); }

private:
    int m_pages;
    TPageOrientation m_orientation;
    TPaperSize m_paper;
};

// The square of page index `index` is present and none of the other nineteen.
bool showsMark(const QImage& page, int index, int dpi)
{
    for (int other = 0; other < 20; ++other) {
        const int level = darkest(page, TMarkPainter::Mark(other).adjusted(3, 3, -3, -3), dpi);
        if (other == index ? level > 60 : level < 200)
            return false;
    }
    return true;
}

// Two pages: the first in greys only, the second with a red block and blue text.
class TColourPainter : public TReportPainter
{
public:
    int PageCount() override { return 2; }
    void PaintPage(QPainter& painter, int index) override
    {
        painter.setPen(QPen(Qt::black, 0.5));
        painter.drawRect(QRectF(10, 10, 190, 277));
        DrawReportText(painter, QRectF(20, 50, 150, 20), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("彩色頁"),
                       ReportFont(QStringLiteral("標楷體"), 30));
        if (index == 1) {
            painter.fillRect(kBlock, QColor(220, 20, 30));
            painter.setPen(Qt::blue);
            DrawReportText(painter, QRectF(20, 100, 150, 20), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("藍字"),
                           ReportFont(QStringLiteral("標楷體"), 30));
        }
    }
    static constexpr QRectF kBlock{30, 150, 40, 30};
};

// A box answered by the script; on call number `unlockAtCall` the viewer "closes" the file first.
class TViewerPrompter : public ScriptedPrompter
{
public:
    int unlockAtCall = 0;
    QString lockedPath;

    int messageBox(const QString& text, const QString& caption, unsigned flags) override
    {
        if (++m_count == unlockAtCall)
            QDir(lockedPath).removeRecursively();
        return ScriptedPrompter::messageBox(text, caption, flags);
    }

private:
    int m_count = 0;
};

QStringList errorLines(int count, const QString& line)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(line);
    return lines;
}

} // namespace

class TestReports : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void preparedPageKeepsItsSize_data();
    void preparedPageKeepsItsSize();
    void protection_data();
    void protection();
    void pagesAreFullSizeLosslessPictures();
    void pagesOfManyReportsKeepTheirOwnPictures();
    void failedBuildRaisesAndClearsPictures();
    void picturesAreStoredUnchanged();
    void picturesOfOtherKinds_data();
    void picturesOfOtherKinds();
    void unusablePictures_data();
    void unusablePictures();
    void lockedTarget_data();
    void lockedTarget();
    void errorListPages_data();
    void errorListPages();
    void errorListHeadingAndPageNumbers();
    void progressAndCancel_data();
    void progressAndCancel();
    void olderFileKeptUntilReplaced();
    void noViewerSaysWhereTheFileIs();
    void printErrLstWritesUnderUploadFolder();
    void printErrLstRefusesPathInNumber();

private:
    QString out(const QString& name) const { return m_root.path() + QStringLiteral("/out/") + name; }
    bool pictureFolderEmpty() const
    {
        return QDir(PagePictureFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty();
    }

    QTemporaryDir m_root;
    ScriptedPrompter m_prompter;
    std::unique_ptr<PrompterScope> m_scope;
    QStringList m_opened;
    QStringList m_picturesWhenOpened; // the picture folder while the finished PDF is handed to the viewer
    std::function<bool(const QString&)> m_opener;
    QString seen(const QString& name) const { return m_root.path() + QStringLiteral("/seen/") + name; }
};

void TestReports::initTestCase()
{
    QVERIFY(m_root.isValid());
    const QString bin = m_root.path() + QStringLiteral("/Zelmar/ZAD/BIN");
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QDir().mkpath(m_root.path() + QStringLiteral("/Zelmar/ZAD/Temp")));
    Platform::SetExecutablePathOverride(bin + QStringLiteral("/x01check"));
    Platform::SetRegistryFileOverride(m_root.path() + QStringLiteral("/registry.ini"));
    TStartupSettings& settings = MutableStartupSettings();
    settings.WorkPath = WorkFolder();
    settings.SystemId = QStringLiteral("x01");
    settings.DataYear = QStringLiteral("114");
    m_opener = [this](const QString& path) {
        m_opened.append(path);
        m_picturesWhenOpened = QDir(PagePictureFolder()).entryList(QDir::Files, QDir::Name);
        // Copies of the pictures, to compare with what the PDF holds.
        QDir(seen(QString())).removeRecursively();
        QDir().mkpath(seen(QString()));
        for (const QString& name : m_picturesWhenOpened)
            QFile::copy(PagePictureFolder() + name, seen(name));
        return true;
    };
    Platform::SetOpenOverride(m_opener);
    m_scope = std::make_unique<PrompterScope>(m_prompter);
}

void TestReports::cleanupTestCase()
{
    m_scope.reset();
    Platform::SetOpenOverride({});
    Platform::SetRegistryFileOverride({});
    Platform::SetExecutablePathOverride({});
}

void TestReports::init()
{
    m_opened.clear();
    m_picturesWhenOpened.clear();
    m_prompter.clearCalls();
    m_prompter.buttons.clear();
    QDir(out(QString())).removeRecursively();
    QVERIFY(QDir().mkpath(out(QString())));
}

void TestReports::preparedPageKeepsItsSize_data()
{
    QTest::addColumn<int>("dpi");
    QTest::newRow("screen") << 96;
    QTest::newRow("printer") << 300;
}

void TestReports::preparedPageKeepsItsSize()
{
    // A printer has its own resolution; the page must still land on the paper at its size in millimetres.
    QFETCH(int, dpi);
    TMarkPainter painter(1);
    const TPreparedReport report = PrepareReport(painter);
    QCOMPARE(report.PagePixelSize(), QSize(794, 1123));
    const QSize size(qRound(210 / 25.4 * dpi), qRound(297 / 25.4 * dpi));
    QImage image(size, QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    {
        QPainter device(&image);
        PaintPreparedPage(device, report, 0, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    QVERIFY(edgesNear(inkBoxMm(gray, dpi), QRectF(10, 10, 190, 277), 0.6));
    QVERIFY(showsMark(gray, 0, dpi));
}

void TestReports::protection_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("no password") << QString();
    QTest::newRow("password") << QStringLiteral("Abcd1234");
}

void TestReports::protection()
{
    QFETCH(QString, password);
    TMarkPainter painter(1);
    const QString pdf = out(QStringLiteral("protected.pdf"));
    QVERIFY(ReportToPdf(PrepareReport(painter), pdf, password));
    QCOMPARE(m_opened, QStringList{pdf});

    QStringList qpdfArgs{QStringLiteral("--show-encryption")};
    if (!password.isEmpty())
        qpdfArgs << QStringLiteral("--password=") + password;
    const ToolResult encryption = runTool(QStringLiteral("qpdf"), qpdfArgs << pdf);
    QCOMPARE(encryption.exitCode, 0);
    // clang-format off
    for (const char* expected : {"R = 6",
                                 "print low resolution: allowed", "print high resolution: allowed",
                                 "extract for any purpose: not allowed",
                                 "modify document assembly: not allowed", "modify forms: not allowed",
                                 "modify annotations: not allowed", "modify other: not allowed",
                                 "modify anything: not allowed",
                                 "stream encryption method: AESv3", "string encryption method: AESv3"})
        QVERIFY2(encryption.output.contains(QLatin1String(expected)), expected);
    // clang-format on

    // poppler's summary of the same flags; accessibility extraction is always granted with AES-256.
    const ToolResult info = runTool(QStringLiteral("pdfinfo"), passwordArgs(QStringLiteral("-upw"), password) << pdf);
    QCOMPARE(info.exitCode, 0);
    QVERIFY2(info.output.contains(QStringLiteral("print:yes copy:no change:no addNotes:no algorithm:AES-256")),
             qPrintable(info.output));
    QVERIFY(info.output.contains(QStringLiteral("(A4)")));

    if (password.isEmpty()) {
        QCOMPARE(pdfPageCount(pdf), 1);
        QVERIFY(!renderPage(pdf, 1, 30).isNull());
    } else {
        QVERIFY(runTool(QStringLiteral("pdfinfo"), {pdf}).exitCode != 0);
        QVERIFY(
            runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-upw"), QStringLiteral("Abcd1235"), pdf}).exitCode !=
            0);
        QCOMPARE(runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-opw"), password, pdf}).exitCode, 0);
        QVERIFY(renderPage(pdf, 1, 30).isNull());
        QVERIFY(!renderPage(pdf, 1, 30, password).isNull());
        // The password reaches the file only inside its encryption.
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(password.toLatin1()));
    }
}

void TestReports::pagesAreFullSizeLosslessPictures()
{
    TMarkPainter portrait(1), landscape(1, TPageOrientation::Landscape);
    const QString pdf = out(QStringLiteral("two.pdf"));
    QVERIFY(ReportsToPdf({PrepareReport(portrait), PrepareReport(landscape)}, pdf, QString()));

    // Both pictures existed under their names while the PDF was built, and are gone afterwards.
    QCOMPARE(m_picturesWhenOpened,
             (QStringList{QStringLiteral("testPDF_00001.png"), QStringLiteral("testPDF_00011.png")}));
    QVERIFY(pictureFolderEmpty());

    const ToolResult info = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                                QStringLiteral("-l"), QStringLiteral("2"), pdf});
    // Qt's A4 is 595 x 842 points.
    QVERIFY2(info.output.simplified().contains(QStringLiteral("Page 1 size: 595 x 842 pts (A4)")),
             qPrintable(info.output));
    QVERIFY(info.output.simplified().contains(QStringLiteral("Page 2 size: 842 x 595 pts (A4)")));

    // One picture per page at three times the 96-dpi page (A4: 794 x 1123), stored with Flate, not JPEG.
    const ToolResult images = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    QCOMPARE(images.exitCode, 0);
    const QStringList rows = images.output.split(u'\n', Qt::SkipEmptyParts).mid(2);
    QCOMPARE(rows.size(), 2);
    const QStringList first = rows.at(0).simplified().split(u' ');
    const QStringList second = rows.at(1).simplified().split(u' ');
    QCOMPARE(first.mid(0, 5), (QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("image"),
                                           QStringLiteral("2382"), QStringLiteral("3369")}));
    QCOMPARE(second.mid(0, 5), (QStringList{QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("image"),
                                            QStringLiteral("3369"), QStringLiteral("2382")}));
    QCOMPARE(first.at(8), QStringLiteral("image")); // the encoding column: "jpeg" for DCT
    QCOMPARE(second.at(8), QStringLiteral("image"));

    // The picture covers the whole page: the frame drawn 10 mm inside the paper is found 10 mm inside it.
    const int dpi = 100;
    const QImage page1 = renderPage(pdf, 1, dpi);
    QCOMPARE(page1.size(), QSize(827, 1170));
    // The 0.5 mm frame line is centred on the 10 mm margin; a pixel at 100 dpi is 0.25 mm.
    QVERIFY(edgesNear(inkBoxMm(page1, dpi), QRectF(10, 10, 190, 277), 0.6));
    QVERIFY(showsMark(page1, 0, dpi));
    const QImage page2 = renderPage(pdf, 2, dpi);
    QCOMPARE(page2.size(), QSize(1170, 827));
    QVERIFY(edgesNear(inkBoxMm(page2, dpi), QRectF(10, 10, 277, 190), 0.6));
}

void TestReports::pagesOfManyReportsKeepTheirOwnPictures()
{
    // Twelve one-page reports, the second with eleven pages: its page 11 and page 1 of the twelfth report
    // both get the picture name "testPDF_000111.png". Every page must still show its own picture.
    QList<TPreparedReport> reports;
    QList<int> expectedIndexes;
    for (int report = 0; report < 12; ++report) {
        TMarkPainter painter(report == 1 ? 11 : 1, TPageOrientation::Portrait, TPaperSize::A5);
        reports.append(PrepareReport(painter));
        for (int index = 0; index < painter.PageCount(); ++index)
            expectedIndexes.append(index);
    }
    const QString pdf = out(QStringLiteral("many.pdf"));
    QVERIFY(ReportsToPdf(reports, pdf, QStringLiteral("Abcd1234"), false));
    QVERIFY(m_opened.isEmpty());
    QVERIFY(pictureFolderEmpty());
    const int dpi = 40;
    for (int page = 1; page <= expectedIndexes.size(); ++page)
        QVERIFY2(showsMark(renderPage(pdf, page, dpi, QStringLiteral("Abcd1234")), expectedIndexes.at(page - 1), dpi),
                 qPrintable(QStringLiteral("page %1").arg(page)));
}

void TestReports::failedBuildRaisesAndClearsPictures()
{
    TMarkPainter painter(2);
    const QString pdf = out(QStringLiteral("missing/folder.pdf"));
    QString message;
    try {
        ReportToPdf(PrepareReport(painter), pdf, QString());
    } catch (const EAppError& error) {
        message = error.Text();
    }
    QCOMPARE(message, QStringLiteral("產製PDF失敗:無法產製PDF檔案:") + QDir::toNativeSeparators(pdf) +
                          QStringLiteral("：資料夾 ") + QDir::toNativeSeparators(out(QStringLiteral("missing"))) +
                          QStringLiteral(" 無法寫入（資料夾不存在）"));
    QVERIFY(pictureFolderEmpty());
    QVERIFY(m_opened.isEmpty());
    QVERIFY(!QFileInfo::exists(pdf));
    QVERIFY(!QFileInfo::exists(out(QStringLiteral("missing")))); // telling the cause makes no folder

    // Nothing to write is a failure too, not an empty file.
    message.clear();
    try {
        ReportsToPdf({}, out(QStringLiteral("empty.pdf")), QString());
    } catch (const EAppError& error) {
        message = error.Text();
    }
    QVERIFY(message.startsWith(QStringLiteral("產製PDF失敗:無法產製PDF檔案:")));
    QVERIFY(!QFileInfo::exists(out(QStringLiteral("empty.pdf"))));
}

void TestReports::picturesAreStoredUnchanged()
{
    TColourPainter painter;
    const QString pdf = out(QStringLiteral("colour.pdf"));
    QVERIFY(ReportToPdf(PrepareReport(painter), pdf, QStringLiteral("Abcd1234")));
    QCOMPARE(m_picturesWhenOpened,
             (QStringList{QStringLiteral("testPDF_00001.png"), QStringLiteral("testPDF_00002.png")}));
    QVERIFY(pictureFolderEmpty());

    // The page pictures are PNG files any reader takes: the grey page as 8-bit grey, the other in colour.
    const QImage grey(seen(QStringLiteral("testPDF_00001.png")));
    const QImage colour(seen(QStringLiteral("testPDF_00002.png")));
    QCOMPARE(grey.size(), QSize(2382, 3369));
    QCOMPARE(grey.format(), QImage::Format_Grayscale8);
    QCOMPARE(colour.size(), QSize(2382, 3369));
    QVERIFY(!colour.allGray());
    QCOMPARE(pdfPictureColours(pdf, QStringLiteral("Abcd1234")),
             (QStringList{QStringLiteral("gray"), QStringLiteral("rgb")}));

    // The PDF holds exactly these pictures, pixel for pixel.
    const QList<QImage> stored = pdfPictures(pdf, QStringLiteral("Abcd1234"));
    QCOMPARE(stored.size(), 2);
    QVERIFY(stored.at(0).convertToFormat(QImage::Format_RGB32) == grey.convertToFormat(QImage::Format_RGB32));
    QVERIFY(stored.at(1).convertToFormat(QImage::Format_RGB32) == colour.convertToFormat(QImage::Format_RGB32));

    // Drawn on the page, the red block stays red where it was painted.
    const int dpi = 50;
    const QImage page = renderPage(pdf, 2, dpi, QStringLiteral("Abcd1234"), true);
    const QRgb inside = page.pixel(pixelRect(TColourPainter::kBlock, dpi).center());
    QVERIFY2(qRed(inside) > 180 && qGreen(inside) < 60 && qBlue(inside) < 60, qPrintable(QString::number(inside, 16)));
    const QRgb beside = page.pixel(pixelRect(TColourPainter::kBlock.translated(60, 0), dpi).center());
    QVERIFY2(qRed(beside) > 245 && qGreen(beside) > 245 && qBlue(beside) > 245,
             qPrintable(QString::number(beside, 16)));
}

void TestReports::picturesOfOtherKinds_data()
{
    // A picture file of any kind a caller may hand in becomes the page's picture unchanged.
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("pdfColour");

    QImage colour(300, 200, QImage::Format_RGB32);
    colour.fill(Qt::white);
    {
        QPainter p(&colour);
        p.fillRect(20, 20, 100, 60, QColor(200, 40, 10));
        p.setPen(QPen(Qt::black, 3));
        p.drawLine(0, 199, 299, 0);
        p.drawEllipse(150, 50, 120, 120);
    }
    const QImage grey = colour.convertToFormat(QImage::Format_Grayscale8);
    QImage seeThrough(300, 200, QImage::Format_ARGB32);
    seeThrough.fill(Qt::transparent);
    QPainter(&seeThrough).fillRect(50, 50, 100, 100, QColor(0, 0, 255, 128));

    QTest::newRow("grey PNG") << grey << QStringLiteral("PNG") << QStringLiteral("gray");
    QTest::newRow("colour PNG") << colour << QStringLiteral("PNG") << QStringLiteral("rgb");
    QTest::newRow("palette PNG") << colour.convertToFormat(QImage::Format_Indexed8) << QStringLiteral("PNG")
                                 << QStringLiteral("rgb");
    QTest::newRow("16-bit grey PNG") << colour.convertToFormat(QImage::Format_Grayscale16) << QStringLiteral("PNG")
                                     << QStringLiteral("gray");
    QTest::newRow("PNG with transparency") << seeThrough << QStringLiteral("PNG") << QStringLiteral("rgb");
    QTest::newRow("interlaced PNG") << colour << QStringLiteral("interlaced") << QStringLiteral("rgb");
    QTest::newRow("1-bit PNG") << colour.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither)
                               << QStringLiteral("PNG") << QStringLiteral("gray");
    QTest::newRow("BMP of greys") << grey.convertToFormat(QImage::Format_RGB32) << QStringLiteral("BMP")
                                  << QStringLiteral("gray");
}

void TestReports::picturesOfOtherKinds()
{
    QFETCH(QImage, picture);
    QFETCH(QString, format);
    QFETCH(QString, pdfColour);

    QString file = out(QStringLiteral("picture.") + format.toLower());
    if (format == QStringLiteral("interlaced")) {
        QVERIFY(picture.save(out(QStringLiteral("plain.png"))));
        file = out(QStringLiteral("interlaced.png"));
        if (runTool(QStringLiteral("convert"), {out(QStringLiteral("plain.png")), QStringLiteral("-interlace"),
                                                QStringLiteral("PNG"), QStringLiteral("PNG24:") + file})
                .exitCode != 0)
            QSKIP("ImageMagick's convert is not installed");
        QFile png(file);
        QVERIFY(png.open(QIODevice::ReadOnly));
        const QByteArray header = png.read(29);
        QCOMPARE(header.at(25), '\2'); // colour type RGB
        QCOMPARE(header.at(28), '\1'); // interlace method Adam7
    } else {
        QVERIFY(picture.save(file, format.toLatin1().constData()));
    }
    const QImage expected = onPaper(QImage(file));
    QVERIFY(!expected.isNull());

    TMarkPainter painter(1);
    const QString pdf = out(QStringLiteral("picture.pdf"));
    QVERIFY(BuildImagePdf({PrepareReport(painter)}, {file}, pdf, QString(), false));
    QCOMPARE(pdfPictureColours(pdf), QStringList{pdfColour});
    const QList<QImage> stored = pdfPictures(pdf);
    QCOMPARE(stored.size(), 1);
    QVERIFY(stored.at(0).convertToFormat(QImage::Format_RGB32) == expected);
    QCOMPARE(pdfPageCount(pdf), 1);
}

void TestReports::unusablePictures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("damaged PNG") << QStringLiteral("damaged");
    QTest::newRow("no picture") << QStringLiteral("text");
    QTest::newRow("missing file") << QStringLiteral("missing");
    QTest::newRow("fewer pictures than pages") << QStringLiteral("fewer");
}

void TestReports::unusablePictures()
{
    QFETCH(QString, kind);
    QImage picture(400, 300, QImage::Format_Grayscale8);
    picture.fill(200);
    QPainter(&picture).fillRect(10, 10, 200, 100, Qt::black);
    const QString file = out(QStringLiteral("page.png"));
    QVERIFY(picture.save(file));
    QStringList files{file};
    int pages = 1;
    QFile edit(file);
    if (kind == QStringLiteral("damaged")) {
        // One byte of the compressed rows changed: the chunk's checksum no longer fits.
        QVERIFY(edit.open(QIODevice::ReadWrite));
        QByteArray bytes = edit.readAll();
        const qsizetype rows = bytes.indexOf("IDAT") + 20;
        bytes[rows] = char(bytes.at(rows) ^ 0x55);
        QVERIFY(edit.seek(0));
        QCOMPARE(edit.write(bytes), bytes.size());
        edit.close();
    } else if (kind == QStringLiteral("text")) {
        QVERIFY(edit.open(QIODevice::WriteOnly));
        edit.write("not a picture\n");
        edit.close();
    } else if (kind == QStringLiteral("missing")) {
        QVERIFY(QFile::remove(file));
    } else {
        pages = 2;
    }

    TMarkPainter painter(pages);
    const QString pdf = out(QStringLiteral("unusable.pdf"));
    QString message;
    try {
        BuildImagePdf({PrepareReport(painter)}, files, pdf, QString(), true);
    } catch (const EAppError& error) {
        message = error.Text();
    }
    QCOMPARE(message, QStringLiteral("產製PDF失敗:無法產製PDF檔案:") + QDir::toNativeSeparators(pdf));
    QVERIFY(!QFileInfo::exists(pdf));
    QVERIFY(m_opened.isEmpty());
}

void TestReports::lockedTarget_data()
{
    QTest::addColumn<QList<int>>("buttons");
    QTest::addColumn<int>("unlockAtCall");
    QTest::addColumn<bool>("written");
    QTest::newRow("cancel at once") << QList<int>{MR::Cancel} << 0 << false;
    QTest::newRow("ok while still open, then cancel") << QList<int>{MR::Ok, MR::Cancel} << 0 << false;
    QTest::newRow("ok while still open, then closed and ok") << QList<int>{MR::Ok, MR::Ok} << 2 << true;
}

void TestReports::lockedTarget()
{
    QFETCH(QList<int>, buttons);
    QFETCH(int, unlockAtCall);
    QFETCH(bool, written);

    // A folder in the file's place cannot be deleted as a file: it stands for a file a viewer holds open.
    const QString pdf = out(QStringLiteral("locked.pdf"));
    QVERIFY(QDir().mkpath(pdf + QStringLiteral("/held")));
    TViewerPrompter prompter;
    prompter.buttons.assign(buttons.begin(), buttons.end());
    prompter.unlockAtCall = unlockAtCall;
    prompter.lockedPath = pdf;
    PrompterScope scope(prompter);

    TMarkPainter painter(1);
    QCOMPARE(ReportToPdf(PrepareReport(painter), pdf, QString()), written);

    const QList<PromptCall> boxes = prompter.messageBoxes();
    QCOMPARE(boxes.size(), buttons.size());
    for (const PromptCall& box : boxes) {
        QCOMPARE(box.text, QStringLiteral("無法存取以下這個檔案:\r\n") + QDir::toNativeSeparators(pdf) +
                               QStringLiteral("\r\n提醒您！請先關閉前次開啟的PDF檔，關閉後再點選ok鍵，以利繼續作業。"));
        QCOMPARE(box.caption, kInfoCaption);
        QCOMPARE(box.flags & MB::ButtonMask, unsigned(MB::OkCancel));
    }
    QCOMPARE(QFileInfo(pdf).isFile(), written);
    QCOMPARE(m_opened, written ? QStringList{pdf} : QStringList());
    QVERIFY(pictureFolderEmpty());
}

void TestReports::errorListPages_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<int>>("bandsPerPage");

    // The list is set in 標楷體 13 px (3.44 mm); a line takes 1.0 to 1.2 times that, so the 277 mm between
    // the margins hold 67 to 80 lines, one of them the page number, and 200 lines fill two pages and part
    // of a third.
    const QString squares = QStringLiteral("■■■■■");
    QTest::newRow("one line") << QStringList{squares} << QList<int>{1};
    QTest::newRow("200 lines") << errorLines(200, squares) << QList<int>{-1, -1, -1};
    // 80 squares (275 mm) do not fit into the 189 mm text width: the line continues below.
    QTest::newRow("long line wraps") << QStringList{QString(80, QChar(0x25A0))} << QList<int>{2};
}

void TestReports::errorListPages()
{
    QFETCH(QStringList, lines);
    QFETCH(QList<int>, bandsPerPage);

    TQRVeriErrLst report;
    // Mixed line ends, as the window's text has them.
    report.SetErrData(lines.join(QStringLiteral("\r")) + QStringLiteral("\r\n"));
    report.QRSubDetail1BeforePrint();
    const QString pdf = out(QStringLiteral("list.pdf"));
    QVERIFY(ReportToPdf(PrepareReport(report), pdf, QString(), false));

    QCOMPARE(pdfPageCount(pdf), int(bandsPerPage.size()));
    const int dpi = 100;
    int total = 0;
    QList<int> bands;
    for (int page = 1; page <= bandsPerPage.size(); ++page) {
        const QImage image = renderPage(pdf, page, dpi);
        QCOMPARE(image.size(), QSize(827, 1170));
        // Everything stays inside the 10 mm margins.
        const QRectF ink = inkBoxMm(image, dpi);
        QVERIFY2(ink.left() >= 9.9 && ink.top() >= 9.9 && ink.right() <= 200.1 && ink.bottom() <= 287.1,
                 qPrintable(QStringLiteral("page %1 ink %2,%3 to %4,%5")
                                .arg(page)
                                .arg(ink.left())
                                .arg(ink.top())
                                .arg(ink.right())
                                .arg(ink.bottom())));
        // The page number at the foot is a band of its own below the list.
        QVERIFY2(darkest(image, QRectF(80, 281, 50, 6), dpi) < 60, qPrintable(QStringLiteral("page %1").arg(page)));
        bands.append(countBands(image, 5, 205, dpi) - 1);
        total += bands.last();
    }
    int expectedTotal = 0;
    for (qsizetype i = 0; i < bandsPerPage.size(); ++i) {
        if (bandsPerPage.at(i) >= 0)
            QCOMPARE(bands.at(i), bandsPerPage.at(i));
        expectedTotal += bandsPerPage.at(i) >= 0 ? bandsPerPage.at(i) : 0;
    }
    if (bandsPerPage.contains(-1)) {
        // Every line is printed once: full pages of equal length, the rest on the last one.
        QCOMPARE(total, int(lines.size()));
        QCOMPARE(bands.at(0), bands.at(1));
        QVERIFY(bands.at(0) >= 67 && bands.at(0) <= 80);
        QCOMPARE(bands.at(2), int(lines.size()) - 2 * bands.at(0));
    } else {
        QCOMPARE(total, expectedTotal);
    }
}

void TestReports::errorListHeadingAndPageNumbers()
{
    // The list as the error list window frames it: heading, 200 findings, footer.
    ErrorListHeading heading{QStringLiteral("12345675"), QStringLiteral(".X01"), QStringLiteral("114"), 115, 0, 0, 415,
                             QStringLiteral("1151221")};
    const QString body = errorLines(200, QStringLiteral("                        第 0000013  行  「投資類別」欄位空白"))
                             .join(QStringLiteral("\r\n"));
    const QString text = ComposeErrorList(body, QStringLiteral("2"), 200, heading);
    const QStringList textLines = text.split(QStringLiteral("\r\n"));
    const int headingLines = 10; // the empty first line down to the second "=" rule
    QVERIFY(textLines.at(headingLines - 1).trimmed().startsWith(u'='));

    TQRVeriErrLst report;
    report.SetErrData(text);
    report.QRSubDetail1BeforePrint();
    const int pages = report.PageCount();
    QVERIFY(pages >= 3);
    QStringList listed;
    QList<QPointF> firstHeading;
    double titleTop = 0;
    for (int page = 0; page < pages; ++page) {
        const QList<TQRVeriErrLst::TPrintedLine> lines = report.PageLines(page);
        auto find = [&](const QString& start) {
            for (const TQRVeriErrLst::TPrintedLine& line : lines)
                if (line.text.trimmed().startsWith(start))
                    return line;
            return TQRVeriErrLst::TPrintedLine{};
        };
        // The title on one line, centred; the version on the file's line, flush right; the date flush right.
        const TQRVeriErrLst::TPrintedLine title = find(QStringLiteral("１１４年度"));
        QCOMPARE(title.text, textLines.at(1).trimmed());
        titleTop = title.topLeftMm.y();
        const double titleWidth = ReportTextWidthMm(title.text, report.TextFont());
        QVERIFY2(qAbs(title.topLeftMm.x() + titleWidth / 2 - 104.5) < 0.1,
                 qPrintable(QStringLiteral("%1 %2").arg(title.topLeftMm.x()).arg(titleWidth)));
        const TQRVeriErrLst::TPrintedLine file = find(QStringLiteral("媒申檔案："));
        const TQRVeriErrLst::TPrintedLine version = find(QStringLiteral("版本："));
        QCOMPARE(version.text, QStringLiteral("版本：115.00 0000415"));
        QCOMPARE(version.topLeftMm.y(), file.topLeftMm.y());
        QVERIFY(qAbs(version.topLeftMm.x() + ReportTextWidthMm(version.text, report.TextFont()) - 199) < 0.01);
        const TQRVeriErrLst::TPrintedLine date = find(QStringLiteral("列印日期："));
        QCOMPARE(date.text, QStringLiteral("列印日期：115/12/21"));
        QVERIFY(date.topLeftMm.y() > file.topLeftMm.y());
        // The same heading in the same places on every page.
        QList<QPointF> places;
        for (int i = 0; i < 9; ++i)
            places.append(lines.at(i).topLeftMm);
        if (page == 0)
            firstHeading = places;
        QCOMPARE(places, firstHeading);
        // The page number last, centred at the foot.
        const TQRVeriErrLst::TPrintedLine foot = lines.last();
        QCOMPARE(foot.text, QStringLiteral("第 %1 頁 / 共 %2 頁").arg(page + 1).arg(pages));
        QVERIFY(foot.topLeftMm.y() > 280 && foot.topLeftMm.y() < 287);
        QVERIFY(qAbs(foot.topLeftMm.x() + ReportTextWidthMm(foot.text, report.TextFont()) / 2 - 104.5) < 0.1);
        // What lies between heading and foot is the list's own text.
        qsizetype firstBody = 0;
        while (firstBody < lines.size() &&
               !lines.at(firstBody).text.trimmed().startsWith(QStringLiteral("檔案資料內容")))
            ++firstBody;
        firstBody += 2; // and the rule below it
        for (qsizetype i = firstBody; i < lines.size() - 1; ++i)
            listed.append(lines.at(i).text);
    }
    QStringList expected = textLines.mid(headingLines);
    expected.removeLast(); // the final line end
    for (QString& line : expected)
        while (line.endsWith(u' '))
            line.chop(1);
    // Line for line, but for the closing sentence, which wraps at the text width.
    QCOMPARE(listed.mid(0, expected.size() - 1), expected.mid(0, expected.size() - 1));
    QCOMPARE(listed.mid(expected.size() - 1).join(QString()), expected.last());

    // As printed: every page's heading exactly as on the first; only the page number differs at the foot.
    const QString pdf = out(QStringLiteral("heading.pdf"));
    QVERIFY(ErrLstToPdf(text, pdf, false));
    QCOMPARE(pdfPageCount(pdf), pages);
    // Black on white only: every page picture is stored at one bit a pixel.
    const ToolResult images = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    const QStringList rows = images.output.split(u'\n', Qt::SkipEmptyParts).mid(2);
    QCOMPARE(rows.size(), pages);
    for (const QString& row : rows)
        QCOMPARE(row.simplified().split(u' ').value(7), QStringLiteral("1"));
    const int dpi = 100;
    const QImage first = renderPage(pdf, 1, dpi), second = renderPage(pdf, 2, dpi), last = renderPage(pdf, pages, dpi);
    const QRectF headingArea(0, 0, 210, report.PageLines(1).at(9).topLeftMm.y() + 3);
    QVERIFY(darkest(first, headingArea, dpi) < 60);
    QCOMPARE(pixelRect(headingArea, dpi).height() > 0, true);
    for (const QImage* page : {&second, &last}) {
        const QRect r = pixelRect(headingArea, dpi);
        QVERIFY(page->copy(r) == first.copy(r));
        QVERIFY(darkest(*page, QRectF(80, 281, 50, 6), dpi) < 60);
    }
    // The title fits the width: one row of ink, centred between the margins.
    const QRectF titleRow(0, titleTop, 210, 3.4);
    const QImage titleInk = first.copy(pixelRect(titleRow, dpi));
    const QRectF titleBox = inkBoxMm(titleInk, dpi);
    QVERIFY(qAbs(titleBox.center().x() - 104.5) < 1);
    QVERIFY(titleBox.left() > 20 && titleBox.right() < 190);
}

void TestReports::progressAndCancel_data()
{
    QTest::addColumn<int>("cancelAtUpdate"); // 0: never
    QTest::addColumn<bool>("written");
    QTest::newRow("not cancelled") << 0 << true;
    QTest::newRow("cancelled at the first page") << 1 << false;
    QTest::newRow("cancelled at page 3") << 3 << false;
    // After the last page is drawn the file is still being written: a cancel then stops that too.
    QTest::newRow("cancelled while writing") << 6 << false;
}

void TestReports::progressAndCancel()
{
    QFETCH(int, cancelAtUpdate);
    QFETCH(bool, written);
    const auto updates = [this] {
        QStringList texts;
        for (const PromptCall& call : m_prompter.calls())
            if (call.kind == QStringLiteral("waitUpdate"))
                texts.append(call.text);
        return texts;
    };
    int polls = 0;
    m_prompter.cancelWait = [&] {
        // Asked after every page update and again for every page while the file is written.
        ++polls;
        return cancelAtUpdate > 0 && polls >= cancelAtUpdate;
    };
    TMarkPainter painter(5);
    const QString pdf = out(QStringLiteral("progress.pdf"));
    const bool result = ReportToPdf(PrepareReport(painter), pdf, QString());
    m_prompter.cancelWait = nullptr;

    QCOMPARE(result, written);
    QCOMPARE(QFileInfo::exists(pdf), written);
    QVERIFY(pictureFolderEmpty());
    QCOMPARE(QDir(out(QString())).entryList(QDir::Files | QDir::Hidden),
             written ? QStringList{QStringLiteral("progress.pdf")} : QStringList());
    QCOMPARE(m_opened, written ? QStringList{pdf} : QStringList());
    QVERIFY(m_prompter.messageBoxes().isEmpty()); // a cancel is no error
    QStringList expected;
    for (int page = 1; page <= (cancelAtUpdate > 0 ? std::min(cancelAtUpdate, 5) : 5); ++page)
        expected.append(QStringLiteral("產製 PDF 第 %1 / 5 頁…").arg(page));
    QCOMPARE(updates(), expected);
    QCOMPARE(m_prompter.calls().last().kind, QStringLiteral("closeWait"));
    if (written)
        QCOMPARE(pdfPageCount(pdf), 5);
}

void TestReports::olderFileKeptUntilReplaced()
{
    // Whoever looks while the new PDF is made (a viewer, another run) finds the older file whole.
    const QString pdf = out(QStringLiteral("replaced.pdf"));
    const QByteArray older = "%PDF-1.7 the older file";
    QVERIFY(QDir().mkpath(out(QString())));
    {
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(older), older.size());
    }
    int polls = 0;
    int olderSeen = 0;
    m_prompter.cancelWait = [&] {
        ++polls;
        QFile file(pdf);
        olderSeen += file.open(QIODevice::ReadOnly) && file.readAll() == older;
        return false;
    };
    TMarkPainter painter(3);
    const bool written = ReportToPdf(PrepareReport(painter), pdf, QString());
    m_prompter.cancelWait = nullptr;
    QVERIFY(written);
    QVERIFY(polls >= 6); // every page made, and every page written
    QCOMPARE(olderSeen, polls);
    QCOMPARE(pdfPageCount(pdf), 3);
    QVERIFY(m_prompter.messageBoxes().isEmpty());
}

void TestReports::noViewerSaysWhereTheFileIs()
{
    Platform::SetOpenOverride([](const QString&) { return false; });
    TMarkPainter painter(1);
    const QString pdf = out(QStringLiteral("no viewer.pdf"));
    const bool result = ReportToPdf(PrepareReport(painter), pdf, QString());
    Platform::SetOpenOverride(m_opener);
    QVERIFY(result);
    QVERIFY(QFileInfo::exists(pdf));
    const QList<PromptCall> boxes = m_prompter.messageBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().kind, QStringLiteral("info"));
    QVERIFY2(boxes.first().text.endsWith(QStringLiteral("\r\n") + QDir::toNativeSeparators(pdf)),
             qPrintable(boxes.first().text));
}

void TestReports::printErrLstWritesUnderUploadFolder()
{
    const QString expected = GetUploadPath() + QStringLiteral("ErrLst/114/12345675-錯誤清單.pdf");
    QVERIFY(expected.startsWith(InstallationRoot() + QStringLiteral("/UpLoad/")));

    QCOMPARE(printErrLst(QStringLiteral("\r\n　錯誤清單\r\n"), QStringLiteral("12345675")), expected);
    QCOMPARE(m_opened, QStringList{expected});
    const ToolResult info = runTool(QStringLiteral("pdfinfo"), {expected});
    QCOMPARE(info.exitCode, 0); // no opening password
    QVERIFY(info.output.contains(QStringLiteral("print:yes copy:no change:no addNotes:no algorithm:AES-256")));
    QCOMPARE(pdfPageCount(expected), 1);

    // Printing again replaces the file.
    QCOMPARE(printErrLst(errorLines(150, QStringLiteral("E001 錯誤")).join(QStringLiteral("\r\n")),
                         QStringLiteral("12345675")),
             expected);
    QCOMPARE(pdfPageCount(expected), 3);
    QCOMPARE(QDir(QFileInfo(expected).absolutePath()).entryList(QDir::Files),
             QStringList{QFileInfo(expected).fileName()});
    QVERIFY(pictureFolderEmpty());
}

void TestReports::printErrLstRefusesPathInNumber()
{
    for (const QString& ban : {QStringLiteral("../12345675"), QStringLiteral("a\\b"), QString()}) {
        bool raised = false;
        try {
            printErrLst(QStringLiteral("x"), ban);
        } catch (const EAppError&) {
            raised = true;
        }
        QVERIFY2(raised, qPrintable(ban));
    }
    QVERIFY(m_opened.isEmpty());
}

QTEST_MAIN(TestReports)
#include "TestReports.moc"
