// The exception type of the engine: a plain message, shown to the user through the
// components' error texts.
#pragma once

#include <cstdarg>
#include <stdexcept>
#include <string>

namespace ravel {

class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// printf-style formatting into a std::string, never truncating.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* fmt, va_list args);

} // namespace ravel
