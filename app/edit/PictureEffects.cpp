#include "edit/PictureEffects.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "edit/RowBands.h"

namespace effects {
namespace {

inline std::uint8_t Clamp(int v) {
    return std::uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

using TTable = std::array<std::uint8_t, 256>;

// Applies a per-value table to every channel.
void MapChannels(TFastBitmap& b, const TTable& table) {
    const int n = 3 * b.Width();
    ForEachRowBand(b.Height(), b.Width(), [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            std::uint8_t* p = b.Row(y);
            for (int i = 0; i < n; ++i)
                p[i] = table[p[i]];
        }
    });
}

// Column offsets (in bytes) of x + d for every x, clamped to the picture.
std::vector<int> ShiftedColumns(int width, int d) {
    std::vector<int> columns(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        columns[size_t(x)] = 3 * std::clamp(x + d, 0, width - 1);
    return columns;
}

// The generator of the calling thread (xorshift32: cheap enough for one draw a pixel).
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

void Lightness(TFastBitmap& b, int a) {
    TTable t;
    for (int v = 0; v < 256; ++v)
        t[size_t(v)] = Clamp(a > 0 ? v + a * (255 - v) / 256 : v - v * std::abs(a) / 256);
    MapChannels(b, t);
}

void Contrast(TFastBitmap& b, int a) {
    TTable t;
    // Divisions truncate towards zero, so a negative step is rounded up.
    for (int v = 0; v < 256; ++v)
        t[size_t(v)] = Clamp(v < 127 ? v - std::abs(128 - v) * a / 256 : v + std::abs(128 - v) * a / 256);
    MapChannels(b, t);
}

void Saturation(TFastBitmap& b, int s) {
    std::array<std::uint8_t, 766> grey;
    for (int sum = 0; sum < 766; ++sum)
        grey[size_t(sum)] = std::uint8_t(sum / 3);
    std::array<int, 256> keep, mix;
    for (int v = 0; v < 256; ++v) {
        keep[size_t(v)] = v - s * v / 256; // the grey's share
        mix[size_t(v)] = s * v / 256;      // the channel's share
    }
    ForEachRowBand(b.Height(), b.Width(), [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            std::uint8_t* p = b.Row(y);
            for (int x = 0; x < b.Width(); ++x, p += 3) {
                const int base = keep[grey[size_t(p[0] + p[1] + p[2])]];
                p[0] = Clamp(base + mix[p[0]]);
                p[1] = Clamp(base + mix[p[1]]);
                p[2] = Clamp(base + mix[p[2]]);
            }
        }
    });
}

void Grey(TFastBitmap& b) {
    TTable third;
    for (int v = 0; v < 256; ++v)
        third[size_t(v)] = std::uint8_t(v / 3);
    ForEachRowBand(b.Height(), b.Width(), [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            std::uint8_t* p = b.Row(y);
            for (int x = 0; x < b.Width(); ++x, p += 3)
                p[0] = p[1] = p[2] = std::uint8_t(third[p[0]] + third[p[1]] + third[p[2]]);
        }
    });
}

void Pencil(TFastBitmap& b) {
    const int w = b.Width(), h = b.Height();
    if (w <= 0 || h <= 0)
        return;
    // The grey values as they were; the lines are drawn from them, not from drawn lines.
    std::vector<std::uint8_t> grey(size_t(w) * size_t(h));
    ForEachRowBand(h, w, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            const std::uint8_t* p = b.Row(y);
            for (int x = 0; x < w; ++x)
                grey[size_t(y) * size_t(w) + size_t(x)] = p[3 * x];
        }
    });
    ForEachRowBand(h, w, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            const std::uint8_t* row = &grey[size_t(y) * size_t(w)];
            const std::uint8_t* below = &grey[size_t(std::min(y + 1, h - 1)) * size_t(w)];
            std::uint8_t* p = b.Row(y);
            for (int x = 0; x < w; ++x, p += 3) {
                const int v = row[x];
                const int left = std::abs(v - row[x > 0 ? x - 1 : 0]);
                const int down = std::abs(below[x] - v);
                std::uint8_t shade;
                if (left > 60 || down > 60)
                    shade = 0;
                else if (left > 35 || down > 35)
                    shade = 60;
                else if (left > 15 || down > 15)
                    shade = 120;
                else if (left <= 5 && down < 6)
                    shade = 255;
                else
                    shade = 180;
                p[0] = p[1] = p[2] = shade;
            }
        }
    });
}

void Mosaic(TFastBitmap& b, int w, int h) {
    if (w <= 0 || h <= 0)
        return;
    const int offsetX = w / 2 + w % 2, offsetY = h / 2 + h % 2;
    for (int top = 0; top < b.Height(); top += h) {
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
}

namespace {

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
    const int d = 3 * a;
    std::uint8_t* __restrict out = p;
    const std::uint8_t* __restrict u = up;
    const std::uint8_t* __restrict v = down;
    for (int i = d; i < 3 * (w - a); ++i)
        out[i] = std::uint8_t((u[i - d] + u[i + d] + v[i - d] + v[i + d]) >> 2);
    general(w - a, w);
}

} // namespace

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
            const int d = 3 * a;
            std::uint8_t* __restrict out = p;
            const std::uint8_t* __restrict u = up;
            const std::uint8_t* __restrict m = mid;
            const std::uint8_t* __restrict v = down;
            for (int i = d; i < 3 * (w - a); ++i) {
                const int ring =
                    u[i - d] + u[i] + u[i + d] + m[i - d] + m[i + d] + v[i - d] + v[i] + v[i + d];
                const int value = 2 * m[i] - (ring >> 3);
                out[i] = std::uint8_t(value < 0 ? 0 : (value > 255 ? 255 : value));
            }
            general(w - a, w);
        }
    });
}

void Emboss(TFastBitmap& b) {
    const int w = b.Width(), h = b.Height();
    const std::vector<int> right = ShiftedColumns(w, 1);
    // Worked top down and left to right in place, every pixel would still see its neighbour
    // below and to the right unchanged: reading both from a copy gives the same picture and
    // lets bands of rows run side by side.
    const TFastBitmap source(b);
    ForEachRowBand(h, w, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            const std::uint8_t* self = source.Row(y);
            const std::uint8_t* down = source.Row(std::min(y + 1, h - 1));
            std::uint8_t* p = b.Row(y);
            for (int x = 0; x < w; ++x) {
                const int r = right[size_t(x)];
                for (int c = 0; c < 3; ++c)
                    p[3 * x + c] = std::uint8_t((self[3 * x + c] + 255 - down[r + c]) / 2);
            }
        }
    });
}

void Noise(TFastBitmap& b, int a) {
    if (a <= 0)
        return;
    const int half = a / 2;
    // Each band draws from a generator seeded by the caller's, so a seeded caller gets the
    // same picture whichever threads do the work.
    std::vector<std::uint32_t> seeds(size_t(b.Height()));
    for (std::uint32_t& seed : seeds)
        seed = NextRandom() | 1u;
    ForEachRowBand(b.Height(), b.Width(), [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            std::uint32_t state = seeds[size_t(y)];
            std::uint8_t* p = b.Row(y);
            for (int x = 0; x < b.Width(); ++x, p += 3) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                // The draw scaled onto 0..a-1 (a multiply, not a division).
                const int d = int((std::uint64_t(state) * std::uint64_t(a)) >> 32) - half;
                p[0] = Clamp(p[0] + d);
                p[1] = Clamp(p[1] + d);
                p[2] = Clamp(p[2] + d);
            }
        }
    });
}

void AddColour(TFastBitmap& b, int red, int green, int blue) {
    TTable tb, tg, tr;
    for (int v = 0; v < 256; ++v) {
        tb[size_t(v)] = Clamp(v + blue);
        tg[size_t(v)] = Clamp(v + green);
        tr[size_t(v)] = Clamp(v + red);
    }
    ForEachRowBand(b.Height(), b.Width(), [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            std::uint8_t* p = b.Row(y);
            for (int x = 0; x < b.Width(); ++x, p += 3) {
                p[0] = tb[p[0]];
                p[1] = tg[p[1]];
                p[2] = tr[p[2]];
            }
        }
    });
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
    // out = film + 255(film x frame/255 - film)/256: about film x frame/255, by table.
    static const std::vector<std::uint8_t> blend = [] {
        std::vector<std::uint8_t> t(256 * 256);
        for (int f = 0; f < 256; ++f)
            for (int v = 0; v < 256; ++v)
                t[size_t(f * 256 + v)] = Clamp(f + 255 * (f * v / 255 - f) / 256);
        return t;
    }();
    auto blendRow = [&](std::uint8_t* p, const std::uint8_t* f) {
        for (int i = 0; i < 3 * b.Width(); ++i)
            p[i] = blend[size_t(f[i]) * 256 + p[i]];
    };
    if (film.Width() == b.Width() && film.Height() == b.Height()) {
        ForEachRowBand(b.Height(), b.Width(), [&](int top, int bottom) {
            for (int y = top; y < bottom; ++y)
                blendRow(b.Row(y), film.Row(y));
        });
        return;
    }
    // Another size: the film is stretched bilinearly, a row at a time.
    if (film.Empty())
        return;
    const TBilinearRows rows(film, b.Width(), b.Height());
    ForEachRowBand(b.Height(), b.Width(), [&](int top, int bottom) {
        std::vector<std::uint8_t> row(size_t(3 * b.Width()));
        for (int y = top; y < bottom; ++y) {
            rows.Row(y, row.data());
            blendRow(b.Row(y), row.data());
        }
    });
}

} // namespace effects
