/*
 * Defines the function pointers in the RAVEL_DVDREAD_FUNCTIONS list, then expands that same list
 * to bind and unbind them.
 */
#include "DvdReadStubs.h"

namespace ff {
RAVEL_DVDREAD_FUNCTIONS(RAVEL_DEFINE_FN, RAVEL_DEFINE_FN)

namespace stubs {
void BindDvdRead(const std::string& libraryFileName, void* handle) {
    RAVEL_DVDREAD_FUNCTIONS(RAVEL_BIND_REQUIRED, RAVEL_BIND_OPTIONAL)
}

void UnbindDvdRead() {
    RAVEL_DVDREAD_FUNCTIONS(RAVEL_UNBIND_FN, RAVEL_UNBIND_FN)
}
} // namespace stubs
} // namespace ff
