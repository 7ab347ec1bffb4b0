// Run-time bindings of libavformat: one typed pointer per function the engine calls.
// Call them as ff::name(...); nothing links against the library itself.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

#include "StubSupport.h"

// X(name) for required functions, O(name) for optional ones (tested against nullptr before use).
#define RAVEL_AVFORMAT_FUNCTIONS(X, O) \
    X(avformat_version) \
    X(avformat_configuration) \
    X(avformat_open_input) \
    X(avformat_close_input) \
    X(avformat_find_stream_info) \
    X(avformat_alloc_context) \
    X(avformat_free_context) \
    X(avformat_alloc_output_context2) \
    X(avformat_new_stream) \
    X(avformat_write_header) \
    X(avformat_init_output) \
    X(av_write_trailer) \
    X(av_interleaved_write_frame) \
    X(av_write_frame) \
    X(av_read_frame) \
    X(av_read_play) \
    X(av_read_pause) \
    X(av_seek_frame) \
    X(avformat_seek_file) \
    X(avformat_flush) \
    X(av_find_best_stream) \
    X(av_find_input_format) \
    X(av_guess_format) \
    X(av_guess_codec) \
    X(av_guess_frame_rate) \
    X(av_guess_sample_aspect_ratio) \
    X(av_dump_format) \
    X(avformat_query_codec) \
    X(avformat_match_stream_specifier) \
    X(avformat_get_class) \
    X(av_demuxer_iterate) \
    X(av_muxer_iterate) \
    X(avformat_network_init) \
    X(avformat_network_deinit) \
    X(av_filename_number_test) \
    X(av_get_frame_filename) \
    X(av_probe_input_format) \
    X(av_probe_input_format2) \
    X(av_probe_input_buffer2) \
    X(av_codec_get_id) \
    X(av_codec_get_tag) \
    X(av_codec_get_tag2) \
    X(av_stream_get_side_data) \
    X(av_stream_new_side_data) \
    X(av_new_program) \
    X(av_program_add_stream_index) \
    X(av_find_program_from_stream) \
    X(av_sdp_create) \
    X(av_get_packet) \
    X(av_append_packet) \
    X(avformat_queue_attached_pictures) \
    X(avformat_transfer_internal_stream_timing_info) \
    X(av_stream_get_codec_timebase) \
    X(av_url_split) \
    X(av_pkt_dump_log2) \
    X(av_disposition_to_string) \
    X(av_disposition_from_string) \
    X(avio_open) \
    X(avio_open2) \
    X(avio_close) \
    X(avio_closep) \
    X(avio_alloc_context) \
    X(avio_context_free) \
    X(avio_read) \
    X(avio_read_partial) \
    X(avio_write) \
    X(avio_seek) \
    X(avio_skip) \
    X(avio_size) \
    X(avio_feof) \
    X(avio_flush) \
    X(avio_w8) \
    X(avio_wl16) \
    X(avio_wl32) \
    X(avio_wb32) \
    X(avio_r8) \
    X(avio_rl32) \
    X(avio_check) \
    X(avio_printf) \
    X(avio_open_dyn_buf) \
    X(avio_close_dyn_buf) \
    X(avio_find_protocol_name) \
    X(avio_enum_protocols) \
    X(avio_protocol_get_class)

namespace ff {
// The names sit in namespace ff, so ff::av_read_frame is a pointer, while the headers' own
// ::av_read_frame stays a plain declaration that needs no linking as long as nobody calls it. The
// entries are all listed with X, so binding treats each of them as required.
RAVEL_AVFORMAT_FUNCTIONS(RAVEL_DECLARE_FN, RAVEL_DECLARE_FN)

namespace stubs {
// Fills the pointers from a library that the caller has already loaded. CodecQuery.cpp takes a
// null ff::av_guess_format to mean that this has not happened yet, and then answers with an error
// or an empty string.
void BindAVFormat(const std::string& libraryFileName, void* handle);
// The pointers have to be null again after this, since the checks in CodecQuery.cpp rely on that
// to notice an unloaded library. Call it before freeing the handle, and not while another thread
// may still be making ff:: calls from the list.
void UnbindAVFormat();
} // namespace stubs
} // namespace ff
