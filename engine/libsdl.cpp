/*
 * Binds SDL's functions into a loader's own pointers at run time and starts or stops SDL's
 * subsystems through them. Loading and unloading hold one lock, which also guards the process-wide
 * list of paths in use; subsystem calls hold another, so their counts change one call at a time.
 * Until a load has succeeded, subsystem calls start nothing and report failure where they return a
 * result.
 */
#include "ravel/libsdl.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "StubSupport.h"
#include "ravel/EngineError.h"
#include "ravel/FFLoad.h"

namespace ravel {
namespace {

// Ties a path to the loader holding it; owner is only compared to recognise that loader's entry,
// never dereferenced.
struct TLoadedSDL {
    const TSDLLoader* owner;
    std::string path;
};

std::mutex g_sdlLock;
std::vector<TLoadedSDL> g_sdlPaths; // every SDL copy a loader holds; g_sdlLock
std::mutex g_subsystemLock;         // SDL_InitSubSystem/SDL_QuitSubSystem and their counts

} // namespace

TSDLLoader::~TSDLLoader() {
    UnloadSDL();
}

bool TSDLLoader::LoadSDL(const std::string& folder, const std::string& fileName) {
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    const std::string path = dir + fileName;
    if (SDLLoaded() && path == path_)
        return true;

    std::lock_guard<std::mutex> g(g_sdlLock);
    // The loader's own entry does not count as a conflict. Refusing here, before Unload, leaves a
    // library this loader already holds untouched.
    if (std::any_of(g_sdlPaths.begin(), g_sdlPaths.end(),
                    [&](const TLoadedSDL& e) { return e.owner != this && e.path == path; })) {
        lastError_ = Format("%s alreay loaded in another instance.", path.c_str());
        return false;
    }
    // The members can point into only one library, so the old one goes first; if the new load then
    // fails, the loader ends up empty.
    Unload();
    std::string error;
    handle_ = LoadLibraryFrom(dir, fileName, error);
    if (!handle_) {
        lastError_ = Format("Load library %s error: %s", path.c_str(), error.c_str());
        return false;
    }
    try {
        void* handle = handle_;
        const std::string& libraryFileName = path;
#define RAVEL_SDL_BIND(name)                                                                                 \
    ::ff::stubs::BindFunction(libraryFileName, handle, #name, false, reinterpret_cast<void**>(&name));
        RAVEL_SDL_FUNCTIONS(RAVEL_SDL_BIND)
#undef RAVEL_SDL_BIND
        SDL_GetVersion(&version_);
        bound_ = true;
    } catch (const std::exception& e) {
        lastError_ = e.what();
        Unload();
    }
    // The path is listed only after every function is bound, so a failed load never blocks another
    // loader from using it.
    if (bound_) {
        path_ = path;
        g_sdlPaths.push_back({this, path});
    }
    return bound_;
}

int TSDLLoader::InitSubSystem(Uint32 flags) {
    std::lock_guard<std::mutex> g(g_subsystemLock);
    if (!SDLLoaded())
        return -1;
    return SDL_InitSubSystem(flags);
}

void TSDLLoader::QuitSubSystem(Uint32 flags) {
    std::lock_guard<std::mutex> g(g_subsystemLock);
    if (SDLLoaded())
        SDL_QuitSubSystem(flags);
}

bool TSDLLoader::FallBackToDummyAudio(std::string& error) {
    std::lock_guard<std::mutex> g(g_subsystemLock);
    if (!SDLLoaded()) {
        error = "SDL not loaded.";
        return false;
    }
    const char* current = SDL_GetCurrentAudioDriver();
    if (current && std::string(current) == "dummy") {
        error = "the dummy audio driver is already in use";
        return false;
    }
    // Gives up the caller's own hold, so any count that remains belongs to somebody else. With a
    // count of 1 it falls to 0 and the dummy driver can start; with 2 it falls to 1,
    // StartDummyAudio refuses, and the call below brings it back to 2.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (StartDummyAudio(error))
        return true;
    SDL_InitSubSystem(SDL_INIT_AUDIO); // back on the driver the others use
    return false;
}

bool TSDLLoader::InitDummyAudio(std::string& error) {
    std::lock_guard<std::mutex> g(g_subsystemLock);
    if (!SDLLoaded()) {
        error = "SDL not loaded.";
        return false;
    }
    return StartDummyAudio(error);
}

bool TSDLLoader::StartDummyAudio(std::string& error) {
    if (SDL_WasInit(SDL_INIT_AUDIO)) {
        // Somebody else holds audio on its driver: it cannot change under them.
        error = "audio is in use by another part of the program";
        return false;
    }
    // The driver is chosen when audio starts; an override beats SDL_AUDIODRIVER from the
    // environment, and resetting it afterwards leaves later starts to their own choice.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    int rc = SDL_InitSubSystem(SDL_INIT_AUDIO);
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (rc == 0)
        return true;
    error = SDL_GetError();
    return false;
}

// Takes the lock that Unload expects; LoadSDL calls Unload directly because it already holds this
// non-recursive mutex.
void TSDLLoader::UnloadSDL() {
    std::lock_guard<std::mutex> g(g_sdlLock);
    Unload();
}

// Also cleans up after a failed bind: bound_ is still false then, so SDL_Quit, whose pointer may
// not be set, is skipped. SDL_Quit has to run before the pointers are cleared and the library is
// freed.
void TSDLLoader::Unload() {
    version_ = SDL_version{};
    if (bound_) {
        try {
            SDL_Quit();
        } catch (...) {
        }
#define RAVEL_SDL_UNBIND(name) name = nullptr;
        RAVEL_SDL_FUNCTIONS(RAVEL_SDL_UNBIND)
#undef RAVEL_SDL_UNBIND
        bound_ = false;
    }
    if (handle_) {
        FreeLibraryHandle(handle_);
        handle_ = nullptr;
    }
    g_sdlPaths.erase(std::remove_if(g_sdlPaths.begin(), g_sdlPaths.end(),
                                    [this](const TLoadedSDL& e) { return e.owner == this; }),
                     g_sdlPaths.end());
    path_.clear();
}

} // namespace ravel
