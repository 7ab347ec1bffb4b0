/*
 * Loads shared modules, looks up their Configure, Process and Release functions and passes
 * pictures through them in the order they were added. Adding resolves the path, loads the module
 * or reuses its handle, then configures a context that is stored in hooks_. The Process overloads
 * narrow from a frame to planes to the hook struct, and Release ends the contexts while the
 * modules stay loaded.
 */
#include "FrameHook.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>

#include "AVUtilStubs.h"
#include <dlfcn.h>
#include <unistd.h>

namespace ravel {
namespace {

// The current folder and PATH are process-wide: one loader at a time.
std::mutex gLoadLock;
std::map<std::string, void*> gModules; // path -> handle, guarded by gLoadLock; never closed

// The message is dropped when av_log has not been resolved.
void LogError(const char* fmt, const char* text) {
    if (ff::av_log)
        ff::av_log(nullptr, AV_LOG_ERROR, fmt, text);
}

// Compares whole entries as exact text. With PATH "/usr/bin:/opt/h" and folder "/opt/h", the first
// colon is at 8, so the second entry starts at 9 and matches.
bool PathHasFolder(const std::string& folder) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t colon = rest.find(':', start);
        std::size_t end = colon == std::string::npos ? rest.size() : colon;
        if (rest.compare(start, end - start, folder) == 0)
            return true;
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return false;
}

// Makes the module's folder current for the load and puts the previous one back.
class TFolderScope {
public:
    // An empty folder changes nothing, nor does a failure to read the current one, since there
    // would be no way back. The PATH entry is not undone by the destructor.
    explicit TFolderScope(const std::string& folder) {
        if (folder.empty())
            return;
        std::error_code ec;
        previous_ = std::filesystem::current_path(ec);
        if (ec)
            return;
        std::filesystem::current_path(folder, ec);
        changed_ = !ec;
        if (!PathHasFolder(folder)) {
            const char* path = std::getenv("PATH");
            // An empty PATH is replaced outright, because a trailing colon would add an empty
            // entry, which means the current folder.
            std::string value = path && *path ? folder + ":" + path : folder;
            ::setenv("PATH", value.c_str(), 1);
        }
    }
    ~TFolderScope() {
        if (changed_) {
            // The error code form keeps a failed restore from throwing out of the destructor.
            std::error_code ec;
            std::filesystem::current_path(previous_, ec);
        }
    }

private:
    std::filesystem::path previous_;
    bool changed_ = false;
};

} // namespace

// A '|' anywhere makes it the only separator, so items may then contain spaces: "x.so|my text"
// gives two items, "x.so my text" three. Runs of separators count as one, so no item is empty, and
// text past 254 items is dropped.
std::vector<std::string> SplitFrameHookArgument(const std::string& text) {
    constexpr std::size_t kMaxItems = 254;
    const char* separators = text.find('|') != std::string::npos ? "|" : " \t";
    std::vector<std::string> items;
    std::size_t start = text.find_first_not_of(separators);
    while (start != std::string::npos && items.size() < kMaxItems) {
        std::size_t end = text.find_first_of(separators, start);
        items.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : text.find_first_not_of(separators, end);
    }
    return items;
}

int TFrameHookList::Add(const std::string& arg) {
    return AddArguments(SplitFrameHookArgument(arg));
}

// Returns 0 on success, -22 for a missing module name or a refused Configure, -1 for a failed
// load, -2 for a missing entry point and -12 when memory runs out. A hook is appended only on
// success.
int TFrameHookList::AddArguments(const std::vector<std::string>& args) {
    if (args.empty() || args[0].empty())
        return -22;
    // Held until return, so Configure runs under it and must not add hooks itself.
    std::lock_guard<std::mutex> g(gLoadLock);

    // A path with a folder is made absolute first: it must still name the module once
    // its folder is current.
    std::string path = args[0];
    std::string folder;
    if (path.find('/') != std::string::npos) {
        std::error_code ec;
        // From /app, "hooks/x.so" becomes "/app/hooks/x.so" with folder "/app/hooks". A bare name
        // skips this and is left to the loader's own search.
        std::filesystem::path absolute = std::filesystem::absolute(path, ec).lexically_normal();
        if (ec)
            absolute = std::filesystem::path(path).lexically_normal();
        path = absolute.string();
        folder = absolute.parent_path().string();
    }
    // Declared after the lock, so the old folder is back before another loader can start; it also
    // covers the Configure call.
    TFolderScope scope(folder);

    // A new path inserts a null handle, which marks it as not loaded yet; a failed load erases the
    // entry again.
    void*& module = gModules[path];
    if (!module) {
        module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            // Read once into a variable, as dlerror clears the message it returns.
            const char* error = ::dlerror();
            LogError("%s\n", error ? error : "cannot load the module");
            gModules.erase(path);
            return -1;
        }
    }

    THook hook{};
    hook.configure = reinterpret_cast<FrameHookConfigureFn>(::dlsym(module, "Configure"));
    hook.process = reinterpret_cast<FrameHookProcessFn>(::dlsym(module, "Process"));
    hook.release = reinterpret_cast<FrameHookReleaseFn>(::dlsym(module, "Release"));
    if (!hook.process) {
        LogError("Failed to find Process entrypoint in %s\n", args[0].c_str());
        return -2;
    }
    // Configure is optional only while there are no arguments that would go unheard.
    if (!hook.configure && args.size() > 1) {
        LogError("Failed to find Configure entrypoint in %s\n", args[0].c_str());
        return -2;
    }
    try {
        hooks_.reserve(hooks_.size() + 1); // a configured context is never lost to a failed append
        if (hook.configure) {
            // Configure gets writable copies laid out as for main: the module name first and a
            // null after the last, not counted in argc. They die after the call, so a module must
            // copy what it keeps.
            std::vector<std::string> copies(args);
            std::vector<char*> argv;
            for (std::string& a : copies)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            if (hook.configure(&hook.ctx, static_cast<int>(args.size()), argv.data()) != 0) {
                LogError("Failed to Configure %s\n", args[0].c_str());
                return -22;
            }
        }
        hooks_.push_back(hook);
    } catch (const std::bad_alloc&) {
        return -12;
    }
    return 0;
}

// The hooks share one picture, so each sees the pixels as the previous one left them.
void TFrameHookList::Process(FrameHookPicture& picture, int pixelFormat, int width, int height,
                                std::int64_t pts) {
    for (const THook& hook : hooks_)
        hook.process(hook.ctx, &picture, pixelFormat, width, height, pts);
}

void TFrameHookList::Process(std::uint8_t* const* planes, const int* linesizes, AVPixelFormat format,
                                int width, int height, std::int64_t pts) {
    // Both arrays must have four entries. The struct is local, so pixel writes reach the caller
    // but changed pointers do not.
    FrameHookPicture picture{};
    for (int i = 0; i < 4; ++i) {
        picture.data[i] = planes[i];
        picture.linesize[i] = linesizes[i];
    }
    Process(picture, format, width, height, pts);
}

void TFrameHookList::Process(AVFrame* frame, std::int64_t pts) {
    if (hooks_.empty())
        return;
    // Hooks write in place, so a shared buffer is copied first to protect its other holders. This
    // may replace the data pointers, hence they are read afterwards.
    if (ff::av_frame_make_writable(frame) < 0) {
        LogError("%s\n", "Out of memory: the picture skips the frame hooks");
        return;
    }
    Process(frame->data, frame->linesize, static_cast<AVPixelFormat>(frame->format), frame->width,
            frame->height, pts);
}

void TFrameHookList::Release() {
    for (const THook& hook : hooks_)
        if (hook.release)
            hook.release(hook.ctx);
    // Emptying the list keeps a second call from releasing a context twice.
    hooks_.clear();
}

} // namespace ravel
