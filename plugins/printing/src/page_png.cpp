#include "page_png.h"

#include <QHash>
#include <QList>

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

// Qt's PNG writer spends a quarter of a second on a receipt page (full colour, best
// compression) and its reader another fifty milliseconds. One byte per pixel and a fast
// deflate, with no filters (the PNG standard's advice for palette images), make the same page in
// a few milliseconds at half the size.

namespace printing {
namespace {

constexpr int kPaletteSize = 256;
// libdeflate's level 2 is faster here than its level 1 and smaller than zlib's fastest.
constexpr int kDeflateLevel = 2;

// A pixel of the rendered page (not premultiplied) laid on white paper.
QRgb onWhite(QRgb c) {
    const int a = qAlpha(c);
    if (a == 255)
        return c | 0xff000000u;
    const auto lay = [a](int v) { return (v * a + 255 * (255 - a) + 127) / 255; };
    return qRgb(lay(qRed(c)), lay(qGreen(c)), lay(qBlue(c)));
}

bool isGrey(QRgb c) {
    return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
}

struct Palette {
    QList<QRgb> colours;
    std::array<uchar, 256> greyIndex{};
    QHash<QRgb, uchar> colourIndex;  // every colour other than grey found on the page

    uchar indexOf(QRgb c) const { return isGrey(c) ? greyIndex[qRed(c)] : colourIndex.value(c); }
};

// Calls f(colour on white, length, start) for each run of one colour in the row; white paper
// and flat bands come as long runs, so the per-run work is done rarely. The whole run is read
// before f is called.
template <typename F>
void forEachRun(const QRgb* row, int width, F&& f) {
    int x = 0;
    while (x < width) {
        const QRgb c = row[x];
        int end = x + 1;
        while (end < width && row[end] == c)
            ++end;
        f(onWhite(c), end - x, x);
        x = end;
    }
}

int nearest(const QList<QRgb>& colours, QRgb c) {
    int best = 0;
    long bestDistance = std::numeric_limits<long>::max();
    for (int i = 0; i < colours.size(); ++i) {
        const long dr = qRed(c) - qRed(colours[i]);
        const long dg = qGreen(c) - qGreen(colours[i]);
        const long db = qBlue(c) - qBlue(colours[i]);
        const long distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

Palette paletteOf(const QImage& page) {
    std::array<qint64, 256> greyCount{};
    QHash<QRgb, qint64> colourCount;
    for (int y = 0; y < page.height(); ++y)
        forEachRun(reinterpret_cast<const QRgb*>(page.constScanLine(y)), page.width(),
                   [&](QRgb c, int length, int) {
                       if (isGrey(c))
                           greyCount[qRed(c)] += length;
                       else
                           colourCount[c] += length;
                   });
    const auto greysUsed =
        std::count_if(greyCount.begin(), greyCount.end(), [](qint64 n) { return n > 0; });

    Palette p;
    if (greysUsed + colourCount.size() <= kPaletteSize) {
        for (int g = 0; g < 256; ++g)
            if (greyCount[g] > 0) {
                p.greyIndex[g] = uchar(p.colours.size());
                p.colours << qRgb(g, g, g);
            }
        for (auto it = colourCount.cbegin(); it != colourCount.cend(); ++it) {
            p.colourIndex.insert(it.key(), uchar(p.colours.size()));
            p.colours << it.key();
        }
        return p;
    }

    // Black and every odd grey level: each grey lands on itself or one step darker.
    p.colours << qRgb(0, 0, 0);
    for (int g = 1; g <= 255; g += 2)
        p.colours << qRgb(g, g, g);
    for (int g = 0; g < 256; ++g)
        p.greyIndex[g] = uchar((g + 1) / 2);

    // The most used colours take the rest of the palette, in a fixed order.
    std::vector<std::pair<qint64, QRgb>> byUse;
    byUse.reserve(size_t(colourCount.size()));
    for (auto it = colourCount.cbegin(); it != colourCount.cend(); ++it)
        byUse.emplace_back(it.value(), it.key());
    std::sort(byUse.begin(), byUse.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (const auto& [count, c] : byUse) {
        if (p.colours.size() >= kPaletteSize)
            break;
        p.colourIndex.insert(c, uchar(p.colours.size()));
        p.colours << c;
    }
    for (const auto& [count, c] : byUse)
        if (!p.colourIndex.contains(c))
            p.colourIndex.insert(c, uchar(nearest(p.colours, c)));
    return p;
}

void putBigEndian(QByteArray& out, quint32 v) {
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}

void putChunk(QByteArray& out, const char* type, const char* data, qsizetype size) {
    putBigEndian(out, quint32(size));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data, size);
    putBigEndian(out, quint32(libdeflate_crc32(0, out.constData() + start, size_t(4 + size))));
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

QByteArray zlibStream(const char* raw, qsizetype size) {
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(kDeflateLevel));
    if (!compressor)
        throw std::bad_alloc();
    QByteArray out(qsizetype(libdeflate_zlib_compress_bound(compressor.get(), size_t(size))),
                   Qt::Uninitialized);
    const size_t written = libdeflate_zlib_compress(compressor.get(), raw, size_t(size), out.data(),
                                                    size_t(out.size()));
    if (written == 0)
        throw std::runtime_error("the page could not be compressed");
    out.resize(qsizetype(written));
    return out;
}

}  // namespace

QByteArray pagePng(QImage page) {
    if (page.format() != QImage::Format_ARGB32)
        page.convertTo(QImage::Format_ARGB32);
    const int width = page.width(), height = page.height();
    const Palette palette = paletteOf(page);

    // The rows of palette indices, each after its filter type 0 (none), are written over the
    // pixels in place: the indices of a row lie below the pixels still to be read (four bytes a
    // pixel against one), and a run of pixels is read whole before its indices are written.
    uchar* bits = page.bits();
    const qsizetype stride = page.bytesPerLine();
    for (int y = 0; y < height; ++y) {
        uchar* out = bits + qsizetype(y) * (width + 1);
        const auto* row = reinterpret_cast<const QRgb*>(bits + qsizetype(y) * stride);
        forEachRun(row, width, [&](QRgb c, int length, int x) {
            if (x == 0)
                out[0] = 0;
            std::fill_n(out + 1 + x, length, palette.indexOf(c));
        });
    }
    const QByteArray data =
        zlibStream(reinterpret_cast<const char*>(bits), qsizetype(height) * (width + 1));

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.reserve(data.size() + 3 * palette.colours.size() + 64);
    QByteArray header;
    putBigEndian(header, quint32(width));
    putBigEndian(header, quint32(height));
    header.append(char(8));  // bits per index
    header.append(char(3));  // colour type: palette
    header.append(3, '\0');  // deflate, adaptive filtering, no interlace
    putChunk(png, "IHDR", header.constData(), header.size());
    QByteArray plte;
    for (QRgb c : palette.colours) {
        plte.append(char(qRed(c)));
        plte.append(char(qGreen(c)));
        plte.append(char(qBlue(c)));
    }
    putChunk(png, "PLTE", plte.constData(), plte.size());
    putChunk(png, "IDAT", data.constData(), data.size());
    putChunk(png, "IEND", "", 0);
    return png;
}

}  // namespace printing
