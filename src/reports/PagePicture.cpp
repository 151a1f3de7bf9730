/*
 * Turns report pages and picture files into rows that are already filtered and deflated as PNG
 * wants them, together with their size and colour kind. A page is painted on a canvas, reduced to
 * the least colour kind that holds it and compressed; threads do this for interleaved pages, each
 * handing over through its own slot that holds one picture. The taker must therefore ask for pages
 * in ascending order, each once. Writing a PNG only wraps the rows in chunks, and reading one
 * lifts them out again where the format allows; other pictures are decoded and compressed like a
 * page.
 */
#include "PagePicture.h"

#include "services/Parallel.h"

#include <QPainter>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace {

// The bytes are widened as unsigned values, because a plain char may be signed and 0x89 would
// smear ones over the upper bits. Bytes 00 00 01 02 give 258.
quint32 bigEndian32(const char* p)
{
    const auto* u = reinterpret_cast<const uchar*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

void appendBigEndian32(std::string& out, quint32 value)
{
    out += char(value >> 24);
    out += char(value >> 16);
    out += char(value >> 8);
    out += char(value);
}

// The checksum runs over the four type letters and then the data, never over the length field, as
// PNG defines it.
quint32 chunkCrc(const char* type, const std::string& data)
{
    uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(type), 4);
    return quint32(crc32(crc, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

void appendPngChunk(std::string& out, const char* type, const std::string& data)
{
    appendBigEndian32(out, quint32(data.size()));
    out.append(type, 4);
    out += data;
    appendBigEndian32(out, chunkCrc(type, data));
}

// Counts the samples only, without the filter byte that precedes a row in the stream. A width of
// 10 takes 2 bytes at one bit a pixel, 10 in grey and 30 in RGB.
size_t rowBytes(int width, TPictureColours colours)
{
    switch (colours) {
    case TPictureColours::BlackWhite:
        return (size_t(width) + 7) / 8;
    case TPictureColours::Grey:
        return size_t(width);
    case TPictureColours::Rgb:
        break;
    }
    return size_t(width) * 3;
}

// Row `y` of an RGB32 picture as samples of the given kind; for one bit a pixel, 1 is white.
void pictureRow(const QImage& rgb32, int y, TPictureColours colours, uchar* out)
{
    const auto* in = reinterpret_cast<const QRgb*>(rgb32.constScanLine(y));
    const int width = rgb32.width();
    switch (colours) {
    case TPictureColours::BlackWhite: {
        // The loop only sets bits, so the row must start at zero. Pixel 10 sets 0x80 >> 2 = 0x20
        // in byte 1. Testing blue alone is enough when a pixel is pure black or pure white.
        std::memset(out, 0, rowBytes(width, colours));
        for (int x = 0; x < width; ++x)
            if (in[x] & 0xff)
                out[x >> 3] |= uchar(0x80 >> (x & 7));
        return;
    }
    case TPictureColours::Grey:
        for (int x = 0; x < width; ++x)
            out[x] = uchar(qRed(in[x]));
        return;
    case TPictureColours::Rgb:
        break;
    }
    for (int x = 0; x < width; ++x, out += 3) {
        out[0] = uchar(qRed(in[x]));
        out[1] = uchar(qGreen(in[x]));
        out[2] = uchar(qBlue(in[x]));
    }
}

// The compressed rows of a plain PNG: a PDF Flate stream with the PNG predictor holds the very same
// bytes, so the picture is stored without being decoded and compressed again. Anything else, or a
// damaged file, gives nothing.
std::optional<TPagePicture> pngAsIs(const QByteArray& file)
{
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (file.size() < 8 || std::memcmp(file.constData(), signature, 8) != 0)
        return std::nullopt;
    TPagePicture picture;
    bool header = false;
    bool ended = false;
    for (qsizetype at = 8; !ended;) {
        // A chunk takes at least 12 bytes: length, type and checksum. A file that stops before
        // IEND ends here, and the subtraction in the next check cannot go below zero.
        if (file.size() - at < 12)
            return std::nullopt;
        const quint32 length = bigEndian32(file.constData() + at);
        if (length > quint32(file.size() - at - 12))
            return std::nullopt;
        const char* type = file.constData() + at + 4;
        const char* data = type + 4;
        // Type and data lie next to each other in the file, so one call over length + 4 bytes
        // covers both.
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(type), length + 4);
        if (crc != bigEndian32(data + length))
            return std::nullopt;
        const std::string_view name(type, 4);
        if (name == "IHDR") {
            if (header || length != 13)
                return std::nullopt;
            const auto* h = reinterpret_cast<const uchar*>(data);
            const quint32 width = bigEndian32(data), height = bigEndian32(data + 4);
            // 1-bit or 8-bit grey, or 8-bit RGB; deflate; standard filters; no interlace
            const bool blackWhite = h[8] == 1 && h[9] == 0;
            const bool eightBit = h[8] == 8 && (h[9] == 0 || h[9] == 2);
            // Sizes above 0x7fffffff are refused because they are stored as int below.
            if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff || !(blackWhite || eightBit) ||
                h[10] != 0 || h[11] != 0 || h[12] != 0)
                return std::nullopt;
            picture.Width = int(width);
            picture.Height = int(height);
            picture.Colours = blackWhite  ? TPictureColours::BlackWhite
                              : h[9] == 0 ? TPictureColours::Grey
                                          : TPictureColours::Rgb;
            header = true;
        } else if (!header || name == "tRNS" || name == "PLTE") {
            // Nothing may come before IHDR. Transparency and palettes are left to the decoding
            // path, since the rows alone do not carry them.
            return std::nullopt;
        } else if (name == "IDAT") {
            // The IDAT chunks are one zlib stream cut at arbitrary places, so they are joined in
            // file order with nothing between them.
            picture.Rows.append(data, length);
        } else if (name == "IEND") {
            ended = true;
        } else if ((type[0] & 0x20) == 0) {
            // A clear 0x20 bit means an upper-case first letter. Chunks with a lower-case one,
            // such as pHYs, are optional and skipped.
            return std::nullopt; // a critical chunk this reader does not know
        }
        at += 12 + qsizetype(length);
    }
    if (picture.Rows.empty())
        return std::nullopt;
    return picture;
}

// Any other picture: decoded, laid on white paper, compressed in the least kind that holds it.
std::optional<TPagePicture> decoded(const QByteArray& file)
{
    QImage image = QImage::fromData(file);
    if (image.isNull())
        return std::nullopt;
    if (image.hasAlphaChannel()) {
        QImage paper(image.size(), QImage::Format_RGB32);
        paper.fill(Qt::white);
        // The painter is a temporary and ends with this statement, so the paper is finished before
        // it replaces the image.
        QPainter(&paper).drawImage(0, 0, image);
        image = paper;
    } else {
        // The colour test and the row packing read each scan line as 32-bit pixels, so every other
        // format is converted first.
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    TPagePicture picture;
    picture.Width = image.width();
    picture.Height = image.height();
    picture.Colours = PictureColours(image);
    picture.Rows = CompressPictureRows(image, picture.Colours);
    if (picture.Rows.empty())
        return std::nullopt;
    return picture;
}

} // namespace

// One coloured pixel settles the answer at once, while grey is known only after the last pixel,
// since a coloured one may still follow.
TPictureColours PictureColours(const QImage& rgb32)
{
    const int width = rgb32.width(), height = rgb32.height();
    bool blackWhite = true;
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb32.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb p = line[x] & 0xffffff;
            if (p == 0 || p == 0xffffff)
                continue;
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                return TPictureColours::Rgb;
            blackWhite = false;
        }
    }
    return blackWhite ? TPictureColours::BlackWhite : TPictureColours::Grey;
}

namespace {

// Every row uses the "Up" filter. Rows of 8-bit samples are deflated with run-length matching only: on
// paper pages this is several times faster than an adaptive filter with full matching and gives smaller
// files. Rows of one bit a pixel are short: full matching is as fast there and a third smaller.
template <typename RowFunction> std::string compressRows(size_t bytes, int height, int strategy, RowFunction row)
{
    z_stream zs{};
    // Window bits of 15 ask for the zlib header and trailer that PNG requires around the deflate
    // data. Any failure in this function is reported as an empty string.
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15, 8, strategy) != Z_OK)
        return {};
    // A first guess of a sixteenth of the raw size, but at least 64 KiB; the loop doubles it when
    // room runs short.
    std::string compressed(std::max<size_t>(bytes * size_t(height) / 16, 65536), '\0');
    // PNG takes the row above the first one as all zero, so the first row passes through the
    // filter unchanged.
    std::vector<uchar> previous(bytes, 0), current(bytes), filtered(bytes + 1);
    filtered[0] = 2; // Up
    int status = Z_OK;
    for (int y = 0; y < height && status == Z_OK; ++y) {
        row(y, current.data());
        // The difference wraps modulo 256: 10 below 250 is stored as 16, and the reader gets 250 +
        // 16 = 266, which is 10 again.
        for (size_t i = 0; i < bytes; ++i)
            filtered[i + 1] = uchar(current[i] - previous[i]);
        // The row just filtered becomes the one above the next; the older buffer is overwritten by
        // the next call of row.
        current.swap(previous);
        zs.next_in = filtered.data();
        zs.avail_in = uInt(filtered.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        // An ordinary row is done when its input is used up, the last one only when deflate
        // reports the end of the stream. The output pointer is set again on each pass because
        // resizing may move the buffer.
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
    // Only a finished stream counts. A height of 0 never enters the loop and so also gives an
    // empty string.
    if (status != Z_STREAM_END)
        return {};
    compressed.shrink_to_fit();
    return compressed;
}

// The rows of an RGB32 picture at one bit a pixel (1 white), in one pass; false as soon as a pixel is
// neither black nor white. White rows, most of a page, are recognised by one comparison.
bool packBlackWhite(const QImage& rgb32, std::vector<uchar>& packed)
{
    const int width = rgb32.width(), height = rgb32.height();
    const size_t bytes = rowBytes(width, TPictureColours::BlackWhite);
    packed.assign(bytes * size_t(height), 0);
    // The comparison includes the unused top byte. A white pixel with another value there only
    // misses the shortcut and packs to the same bit.
    const std::vector<QRgb> white(size_t(width), 0xffffffff);
    // For a width of 10, 0xff00 >> 2 is 0x3fc0, whose low byte 0xc0 keeps the two used bits. A
    // width of 16 shifts by 8 and gives 0xff.
    const uchar lastByte = uchar(0xff00 >> (width % 8 == 0 ? 8 : width % 8)); // padding bits stay 0
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb32.constScanLine(y));
        uchar* out = packed.data() + bytes * size_t(y);
        if (std::memcmp(in, white.data(), size_t(width) * sizeof(QRgb)) == 0) {
            std::memset(out, 0xff, bytes);
            out[bytes - 1] = lastByte;
            continue;
        }
        // Collects whether the row held another colour without a branch for each pixel; it is
        // looked at once, after the row.
        quint32 other = 0;
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            // Eight white pixels are one white byte; text rows are mostly blank paper.
            quint64 group[4];
            std::memcpy(group, in + x, sizeof group);
            if ((group[0] & group[1] & group[2] & group[3]) == ~quint64(0)) {
                out[x >> 3] = 0xff;
                continue;
            }
            uchar byte = 0;
            for (int k = 0; k < 8; ++k) {
                const quint32 p = in[x + k] & 0xffffff;
                other |= quint32(p != 0) & quint32(p != 0xffffff);
                // The lowest bit is 0 for black and 1 for white. Another colour yields a
                // meaningless bit, but then the whole result is dropped.
                byte = uchar((byte << 1) | (p & 1));
            }
            out[x >> 3] = byte;
        }
        for (; x < width; ++x) {
            const quint32 p = in[x] & 0xffffff;
            other |= quint32(p != 0) & quint32(p != 0xffffff);
            // The last pixels fill their byte from the top: with a width of 10, pixels 8 and 9 go
            // to bits 7 and 6.
            out[x >> 3] |= uchar((p & 1) << (7 - (x & 7)));
        }
        if (other)
            return false;
    }
    return true;
}

} // namespace

// The caller must pass a kind that holds the picture, as PictureColours finds it: with Grey, only
// the red channel is stored.
std::string CompressPictureRows(const QImage& rgb32, TPictureColours colours)
{
    return compressRows(rowBytes(rgb32.width(), colours), rgb32.height(),
                        colours == TPictureColours::BlackWhite ? Z_DEFAULT_STRATEGY : Z_RLE,
                        [&](int y, uchar* out) { pictureRow(rgb32, y, colours, out); });
}

// The canvas and the packed buffer are kept from page to page to save allocations, so one renderer
// must not be used by two threads at a time.
TPagePicture TPageRenderer::Render(const TPreparedReport& report, int index)
{
    const QSize size = report.PagePixelSize() * m_scale;
    if (m_canvas.size() != size)
        m_canvas = QImage(size, QImage::Format_RGB32);
    m_canvas.fill(Qt::white);
    {
        // The inner block ends the painter before the canvas is read below.
        QPainter painter(&m_canvas);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        PaintPreparedPage(painter, report, index, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    TPagePicture picture;
    picture.Width = size.width();
    picture.Height = size.height();
    // Black and white is tried first because that one pass both tests and packs the page. When it
    // fails, the partly filled buffer is ignored and the canvas is examined again.
    if (packBlackWhite(m_canvas, m_packed)) {
        const size_t bytes = rowBytes(picture.Width, TPictureColours::BlackWhite);
        picture.Colours = TPictureColours::BlackWhite;
        picture.Rows = compressRows(bytes, picture.Height, Z_DEFAULT_STRATEGY, [&](int y, uchar* out) {
            std::memcpy(out, m_packed.data() + bytes * size_t(y), bytes);
        });
        return picture;
    }
    picture.Colours = PictureColours(m_canvas);
    picture.Rows = CompressPictureRows(m_canvas, picture.Colours);
    return picture;
}

// One thread's hand-over: the picture it drew last, until it is taken.
struct TPageDrawers::TSlot
{
    std::mutex mutex;
    // Used in both directions: the drawing thread waits for an empty slot, the taker for a filled
    // one.
    std::condition_variable changed;
    std::optional<TPagePicture> picture;
    // Never cleared, so every later Take on this slot throws it again.
    std::exception_ptr error;
};

TPageDrawers::TPageDrawers(std::vector<TPageRef> pages, int scale, int threads)
    : m_pages(std::move(pages)), m_scale(scale)
{
    // Never more threads than pages, and at least one even for an empty list: 8 threads for 3
    // pages become 3.
    const int count = std::max(1, std::min(threads, int(m_pages.size())));
    // All slots exist before the first thread starts, because the threads use their number as the
    // step between pages and the vector must not grow under them.
    for (int t = 0; t < count; ++t)
        m_slots.push_back(std::make_unique<TSlot>());
    try {
        for (int t = 0; t < count; ++t)
            m_threads.emplace_back([this, t] { draw(t); });
    } catch (...) {
        // The destructor does not run when a constructor throws, and destroying a thread that was
        // not joined would terminate the program.
        stop(); // no thread or no memory for one: the drawing is not begun
        throw;
    }
}

TPageDrawers::~TPageDrawers() { stop(); }

void TPageDrawers::stop()
{
    m_stop = true;
    for (const auto& slot : m_slots) {
        // Taking the lock after setting the flag keeps the wake-up from falling between a thread's
        // check of the flag and its going to sleep. A page being drawn is still finished before
        // its thread can be joined.
        const std::lock_guard<std::mutex> lock(slot->mutex);
        slot->changed.notify_all();
    }
    for (std::thread& thread : m_threads)
        thread.join();
}

// Thread `thread` draws pages thread, thread + n, thread + 2n ... and waits while its last one is not taken.
void TPageDrawers::draw(int thread)
{
    std::optional<TPageRenderer> renderer; // made where its failure is handed over like a page's
    TSlot& slot = *m_slots.at(size_t(thread));
    const size_t step = m_slots.size();
    for (size_t index = size_t(thread); index < m_pages.size() && !m_stop; index += step) {
        std::optional<TPagePicture> picture;
        std::exception_ptr error;
        try {
            if (!renderer) {
                Parallel::PrepareThread();
                renderer.emplace(m_scale);
            }
            // Drawn without the lock, so a thread can work on its next page while the last one
            // waits in the slot. Up to two pictures for each thread may exist at once.
            picture = renderer->Render(*m_pages[index].report, m_pages[index].page);
        } catch (...) {
            error = std::current_exception();
        }
        std::unique_lock<std::mutex> lock(slot.mutex);
        // An error also waits its turn here, so the pages this thread drew before it can still be
        // taken.
        slot.changed.wait(lock, [&] { return m_stop || (!slot.picture && !slot.error); });
        if (m_stop)
            return;
        slot.picture = std::move(picture);
        slot.error = error;
        slot.changed.notify_all();
        if (error)
            return;
    }
}

// The slot does not record which page it holds. With 3 threads, slot 1 delivers pages 1, 4, 7 in
// that order, so skipping or repeating an index would return a different page or wait without end.
TPagePicture TPageDrawers::Take(int index)
{
    TSlot& slot = *m_slots.at(size_t(index) % m_slots.size());
    std::unique_lock<std::mutex> lock(slot.mutex);
    slot.changed.wait(lock, [&] { return slot.picture || slot.error; });
    if (slot.error)
        std::rethrow_exception(slot.error);
    TPagePicture picture = std::move(*slot.picture);
    // Moving from the picture leaves the optional engaged; without the reset the drawing thread
    // would go on seeing a full slot.
    slot.picture.reset();
    slot.changed.notify_all();
    return picture;
}

std::string PagePicturePng(const TPagePicture& picture)
{
    std::string header;
    appendBigEndian32(header, quint32(picture.Width));
    appendBigEndian32(header, quint32(picture.Height));
    header += char(picture.BitsPerComponent());
    header += char(picture.Colours == TPictureColours::Rgb ? 2 : 0);
    header += std::string(3, '\0'); // deflate, standard filters, not interlaced
    std::string png("\x89PNG\r\n\x1a\n", 8);
    // The 16 bytes after the rows are their 4-byte checksum and the empty IEND chunk of 12.
    png.reserve(size_t(kPngRowsOffset) + picture.Rows.size() + 16);
    appendPngChunk(png, "IHDR", header);
    appendPngChunk(png, "IDAT", picture.Rows);
    appendPngChunk(png, "IEND", std::string());
    return png;
}

// The checksum that follows these rows when they are written as a single IDAT chunk, for a caller
// that has only the rows.
quint32 PngRowsChunkCrc(const std::string& rows) { return chunkCrc("IDAT", rows); }

std::optional<TPagePicture> ReadPagePicture(const QByteArray& file)
{
    // A PNG refused here, even for a wrong checksum, still gets a try at the decoder; the result
    // is empty only when both give nothing.
    std::optional<TPagePicture> picture = pngAsIs(file);
    if (!picture)
        picture = decoded(file);
    return picture;
}
