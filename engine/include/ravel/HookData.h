// What the frame and audio hooks of a conversion see: the raw planes of one decoded or
// filtered picture, or one block of samples. Valid only during the hook's call.
#pragma once

#include <cstdint>

namespace ravel {

struct TFrameHookData {
    std::uint8_t* const* Planes = nullptr;
    const int* LineSizes = nullptr;
    int PixFmt = -1; // AVPixelFormat
    int Width = 0, Height = 0;
    std::int64_t PTS = 0;
    int Frames = 0;
};

struct TAudioHookData {
    int StreamIndex = 0;
    int SampleFormat = -1; // AVSampleFormat
    int Channels = 0;
    int SampleRate = 0;
    int Size = 0; // bytes
    std::int64_t PTS = 0;
    const std::uint8_t* const* Samples = nullptr;
};

} // namespace ravel
