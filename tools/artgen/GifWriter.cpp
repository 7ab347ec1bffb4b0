/*
 * Encodes a list of images as an animated GIF in memory and writes it to disk in one go. WriteGif
 * builds one palette over all frames, maps each pixel to a palette index, and lets LzwEncode pack
 * a frame's indices through BitWriter. The code stream is then cut into the length-prefixed blocks
 * the format asks for. Palette size, the header's table flag and the LZW minimum code size depend
 * on each other and must change together.
 */
#include "GifWriter.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

namespace art {
namespace {

// Packs codes of varying width into bytes, lowest bit first. Fewer than 8 bits remain after each
// Put, so a 12-bit code needs at most 19 of the 32. Clear (256) then end (257) at 9 bits, followed
// by Flush, gives 00 03 02.
class BitWriter {
public:
    void Put(int code, int bits) {
        acc_ |= uint32_t(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            out.push_back(uchar(acc_ & 0xff));
            acc_ >>= 8;
            count_ -= 8;
        }
    }
    void Flush() {
        if (count_ > 0)
            out.push_back(uchar(acc_ & 0xff));
        acc_ = 0;
        count_ = 0;
    }
    std::vector<unsigned char> out;

private:
    uint32_t acc_ = 0;
    int count_ = 0;
};

// Keeps the top 5 bits of each primary, giving 0 to 32767, the index range of the cells table.
// Pure red becomes 31 << 10 = 31744.
int Key15(QRgb c) {
    return ((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3);
}

// The frames' own colours when there are at most 256 of them; else the 256 most used 15-bit
// colour cells, each as the mean of its pixels.
std::vector<QRgb> BuildPalette(const std::vector<GifFrame>& frames) {
    std::unordered_map<QRgb, int> exact;
    for (const GifFrame& f : frames) {
        const QImage img = f.image.convertToFormat(QImage::Format_RGB32);
        // The count is checked once per row, so it can pass 257 before scanning stops; only
        // whether it exceeds 256 matters.
        for (int y = 0; y < img.height() && exact.size() <= 256; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x)
                exact.emplace(line[x] | 0xff000000u, 0);
        }
    }
    if (exact.size() <= 256) {
        std::vector<QRgb> palette;
        for (const auto& [c, unused] : exact)
            palette.push_back(c);
        // Sorting removes the hash map's arbitrary order, so the same colours give the same table.
        // Black padding then fills the 256 entries that the header declares.
        std::sort(palette.begin(), palette.end());
        while (palette.size() < 256)
            palette.push_back(qRgb(0, 0, 0));
        return palette;
    }
    struct Cell {
        uint64_t n = 0, r = 0, g = 0, b = 0;
    };
    std::vector<Cell> cells(1 << 15);
    for (const GifFrame& f : frames) {
        const QImage img = f.image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                Cell& c = cells[Key15(line[x])];
                ++c.n;
                c.r += qRed(line[x]);
                c.g += qGreen(line[x]);
                c.b += qBlue(line[x]);
            }
        }
    }
    std::vector<int> order;
    for (int i = 0; i < int(cells.size()); ++i)
        if (cells[i].n)
            order.push_back(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return cells[a].n > cells[b].n; });
    if (order.size() > 256)
        order.resize(256);
    std::vector<QRgb> palette;
    for (int i : order) {
        const Cell& c = cells[i];
        palette.push_back(qRgb(int(c.r / c.n), int(c.g / c.n), int(c.b / c.n)));
    }
    while (palette.size() < 256)
        palette.push_back(qRgb(0, 0, 0));
    return palette;
}

// Weighted squared distance, with green counting most and blue least; the largest value, 9 * 255 *
// 255 = 585225, fits an int. An exact colour scores 0, and on a tie the lowest index wins.
int Nearest(const std::vector<QRgb>& palette, QRgb c) {
    int best = 0;
    int bestD = INT32_MAX;
    for (int i = 0; i < int(palette.size()); ++i) {
        const int dr = qRed(c) - qRed(palette[i]), dg = qGreen(c) - qGreen(palette[i]),
                  db = qBlue(c) - qBlue(palette[i]);
        const int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

void Put16(QByteArray& b, int v) {
    b.append(char(v & 0xff));
    b.append(char((v >> 8) & 0xff));
}

} // namespace

// Grows the current run while the dictionary knows it, then emits the run's code and stores the
// run plus the next index as a new code. Indices 7, 7, 7 give clear, 7, 258, end: 258 was stored
// for "7, 7" at the first miss.
std::vector<unsigned char> LzwEncode(const std::vector<unsigned char>& indices) {
    constexpr int kClear = 256, kEnd = 257, kMaxCode = 4096;
    BitWriter bits;
    std::unordered_map<uint32_t, int> dict;
    int size = 9;
    int next = kEnd + 1;
    auto reset = [&] {
        dict.clear();
        size = 9;
        next = kEnd + 1;
    };
    bits.Put(kClear, size);
    if (indices.empty()) {
        bits.Put(kEnd, size);
        bits.Flush();
        return bits.out;
    }
    int prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
        const int k = indices[i];
        const uint32_t key = (uint32_t(prefix) << 8) | uint32_t(k);
        auto it = dict.find(key);
        if (it != dict.end()) {
            prefix = it->second;
            continue;
        }
        bits.Put(prefix, size);
        if (next < kMaxCode) {
            dict.emplace(key, next++);
            // The decoder's table lags one entry behind, so the width grows only once code 512 is
            // stored (next is 513), not at 511.
            if (next > (1 << size) && size < 12)
                ++size;
        } else {
            // With all 4096 codes used, both sides start over; k still begins the next run, so no
            // index is lost.
            bits.Put(kClear, size);
            reset();
        }
        prefix = k;
    }
    bits.Put(prefix, size);
    // The decoder adds an entry for the last code too and may widen its codes before the end code.
    if (next < kMaxCode && next + 1 > (1 << size) && size < 12)
        ++size;
    bits.Put(kEnd, size);
    bits.Flush();
    return bits.out;
}

bool WriteGif(const QString& path, const std::vector<GifFrame>& frames) {
    if (frames.empty())
        return false;
    // The first frame sets the size, and w by h pixels are read from each frame, so they must all
    // match it.
    const int w = frames[0].image.width(), h = frames[0].image.height();
    const std::vector<QRgb> palette = BuildPalette(frames);
    QByteArray out("GIF89a");
    Put16(out, w);
    Put16(out, h);
    out.append(char(0xf7)); // global table of 256 colours, 8 bits per primary
    out.append(char(0));
    out.append(char(0));
    for (QRgb c : palette) {
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    out.append("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16);
    Put16(out, 0); // loop forever
    out.append(char(0));

    // Kept across frames, since they share the palette: each distinct colour is searched for once.
    std::unordered_map<QRgb, int> cache;
    for (const GifFrame& f : frames) {
        const QImage img = f.image.convertToFormat(QImage::Format_RGB32);
        std::vector<unsigned char> indices;
        indices.reserve(size_t(w) * h);
        for (int y = 0; y < h; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const QRgb c = line[x] | 0xff000000u;
                auto it = cache.find(c);
                if (it == cache.end())
                    it = cache.emplace(c, Nearest(palette, c)).first;
                indices.push_back(uchar(it->second));
            }
        }
        out.append("\x21\xf9\x04", 3);
        out.append(char(1 << 2)); // keep the frame; no transparency
        Put16(out, f.delayCs);
        out.append(char(0));
        out.append(char(0));
        out.append(char(0x2c));
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, w);
        Put16(out, h);
        out.append(char(0));
        // Minimum code size 8 must agree with LzwEncode, whose clear code is 1 << 8.
        out.append(char(8));
        const std::vector<unsigned char> data = LzwEncode(indices);
        // A block's length is one byte: 600 bytes go out as 255, 255 and 90, and the zero length
        // after the loop ends the data.
        for (size_t i = 0; i < data.size(); i += 255) {
            const size_t n = std::min<size_t>(255, data.size() - i);
            out.append(char(n));
            out.append(reinterpret_cast<const char*>(data.data() + i), qsizetype(n));
        }
        out.append(char(0));
    }
    out.append(char(0x3b));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

} // namespace art
