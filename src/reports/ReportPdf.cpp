#include "ReportPdf.h"

#include "services/AppError.h"
#include "services/Platform.h"
#include "services/StartupSettings.h"
#include "services/TAXFunSys.h"
#include "services/VerifyLIB.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <memory>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>

namespace {

constexpr int kRenderScale = 3;
constexpr int kPngQuality = 80; // zlib level 1
constexpr int kPdfResolution = 300;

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

// The unprotected PDF, in memory only: it must never reach the disk without its encryption.
QByteArray buildPlainPdf(const QList<TPreparedReport>& list, const QStringList& pictureFiles, const QString& fileName)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(kPdfResolution);
        writer.setCreator(StartupSettings().SystemName);
        QPainter painter;
        int pageNumber = 1;
        for (const TPreparedReport& report : list) {
            QString sizeText = PaperSizeName(report.PaperSize);
            if (report.Orientation == TPageOrientation::Landscape)
                sizeText += QStringLiteral(" Landscape");
            const QPageLayout layout = pageLayoutFromText(sizeText);
            for (int page = 0; page < report.PageCount(); ++page) {
                writer.setPageLayout(layout);
                if (pageNumber == 1) {
                    if (!painter.begin(&writer))
                        RaiseAppError(cannotMakePdf(fileName));
                    // Flate instead of the default JPEG: form lines and small text must stay sharp.
                    painter.setRenderHint(QPainter::LosslessImageRendering);
                } else if (!writer.newPage()) {
                    RaiseAppError(cannotMakePdf(fileName));
                }
                if (pageNumber - 1 >= pictureFiles.size())
                    RaiseAppError(cannotMakePdf(fileName));
                const QImage image(pictureFiles.at(pageNumber - 1));
                if (image.isNull())
                    RaiseAppError(cannotMakePdf(fileName));
                painter.drawImage(QRectF(layout.fullRectPixels(kPdfResolution)), image);
                ++pageNumber;
            }
        }
        if (pageNumber == 1) // nothing to write: no pages at all
            RaiseAppError(cannotMakePdf(fileName));
        if (!painter.end())
            RaiseAppError(cannotMakePdf(fileName));
    }
    return buffer.data();
}

bool IsGreyOnly(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                return false;
        }
    }
    return true;
}

QByteArray protect(const QByteArray& plain, const QString& password)
{
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    // qpdf reads the buffer in place; `plain` outlives the writer.
    pdf.processMemoryFile("report", plain.constData(), static_cast<size_t>(plain.size()));
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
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

// Removes the page pictures when the call ends, whatever way it ends.
struct PictureFolderGuard
{
    QString folder;
    ~PictureFolderGuard()
    {
        try {
            ClearFolderFiles(folder, QStringLiteral("*.*"));
        } catch (...) {
            // A failed removal was already reported; it must not replace the error being raised.
        }
    }
};

} // namespace

QString PagePictureFolder()
{
    QString work = StartupSettings().WorkPath;
    if (work.isEmpty())
        work = WorkFolder();
    QString id = StartupSettings().SystemId;
    if (id.isEmpty())
        id = QStringLiteral("x01");
    return IncludeBackslash(work) + id + QStringLiteral("PDF/");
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
            // A page of greys only is stored as 8-bit grey: lossless, a third of the data to compress.
            if (IsGreyOnly(image))
                image = image.convertToFormat(QImage::Format_Grayscale8);
            // Fast compression: the pictures live only until the PDF is built.
            if (!image.save(name, "PNG", kPngQuality))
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
        const QByteArray plain = buildPlainPdf(list, pictureFiles, FileName);
        const QByteArray protectedPdf = protect(plain, Password);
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
