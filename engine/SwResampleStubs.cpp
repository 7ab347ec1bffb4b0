/*
 * Holds the libswresample function pointers, null until BindSwResample resolves them from a loaded
 * library and again after UnbindSwResample.
 */
#include "SwResampleStubs.h"

namespace ff {
RAVEL_SWRESAMPLE_FUNCTIONS(RAVEL_DEFINE_FN, RAVEL_DEFINE_FN)

namespace stubs {
void BindSwResample(const std::string& libraryFileName, void* handle) {
    RAVEL_SWRESAMPLE_FUNCTIONS(RAVEL_BIND_REQUIRED, RAVEL_BIND_OPTIONAL)
}

void UnbindSwResample() {
    RAVEL_SWRESAMPLE_FUNCTIONS(RAVEL_UNBIND_FN, RAVEL_UNBIND_FN)
}
} // namespace stubs
} // namespace ff
