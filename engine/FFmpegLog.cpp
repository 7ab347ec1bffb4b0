/*
 * Maps FFmpeg's numeric levels to the logger's, drops messages that are silenced or too detailed
 * before formatting them, and strips trailing newlines; a level of 0 or below skips the level
 * test, though not Quiet.
 */
#include "FFmpegLog.h"

#include <cstdarg>
#include <string>

#include "ravel/EngineError.h"
#include "ravel/FFLog.h"

namespace ravel {

void EngineLog(int level, const char* fmt, ...) {
    TFFLogger& logger = DefaultLogger();
    TLogLevel l = LogLevelFromFF(level);
    if (logger.Quiet() || (level > 0 && l > logger.LogLevel()))
        return;
    va_list args;
    va_start(args, fmt);
    std::string text = FormatV(fmt, args);
    va_end(args);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    logger.Log(nullptr, l, text);
}

void SetEngineLogLevel(int level) {
    DefaultLogger().SetLogLevel(LogLevelFromFF(level));
}

} // namespace ravel
