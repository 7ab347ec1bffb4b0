// Run-time bindings of libavdevice: one typed pointer per function the engine calls.
// Call them as ff::name(...); nothing links against the library itself.
#pragma once

extern "C" {
#include <libavdevice/avdevice.h>
}

#include "StubSupport.h"

// X(name) for required functions, O(name) for optional ones (tested against nullptr before use).
#define RAVEL_AVDEVICE_FUNCTIONS(X, O) \
    X(avdevice_version) \
    X(avdevice_register_all)

namespace ff {
RAVEL_AVDEVICE_FUNCTIONS(RAVEL_DECLARE_FN, RAVEL_DECLARE_FN)

namespace stubs {
void BindAVDevice(const std::string& libraryFileName, void* handle);
void UnbindAVDevice();
} // namespace stubs
} // namespace ff
