// SDL2, loaded at run time by each player component (SDL is never linked). SDL keeps
// global state, so one copy per path serves one loader at a time in the process.
#pragma once

#define SDL_MAIN_HANDLED
#include <string>

#include <SDL.h>

// Every SDL function the player calls, all required. Add a line for a function you need.
#define RAVEL_SDL_FUNCTIONS(X)                                                                               \
    X(SDL_GetVersion)                                                                                        \
    X(SDL_Init)                                                                                              \
    X(SDL_InitSubSystem)                                                                                     \
    X(SDL_QuitSubSystem)                                                                                     \
    X(SDL_WasInit)                                                                                           \
    X(SDL_Quit)                                                                                              \
    X(SDL_getenv)                                                                                            \
    X(SDL_setenv)                                                                                            \
    X(SDL_GetError)                                                                                          \
    X(SDL_ClearError)                                                                                        \
    X(SDL_SetHint)                                                                                           \
    X(SDL_SetHintWithPriority)                                                                               \
    X(SDL_ResetHint)                                                                                         \
    X(SDL_GetHint)                                                                                           \
    X(SDL_OpenAudioDevice)                                                                                   \
    X(SDL_PauseAudioDevice)                                                                                  \
    X(SDL_LockAudioDevice)                                                                                   \
    X(SDL_UnlockAudioDevice)                                                                                 \
    X(SDL_GetAudioDeviceStatus)                                                                              \
    X(SDL_CloseAudioDevice)                                                                                  \
    X(SDL_GetNumAudioDevices)                                                                                \
    X(SDL_MixAudioFormat)                                                                                    \
    X(SDL_WaitEvent)                                                                                         \
    X(SDL_WaitEventTimeout)                                                                                  \
    X(SDL_PeepEvents)                                                                                        \
    X(SDL_PushEvent)                                                                                         \
    X(SDL_PumpEvents)                                                                                        \
    X(SDL_FlushEvents)                                                                                       \
    X(SDL_FlushEvent)                                                                                        \
    X(SDL_EventState)                                                                                        \
    X(SDL_RegisterEvents)                                                                                    \
    X(SDL_GetDesktopDisplayMode)                                                                             \
    X(SDL_CreateWindowFrom)                                                                                  \
    X(SDL_CreateWindow)                                                                                      \
    X(SDL_DestroyWindow)                                                                                     \
    X(SDL_GetWindowID)                                                                                       \
    X(SDL_GetWindowFromID)                                                                                   \
    X(SDL_GetWindowTitle)                                                                                    \
    X(SDL_ShowWindow)                                                                                        \
    X(SDL_RaiseWindow)                                                                                       \
    X(SDL_SetWindowPosition)                                                                                 \
    X(SDL_GetWindowFlags)                                                                                    \
    X(SDL_SetWindowHitTest)                                                                                  \
    X(SDL_SetWindowTitle)                                                                                    \
    X(SDL_GetWindowSize)                                                                                     \
    X(SDL_SetWindowSize)                                                                                     \
    X(SDL_CreateRenderer)                                                                                    \
    X(SDL_DestroyRenderer)                                                                                   \
    X(SDL_GetRendererInfo)                                                                                   \
    X(SDL_GetRendererOutputSize)                                                                             \
    X(SDL_RenderSetViewport)                                                                                 \
    X(SDL_SetRenderDrawColor)                                                                                \
    X(SDL_RenderClear)                                                                                       \
    X(SDL_RenderFillRect)                                                                                    \
    X(SDL_RenderDrawLine)                                                                                    \
    X(SDL_RenderReadPixels)                                                                                  \
    X(SDL_CreateTexture)                                                                                     \
    X(SDL_QueryTexture)                                                                                      \
    X(SDL_UpdateTexture)                                                                                     \
    X(SDL_SetTextureBlendMode)                                                                               \
    X(SDL_UpdateYUVTexture)                                                                                  \
    X(SDL_LockTexture)                                                                                       \
    X(SDL_UnlockTexture)                                                                                     \
    X(SDL_RenderCopy)                                                                                        \
    X(SDL_RenderPresent)                                                                                     \
    X(SDL_DestroyTexture)                                                                                    \
    X(SDL_CreateMutex)                                                                                       \
    X(SDL_LockMutex)                                                                                         \
    X(SDL_UnlockMutex)                                                                                       \
    X(SDL_DestroyMutex)                                                                                      \
    X(SDL_CreateCond)                                                                                        \
    X(SDL_DestroyCond)                                                                                       \
    X(SDL_CondSignal)                                                                                        \
    X(SDL_CondBroadcast)                                                                                     \
    X(SDL_CondWaitTimeout)                                                                                   \
    X(SDL_CondWait)                                                                                          \
    X(SDL_CreateThread)                                                                                      \
    X(SDL_WaitThread)                                                                                        \
    X(SDL_Delay)                                                                                             \
    X(SDL_GetTicks)                                                                                          \
    X(SDL_GetCurrentAudioDriver)                                                                             \
    X(SDL_GetCurrentVideoDriver)

namespace ravel {

// One per player component; main thread only. Call SDL through the members:
// loader.SDL_Init(SDL_INIT_AUDIO).
class TSDLLoader {
public:
    TSDLLoader() = default;
    TSDLLoader(const TSDLLoader&) = delete;
    TSDLLoader& operator=(const TSDLLoader&) = delete;
    ~TSDLLoader();

    // Loads folder/file (folder with or without a trailing "/"; a file missing there is
    // looked up by the system) and binds every function. False with LastError() set:
    // "%s alreay loaded in another instance.", "Load library %s error: %s" or
    // "Load function %s@%s error: %s".
    bool LoadSDL(const std::string& folder, const std::string& fileName);
    bool SDLLoaded() const { return handle_ && bound_; }
    // SDL_Quit, then frees the library. Nothing happens when nothing is loaded.
    void UnloadSDL();

    // SDL's subsystems, reference counted and serialised across threads (SDL's own counts
    // are not thread-safe). Every user of the loaded SDL (player, preview window, completion
    // sound) starts and stops what it needs this way and nobody calls SDL_Quit, so stopping
    // one user never tears down another's audio. InitSubSystem returns SDL's result.
    int InitSubSystem(Uint32 flags);
    void QuitSubSystem(Uint32 flags);
    // For a holder of the audio subsystem whose driver has no usable output device (ALSA on
    // a machine without sound): when nobody else holds audio, restarts it on SDL's "dummy"
    // driver, which consumes samples at the real pace, so clocks keep running. False with
    // error set when that is not possible; the caller's hold is kept either way.
    bool FallBackToDummyAudio(std::string& error);
    // Starts audio on SDL's "dummy" driver for a caller that could not start it otherwise;
    // false when audio already runs on another driver for somebody else.
    bool InitDummyAudio(std::string& error);

    const std::string& LastError() const { return lastError_; }
    const std::string& LoadedPath() const { return path_; }
    // As SDL_GetVersion reported it; zero when not loaded.
    const SDL_version& Version() const { return version_; }

#define RAVEL_SDL_MEMBER(name) decltype(&::name) name = nullptr;
    RAVEL_SDL_FUNCTIONS(RAVEL_SDL_MEMBER)
#undef RAVEL_SDL_MEMBER

private:
    void Unload();                            // the path list's lock held
    bool StartDummyAudio(std::string& error); // the subsystem lock held

    void* handle_ = nullptr;
    bool bound_ = false;
    std::string path_; // set once bound; in the process-wide path list while set
    SDL_version version_{};
    std::string lastError_;
};

} // namespace ravel
