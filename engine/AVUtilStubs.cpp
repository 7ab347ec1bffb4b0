/*
 * Defines the libavutil function pointers and sets or resets them by expanding one function list
 * per step.
 */
#include "AVUtilStubs.h"

namespace ff {
RAVEL_AVUTIL_FUNCTIONS(RAVEL_DEFINE_FN, RAVEL_DEFINE_FN)

namespace stubs {
void BindAVUtil(const std::string& libraryFileName, void* handle) {
    RAVEL_AVUTIL_FUNCTIONS(RAVEL_BIND_REQUIRED, RAVEL_BIND_OPTIONAL)
}

void UnbindAVUtil() {
    RAVEL_AVUTIL_FUNCTIONS(RAVEL_UNBIND_FN, RAVEL_UNBIND_FN)
}
} // namespace stubs
} // namespace ff
