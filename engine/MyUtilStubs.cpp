/*
 * Defines the function pointers listed in the header, and fills or clears them from that same
 * list.
 */
#include "MyUtilStubs.h"

namespace ff {
RAVEL_C_FUNCTIONS(RAVEL_DEFINE_FN, RAVEL_DEFINE_FN)

namespace stubs {
void BindMyUtil(const std::string& libraryFileName, void* handle) {
    RAVEL_C_FUNCTIONS(RAVEL_BIND_REQUIRED, RAVEL_BIND_OPTIONAL)
}

void UnbindMyUtil() {
    RAVEL_C_FUNCTIONS(RAVEL_UNBIND_FN, RAVEL_UNBIND_FN)
}
} // namespace stubs
} // namespace ff
