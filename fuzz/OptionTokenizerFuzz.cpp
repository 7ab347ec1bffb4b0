// The option tokenizer: any text splits into tokens, and the tokens, quoted the way the
// command-line rules define, split back into the same tokens.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FFmpegOpt.h"

namespace {

// One token in double quotes: a run of backslashes before a quote, or before the closing
// quote, is doubled; a quote inside is escaped.
std::string Quote(const std::string& token) {
    std::string out = "\"";
    std::size_t slashes = 0;
    for (char c : token) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') {
            out.append(slashes * 2 + 1, '\\');
            out += '"';
        } else {
            out.append(slashes, '\\');
            out += c;
        }
        slashes = 0;
    }
    out.append(slashes * 2, '\\');
    out += '"';
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> tokens = ravel::TokenizeOptions(text);
    std::string quoted;
    for (const std::string& t : tokens)
        quoted += (quoted.empty() ? "" : " ") + Quote(t);
    if (ravel::TokenizeOptions(quoted) != tokens)
        std::abort();
    return 0;
}
