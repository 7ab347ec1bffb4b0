// Run-time bindings of libswscale: one typed pointer per function the engine calls.
// Call them as ff::name(...); nothing links against the library itself.
#pragma once

extern "C" {
#include <libswscale/swscale.h>
}

#include "StubSupport.h"

// X(name) for required functions, O(name) for optional ones (tested against nullptr before use).
#define RAVEL_SWSCALE_FUNCTIONS(X, O) \
    X(swscale_version) \
    X(sws_getContext) \
    X(sws_getCachedContext) \
    X(sws_freeContext) \
    X(sws_scale) \
    X(sws_scale_frame) \
    X(sws_get_class) \
    X(sws_alloc_context) \
    X(sws_init_context) \
    X(sws_setColorspaceDetails) \
    X(sws_getColorspaceDetails) \
    X(sws_getCoefficients) \
    X(sws_isSupportedInput) \
    X(sws_isSupportedOutput)

namespace ff {
RAVEL_SWSCALE_FUNCTIONS(RAVEL_DECLARE_FN, RAVEL_DECLARE_FN)

namespace stubs {
void BindSwScale(const std::string& libraryFileName, void* handle);
void UnbindSwScale();
} // namespace stubs
} // namespace ff
