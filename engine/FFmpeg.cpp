#include "FFmpeg.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "AVCodecStubs.h"
#include "AVFilterStubs.h"
#include "AVFormatStubs.h"
#include "AVUtilStubs.h"
#include "FFmpegLog.h"
#include "Previewer.h"
#include "ravel/Synchronize.h"
#include "ravel/libsdl.h"

namespace ravel {
namespace {

// A function-local static, so one mutex serves every task in the process and its initialisation is
// thread-safe. It must not be held across Synchronize: the main thread may be waiting for it.
std::mutex& PreviewLock() {
    static std::mutex lock;
    return lock;
}

const char* kHint =
    "Please check error log message(reported by FFLogger) to find out more detail information.";

} // namespace

TCustomFFmpeg::TCustomFFmpeg() {
    // For comparing with the serial core (benchmarks).
    if (const char* serial = std::getenv("RAVEL_CORE_SERIAL"))
        settings_.pipeline = *serial == '\0' || *serial == '0';
}

TCustomFFmpeg::~TCustomFFmpeg() {
    // A task that was never started goes through here too: Stop then starts a short thread just to
    // deliver OnTerminate, and waits for it.
    Stop(true);
    if (worker_.joinable()) {
        if (worker_.get_id() == std::this_thread::get_id())
            worker_.detach();
        else
            worker_.join();
    }
    // Repeats what a finished run has already done, which is harmless because freed pointers are
    // null by then. It matters for a task that was set up but never run.
    FreeRunState();
}

void TCustomFFmpeg::SetPreviewFlags(int flags) {
    {
        // The flag change is published under the lock because PreviewStep reads and clears the
        // same fields on the task's thread. The window is closed only after the lock is released,
        // since closing it may have to wait for the main thread.
        std::lock_guard<std::mutex> g(PreviewLock());
        previewFlags_ = flags;
        previewFlagsChanged_ = true;
    }
    if (!(flags & pfWindow))
        ClosePreviewWindow();
}

void TCustomFFmpeg::SetHookBitsPerPixel(int bits) {
    inputConverter_.SetBitsPixel(bits);
    outputConverter_.SetBitsPixel(bits);
}

// One "vhook" argument: the module path and its arguments (split by the hook list).
int TCustomFFmpeg::AddFrameHook(const std::string& arg) {
    // The list is created on the first hook, so a null frameHooks_ means that no hook was asked
    // for.
    if (!frameHooks_)
        frameHooks_ = std::make_unique<TFrameHookList>();
    return frameHooks_->Add(arg);
}

// ------------------------------------------------------------------------------------
// Run and stop.

void TCustomFFmpeg::Start(bool threaded, int niceness) {
    if (working_ || ended_ || endScheduled_)
        return;
    const char* refusal = nullptr;
    if (OutputCount() == 0)
        refusal = "At least one output file must be specified";
    else if (InputCount() == 0)
        refusal = "At least one input file must be specified";
    if (refusal) {
        FreeRunState();
        EngineLog(AV_LOG_QUIET, "%s\n", refusal);
        failed_ = true;
        errorText_ = refusal;
        EndStep();
        return;
    }
    working_ = true;
    stopRequested_ = false;
    completed_ = false;
    ended_ = false;
    {
        std::lock_guard<std::mutex> g(runLock_);
        runFinished_ = false;
    }
    if (threaded) {
        worker_ = std::thread([this, niceness] {
            if (niceness)
                setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), niceness);
            RunSteps();
        });
    } else {
        RunSteps();
    }
}

void TCustomFFmpeg::RunSteps() {
    auto guard = [this](const std::function<void()>& step) {
        try {
            step();
        } catch (const std::exception& e) {
            EngineLog(AV_LOG_QUIET, "%s\n", e.what());
            failed_ = true;
            errorText_ = e.what();
        }
    };
    guard([this] {
        if (OpenForRun())
            Transcode();
    });
    guard([this] { CloseCodecs(); });
    guard([this] { FreeRunState(); });
    EndStep();
    {
        std::lock_guard<std::mutex> g(runLock_);
        runFinished_ = true;
        runCond_.notify_all();
    }
    WakeSynchronizeWait();
}

void TCustomFFmpeg::EndStep() {
    // Ended before not working: a Stop in between must not take the task for one never started.
    ended_ = true;
    working_ = false;
    if (OnTerminate)
        OnTerminate();
}

void TCustomFFmpeg::WaitFinished() {
    if (IsMainThread()) {
        ServeSynchronizeUntil([this] {
            std::lock_guard<std::mutex> l(runLock_);
            return runFinished_;
        });
    } else {
        std::unique_lock<std::mutex> l(runLock_);
        runCond_.wait(l, [this] { return runFinished_; });
    }
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
}

bool TCustomFFmpeg::EndUnstarted() {
    bool unscheduled = false;
    if (working_ || ended_ || !endScheduled_.compare_exchange_strong(unscheduled, true))
        return false;
    // Never to run: its files are not held until the task is cleared.
    CloseOpening();
    EndStep();
    return true;
}

void TCustomFFmpeg::Stop(bool wait) {
    if (working_) {
        stopRequested_ = true;
        if (wait)
            WaitFinished();
        return;
    }
    bool unscheduled = false;
    if (!ended_ && endScheduled_.compare_exchange_strong(unscheduled, true)) {
        // Never started: the end still reaches the owner, from a thread of its own. A later
        // Stop finds it scheduled and leaves the thread alone (the owner may hold a lock the
        // end is waiting for).
        {
            std::lock_guard<std::mutex> g(runLock_);
            runFinished_ = false;
        }
        worker_ = std::thread([this] {
            EndStep();
            {
                std::lock_guard<std::mutex> g(runLock_);
                runFinished_ = true;
                runCond_.notify_all();
            }
            WakeSynchronizeWait();
        });
    }
    if (wait && endScheduled_)
        WaitFinished();
}

void TCustomFFmpeg::Transcode() {
    errorText_.clear();
    streamFailure_.clear();
    pkt_ = ff::av_packet_alloc();
    decodedFrame_ = ff::av_frame_alloc();
    filteredFrame_ = ff::av_frame_alloc();
    if (!pkt_ || !decodedFrame_ || !filteredFrame_)
        Fail("Out of memory");
    int ret = TranscodeInit();
    if (ret < 0) {
        if (errorText_.empty())
            errorText_ = FormatError("transcode_init() error", ret) + ". " + kHint;
        CloseCodecs();
        throw FFmpegException(errorText_);
    }
    initialised_ = true;
    StartEncoderThreads();
    StartDecoderThreads();
    if (expectedDuration_ < 0 && longestInputDuration_ > 0)
        expectedDuration_ = longestInputDuration_;
    startTime_ = ff::av_gettime_relative();
    currentGroup_ = 0;
    while (!stopRequested_) {
        if (!NeedOutput()) {
            EngineLog(AV_LOG_VERBOSE, "No more output streams to write to, finishing.\n");
            break;
        }
        ret = TranscodeStep();
        if (ret >= 0) {
            Report(false);
            continue;
        }
        if (ret == AVERROR(EAGAIN))
            continue;
        if (ret == AVERROR_EOF || (ret == AVERROR_EXIT && stopRequested_))
            break;
        StreamFailed(FormatError("Error while filtering", ret));
        break;
    }
    // Also after a stop: what was written is finished properly.
    FlushAll();
    for (std::size_t i = 0; i < outputFiles_.size(); ++i) {
        TOutputFile& of = *outputFiles_[i];
        if (!of.header_written)
            continue;
        writeClock_ = ff::av_gettime();
        ret = ff::av_write_trailer(of.ctx);
        writeClock_ = INT64_MAX;
        if (ret < 0)
            Fail(FormatError(Format("Error writing trailer of %s", of.fileName.c_str()), ret));
        if (of.ctx->pb) {
            ff::avio_flush(of.ctx->pb);
            if (of.ctx->pb->error < 0)
                Fail(FormatError(of.fileName, of.ctx->pb->error));
        }
    }
    Report(true);
    if (!streamFailure_.empty())
        Fail(streamFailure_); // what was written is finished; the task still did not convert it all
    completed_ = !stopRequested_;
}

void TCustomFFmpeg::CloseCodecs() {
    StopDecoderThreads();
    StopEncoderThreads();
    for (auto& ost : outputStreams_) {
        FreeFilters(ost.get());
        if (ost->owner == ost.get() && ost->enc_ctx && ost->encoder_opened) {
            ff::av_freep(&ost->enc_ctx->stats_in);
            ff::avcodec_free_context(&ost->enc_ctx);
            ost->encoder_opened = false;
        }
    }
    for (auto& ist : inputStreams_)
        ff::avcodec_free_context(&ist->dec_ctx);
}

void TCustomFFmpeg::FreeRunState() {
    if (!ff::av_packet_free)
        return; // never used: the libraries were not loaded
    if (frameHooks_) {
        frameHooks_->Release();
        frameHooks_.reset();
    }
    for (auto& ost : outputStreams_)
        FreeFilters(ost.get());
    FreeOpening();
    active_.clear();
    ff::av_packet_free(&pkt_);
    ff::av_packet_free(&encodePkt_);
    ff::av_frame_free(&decodedFrame_);
    ff::av_frame_free(&filteredFrame_);
    ff::av_frame_free(&inputWork_);
    ff::av_frame_free(&outputWork_);
    ClosePreviewWindow();
}

// ------------------------------------------------------------------------------------
// Pictures: hooks and preview.

void TCustomFFmpeg::RunVideoHook(std::function<void(TVideoHookData&)>& hook, TFormatConverter& conv,
                                 AVFrame* frame, int frames) {
    // The switch is chosen by the address of the hook, so callers must pass the member itself; a
    // copy of OnVideoInputHook would be taken for the output hook.
    bool& on = &hook == &OnVideoInputHook ? videoInputHookOn_ : videoOutputHookOn_;
    if (!on)
        return;
    // The bitmap is a converted copy of the picture. If the conversion fails in either direction
    // the hook is switched off for the rest of the run, so the error is not logged for every
    // frame.
    if (!conv.PictureToBitmap(frame)) {
        EngineLog(AV_LOG_ERROR, "%s\n", conv.LastError().c_str());
        on = false;
        return;
    }
    TVideoHookData d;
    d.Bitmap = &conv.Bitmap;
    d.PTS = frame->pts;
    d.Frames = frames;
    try {
        hook(d);
    } catch (const std::exception& e) {
        EngineLog(AV_LOG_ERROR, "Error occurs VideoHook event: %s\n", e.what());
        return;
    }
    // Update starts out true, so changes are written back unless the hook clears it. StopHook is
    // looked at afterwards, so the last bitmap still counts.
    if (d.Update && !conv.BitmapToPicture(frame)) {
        EngineLog(AV_LOG_ERROR, "%s\n", conv.LastError().c_str());
        on = false;
    }
    if (d.StopHook)
        on = false;
}

// The hook gets the frame's own plane pointers, not a copy, and works directly on the pixels.
// Callers must pass a frame that may be written to.
void TCustomFFmpeg::RunFrameHook(std::function<void(TFrameHookData&)>& hook, AVFrame* frame, int64_t pts,
                                 int frames) {
    TFrameHookData d;
    d.Planes = frame->data;
    d.LineSizes = frame->linesize;
    d.PixFmt = frame->format;
    d.Width = frame->width;
    d.Height = frame->height;
    d.PTS = pts;
    d.Frames = frames;
    hook(d);
}

void TCustomFFmpeg::PreProcessVideoFrame(TInputStream* ist, AVFrame* frame, int frames) {
    bool videoHook = OnVideoInputHook && videoInputHookOn_;
    if (!OnFrameInputHook && !videoHook && !(frameHooks_ && !frameHooks_->Empty()))
        return;
    if (ff::av_frame_make_writable(frame) < 0) {
        EngineLog(AV_LOG_ERROR, "memory malloc error in pre_process_video_frame().\n");
        return;
    }
    int64_t pts =
        frame->pts == AV_NOPTS_VALUE ? 0 : ff::av_rescale_q(frame->pts, ist->st->time_base, AV_TIME_BASE_Q);
    if (OnFrameInputHook) {
        RunFrameHook(OnFrameInputHook, frame, pts, frames);
    }
    if (videoHook) {
        int64_t saved = frame->pts;
        frame->pts = pts;
        RunVideoHook(OnVideoInputHook, inputConverter_, frame, frames);
        frame->pts = saved;
    } else if (frameHooks_ && !frameHooks_->Empty()) {
        frameHooks_->Process(frame, pts);
    }
}

// Returns the frame to go on with: the original, or the hooked copy in outputWork_. The copy
// belongs to the task and is reused by the next call, so the caller must not free or keep it.
AVFrame* TCustomFFmpeg::PostProcessVideoFrame(TOutputStream* ost, AVFrame* frame) {
    TOutputStream* owner = ost->owner;
    AVFrame* pic = frame;
    int frames = static_cast<int>(owner->frame_number);
    // Position in microseconds, from the owner's counter in encoder time base units: 50 at 1/25
    // gives 2000000.
    int64_t pts = ff::av_rescale_q(owner->sync_opts, owner->enc_ctx->time_base, AV_TIME_BASE_Q);
    bool converted = false;
    if ((OnVideoOutputHook && videoOutputHookOn_) || OnFrameOutputHook) {
        if (!outputWork_)
            outputWork_ = ff::av_frame_alloc();
        ff::av_frame_unref(outputWork_);
        outputWork_->format = frame->format;
        outputWork_->width = frame->width;
        outputWork_->height = frame->height;
        if (!outputWork_ || ff::av_frame_get_buffer(outputWork_, 0) < 0 ||
            ff::av_frame_copy(outputWork_, frame) < 0) {
            EngineLog(AV_LOG_ERROR, "hook buf malloc error.\n");
        } else {
            ff::av_frame_copy_props(outputWork_, frame);
            pic = outputWork_;
            if (OnVideoOutputHook && videoOutputHookOn_) {
                int64_t saved = pic->pts;
                pic->pts = pts;
                RunVideoHook(OnVideoOutputHook, outputConverter_, pic, frames);
                pic->pts = saved;
                // Tells PreviewStep that outputConverter_ already holds this picture. If the hook
                // was just switched off that is not assured, and the preview converts the frame
                // again.
                converted = videoOutputHookOn_;
            }
            if (OnFrameOutputHook) {
                RunFrameHook(OnFrameOutputHook, pic, pts, frames);
            }
        }
    }
    if (previewFlags_) {
        int64_t saved = pic->pts;
        pic->pts = pts;
        PreviewStep(pic, frames, converted);
        pic->pts = saved;
    }
    return pic;
}

void TCustomFFmpeg::PreviewStep(AVFrame* frame, int frames, bool converted) {
    AVFrame* windowFrame = nullptr;
    {
        std::lock_guard<std::mutex> g(PreviewLock());
        int64_t now = ff::av_gettime_relative();
        // Limits how often a preview is made; frames that arrive too early are dropped from the
        // preview only, not from the output.
        if (now - lastPreviewTime_ <= settings_.preview_interval_us)
            return;
        // With a callback installed, the bitmap preview wins over the window when both flags are
        // set.
        if ((previewFlags_ & pfBitmap) && OnPreviewBitmap) {
            if (!converted || previewFlagsChanged_) {
                if (!outputConverter_.PictureToBitmap(frame)) {
                    EngineLog(AV_LOG_ERROR, "%s\n", outputConverter_.LastError().c_str());
                    previewFlags_ &= ~pfBitmap;
                    return;
                }
            }
            // Runs with the preview lock held, and std::mutex is not recursive: the callback must
            // not call SetPreviewFlags, or it would block on itself.
            OnPreviewBitmap(outputConverter_.Bitmap, frame->pts, frames);
        } else if (previewFlags_ & pfWindow) {
            // The clone takes its own references to the picture, so it can be drawn after the lock
            // is released. Without a clone the window flag is cleared, and later frames do not try
            // again.
            if (previewSdl_ && previewSdl_->SDLLoaded())
                windowFrame = ff::av_frame_clone(frame);
            if (!windowFrame) {
                EngineLog(AV_LOG_VERBOSE, "the built-in preview window is not available\n");
                previewFlags_ &= ~pfWindow;
            }
        }
        lastPreviewTime_ = now;
        previewFlagsChanged_ = false;
    }
    if (windowFrame) {
        ShowPreviewWindow(windowFrame);
        ff::av_frame_free(&windowFrame);
    }
}

// The window lives on the main thread; the worker waits while it draws (without the
// preview lock, which the main thread may want meanwhile).
void TCustomFFmpeg::ShowPreviewWindow(const AVFrame* frame) {
    bool open = true;
    Synchronize([&] {
        // Created on the first frame and inside the synchronised call, so that the window is made
        // on the main thread. previewSdl_ is not null here, as PreviewStep has checked it.
        if (!previewer_)
            previewer_ = std::make_unique<TPreviewer>(*previewSdl_);
        open = previewer_->Show(frame, frame->pts);
    });
    if (!open) {
        std::lock_guard<std::mutex> g(PreviewLock());
        previewFlags_ &= ~pfWindow;
    }
}

void TCustomFFmpeg::ClosePreviewWindow() {
    // With no window there is nothing to synchronise, so this returns without needing the main
    // thread.
    if (previewer_)
        Synchronize([&] { previewer_.reset(); });
}

// ------------------------------------------------------------------------------------
// Progress report.

void TCustomFFmpeg::Report(bool final) {
    if (!settings_.print_stats && !final && !progressAvio_ && !OnProgress)
        return;
    int64_t now = ff::av_gettime_relative();
    if (!final) {
        if (lastReportTime_ < 0) {
            lastReportTime_ = now;
            return;
        }
        if (now - lastReportTime_ < settings_.progress_interval_us)
            return;
        lastReportTime_ = now;
    }
    if (outputFiles_.empty())
        return;
    AVFormatContext* oc = outputFiles_[0]->ctx;
    // The encoder threads write the output and the statistics read here.
    std::unique_lock<std::mutex> mux(muxLock_);
    int64_t total_size = -1;
    if (oc && oc->pb) {
        total_size = ff::avio_size(oc->pb);
        if (total_size <= 0)
            total_size = ff::avio_seek(oc->pb, 0, SEEK_CUR);
    }
    std::vector<TOutputStream*> range;
    for (auto& ost : outputStreams_)
        if (!join_ || ost->group == currentGroup_)
            range.push_back(ost.get());

    std::string line;
    int frames = -1, fps = -1;
    float q = -1;
    bool videoSeen = false;
    int64_t pts = INT64_MIN, lastPos = 0;
    double t = (now - startTime_) / 1000000.0;
    for (TOutputStream* ost : range) {
        TOutputStream* owner = ost->owner;
        q = (owner->stream_copy || owner->quality < 0) ? -1.0f
                                                       : static_cast<float>(owner->quality / FF_QP2LAMBDA);
        if (owner->type == AVMEDIA_TYPE_VIDEO) {
            if (!videoSeen) {
                if (!owner->frame_number)
                    continue;
                videoSeen = true;
                frames = static_cast<int>(owner->frame_number);
                double f = t > 1 ? frames / t : 0;
                fps = static_cast<int>(std::lround(f));
                line += Format("frame=%5d fps=%3.*f q=%3.1f ", frames, f < 9.95, f, q);
                if (final)
                    line += "L";
                line += QualityItems(owner, q, final);
            } else {
                line += Format("q=%2.1f ", q);
            }
        }
        int64_t pos = OutputTimeUs(ost);
        if (pos != INT64_MIN) {
            lastPos = pos;
            if ((!owner->finished || final) && pos > pts)
                pts = pos;
        }
    }
    if (pts == INT64_MIN)
        pts = 0;
    float bitrate =
        (pts > 0 && total_size >= 0) ? static_cast<float>(total_size * 8 / (pts / 1000.0)) : -1.0f;
    if (total_size < 0)
        line += "size=N/A time=";
    else
        line += Format("size=%8.0fkB time=", total_size / 1024.0);
    int64_t secs = pts / AV_TIME_BASE;
    int ms = static_cast<int>((pts % AV_TIME_BASE) / 1000);
    line += Format("%02d:%02d:%02d.%03d ", static_cast<int>(secs / 3600), static_cast<int>((secs / 60) % 60),
                   static_cast<int>(secs % 60), ms);
    line += bitrate < 0 ? std::string("bitrate=N/A") : Format("bitrate=%6.1fkbits/s", bitrate);
    int64_t dup = 0, drop = 0;
    for (auto& ost : outputStreams_)
        if (ost->owner == ost.get()) {
            dup += ost->nb_dup;
            drop += ost->nb_drop;
        }
    if (dup || drop)
        line += Format(" dup=%lld drop=%lld", static_cast<long long>(dup), static_cast<long long>(drop));

    mux.unlock();
    if (OnProgress) {
        TProgressData d;
        d.OutputGroup = final ? -1 : currentGroup_;
        d.Duration = expectedDuration_;
        d.Position = lastPos;
        d.OutputBytes = total_size < 0 ? 0 : total_size;
        d.Bitrate = bitrate;
        d.Quality = range.empty() ? -1 : q;
        d.FramesPerSecond = videoSeen ? fps : -1;
        d.Frames = videoSeen ? frames : -1;
        OnProgress(d);
        if (final || dup + drop != lastDupDrop_)
            EngineLog(AV_LOG_INFO, "%s\n", line.c_str());
    } else if (settings_.print_stats || final) {
        EngineLog(AV_LOG_INFO, "%s\n", line.c_str());
    }
    lastDupDrop_ = dup + drop;

    if (progressAvio_)
        WriteProgressBlock(range, frames, fps, total_size, pts, dup, drop, final);
    if (final)
        LogSummary(total_size);
}

// The tool's -qphist and -psnr items of the first video stream on the report line.
std::string TCustomFFmpeg::QualityItems(TOutputStream* ost, float q, bool final) {
    std::string items;
    if (settings_.qp_hist) {
        long qp = std::lrint(q);
        // The bounds keep the -1 of an unknown quantiser, and values beyond the table, out of the
        // histogram. It counts reports, not frames.
        if (qp >= 0 && qp < static_cast<long>(std::size(qpHistogram_)))
            qpHistogram_[qp]++;
        // Each count is shown as its rounded base-2 logarithm in hex, so 7 sightings print as 3;
        // adding 1 keeps an empty slot at 0.
        for (int j = 0; j < 32; ++j)
            items += Format("%X", static_cast<int>(std::lrint(std::log2(qpHistogram_[j] + 1.0))));
    }
    AVCodecContext* enc = ost->enc_ctx;
    if (enc && (enc->flags & AV_CODEC_FLAG_PSNR) && (ost->error_known || final)) {
        static const char kPlane[] = {'Y', 'U', 'V'};
        double errorSum = 0, scaleSum = 0;
        items += "PSNR=";
        for (int j = 0; j < 3; ++j) {
            double error = static_cast<double>(final ? ost->error_sum[j] : ost->error[j]);
            // The largest possible squared error of a plane, summed over all frames for the final
            // figure. The two chroma planes count a quarter, as in 4:2:0. An error of 1/10000 of
            // this scale gives 40 dB.
            double scale = static_cast<double>(enc->width) * enc->height * 255.0 * 255.0;
            if (final)
                scale *= static_cast<double>(ost->frame_number);
            if (j)
                scale /= 4;
            errorSum += error;
            scaleSum += scale;
            items += Format("%c:%2.2f ", kPlane[j], -10.0 * std::log10(error / scale));
        }
        items += Format("*:%2.2f ", -10.0 * std::log10(errorSum / scaleSum));
    }
    return items;
}

// The "-progress" block: the tool's key=value lines, "progress=end" on the final report.
void TCustomFFmpeg::WriteProgressBlock(const std::vector<TOutputStream*>& range, int frames, int fps,
                                       int64_t total_size, int64_t pts, int64_t dup, int64_t drop,
                                       bool final) {
    int64_t secs = pts / AV_TIME_BASE;
    std::string block = Format("frame=%d\nfps=%.1f\n", frames < 0 ? 0 : frames, fps < 0 ? 0.0 : double(fps));
    for (TOutputStream* ost : range) {
        TOutputStream* owner = ost->owner;
        if (owner->type == AVMEDIA_TYPE_VIDEO)
            block += Format("stream_%d_%d_q=%.1f\n", owner->file_index, owner->index,
                            owner->quality < 0 ? -1.0 : owner->quality / FF_QP2LAMBDA);
    }
    block += Format("total_size=%lld\nout_time_ms=%lld\n", static_cast<long long>(total_size),
                    static_cast<long long>(pts));
    block += Format("out_time=%02d:%02d:%02d.%06d\n", static_cast<int>(secs / 3600),
                    static_cast<int>((secs / 60) % 60), static_cast<int>(secs % 60),
                    static_cast<int>(pts % AV_TIME_BASE));
    block += Format("dup_frames=%lld\ndrop_frames=%lld\n", static_cast<long long>(dup),
                    static_cast<long long>(drop));
    block += Format("progress=%s\n", final ? "end" : "continue");
    ff::avio_write(progressAvio_, reinterpret_cast<const unsigned char*>(block.data()),
                   static_cast<int>(block.size()));
    ff::avio_flush(progressAvio_);
    // Closing also nulls the pointer, so no later Report writes to it.
    if (final)
        ff::avio_closep(&progressAvio_);
}

// What the final report adds: the sizes by kind, and a warning when nothing was written.
void TCustomFFmpeg::LogSummary(int64_t total_size) {
    int64_t video = 0, audio = 0, subtitle = 0, extra = 0;
    for (auto& ost : outputStreams_) {
        // Streams sharing an owner are counted once, through the owner.
        if (ost->owner != ost.get())
            continue;
        switch (ost->type) {
        case AVMEDIA_TYPE_VIDEO:
            video += ost->data_size;
            break;
        case AVMEDIA_TYPE_AUDIO:
            audio += ost->data_size;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            subtitle += ost->data_size;
            break;
        default:
            break;
        }
        if (ost->enc_ctx)
            extra += ost->enc_ctx->extradata_size;
    }
    int64_t raw = video + audio + subtitle + extra;
    // Overhead is what the container adds to the raw data: 1050000 bytes for 1000000 of payload is
    // 5%. With no payload it is set to 0 to avoid dividing by zero.
    double overhead = raw ? 100.0 * (static_cast<double>(total_size) - raw) / raw : 0.0;
    EngineLog(AV_LOG_INFO,
              "video:%1.0fkB audio:%1.0fkB subtitle:%1.0f global headers:%1.0fkB muxing overhead %f%%\n",
              video / 1024.0, audio / 1024.0, subtitle / 1024.0, extra / 1024.0, overhead);
    if (raw == 0)
        EngineLog(
            AV_LOG_WARNING,
            "Output file is empty, nothing was encoded (check -ss / -t / -frames parameters if used)\n");
}

} // namespace ravel
