/*
 * Defines the libavdevice function pointers and binds or unbinds them all from the one list in the
 * header.
 */
#include "AVDeviceStubs.h"

namespace ff {
RAVEL_AVDEVICE_FUNCTIONS(RAVEL_DEFINE_FN, RAVEL_DEFINE_FN)

namespace stubs {
void BindAVDevice(const std::string& libraryFileName, void* handle) {
    RAVEL_AVDEVICE_FUNCTIONS(RAVEL_BIND_REQUIRED, RAVEL_BIND_OPTIONAL)
}

void UnbindAVDevice() {
    RAVEL_AVDEVICE_FUNCTIONS(RAVEL_UNBIND_FN, RAVEL_UNBIND_FN)
}
} // namespace stubs
} // namespace ff
