#pragma once
// Page pictures: a prepared page drawn into pixels and kept as its compressed rows, which are what both a
// PNG file's image data and a PDF picture with the PNG predictor hold, so one encoding serves the picture
// file and the PDF. Pages of black and white only are kept at one bit a pixel, greys at eight, else RGB.
#include "PreparedReport.h"

#include <QByteArray>
#include <QImage>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

enum class TPictureColours { BlackWhite, Grey, Rgb };

struct TPagePicture
{
    int Width = 0;
    int Height = 0;
    TPictureColours Colours = TPictureColours::Rgb;
    bool PngRows = true; // each row starts with a PNG filter byte (PDF Flate predictor 15)
    std::string Rows;    // zlib stream of the rows

    int BitsPerComponent() const { return Colours == TPictureColours::BlackWhite ? 1 : 8; }
    int Components() const { return Colours == TPictureColours::Rgb ? 3 : 1; }
};

// The least colour kind that holds every pixel of an RGB32 picture without loss.
TPictureColours PictureColours(const QImage& rgb32);

// The rows of an RGB32 picture in the given kind, "Up" filtered and deflated; empty when zlib fails.
std::string CompressPictureRows(const QImage& rgb32, TPictureColours colours);

// Draws pages at `scale` times their picture size; keeps one canvas for pages of the same size.
class TPageRenderer
{
public:
    explicit TPageRenderer(int scale) : m_scale(scale) {}
    // Page `index` of `report` as a page picture; its rows are empty when zlib fails.
    TPagePicture Render(const TPreparedReport& report, int index);

private:
    int m_scale;
    QImage m_canvas;
    std::vector<uchar> m_packed;
};

// Draws the pages of prepared reports on a few threads of its own, each with its own canvas, a page or so
// ahead of the one taking them: memory holds a canvas and a finished picture a thread. The threads live
// as long as the object, so that their glyph caches last over all pages.
class TPageDrawers
{
public:
    struct TPageRef
    {
        const TPreparedReport* report;
        int page;
    };
    TPageDrawers(std::vector<TPageRef> pages, int scale, int threads);
    ~TPageDrawers(); // stops the drawing and waits for the threads
    TPageDrawers(const TPageDrawers&) = delete;
    TPageDrawers& operator=(const TPageDrawers&) = delete;

    // Picture `index` of the pages, waiting until it is drawn; the pictures are taken in order, each once.
    // An error while drawing it is thrown here.
    TPagePicture Take(int index);

private:
    struct TSlot;
    void draw(int thread);
    void stop();

    std::vector<TPageRef> m_pages;
    int m_scale;
    std::vector<std::unique_ptr<TSlot>> m_slots;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};
};

// A PNG file holding exactly the picture's rows, in one image data chunk that starts at kPngRowsOffset.
std::string PagePicturePng(const TPagePicture& picture);
inline constexpr qint64 kPngRowsOffset = 8 + 25 + 8; // signature, header chunk, image chunk's length and type
// The CRC a PNG chunk of image data with these rows ends with.
quint32 PngRowsChunkCrc(const std::string& rows);

// A picture file as the PDF stores it: a plain PNG (1-bit or 8-bit grey, 8-bit RGB, not interlaced) keeps
// its compressed rows as they are; any other picture Qt reads is decoded, laid on white and compressed.
// Nothing for a file that is no readable picture.
std::optional<TPagePicture> ReadPagePicture(const QByteArray& file);
