// Which encoder the engine picks by default for a container, asked the way the muxer
// would be asked when an output file is opened without codec options.
#pragma once

#include <string>

namespace ravel {

// Name of the default video (video = true) or audio encoder for a file named fileName
// (".mp4", "aaa.h264"). Empty when the libraries are not loaded, no output format matches
// the name, the format has no stream of that kind, or no encoder exists for its codec;
// *error (when given) then receives the reason.
std::string DefaultEncoderFor(const std::string& fileName, bool video, std::string* error = nullptr);

// Short name of the muxer the engine picks for a file named fileName ("x.mp4" -> "mp4"),
// for writing that file under another name with "-f"; empty when none matches or the
// libraries are not loaded.
std::string OutputFormatFor(const std::string& fileName);

// True when the loaded libraries have an encoder of exactly this name.
bool EncoderExists(const std::string& name);

} // namespace ravel
