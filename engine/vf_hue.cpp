/*
 * Rotates and scales each chroma pair around its neutral value 128, using integer factors computed
 * once per frame.
 */
#include "vf_hue.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravel {

void THueFilter::Factors(int hue, int saturation, int& s, int& c) {
    // Hue 100 is half a turn and saturation -100 scales to zero; hue 50 with saturation 0 gives s
    // = 65536 and c = 0.
    double a = hue * std::numbers::pi / 100;
    double f = (saturation + 100) / 100.0;
    s = static_cast<int>(std::floor(std::sin(a) * 65536 * f + 0.5));
    c = static_cast<int>(std::floor(std::cos(a) * 65536 * f + 0.5));
}

void THueFilter::Map(int s, int c, std::uint8_t& u, std::uint8_t& v) {
    int du = u - 128, dv = v - 128;
    // 0x808000 adds back the 128 offset plus one half for rounding. With s = 65536 and c = 0, the
    // pair 148, 128 becomes 128, 148.
    int nu = (c * du - s * dv + 0x808000) >> 16;
    int nv = (s * du + c * dv + 0x808000) >> 16;
    u = static_cast<std::uint8_t>(std::clamp(nu, 0, 255));
    v = static_cast<std::uint8_t>(std::clamp(nv, 0, 255));
}

void THueFilter::Apply(AVFrame* frame, int hue, int saturation, int chromaW, int chromaH) {
    int s, c;
    Factors(hue, saturation, s, c);
    for (int y = 0; y < chromaH; ++y) {
        std::uint8_t* u = frame->data[1] + static_cast<std::ptrdiff_t>(y) * frame->linesize[1];
        std::uint8_t* v = frame->data[2] + static_cast<std::ptrdiff_t>(y) * frame->linesize[2];
        for (int x = 0; x < chromaW; ++x)
            Map(s, c, u[x], v[x]);
    }
}

bool RegisterHueFilter(bool quiet) {
    return RegisterValuePairFilter(
        "nativehue", [] { return std::make_unique<THueFilter>(); }, quiet);
}

} // namespace ravel
