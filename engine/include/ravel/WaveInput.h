// "-f waveinput": raw PCM produced by the program packet by packet. The input name is the
// identity of a TWaveInputAdapter in decimal; "-ar", "-ac" and "-sample_fmt" of the input
// arrive as the options "sample_rate", "channels" and "sample_fmt".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ravel/FFBaseComponent.h"

namespace ravel {

class TWaveInputAdapter;

// The state of the open input as the adapter's events see it.
struct TInputWaveInfo {
    std::int64_t Pts = 0;        // of the packet being filled, microseconds
    int PacketCount = 0;         // packets asked for so far, this one included
    int PacketSize = 0;          // bytes available in the packet buffer
    std::int64_t TotalBytes = 0; // delivered before this packet
    int SampleRate = 0;
    int BitsPerSample = 0; // 8, 16 or 32
    int Channels = 0;
    int Codec = 0;        // AVCodecID of the PCM codec
    int SampleFormat = 0; // AVSampleFormat
    const char* SampleFormatText = nullptr;
    TWaveInputAdapter* Adapter = nullptr;
};
using PInputWaveInfo = TInputWaveInfo*;

// Fills up to info->PacketSize bytes at data; returns the bytes written, or a negative
// number to end the input.
using TReadWaveDataEvent =
    std::function<int(TWaveInputAdapter& sender, std::uint8_t* data, PInputWaveInfo info)>;
using TWaveNotifyEvent = std::function<void(TWaveInputAdapter& sender)>;

// Events run directly on the engine thread that reads the input. Created through Create()
// so an open input can keep the adapter alive; Identity() is withdrawn when it goes.
class TWaveInputAdapter : public TFFBaseComponent {
public:
    static std::shared_ptr<TWaveInputAdapter> Create();
    ~TWaveInputAdapter() override;
    TWaveInputAdapter(const TWaveInputAdapter&) = delete;
    TWaveInputAdapter& operator=(const TWaveInputAdapter&) = delete;

    int Identity() const { return identity_; }
    // The wave information of the open input (set by the demuxer), or null.
    PInputWaveInfo WaveInfo() const { return waveInfo_; }

    TWaveNotifyEvent OnReadHeader;
    TWaveNotifyEvent OnReadClose;
    TReadWaveDataEvent OnReadWaveData;

private:
    TWaveInputAdapter() = default;
    friend struct TWaveInputAccess;
    int identity_ = 0;
    PInputWaveInfo waveInfo_ = nullptr;
};

// Puts "waveinput" into the engine's table of input formats (once). Throws EngineError
// when the engine functions it needs are not bound.
void RegisterWaveInput();

} // namespace ravel
