// A picture handed across the engine boundary: top-down rows, no ownership of a toolkit
// type, so the app can wrap it (QImage over the same bytes) without copying.
#pragma once

#include <cstdint>
#include <vector>

namespace ravel {

struct TEngineBitmap {
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 24; // 8 (grey), 15 (RGB555), 16 (RGB565), 24 (BGR24), 32 (BGRA)
    int Stride = 0;        // bytes per row, a multiple of 4
    std::vector<std::uint8_t> Pixels;

    bool Empty() const { return Width <= 0 || Height <= 0 || Pixels.empty(); }
    std::uint8_t* Row(int y) { return Pixels.data() + static_cast<std::size_t>(y) * Stride; }
    const std::uint8_t* Row(int y) const { return Pixels.data() + static_cast<std::size_t>(y) * Stride; }

    // The scaler reads and writes packed rows in blocks of several pixels, past the end of a
    // row whose width is not a multiple of the block: the last row needs room behind it.
    static constexpr std::size_t kTailSlack = 128;

    // Sizes the buffer for w×h at bpp bits, rows padded to 4 bytes; contents zeroed.
    void Allocate(int w, int h, int bpp) {
        Width = w;
        Height = h;
        BitsPerPixel = bpp;
        int bytesPerPixel = bpp == 15 ? 2 : (bpp + 7) / 8;
        Stride = (w * bytesPerPixel + 3) & ~3;
        Pixels.assign(static_cast<std::size_t>(Stride) * (h > 0 ? h : 0) + (h > 0 ? kTailSlack : 0), 0);
    }
};

} // namespace ravel
