// "nativeeq": brightness and contrast on the luma plane of planar YUV frames, in place.
// Arguments "brightness:contrast[:brightnessAddress:contrastAddress]" (NativeFilter.h).
#pragma once

#include <cstdint>

#include "NativeFilter.h"

namespace ravel {

inline constexpr const char* kEqFilterDescription = "Software video equalizer(brightness and contrast)";

class TEqFilter : public TValuePairFilter {
public:
    TEqFilter() : TValuePairFilter("brightness", "contrast") {}
    // The luma mapping of one brightness/contrast pair (both in -100..100).
    static std::uint8_t Map(int brightness, int contrast, std::uint8_t luma);

protected:
    void Apply(AVFrame* frame, int brightness, int contrast, int chromaW, int chromaH) override;
};

// Registers "nativeeq"; false (and unless quiet an EngineError) when the libraries lack
// what it needs.
bool RegisterEqFilter(bool quiet);

} // namespace ravel
