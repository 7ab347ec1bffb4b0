// What "nativeeq" and "nativehue" share: two values in -100..100 given as
// "value1:value2[:address1:address2]", where an address names an int the host changes
// while frames run (read once per frame, no lock; a change shows from the next frame).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FFUtils.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace ravel {

// A host int the filters may follow live. The host owns it: publish it before building a
// filter argument with its address, keep it alive and published while the filter exists.
// An address that was never published is refused, so a filter text cannot make the
// engine read arbitrary memory.
void PublishFilterValue(const int* value);
void WithdrawFilterValue(const int* value);

// The planar YUV layouts the filters work on: 4:4:4, 4:2:2, 4:2:0, 4:1:1, 4:1:0, 4:4:0
// and 4:2:0 with alpha. Frames of any other format pass unchanged.
const std::vector<AVPixelFormat>& NativeFilterPixelFormats();
bool NativeFilterSupportsFormat(int pixelFormat);

class TValuePairFilter : public TNativeVideoFilter {
public:
    // firstName/secondName name the values in the messages ("brightness", "contrast").
    TValuePairFilter(const char* firstName, const char* secondName);
    bool Init(const std::string& args, std::string& error) override;
    void Process(AVFrame* frame) override;

    int First() const { return *first_; }
    int Second() const { return *second_; }

protected:
    // Both values in -100..100; frame writable. chromaW/chromaH: the chroma plane size.
    virtual void Apply(AVFrame* frame, int first, int second, int chromaW, int chromaH) = 0;

private:
    int Clamped(int value, const char* name) const;

    const char* firstName_;
    const char* secondName_;
    int firstValue_ = 0, secondValue_ = 0;
    const int* first_ = &firstValue_;
    const int* second_ = &secondValue_;
    int loggedFirst_ = 0, loggedSecond_ = 0;
    bool warnedFormat_ = false;
};

// Registers name in the engine's filter table when the library functions the filters use
// are bound; otherwise false, and unless quiet an EngineError "Failed to register video
// filter. …".
bool RegisterValuePairFilter(const std::string& name, TNativeVideoFilterFactory factory, bool quiet);

} // namespace ravel
