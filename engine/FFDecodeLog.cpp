/*
 * Discards each message it is given and returns at once.
 */
#include "FFDecodeLog.h"

namespace ravel {

void DecoderLog(const void* sender, int level, const std::string& text) {
    (void)sender;
    (void)level;
    (void)text;
}

} // namespace ravel
