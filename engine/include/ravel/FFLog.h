// The engine's logger: the engine's own messages and FFmpeg's log output (assembled into
// whole lines per thread) go to an event and/or a log file. With neither attached the
// logger is Quiet and every log call returns after two tests.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "ravel/FFBaseComponent.h"

namespace ravel {

enum TLogLevel : int { llQuiet, llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug };

// FFmpeg's level of a TLogLevel: (ordinal - 1) * 8.
constexpr int FFLogLevel(TLogLevel level) {
    return (static_cast<int>(level) - 1) * 8;
}
// The TLogLevel of an FFmpeg level: level / 8 (toward zero) + 1, clamped to llQuiet..llDebug.
TLogLevel LogLevelFromFF(int ffLevel);
// "Quiet", "Panic", … as written to the log file.
const char* LogLevelName(TLogLevel level);

// Sender may be null; AThreadID is the kernel id of the logging thread.
using TLogEvent = std::function<void(TFFBaseComponent* Sender, std::uint32_t AThreadID, TLogLevel ALogLevel,
                                     const std::string& ALogMsg)>;

std::uint32_t CurrentThreadId();

// Only one instance exists. Creating one while the logger made on demand by DefaultLogger()
// exists frees that one first; creating another one otherwise throws EngineError.
// Properties may be set from any thread. Destroy it only while no engine work runs.
class TFFLogger : public TFFBaseComponent {
public:
    TFFLogger();
    ~TFFLogger() override;
    TFFLogger(const TFFLogger&) = delete;
    TFFLogger& operator=(const TFFLogger&) = delete;

    bool Active() const { return active_; }
    void SetActive(bool value);
    TLogLevel LogLevel() const { return logLevel_; }
    void SetLogLevel(TLogLevel value); // also applies the level to FFmpeg
    std::string LogFile() const;
    void SetLogFile(const std::string& value);
    bool LogToFile() const { return logToFile_; }
    void SetLogToFile(bool value);
    // When set (the default), OnLog runs on the main thread and a logging worker waits for it.
    bool TriggerEventInMainThread() const { return triggerEventInMainThread_; }
    void SetTriggerEventInMainThread(bool value) { triggerEventInMainThread_ = value; }
    void SetOnLog(TLogEvent handler);

    // not (Active and (OnLog or (LogToFile and LogFile not empty)))
    bool Quiet() const { return quiet_; }

    // Skipped when Quiet or level > LogLevel.
    void Log(TFFBaseComponent* Sender, TLogLevel level, const std::string& text);
    void LogFmt(TFFBaseComponent* Sender, TLogLevel level, const char* fmt, ...)
        __attribute__((format(printf, 4, 5)));
    // A line of FFmpeg's output: skipped when Quiet; Sender is the logger.
    void LogFromEngine(std::uint32_t threadId, int ffLevel, const std::string& text);

    // Installs EngineLogCallback as FFmpeg's log callback, then ApplyLogLevel. avutil must be bound.
    void InstallLogCallback();
    // Sets FFmpeg's threshold (the callback's and av_log_set_level's) to LogLevel.
    void ApplyLogLevel();

private:
    void Deliver(TFFBaseComponent* Sender, std::uint32_t threadId, TLogLevel level, const std::string& text);
    void WriteLine(std::uint32_t threadId, TLogLevel level, const std::string& text);
    void UpdateQuiet(); // props_ and fileLock_ held

    // Lock order: props_, then fileLock_. No lock is held while a worker waits for the main
    // thread, so the main thread can always log (and FFmpeg can log from it) meanwhile.
    mutable std::recursive_mutex props_; // onLog_; serialises handlers called on the caller's thread
    TLogEvent onLog_;
    std::atomic<bool> active_{true};
    std::atomic<TLogLevel> logLevel_{llInfo};
    std::atomic<bool> triggerEventInMainThread_{true};
    std::atomic<bool> quiet_{true};

    mutable std::mutex fileLock_; // logFile_, logToFile_ (written under both locks), fd_
    std::string logFile_;
    std::atomic<bool> logToFile_{false};
    int fd_ = -1; // opened on the first line, closed when LogFile/LogToFile change
};

// The one logger; created on demand when none exists.
TFFLogger& DefaultLogger();

// FFmpeg's log callback: run on whatever thread FFmpeg logs from.
void EngineLogCallback(void* context, int level, const char* fmt, va_list args);

} // namespace ravel
