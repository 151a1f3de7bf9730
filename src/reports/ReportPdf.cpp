#include "ReportPdf.h"

#include "PagePicture.h"
#include "PdfAssembly.h"
#include "services/AppError.h"
#include "services/CommandEdge.h"
#include "services/Parallel.h"
#include "services/Platform.h"
#include "services/Prompter.h"
#include "services/RunScratch.h"
#include "services/StartupSettings.h"
#include "services/TAXFunSys.h"
#include "services/UserFile.h"
#include "services/VerifyLIB.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QSet>
#include <algorithm>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kRenderScale = 3;
// Pages drawn at the same time.
constexpr int kMaxCanvases = 4;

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

QPageLayout reportPageLayout(const TPreparedReport& report)
{
    QString sizeText = PaperSizeName(report.PaperSize);
    if (report.Orientation == TPageOrientation::Landscape)
        sizeText += QStringLiteral(" Landscape");
    return pageLayoutFromText(sizeText);
}

// Thrown when the user cancels in the wait window; it is not an error.
struct TPdfCancelled
{
};

// The wait window while the pages are made: which page, and a 取消 button.
class TPdfWait
{
public:
    explicit TPdfWait(int total) : m_total(total)
    {
        CurrentPrompter().showWait(text(1));
        CurrentPrompter().setWaitCancellable(true);
    }
    ~TPdfWait()
    {
        CurrentPrompter().setWaitCancellable(false);
        CurrentPrompter().closeWait();
    }
    TPdfWait(const TPdfWait&) = delete;
    TPdfWait& operator=(const TPdfWait&) = delete;

    // Before page `number` (from 1) is made; throws TPdfCancelled when the user asked to stop.
    void Page(int number)
    {
        CurrentPrompter().updateWait(text(number));
        Poll();
    }
    // Lets the window repaint and answer; throws TPdfCancelled when the user asked to stop.
    void Poll()
    {
        CurrentPrompter().processEvents();
        if (CurrentPrompter().waitCancelled())
            throw TPdfCancelled{};
    }

private:
    QString text(int number) const { return QStringLiteral("產製 PDF 第 %1 / %2 頁…").arg(number).arg(m_total); }
    int m_total;
};

// Where a written page picture keeps its rows.
struct TWrittenPicture
{
    QString file;
    size_t rows = 0;
    quint32 crc = 0;
};

// The rows of a page picture this call wrote, read back as they are (nothing is decoded); a file that
// changed meanwhile is refused.
std::string writtenRows(const TWrittenPicture& picture, const QString& fileName)
{
    QFile file(picture.file);
    std::string rows(picture.rows, '\0');
    if (!file.open(QIODevice::ReadOnly) || !file.seek(kPngRowsOffset) ||
        file.read(rows.data(), qint64(rows.size())) != qint64(rows.size()) || PngRowsChunkCrc(rows) != picture.crc)
        RaiseAppError(cannotMakePdf(fileName));
    return rows;
}

// Writes the assembled document; every error becomes "產製PDF失敗:...", a cancel stays a cancel.
void writeAssembly(TPdfAssembly& assembly, const QString& fileName, const QString& password)
{
    try {
        QString problem;
        if (assembly.PageCount() == 0)
            RaiseAppError(cannotMakePdf(fileName));
        if (!assembly.Write(fileName, password, problem))
            RaiseAppError(cannotMakePdf(fileName) + QStringLiteral("：") + problem);
        if (!QFileInfo::exists(fileName))
            RaiseAppError(cannotMakePdf(fileName));
    } catch (const TPdfCancelled&) {
        throw;
    } catch (const EAppError& error) {
        RaiseAppError(QStringLiteral("產製PDF失敗:") + error.Text());
    } catch (const std::bad_alloc&) {
        RaiseAppError(QStringLiteral("產製PDF失敗:") + OutOfMemoryMessage(fileName));
    } catch (const std::exception& error) {
        RaiseAppError(QStringLiteral("產製PDF失敗:") + QString::fromLocal8Bit(error.what()));
    }
}

// Opens the written file in the default program; without one, says where the file is.
void openWritten(const QString& fileName)
{
    if (!Platform::OpenInDefaultProgram(fileName))
        ShowInfoMsg(QStringLiteral("PDF 檔案已產製，但無法以預設程式開啟，檔案存放於：\r\n") +
                    QDir::toNativeSeparators(fileName));
}

// Removes the page pictures and their folder when the call ends, whatever way it ends.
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
        RunScratch::Remove(folder);
    }
};

// Writes one page picture whole; a failure names the folder and the cause.
void writePicture(const QString& name, const std::string& png)
{
    QString problem;
    if (png.empty())
        RaiseAppError(QStringLiteral("產製PDF失敗:無法寫入檔案:") + QDir::toNativeSeparators(name));
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        problem = FolderWriteFailure(name, WriteFailureCause(name, Platform::LastSystemError()));
    } else {
        for (qint64 written = 0; written < qint64(png.size());) {
            const qint64 n = file.write(png.data() + written, qint64(png.size()) - written);
            if (n <= 0) {
                const int error = Platform::LastSystemError();
                problem = FolderWriteFailure(name, error == 0 && file.error() == QFileDevice::ResourceError
                                                       ? QStringLiteral("磁碟空間不足")
                                                       : WriteFailureCause(name, error));
                break;
            }
            written += n;
        }
    }
    if (!problem.isEmpty())
        RaiseAppError(QStringLiteral("產製PDF失敗:無法寫入檔案:") + QDir::toNativeSeparators(name) +
                      QStringLiteral("：") + problem);
}

} // namespace

QString PagePictureFolder()
{
    // Runs side by side each write "testPDF_00001.png": every run has a folder of its own, held by its lock.
    const QString folder = RunScratch::RunFolder(PagePictureRoot(), QStringLiteral("run"));
    if (folder.isEmpty()) {
        const QString root = PagePictureRoot();
        const std::optional<QString> cause = Platform::FolderWriteProblem(root);
        RaiseAppError(QStringLiteral("產製PDF失敗:無法建立目錄:") + QDir::toNativeSeparators(root) +
                      (cause ? QStringLiteral("（") + *cause + QStringLiteral("）") : QString()));
    }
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
    // The older file stays until the new one is complete; only one that cannot be replaced (open in a viewer) is
    // asked about.
    ClearReadOnly(FileName);
    while (!Platform::CanReplaceFile(FileName)) {
        if (!AskOkCancel(QStringLiteral("無法存取以下這個檔案:\r\n") + QDir::toNativeSeparators(FileName) +
                         QStringLiteral("\r\n提醒您！請先關閉前次開啟的PDF檔，關閉後再點選ok鍵，以利繼續作業。")))
            return false;
        ClearReadOnly(FileName);
    }

    const QString folder = PagePictureFolder();
    ForceDirs(folder);
    PictureFolderGuard guard{folder};

    int total = 0;
    for (const TPreparedReport& report : list)
        total += report.PageCount();

    try {
        TPdfWait wait(total);
        // Each page is drawn, kept as its compressed rows, written as its picture file and freed before
        // the next: memory holds one page whatever the length of the report.
        std::vector<TWrittenPicture> written;
        written.reserve(size_t(total));
        QSet<QString> names;
        TPdfAssembly assembly([&](int index) {
            wait.Poll();
            return writtenRows(written.at(size_t(index)), FileName);
        });
        // A few pages are drawn side by side, each on its own canvas, while the finished ones are written
        // in page order. The number of canvases bounds the memory (one A4 canvas is 32 MB).
        std::vector<TPageDrawers::TPageRef> order;
        order.reserve(size_t(total));
        std::vector<int> reportOf;
        reportOf.reserve(size_t(total));
        for (int reportIndex = 0; reportIndex < list.size(); ++reportIndex)
            for (int page = 0; page < list.at(reportIndex).PageCount(); ++page) {
                order.push_back({&list.at(reportIndex), page});
                reportOf.push_back(reportIndex);
            }
        TPageDrawers drawers(order, kRenderScale, std::clamp(Parallel::ThreadCount(), 1, kMaxCanvases));
        for (int index = 0; index < total; ++index) {
            const int reportIndex = reportOf.at(size_t(index));
            const int page = order.at(size_t(index)).page;
            wait.Page(index + 1);
            TPagePicture picture = drawers.Take(index);
            QString name = folder + PagePictureName(reportIndex, page + 1);
            // Report 1 page 11 and report 11 page 1 share a name; never let one page overwrite another.
            for (int n = 1; names.contains(name); ++n)
                name = folder + QFileInfo(PagePictureName(reportIndex, page + 1)).completeBaseName() +
                       QStringLiteral("_%1.png").arg(n);
            names.insert(name);
            writePicture(name, picture.Rows.empty() ? std::string() : PagePicturePng(picture));
            written.push_back({name, picture.Rows.size(), PngRowsChunkCrc(picture.Rows)});
            picture.Rows = std::string();
            assembly.AddPage(reportPageLayout(list.at(reportIndex)), picture);
        }
        writeAssembly(assembly, FileName, Password);
    } catch (const TPdfCancelled&) {
        return false; // nothing is left: the target is only made when complete, the guard takes the pictures
    }
    if (OpenAfter)
        openWritten(FileName);
    return true;
}

bool BuildImagePdf(const QList<TPreparedReport>& list, const QStringList& pictureFiles, const QString& FileName,
                   const QString& Password, bool OpenAfter)
{
    std::vector<TPagePicture> pictures;
    TPdfAssembly assembly([&](int index) { return std::move(pictures.at(size_t(index)).Rows); });
    try {
        for (const TPreparedReport& report : list) {
            const QPageLayout layout = reportPageLayout(report);
            for (int page = 0; page < report.PageCount(); ++page) {
                const qsizetype index = qsizetype(pictures.size());
                QFile file(index < pictureFiles.size() ? pictureFiles.at(index) : QString());
                std::optional<TPagePicture> picture;
                if (index < pictureFiles.size() && file.open(QIODevice::ReadOnly))
                    picture = ReadPagePicture(file.readAll());
                if (!picture)
                    RaiseAppError(QStringLiteral("產製PDF失敗:") + cannotMakePdf(FileName));
                assembly.AddPage(layout, *picture);
                pictures.push_back(std::move(*picture));
            }
        }
    } catch (const std::bad_alloc&) {
        RaiseAppError(QStringLiteral("產製PDF失敗:") + OutOfMemoryMessage(FileName));
    }
    writeAssembly(assembly, FileName, Password);
    if (OpenAfter)
        openWritten(FileName);
    return true;
}
