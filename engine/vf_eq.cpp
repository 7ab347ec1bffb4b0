/*
 * Adjusts luma through a 256-entry table built once per frame, so each pixel costs one lookup.
 */
#include "vf_eq.h"

#include <algorithm>

namespace ravel {

std::uint8_t TEqFilter::Map(int brightness, int contrast, std::uint8_t luma) {
    int k = ((contrast + 100) * 65536) / 100;
    // k is a 16.16 gain, and k >> 9 is 128 times it, which keeps mid-grey in place: contrast 100
    // with brightness 0 gives o = -129, so 128 maps to 127 and 200 clamps to 255.
    int o = (brightness + 100) * 511 / 200 - 128 - (k >> 9);
    return static_cast<std::uint8_t>(std::clamp(((k * luma) >> 16) + o, 0, 255));
}

void TEqFilter::Apply(AVFrame* frame, int brightness, int contrast, int, int) {
    std::uint8_t table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = Map(brightness, contrast, static_cast<std::uint8_t>(v));
    for (int y = 0; y < frame->height; ++y) {
        std::uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
        for (int x = 0; x < frame->width; ++x)
            row[x] = table[row[x]];
    }
}

bool RegisterEqFilter(bool quiet) {
    return RegisterValuePairFilter(
        "nativeeq", [] { return std::make_unique<TEqFilter>(); }, quiet);
}

} // namespace ravel
