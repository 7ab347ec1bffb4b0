#include "ravel/libsdl.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "StubSupport.h"
#include "ravel/EngineError.h"
#include "ravel/FFLoad.h"

namespace ravel {
namespace {

struct TLoadedSDL {
    const TSDLLoader* owner;
    std::string path;
};

std::mutex g_sdlLock;
std::vector<TLoadedSDL> g_sdlPaths; // every SDL copy a loader holds; g_sdlLock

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
    if (std::any_of(g_sdlPaths.begin(), g_sdlPaths.end(),
                    [&](const TLoadedSDL& e) { return e.owner != this && e.path == path; })) {
        lastError_ = Format("%s alreay loaded in another instance.", path.c_str());
        return false;
    }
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
    if (bound_) {
        path_ = path;
        g_sdlPaths.push_back({this, path});
    }
    return bound_;
}

void TSDLLoader::UnloadSDL() {
    std::lock_guard<std::mutex> g(g_sdlLock);
    Unload();
}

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
