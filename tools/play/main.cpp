// ravel_play: plays a file through the player component to its end and prints what the
// preview windows would see: the file-open facts, every state and (throttled) positions.
//   ravel_play [options] FILE
//     --nodisp         no picture at all (sound and positions only)
//     --window XID     draw into that native window (default: a window of the player's own)
//     --paused         open paused on the first picture, then resume after a second
//     --seek SECONDS   seek there (waiting) once playing
//     --frames N       write the first N hooked pictures as frame-0001.ppm… into --out DIR
//     --out DIR        folder for --frames (default: the current one)
//     --volume V       0..128
//     --mute
//     --aspect A       display aspect (0 the picture's own, <0 stretch)
//     --max SECONDS    stop after this long even if the file goes on
//     --quiet          only errors and the end
//     --bench          print the time from Open to the first picture and the CPU used
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ravel/Builtins.h"
#include "ravel/FFLoad.h"
#include "ravel/FFPlay.h"
#include "ravel/Synchronize.h"
#include "ravel/libsdl.h"
#include <sys/resource.h>

namespace {

// Has no default case; a value outside the listed states falls out of the switch and gives "?".
const char* StateName(ravel::TPlayState s) {
    switch (s) {
    case ravel::psPlay:
        return "play";
    case ravel::psPause:
        return "pause";
    case ravel::psResume:
        return "resume";
    case ravel::psStep:
        return "step";
    case ravel::psStop:
        return "stop";
    case ravel::psEnd:
        return "end";
    }
    return "?";
}

// Turns microseconds into hours, minutes, seconds and milliseconds, cutting off the rest:
// 3723004000 gives "01:02:03.004". Hours do not wrap at 24, and a negative time reads "unknown".
std::string TimeText(std::int64_t us) {
    if (us < 0)
        return "unknown";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2d:%.2d:%.2d.%.3d", static_cast<int>(us / 3600000000LL),
                  static_cast<int>(us / 60000000 % 60), static_cast<int>(us / 1000000 % 60),
                  static_cast<int>(us / 1000 % 1000));
    return buf;
}

// Needs a 24-bit bitmap, since it reads three bytes per pixel. They are stored blue first and PPM
// wants red first, so each triple is turned round. The result of fclose counts because buffered
// data may fail to reach the disk only then.
bool WritePpm(const std::string& path, const ravel::TEngineBitmap& b) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%d %d\n255\n", b.Width, b.Height);
    for (int y = 0; y < b.Height; ++y) {
        const std::uint8_t* row = b.Row(y);
        for (int x = 0; x < b.Width; ++x) {
            const std::uint8_t rgb[3] = {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]};
            std::fwrite(rgb, 1, 3, f);
        }
    }
    return std::fclose(f) == 0;
}

// User plus system time of the whole process, all its threads included.
double CpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: ravel_play [--nodisp] [--window XID] [--paused] [--seek S] [--frames N] "
                 "[--out DIR] [--volume V] [--mute] [--aspect A] [--max S] [--quiet] [--bench] FILE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool nodisp = false, paused = false, mute = false, quiet = false, bench = false;
    // The value is parsed with base 0, so both decimal and 0x forms of a window number work.
    std::uintptr_t window = 0;
    // Negative means the option was not given, so "--seek 0" is a real seek and "--max 0" stops
    // almost at once.
    double seekTo = -1, maxSeconds = -1;
    int frames = 0, volume = 128;
    float aspect = 0;
    std::string outDir = ".", file;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i on only when a value follows. With none it returns null, the matching branch
        // fails, and the option falls through to Usage because it starts with a dash.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--nodisp")
            nodisp = true;
        else if (a == "--paused")
            paused = true;
        else if (a == "--mute")
            mute = true;
        else if (a == "--quiet")
            quiet = true;
        else if (a == "--bench")
            bench = true;
        else if (a == "--window" && (v = next()))
            window = std::strtoull(v, nullptr, 0);
        else if (a == "--seek" && (v = next()))
            seekTo = std::atof(v);
        else if (a == "--frames" && (v = next()))
            frames = std::atoi(v);
        else if (a == "--out" && (v = next()))
            outDir = v;
        else if (a == "--volume" && (v = next()))
            volume = std::atoi(v);
        else if (a == "--aspect" && (v = next()))
            aspect = static_cast<float>(std::atof(v));
        else if (a == "--max" && (v = next()))
            maxSeconds = std::atof(v);
        else if (!a.empty() && a[0] != '-' && file.empty())
            file = a;
        else
            return Usage();
    }
    if (file.empty())
        return Usage();
    if (!outDir.empty() && outDir.back() != '/')
        outDir += '/';

    ravel::SetMainThread();
    ravel::TSDLLoader sdl;
    ravel::TFFPlayer player(&sdl);
    if (!player.LoadLibraries("", true)) {
        std::fprintf(stderr, "%s\n", player.LastError().c_str());
        return 1;
    }
    ravel::RegisterBuiltins();

    // The handlers below capture these locals by reference, so no handler may run after main has
    // left this scope.
    bool ended = false, stopped = false, hasVideo = false;
    int written = 0;
    // INT64_MIN stands for "nothing printed yet". The handler tests for it first, which also keeps
    // it out of the subtraction, where it could overflow.
    std::int64_t lastPrinted = INT64_MIN;
    player.DisableDisplay = nodisp;
    player.SetAudioVolume(volume);
    player.Mute = mute;
    player.SetAspectRatio(aspect);
    player.OnFileOpen = [&](ravel::TCustomPlayer&, std::int64_t duration, int w, int h, int&, int&) {
        // Under --nodisp this stays false even for a film, so --bench does not wait for a picture
        // that will not be shown.
        hasVideo = w > 0 && !nodisp;
        if (!quiet)
            std::printf("open: duration %s (%" PRId64 " us), frame %dx%d\n", TimeText(duration).c_str(),
                        duration, w, h);
    };
    player.OnState = [&](ravel::TCustomPlayer&, ravel::TPlayState s) {
        if (!quiet || s == ravel::psEnd || s == ravel::psStop)
            std::printf("state: %s\n", StateName(s));
        if (s == ravel::psEnd)
            ended = true;
        if (s == ravel::psStop)
            stopped = true;
    };
    player.OnPosition = [&](ravel::TCustomPlayer&, std::int64_t pts) {
        // Prints the first position, then one for each half second of progress, and any step
        // backwards, as after a seek. After 2.0 s, 2.3 s is skipped, 2.5 s is printed, and so is a
        // jump to 1.0 s.
        if (!quiet && (lastPrinted == INT64_MIN || pts - lastPrinted >= 500000 || pts < lastPrinted)) {
            std::printf("position: %s\n", TimeText(pts).c_str());
            lastPrinted = pts;
        }
    };
    if (frames > 0) {
        // WritePpm reads three bytes per pixel, so the hook must deliver 24-bit pictures.
        player.SetHookBitsPerPixel(24);
        player.VideoHook = true;
        player.OnVideoHook = [&](ravel::TCustomPlayer&, ravel::TEngineBitmap& b, std::int64_t, bool& update) {
            // The hook only reads the picture, so it clears update.
            update = false;
            if (written >= frames)
                return;
            char name[32];
            // The count rises before the name is made, so names start at 0001. It also rises when
            // the write fails: that picture is reported and not tried again.
            std::snprintf(name, sizeof name, "frame-%04d.ppm", ++written);
            if (!WritePpm(outDir + name, b))
                std::fprintf(stderr, "cannot write %s%s\n", outDir.c_str(), name);
        };
    }

    // Both clocks start just before Open, so the figures include opening the file.
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    if (!player.Open(file, window, paused)) {
        std::fprintf(stderr, "%s\n", player.LastError().c_str());
        return 1;
    }
    if (bench) {
        // Polls in steps of 1 to keep the measured time fine. Without a picture it gives up when
        // playback ends or stops, or 10 seconds after Open began. It relies on OnFileOpen having
        // set hasVideo by now.
        while (hasVideo && player.FramesShown() == 0 && !ended && !stopped &&
               std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10))
            ravel::CheckSynchronize(1);
        auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (hasVideo && player.FramesShown() > 0)
            std::printf("first picture: %.1f ms\n", ms);
    }
    if (paused) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // Keeps calling CheckSynchronize instead of sleeping, so that events are still handled
        // during the paused second.
        while (std::chrono::steady_clock::now() < until)
            ravel::CheckSynchronize(10);
        player.Resume();
    }
    if (seekTo >= 0)
        player.Seek(0, true, static_cast<std::int64_t>(seekTo * 1e6));
    while (!ended && !stopped) {
        ravel::CheckSynchronize(20);
        // The limit counts from before Open, so a paused start uses some of it up: "--paused --max
        // 3" leaves about two seconds of playing.
        if (maxSeconds >= 0 &&
            std::chrono::steady_clock::now() - t0 > std::chrono::duration<double>(maxSeconds))
            break;
    }
    // Read before Stop, so the closing line tells where playback was and not where stopping left
    // it.
    const std::int64_t at = player.CurrentPosition();
    player.Stop(true);
    // Runs what is still queued until nothing is left, while the locals that the handlers use are
    // alive.
    while (ravel::CheckSynchronize(10)) {
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!quiet)
        std::printf("ended at %s\n", TimeText(at).c_str());
    // The share is of one processor: 0.5 s of CPU in 2 s is 25%, and several busy threads can take
    // it above 100%.
    if (bench)
        std::printf("cpu: %.3f s in %.3f s (%.1f%%)\n", CpuSeconds() - cpu0, wall,
                    100.0 * (CpuSeconds() - cpu0) / wall);
    return 0;
}
