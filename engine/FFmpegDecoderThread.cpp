// Decoding on threads of their own: each decoded audio or video stream is fed packets by the
// task's thread and gives its frames back to it, so reading, decoding and the filters overlap.
// The frames still reach the hooks and the filters on the task's thread, in decoding order.
#include "AVCodecStubs.h"
#include "AVUtilStubs.h"
#include "FFmpeg.h"
#include "FFmpegLog.h"

namespace ravel {
namespace {

// Packets are small; frames are whole pictures, so few of them wait.
constexpr std::size_t kPacketQueue = 32, kVideoFrames = 8, kAudioFrames = 64;

} // namespace

TCustomFFmpeg::TDecoded::~TDecoded() {
    if (frame)
        ff::av_frame_free(&frame);
}

TCustomFFmpeg::TDecoded::TDecoded(TDecoded&& o) noexcept
    : frame(o.frame), frames(o.frames), end(o.end), error(o.error) {
    o.frame = nullptr;
}

TCustomFFmpeg::TDecoderThread::TDecoderThread(TInputStream* i)
    : ist(i), frameLimit(i->st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? kVideoFrames : kAudioFrames) {}

TCustomFFmpeg::TDecoderThread::~TDecoderThread() {
    for (AVPacket*& p : packets)
        ff::av_packet_free(&p);
}

// A complex graph takes frames of several streams in the order they are decoded: its tasks
// decode on the task's thread, one packet after another, as they always did.
void TCustomFFmpeg::StartDecoderThreads() {
    if (!PipelineWanted() || !complexGraphs_.empty())
        return;
    for (auto& istp : inputStreams_) {
        TInputStream* ist = istp.get();
        AVMediaType type = ist->st->codecpar->codec_type;
        if (!ist->decoding_needed || !ist->dec_ctx || ist->discard ||
            (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO))
            continue;
        auto t = std::make_unique<TDecoderThread>(ist);
        TDecoderThread* self = t.get();
        decoderThreads_.push_back(std::move(t));
        self->thread = std::thread([this, self] { DecoderThreadMain(*self); });
    }
}

TCustomFFmpeg::TDecoderThread* TCustomFFmpeg::DecoderThreadOf(const TInputStream* ist) {
    for (auto& t : decoderThreads_)
        if (t->ist == ist)
            return t.get();
    return nullptr;
}

// Hands a decoded item to the task's thread, waiting while enough are queued. False: closing.
bool TCustomFFmpeg::GiveDecoded(TDecoderThread& t, TDecoded&& item) {
    std::unique_lock<std::mutex> l(t.lock);
    t.cond.wait(l, [&] { return t.closing || t.frames.size() < t.frameLimit; });
    if (t.closing)
        return false;
    t.frames.push_back(std::move(item));
    t.cond.notify_all();
    return true;
}

void TCustomFFmpeg::DecoderThreadMain(TDecoderThread& t) {
    TInputStream* ist = t.ist;
    AVCodecContext* dec = ist->dec_ctx;
    try {
        for (bool open = true; open;) {
            AVPacket* pkt = nullptr;
            {
                std::unique_lock<std::mutex> l(t.lock);
                t.cond.wait(l, [&] { return t.closing || !t.packets.empty(); });
                if (t.closing)
                    break;
                pkt = t.packets.front();
                t.packets.pop_front();
                t.cond.notify_all();
            }
            int ret = ff::avcodec_send_packet(dec, pkt);
            ff::av_packet_free(&pkt);
            if (ret < 0 && ret != AVERROR_EOF)
                DecodeError(ist, ret);
            for (;;) {
                TDecoded item;
                if (!(item.frame = ff::av_frame_alloc()))
                    ThreadFail("Out of memory");
                ret = ff::avcodec_receive_frame(dec, item.frame);
                if (ret == AVERROR(EAGAIN))
                    break;
                if (ret == AVERROR_EOF) {
                    ff::avcodec_flush_buffers(dec);
                    ff::av_frame_free(&item.frame);
                    item.end = true;
                    open = GiveDecoded(t, std::move(item));
                    break;
                }
                if (ret < 0) {
                    DecodeError(ist, ret);
                    if (ret != AVERROR(ENOMEM))
                        continue;
                    ff::av_frame_free(&item.frame);
                    item.error = ret;
                    GiveDecoded(t, std::move(item));
                    open = false;
                    break;
                }
                item.frames = static_cast<int>(dec->frame_number);
                if (!GiveDecoded(t, std::move(item))) {
                    open = false;
                    break;
                }
            }
        }
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> g(t.lock);
        t.failure = e.what();
        t.failed = true;
    }
    std::lock_guard<std::mutex> g(t.lock);
    t.ended = true;
    t.cond.notify_all();
}

// The next decoded item, waiting for one when wait is set. False: none (yet), or the thread
// was closed; a failure of the thread ends the task once what it gave is run.
bool TCustomFFmpeg::TakeDecoded(TDecoderThread& t, TDecoded& item, bool wait) {
    std::unique_lock<std::mutex> l(t.lock);
    if (wait)
        t.cond.wait(l, [&] { return t.ended || !t.frames.empty(); });
    if (t.frames.empty()) {
        if (t.failed) {
            std::string text = t.failure;
            l.unlock();
            throw FFmpegException(text);
        }
        return false;
    }
    item = std::move(t.frames.front());
    t.frames.pop_front();
    t.cond.notify_all();
    return true;
}

// What one decoded item does on the task's thread: a frame into the filters, the end of the
// stream closing the filter sources it feeds, an error ending the stream.
int TCustomFFmpeg::RunDecoded(TDecoderThread& t, TDecoded& item) {
    if (item.error)
        return item.error;
    if (item.end)
        return SendFrameToFilters(t.ist, nullptr);
    return TakeDecodedFrame(t.ist, item.frame, item.frames);
}

// Runs what the decoder of ist has given (all of it up to the end of the stream with
// untilEnd); the end closes the filter sources the stream feeds.
int TCustomFFmpeg::DrainDecoded(TDecoderThread& t, bool untilEnd) {
    TDecoded item;
    while (TakeDecoded(t, item, untilEnd)) {
        const bool end = item.end || item.error;
        int ret = RunDecoded(t, item);
        item = TDecoded();
        if (ret < 0 || end)
            return ret;
    }
    return 0;
}

// A packet (null: the end of the stream) for the decoder's thread. While its queue is full the
// task's thread runs the frames already decoded, so neither waits for the other for good.
int TCustomFFmpeg::SendToDecoder(TDecoderThread& t, const AVPacket* pkt, bool eof) {
    AVPacket* copy = nullptr;
    if (!eof && !(copy = ff::av_packet_clone(pkt)))
        Fail("Out of memory");
    for (;;) {
        TDecoded item;
        {
            std::unique_lock<std::mutex> l(t.lock);
            t.cond.wait(l, [&] { return t.ended || t.packets.size() < kPacketQueue || !t.frames.empty(); });
            if (!t.ended && t.packets.size() < kPacketQueue) {
                t.packets.push_back(copy);
                t.cond.notify_all();
                break;
            }
            if (t.frames.empty()) {
                // the thread ended: a failure, or it was closed
                ff::av_packet_free(&copy);
                std::string text = t.failed ? t.failure : std::string();
                l.unlock();
                if (!text.empty())
                    throw FFmpegException(text);
                return 0;
            }
            item = std::move(t.frames.front());
            t.frames.pop_front();
            t.cond.notify_all();
        }
        int ret = RunDecoded(t, item);
        if (ret < 0) {
            ff::av_packet_free(&copy);
            return ret;
        }
    }
    return DrainDecoded(t, eof);
}

// After a stop: what is queued for decoding is not wanted any more.
void TCustomFFmpeg::DropQueuedPackets() {
    for (auto& t : decoderThreads_) {
        std::lock_guard<std::mutex> g(t->lock);
        for (AVPacket*& p : t->packets)
            ff::av_packet_free(&p);
        t->packets.clear();
        t->cond.notify_all();
    }
}

void TCustomFFmpeg::StopDecoderThreads() {
    for (auto& t : decoderThreads_) {
        std::lock_guard<std::mutex> g(t->lock);
        t->closing = true;
        t->cond.notify_all();
    }
    for (auto& t : decoderThreads_)
        if (t->thread.joinable())
            t->thread.join();
    decoderThreads_.clear();
}

} // namespace ravel
