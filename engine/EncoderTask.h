// One task of the encoder component: the transcoder with copies of its option records and
// its probing decoders. Private to the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FFmpeg.h"
#include "ravel/FFDecode.h"
#include "ravel/FFEncode.h"

namespace ravel {

// One conversion task: the transcoder with copies of its option records and, when asked for,
// one probing decoder per input, attached to the opened input (read-only) until the task runs.
class TFFmpeg : public TCustomFFmpeg {
public:
    TFFmpeg();
    ~TFFmpeg() override;

    std::vector<TInputOptions> Inputs;
    std::vector<TOutputOptions> Outputs;
    std::vector<std::unique_ptr<TFFDecoder>> Decoders;

    // Attaches a probing decoder to each opened input that has none.
    void AttachDecoders();
    // The run or closing frees the opened inputs: the decoders let go of them first.
    void DetachDecoders();

    std::int64_t lastPreviewDelivered = 0; // µs, main thread (or the worker without hand-off)
    int Index = -1; // in the component's list; changed on the main thread, never during a run
};

} // namespace ravel
