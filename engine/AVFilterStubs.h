// Run-time bindings of libavfilter: one typed pointer per function the engine calls.
// Call them as ff::name(...); nothing links against the library itself.
#pragma once

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersrc.h>
#include <libavfilter/buffersink.h>
}

#include "StubSupport.h"

// X(name) for required functions, O(name) for optional ones (tested against nullptr before use).
#define RAVEL_AVFILTER_FUNCTIONS(X, O) \
    X(avfilter_version) \
    X(avfilter_get_by_name) \
    X(av_filter_iterate) \
    X(avfilter_get_class) \
    X(avfilter_graph_alloc) \
    X(avfilter_graph_free) \
    X(avfilter_graph_create_filter) \
    X(avfilter_graph_alloc_filter) \
    X(avfilter_graph_parse2) \
    X(avfilter_graph_parse_ptr) \
    X(avfilter_graph_config) \
    X(avfilter_graph_send_command) \
    X(avfilter_graph_queue_command) \
    X(avfilter_graph_request_oldest) \
    X(avfilter_graph_set_auto_convert) \
    X(avfilter_graph_get_filter) \
    X(avfilter_init_str) \
    X(avfilter_init_dict) \
    X(avfilter_free) \
    X(avfilter_link) \
    X(avfilter_inout_alloc) \
    X(avfilter_inout_free) \
    X(avfilter_pad_get_name) \
    X(avfilter_pad_get_type) \
    X(avfilter_filter_pad_count) \
    X(avfilter_process_command) \
    X(av_buffersrc_add_frame) \
    X(av_buffersrc_add_frame_flags) \
    X(av_buffersrc_write_frame) \
    X(av_buffersrc_parameters_alloc) \
    X(av_buffersrc_parameters_set) \
    X(av_buffersrc_close) \
    X(av_buffersrc_get_nb_failed_requests) \
    X(av_buffersink_get_frame) \
    X(av_buffersink_get_frame_flags) \
    X(av_buffersink_get_samples) \
    X(av_buffersink_set_frame_size) \
    X(av_buffersink_get_type) \
    X(av_buffersink_get_time_base) \
    X(av_buffersink_get_format) \
    X(av_buffersink_get_frame_rate) \
    X(av_buffersink_get_w) \
    X(av_buffersink_get_h) \
    X(av_buffersink_get_sample_aspect_ratio) \
    X(av_buffersink_get_channels) \
    X(av_buffersink_get_ch_layout) \
    X(av_buffersink_get_sample_rate)

namespace ff {
// One new name in the list is enough to add a function: this line declares its pointer, and
// AVFilterStubs.cpp expands the same list to define, bind and unbind it. Both arguments are the
// same macro because required and optional pointers are declared alike; the difference matters in
// BindAVFilter().
RAVEL_AVFILTER_FUNCTIONS(RAVEL_DECLARE_FN, RAVEL_DECLARE_FN)

namespace stubs {
// The caller loads the library and passes its handle. This has to run before the first ff:: call
// to a listed function, as a call through an unset pointer crashes.
void BindAVFilter(const std::string& libraryFileName, void* handle);
// Belongs before the library handle is freed, as the pointers lead into that library. No listed
// function may be called afterwards until it is bound again.
void UnbindAVFilter();
} // namespace stubs
} // namespace ff
