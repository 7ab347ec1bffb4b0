/*
 * Defines the libavformat function pointers; one function binds them to a library handle, the
 * other unbinds them again.
 */
#include "AVFormatStubs.h"

namespace ff {
RAVEL_AVFORMAT_FUNCTIONS(RAVEL_DEFINE_FN, RAVEL_DEFINE_FN)

namespace stubs {
void BindAVFormat(const std::string& libraryFileName, void* handle) {
    RAVEL_AVFORMAT_FUNCTIONS(RAVEL_BIND_REQUIRED, RAVEL_BIND_OPTIONAL)
}

void UnbindAVFormat() {
    RAVEL_AVFORMAT_FUNCTIONS(RAVEL_UNBIND_FN, RAVEL_UNBIND_FN)
}
} // namespace stubs
} // namespace ff
