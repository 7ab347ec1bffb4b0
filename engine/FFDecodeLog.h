// Where the decoder's messages go: the engine logger, with the component as sender.
#pragma once

#include <string>

namespace ravel {

void DecoderLog(const void* sender, int level, const std::string& text);

} // namespace ravel
