#include "ReportPdf.h"

#include "services/AppError.h"
#include "services/Platform.h"
#include "services/RunScratch.h"
#include "services/StartupSettings.h"
#include "services/TAXFunSys.h"
#include "services/VerifyLIB.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace {

constexpr int kRenderScale = 3;

QString cannotMakePdf(const QString& fileName)
{
    return QStringLiteral("無法產製PDF檔案:") + QDir::toNativeSeparators(fileName);
}

// The PDF page for a page size text such as "A4" or "A4 Landscape".
QPageLayout pageLayoutFromText(const QString& sizeText)
{
    const bool landscape = sizeText.endsWith(QStringLiteral(" Landscape"));
    const QString name = landscape ? sizeText.chopped(10) : sizeText;
    QPageSize::PageSizeId id = QPageSize::A4;
    if (name == QStringLiteral("A3"))
        id = QPageSize::A3;
    else if (name == QStringLiteral("A5"))
        id = QPageSize::A5;
    else if (name == QStringLiteral("Letter"))
        id = QPageSize::Letter;
    else if (name == QStringLiteral("Legal"))
        id = QPageSize::Legal;
    return QPageLayout(QPageSize(id), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0));
}

// One page picture as the PDF stores it: 8-bit grey or RGB samples, Flate-compressed.
struct PdfImage
{
    int width = 0;
    int height = 0;
    bool grey = false;
    bool pngRows = false; // the rows carry PNG filter bytes (Flate predictor 15)
    std::string data;
};

quint32 bigEndian32(const char* p)
{
    const auto* u = reinterpret_cast<const uchar*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

// The compressed rows of a plain PNG (8-bit grey or RGB, no transparency, not interlaced): a PDF Flate
// stream with the PNG predictor holds the very same bytes, so the picture is stored without being
// decoded and compressed again. Anything else, or a damaged file, gives nothing.
std::optional<PdfImage> pngAsPdfImage(const QByteArray& file)
{
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (file.size() < 8 || std::memcmp(file.constData(), signature, 8) != 0)
        return std::nullopt;
    PdfImage image;
    bool header = false;
    bool ended = false;
    for (qsizetype at = 8; !ended;) {
        if (file.size() - at < 12)
            return std::nullopt;
        const quint32 length = bigEndian32(file.constData() + at);
        if (length > quint32(file.size() - at - 12))
            return std::nullopt;
        const char* type = file.constData() + at + 4;
        const char* data = type + 4;
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(type), length + 4);
        if (crc != bigEndian32(data + length))
            return std::nullopt;
        const std::string_view name(type, 4);
        if (name == "IHDR") {
            if (header || length != 13)
                return std::nullopt;
            const auto* h = reinterpret_cast<const uchar*>(data);
            const quint32 width = bigEndian32(data), height = bigEndian32(data + 4);
            // bit depth 8; colour type 0 (grey) or 2 (RGB); deflate; standard filters; no interlace
            if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff || h[8] != 8 ||
                (h[9] != 0 && h[9] != 2) || h[10] != 0 || h[11] != 0 || h[12] != 0)
                return std::nullopt;
            image.width = int(width);
            image.height = int(height);
            image.grey = h[9] == 0;
            header = true;
        } else if (!header || name == "tRNS" || name == "PLTE") {
            return std::nullopt;
        } else if (name == "IDAT") {
            image.data.append(data, length);
        } else if (name == "IEND") {
            ended = true;
        } else if ((type[0] & 0x20) == 0) {
            return std::nullopt; // a critical chunk this reader does not know
        }
        at += 12 + qsizetype(length);
    }
    if (image.data.empty())
        return std::nullopt;
    image.pngRows = true;
    return image;
}

// Whether every pixel of an RGB32 picture is a grey.
bool isGreyOnly(const QImage& rgb32)
{
    const int width = rgb32.width(), height = rgb32.height();
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb32.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb p = line[x];
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                return false;
        }
    }
    return true;
}

// Row `y` of an RGB32 picture as 8-bit samples: one per pixel for a grey picture, else red, green, blue.
void pictureRow(const QImage& rgb32, int y, bool grey, uchar* out)
{
    const auto* in = reinterpret_cast<const QRgb*>(rgb32.constScanLine(y));
    const int width = rgb32.width();
    if (grey) {
        for (int x = 0; x < width; ++x)
            out[x] = uchar(qRed(in[x]));
        return;
    }
    for (int x = 0; x < width; ++x, out += 3) {
        out[0] = uchar(qRed(in[x]));
        out[1] = uchar(qGreen(in[x]));
        out[2] = uchar(qBlue(in[x]));
    }
}

void appendBigEndian32(std::string& out, quint32 value)
{
    out += char(value >> 24);
    out += char(value >> 16);
    out += char(value >> 8);
    out += char(value);
}

void appendPngChunk(std::string& out, const char* type, const std::string& data)
{
    appendBigEndian32(out, quint32(data.size()));
    const size_t start = out.size();
    out.append(type, 4);
    out += data;
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(out.data() + start),
                            uInt(out.size() - start));
    appendBigEndian32(out, quint32(crc));
}

// An RGB32 page picture as a PNG file, 8-bit grey when `grey` (a page of greys only: lossless, a third
// of the data) and RGB otherwise; empty when zlib fails. Every row uses the "Up" filter and the rows are
// deflated with run-length matching only: on paper pages this is several times faster than an adaptive
// filter with full matching and gives smaller files.
std::string encodePagePng(const QImage& image, bool grey)
{
    const int width = image.width(), height = image.height();
    const size_t rowBytes = size_t(width) * (grey ? 1 : 3);

    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK)
        return {};
    std::string compressed(std::max<size_t>(rowBytes * size_t(height) / 16, 65536), '\0');
    std::vector<uchar> previous(rowBytes, 0), current(rowBytes), filtered(rowBytes + 1);
    filtered[0] = 2; // Up
    int status = Z_OK;
    for (int y = 0; y < height && status == Z_OK; ++y) {
        pictureRow(image, y, grey, current.data());
        for (size_t i = 0; i < rowBytes; ++i)
            filtered[i + 1] = uchar(current[i] - previous[i]);
        current.swap(previous);
        zs.next_in = filtered.data();
        zs.avail_in = uInt(filtered.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            if (compressed.size() - zs.total_out < 16384)
                compressed.resize(compressed.size() * 2);
            zs.next_out = reinterpret_cast<Bytef*>(compressed.data() + zs.total_out);
            zs.avail_out = uInt(compressed.size() - zs.total_out);
            status = deflate(&zs, flush);
        } while (status == Z_OK && (flush == Z_FINISH || zs.avail_in != 0));
    }
    compressed.resize(zs.total_out);
    deflateEnd(&zs);
    if (status != Z_STREAM_END)
        return {};

    std::string header;
    appendBigEndian32(header, quint32(width));
    appendBigEndian32(header, quint32(height));
    header += char(8);            // bit depth
    header += char(grey ? 0 : 2); // grey or RGB
    header += std::string(3, '\0'); // deflate, standard filters, not interlaced
    std::string png("\x89PNG\r\n\x1a\n", 8);
    appendPngChunk(png, "IHDR", header);
    appendPngChunk(png, "IDAT", compressed);
    appendPngChunk(png, "IEND", std::string());
    return png;
}

std::string deflate(const std::string& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  uLong(raw.size()), Z_BEST_SPEED) != Z_OK)
        throw std::runtime_error("zlib");
    out.resize(size);
    return out;
}

// Any other picture: decoded, laid on white paper, stored as grey when it holds greys only.
std::optional<PdfImage> decodedAsPdfImage(const QByteArray& file)
{
    QImage picture = QImage::fromData(file);
    if (picture.isNull())
        return std::nullopt;
    if (picture.hasAlphaChannel()) {
        QImage paper(picture.size(), QImage::Format_RGB32);
        paper.fill(Qt::white);
        QPainter(&paper).drawImage(0, 0, picture);
        picture = paper;
    } else {
        picture = picture.convertToFormat(QImage::Format_RGB32);
    }
    PdfImage image;
    image.width = picture.width();
    image.height = picture.height();
    image.grey = isGreyOnly(picture);
    const size_t rowBytes = size_t(image.width) * (image.grey ? 1 : 3);
    std::string raw(rowBytes * size_t(image.height), '\0');
    for (int y = 0; y < image.height; ++y)
        pictureRow(picture, y, image.grey, reinterpret_cast<uchar*>(raw.data()) + rowBytes * size_t(y));
    image.data = deflate(raw);
    return image;
}

PdfImage loadPicture(const QString& pictureFile, const QString& fileName)
{
    QFile file(pictureFile);
    if (!file.open(QIODevice::ReadOnly))
        RaiseAppError(cannotMakePdf(fileName));
    const QByteArray bytes = file.readAll();
    std::optional<PdfImage> image = pngAsPdfImage(bytes);
    if (!image)
        image = decodedAsPdfImage(bytes);
    if (!image)
        RaiseAppError(cannotMakePdf(fileName));
    return std::move(*image);
}

QPDFObjectHandle imageXObject(QPDF& pdf, const PdfImage& image)
{
    QPDFObjectHandle stream = pdf.newStream();
    QPDFObjectHandle parms = QPDFObjectHandle::newNull();
    if (image.pngRows)
        parms = QPDFObjectHandle::newDictionary({{"/Predictor", QPDFObjectHandle::newInteger(15)},
                                                 {"/Colors", QPDFObjectHandle::newInteger(image.grey ? 1 : 3)},
                                                 {"/BitsPerComponent", QPDFObjectHandle::newInteger(8)},
                                                 {"/Columns", QPDFObjectHandle::newInteger(image.width)}});
    stream.replaceStreamData(image.data, QPDFObjectHandle::newName("/FlateDecode"), parms);
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(image.width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(image.height));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(image.grey ? "/DeviceGray" : "/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    return stream;
}

// A number as QPdfWriter writes it: at most nine digits, the fraction cut off, not rounded.
std::string pdfNumber(double value)
{
    std::string text = value < 0 ? "-" : "";
    value = std::abs(value);
    auto whole = static_cast<unsigned>(value);
    int fraction = static_cast<int>((value - whole) * 1000000000);
    if (fraction == 1000000000) {
        ++whole;
        fraction = 0;
    }
    const std::string digits = std::to_string(whole);
    int places = 9;
    if (whole != 0)
        for (size_t i = 0; i < digits.size(); ++i, --places)
            fraction /= 10;
    text += digits;
    if (fraction != 0 && places > 0) {
        const std::string decimals = std::to_string(fraction);
        text += '.' + std::string(size_t(places) - decimals.size(), '0') + decimals;
    }
    return text;
}

// The picture over the page, placed exactly as QPdfWriter placed it at 300 dpi (the page in whole
// pixels at that resolution, from the top), so that the pages render as they always have.
std::string pageDrawing(const QPageLayout& layout, const PdfImage& image)
{
    constexpr int kResolution = 300;
    const double scale = 72.0 / kResolution;
    const QRect target = layout.fullRectPixels(kResolution);
    const std::string w = std::to_string(image.width), h = std::to_string(image.height);
    return "q\n" + pdfNumber(scale) + " 0 0 " + pdfNumber(-scale) + " 0 " +
           pdfNumber(layout.fullRectPoints().height()) + " cm\n" + pdfNumber(double(target.width()) / image.width) +
           " 0 0 " + pdfNumber(double(target.height()) / image.height) + " 0 0 cm\n" + w + " 0 0 -" + h + " 0 " + h +
           " cm /Im0 Do\nQ\n";
}

// "D:YYYYMMDDHHmmSSZ"
std::string pdfDateNow()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("'D:'yyyyMMddHHmmss'Z'")).toStdString();
}

// One page per picture, the picture drawn over the whole page, then protected. The unprotected
// document never exists as bytes: qpdf encrypts while it writes.
QByteArray buildProtectedPdf(const QList<TPreparedReport>& list, const QStringList& pictureFiles,
                             const QString& fileName, const QString& password)
{
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.emptyPDF();
    QPDFPageDocumentHelper pages(pdf);
    int pageNumber = 1;
    for (const TPreparedReport& report : list) {
        QString sizeText = PaperSizeName(report.PaperSize);
        if (report.Orientation == TPageOrientation::Landscape)
            sizeText += QStringLiteral(" Landscape");
        const QPageLayout layout = pageLayoutFromText(sizeText);
        const QSize points = layout.fullRectPoints().size();
        for (int page = 0; page < report.PageCount(); ++page) {
            if (pageNumber - 1 >= pictureFiles.size())
                RaiseAppError(cannotMakePdf(fileName));
            const PdfImage image = loadPicture(pictureFiles.at(pageNumber - 1), fileName);
            const std::string drawing = pageDrawing(layout, image);
            QPDFObjectHandle pageObject = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary(
                {{"/Type", QPDFObjectHandle::newName("/Page")},
                 {"/MediaBox", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0),
                                                           QPDFObjectHandle::newInteger(0),
                                                           QPDFObjectHandle::newInteger(points.width()),
                                                           QPDFObjectHandle::newInteger(points.height())})},
                 {"/Resources",
                  QPDFObjectHandle::newDictionary(
                      {{"/XObject", QPDFObjectHandle::newDictionary({{"/Im0", imageXObject(pdf, image)}})}})},
                 {"/Contents", pdf.newStream(drawing)}}));
            pages.addPage(QPDFPageObjectHelper(pageObject), false);
            ++pageNumber;
        }
    }
    if (pageNumber == 1) // nothing to write: no pages at all
        RaiseAppError(cannotMakePdf(fileName));

    pdf.getTrailer().replaceKey(
        "/Info", pdf.makeIndirectObject(QPDFObjectHandle::newDictionary(
                     {{"/Creator", QPDFObjectHandle::newUnicodeString(StartupSettings().SystemName.toStdString())},
                      {"/Producer", QPDFObjectHandle::newUnicodeString("qpdf " + QPDF::QPDFVersion())},
                      {"/CreationDate", QPDFObjectHandle::newString(pdfDateNow())}})));

    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // The pictures are compressed already: store them as they are.
    writer.setDecodeLevel(qpdf_dl_none);
    const std::string secret = password.toStdString();
    writer.setR6EncryptionParameters(secret.c_str(), secret.c_str(),
                                     /*allow_accessibility*/ false, /*allow_extract*/ false,
                                     /*allow_assemble*/ false, /*allow_annotate_and_form*/ false,
                                     /*allow_form_filling*/ false, /*allow_modify_other*/ false, qpdf_r3p_full,
                                     /*encrypt_metadata*/ true);
    writer.write();
    const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(out->getBuffer()), static_cast<qsizetype>(out->getSize()));
}

// Removes the page pictures when the call ends, whatever way it ends. Only this run's own folder is touched; the
// folder itself goes when the run ends.
struct PictureFolderGuard
{
    QString folder;
    ~PictureFolderGuard()
    {
        if (folder.isEmpty())
            return;
        try {
            ClearFolderFiles(folder, QStringLiteral("*"));
        } catch (...) {
            // A failed removal was already reported; it must not replace the error being raised.
        }
    }
};

} // namespace

QString PagePictureFolder()
{
    // Runs side by side each write "testPDF_00001.png": every run has a folder of its own, held by its lock.
    const QString folder = RunScratch::RunFolder(PagePictureRoot(), QStringLiteral("run"));
    if (folder.isEmpty())
        RaiseAppError(QStringLiteral("產製PDF失敗:無法建立目錄:") + QDir::toNativeSeparators(PagePictureRoot()));
    return folder;
}

QString PagePictureName(int reportIndex, int pageNumber)
{
    return QStringLiteral("testPDF_000%1%2.png").arg(reportIndex).arg(pageNumber);
}

QString PaperSizeName(TPaperSize size)
{
    switch (size) {
    case TPaperSize::A3:
        return QStringLiteral("A3");
    case TPaperSize::A4:
        return QStringLiteral("A4");
    case TPaperSize::A5:
        return QStringLiteral("A5");
    case TPaperSize::Letter:
        return QStringLiteral("Letter");
    case TPaperSize::Legal:
        return QStringLiteral("Legal");
    }
    return QStringLiteral("A4");
}

bool ReportToPdf(const TPreparedReport& pages, const QString& FileName, const QString& Password, bool OpenAfter,
                 int Scale, int Resolution)
{
    return ReportsToPdf(QList<TPreparedReport>{pages}, FileName, Password, OpenAfter, Scale, Resolution);
}

bool ReportsToPdf(const QList<TPreparedReport>& list, const QString& FileName, const QString& Password, bool OpenAfter,
                  int /*Scale*/, int /*Resolution*/)
{
    DeleteFileForce(FileName);
    while (QFileInfo::exists(FileName)) {
        if (!AskOkCancel(QStringLiteral("無法存取以下這個檔案:\r\n") + QDir::toNativeSeparators(FileName) +
                         QStringLiteral("\r\n提醒您！請先關閉前次開啟的PDF檔，關閉後再點選ok鍵，以利繼續作業。")))
            break;
        DeleteFileForce(FileName);
    }
    if (QFileInfo::exists(FileName))
        return false;

    const QString folder = PagePictureFolder();
    ForceDirs(folder);
    PictureFolderGuard guard{folder};

    QStringList pictureFiles;
    for (int reportIndex = 0; reportIndex < list.size(); ++reportIndex) {
        const TPreparedReport& report = list.at(reportIndex);
        const QSize size = report.PagePixelSize() * kRenderScale;
        for (int page = 0; page < report.PageCount(); ++page) {
            QImage image(size, QImage::Format_RGB32);
            image.fill(Qt::white);
            {
                QPainter painter(&image);
                painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                                       QPainter::SmoothPixmapTransform);
                PaintPreparedPage(painter, report, page, QRectF(QPointF(0, 0), QSizeF(size)));
            }
            QString name = folder + PagePictureName(reportIndex, page + 1);
            // Report 1 page 11 and report 11 page 1 share a name; never let one page overwrite another.
            for (int n = 1; pictureFiles.contains(name); ++n)
                name = folder + QFileInfo(PagePictureName(reportIndex, page + 1)).completeBaseName() +
                       QStringLiteral("_%1.png").arg(n);
            const std::string png = encodePagePng(image, isGreyOnly(image));
            QFile file(name);
            if (png.empty() || !file.open(QIODevice::WriteOnly) ||
                file.write(png.data(), qint64(png.size())) != qint64(png.size()) || !file.flush())
                RaiseAppError(QStringLiteral("產製PDF失敗:無法寫入檔案:") + QDir::toNativeSeparators(name));
            pictureFiles.append(name);
        }
    }
    return BuildImagePdf(list, pictureFiles, FileName, Password, OpenAfter);
}

bool BuildImagePdf(const QList<TPreparedReport>& list, const QStringList& pictureFiles, const QString& FileName,
                   const QString& Password, bool OpenAfter)
{
    try {
        const QByteArray protectedPdf = buildProtectedPdf(list, pictureFiles, FileName, Password);
        QSaveFile file(FileName);
        if (!file.open(QIODevice::WriteOnly) || file.write(protectedPdf) != protectedPdf.size() || !file.commit() ||
            !QFileInfo::exists(FileName))
            RaiseAppError(cannotMakePdf(FileName));
    } catch (const EAppError& error) {
        RaiseAppError(QStringLiteral("產製PDF失敗:") + error.Text());
    } catch (const std::exception& error) {
        RaiseAppError(QStringLiteral("產製PDF失敗:") + QString::fromLocal8Bit(error.what()));
    }
    if (OpenAfter)
        Platform::OpenInDefaultProgram(FileName);
    return true;
}
