// File names handed to FFmpeg, and the "unicode" protocol that can carry a name the 8-bit
// code page cannot spell. Strings of the engine hold UTF-8 (the "wide" names); the 8-bit
// code page of this platform is UTF-8 as well, so every name survives the round trip and
// is passed through unchanged; the rules stay so that the wrapping holds wherever it could not.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace ravel {

// The name FFmpeg gets for wideName: image names that need it are wrapped as
// "unicode:utf8:" + name (only while the protocol is registered); URLs never are.
std::string ToEngineFileName(const std::string& wideName);

// The inverse: unwraps "unicode:utf8:" from image names while the protocol is registered.
std::string FromEngineFileName(const std::string& engineName);

// The image codec that the extension after the last "." names (image2's table, compared
// case-insensitively), AV_CODEC_ID_NONE when it names none or there is no ".".
AVCodecID IsImageFileName(const std::string& name);

// Puts the "unicode" protocol into the engine's protocol table (once) and keeps the result.
bool RegisterUnicodeProtocol();
bool UnicodeProtocolRegistered();

} // namespace ravel
