// Collects what the engine logs through av_log while a test runs.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "AVUtilStubs.h"

namespace ravel::test {

// Lines, lock and callback are static because av_log hands its callback no user pointer. Captures
// alive at the same time therefore share one list, and each new one empties it.
class LogCapture {
public:
    LogCapture() : previousLevel_(ff::av_log_get_level()) {
        Clear();
        ff::av_log_set_level(AV_LOG_DEBUG);
        ff::av_log_set_callback(&LogCapture::Callback);
    }
    ~LogCapture() {
        // FFmpeg's default callback goes in, not whatever was set before, so a capture must not be
        // nested inside another that still needs its messages.
        ff::av_log_set_callback(ff::av_log_default_callback);
        ff::av_log_set_level(previousLevel_);
    }

    static void Clear() {
        std::lock_guard<std::mutex> g(Lock());
        Lines().clear();
    }
    // Every logged message at that level or more severe that contains text.
    static int Count(const std::string& text, int level = AV_LOG_DEBUG) {
        std::lock_guard<std::mutex> g(Lock());
        int n = 0;
        // FFmpeg's levels grow as severity falls: with level AV_LOG_ERROR (16) a debug line (48)
        // is skipped, while a fatal one (8) still counts.
        for (const auto& [l, line] : Lines())
            if (l <= level && line.find(text) != std::string::npos)
                ++n;
        return n;
    }
    static std::string All() {
        std::lock_guard<std::mutex> g(Lock());
        std::string out;
        for (const auto& [l, line] : Lines())
            out += std::to_string(l) + ": " + line;
        return out;
    }

private:
    int previousLevel_;
    static std::mutex& Lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::pair<int, std::string>>& Lines() {
        static std::vector<std::pair<int, std::string>> lines;
        return lines;
    }
    static void Callback(void*, int level, const char* fmt, va_list args) {
        char buf[2048];
        // A message longer than 2047 characters is cut here.
        std::vsnprintf(buf, sizeof buf, fmt, args);
        std::lock_guard<std::mutex> g(Lock());
        Lines().emplace_back(level, buf);
    }
};

} // namespace ravel::test
