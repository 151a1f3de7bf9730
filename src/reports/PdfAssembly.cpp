#include "PdfAssembly.h"

#include "PdfProtection.h"
#include "services/StartupSettings.h"
#include "services/UserFile.h"

#include <QDateTime>
#include <cmath>
#include <exception>
#include <map>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>

namespace {

// A number as QPdfWriter writes it: at most nine digits, the fraction cut off, not rounded.
std::string pdfNumber(double value)
{
    std::string text = value < 0 ? "-" : "";
    value = std::abs(value);
    auto whole = static_cast<unsigned>(value);
    int fraction = static_cast<int>((value - whole) * 1000000000);
    // A fraction that comes out as a full unit is carried: its ten digits would not fit nine
    // places, and the unsigned padding length below would wrap.
    if (fraction == 1000000000) {
        ++whole;
        fraction = 0;
    }
    const std::string digits = std::to_string(whole);
    // Each digit of a nonzero whole part takes one of the nine places: 12.0625 starts with the
    // fraction 62500000, its two digits cut that to 625000 with seven places left, and the padding
    // gives 12.0625000.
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
std::string pageDrawing(const QPageLayout& layout, const TPagePicture& picture)
{
    constexpr int kResolution = 300;
    const double scale = 72.0 / kResolution;
    const QRect target = layout.fullRectPixels(kResolution);
    const std::string w = std::to_string(picture.Width), h = std::to_string(picture.Height);
    // The first matrix makes the axes run down from the page's top in 1/300 inch, the second
    // stretches picture pixels over the target, and the third maps the unit square of a PDF image
    // to picture pixels, flipped back upright. The image's top left (0, 1) becomes (0, 0) and so
    // lands on the page's top edge. Width and Height divide here, so neither may be zero.
    return "q\n" + pdfNumber(scale) + " 0 0 " + pdfNumber(-scale) + " 0 " +
           pdfNumber(layout.fullRectPoints().height()) + " cm\n" + pdfNumber(double(target.width()) / picture.Width) +
           " 0 0 " + pdfNumber(double(target.height()) / picture.Height) + " 0 0 cm\n" + w + " 0 0 -" + h + " 0 " + h +
           " cm /Im0 Do\nQ\n";
}

// "D:YYYYMMDDHHmmSSZ"
std::string pdfDateNow()
{
    // UTC, because the closing Z says so.
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("'D:'yyyyMMddHHmmss'Z'")).toStdString();
}

// Hands each picture stream the rows of its page when the writer reaches it.
class TRowsProvider : public QPDFObjectHandle::StreamDataProvider
{
public:
    explicit TRowsProvider(TPdfAssembly::TRowsSource source) : m_source(std::move(source)) {}
    void Expect(QPDFObjGen stream, int index) { m_pages[stream] = index; }
    void provideStreamData(QPDFObjGen const& og, Pipeline* pipeline) override
    {
        const auto page = m_pages.find(og);
        if (page == m_pages.end())
            throw std::logic_error("picture stream without a page");
        std::string rows = m_source(page->second);
        pipeline->write(reinterpret_cast<const unsigned char*>(rows.data()), rows.size());
        pipeline->finish();
    }

private:
    TPdfAssembly::TRowsSource m_source;
    std::map<QPDFObjGen, int> m_pages;
};

// The writer's output into a file that replaces the target only when it is complete. The first failed write
// stops the writer; whatever qpdf still flushes while it unwinds is dropped, never thrown again (a throw from
// its clean-up would end the program).
class TSaveFilePipeline : public Pipeline
{
public:
    explicit TSaveFilePipeline(TUserFileWriter& file) : Pipeline("save file", nullptr), m_file(file) {}
    void write(unsigned char const* data, size_t length) override
    {
        if (m_file.Failed())
            return;
        // While another error unwinds qpdf (a cancel, a picture that changed) a failure is only noted.
        if (!m_file.Write(reinterpret_cast<const char*>(data), qint64(length)) && std::uncaught_exceptions() == 0)
            throw TWriteFailed{};
    }
    void finish() override {}

    struct TWriteFailed
    {
    };

private:
    TUserFileWriter& m_file;
};

} // namespace

struct TPdfAssembly::TData
{
    QPDF pdf;
    std::shared_ptr<TRowsProvider> provider;
    int pages = 0;
};

TPdfAssembly::TPdfAssembly(TRowsSource source) : d(std::make_unique<TData>())
{
    d->provider = std::make_shared<TRowsProvider>(std::move(source));
    d->pdf.setSuppressWarnings(true);
    d->pdf.emptyPDF();
}

TPdfAssembly::~TPdfAssembly() = default;

int TPdfAssembly::PageCount() const { return d->pages; }

void TPdfAssembly::AddPage(const QPageLayout& layout, const TPagePicture& picture)
{
    QPDF& pdf = d->pdf;
    QPDFObjectHandle image = pdf.newStream();
    // Stays null for rows without filter bytes, which a reader only has to inflate; with predictor
    // 15 it needs the row shape to undo the filters.
    QPDFObjectHandle parms = QPDFObjectHandle::newNull();
    if (picture.PngRows)
        parms = QPDFObjectHandle::newDictionary(
            {{"/Predictor", QPDFObjectHandle::newInteger(15)},
             {"/Colors", QPDFObjectHandle::newInteger(picture.Components())},
             {"/BitsPerComponent", QPDFObjectHandle::newInteger(picture.BitsPerComponent())},
             {"/Columns", QPDFObjectHandle::newInteger(picture.Width)}});
    // Naming the filter declares the provider's bytes as already deflated. No rows are fetched
    // here; that waits until the writer reaches the stream.
    image.replaceStreamData(d->provider, QPDFObjectHandle::newName("/FlateDecode"), parms);
    // The count before the increment below is this page's index, so the first page asks for index
    // 0.
    d->provider->Expect(image.getObjGen(), d->pages);
    QPDFObjectHandle dict = image.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(picture.Width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(picture.Height));
    dict.replaceKey("/ColorSpace",
                    QPDFObjectHandle::newName(picture.Colours == TPictureColours::Rgb ? "/DeviceRGB" : "/DeviceGray"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(picture.BitsPerComponent()));

    const QSize points = layout.fullRectPoints().size();
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary(
        {{"/Type", QPDFObjectHandle::newName("/Page")},
         {"/MediaBox", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                                                   QPDFObjectHandle::newInteger(points.width()),
                                                   QPDFObjectHandle::newInteger(points.height())})},
         {"/Resources",
          QPDFObjectHandle::newDictionary({{"/XObject", QPDFObjectHandle::newDictionary({{"/Im0", image}})}})},
         {"/Contents", pdf.newStream(pageDrawing(layout, picture))}}));
    // false appends at the end, which keeps the page order equal to the index order.
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    ++d->pages;
}

bool TPdfAssembly::Write(const QString& fileName, const QString& password, QString& problem)
{
    QPDF& pdf = d->pdf;
    pdf.getTrailer().replaceKey(
        "/Info", pdf.makeIndirectObject(QPDFObjectHandle::newDictionary(
                     {{"/Creator", QPDFObjectHandle::newUnicodeString(StartupSettings().SystemName.toStdString())},
                      {"/Producer", QPDFObjectHandle::newUnicodeString("qpdf " + QPDF::QPDFVersion())},
                      {"/CreationDate", QPDFObjectHandle::newString(pdfDateNow())}})));

    TUserFileWriter file(fileName);
    if (!file.Open()) {
        problem = file.Problem();
        return false;
    }
    TSaveFilePipeline output(file);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&output);
    // The pictures are compressed already: store them as they are.
    writer.setDecodeLevel(qpdf_dl_none);
    // The document is encrypted while it is written: the unprotected form never exists as bytes.
    ApplyPdfProtection(writer, password);
    try {
        writer.write();
    } catch (...) {
        if (!file.Failed())
            throw;
    }
    if (file.Failed() || !file.Commit()) {
        problem = file.Problem();
        return false;
    }
    return true;
}
