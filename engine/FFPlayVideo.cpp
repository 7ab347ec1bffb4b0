// The player's video thread: decoding, the filter graph, the frame and video hooks, and
// the picture queue that the play thread shows from.
#include <cstring>

#include "AVCodecStubs.h"
#include "AVFilterStubs.h"
#include "AVFormatStubs.h"
#include "AVUtilStubs.h"
#include "FFPlayCore.h"
#include "FFmpegLog.h"
#include "FormatConverter.h"
#include "ravel/EngineError.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/pixdesc.h>
}

namespace ravel {
namespace {

// Gives a printable name even for a negative or unknown format, so the result can go straight to
// %s.
const char* PixFmtName(int format) {
    const char* name = format >= 0 ? ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(format)) : nullptr;
    return name ? name : "none";
}

} // namespace

int TPlayback::VideoThreadMain(void* self) {
    return static_cast<TPlayback*>(self)->VideoLoop();
}

// Builds buffer, crop, the optional chain and buffersink, in that order of flow. Each step runs
// only while rc is not negative, so the first failure falls through to the cleanup at the end.
// filterIn and filterOut belong to the graph and are set only on success.
int TPlayback::ConfigureVideoFilters(const AVFrame* frame) {
    ff::avfilter_graph_free(&graph);
    filterIn = filterOut = nullptr;
    graph = ff::avfilter_graph_alloc();
    if (!graph)
        return AVERROR(ENOMEM);
    std::string sws = "flags=bicubic";
    for (const AVDictionaryEntry* e = nullptr;
         (e = ff::av_dict_get(scalerOptions, "", e, AV_DICT_IGNORE_SUFFIX));)
        sws = std::strcmp(e->key, "sws_flags") == 0 ? Format("flags=%s", e->value)
                                                    : sws + Format(":%s=%s", e->key, e->value);
    // Must be set before the chain is parsed and the graph configured, because scalers created
    // there take their options from it. The graph frees the string, hence the copy.
    graph->scale_sws_opts = ff::av_strdup(sws.c_str());

    AVRational tb = videoSt->time_base;
    AVRational sar = frame->sample_aspect_ratio;
    // A 1920x1080 yuv420p stream with time base 1/90000 and no known aspect gives
    // "video_size=1920x1080:pix_fmt=0:time_base=1/90000:pixel_aspect=0/1". A zero denominator is
    // replaced by 1.
    std::string args =
        Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width, frame->height,
               frame->format, tb.num, tb.den, sar.num, sar.den > 0 ? sar.den : 1);
    AVRational fr = ff::av_guess_frame_rate(ic, videoSt, nullptr);
    if (fr.num && fr.den)
        args += Format(":frame_rate=%d/%d", fr.num, fr.den);

    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
    AVFilterContext* crop = nullptr;
    int rc = ff::avfilter_graph_create_filter(&src, ff::avfilter_get_by_name("buffer"), "ffplay_buffer",
                                              args.c_str(), nullptr, graph);
    if (rc >= 0)
        rc = ff::avfilter_graph_create_filter(&sink, ff::avfilter_get_by_name("buffersink"),
                                              "ffplay_buffersink", nullptr, nullptr, graph);
    if (rc >= 0) {
        // The texture takes planar 4:2:0; the graph converts anything else.
        const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P};
        rc = ff::av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<const std::uint8_t*>(formats),
                                sizeof formats, AV_OPT_SEARCH_CHILDREN);
    }
    // Rounds odd sizes down, as 4:2:0 chroma covers two pixels each way: 853x481 becomes 852x480.
    if (rc >= 0)
        rc = ff::avfilter_graph_create_filter(&crop, ff::avfilter_get_by_name("crop"), "ffplay_crop",
                                              "floor(in_w/2)*2:floor(in_h/2)*2", nullptr, graph);
    if (rc >= 0)
        rc = ff::avfilter_link(src, 0, crop, 0);
    std::string chain = videoFilters;
    // Deinterlacing goes first, so the user's filters get whole pictures rather than mixed fields.
    if (deinterlace)
        chain = chain.empty() ? "yadif" : "yadif," + chain;
    if (rc >= 0 && !chain.empty()) {
        EngineLog(AV_LOG_DEBUG, "Parse filters: %s\n", chain.c_str());
        AVFilterInOut* outputs = ff::avfilter_inout_alloc();
        AVFilterInOut* inputs = ff::avfilter_inout_alloc();
        if (!outputs || !inputs) {
            rc = AVERROR(ENOMEM);
        } else {
            // The names are seen from the chain: its open input "in" is fed by the crop filter's
            // output, and its open output "out" leads to the sink.
            outputs->name = ff::av_strdup("in");
            outputs->filter_ctx = crop;
            outputs->pad_idx = 0;
            outputs->next = nullptr;
            inputs->name = ff::av_strdup("out");
            inputs->filter_ctx = sink;
            inputs->pad_idx = 0;
            inputs->next = nullptr;
            rc = ff::avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr);
        }
        // The parser leaves unused ends in these pointers. Freeing null is fine, so this also
        // covers the case where just one allocation worked.
        ff::avfilter_inout_free(&outputs);
        ff::avfilter_inout_free(&inputs);
    } else if (rc >= 0) {
        rc = ff::avfilter_link(crop, 0, sink, 0);
    }
    if (rc >= 0)
        rc = ff::avfilter_graph_config(graph, nullptr);
    if (rc < 0) {
        if (deinterlace)
            EngineLog(AV_LOG_ERROR, "deinterlacing failed.\n");
        // Frees the filters along with the graph; filterIn and filterOut are still null from the
        // start of the call.
        ff::avfilter_graph_free(&graph);
        return rc;
    }
    filterIn = src;
    filterOut = sink;
    return 0;
}

// Lets the hooks change the picture in place before VideoLoop queues it. The frame hook runs
// first, so the video hook sees its changes. Exceptions end here and are logged, so a failing hook
// does not stop the video thread.
void TPlayback::RunHooks(AVFrame* frame, double pts) {
    const bool frameHook = owner.FrameHook && owner.OnFrameHook;
    const bool videoHook = owner.VideoHook && owner.OnVideoHook;
    if (!frameHook && !videoHook)
        return;
    // The decoder may still reference the picture's buffers: the hooks get a copy of their own.
    if (ff::av_frame_make_writable(frame) < 0) {
        EngineLog(AV_LOG_ERROR, "hook buf malloc error.\n");
        return;
    }
    // NaN has no integer value, so an unknown time is passed on as AV_NOPTS_VALUE.
    const std::int64_t ptsUs = std::isnan(pts) ? AV_NOPTS_VALUE : ToPosition(pts);
    if (frameHook) {
        TFrameHookData data;
        // These are the frame's own arrays: what the hook writes through them is what gets queued.
        data.Planes = frame->data;
        data.LineSizes = frame->linesize;
        data.PixFmt = frame->format;
        data.Width = frame->width;
        data.Height = frame->height;
        data.PTS = ptsUs;
        data.Frames = frameNumber;
        try {
            owner.OnFrameHook(owner, data);
        } catch (const std::exception& e) {
            EngineLog(AV_LOG_ERROR, "Error occurs OnFrameHook: %s\n", e.what());
        } catch (...) {
            EngineLog(AV_LOG_ERROR, "Error occurs OnFrameHook: unknown exception\n");
        }
    }
    if (videoHook) {
        // Held from the conversion to the copy back, since both use the converter's one bitmap.
        // The callback therefore must not lead to code on this thread that takes hookLock_ again.
        std::lock_guard<std::mutex> g(owner.hookLock_);
        TFormatConverter& conv = *owner.hookConverter_;
        if (!conv.PictureToBitmap(frame)) {
            EngineLog(AV_LOG_ERROR, "%s\n", conv.LastError().c_str());
        } else {
            bool update = true;
            bool ok = true;
            try {
                owner.OnVideoHook(owner, conv.Bitmap, ptsUs, update);
            } catch (const std::exception& e) {
                ok = false;
                EngineLog(AV_LOG_ERROR, "Error occurs OnVideoHook: %s\n", e.what());
            } catch (...) {
                ok = false;
                EngineLog(AV_LOG_ERROR, "Error occurs OnVideoHook: unknown exception\n");
            }
            // The bitmap is copied back only if the hook returned normally and left update true;
            // after an exception the picture keeps its earlier content.
            if (ok && update && !conv.BitmapToPicture(frame))
                EngineLog(AV_LOG_ERROR, "%s\n", conv.LastError().c_str());
        }
    }
}

// Hands the picture in src to the queue. Returns -1 when no slot is given, which makes VideoLoop
// end; src then still holds its buffers, and the caller releases them.
int TPlayback::QueuePicture(AVFrame* src, double pts, double duration, std::int64_t pos, int serial) {
    TFrame* vp = pictq.PeekWritable();
    if (!vp)
        return -1;
    vp->sar = src->sample_aspect_ratio;
    vp->uploaded = false;
    vp->counted = false;
    vp->width = src->width;
    vp->height = src->height;
    vp->format = src->format;
    vp->pts = pts;
    vp->duration = duration;
    vp->pos = pos;
    vp->serial = serial;
    // The size is remembered, so the event goes out once per change and not for each picture.
    if (owner.pictureWidth_ != src->width || owner.pictureHeight_ != src->height) {
        owner.pictureWidth_ = src->width;
        owner.pictureHeight_ = src->height;
        Push(pekAllocate);
    }
    // Moves the buffer references without copying pixels and resets src, so its fields have to be
    // read before this. The slot becomes part of the queue only with the Push after it.
    ff::av_frame_move_ref(vp->frame, src);
    pictq.Push();
    return 0;
}

// Takes each decoded picture through late dropping, the filter graph, the hooks and the queue,
// reusing one AVFrame throughout. It ends when decoding returns a negative code, the graph can't
// be built or QueuePicture fails.
int TPlayback::VideoLoop() {
    AVFrame* frame = ff::av_frame_alloc();
    if (!frame)
        return AVERROR(ENOMEM);
    const AVRational frameRate = ff::av_guess_frame_rate(ic, videoSt, nullptr);
    const bool hooks = (owner.FrameHook && owner.OnFrameHook) || (owner.VideoHook && owner.OnVideoHook);
    int rc = 0;
    for (;;) {
        rc = viddec.Decode(frame, nullptr);
        if (rc < 0)
            break;
        if (rc == 0)
            continue; // the stream ended; the next packet comes after a seek
        // Ticks to seconds: pts 180000 with time base 1/90000 is 2.0. NAN marks a missing time,
        // and such a picture is not dropped as late.
        double dpts = frame->pts == AV_NOPTS_VALUE ? NAN : frame->pts * av_q2d(videoSt->time_base);
        // Set before the graph is built, as ConfigureVideoFilters reads the aspect from the frame.
        frame->sample_aspect_ratio = ff::av_guess_sample_aspect_ratio(ic, videoSt, frame);

        // Late pictures are dropped before filtering, unless a hook wants to see each one.
        if (!hooks && MasterSyncType() != syncVideoMaster && !std::isnan(dpts)) {
            // At 9.8 against a master clock of 10.0 the difference is -0.2 and the picture goes,
            // provided that more packets wait and the video clock has the same serial. A gap of
            // kNoSyncThreshold or more is not treated as lateness.
            double diff = dpts - MasterClock();
            if (!std::isnan(diff) && std::fabs(diff) < kNoSyncThreshold && diff < 0 &&
                viddec.PacketSerial() == vidclk.Serial() && videoq.Packets() > 0) {
                ff::av_frame_unref(frame);
                continue;
            }
        }

        // A new serial also rebuilds the graph, so that pictures held inside filters from before a
        // seek do not come out after it.
        if (!graph || frame->width != lastW || frame->height != lastH || frame->format != lastFormat ||
            viddec.PacketSerial() != lastSerial) {
            EngineLog(AV_LOG_DEBUG, "Frame changed from size:%dx%d(%s) to size:%dx%d(%s)\n", lastW, lastH,
                      PixFmtName(lastFormat), frame->width, frame->height, PixFmtName(frame->format));
            if (ConfigureVideoFilters(frame) < 0) {
                EngineLog(AV_LOG_ERROR, "configure_video_filters() failed\n");
                rc = -1;
                break;
            }
            lastW = frame->width;
            lastH = frame->height;
            lastFormat = frame->format;
            lastSerial = viddec.PacketSerial();
        }
        // On success the graph takes over the references and leaves frame empty, ready to receive
        // output below; on failure they stay here and must be released.
        rc = ff::av_buffersrc_add_frame(filterIn, frame);
        if (rc < 0) {
            EngineLog(AV_LOG_ERROR, "Error: get_video_frame() return %d\n", rc);
            ff::av_frame_unref(frame);
            rc = 0;
            continue;
        }
        const int serial = viddec.PacketSerial();
        // One input may give no picture, one or several, so the sink is drained until it returns a
        // negative code. That is the normal end and is reset to 0, which leaves a negative rc to
        // QueuePicture alone.
        while (rc >= 0) {
            rc = ff::av_buffersink_get_frame_flags(filterOut, frame, 0);
            if (rc < 0) {
                rc = 0;
                break;
            }
            AVRational tb = ff::av_buffersink_get_time_base(filterOut);
            double duration =
                frameRate.num && frameRate.den ? av_q2d(AVRational{frameRate.den, frameRate.num}) : 0;
            // At 25 frames a second the base is 0.04 s; a repeat_pict of 1 adds half of that,
            // giving 0.06. With no known rate it stays 0.
            duration += frame->repeat_pict * duration * 0.5;
            // Uses the sink's time base, not the stream's, because filters may change it.
            double pts = frame->pts == AV_NOPTS_VALUE ? NAN : frame->pts * av_q2d(tb);
            RunHooks(frame, pts);
            ++frameNumber;
            rc = QueuePicture(frame, pts, duration, frame->pkt_pos, serial);
            ff::av_frame_unref(frame);
            // The packet queue has moved to another serial, so what the graph still holds is out
            // of date.
            if (videoq.Serial() != serial)
                break;
        }
        if (rc < 0)
            break;
    }
    ff::avfilter_graph_free(&graph);
    filterIn = filterOut = nullptr;
    ff::av_frame_free(&frame);
    return 0;
}

} // namespace ravel
