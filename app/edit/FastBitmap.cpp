/*
 * Holds the pixels in a QImage and reaches them through a table of row addresses. Constructors,
 * copy assignment and Over finish with IndexRows, which takes size and rows from the image; moves
 * hand the finished table over instead. Block copies and resizes then work on rows of three bytes
 * a pixel. The bilinear resize is split in two: TBilinearRows first resizes every source row to
 * the target width, then mixes two of those rows for each target row.
 */
#include "edit/FastBitmap.h"

#include <algorithm>
#include <cstring>

#include "edit/RowBands.h"

// A size of zero or less leaves the bitmap empty, without an image or rows.
TFastBitmap::TFastBitmap(int w, int h) {
    if (w <= 0 || h <= 0)
        return;
    image_ = QImage(w, h, QImage::Format_BGR888);
    image_.fill(Qt::black);
    IndexRows();
}

TFastBitmap::TFastBitmap(const QImage& image) {
    if (image.isNull())
        return;
    // A shared result (the image already was BGR888) is detached by IndexRows.
    image_ = image.convertToFormat(QImage::Format_BGR888);
    IndexRows();
}

// copy() duplicates the pixels, so a copy of a bitmap made by Over owns its memory and may outlive
// the frame.
TFastBitmap::TFastBitmap(const TFastBitmap& other) : image_(other.image_.copy()) {
    IndexRows();
}

TFastBitmap& TFastBitmap::operator=(const TFastBitmap& other) {
    if (this != &other) {
        image_ = other.image_.copy();
        IndexRows();
    }
    return *this;
}

// The pixel memory changes hands without moving, so the row addresses stay valid and need no new
// index. The source is left empty.
TFastBitmap::TFastBitmap(TFastBitmap&& other) noexcept
    : image_(std::move(other.image_)), width_(other.width_), height_(other.height_),
      rows_(std::move(other.rows_)) {
    other.width_ = other.height_ = 0;
    other.rows_.clear();
}

TFastBitmap& TFastBitmap::operator=(TFastBitmap&& other) noexcept {
    image_ = std::move(other.image_);
    width_ = other.width_;
    height_ = other.height_;
    rows_ = std::move(other.rows_);
    other.width_ = other.height_ = 0;
    other.rows_.clear();
    return *this;
}

TFastBitmap TFastBitmap::Over(std::uint8_t* bits, int w, int h, int stride) {
    TFastBitmap b;
    if (!bits || w <= 0 || h <= 0)
        return b;
    // This QImage constructor takes a writable buffer and neither copies nor frees it. With a
    // const pointer, bits() would detach to a copy and writes would miss the frame.
    b.image_ = QImage(bits, w, h, stride, QImage::Format_BGR888);
    b.IndexRows();
    return b;
}

// Has to run whenever image_ gets other pixels, or the table would point into the old memory.
void TFastBitmap::IndexRows() {
    width_ = image_.width();
    height_ = image_.height();
    rows_.resize(size_t(std::max(height_, 0)));
    if (image_.isNull())
        return;
    // bits() detaches a shared image once; afterwards the rows stay where they are.
    std::uint8_t* base = image_.bits();
    // Rows can be longer than their pixels: QImage pads its own to 4 bytes, so 5 pixels take 16
    // bytes, not 15.
    const qsizetype stride = image_.bytesPerLine();
    for (int y = 0; y < height_; ++y)
        rows_[size_t(y)] = base + y * stride;
}

void TFastBitmap::Draw(QPainter& painter, int x, int y) const {
    if (!Empty())
        painter.drawImage(x, y, image_);
}

TFastBitmap TFastBitmap::Copy(int x, int y, int w, int h) const {
    const int x0 = std::clamp(x, 0, width_), y0 = std::clamp(y, 0, height_);
    // The lower bound x0 keeps the width from going negative. With x = -10 and w = 30, columns 0
    // to 19 remain.
    const int x1 = std::clamp(x + w, x0, width_), y1 = std::clamp(y + h, y0, height_);
    TFastBitmap part(x1 - x0, y1 - y0);
    for (int row = y0; row < y1; ++row)
        std::memcpy(part.Row(row - y0), Pixel(x0, row), size_t(3 * (x1 - x0)));
    return part;
}

void TFastBitmap::Paste(const TFastBitmap& source, int x, int y) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + source.Width(), width_), y1 = std::min(y + source.Height(), height_);
    if (x1 <= x0 || y1 <= y0)
        return;
    // What sticks out at the left or top is skipped in the source as well: at x = -10 the copy
    // starts from source column 10.
    for (int row = y0; row < y1; ++row)
        std::memcpy(Pixel(x0, row), source.Pixel(x0 - x, row - y), size_t(3 * (x1 - x0)));
}

void TFastBitmap::Fill(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    for (int y = 0; y < height_; ++y) {
        std::uint8_t* p = Row(y);
        for (int x = 0; x < width_; ++x, p += 3) {
            p[0] = blue;
            p[1] = green;
            p[2] = red;
        }
    }
}

void TFastBitmap::ResizeNearest(TFastBitmap& target) const {
    const int tw = target.Width(), th = target.Height();
    if (Empty() || target.Empty())
        return;
    // The source column of each target column is the same in every row, so it is worked out once.
    std::vector<int> column(static_cast<size_t>(tw));
    // From 3 to 5 columns the source columns are 0, 0, 1, 1, 2. The product is taken in 64 bits
    // before the division.
    if (tw >= width_ && th >= height_) {
        // Growing: each source pixel is repeated a whole number of times (or one more).
        for (int x = 0; x < tw; ++x)
            column[size_t(x)] = int(std::int64_t(x) * width_ / tw);
        for (int y = 0; y < th; ++y) {
            const std::uint8_t* src = Row(int(std::int64_t(y) * height_ / th));
            std::uint8_t* dst = target.Row(y);
            for (int x = 0; x < tw; ++x, dst += 3)
                std::memcpy(dst, src + 3 * column[size_t(x)], 3);
        }
        return;
    }
    // The step is the size ratio with 16 fraction bits. From 5 to 2 columns it is 2.5, which picks
    // columns 0 and 2. The shift is done in 64 bits, as it would overflow 32 bits from a width of
    // 65536.
    const std::uint32_t stepX = std::uint32_t((std::uint64_t(width_) << 16) / std::uint64_t(tw));
    const std::uint32_t stepY = std::uint32_t((std::uint64_t(height_) << 16) / std::uint64_t(th));
    std::uint32_t fx = 0;
    for (int x = 0; x < tw; ++x, fx += stepX)
        column[size_t(x)] = std::min(int(fx >> 16), width_ - 1);
    std::uint32_t fy = 0;
    for (int y = 0; y < th; ++y, fy += stepY) {
        const std::uint8_t* src = Row(std::min(int(fy >> 16), height_ - 1));
        std::uint8_t* dst = target.Row(y);
        for (int x = 0; x < tw; ++x, dst += 3)
            std::memcpy(dst, src + 3 * column[size_t(x)], 3);
    }
}

void TFastBitmap::ResizeBilinear(TFastBitmap& target) const {
    const int tw = target.Width(), th = target.Height();
    if (Empty() || target.Empty())
        return;
    if (tw == width_ && th == height_) {
        // Row by row, as the two bitmaps may have different row lengths.
        for (int y = 0; y < th; ++y)
            std::memcpy(target.Row(y), Row(y), size_t(3 * tw));
        return;
    }
    if (width_ == 1) {
        ResizeNearest(target);
        return;
    }
    // Finished before the bands start and only read by them; each band writes its own target rows.
    const TBilinearRows rows(*this, tw, th);
    ForEachRowBand(th, tw, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            rows.Row(y, target.Row(y));
    });
}

namespace {

// The weight 1.0. Two weights that add up to it keep a mixed byte within 0 to 255, and the
// products fit an int.
constexpr int kOne = 1 << 15;

// Corner pixels land on corner pixels: the 15-bit fixed-point place of target pixel i.
std::int64_t Place(int i, int source, int target) {
    // From 3 to 5 pixels, target 1 gives 16384, halfway between source 0 and 1, and target 4 gives
    // 65536, exactly source 2. A single target pixel takes source 0, which also avoids dividing by
    // zero.
    return target > 1 ? std::int64_t(i) * (source - 1) * kOne / (target - 1) : 0;
}

} // namespace

// The source is kept by reference and its height is read again in Weights, so it must outlive this
// object. When either size is empty, along_ stays empty, and Weights reports that.
TBilinearRows::TBilinearRows(const TFastBitmap& source, int width, int height)
    : source_(source), width_(width), height_(height) {
    const int sw = source.Width(), sh = source.Height();
    if (sw <= 0 || sh <= 0 || width <= 0 || height <= 0)
        return;
    // Byte offsets of the two source pixels of each target pixel, and the right one's weight.
    std::vector<int> left(static_cast<size_t>(width)), right(static_cast<size_t>(width)),
        weight(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        const std::int64_t f = Place(x, sw, width);
        const int l = int(f >> 15);
        left[size_t(x)] = 3 * l;
        // The last pixel has no right neighbour and stands in for it.
        right[size_t(x)] = 3 * (l + 1 < sw ? l + 1 : l);
        weight[size_t(x)] = int(f & (kOne - 1));
    }
    // Along the rows first, once per source row; each target row then weighs two of them.
    const size_t across = size_t(3 * width);
    along_.resize(across * size_t(sh));
    // Each target pixel is three weighed sums: the bands are counted by that work.
    ForEachRowBand(sh, 3 * width, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            const std::uint8_t* src = source.Row(y);
            std::uint8_t* out = &along_[across * size_t(y)];
            for (int x = 0; x < width; ++x, out += 3) {
                const std::uint8_t* a = src + left[size_t(x)];
                const std::uint8_t* b = src + right[size_t(x)];
                const int wx = weight[size_t(x)], keep = kOne - wx;
                // Bytes 10 and 20 with a weight of 16384 give 15; fractions are cut off.
                out[0] = std::uint8_t((a[0] * keep + b[0] * wx) >> 15);
                out[1] = std::uint8_t((a[1] * keep + b[1] * wx) >> 15);
                out[2] = std::uint8_t((a[2] * keep + b[2] * wx) >> 15);
            }
        }
    });
}

// Finds the two resized rows around target row y and the weight of the lower one. On the last
// source row both pointers are the same, so nothing past the end is read.
bool TBilinearRows::Weights(int y, const std::uint8_t*& r0, const std::uint8_t*& r1, int& wy) const {
    if (along_.empty() || y < 0 || y >= height_)
        return false;
    const size_t across = size_t(3 * width_);
    const std::int64_t f = Place(y, source_.Height(), height_);
    const int upper = int(f >> 15);
    wy = int(f & (kOne - 1));
    r0 = &along_[across * size_t(upper)];
    r1 = &along_[across * size_t(std::min(upper + 1, source_.Height() - 1))];
    return true;
}

void TBilinearRows::Row(int y, std::uint8_t* out) const {
    const std::uint8_t *r0, *r1;
    int wy;
    if (!Weights(y, r0, r1, wy))
        return;
    const size_t across = size_t(3 * width_);
    // __restrict promises that out does not overlap the rows, which lets the byte loop be
    // vectorised. The two rows may coincide, since they are only read.
    const std::uint8_t* __restrict a = r0;
    const std::uint8_t* __restrict b = r1;
    std::uint8_t* __restrict dst = out;
    // Runs over bytes, not pixels, because all three colours share one weight.
    for (size_t i = 0; i < across; ++i)
        dst[i] = std::uint8_t((a[i] * (kOne - wy) + b[i] * wy) >> 15);
}
