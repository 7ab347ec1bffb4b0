// Logging of the transcoding core: messages go through FFmpeg's log routing, where the
// engine logger collects them with FFmpeg's own.
#pragma once

namespace ravel {

void EngineLog(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The process-wide level ("-loglevel", "-v", "-debug").
void SetEngineLogLevel(int level);

} // namespace ravel
