/*
 * Fades one frame into another byte by byte, reading each product of level and difference from a
 * table built once on first use, and cuts single frames out of four-frame strips.
 */
#include "controls/Blend.h"

#include <array>
#include <cstdint>

namespace skin {
namespace {

struct ProductTable {
    std::array<std::array<int16_t, 511>, 256> t;
    ProductTable() {
        for (int i = 0; i < 256; ++i)
            for (int j = -255; j <= 255; ++j)
                t[i][j + 255] = static_cast<int16_t>((i * j) >> 8);
    }
};

const ProductTable& Table() {
    static const ProductTable table;
    return table;
}

} // namespace

int BlendProduct(int level, int delta) {
    return Table().t[qBound(0, level, 255)][qBound(-255, delta, 255) + 255];
}

QImage BlendFrames(const QImage& target, const QImage& start, int level) {
    QImage out = start.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage a = target.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Images of unequal size cannot be blended, as the loops below walk both with one set of
    // bounds; the start frame comes back instead.
    if (a.size() != out.size())
        return out;
    const auto& row = Table().t[qBound(0, level, 255)];
    const int bytes = out.width() * 4;
    for (int y = 0; y < out.height(); ++y) {
        uchar* b = out.scanLine(y);
        const uchar* t = a.constScanLine(y);
        // At level 255, b 0 and t 255 add 65025 >> 8 = 254, and the reverse adds -255, so no byte
        // wraps.
        for (int x = 0; x < bytes; ++x)
            b[x] = static_cast<uchar>(b[x] + row[t[x] - b[x] + 255]);
    }
    return out;
}

QImage StripFrame(const QImage& strip, int index) {
    const int w = strip.width() / 4;
    if (w <= 0 || strip.height() <= 0)
        return {};
    return strip.copy(w * qBound(0, index, 3), 0, w, strip.height())
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace skin
