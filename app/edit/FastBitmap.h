// A 24-bit picture (blue, green, red bytes, top row first) over a QImage, with a table of
// row addresses so the picture routines walk rows without recomputing offsets. It either
// owns its pixels or works over someone else's (a conversion frame), without copying them.
#pragma once

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <vector>

class TFastBitmap {
public:
    TFastBitmap() = default;
    // w x h, all black.
    TFastBitmap(int w, int h);
    // A copy of image's pixels.
    explicit TFastBitmap(const QImage& image);
    TFastBitmap(const TFastBitmap& other);
    TFastBitmap& operator=(const TFastBitmap& other);
    TFastBitmap(TFastBitmap&& other) noexcept;
    TFastBitmap& operator=(TFastBitmap&& other) noexcept;

    // Over bits (3 bytes a pixel, rows stride bytes apart), which must outlive the bitmap.
    static TFastBitmap Over(std::uint8_t* bits, int w, int h, int stride);

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ <= 0 || height_ <= 0; }
    std::uint8_t* Row(int y) { return rows_[size_t(y)]; }
    const std::uint8_t* Row(int y) const { return rows_[size_t(y)]; }
    std::uint8_t* Pixel(int x, int y) { return rows_[size_t(y)] + 3 * x; }
    const std::uint8_t* Pixel(int x, int y) const { return rows_[size_t(y)] + 3 * x; }

    // The pixels as an image (Format_BGR888) over the same memory: the routines write it in
    // place, so whoever keeps the picture keeps a copy().
    const QImage& Image() const { return image_; }
    // Block copy of the picture with its top left corner at x, y.
    void Draw(QPainter& painter, int x, int y) const;
    // The rectangle's pixels as a bitmap of their own (clipped to the picture).
    TFastBitmap Copy(int x, int y, int w, int h) const;
    // Puts source's pixels with its top left corner at x, y (clipped to the picture).
    void Paste(const TFastBitmap& source, int x, int y);
    void Fill(std::uint8_t blue, std::uint8_t green, std::uint8_t red);

    // Into target's size by the nearest pixel: whole pixels repeated when growing both ways,
    // 16.16 fixed-point steps otherwise.
    void ResizeNearest(TFastBitmap& target) const;
    // Into target's size weighing the 2x2 neighbours with 15-bit fixed-point weights; a
    // one-pixel-wide source is resized by the nearest pixel, an equal size is copied.
    void ResizeBilinear(TFastBitmap& target) const;

private:
    void IndexRows();

    QImage image_;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t*> rows_;
};

// A bilinear resize handed out row by row, for routines that use each resized row once:
// the film texture is stretched over a frame this way without a copy of the frame's size.
// The rows come out as ResizeBilinear makes them.
class TBilinearRows {
public:
    TBilinearRows(const TFastBitmap& source, int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Row y of the resized picture into out (3 x Width() bytes); from any thread.
    void Row(int y, std::uint8_t* out) const;
    // What row y is weighed from: (r0 (2^15 - wy) + r1 wy) / 2^15 byte by byte. False when
    // there is nothing to resize.
    bool Weights(int y, const std::uint8_t*& r0, const std::uint8_t*& r1, int& wy) const;

private:
    const TFastBitmap& source_;
    int width_, height_;
    std::vector<std::uint8_t> along_; // every source row already resized to the width
};
