// Texts for FFmpeg error codes, the engine's own: the open and run failures the user sees
// read the same whichever libavutil is loaded, and nothing here needs the libraries.
#pragma once

#include <string>

namespace ravel {

// The table's text for code (the first matching row), or null when the code has none.
const char* ErrorText(int code);

// ErrorText(code), or "Error number %d occurred" for a code without a row; with a
// non-empty name the result is name + ": " + that text.
std::string FormatError(const std::string& name, int code);

} // namespace ravel
