#include "FFmpegLog.h"

#include <cstdarg>

#include "AVUtilStubs.h"
#include "FFmpegOpt.h"

namespace ravel {

void EngineLog(int level, const char* fmt, ...) {
    if (!ff::av_vlog)
        return;
    va_list args;
    va_start(args, fmt);
    ff::av_vlog(nullptr, level, fmt, args);
    va_end(args);
}

void SetEngineLogLevel(int level) {
    if (ff::av_log_set_level)
        ff::av_log_set_level(level);
}

std::string FormatError(const std::string& name, int code) {
    char buf[256] = {0};
    if (!ff::av_strerror || ff::av_strerror(code, buf, sizeof buf) < 0 || !buf[0])
        std::snprintf(buf, sizeof buf, "Error number %d occurred", code);
    return name.empty() ? std::string(buf) : name + ": " + buf;
}

} // namespace ravel
