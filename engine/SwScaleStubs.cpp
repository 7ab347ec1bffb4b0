/*
 * Holds the libswscale function pointers, null until BindSwScale resolves them and again after
 * UnbindSwScale.
 */
#include "SwScaleStubs.h"

namespace ff {
RAVEL_SWSCALE_FUNCTIONS(RAVEL_DEFINE_FN, RAVEL_DEFINE_FN)

namespace stubs {
void BindSwScale(const std::string& libraryFileName, void* handle) {
    RAVEL_SWSCALE_FUNCTIONS(RAVEL_BIND_REQUIRED, RAVEL_BIND_OPTIONAL)
}

void UnbindSwScale() {
    RAVEL_SWSCALE_FUNCTIONS(RAVEL_UNBIND_FN, RAVEL_UNBIND_FN)
}
} // namespace stubs
} // namespace ff
