// ravel_convert: runs one conversion task of the engine's transcoding core from the
// command line, with the option strings the program would hand it.
//   ravel_convert [-join] [-quiet] [-interval MS] -i IN "OPTS" [-i IN2 "OPTS2" ...] -o OUT "OPTS"
// Prints every progress report (one line each, the final one with group=-1) on stdout and
// the engine's messages on stderr; with -quiet nothing but errors. The exit status is 0 when
// the task completed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FFmpeg.h"
#include "ravel/FFLoad.h"
#include "ravel/FFLog.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: ravel_convert [-join] [-quiet] [-interval MS] -i INPUT \"OPTIONS\" "
                         "[-i INPUT \"OPTIONS\" ...] -o OUTPUT \"OPTIONS\"\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    struct TFile {
        std::string name, options;
    };
    std::vector<TFile> inputs;
    TFile output;
    bool haveOutput = false, join = false, quiet = false;
    long intervalMs = 500;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-join") {
            join = true;
        } else if (a == "-quiet") {
            quiet = true;
        } else if (a == "-interval" && i + 1 < argc) {
            intervalMs = std::strtol(argv[++i], nullptr, 10);
        } else if ((a == "-i" || a == "-o") && i + 2 < argc + (a == "-o" ? 0 : 0)) {
            TFile f{argv[i + 1], argv[i + 2]};
            i += 2;
            if (a == "-i")
                inputs.push_back(f);
            else {
                output = f;
                haveOutput = true;
            }
        } else {
            return Usage();
        }
    }
    if (inputs.empty() || !haveOutput)
        return Usage();

    ravel::TFFLoader& loader = ravel::FFLoader();
    if (!loader.LoadLibs(ravel::EncoderStartLibs)) {
        std::fprintf(stderr, "%s\n", loader.LastErrorMessage().c_str());
        return 1;
    }
    // Every message of the engine and of FFmpeg goes to stderr through the engine logger.
    ravel::TFFLogger& logger = ravel::DefaultLogger();
    logger.SetTriggerEventInMainThread(false);
    logger.SetOnLog([](ravel::TFFBaseComponent*, std::uint32_t, ravel::TLogLevel, const std::string& msg) {
        std::fprintf(stderr, "%s\n", msg.c_str());
    });
    logger.SetLogLevel(quiet ? ravel::llError : ravel::llInfo);
    logger.InstallLogCallback();
    int rc = 1;
    {
        ravel::TCustomFFmpeg task;
        try {
            for (const TFile& in : inputs)
                if (task.OpenInput(in.name, in.options) < 0) {
                    std::fprintf(stderr, "error: %s\n", task.ErrorText().c_str());
                    return 1;
                }
            if (task.OpenOutput(output.name, output.options, "", join) < 0) {
                std::fprintf(stderr, "error: %s\n", task.ErrorText().c_str());
                return 1;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: %s\n", e.what());
            return 1;
        }
        task.Settings().progress_interval_us = static_cast<int64_t>(intervalMs) * 1000;
        if (!quiet)
            task.OnProgress = [](const ravel::TProgressData& p) {
                std::printf("progress group=%d frames=%d fps=%d q=%.1f bitrate=%.1f bytes=%lld position=%lld "
                            "duration=%lld\n",
                            p.OutputGroup, p.Frames, p.FramesPerSecond, p.Quality, p.Bitrate,
                            static_cast<long long>(p.OutputBytes), static_cast<long long>(p.Position),
                            static_cast<long long>(p.Duration));
                std::fflush(stdout);
            };
        task.Start(false);
        if (task.Failed())
            std::fprintf(stderr, "error: %s\n", task.ErrorText().c_str());
        if (!quiet)
            std::printf("completed=%d failed=%d\n", task.Completed() ? 1 : 0, task.Failed() ? 1 : 0);
        rc = task.Completed() && !task.Failed() ? 0 : 1;
    }
    return rc;
}
