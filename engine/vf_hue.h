// "nativehue": hue rotation and saturation on the chroma planes of planar YUV frames, in
// place. Arguments "hue:saturation[:hueAddress:saturationAddress]" (NativeFilter.h).
#pragma once

#include <cstdint>

#include "NativeFilter.h"

namespace ravel {

inline constexpr const char* kHueFilterDescription = "Software video equalizer(hue and saturation)";

class THueFilter : public TValuePairFilter {
public:
    THueFilter() : TValuePairFilter("hue", "saturation") {}
    // The fixed-point sine and cosine (16.16, scaled by the saturation) of a pair.
    static void Factors(int hue, int saturation, int& s, int& c);
    // One chroma pair through the factors.
    static void Map(int s, int c, std::uint8_t& u, std::uint8_t& v);

protected:
    void Apply(AVFrame* frame, int hue, int saturation, int chromaW, int chromaH) override;
};

// Registers "nativehue"; false (and unless quiet an EngineError) when the libraries lack
// what it needs.
bool RegisterHueFilter(bool quiet);

} // namespace ravel
