// ravel_encode: converts a batch of files through the encoder component, several at a time,
// the way the program runs a list.
//   ravel_encode [-n COUNT] [-quiet] [-i "INPUT OPTIONS"] -o OUTDIR EXT "OUTPUT OPTIONS" INPUT...
// Each INPUT becomes OUTDIR/<its base name>.EXT. Prints one line per task (with -quiet only
// the failures, on stderr) and exits 1 when any task failed. An input that cannot be read or
// set up fails alone: the others are still converted.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AVUtilStubs.h"
#include "ravel/FFEncode.h"
#include "ravel/FFLoad.h"
#include "ravel/Synchronize.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: ravel_encode [-n COUNT] [-quiet] [-i \"INPUT OPTIONS\"] -o OUTDIR EXT "
                         "\"OUTPUT OPTIONS\" INPUT...\n");
    return 2;
}

// Strips the folder and the last extension only: "clips/a.tar.gz" gives "a.tar". A dot in first
// place does not count as an extension, so ".profile" stays whole.
std::string BaseName(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

} // namespace

int main(int argc, char** argv) {
    int count = 1;
    bool quiet = false;
    std::string inputOptions, outDir, ext, outputOptions;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-n" && i + 1 < argc) {
            count = std::atoi(argv[++i]);
        } else if (a == "-quiet") {
            quiet = true;
        } else if (a == "-i" && i + 1 < argc) {
            inputOptions = argv[++i];
        } else if (a == "-o" && i + 3 < argc) {
            outDir = argv[i + 1];
            ext = argv[i + 2];
            outputOptions = argv[i + 3];
            i += 3;
        } else if (!a.empty() && a[0] != '-') {
            inputs.push_back(a);
        } else {
            return Usage();
        }
    }
    if (inputs.empty() || outDir.empty())
        return Usage();
    if (outDir.back() != '/')
        outDir += '/';

    ravel::SetMainThread();
    ravel::TFFEncoder enc;
    if (!enc.LoadLibraries("")) {
        std::fprintf(stderr, "%s\n", enc.LastErrorMessage().c_str());
        return 1;
    }
    if (quiet)
        ff::av_log_set_level(AV_LOG_ERROR);
    bool failed = false;
    std::vector<std::size_t> inputOfTask; // task index → position in inputs
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string& in = inputs[i];
        ravel::TInputOptions io;
        io.Options = inputOptions;
        int t = enc.AddTask(in, &io);
        if (t < 0) {
            std::fprintf(stderr, "%s: %s\n", in.c_str(), enc.LastErrorMessage().c_str());
            failed = true;
            continue;
        }
        ravel::TOutputOptions oo;
        oo.Options = outputOptions;
        if (enc.SetOutput(t, outDir + BaseName(in) + "." + ext, &oo) < 0) {
            std::fprintf(stderr, "%s: %s\n", in.c_str(), enc.LastErrorMessage().c_str());
            enc.RemoveTask(t);
            failed = true;
            continue;
        }
        inputOfTask.push_back(i);
    }
    bool runEnded = false;
    enc.OnTerminate = [&](ravel::TCustomEncoder&, const ravel::TTerminateInfo& info) {
        if (info.TaskIndex < 0) {
            runEnded = true;
            return;
        }
        const bool ok = info.Completed && !info.Failed;
        failed |= !ok;
        if (ok && quiet)
            return;
        const std::string& in = inputs[inputOfTask[static_cast<std::size_t>(info.TaskIndex)]];
        std::fprintf(ok ? stdout : stderr, "task %d: completed=%d failed=%d %s: %s\n", info.TaskIndex,
                     info.Completed ? 1 : 0, info.Failed ? 1 : 0, in.c_str(), info.ErrorText.c_str());
        std::fflush(ok ? stdout : stderr); // a reader sees each task end when it happens
    };
    enc.StartTask(count);
    ravel::ServeSynchronizeUntil([&] { return runEnded; }); // the handlers run here
    return failed ? 1 : 0;
}
