/*
 * Expands the libavcodec function list three times: to define the pointers, to bind them and to
 * unbind them.
 */
#include "AVCodecStubs.h"

namespace ff {
RAVEL_AVCODEC_FUNCTIONS(RAVEL_DEFINE_FN, RAVEL_DEFINE_FN)

namespace stubs {
void BindAVCodec(const std::string& libraryFileName, void* handle) {
    RAVEL_AVCODEC_FUNCTIONS(RAVEL_BIND_REQUIRED, RAVEL_BIND_OPTIONAL)
}

void UnbindAVCodec() {
    RAVEL_AVCODEC_FUNCTIONS(RAVEL_UNBIND_FN, RAVEL_UNBIND_FN)
}
} // namespace stubs
} // namespace ff
