// What the player tests share: the process's SDL and libraries, a recorder of the player's
// events, waits that serve the synchronisation queue, and the process's thread and file
// descriptor counts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestMedia.h"
#include "ravel/Builtins.h"
#include "ravel/FFLoad.h"
#include "ravel/FFPlay.h"
#include "ravel/Synchronize.h"
#include "ravel/libsdl.h"
#include <dirent.h>

namespace ravel::test {

inline TSDLLoader& TestSdl() {
    static TSDLLoader sdl;
    return sdl;
}

// The player's libraries and SDL; false with the reason in the test's failure.
inline bool LoadPlayer() {
    SetMainThread();
    TFFLoader& loader = FFLoader();
    loader.SetLibraryPath("");
    if (!loader.LoadLibs(PlayerLibs)) {
        ADD_FAILURE() << loader.LastErrorMessage();
        return false;
    }
    if (!TestSdl().SDLLoaded() && !TestSdl().LoadSDL("", "libSDL2-2.0.so.0")) {
        ADD_FAILURE() << TestSdl().LastError();
        return false;
    }
    RegisterBuiltins();
    return true;
}

// Serves the synchronisation queue (the player's events run there) until done() or timeout.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        CheckSynchronize(5);
    }
    return true;
}

inline void PumpFor(int ms) {
    PumpUntil([] { return false; }, ms);
}

// Everything the player reported, in order (handlers run on the main thread).
struct TPlayerRecorder {
    std::vector<TPlayState> states;
    std::vector<std::int64_t> positions;
    int fileOpens = 0;
    std::int64_t duration = -2;
    int frameWidth = -2, frameHeight = -2;

    void Attach(TCustomPlayer& p) {
        p.OnFileOpen = [this](TCustomPlayer&, std::int64_t d, int w, int h, int&, int&) {
            ++fileOpens;
            duration = d;
            frameWidth = w;
            frameHeight = h;
        };
        p.OnState = [this](TCustomPlayer&, TPlayState s) { states.push_back(s); };
        p.OnPosition = [this](TCustomPlayer&, std::int64_t pts) { positions.push_back(pts); };
    }
    int Count(TPlayState s) const {
        int n = 0;
        for (TPlayState x : states)
            n += x == s;
        return n;
    }
    bool Has(TPlayState s) const { return Count(s) > 0; }
};

inline int CountEntries(const char* dir) {
    int n = 0;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}
inline int ThreadCount() {
    return CountEntries("/proc/self/task");
}
inline int FdCount() {
    return CountEntries("/proc/self/fd") - 1; // the listing's own descriptor
}

// Video with a tone: the common case of a preview.
inline std::string AvClip() {
    return MakeMedia("player_av.mkv", "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
                                      "sine=frequency=440:sample_rate=48000 -t 2 -c:v mpeg4 -q:v 4 "
                                      "-c:a pcm_s16le -shortest");
}

} // namespace ravel::test
