// Frame-hook modules ("vhook"): shared objects that see every decoded picture. A module
// is loaded once per process and found again by its path; each Add makes one hook with
// its own context. The transcoding core owns one list per conversion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FrameHookModule.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace ravel {

// One "vhook" option text as its items: split at "|" when it holds one, else at blanks;
// empty items dropped, at most 254 items.
std::vector<std::string> SplitFrameHookArgument(const std::string& text);

class TFrameHookList {
public:
    TFrameHookList() = default;
    TFrameHookList(const TFrameHookList&) = delete;
    TFrameHookList& operator=(const TFrameHookList&) = delete;
    ~TFrameHookList() { Release(); }

    // The "vhook" option's text (SplitFrameHookArgument), as Add below.
    int Add(const std::string& arg);

    // One "vhook" argument list: the module path, then its arguments. While loading, the
    // module's folder is the current folder and is put on PATH; the previous current
    // folder comes back afterwards, also on failure. Returns 0, or -1 (cannot load), -2
    // (entry point missing), -12 (out of memory), -22 (Configure refused or no path), with
    // the reason logged at error level.
    int AddArguments(const std::vector<std::string>& args);

    // Every hook's Process, in the order added.
    void Process(FrameHookPicture& picture, int pixelFormat, int width, int height, std::int64_t pts);
    void Process(std::uint8_t* const* planes, const int* linesizes, AVPixelFormat format, int width,
                 int height, std::int64_t pts);
    // The same on a frame, made writable first so the hooks may draw into it.
    void Process(AVFrame* frame, std::int64_t pts);

    // Every Release that exists; the list is empty afterwards.
    void Release();

    bool Empty() const { return hooks_.empty(); }
    std::size_t Count() const { return hooks_.size(); }

private:
    struct THook {
        FrameHookConfigureFn configure;
        FrameHookProcessFn process;
        FrameHookReleaseFn release;
        void* ctx;
    };
    std::vector<THook> hooks_;
};

} // namespace ravel
