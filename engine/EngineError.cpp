/*
 * Builds std::string values from printf-style formats, with a stack buffer for short results and
 * the heap for longer ones.
 */
#include "ravel/EngineError.h"

#include <cstdio>
#include <vector>

namespace ravel {

std::string FormatV(const char* fmt, va_list args) {
    char small[512];
    va_list copy;
    // The first vsnprintf uses up the copy, leaving args unread for the second pass at 512
    // characters or more.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0)
        return {};
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    return std::string(big.data(), static_cast<size_t>(n));
}

std::string Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string s = FormatV(fmt, args);
    va_end(args);
    return s;
}

} // namespace ravel
