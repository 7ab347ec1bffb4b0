// Run-time bindings of libswresample: one typed pointer per function the engine calls.
// Call them as ff::name(...); nothing links against the library itself.
#pragma once

extern "C" {
#include <libswresample/swresample.h>
}

#include "StubSupport.h"

// X(name) for required functions, O(name) for optional ones (tested against nullptr before use).
#define RAVEL_SWRESAMPLE_FUNCTIONS(X, O) \
    X(swresample_version) \
    X(swr_alloc) \
    X(swr_alloc_set_opts2) \
    X(swr_init) \
    X(swr_is_initialized) \
    X(swr_close) \
    X(swr_free) \
    X(swr_get_class) \
    X(swr_convert) \
    X(swr_convert_frame) \
    X(swr_config_frame) \
    X(swr_get_delay) \
    X(swr_get_out_samples) \
    X(swr_next_pts) \
    X(swr_set_compensation) \
    X(swr_set_channel_mapping) \
    X(swr_set_matrix) \
    X(swr_inject_silence) \
    X(swr_drop_output)

namespace ff {
RAVEL_SWRESAMPLE_FUNCTIONS(RAVEL_DECLARE_FN, RAVEL_DECLARE_FN)

namespace stubs {
void BindSwResample(const std::string& libraryFileName, void* handle);
void UnbindSwResample();
} // namespace stubs
} // namespace ff
