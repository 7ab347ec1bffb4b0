// ravel_filmgen: makes the texture clip of the old-film effect, two seconds of worn film
// (grain, flicker, a darkened rim, scratches that wander, dust and the odd hair) on white,
// and encodes it through the engine's encoder component:
//   ravel_filmgen OUTPUT
// The pictures come from a fixed seed, so every build makes the same clip.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ravel/FFEncode.h"
#include "ravel/Synchronize.h"

namespace {

constexpr int kWidth = 320, kHeight = 240, kRate = 25, kFrames = 50;

// One wandering scratch. x is in pixels and drift in pixels per frame, from -0.6 to 0.6; darkness
// is a luma of 100 to 179, width is 1 or 2 pixels, and life counts the frames left, 6 to 25 at
// birth.
struct TScratch {
    double x, drift;
    int darkness, width, life;
};

// Paints the frames one after another. The generator, the flicker and the scratches carry over
// from one call to the next, so frames must be asked for in order; an extra, missing or moved
// random draw changes the pictures that follow.
class TFilmPainter {
public:
    TFilmPainter() : random_(20240611u) {}

    // One frame of luma: 235 is white (the blend leaves the picture), darker darkens it.
    std::vector<std::uint8_t> Frame(int index) {
        std::vector<double> y(size_t(kWidth * kHeight));
        std::normal_distribution<double> grain(0, 3.0);
        std::uniform_real_distribution<double> unit(0, 1);
        // Flicker: the whole frame a little lighter or darker, changing smoothly.
        flicker_ = 0.6 * flicker_ + 0.4 * (unit(random_) * 14 - 7);
        for (int py = 0; py < kHeight; ++py)
            for (int px = 0; px < kWidth; ++px) {
                const double dx = (px - kWidth / 2.0) / (kWidth / 2.0),
                             dy = (py - kHeight / 2.0) / (kHeight / 2.0);
                // Distance from the centre is 0 in the middle and 1 at the middle of each edge; up
                // to 0.55 nothing darkens. At the middle of an edge rim is 0.45, so the factor is
                // 1 - 0.55 * 0.2025, about 0.89, and 228 drops to about 203. A corner falls to
                // about 134.
                const double rim = std::max(0.0, std::hypot(dx, dy) - 0.55);
                y[size_t(py * kWidth + px)] = (228 + flicker_) * (1 - 0.55 * rim * rim) + grain(random_);
            }
        // The order matters: scratches only darken what is there, while dust and hair replace it
        // and so lie on top.
        Scratches(y, unit);
        Dust(y, unit);
        // Of the 50 frames this picks 5, 22 and 39.
        if (index % 17 == 5)
            Hair(y, unit);
        std::vector<std::uint8_t> out(y.size());
        // Grain and flicker can push a value past either end, so it is rounded and held to 16..235
        // before it is narrowed to a byte.
        for (size_t i = 0; i < y.size(); ++i)
            out[i] = std::uint8_t(std::clamp(std::lround(y[i]), 16L, 235L));
        return out;
    }

private:
    template <class U> void Scratches(std::vector<double>& y, U& unit) {
        // Scratches live for a while and wander sideways; new ones come now and then.
        scratches_.erase(std::remove_if(scratches_.begin(), scratches_.end(),
                                        [](const TScratch& s) { return s.life <= 0; }),
                         scratches_.end());
        // No more than three scratches live at once, and the chance is drawn only when there is
        // room. The braced list evaluates its draws from left to right, which keeps their order
        // fixed.
        if (scratches_.size() < 3 && unit(random_) < 0.35)
            scratches_.push_back({unit(random_) * kWidth, unit(random_) * 1.2 - 0.6,
                                  100 + int(unit(random_) * 80), 1 + int(unit(random_) * 2),
                                  6 + int(unit(random_) * 20)});
        for (TScratch& s : scratches_) {
            // Stops at 317, so that the sway of up to 0.8 pixel and a width of 2 still end at
            // column 318, inside the frame.
            s.x = std::clamp(s.x + s.drift, 0.0, kWidth - 3.0);
            // Counted down before drawing: a scratch born with a life of 6 shows in exactly 6
            // frames and is erased at the start of the next.
            --s.life;
            // Each frame leaves a new gap in the scratch, shorter than a third of the height; one
            // that starts near the bottom is simply cut off.
            const int gapStart = int(unit(random_) * kHeight), gapLength = int(unit(random_) * kHeight / 3);
            for (int py = 0; py < kHeight; ++py) {
                if (py >= gapStart && py < gapStart + gapLength)
                    continue;
                const int px = int(s.x + std::sin(py * 0.05 + s.x) * 0.8);
                for (int w = 0; w < s.width; ++w)
                    if (px + w >= 0 && px + w < kWidth)
                        y[size_t(py * kWidth + px + w)] =
                            std::min(y[size_t(py * kWidth + px + w)], double(s.darkness));
            }
        }
    }

    // Adds 0 to 4 round specks of radius 0.8 to 3 with a luma of 40 to 80, drawn anew for each
    // pixel. The loops cover a box a little larger than the speck, and the bounds test clips
    // specks at the edge.
    template <class U> void Dust(std::vector<double>& y, U& unit) {
        const int specks = int(unit(random_) * 5);
        for (int i = 0; i < specks; ++i) {
            const double cx = unit(random_) * kWidth, cy = unit(random_) * kHeight,
                         r = 0.8 + unit(random_) * 2.2;
            for (int py = int(cy - r) - 1; py <= int(cy + r) + 1; ++py)
                for (int px = int(cx - r) - 1; px <= int(cx + r) + 1; ++px)
                    if (px >= 0 && px < kWidth && py >= 0 && py < kHeight &&
                        std::hypot(px - cx, py - cy) <= r)
                        y[size_t(py * kWidth + px)] = 40 + unit(random_) * 40;
        }
    }

    // Walks 90 steps of one pixel, turning at most 0.25 radian either way each time, which gives a
    // soft curl. The walk may leave the frame and come back; only points inside are drawn.
    template <class U> void Hair(std::vector<double>& y, U& unit) {
        double x = unit(random_) * kWidth, py = unit(random_) * kHeight, angle = unit(random_) * 6.28;
        for (int step = 0; step < 90; ++step) {
            angle += (unit(random_) - 0.5) * 0.5;
            x += std::cos(angle);
            py += std::sin(angle);
            if (x >= 0 && x < kWidth && py >= 0 && py < kHeight)
                y[size_t(int(py) * kWidth + int(x))] = 70;
        }
    }

    std::mt19937 random_;
    // Smoothed offset added to the base luma of 228. Each frame keeps 0.6 of it and adds 0.4 of a
    // draw from -7 to 7, so it stays within 7 either way; from 0, a draw of 7 gives 2.8.
    double flicker_ = 0;
    std::vector<TScratch> scratches_;
};

bool WriteY4m(const std::string& path) {
    std::ofstream f(path, std::ios::binary);
    f << "YUV4MPEG2 W" << kWidth << " H" << kHeight << " F" << kRate << ":1 Ip A1:1 C420jpeg\n";
    TFilmPainter painter;
    // In 4:2:0 the two chroma planes hold a quarter of the luma size each, so one block of half
    // the size serves for both. The value 128 is neutral, which makes the clip grey.
    const std::vector<char> chroma(size_t(kWidth * kHeight / 2), char(128));
    for (int i = 0; i < kFrames; ++i) {
        const std::vector<std::uint8_t> luma = painter.Frame(i);
        f << "FRAME\n";
        f.write(reinterpret_cast<const char*>(luma.data()), std::streamsize(luma.size()));
        f.write(chroma.data(), std::streamsize(chroma.size()));
    }
    // Stream errors stick and later writes then do nothing, so this one test also covers a failed
    // open.
    return bool(f);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ravel_filmgen OUTPUT\n");
        return 2;
    }
    const std::string out = argv[1], raw = out + ".y4m";
    if (!WriteY4m(raw)) {
        std::fprintf(stderr, "cannot write %s\n", raw.c_str());
        return 1;
    }
    ravel::SetMainThread();
    ravel::TFFEncoder encoder;
    // ok stays false unless the task reports that it completed without failing.
    bool ended = false, ok = false;
    if (!encoder.LoadLibraries("")) {
        std::fprintf(stderr, "%s\n", encoder.LastErrorMessage().c_str());
        return 1;
    }
    const int task = encoder.AddTask(raw);
    ravel::TOutputOptions options;
    // AVI with MPEG-4 pictures at a fine quantiser: the grain survives, any decoder reads it.
    // A rebuild writes the clip again over the last one.
    options.Options = "-f avi -c:v mpeg4 -q:v 2 -an -y";
    if (task < 0 || encoder.SetOutput(task, out, &options) < 0) {
        std::fprintf(stderr, "%s\n", encoder.LastErrorMessage().c_str());
        std::remove(raw.c_str());
        return 1;
    }
    encoder.OnTerminate = [&](ravel::TCustomEncoder&, const ravel::TTerminateInfo& info) {
        if (info.TaskIndex < 0)
            ended = true;
        else
            ok = info.Completed && !info.Failed;
        if (info.Failed)
            std::fprintf(stderr, "%s\n", info.ErrorText.c_str());
    };
    encoder.StartTask(1);
    while (!ended)
        ravel::CheckSynchronize(50);
    // The raw file is the encoder's input, so it may go only after the run has ended.
    std::remove(raw.c_str());
    return ok ? 0 : 1;
}
