#pragma once
// Shared by the form tests: a temporary installation tree, filing files built in code, the poppler and
// qpdf tools, and comparisons of rendered page regions in millimetres.
#include "HostTool.h"
#include "reports/PreparedReport.h"
#include "reports/ReportPdf.h"
#include "services/AppError.h"
#include "services/Encrypts.h"
#include "services/Platform.h"
#include "services/StartupSettings.h"
#include "services/TAXCom.h"
#include "services/VerifyLIB.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>

namespace FormTest {

struct ToolResult
{
    int exitCode = -1;
    QString output;
};

inline ToolResult RunTool(const QString& program, const QStringList& arguments,
                          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    const HostTool::Result result = HostTool::Run(program, arguments, environment);
    return {result.exitCode, result.output};
}

inline int PdfPageCount(const QString& pdf, const QString& password = {})
{
    QStringList args;
    if (!password.isEmpty())
        args << QStringLiteral("-upw") << password;
    const ToolResult info = RunTool(QStringLiteral("pdfinfo"), args << pdf);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"), QRegularExpression::MultilineOption)
            .match(info.output);
    return info.exitCode == 0 && match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Page `page` (from 1) rendered by poppler at `dpi`, in grey levels.
inline QImage RenderPage(const QString& pdf, int page, int dpi, const QString& password = {})
{
    const QString prefix = QFileInfo(pdf).absolutePath() + QStringLiteral("/render-%1").arg(page);
    QStringList args{QStringLiteral("-r"),          QString::number(dpi),  QStringLiteral("-f"),
                     QString::number(page),         QStringLiteral("-l"),  QString::number(page),
                     QStringLiteral("-singlefile"), QStringLiteral("-png")};
    if (!password.isEmpty())
        args << QStringLiteral("-upw") << password;
    if (RunTool(QStringLiteral("pdftoppm"), args << pdf << prefix).exitCode != 0)
        return {};
    QImage image(prefix + QStringLiteral(".png"));
    QFile::remove(prefix + QStringLiteral(".png"));
    return image.convertToFormat(QImage::Format_Grayscale8);
}

inline constexpr int kDpi = 150;

inline QRect PixelRect(const QRectF& mm, int dpi = kDpi)
{
    const double k = dpi / 25.4;
    return QRectF(mm.x() * k, mm.y() * k, mm.width() * k, mm.height() * k).toAlignedRect();
}

// Pixels inside the region whose grey levels differ by more than 64.
inline int DifferingPixels(const QImage& a, const QImage& b, const QRectF& mm, int dpi = kDpi)
{
    const QRect r = PixelRect(mm, dpi).intersected(a.rect()).intersected(b.rect());
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* rowA = a.constScanLine(y);
        const uchar* rowB = b.constScanLine(y);
        for (int x = r.left(); x <= r.right(); ++x)
            count += qAbs(int(rowA[x]) - int(rowB[x])) > 64 ? 1 : 0;
    }
    return count;
}

// Pixels darker than 128 inside the region.
inline int InkPixels(const QImage& image, const QRectF& mm, int dpi = kDpi)
{
    const QRect r = PixelRect(mm, dpi).intersected(image.rect());
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = r.left(); x <= r.right(); ++x)
            count += row[x] < 128 ? 1 : 0;
    }
    return count;
}

// The bounding box, in millimetres, of the ink (grey below 128) inside the region; empty without ink.
inline QRectF InkBoxMm(const QImage& image, const QRectF& mm, int dpi = kDpi)
{
    const QRect r = PixelRect(mm, dpi).intersected(image.rect());
    QRect box;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = r.left(); x <= r.right(); ++x)
            if (row[x] < 128)
                box |= QRect(x, y, 1, 1);
    }
    const double k = 25.4 / dpi;
    return box.isNull() ? QRectF() : QRectF(box.x() * k, box.y() * k, box.width() * k, box.height() * k);
}

// Centres, in millimetres, of the vertical rules crossing the whole band [topMm, bottomMm] between leftMm
// and rightMm: runs of pixel columns that are dark over at least nine tenths of the band.
inline QList<double> VerticalRulesMm(const QImage& image, double topMm, double bottomMm, double leftMm, double rightMm,
                                     int dpi = kDpi)
{
    const QRect r = PixelRect(QRectF(leftMm, topMm, rightMm - leftMm, bottomMm - topMm), dpi).intersected(image.rect());
    QList<double> rules;
    int runStart = -1;
    for (int x = r.left(); x <= r.right() + 1; ++x) {
        int dark = 0;
        for (int y = r.top(); x <= r.right() && y <= r.bottom(); ++y)
            dark += image.constScanLine(y)[x] < 128 ? 1 : 0;
        const bool rule = x <= r.right() && dark * 10 >= r.height() * 9;
        if (rule && runStart < 0)
            runStart = x;
        if (!rule && runStart >= 0) {
            rules.append((runStart + x) / 2.0 * 25.4 / dpi);
            runStart = -1;
        }
    }
    return rules;
}

// The bounding box, in millimetres, of the pixels where two pages differ, ignoring the given regions.
inline QRectF DifferenceOutside(const QImage& a, const QImage& b, const QList<QRectF>& allowedMm, int dpi = kDpi)
{
    QList<QRect> allowed;
    for (const QRectF& mm : allowedMm)
        allowed.append(PixelRect(mm, dpi));
    QRect box;
    for (int y = 0; y < qMin(a.height(), b.height()); ++y) {
        const uchar* rowA = a.constScanLine(y);
        const uchar* rowB = b.constScanLine(y);
        for (int x = 0; x < qMin(a.width(), b.width()); ++x) {
            if (qAbs(int(rowA[x]) - int(rowB[x])) <= 64)
                continue;
            bool inside = false;
            for (const QRect& r : allowed)
                inside = inside || r.contains(x, y);
            if (!inside)
                box |= QRect(x, y, 1, 1);
        }
    }
    const double k = 25.4 / dpi;
    return box.isNull() ? QRectF() : QRectF(box.x() * k, box.y() * k, box.width() * k, box.height() * k);
}

// A page painted by a function, for reference pictures drawn the way the forms draw their items.
class TFunctionPainter : public TReportPainter
{
public:
    explicit TFunctionPainter(std::function<void(QPainter&)> paint) : m_paint(std::move(paint)) {}
    int PageCount() override { return 1; }
    void PaintPage(QPainter& painter, int) override { m_paint(painter); }

private:
    std::function<void(QPainter&)> m_paint;
};

// Page 1 of a prepared report, through the PDF output and poppler, as the user sees it.
inline QImage RenderPrepared(const TPreparedReport& report, const QString& folder, const QString& name)
{
    const QString pdf = folder + u'/' + name + QStringLiteral(".pdf");
    if (!ReportToPdf(report, pdf, QString(), false))
        return {};
    return RenderPage(pdf, 1, kDpi);
}

// The sample filing's header card with some pieces replaced (piece 0 is R_01).
inline QString HeaderCard(const QHash<int, QString>& replace = {})
{
    QStringList pieces = QStringLiteral("12345675|A000000|益隆印刷電路板有限公司|N|01|1|1|會計部|邱慧|蕭柏|04-33749548|"
                                        "彰化縣鹿港鎮工業大道50號19樓|04-33749549")
                             .split(u'|');
    for (auto it = replace.cbegin(); it != replace.cend(); ++it)
        pieces[it.key()] = it.value();
    return pieces.join(u'|');
}

inline QString EquipmentRow(int number)
{
    return QStringLiteral(
               "12345675|%1|1|3700|2|靜電集塵器|5|套|1130121|1130515|1130619|1130707|高市環局空字第1131807264號|"
               "2|48814000|5|2440700|1269164|503760|0|667776|113|117|114")
        .arg(number, 7, 10, QChar(u'0'));
}

inline QString AmountRow(int number)
{
    return QStringLiteral("12345675|%1|2|2900|1|919700|124600|532300|1442800|419600|2|0|73514|207597|634832|184624|3|"
                          "625396|25032|0|646374|176232|4|294304|26054|324703|161594|58744")
        .arg(number, 7, 10, QChar(u'0'));
}

inline QString WriteFiling(const QString& path, const QStringList& lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    return path;
}

// An installation tree in a temporary folder, with its own registry file, and the tax-office table
// enciphered from the given rows into the program folder.
struct TInstallation
{
    QTemporaryDir root;
    QString bin;

    bool Setup(const QStringList& officeRows)
    {
        if (!root.isValid())
            return false;
        bin = root.path() + QStringLiteral("/Zelmar/ZAD/BIN");
        QDir().mkpath(bin + QStringLiteral("/Temp"));
        QDir().mkpath(root.path() + QStringLiteral("/Zelmar/ZAD/Temp"));
        Platform::SetExecutablePathOverride(bin + QStringLiteral("/Quarnel"));
        Platform::SetRegistryFileOverride(root.path() + QStringLiteral("/registry.ini"));
        TStartupSettings& settings = MutableStartupSettings();
        settings.WorkPath = WorkFolder();
        settings.SystemId = QStringLiteral("x01");
        settings.DataYear = QStringLiteral("114");
        return WriteOfficeTable(officeRows);
    }

    bool WriteOfficeTable(const QStringList& officeRows)
    {
        const QString plain = bin + QStringLiteral("/TaxAdd.csv");
        QFile file(plain);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write((officeRows.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
        file.close();
        CryptFile(plain, bin + QStringLiteral("/TaxAdd.dat"), SettingsFilePassword(), kCryptEncrypt, TTaxType::SVC);
        return QFileInfo::exists(bin + QStringLiteral("/TaxAdd.dat"));
    }

    ~TInstallation()
    {
        Platform::SetRegistryFileOverride({});
        Platform::SetExecutablePathOverride({});
    }
};

} // namespace FormTest
