// The option parser on one option string and preset lines, without opening any file: the
// first byte picks the context ('i' input, anything else output), the rest up to the first
// line break is the option string, what follows are the preset lines. Every parse ends with 0
// or an error code and text, or with the core's exception; never with a fault.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "AVUtilStubs.h"
#include "FFmpegOpt.h"
#include "ravel/FFLoad.h"
#include "ravel/FFLog.h"
#include <dlfcn.h>

namespace {

// The hooks are the run side's; here a module is never loaded.
class TParserOnly : public ravel::TCustomFFmpegOpt {
protected:
    int AddFrameHook(const std::string&) override { return -1; }
    void SetHookBitsPerPixel(int bits) override {
        if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32)
            throw ravel::EngineError("Invalid BitsPixel");
    }
};

// Options that reach outside the parser (open a URL for writing, read a preset file by name)
// are left to the tests: a fuzzer must not write files or connect anywhere.
bool ReachesOutside(const std::vector<std::string>& tokens) {
    for (const std::string& t : tokens)
        for (const char* name : {"-progress", "-apre", "-vpre", "-spre", "-fpre"})
            if (t.rfind(name, 0) == 0)
                return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!ravel::FFLoader().LoadLibs(ravel::EncoderLibs))
        return 1;
    // Kept mapped past the loader's unloading at exit: what the libraries keep for the
    // process must not look like a leak to the leak checker.
    for (int i = 0; i < ravel::LibraryCount; ++i)
        ::dlopen(ravel::FFLoader().LibraryFileName(i).c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    ff::av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool input = data[0] == 'i';
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t nl = rest.find('\n');
    const std::string options = rest.substr(0, nl);
    const std::string presets = nl == std::string::npos ? "" : rest.substr(nl + 1);
    if (ReachesOutside(ravel::TokenizeOptions(options)) || ReachesOutside(ravel::TokenizeOptions(presets)))
        return 0;
    ravel::DefaultLogger().SetLogLevel(ravel::llQuiet);
    TParserOnly parser;
    ravel::TOptionsContext o;
    try {
        parser.ParseOptions(&o, options, input ? "input file" : "output file", presets);
        // The per-stream values the stream set-up parses later.
        uint16_t matrix[64];
        std::vector<RcOverride> overrides;
        std::string error;
        for (const auto* list : {&o.intra_matrices, &o.inter_matrices})
            for (const ravel::TSpecifierOpt& m : *list)
                ravel::ParseMatrixCoeffs(m.value, matrix, error);
        for (const ravel::TSpecifierOpt& r : o.rc_overrides)
            ravel::ParseRcOverrides(r.value, overrides, error);
    } catch (const std::exception&) {
        // the core's way to refuse what would end the tool
    }
    // Process-wide settings an option string may change.
    ff::av_max_alloc(INT_MAX);
    ff::av_force_cpu_flags(-1);
    ravel::DefaultLogger().SetLogLevel(ravel::llQuiet);
    return 0;
}
