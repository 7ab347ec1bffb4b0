/*
 * Routes log text from the program and from FFmpeg to one logger, which hands it to a handler and,
 * when enabled, appends it to a file. FFmpeg's text comes in on any thread as fragments:
 * EngineLogCallback filters it by threshold, folds repeats, joins the fragments per thread and
 * passes complete lines on. The program's own text enters through Log and LogFmt and shares the
 * same delivery step. One logger is registered at a time, made by the host or on demand, and
 * g_instanceLock guards the change from one to the other. Code that needs both props_ and
 * fileLock_ takes props_ first.
 */
#include "ravel/FFLog.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "AVUtilStubs.h"
#include "ravel/EngineError.h"
#include "ravel/Synchronize.h"
#include <fcntl.h>
#include <sys/file.h>
#include <sys/time.h>
#include <unistd.h>

namespace ravel {
namespace {

// Recursive because DefaultLogger() constructs a logger while holding it, and the constructor
// locks it again.
std::recursive_mutex g_instanceLock;
std::atomic<TFFLogger*> g_logger{nullptr}; // the one logger; changed under g_instanceLock
bool g_onDemand = false;                   // g_logger was made by DefaultLogger()

// FFmpeg's threshold as the callback sees it: written by ApplyLogLevel, read on any thread.
std::atomic<int> g_threshold{AV_LOG_INFO};

// The callback's repeat detection, across all threads.
std::mutex g_repeatLock;
// Compared with its context prefix and line feed, so the same message from another context object
// is no repeat.
std::string g_previousLine; // g_repeatLock
int g_repeatCount = 0;      // g_repeatLock

// Fragments received on this thread since its last line feed.
thread_local std::string t_pending;

// Indexed by TLogLevel, so the order must follow the enum from llQuiet to llDebug.
const char* const kLevelNames[] = {"Quiet", "Panic", "Fatal", "Error", "Warning", "Info", "Verbose", "Debug"};

// An FFmpeg context starts with a pointer to its AVClass, which is why the context is read as a
// pointer to a pointer. A null context or class gives an empty prefix.
std::string ContextPrefix(void* context) {
    const AVClass* cls = context ? *static_cast<const AVClass* const*>(context) : nullptr;
    if (!cls)
        return {};
    auto itemName = [](const AVClass* c, void* object) {
        const char* name = c->item_name ? c->item_name(object) : c->class_name;
        return name ? name : "";
    };
    std::string prefix;
    // The offset counts bytes from the start of the context to a field that points to the parent
    // context; 0 means there is no such field.
    if (cls->parent_log_context_offset) {
        void* parent =
            *reinterpret_cast<void**>(static_cast<char*>(context) + cls->parent_log_context_offset);
        const AVClass* parentClass = parent ? *static_cast<const AVClass* const*>(parent) : nullptr;
        if (parentClass)
            prefix = Format("[%s @ %p] ", itemName(parentClass, parent), parent);
    }
    return prefix + Format("[%s @ %p]", itemName(cls, context), context);
}

} // namespace

// FFmpeg's levels lie 8 apart, starting at -8 for quiet: -8 gives 0 (Quiet), 16 gives 3 (Error),
// 32 gives 5 (Info). Trace, 56, would give 8 and is clamped to Debug.
TLogLevel LogLevelFromFF(int ffLevel) {
    return static_cast<TLogLevel>(
        std::clamp(ffLevel / 8 + 1, static_cast<int>(llQuiet), static_cast<int>(llDebug)));
}

const char* LogLevelName(TLogLevel level) {
    int i = std::clamp(static_cast<int>(level), static_cast<int>(llQuiet), static_cast<int>(llDebug));
    return kLevelNames[i];
}

std::uint32_t CurrentThreadId() {
    return static_cast<std::uint32_t>(::gettid());
}

// A logger made on demand gives way to the host's; a second one from the host throws and leaves
// the first registered.
TFFLogger::TFFLogger() {
    TFFLogger* onDemand = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(g_instanceLock);
        if (g_logger && !g_onDemand)
            throw EngineError("Allow creating only one instance of TFFLogger.");
        onDemand = g_logger;
        g_logger = this;
        g_onDemand = false;
    }
    // By now g_logger points to the new object, so the old one's destructor leaves the
    // registration alone.
    delete onDemand;
    ApplyLogLevel();
}

TFFLogger::~TFFLogger() {
    {
        std::lock_guard<std::recursive_mutex> g(g_instanceLock);
        if (g_logger == this) {
            g_logger = nullptr;
            g_onDemand = false;
        }
    }
    std::lock_guard<std::mutex> f(fileLock_);
    if (fd_ >= 0)
        ::close(fd_);
}

TFFLogger& DefaultLogger() {
    std::lock_guard<std::recursive_mutex> g(g_instanceLock);
    if (!g_logger) {
        // Kept for the life of the process: FFmpeg threads may log until the very end.
        new TFFLogger();
        // Set after the construction, because the constructor registers the object itself and
        // clears this flag.
        g_onDemand = true;
    }
    return *g_logger;
}

// Callers hold props_ and fileLock_. The cached result lets Log and the FFmpeg callback give up
// early, before they format text or take a lock.
void TFFLogger::UpdateQuiet() {
    quiet_ = !(active_ && (onLog_ || (logToFile_ && !logFile_.empty())));
}

void TFFLogger::SetActive(bool value) {
    std::lock_guard<std::recursive_mutex> g(props_);
    std::lock_guard<std::mutex> f(fileLock_);
    active_ = value;
    UpdateQuiet();
}

void TFFLogger::SetLogLevel(TLogLevel value) {
    if (logLevel_.exchange(value) != value)
        ApplyLogLevel();
}

std::string TFFLogger::LogFile() const {
    std::lock_guard<std::mutex> f(fileLock_);
    return logFile_;
}

void TFFLogger::SetLogFile(const std::string& value) {
    std::lock_guard<std::recursive_mutex> g(props_);
    std::lock_guard<std::mutex> f(fileLock_);
    // WriteLine opens the new path at its next line. Setting the same path again keeps the
    // descriptor and its lock.
    if (value != logFile_ && fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    logFile_ = value;
    UpdateQuiet();
}

void TFFLogger::SetLogToFile(bool value) {
    std::lock_guard<std::recursive_mutex> g(props_);
    std::lock_guard<std::mutex> f(fileLock_);
    if (value != logToFile_ && fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    logToFile_ = value;
    UpdateQuiet();
}

void TFFLogger::SetOnLog(TLogEvent handler) {
    std::lock_guard<std::recursive_mutex> g(props_);
    std::lock_guard<std::mutex> f(fileLock_);
    onLog_ = std::move(handler);
    UpdateQuiet();
}

void TFFLogger::Log(TFFBaseComponent* Sender, TLogLevel level, const std::string& text) {
    if (quiet_ || level > logLevel_)
        return;
    Deliver(Sender, CurrentThreadId(), level, text);
}

void TFFLogger::LogFmt(TFFBaseComponent* Sender, TLogLevel level, const char* fmt, ...) {
    if (quiet_ || level > logLevel_)
        return;
    va_list args;
    va_start(args, fmt);
    std::string text = FormatV(fmt, args);
    va_end(args);
    Deliver(Sender, CurrentThreadId(), level, text);
}

// No level test here: EngineLogCallback has already compared the level with g_threshold.
void TFFLogger::LogFromEngine(std::uint32_t threadId, int ffLevel, const std::string& text) {
    if (quiet_)
        return;
    Deliver(this, threadId, LogLevelFromFF(ffLevel), text);
}

void TFFLogger::Deliver(TFFBaseComponent* Sender, std::uint32_t threadId, TLogLevel level,
                        const std::string& text) {
    TLogEvent handler;
    {
        std::lock_guard<std::recursive_mutex> g(props_);
        handler = onLog_;
    }
    if (handler) {
        if (triggerEventInMainThread_ && !IsMainThread()) {
            // The lambda captures references to this call's arguments, so it depends on
            // Synchronize returning only after the handler has run.
            Synchronize([&] { handler(Sender, threadId, level, text); });
        } else {
            // Handlers called directly run one at a time. The lock is recursive and fileLock_ is
            // free here, so a handler may log or change the logger's properties.
            std::lock_guard<std::recursive_mutex> g(props_);
            handler(Sender, threadId, level, text);
        }
    }
    WriteLine(threadId, level, text);
}

// Opens the file at the first line that needs it. If opening or locking fails, this line is
// dropped, fd_ stays -1 and the next line tries again.
void TFFLogger::WriteLine(std::uint32_t threadId, TLogLevel level, const std::string& text) {
    std::lock_guard<std::mutex> f(fileLock_);
    if (!logToFile_ || logFile_.empty())
        return;
    if (fd_ < 0) {
        fd_ = ::open(logFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd_ < 0)
            return;
        // Other processes may read the file but not write it while we hold it.
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    timeval now{};
    ::gettimeofday(&now, nullptr);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    std::string stamp = Format("%02d:%02d:%02d %03d", local.tm_hour, local.tm_min, local.tm_sec,
                               static_cast<int>(now.tv_usec / 1000));
    // Gives, for example, "14:03:07 042 [00001a2b] Info: text" for thread 6699; the line end is
    // added here, so the text comes without one.
    std::string line =
        Format("%s [%.8x] %s: %s\r\n", stamp.c_str(), threadId, LogLevelName(level), text.c_str());
    // One write per line: lines of different threads never interleave.
    size_t done = 0;
    // write() may take only part of the line, so the loop goes on from there; an error gives up
    // the rest of the line.
    while (done < line.size()) {
        ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
}

void TFFLogger::InstallLogCallback() {
    if (!ff::av_log_set_callback || !ff::av_log_set_level)
        throw EngineError("InstallLogCallback: avutil is not bound.");
    ff::av_log_set_callback(EngineLogCallback);
    ApplyLogLevel();
}

// Does nothing until avutil is bound, so a logger can be made earlier; InstallLogCallback applies
// the level afterwards.
void TFFLogger::ApplyLogLevel() {
    if (!ff::av_log_set_level)
        return;
    g_threshold = FFLogLevel(logLevel_);
    ff::av_log_set_level(g_threshold);
}

void EngineLogCallback(void* context, int level, const char* fmt, va_list args) {
    // A negative level is left as it is, since masking would turn -8 (quiet) into 248 and the
    // threshold test would drop it.
    if (level >= 0)
        level &= 0xff; // the upper bits carry a colour tint
    if (level > g_threshold)
        return;
    TFFLogger* current = g_logger.load();
    TFFLogger& logger = current ? *current : DefaultLogger();
    if (logger.Quiet())
        return;
    // The prefix belongs at the start of a line; with text pending, this fragment continues a line
    // that already has one.
    std::string line = t_pending.empty() ? ContextPrefix(context) : std::string();
    line += FormatV(fmt, args);

    std::vector<std::string> out;
    {
        std::lock_guard<std::mutex> g(g_repeatLock);
        // Only a whole line counts as a repeat: swallowing the fragment that ends a pending
        // line would glue this thread's next line onto it.
        if (t_pending.empty() && !line.empty() && line.back() == '\n' && line == g_previousLine) {
            // Three equal lines in a row: the first is delivered, the other two are counted, and
            // the next different text brings out "repeated 2 times".
            ++g_repeatCount;
            return;
        }
        if (g_repeatCount > 1)
            out.push_back(Format("    Last message repeated %d times", g_repeatCount));
        g_repeatCount = 0;
        g_previousLine = line;
    }
    t_pending += line;
    size_t start = 0;
    // With "ab" pending and "c\nd" arriving, "abc" goes out without its line feed and "d" stays
    // for this thread's next call.
    for (size_t lf; (lf = t_pending.find('\n', start)) != std::string::npos; start = lf + 1)
        out.push_back(t_pending.substr(start, lf - start));
    t_pending.erase(0, start);

    // Delivered without any lock held: delivery may wait for the main thread.
    std::uint32_t threadId = CurrentThreadId();
    // A repeat notice goes out first and carries the level of the message that ended the run.
    for (const std::string& text : out)
        logger.LogFromEngine(threadId, level, text);
}

} // namespace ravel
