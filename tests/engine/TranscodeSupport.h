// What the transcoding-core tests share: the standard source clip and one conversion run
// through the core in the caller's thread.
#pragma once

#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "FFmpeg.h"
#include "TestMedia.h"

namespace ravel::test {

// Two seconds of 320x240 at 25 fps with a 440 Hz tone, H.264 and AAC in MP4.
inline std::string Src() {
    return MakeMedia("core-src.mp4",
                     "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
                     "sine=frequency=440:sample_rate=44100 -t 2 -c:v libx264 -c:a aac -shortest");
}

struct TInput {
    std::string file, options;
};

struct TResult {
    int openResult = 0;
    std::string error;
    bool completed = false, failed = false;
    std::vector<TProgressData> reports;
};

// Opens the inputs and the output and runs the task; an opening failure leaves openResult < 0.
inline TResult Convert(const std::vector<TInput>& inputs, const std::string& out, const std::string& options,
                       bool join = false) {
    TResult r;
    TCustomFFmpeg task;
    task.Settings().progress_interval_us = 0;
    try {
        for (const TInput& in : inputs) {
            r.openResult = task.OpenInput(in.file, in.options);
            if (r.openResult < 0) {
                r.error = task.ErrorText();
                return r;
            }
        }
        r.openResult = task.OpenOutput(out, options, "", join);
        if (r.openResult < 0) {
            r.error = task.ErrorText();
            return r;
        }
    } catch (const std::exception& e) {
        r.openResult = -1;
        r.error = e.what();
        return r;
    }
    task.OnProgress = [&](const TProgressData& d) { r.reports.push_back(d); };
    task.Start(false);
    r.completed = task.Completed();
    r.failed = task.Failed();
    r.error = task.ErrorText();
    return r;
}

inline double ProbeDouble(const std::string& file, const std::string& entry,
                          const std::string& streams = "") {
    return std::atof(Probe(file, entry, streams).c_str());
}

} // namespace ravel::test
