#include "edit/PictureEffects.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <thread>

#include "edit/RowBands.h"
#include "edit/WideKernel.h"

// The loops below are kept free of calls and branches per pixel so that the compiler turns
// them into vector code; divisions by 3 and 255 are done by multiplications that give the
// same whole numbers over the ranges they see.

namespace effects {
namespace {

inline std::uint8_t Clamp(int v) {
    return std::uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

using TTable = std::array<std::uint8_t, 256>;

TTable LightnessTable(int a) {
    TTable t;
    for (int v = 0; v < 256; ++v)
        t[size_t(v)] = Clamp(a > 0 ? v + a * (255 - v) / 256 : v - v * std::abs(a) / 256);
    return t;
}

TTable ContrastTable(int a) {
    TTable t;
    // Divisions truncate towards zero, so a negative step is rounded up.
    for (int v = 0; v < 256; ++v)
        t[size_t(v)] = Clamp(v < 127 ? v - std::abs(128 - v) * a / 256 : v + std::abs(128 - v) * a / 256);
    return t;
}

// first, then then, as one table.
TTable Then(const TTable& first, const TTable& then) {
    TTable t;
    for (int v = 0; v < 256; ++v)
        t[size_t(v)] = then[first[size_t(v)]];
    return t;
}

void MapRow(std::uint8_t* p, int n, const TTable& t) {
    for (int i = 0; i < n; ++i)
        p[i] = t[p[i]];
}

// Lightness(light), then Contrast(second), then Contrast(third) on one byte, in 16-bit
// arithmetic for values up to 255 either way (every product then fits 16 bits; a
// negative contrast truncates towards zero as the division of the rule does).
inline std::int16_t Contrast16(std::int16_t v, std::int16_t magnitude, bool negative) {
    const std::int16_t d = std::int16_t(v < 128 ? 128 - v : v - 128);
    const std::int16_t t = std::int16_t(std::int16_t(d * magnitude) >> 8);
    const std::int16_t r = std::int16_t((v < 127) != negative ? v - t : v + t);
    return std::int16_t(r < 0 ? 0 : (r > 255 ? 255 : r));
}

RAVEL_WIDE_KERNEL
void ToneRow(std::uint8_t* __restrict p, int n, int light, int second, int third) {
    const std::uint16_t lm = std::uint16_t(std::abs(light));
    const bool brighten = light > 0;
    const std::int16_t m2 = std::int16_t(std::abs(second)), m3 = std::int16_t(std::abs(third));
    const bool n2 = second < 0, n3 = third < 0;
    for (int i = 0; i < n; ++i) {
        const std::uint16_t v0 = p[i];
        const std::uint16_t up = std::uint16_t(v0 + (std::uint16_t(lm * std::uint16_t(255 - v0)) >> 8));
        const std::uint16_t down = std::uint16_t(v0 - (std::uint16_t(lm * v0) >> 8));
        std::int16_t v = std::int16_t(brighten ? up : down);
        v = Contrast16(v, m2, n2);
        v = Contrast16(v, m3, n3);
        p[i] = std::uint8_t(v);
    }
}

TRowStep TableStep(const TTable& table);

// Lightness(light), Contrast(second), Contrast(third); 0 leaves a step out.
TRowStep ToneStep(int light, int second, int third) {
    if (std::abs(light) <= 255 && std::abs(second) <= 255 && std::abs(third) <= 255)
        return [light, second, third](std::uint8_t* row, int, int w) {
            ToneRow(row, 3 * w, light, second, third);
        };
    // Stored values beyond the buttons' range: by table.
    TTable t;
    for (int v = 0; v < 256; ++v)
        t[size_t(v)] = std::uint8_t(v);
    if (light != 0)
        t = Then(t, LightnessTable(light));
    if (second != 0)
        t = Then(t, ContrastTable(second));
    if (third != 0)
        t = Then(t, ContrastTable(third));
    return TableStep(t);
}

TRowStep TableStep(const TTable& table) {
    auto t = std::make_shared<const TTable>(table);
    return [t](std::uint8_t* row, int, int w) { MapRow(row, 3 * w, *t); };
}

// v/3 for 0 <= v < 98304.
inline int Third(int v) {
    return (v * 43691) >> 17;
}

RAVEL_WIDE_KERNEL
void SaturationRow(std::uint8_t* __restrict p, int w, int s) {
    // 0 <= s < 2^22: every product is positive, so /256 is a shift.
    for (int x = 0; x < w; ++x) {
        const int b = p[3 * x], g = p[3 * x + 1], r = p[3 * x + 2];
        const int grey = Third(b + g + r);
        const int base = grey - ((s * grey) >> 8);
        const int v0 = base + ((s * b) >> 8), v1 = base + ((s * g) >> 8), v2 = base + ((s * r) >> 8);
        p[3 * x] = std::uint8_t(v0 < 0 ? 0 : (v0 > 255 ? 255 : v0));
        p[3 * x + 1] = std::uint8_t(v1 < 0 ? 0 : (v1 > 255 ? 255 : v1));
        p[3 * x + 2] = std::uint8_t(v2 < 0 ? 0 : (v2 > 255 ? 255 : v2));
    }
}

// Any s, by tables (negative products truncate towards zero).
struct TSaturationTables {
    std::array<int, 256> keep, mix;
    explicit TSaturationTables(int s) {
        for (int v = 0; v < 256; ++v) {
            const long long sv = (long long)s * v / 256;
            keep[size_t(v)] = int(std::clamp<long long>(v - sv, -1 << 20, 1 << 20)); // the grey's share
            mix[size_t(v)] = int(std::clamp<long long>(sv, -1 << 20, 1 << 20));      // the channel's share
        }
    }
    void Row(std::uint8_t* p, int w) const {
        for (int x = 0; x < w; ++x, p += 3) {
            const int base = keep[size_t(Third(p[0] + p[1] + p[2]))];
            p[0] = Clamp(base + mix[p[0]]);
            p[1] = Clamp(base + mix[p[1]]);
            p[2] = Clamp(base + mix[p[2]]);
        }
    }
};

// b/3 + g/3 + r/3, each third truncated (v/3 = 171v/512 for v < 256).
RAVEL_WIDE_KERNEL
void GreyValues(const std::uint8_t* __restrict p, std::uint8_t* __restrict out, int w) {
    for (int x = 0; x < w; ++x)
        out[x] =
            std::uint8_t(((p[3 * x] * 171) >> 9) + ((p[3 * x + 1] * 171) >> 9) + ((p[3 * x + 2] * 171) >> 9));
}

RAVEL_WIDE_KERNEL
void GreyRow(std::uint8_t* __restrict p, int w) {
    for (int x = 0; x < w; ++x)
        p[3 * x] = p[3 * x + 1] = p[3 * x + 2] =
            std::uint8_t(((p[3 * x] * 171) >> 9) + ((p[3 * x + 1] * 171) >> 9) + ((p[3 * x + 2] * 171) >> 9));
}

void FirstChannel(const std::uint8_t* __restrict p, std::uint8_t* __restrict out, int w) {
    for (int x = 0; x < w; ++x)
        out[x] = p[3 * x];
}

RAVEL_WIDE_KERNEL
void SpreadToChannels(const std::uint8_t* __restrict v, std::uint8_t* __restrict p, int w) {
    for (int x = 0; x < w; ++x) {
        const std::uint8_t s = v[x];
        p[3 * x] = s;
        p[3 * x + 1] = s;
        p[3 * x + 2] = s;
    }
}

// The pencil's shade from the larger of the steps to the left and below: the thresholds
// "either step > 60, 35, 15" and "left <= 5 and below < 6" are thresholds of the larger.
// 255, 180, 120, 60 and 0 as the step passes 5, 15, 35 and 60.
inline std::uint8_t PencilShade(int step) {
    return std::uint8_t(255 - 75 * (step > 5) - 60 * ((step > 15) + (step > 35) + (step > 60)));
}

RAVEL_WIDE_KERNEL
void PencilShades(const std::uint8_t* __restrict row, const std::uint8_t* __restrict below,
                  std::uint8_t* __restrict shade, int w) {
    for (int x = 1; x < w; ++x) {
        const int v = row[x];
        const int left = std::abs(v - row[x - 1]), down = std::abs(below[x] - v);
        shade[x] = PencilShade(std::max(left, down));
    }
}

// Pencil lines drawn into b from its grey values (one a pixel, w x h).
void PencilFrom(TFastBitmap& b, const std::vector<std::uint8_t>& grey) {
    const int w = b.Width(), h = b.Height();
    ForEachRowBand(h, w, [&](int top, int bottom) {
        std::vector<std::uint8_t> shade(static_cast<size_t>(w));
        for (int y = top; y < bottom; ++y) {
            const std::uint8_t* row = &grey[size_t(y) * size_t(w)];
            const std::uint8_t* below = &grey[size_t(std::min(y + 1, h - 1)) * size_t(w)];
            shade[0] = PencilShade(std::abs(below[0] - row[0])); // its own left neighbour
            PencilShades(row, below, shade.data(), w);
            SpreadToChannels(shade.data(), b.Row(y), w);
        }
    });
}

void PencilOf(TFastBitmap& b, void (*values)(const std::uint8_t*, std::uint8_t*, int)) {
    const int w = b.Width(), h = b.Height();
    if (w <= 0 || h <= 0)
        return;
    // The grey values as they were; the lines are drawn from them, not from drawn lines.
    std::vector<std::uint8_t> grey(size_t(w) * size_t(h));
    ForEachRowBand(h, w, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            values(b.Row(y), &grey[size_t(y) * size_t(w)], w);
    });
    PencilFrom(b, grey);
}

// Column offsets (in bytes) of x + d for every x, clamped to the picture.
std::vector<int> ShiftedColumns(int width, int d) {
    std::vector<int> columns(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        columns[size_t(x)] = 3 * std::clamp(x + d, 0, width - 1);
    return columns;
}

// Bytes from..to-1 of a blur row whose neighbours at +-d bytes are all inside the rows.
RAVEL_WIDE_KERNEL
void BlurRun(std::uint8_t* __restrict out, const std::uint8_t* __restrict u, const std::uint8_t* __restrict v,
             int from, int to, int d) {
    for (int i = from; i < to; ++i)
        out[i] = std::uint8_t((u[i - d] + u[i + d] + v[i - d] + v[i + d]) >> 2);
}

// One row of a blur pass: the mean of the four pixels at (x +- a) of the rows up and down.
// When both are other rows than this one, the middle of the row is a plain run over bytes.
void BlurRow(std::uint8_t* p, const std::uint8_t* up, const std::uint8_t* down, int w, int a,
             const std::vector<int>& left, const std::vector<int>& right) {
    auto general = [&](int from, int to) {
        for (int x = from; x < to; ++x) {
            const int l = left[size_t(x)], r = right[size_t(x)];
            for (int c = 0; c < 3; ++c)
                p[3 * x + c] = std::uint8_t((up[l + c] + up[r + c] + down[l + c] + down[r + c]) >> 2);
        }
    };
    if (p == up || p == down || w <= 2 * a) {
        general(0, w);
        return;
    }
    general(0, a);
    BlurRun(p, up, down, 3 * a, 3 * (w - a), 3 * a);
    general(w - a, w);
}

RAVEL_WIDE_KERNEL
void SharpenRun(std::uint8_t* __restrict out, const std::uint8_t* __restrict u,
                const std::uint8_t* __restrict m, const std::uint8_t* __restrict v, int from, int to, int d) {
    for (int i = from; i < to; ++i) {
        const int ring = u[i - d] + u[i] + u[i + d] + m[i - d] + m[i + d] + v[i - d] + v[i] + v[i + d];
        const int value = 2 * m[i] - (ring >> 3);
        out[i] = std::uint8_t(value < 0 ? 0 : (value > 255 ? 255 : value));
    }
}

RAVEL_WIDE_KERNEL
void EmbossRun(std::uint8_t* __restrict out, const std::uint8_t* __restrict self,
               const std::uint8_t* __restrict diagonal, int n) {
    for (int i = 0; i < n; ++i)
        out[i] = std::uint8_t((self[i] + 255 - diagonal[i]) >> 1);
}

// A counter-based draw (a 32-bit integer hash of the row's seed and the column): no chain
// from pixel to pixel, so a row is drawn in vector steps.
RAVEL_WIDE_KERNEL
void NoiseRow(std::uint8_t* __restrict p, int w, std::uint32_t seed, std::uint32_t a, int half) {
    for (int x = 0; x < w; ++x) {
        std::uint32_t h = seed + std::uint32_t(x) * 0x9e3779b9u;
        h ^= h >> 16;
        h *= 0x7feb352du;
        h ^= h >> 15;
        h *= 0x846ca68bu;
        h ^= h >> 16;
        // The draw scaled onto 0..a-1 (a multiply, not a division).
        const int d = int((std::uint64_t(h) * a) >> 32) - half;
        for (int c = 0; c < 3; ++c) {
            const int v = p[3 * x + c] + d;
            p[3 * x + c] = std::uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
}

// film + 255(film x frame/255 - film)/256, film x frame/255 being at most film: with
// q = f v/255 = (x + 1 + x/256)/256 for x = f v <= 65025, that is f - 255(f - q)/256.
// Every step fits 16 bits, which doubles the vector's width.
inline std::uint8_t Blend(std::uint16_t f, std::uint16_t v) {
    const std::uint16_t x = std::uint16_t(f * v);
    const std::uint16_t q = std::uint16_t((x + 1 + (x >> 8)) >> 8);
    return std::uint8_t(f - (std::uint16_t(255 * (f - q)) >> 8));
}

RAVEL_WIDE_KERNEL
void BlendRow(std::uint8_t* __restrict p, const std::uint8_t* __restrict film, int n) {
    for (int i = 0; i < n; ++i)
        p[i] = Blend(film[i], p[i]);
}

// The same with the film's row weighed from two resized rows as TBilinearRows::Row does,
// (r0 (2^15 - wy) + r1 wy) / 2^15, written r0 + 2(r1 - r0) wy / 2^16 to stay in 16 bits.
RAVEL_WIDE_KERNEL
void BlendStretchedRow(std::uint8_t* __restrict p, const std::uint8_t* __restrict r0,
                       const std::uint8_t* __restrict r1, int wy, int n) {
    const std::int16_t w = std::int16_t(wy);
    for (int i = 0; i < n; ++i) {
        const std::int16_t d = std::int16_t(2 * (r1[i] - r0[i]));
        const std::int16_t step = std::int16_t((int(d) * int(w)) >> 16);
        p[i] = Blend(std::uint16_t(r0[i] + step), p[i]);
    }
}

// The generator of the calling thread (xorshift32: cheap enough for one draw a row).
struct TThreadRandom {
    std::uint32_t state = 0;
    TThreadRandom() {
        // splitmix of the thread's identity: every thread starts elsewhere.
        std::uint64_t z = std::hash<std::thread::id>()(std::this_thread::get_id()) + 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        state = std::uint32_t(z ^ (z >> 31));
        if (state == 0)
            state = 0x6d2b79f5u;
    }
};

thread_local TThreadRandom threadRandom;

} // namespace

void SeedRandom(std::uint32_t seed) {
    threadRandom.state = seed != 0 ? seed : 0x6d2b79f5u;
}

std::uint32_t NextRandom() {
    std::uint32_t x = threadRandom.state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    threadRandom.state = x;
    return x;
}

TRowStep LightContrastStep(int light, int contrast) {
    return ToneStep(light, light != 0 ? 150 : 0, contrast);
}

TRowStep SaturationStep(int s) {
    if (s >= 0 && s < (1 << 22))
        return [s](std::uint8_t* row, int, int w) { SaturationRow(row, w, s); };
    auto tables = std::make_shared<const TSaturationTables>(s);
    return [tables](std::uint8_t* row, int, int w) { tables->Row(row, w); };
}

TRowStep NoiseStep(int a, int height) {
    if (a <= 0)
        return {};
    // Each row draws from a seed of the caller's generator, so a seeded caller gets the
    // same picture whichever threads do the work.
    auto seeds = std::make_shared<std::vector<std::uint32_t>>(size_t(std::max(height, 0)));
    for (std::uint32_t& seed : *seeds)
        seed = NextRandom();
    const int half = a / 2;
    return [seeds, a, half](std::uint8_t* row, int y, int w) {
        NoiseRow(row, w, (*seeds)[size_t(y)], std::uint32_t(a), half);
    };
}

TRowStep AddColourStep(int red, int green, int blue) {
    struct TTables {
        TTable b, g, r;
    };
    auto t = std::make_shared<TTables>();
    for (int v = 0; v < 256; ++v) {
        t->b[size_t(v)] = Clamp(v + blue);
        t->g[size_t(v)] = Clamp(v + green);
        t->r[size_t(v)] = Clamp(v + red);
    }
    return [t](std::uint8_t* p, int, int w) {
        for (int x = 0; x < w; ++x, p += 3) {
            p[0] = t->b[p[0]];
            p[1] = t->g[p[1]];
            p[2] = t->r[p[2]];
        }
    };
}

TRowStep FilmBlendStep(const TFastBitmap& film, int width, int height) {
    if (film.Empty() || width <= 0 || height <= 0)
        return {};
    if (film.Width() == width && film.Height() == height)
        return [&film](std::uint8_t* row, int y, int w) { BlendRow(row, film.Row(y), 3 * w); };
    // Another size: the film is stretched bilinearly, a row at a time.
    auto rows = std::make_shared<const TBilinearRows>(film, width, height);
    return [rows](std::uint8_t* row, int y, int w) {
        const std::uint8_t *r0, *r1;
        int wy;
        if (rows->Weights(y, r0, r1, wy))
            BlendStretchedRow(row, r0, r1, wy, 3 * w);
    };
}

void RunSteps(TFastBitmap& b, const std::vector<TRowStep>& steps) {
    const int w = b.Width();
    ForEachRowBand(b.Height(), w, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            std::uint8_t* row = b.Row(y);
            for (const TRowStep& step : steps)
                step(row, y, w);
        }
    });
}

void Lightness(TFastBitmap& b, int a) {
    RunSteps(b, {ToneStep(a, 0, 0)});
}

void Contrast(TFastBitmap& b, int a) {
    RunSteps(b, {ToneStep(0, 0, a)});
}

void Saturation(TFastBitmap& b, int s) {
    RunSteps(b, {SaturationStep(s)});
}

void Grey(TFastBitmap& b) {
    RunSteps(b, {[](std::uint8_t* row, int, int w) { GreyRow(row, w); }});
}

void Pencil(TFastBitmap& b) {
    PencilOf(b, FirstChannel);
}

void GreyPencil(TFastBitmap& b) {
    PencilOf(b, GreyValues);
}

void Mosaic(TFastBitmap& b, int w, int h) {
    if (w <= 0 || h <= 0 || b.Empty())
        return;
    const int offsetX = w / 2 + w % 2, offsetY = h / 2 + h % 2;
    // Each row of blocks reads and writes its own rows only: the rows of blocks are shared out.
    const int blockRows = (b.Height() + h - 1) / h;
    ForEachRowBand(blockRows, int(std::min<long>(long(b.Width()) * h, 1L << 30)), [&](int first, int last) {
        for (int top = first * h; top < last * h && top < b.Height(); top += h) {
            const int sampleY = std::min(top + offsetY, b.Height() - 1);
            const int bottom = std::min(top + h, b.Height());
            for (int left = 0; left < b.Width(); left += w) {
                const std::uint8_t* s = b.Pixel(std::min(left + offsetX, b.Width() - 1), sampleY);
                const std::uint8_t c0 = s[0], c1 = s[1], c2 = s[2];
                const int right = std::min(left + w, b.Width());
                for (int y = top; y < bottom; ++y) {
                    std::uint8_t* p = b.Pixel(left, y);
                    for (int x = left; x < right; ++x, p += 3) {
                        p[0] = c0;
                        p[1] = c1;
                        p[2] = c2;
                    }
                }
            }
        }
    });
}

void Blur(TFastBitmap& b, int n) {
    const int w = b.Width(), h = b.Height();
    for (int a = n; a >= 1; --a) {
        const std::vector<int> left = ShiftedColumns(w, -a), right = ShiftedColumns(w, a);
        // In place, row by row: rows above (and pixels to the left) already hold this pass's
        // values, which is why the passes are not shared out over threads.
        for (int y = 0; y < h; ++y)
            BlurRow(b.Row(y), b.Row(std::max(y - a, 0)), b.Row(std::min(y + a, h - 1)), w, a, left, right);
    }
}

void Sharpen(TFastBitmap& b, int a) {
    const int w = b.Width(), h = b.Height();
    if (a <= 0 || w <= 0 || h <= 0)
        return;
    const TFastBitmap source(b);
    const std::vector<int> left = ShiftedColumns(w, -a), right = ShiftedColumns(w, a);
    ForEachRowBand(h, w, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            const std::uint8_t* up = source.Row(std::max(y - a, 0));
            const std::uint8_t* mid = source.Row(y);
            const std::uint8_t* down = source.Row(std::min(y + a, h - 1));
            std::uint8_t* p = b.Row(y);
            auto general = [&](int from, int to) {
                for (int x = from; x < to; ++x) {
                    const int l = left[size_t(x)], r = right[size_t(x)], m = 3 * x;
                    for (int c = 0; c < 3; ++c) {
                        const int ring = up[l + c] + up[m + c] + up[r + c] + mid[l + c] + mid[r + c] +
                                         down[l + c] + down[m + c] + down[r + c];
                        p[m + c] = Clamp(2 * mid[m + c] - ring / 8);
                    }
                }
            };
            if (w <= 2 * a) {
                general(0, w);
                continue;
            }
            // Away from the sides the neighbours are plain offsets: a run over bytes.
            general(0, a);
            SharpenRun(p, up, mid, down, 3 * a, 3 * (w - a), 3 * a);
            general(w - a, w);
        }
    });
}

void Emboss(TFastBitmap& b) {
    const int w = b.Width(), h = b.Height();
    if (w <= 0 || h <= 0)
        return;
    // Worked top down and left to right in place, every pixel would still see its neighbour
    // below and to the right unchanged: reading both from a copy gives the same picture and
    // lets bands of rows run side by side.
    const TFastBitmap source(b);
    ForEachRowBand(h, w, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            const std::uint8_t* self = source.Row(y);
            const std::uint8_t* down = source.Row(std::min(y + 1, h - 1));
            std::uint8_t* p = b.Row(y);
            // The last column's right neighbour is itself.
            EmbossRun(p, self, down + 3, 3 * (w - 1));
            EmbossRun(p + 3 * (w - 1), self + 3 * (w - 1), down + 3 * (w - 1), 3);
        }
    });
}

void Noise(TFastBitmap& b, int a) {
    if (a > 0)
        RunSteps(b, {NoiseStep(a, b.Height())});
}

void AddColour(TFastBitmap& b, int red, int green, int blue) {
    RunSteps(b, {AddColourStep(red, green, blue)});
}

void MirrorHorizontal(TFastBitmap& b) {
    for (int y = 0; y < b.Height(); ++y) {
        std::uint8_t* l = b.Row(y);
        std::uint8_t* r = l + 3 * (b.Width() - 1);
        for (; l < r; l += 3, r -= 3)
            std::swap_ranges(l, l + 3, r);
    }
}

void MirrorVertical(TFastBitmap& b) {
    const size_t n = size_t(3 * b.Width());
    for (int top = 0, bottom = b.Height() - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(b.Row(top), b.Row(top) + n, b.Row(bottom));
}

TFastBitmap Rotate(const TFastBitmap& b, int degrees) {
    const int quarters = ((degrees / 90) % 4 + 4) % 4;
    const int w = b.Width(), h = b.Height();
    if (quarters == 0 || b.Empty())
        return b;
    TFastBitmap out = quarters == 2 ? TFastBitmap(w, h) : TFastBitmap(h, w);
    for (int y = 0; y < out.Height(); ++y) {
        std::uint8_t* p = out.Row(y);
        for (int x = 0; x < out.Width(); ++x, p += 3) {
            // The source pixel that lands here.
            const std::uint8_t* s = quarters == 1   ? b.Pixel(y, h - 1 - x)
                                    : quarters == 2 ? b.Pixel(w - 1 - x, h - 1 - y)
                                                    : b.Pixel(w - 1 - y, x);
            p[0] = s[0];
            p[1] = s[1];
            p[2] = s[2];
        }
    }
    return out;
}

void FilmBlend(TFastBitmap& b, const TFastBitmap& film) {
    if (TRowStep step = FilmBlendStep(film, b.Width(), b.Height()))
        RunSteps(b, {step});
}

} // namespace effects
