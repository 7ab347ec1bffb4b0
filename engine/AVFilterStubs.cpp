/*
 * Holds the libavfilter function pointers and connects them to a loaded library, or disconnects
 * them, list entry by entry.
 */
#include "AVFilterStubs.h"

namespace ff {
RAVEL_AVFILTER_FUNCTIONS(RAVEL_DEFINE_FN, RAVEL_DEFINE_FN)

namespace stubs {
void BindAVFilter(const std::string& libraryFileName, void* handle) {
    RAVEL_AVFILTER_FUNCTIONS(RAVEL_BIND_REQUIRED, RAVEL_BIND_OPTIONAL)
}

void UnbindAVFilter() {
    RAVEL_AVFILTER_FUNCTIONS(RAVEL_UNBIND_FN, RAVEL_UNBIND_FN)
}
} // namespace stubs
} // namespace ff
