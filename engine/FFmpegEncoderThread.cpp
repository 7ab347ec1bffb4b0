// Encoding and its thread: every encoder of a task runs on a thread of its own, fed in frame
// order through a bounded queue, so the task's thread goes on reading, decoding, filtering and
// running the hooks while the frames before are encoded and muxed.
#include <cstring>

#include "AVCodecStubs.h"
#include "AVFormatStubs.h"
#include "AVUtilStubs.h"
#include "FFmpeg.h"
#include "FFmpegLog.h"

namespace ravel {
namespace {

// Frames queued per encoder: enough to keep it busy while the task's thread works on the
// next picture, few enough that memory stays a handful of frames.
constexpr std::size_t kVideoQueue = 8, kAudioQueue = 32;

[[noreturn]] void EncodingFailed(const TOutputStream* owner) {
    TCustomFFmpeg::ThreadFail(owner->type == AVMEDIA_TYPE_AUDIO ? "Audio encoding failed (avcodec_encode_audio2)"
                                                 : "Video encoding failed");
}

} // namespace

void TCustomFFmpeg::ThreadFail(const std::string& message) {
    EngineLog(AV_LOG_FATAL, "%s\n", message.c_str());
    throw FFmpegException(message);
}

TCustomFFmpeg::TEncodeJob::~TEncodeJob() {
    if (frame)
        ff::av_frame_free(&frame);
}

TCustomFFmpeg::TEncodeJob::TEncodeJob(TEncodeJob&& o) noexcept
    : frame(o.frame), syncOpts(o.syncOpts), frameNumber(o.frameNumber), flush(o.flush) {
    o.frame = nullptr;
}

TCustomFFmpeg::TEncodeJob& TCustomFFmpeg::TEncodeJob::operator=(TEncodeJob&& o) noexcept {
    if (this != &o) {
        if (frame)
            ff::av_frame_free(&frame);
        frame = o.frame;
        o.frame = nullptr;
        syncOpts = o.syncOpts;
        frameNumber = o.frameNumber;
        flush = o.flush;
    }
    return *this;
}

TCustomFFmpeg::TEncoderThread::TEncoderThread(TOutputStream* o)
    : owner(o), queue(o->type == AVMEDIA_TYPE_AUDIO ? kAudioQueue : kVideoQueue) {}

// Where the end of an output depends on how far the others have got when a stream ends (-fs:
// the bytes written; -shortest: the frames the other streams were given), the task runs its
// stages one after another on its own thread, as it always did, to end where it always ended.
bool TCustomFFmpeg::PipelineWanted() const {
    if (!settings_.pipeline)
        return false;
    for (const auto& of : outputFiles_)
        if (of->limit_filesize > 0 || of->shortest)
            return false;
    return true;
}

void TCustomFFmpeg::StartEncoderThreads() {
    if (!PipelineWanted())
        return;
    for (auto& ostp : outputStreams_) {
        TOutputStream* ost = ostp.get();
        if (ost->owner != ost || !ost->encoder_opened || ost->type == AVMEDIA_TYPE_SUBTITLE)
            continue;
        auto t = std::make_unique<TEncoderThread>(ost);
        TEncoderThread* self = t.get();
        encoderThreads_.push_back(std::move(t));
        self->thread = std::thread([this, self] { EncoderThreadMain(*self); });
    }
}

void TCustomFFmpeg::EncoderThreadMain(TEncoderThread& t) {
    AVPacket* pkt = ff::av_packet_alloc();
    try {
        if (!pkt)
            ThreadFail("Out of memory");
        TEncodeJob job;
        while (t.queue.Pop(job)) {
            EncodeFrame(t.owner, job.flush ? nullptr : job.frame, pkt, job.syncOpts, job.frameNumber);
            bool last = job.flush;
            job = TEncodeJob();
            {
                std::lock_guard<std::mutex> g(t.lock);
                t.done++;
            }
            t.doneCond.notify_all();
            if (last)
                break;
        }
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> g(t.lock);
        t.failure = e.what();
        t.failed = true;
    }
    ff::av_packet_free(&pkt);
    if (t.failed)
        t.queue.Close(); // the task's thread, waiting to queue a frame, learns of it at once
    {
        std::lock_guard<std::mutex> g(t.lock);
        t.ended = true;
    }
    t.doneCond.notify_all();
}

TCustomFFmpeg::TEncoderThread* TCustomFFmpeg::EncoderThreadOf(const TOutputStream* owner) {
    for (auto& t : encoderThreads_)
        if (t->owner == owner)
            return t.get();
    return nullptr;
}

void TCustomFFmpeg::ThrowEncoderFailure(TEncoderThread& t) {
    std::string text;
    {
        std::lock_guard<std::mutex> g(t.lock);
        text = t.failure;
    }
    throw FFmpegException(text.empty() ? std::string("Video encoding failed") : text);
}

// The frame (null: the end) for the encoder of ost, with the stream's counters as they are now.
void TCustomFFmpeg::SubmitFrame(TOutputStream* ost, AVFrame* frame) {
    TOutputStream* owner = ost->owner;
    TEncoderThread* t = EncoderThreadOf(owner);
    if (!t) {
        if (!encodePkt_ && !(encodePkt_ = ff::av_packet_alloc()))
            Fail("Out of memory");
        EncodeFrame(owner, frame, encodePkt_, owner->sync_opts, owner->frame_number);
        return;
    }
    TEncodeJob job;
    job.syncOpts = owner->sync_opts;
    job.frameNumber = owner->frame_number;
    job.flush = !frame;
    if (frame && !(job.frame = ff::av_frame_clone(frame)))
        Fail("Out of memory");
    t->submitted++;
    if (!t->queue.Push(std::move(job)))
        ThrowEncoderFailure(*t);
}

// Waits until every encoder thread has dealt with all it was given.
void TCustomFFmpeg::DrainEncoderThreads() {
    for (auto& t : encoderThreads_) {
        std::unique_lock<std::mutex> l(t->lock);
        t->doneCond.wait(l, [&] { return t->ended || t->done >= t->submitted; });
        if (t->failed) {
            l.unlock();
            ThrowEncoderFailure(*t);
        }
    }
}

// The end of every encoder: flushed, their threads joined; the first failure ends the task.
void TCustomFFmpeg::FinishEncoderThreads() {
    TEncoderThread* failed = nullptr;
    for (auto& t : encoderThreads_) {
        if (t->thread.joinable())
            t->thread.join();
        if (t->failed && !failed)
            failed = t.get();
    }
    if (failed) {
        std::string text = failed->failure;
        encoderThreads_.clear();
        throw FFmpegException(text);
    }
    encoderThreads_.clear();
}

// Leaving early (a failure elsewhere): what is queued is dropped.
void TCustomFFmpeg::StopEncoderThreads() {
    for (auto& t : encoderThreads_)
        t->queue.Close();
    for (auto& t : encoderThreads_)
        if (t->thread.joinable())
            t->thread.join();
    encoderThreads_.clear();
}

// Runs on the encoder's thread, or the task's when it has none. syncOpts and frameNumber are
// the stream's counters when the frame was given (what -vstats reports).
void TCustomFFmpeg::EncodeFrame(TOutputStream* owner, AVFrame* frame, AVPacket* pkt, int64_t syncOpts,
                                int64_t frameNumber) {
    AVCodecContext* enc = owner->enc_ctx;
    if (!owner->encoder_opened)
        return;
    int ret = ff::avcodec_send_frame(enc, frame);
    if (ret < 0 && !(ret == AVERROR_EOF && !frame))
        EncodingFailed(owner);
    for (;;) {
        ret = ff::avcodec_receive_packet(enc, pkt);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            break;
        if (ret < 0)
            EncodingFailed(owner);
        if (owner->type == AVMEDIA_TYPE_VIDEO) {
            size_t sz = 0;
            const uint8_t* sd = ff::av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &sz);
            std::lock_guard<std::mutex> g(muxLock_);
            if (sd && sz >= 4) {
                int q = sd[0] | (sd[1] << 8) | (sd[2] << 16) | (sd[3] << 24);
                owner->quality = q;
            }
            // Squared errors of the planes, when the encoder measures them (-psnr).
            if (sd && sz >= 6) {
                for (int i = 0; i < std::min<int>(sd[5], 3) && 16 + 8 * static_cast<std::size_t>(i) <= sz;
                     ++i) {
                    uint64_t e = 0;
                    for (int b = 7; b >= 0; --b)
                        e = (e << 8) | sd[8 + 8 * i + b];
                    owner->error[i] = e;
                    owner->error_sum[i] += e;
                    owner->error_known = true;
                }
            }
            if (owner->logfile && enc->stats_out)
                std::fputs(enc->stats_out, owner->logfile);
            if (!settings_.vstats_filename.empty())
                WriteVideoStats(owner, pkt, sd && sz >= 5 ? sd[4] : 0, syncOpts, frameNumber);
        }
        owner->got_output = true;
        ff::av_packet_rescale_ts(pkt, enc->time_base, owner->st->time_base);
        pkt->time_base = owner->st->time_base;
        WritePacket(owner, pkt);
        ff::av_packet_unref(pkt);
    }
}

// One line of -vstats per coded picture (muxLock_ held).
void TCustomFFmpeg::WriteVideoStats(TOutputStream* ost, const AVPacket* pkt, int pictType, int64_t syncOpts,
                                    int64_t frameNumber) {
    if (!vstatsFile_) {
        vstatsFile_ = std::fopen(settings_.vstats_filename.c_str(), "w");
        if (!vstatsFile_)
            ThreadFail(Format("Cannot open the video statistics file %s", settings_.vstats_filename.c_str()));
    }
    AVCodecContext* enc = ost->enc_ctx;
    double ti1 = std::max(0.01, static_cast<double>(syncOpts) * av_q2d(enc->time_base));
    double bitrate = pkt->size * 8 / av_q2d(enc->time_base) / 1000.0;
    double avg = static_cast<double>(ost->data_size + pkt->size) * 8 / ti1 / 1000.0;
    double quality = ost->quality;
    std::fprintf(vstatsFile_,
                 "frame= %5lld q= %2.1f f_size= %6d s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s "
                 "avg_br= %7.1fkbits/s type= %c\n",
                 static_cast<long long>(frameNumber), quality < 0 ? -1.0 : quality / FF_QP2LAMBDA, pkt->size,
                 static_cast<double>(ost->data_size + pkt->size) / 1024, ti1, bitrate, avg,
                 ff::av_get_picture_type_char(static_cast<AVPictureType>(pictType)));
}

} // namespace ravel
