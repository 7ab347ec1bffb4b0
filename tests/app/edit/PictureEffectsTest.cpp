// The picture routines against pictures worked out by hand, and the renderer's area, film
// and noise rules.
#include "edit/PictureEffects.h"

#include <QDir>
#include <QSize>
#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestMedia.h"
#include "edit/EffectRender.h"
#include "edit/FastBitmap.h"
#include "edit/FilmClip.h"
#include "ravel/FFDecode.h"

namespace {

using TGrid = std::vector<std::vector<int>>;

// A grey picture: every channel of a pixel holds the grid's value.
TFastBitmap GreyPicture(const TGrid& g) {
    // The width comes from the first row, so the grid needs at least one row and all its rows must
    // be equally long.
    TFastBitmap b(int(g[0].size()), int(g.size()));
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            for (int c = 0; c < 3; ++c)
                b.Pixel(x, y)[c] = std::uint8_t(g[size_t(y)][size_t(x)]);
    return b;
}

// The picture's values; a pixel whose channels differ fails the test.
TGrid Values(const TFastBitmap& b) {
    TGrid g(size_t(b.Height()), std::vector<int>(size_t(b.Width())));
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const std::uint8_t* p = b.Pixel(x, y);
            // A mismatch is recorded without stopping, so the whole picture is scanned; the grid
            // then takes the blue channel's value.
            EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
            g[size_t(y)][size_t(x)] = p[0];
        }
    return g;
}

// Pixels are stored blue, green, red. Widening to int makes a failed comparison print numbers
// instead of characters.
std::array<int, 3> Bgr(const TFastBitmap& b, int x, int y) {
    const std::uint8_t* p = b.Pixel(x, y);
    return {p[0], p[1], p[2]};
}

TFastBitmap OnePixel(int blue, int green, int red) {
    TFastBitmap b(1, 1);
    b.Fill(std::uint8_t(blue), std::uint8_t(green), std::uint8_t(red));
    return b;
}

TEST(PictureEffects, NeighbourRoutinesOnHandWorkedPictures) {
    // Blur averages four diagonal neighbours, with coordinates held at the border. Traced at
    // distance 1: (0, 0) sees itself once, 160 / 4 = 40; (1, 0) then sees that 40 and gets 10; (2,
    // 0) gets 10 / 4 = 2; (0, 1) sees 40 and 10, so 50 / 4 = 12.
    const TGrid corner = {{160, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    // Sharpen doubles a pixel and takes off the mean of its ring. The bump gives 2 x 130 - 400 / 8
    // = 210, a pixel next to it 2 x 50 - 480 / 8 = 40, and a pixel that does not touch it stays
    // 50.
    const TGrid bump = {{50, 50, 50, 50}, {50, 130, 50, 50}, {50, 50, 50, 50}, {50, 50, 50, 50}};
    // The tens tell the row and the units the column, so a result shows which pixel was sampled. A
    // block cut off by the border samples inside the picture: the last column of the 3x3 mosaic
    // takes 24 from (3, 2).
    const TGrid ramp = {{1, 2, 3, 4}, {11, 12, 13, 14}, {21, 22, 23, 24}, {31, 32, 33, 34}};
    // Emboss is (pixel + 255 - lower right neighbour) / 2: (0 + 255 - 200) / 2 = 27 just before
    // the edge, and 127 wherever the two are equal.
    const TGrid edge = {{0, 0, 200, 200}, {0, 0, 200, 200}, {0, 0, 200, 200}, {0, 0, 200, 200}};
    const TGrid flat(4, std::vector<int>(4, 100));
    struct {
        const char* name;
        TGrid in;
        std::function<void(TFastBitmap&)> run;
        TGrid out;
    } cases[] = {
        // Each pass works in place, row by row: later pixels see the ones already blurred.
        {"blur 1: one pass",
         corner,
         [](TFastBitmap& b) { effects::Blur(b, 1); },
         {{40, 10, 2, 0}, {12, 10, 2, 0}, {5, 3, 2, 0}, {2, 2, 1, 0}}},
        {"blur 2: a pass at distance 2, then one at 1",
         corner,
         [](TFastBitmap& b) { effects::Blur(b, 2); },
         {{18, 12, 6, 5}, {13, 11, 7, 6}, {8, 7, 6, 5}, {6, 6, 5, 5}}},
        {"sharpen of a flat picture", flat, [](TFastBitmap& b) { effects::Sharpen(b, 3); }, flat},
        {"sharpen of a bump: the ring around it darkens",
         bump,
         [](TFastBitmap& b) { effects::Sharpen(b, 1); },
         {{40, 40, 40, 50}, {40, 210, 40, 50}, {40, 40, 40, 50}, {50, 50, 50, 50}}},
        // Every shade and the thresholds 60, 35 and 15 (exceeded), 15 and 6 (not).
        {"pencil",
         {{100, 161, 125, 110}, {100, 161, 125, 110}, {30, 100, 100, 100}, {106, 106, 106, 122}},
         [](TFastBitmap& b) { effects::Pencil(b); },
         {{255, 0, 60, 180}, {0, 0, 60, 180}, {0, 0, 180, 120}, {255, 255, 255, 120}}},
        {"mosaic 3x3 from the top left, sampled at (2, 2)",
         ramp,
         [](TFastBitmap& b) { effects::Mosaic(b, 3, 3); },
         {{23, 23, 23, 24}, {23, 23, 23, 24}, {23, 23, 23, 24}, {33, 33, 33, 34}}},
        {"mosaic 2x2",
         ramp,
         [](TFastBitmap& b) { effects::Mosaic(b, 2, 2); },
         {{12, 12, 14, 14}, {12, 12, 14, 14}, {32, 32, 34, 34}, {32, 32, 34, 34}}},
        {"emboss lights the edge from the lower right",
         edge,
         [](TFastBitmap& b) { effects::Emboss(b); },
         {{127, 27, 127, 127}, {127, 27, 127, 127}, {127, 27, 127, 127}, {127, 27, 127, 127}}},
        {"mirror horizontal",
         ramp,
         [](TFastBitmap& b) { effects::MirrorHorizontal(b); },
         {{4, 3, 2, 1}, {14, 13, 12, 11}, {24, 23, 22, 21}, {34, 33, 32, 31}}},
        {"mirror vertical",
         ramp,
         [](TFastBitmap& b) { effects::MirrorVertical(b); },
         {{31, 32, 33, 34}, {21, 22, 23, 24}, {11, 12, 13, 14}, {1, 2, 3, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The routines change their picture in place, so each case starts from a new one.
        TFastBitmap b = GreyPicture(c.in);
        c.run(b);
        EXPECT_EQ(Values(b), c.out);
    }
}

TEST(PictureEffects, ChannelRoutines) {
    // Where a routine treats the channels separately, one pixel holds three independent cases.
    // Saturation and grey mix the channels, so there the three values belong together.
    struct {
        const char* name;
        std::array<int, 3> in; // blue, green, red
        std::function<void(TFastBitmap&)> run;
        std::array<int, 3> out;
    } cases[] = {
        {"lightness 60", {0, 100, 255}, [](TFastBitmap& b) { effects::Lightness(b, 60); }, {59, 136, 255}},
        {"lightness -80", {0, 100, 255}, [](TFastBitmap& b) { effects::Lightness(b, -80); }, {0, 69, 176}},
        {"contrast 150", {0, 100, 127}, [](TFastBitmap& b) { effects::Contrast(b, 150); }, {0, 84, 127}},
        {"contrast 150, bright side",
         {200, 250, 128},
         [](TFastBitmap& b) { effects::Contrast(b, 150); },
         {242, 255, 128}},
        // A negative step truncates towards zero on both sides of the middle.
        {"contrast -100", {100, 200, 0}, [](TFastBitmap& b) { effects::Contrast(b, -100); }, {110, 172, 50}},
        {"saturation 0 is grey",
         {100, 50, 20},
         [](TFastBitmap& b) { effects::Saturation(b, 0); },
         {56, 56, 56}},
        {"saturation 256 keeps the colour",
         {30, 60, 90},
         [](TFastBitmap& b) { effects::Saturation(b, 256); },
         {30, 60, 90}},
        {"saturation 380 (bright)",
         {30, 60, 90},
         [](TFastBitmap& b) { effects::Saturation(b, 380); },
         {15, 60, 104}},
        // Each third truncated on its own: one less than the grey of the sum.
        {"grey", {100, 50, 20}, [](TFastBitmap& b) { effects::Grey(b); }, {55, 55, 55}},
        {"add colour, clamped",
         {100, 10, 250},
         [](TFastBitmap& b) { effects::AddColour(b, 10, -20, 300); },
         {255, 0, 255}},
        {"film blend: white film, black film, a mid grey",
         {100, 200, 200},
         [](TFastBitmap& b) {
             // The film is as large as the picture, so no stretching blurs the numbers. White film
             // over 100 gives 255 + 255 x (100 - 255) / 256 = 101, black film gives 0, and 128
             // over 200 gives 128 + 255 x (100 - 128) / 256 = 101.
             TFastBitmap film(1, 1);
             film.Pixel(0, 0)[0] = 255;
             film.Pixel(0, 0)[1] = 0;
             film.Pixel(0, 0)[2] = 128;
             effects::FilmBlend(b, film);
         },
         {101, 0, 101}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFastBitmap b = OnePixel(c.in[0], c.in[1], c.in[2]);
        c.run(b);
        EXPECT_EQ(Bgr(b, 0, 0), c.out);
    }
}

// The routines written out pixel by pixel from their rules, for pictures wide and tall
// enough that the fast routines take their vector runs, their sides and several bands.
namespace plain {

int Clamp(int v) {
    return std::clamp(v, 0, 255);
}

// The same size and seed give the same picture, so a failure can be repeated. It keeps its own
// state and leaves the generator behind effects::Noise alone.
TFastBitmap Random(int w, int h, std::uint32_t seed) {
    TFastBitmap b(w, h);
    std::uint32_t s = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // Unsigned overflow wraps, as this generator needs. It steps for flat patches too;
                // those take the top two bits, giving 90 to 93, and the other pixels take the top
                // eight.
                s = s * 1664525u + 1013904223u;
                // Flat patches too, so that the pencil's small steps occur.
                b.Pixel(x, y)[c] = std::uint8_t((x / 5 + y / 3) % 4 == 0 ? 90 + (s >> 30) : s >> 24);
            }
    return b;
}

// Replaces each channel by a function of its own old value, so the order of the pixels does not
// matter.
template <class F> void EachChannel(TFastBitmap& b, F f) {
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            for (int c = 0; c < 3; ++c)
                b.Pixel(x, y)[c] = std::uint8_t(f(b.Pixel(x, y)[c]));
}

// A positive amount moves a value towards 255 and a negative one towards 0, in 256ths of the
// remaining distance: 100 at 60 gives 100 + 9300 / 256 = 136, and at -80 gives 100 - 8000 / 256 =
// 69.
void Lightness(TFastBitmap& b, int a) {
    EachChannel(b, [a](int v) { return Clamp(a > 0 ? v + a * (255 - v) / 256 : v - v * std::abs(a) / 256); });
}

// Values move away from the middle, or towards it when the amount is negative: 100 at 150 gives
// 100 - 28 x 150 / 256 = 84. The value 127 takes the upper branch, with distance 1.
void Contrast(TFastBitmap& b, int a) {
    EachChannel(b, [a](int v) {
        return Clamp(v < 127 ? v - std::abs(128 - v) * a / 256 : v + std::abs(128 - v) * a / 256);
    });
}

void Saturation(TFastBitmap& b, int s) {
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            std::uint8_t* p = b.Pixel(x, y);
            // The two products below are divided separately, and each truncation counts. For (30,
            // 60, 90) at 380 the mean is 60, and blue becomes 60 - 89 + 44 = 15; one combined
            // division could differ by a level.
            const int g = (p[0] + p[1] + p[2]) / 3;
            for (int c = 0; c < 3; ++c)
                p[c] = std::uint8_t(Clamp(g - s * g / 256 + s * p[c] / 256));
        }
}

void Grey(TFastBitmap& b) {
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            std::uint8_t* p = b.Pixel(x, y);
            // Three thirds add up to 255 at most, so no clamp is needed.
            p[0] = p[1] = p[2] = std::uint8_t(p[0] / 3 + p[1] / 3 + p[2] / 3);
        }
}

void Pencil(TFastBitmap& b) {
    // The shades overwrite the picture, so the steps are measured on a copy. Only the blue channel
    // is read, which is why a colour picture is made grey first when its brightness is to count.
    const TFastBitmap g(b);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            // In the first column the left neighbour is the pixel itself, and in the last row so
            // is the lower one; that difference is then 0.
            const int v = g.Pixel(x, y)[0], l = g.Pixel(std::max(x - 1, 0), y)[0];
            const int d = g.Pixel(x, std::min(y + 1, b.Height() - 1))[0];
            // The larger of the two steps decides, tested from the strongest down. A step of 61
            // gives 0, 36 gives 60, 16 gives 120, and up to 5 gives 255. Steps of 6 to 15 match no
            // branch and keep 180.
            int shade = 180;
            if (std::abs(v - l) > 60 || std::abs(d - v) > 60)
                shade = 0;
            else if (std::abs(v - l) > 35 || std::abs(d - v) > 35)
                shade = 60;
            else if (std::abs(v - l) > 15 || std::abs(d - v) > 15)
                shade = 120;
            else if (std::abs(v - l) <= 5 && std::abs(d - v) < 6)
                shade = 255;
            std::uint8_t* p = b.Pixel(x, y);
            p[0] = p[1] = p[2] = std::uint8_t(shade);
        }
}

// Coordinates outside the picture are held at its border, so edge pixels are repeated.
const std::uint8_t* At(const TFastBitmap& b, int x, int y) {
    return b.Pixel(std::clamp(x, 0, b.Width() - 1), std::clamp(y, 0, b.Height() - 1));
}

// The passes run from distance n down to 1, all in place. Away from the border the upper two
// samples are already blurred in this pass and the lower two are not, so another order of rows or
// passes gives another picture.
void Blur(TFastBitmap& b, int n) {
    for (int a = n; a >= 1; --a)
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x)
                for (int c = 0; c < 3; ++c)
                    b.Pixel(x, y)[c] = std::uint8_t((At(b, x - a, y - a)[c] + At(b, x + a, y - a)[c] +
                                                     At(b, x - a, y + a)[c] + At(b, x + a, y + a)[c]) /
                                                    4);
}

void Sharpen(TFastBitmap& b, int a) {
    // The ring must hold unsharpened values, so it is read from a copy.
    const TFastBitmap s(b);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            for (int c = 0; c < 3; ++c) {
                int ring = 0;
                // Stepping by a visits the eight points at distance a and skips those between. The
                // distance must be at least 1, or the loop would not advance.
                for (int dy = -a; dy <= a; dy += a)
                    for (int dx = -a; dx <= a; dx += a)
                        if (dx != 0 || dy != 0)
                            ring += At(s, x + dx, y + dy)[c];
                b.Pixel(x, y)[c] = std::uint8_t(Clamp(2 * s.Pixel(x, y)[c] - ring / 8));
            }
}

// The result stays between (0 + 255 - 255) / 2 = 0 and (255 + 255 - 0) / 2 = 255, so it needs no
// clamp. The source is copied because the lower right neighbour must be the untouched one.
void Emboss(TFastBitmap& b) {
    const TFastBitmap s(b);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            for (int c = 0; c < 3; ++c)
                b.Pixel(x, y)[c] = std::uint8_t((s.Pixel(x, y)[c] + 255 - At(s, x + 1, y + 1)[c]) / 2);
}

void FilmBlend(TFastBitmap& b, const TFastBitmap& film) {
    // The film is stretched to the picture's size first, so that each pixel has one film value.
    TFastBitmap f(b.Width(), b.Height());
    film.ResizeBilinear(f);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            for (int c = 0; c < 3; ++c) {
                // Over a white picture the inner difference is 0 and the film value itself
                // remains; black film gives black whatever the picture holds.
                const int t = f.Pixel(x, y)[c], v = b.Pixel(x, y)[c];
                b.Pixel(x, y)[c] = std::uint8_t(Clamp(t + 255 * (t * v / 255 - t) / 256));
            }
}

} // namespace plain

TEST(PictureEffects, FastRoutinesGiveWhatTheRulesGive) {
    // Smaller than the large test picture and of other proportions, so the blend has to stretch
    // it.
    const TFastBitmap film = plain::Random(97, 61, 3);
    struct {
        const char* name;
        std::function<void(TFastBitmap&)> fast, rule;
    } cases[] = {
        {"lightness 60", [](TFastBitmap& b) { effects::Lightness(b, 60); },
         [](TFastBitmap& b) { plain::Lightness(b, 60); }},
        {"contrast -70", [](TFastBitmap& b) { effects::Contrast(b, -70); },
         [](TFastBitmap& b) { plain::Contrast(b, -70); }},
        {"saturation 0", [](TFastBitmap& b) { effects::Saturation(b, 0); },
         [](TFastBitmap& b) { plain::Saturation(b, 0); }},
        {"saturation 380", [](TFastBitmap& b) { effects::Saturation(b, 380); },
         [](TFastBitmap& b) { plain::Saturation(b, 380); }},
        {"saturation -40 (a stored offset below -255)", [](TFastBitmap& b) { effects::Saturation(b, -40); },
         [](TFastBitmap& b) { plain::Saturation(b, -40); }},
        {"grey", [](TFastBitmap& b) { effects::Grey(b); }, [](TFastBitmap& b) { plain::Grey(b); }},
        {"pencil", [](TFastBitmap& b) { effects::Pencil(b); }, [](TFastBitmap& b) { plain::Pencil(b); }},
        {"grey and pencil at once", [](TFastBitmap& b) { effects::GreyPencil(b); },
         [](TFastBitmap& b) {
             // Grey goes first: the pencil reads a single channel, which must already hold the
             // brightness.
             plain::Grey(b);
             plain::Pencil(b);
         }},
        {"blur 2", [](TFastBitmap& b) { effects::Blur(b, 2); }, [](TFastBitmap& b) { plain::Blur(b, 2); }},
        {"sharpen 3", [](TFastBitmap& b) { effects::Sharpen(b, 3); },
         [](TFastBitmap& b) { plain::Sharpen(b, 3); }},
        {"emboss", [](TFastBitmap& b) { effects::Emboss(b); }, [](TFastBitmap& b) { plain::Emboss(b); }},
        {"film blend, stretched", [&film](TFastBitmap& b) { effects::FilmBlend(b, film); },
         [&film](TFastBitmap& b) { plain::FilmBlend(b, film); }},
    };
    // Wide rows of an odd length, and enough of them for several bands of rows.
    for (const QSize size : {QSize(1283, 811), QSize(7, 5)}) {
        // In the 7x5 picture, sharpen at distance 3 has no row with three rows both above and
        // below it, so each pixel there uses the border rule.
        const TFastBitmap picture = plain::Random(size.width(), size.height(), 17);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size.width()));
            // Both versions work in place, so each gets its own copy, and the results must match
            // in every pixel.
            TFastBitmap fast(picture), rule(picture);
            c.fast(fast);
            c.rule(rule);
            EXPECT_TRUE(fast.Image() == rule.Image());
        }
    }

    // Lightness and contrast for every value of the buttons' range, on every channel value.
    TFastBitmap ramp(256, 2);
    // Column x holds the value x in all channels, so one picture covers all 256 inputs.
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 2; ++y)
            ramp.Pixel(x, y)[0] = ramp.Pixel(x, y)[1] = ramp.Pixel(x, y)[2] = std::uint8_t(x);
    // Mismatches are counted over 511 amounts and two routines, 1022 comparisons, and reported as
    // a single failure.
    int wrong = 0;
    for (int a = -255; a <= 255; ++a) {
        TFastBitmap fast(ramp), rule(ramp);
        effects::Lightness(fast, a);
        plain::Lightness(rule, a);
        wrong += fast.Image() != rule.Image();
        // Lightness has changed both copies, so they are reset before contrast is tried.
        fast = ramp, rule = ramp;
        effects::Contrast(fast, a);
        plain::Contrast(rule, a);
        wrong += fast.Image() != rule.Image();
    }
    EXPECT_EQ(wrong, 0);

    // The renderer runs the per-pixel steps row by row, together: the same pictures as the
    // routines one after the other.
    TEffectValues all;
    all.Light = 60;
    all.Contrast = -30;
    // With the 255 added by the renderer this is saturation 380, the bright case above.
    all.Gray = 125;
    all.Noise = 30;
    all.Red = 12;
    all.Blue = -9;
    TEffectValues pencil;
    pencil.Pencil = true;
    pencil.Sharpen = 1;
    TEffectValues darken;
    darken.Light = -80;
    TEffectValues beyond; // stored values past the buttons' range
    beyond.Light = 300;
    // Past -256 contrast turns values over. Light 300 lifts each channel to 255, the contrast of
    // 150 that follows leaves it there, and -400 takes it to 255 - 127 x 400 / 256 = 57.
    beyond.Contrast = -400;
    beyond.Mosaic = 7;
    for (const TEffectValues& v : {all, pencil, darken, beyond}) {
        const TFastBitmap picture = plain::Random(641, 803, 5);
        TFastBitmap rendered(picture), stepwise(picture);
        // Noise draws from this thread's generator. Seeding again with the same number before the
        // stepwise run makes both pictures receive the same offsets.
        effects::SeedRandom(99);
        ASSERT_TRUE(RenderEffects(rendered, v, QRect(), nullptr, 0));
        effects::SeedRandom(99);
        // Any lightness, darkening included, brings a contrast of 150 with it, applied before the
        // separate contrast value.
        if (v.Light != 0) {
            plain::Lightness(stepwise, v.Light);
            plain::Contrast(stepwise, 150);
        }
        if (v.Contrast != 0)
            plain::Contrast(stepwise, v.Contrast);
        if (v.Gray != 0)
            plain::Saturation(stepwise, v.Gray + 255);
        if (v.Pencil) {
            plain::Grey(stepwise);
            plain::Pencil(stepwise);
        }
        // Mosaic, noise and colour have no plain version, so for these the comparison checks their
        // place in the sequence and their arguments, not the routines themselves.
        if (v.Mosaic != 0)
            effects::Mosaic(stepwise, v.Mosaic, v.Mosaic);
        if (v.Sharpen != 0)
            plain::Sharpen(stepwise, v.Sharpen);
        if (v.Noise != 0)
            effects::Noise(stepwise, v.Noise);
        // The arguments go red, green, blue, although pixels are stored blue first.
        if (v.Red != 0 || v.Green != 0 || v.Blue != 0)
            effects::AddColour(stepwise, v.Red, v.Green, v.Blue);
        EXPECT_TRUE(rendered.Image() == stepwise.Image()) << v.Light << " " << v.Pencil;
    }
}

TEST(PictureEffects, NoiseStaysInItsRangeAndRepeatsWithTheSeed) {
    const TGrid flat(4, std::vector<int>(4, 128));
    // Seeds before each run, so that the result depends on the seed and the amount alone.
    auto noisy = [&](std::uint32_t seed, int a) {
        TFastBitmap b = GreyPicture(flat);
        effects::SeedRandom(seed);
        effects::Noise(b, a);
        return Values(b); // one offset for all three channels of a pixel
    };
    const TGrid a = noisy(7, 30);
    EXPECT_EQ(noisy(7, 30), a);
    EXPECT_NE(noisy(8, 30), a);
    // With 40000 draws over 30 possible offsets both ends of the range occur, and the fixed seed
    // keeps the result the same from run to run.
    TFastBitmap big(200, 200);
    big.Fill(128, 128, 128);
    effects::SeedRandom(11);
    effects::Noise(big, 30);
    int low = 255, high = 0;
    for (const auto& row : Values(big))
        for (int v : row) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    // An amount of 30 gives offsets from -15 to 14, so the lowest value is 113 and the highest
    // 142.
    EXPECT_EQ(low, 128 - 15);
    EXPECT_EQ(high, 128 + 14);
    // Another thread draws from a generator of its own: seeding here does not change it.
    effects::SeedRandom(5);
    std::uint32_t other = 0;
    // The join ends the other thread's write before the value is read here.
    std::thread([&other] { other = effects::NextRandom(); }).join();
    EXPECT_NE(other, effects::NextRandom());
}

TEST(PictureEffects, RotationAndResizing) {
    // Two rows of three, so a quarter turn must also swap width and height. Positive angles turn
    // clockwise: at 90 the lower left 4 comes to the top left.
    const TGrid wide = {{1, 2, 3}, {4, 5, 6}};
    struct {
        int degrees;
        TGrid out;
    } turns[] = {
        {90, {{4, 1}, {5, 2}, {6, 3}}},
        {-90, {{3, 6}, {2, 5}, {1, 4}}},
        {270, {{3, 6}, {2, 5}, {1, 4}}},
        {180, {{6, 5, 4}, {3, 2, 1}}},
        {360, wide},
        {-180, {{6, 5, 4}, {3, 2, 1}}},
    };
    for (const auto& t : turns)
        EXPECT_EQ(Values(effects::Rotate(GreyPicture(wide), t.degrees)), t.out) << t.degrees;

    // The outer pixels land on the outer pixels and the middle one lies halfway between them: (0 +
    // 200) / 2 = 100.
    TFastBitmap three(3, 1);
    GreyPicture({{0, 200}}).ResizeBilinear(three);
    EXPECT_EQ(Values(three), (TGrid{{0, 100, 200}}));
    TFastBitmap grown(4, 4);
    GreyPicture({{10, 20}, {30, 40}}).ResizeNearest(grown);
    EXPECT_EQ(Values(grown), (TGrid{{10, 10, 20, 20}, {10, 10, 20, 20}, {30, 30, 40, 40}, {30, 30, 40, 40}}));
    // Halving keeps columns 0 and 2 and rows 0 and 2, the top left pixel of each 2x2 block,
    // without averaging.
    TFastBitmap shrunk(2, 2);
    GreyPicture({{1, 2, 3, 4}, {11, 12, 13, 14}, {21, 22, 23, 24}, {31, 32, 33, 34}}).ResizeNearest(shrunk);
    EXPECT_EQ(Values(shrunk), (TGrid{{1, 3}, {21, 23}}));
    // One pixel wide: nearest; the same size: a copy.
    TFastBitmap tall(2, 2);
    GreyPicture({{7}, {9}}).ResizeBilinear(tall);
    EXPECT_EQ(Values(tall), (TGrid{{7, 7}, {9, 9}}));
}

TEST(EffectRender, EffectsStayInsideTheArea) {
    TFastBitmap b(6, 4);
    // The mean of 20, 120 and 220 is 120, so green looks the same inside and outside the area;
    // blue and red show where the effect went.
    b.Fill(20, 120, 220);
    TEffectValues grey;
    grey.Gray = -255; // "Grayscale"
    ASSERT_TRUE(RenderEffects(b, grey, QRect(2, 1, 3, 2), nullptr, 0));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            // The area starts at (2, 1), 3 wide and 2 high, so it covers columns 2 to 4 and rows 1
            // and 2.
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            EXPECT_EQ(Bgr(b, x, y),
                      (inside ? std::array<int, 3>{120, 120, 120} : std::array<int, 3>{20, 120, 220}))
                << x << "," << y;
        }
    // An empty area is the whole picture; an area outside it changes nothing.
    TFastBitmap whole(3, 3);
    whole.Fill(20, 120, 220);
    ASSERT_TRUE(RenderEffects(whole, grey, QRect(), nullptr, 0));
    EXPECT_EQ(Bgr(whole, 2, 2), (std::array<int, 3>{120, 120, 120}));
    EXPECT_FALSE(RenderEffects(whole, grey, QRect(10, 10, 4, 4), nullptr, 0));
    // Values without any effect are reported as nothing done, just like an area that misses the
    // picture.
    EXPECT_FALSE(RenderEffects(whole, TEffectValues(), QRect(), nullptr, 0));

    // A 32-bit conversion frame is worked in 24 bits and written back.
    ravel::TEngineBitmap frame;
    // Each pixel takes four bytes here, so the offsets below are 4 x column + channel.
    frame.Allocate(4, 2, 32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            std::uint8_t* p = frame.Row(y) + 4 * x;
            p[0] = 20, p[1] = 120, p[2] = 220, p[3] = 255;
        }
    ASSERT_TRUE(RenderFrameEffects(frame, grey, QRect(0, 0, 2, 2), nullptr, 0));
    // Offset 2 is red. The second pixel is the last inside the area and drops from 220 to 120; the
    // third is the first outside and keeps 220. The area spans both rows, so the row chosen does
    // not matter.
    EXPECT_EQ(frame.Row(1)[4 * 1 + 2], 120);
    EXPECT_EQ(frame.Row(1)[4 * 2 + 2], 220);
}

class FilmClipTest : public ::testing::Test {
protected:
    void SetUp() override {
        ravel::TFFDecoder d;
        // The libraries are loaded only if they are not yet. A fatal failure in SetUp keeps the
        // test body from running.
        ASSERT_TRUE(d.LibrariesLoaded() || d.LoadLibraries(""));
    }
};

TEST_F(FilmClipTest, OldFilmCoversA1080pFrameAndLoopsTheClip) {
    // Four frames of 64x48 at 25 frames a second, light on the left, dark on the right.
    const std::string clip = ravel::test::MakeMedia(
        "film-4frames.avi", "-f lavfi -i color=c=gray:size=64x48:rate=25:duration=0.16 "
                            "-vf \"format=gray,geq=lum='if(lt(X,32),250,80)'\" -c:v ffv1");
    TFilmClip film(QString::fromStdString(clip));
    ASSERT_TRUE(film.Available()) << film.Error().toStdString();
    ASSERT_EQ(film.FrameCount(), 4);
    // Times are in microseconds and a frame lasts 40000. 160000 is frame 4, which wraps to 0, and
    // 200000 is frame 5, which wraps to 1. The pointers are compared, so a repeated frame must be
    // the very same texture.
    EXPECT_EQ(film.FrameAt(0), film.FrameAt(160000)); // looped after four frames
    EXPECT_NE(film.FrameAt(0), film.FrameAt(40000));
    EXPECT_EQ(film.FrameAt(40000), film.FrameAt(200000));

    TFastBitmap frame(1920, 1080);
    frame.Fill(255, 255, 255);
    TEffectValues old;
    old.OldFilm = 10;
    ASSERT_TRUE(RenderEffects(frame, old, QRect(), &film, 0));
    // On white the blend gives the film itself, then grey: the texture's left half is white,
    // its right half grey, stretched over the whole frame.
    const TFastBitmap* texture = film.FrameAt(0);
    // The corners of the 64x48 texture lie well away from the step at column 32, so they give the
    // pure light and dark values.
    const int left = Bgr(*texture, 0, 0)[0], right = Bgr(*texture, 63, 47)[0];
    EXPECT_EQ(Bgr(frame, 0, 0)[0], left);
    EXPECT_EQ(Bgr(frame, 1919, 1079)[0], right);
    EXPECT_EQ(Bgr(frame, 1919, 1079)[1], right);
    // Column 800 of 1920 falls near texture column 26, still left of the step at 32, which shows
    // that the film is stretched and not tiled.
    EXPECT_EQ(Bgr(frame, 800, 540)[0], left);
    EXPECT_LT(right, left);
}

TEST_F(FilmClipTest, ConversionThreadsShareOneDecodedClip) {
    // The clip is decoded once, by whichever thread comes first, and then only read: several
    // conversions starting at once each draw the same film (the sanitizer build checks it).
    const std::string clip = ravel::test::MakeMedia(
        "film-4frames.avi", "-f lavfi -i color=c=gray:size=64x48:rate=25:duration=0.16 "
                            "-vf \"format=gray,geq=lum='if(lt(X,32),250,80)'\" -c:v ffv1");
    // Nothing asks the film for a frame or its count before the threads start, so their first
    // renders compete for the decoding.
    TFilmClip film(QString::fromStdString(clip));
    TEffectValues old;
    old.OldFilm = 10;
    // All six frames exist before any thread starts. The threads hold references to the elements,
    // so the vector must not grow while they run.
    std::vector<TFastBitmap> frames(6, TFastBitmap(320, 180));
    std::vector<std::thread> threads;
    for (TFastBitmap& f : frames) {
        f.Fill(200, 200, 200);
        threads.emplace_back([&] {
            // Each pass draws over the result of the one before. The times run from 0 to 360000 in
            // the same order in each thread, so the loop wraps twice and the final pictures can be
            // compared.
            for (int i = 0; i < 10; ++i)
                RenderEffects(f, old, QRect(), &film, 40000 * i);
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Without this check, frames drawn with no film at all would also equal each other.
    ASSERT_EQ(film.FrameCount(), 4);
    for (const TFastBitmap& f : frames)
        EXPECT_EQ(f.Image(), frames[0].Image());
}

TEST_F(FilmClipTest, AMissingClipOnlyLeavesTheTextureOut) {
    TFilmClip film(QDir::tempPath() + "/no-such-film.dat");
    EXPECT_FALSE(film.Available());
    EXPECT_FALSE(film.Error().isEmpty());
    EXPECT_EQ(film.FrameAt(0), nullptr);
    TFastBitmap frame(8, 8);
    frame.Fill(20, 120, 220);
    TEffectValues old;
    old.OldFilm = 10;
    // The greying still changes the picture, so the result is true without a texture. For blue at
    // saturation 5: 120 - 5 x 120 / 256 + 5 x 20 / 256 = 120 - 2 + 0 = 118; red gets 120 - 2 + 4 =
    // 122.
    ASSERT_TRUE(RenderEffects(frame, old, QRect(), &film, 0));
    // Still nearly grey: saturation 255 - 25 x 10 = 5.
    EXPECT_EQ(Bgr(frame, 3, 3), (std::array<int, 3>{118, 120, 122}));
}

} // namespace
