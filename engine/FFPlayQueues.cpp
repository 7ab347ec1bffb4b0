// The player's queues, decoders, clocks and its event queue.
#include <chrono>

#include "AVCodecStubs.h"
#include "AVUtilStubs.h"
#include "FFPlayCore.h"

namespace ravel {

// The microseconds of a relative timer become seconds, so 2500000 gives 2.5. Use the result for
// differences, not as a time of day.
double NowSeconds() {
    return static_cast<double>(ff::av_gettime_relative()) / 1000000.0;
}

// ------------------------------------------------------------------------------------
// Event queue.

void TPlayerEventQueue::Post(int kind, std::int64_t value) {
    {
        std::lock_guard<std::mutex> g(lock_);
        // Position entries in a row collapse into one: posting 100 and then 200 before anyone
        // takes them leaves a single entry of 200. An entry of another kind in between stops the
        // merge, so the order of events is kept.
        if (kind == ekPosition && !entries_.empty() && entries_.back().Kind == ekPosition)
            entries_.back().Value = value;
        else
            entries_.push_back({kind, value});
    }
    cond_.notify_all();
}

// Does not block. When the queue is empty it returns false and leaves entry untouched.
bool TPlayerEventQueue::Take(TEntry& entry) {
    std::lock_guard<std::mutex> g(lock_);
    if (entries_.empty())
        return false;
    entry = entries_.front();
    entries_.pop_front();
    return true;
}

void TPlayerEventQueue::Wait(int ms) {
    std::unique_lock<std::mutex> g(lock_);
    // The predicate makes the wait end at once if an entry is already queued or the queue is
    // terminated. Nothing tells the caller which it was, so it has to ask Take and Terminated.
    cond_.wait_for(g, std::chrono::milliseconds(ms), [&] { return !entries_.empty() || terminated_; });
}

void TPlayerEventQueue::Terminate() {
    {
        std::lock_guard<std::mutex> g(lock_);
        terminated_ = true;
    }
    cond_.notify_all();
}

bool TPlayerEventQueue::Terminated() const {
    std::lock_guard<std::mutex> g(lock_);
    return terminated_;
}

void TPlayerEventQueue::Reset() {
    std::lock_guard<std::mutex> g(lock_);
    entries_.clear();
    terminated_ = false;
}

int TPlayerEventQueue::Size() const {
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<int>(entries_.size());
}

// ------------------------------------------------------------------------------------
// Packet queue.

TPacketQueue::~TPacketQueue() {
    Flush();
}

// Moves the contents out of pkt on success and drops them on failure, so pkt comes back blank
// either way. The caller still owns the blank packet itself.
int TPacketQueue::Put(AVPacket* pkt) {
    AVPacket* copy = ff::av_packet_alloc();
    if (!copy) {
        ff::av_packet_unref(pkt);
        return -1;
    }
    ff::av_packet_move_ref(copy, pkt);
    {
        std::lock_guard<std::mutex> g(lock_);
        if (abort_) {
            ff::av_packet_free(&copy);
            return -1;
        }
        // The node carries the serial in force when it was queued. Flush raises the serial, and
        // that is how Decode later recognises a packet from before a seek.
        nodes_.push_back({copy, serial_});
        // The fixed overhead makes many tiny packets count towards the read thread's byte limit.
        // Get must subtract exactly the same sum, or the total drifts.
        bytes_ += copy->size + kPacketNodeOverhead;
        duration_ += copy->duration;
    }
    cond_.notify_one();
    return 0;
}

// Queues a packet without data, which tells the decoder to drain and hand out its remaining
// frames. Put takes only the contents, so the shell is freed here.
int TPacketQueue::PutEmpty(int streamIndex) {
    AVPacket* pkt = ff::av_packet_alloc();
    if (!pkt)
        return -1;
    pkt->stream_index = streamIndex;
    int rc = Put(pkt);
    ff::av_packet_free(&pkt);
    return rc;
}

void TPacketQueue::Flush() {
    std::lock_guard<std::mutex> g(lock_);
    for (TNode& n : nodes_)
        ff::av_packet_free(&n.pkt);
    nodes_.clear();
    bytes_ = 0;
    duration_ = 0;
    // Raising the serial also makes stale what has already left the queue: with the serial going
    // from 3 to 4, a packet that a decoder fetched under 3 no longer matches.
    ++serial_;
}

// Has to run before the consumer starts, because Get returns -1 for as long as abort_ is set.
void TPacketQueue::Start() {
    std::lock_guard<std::mutex> g(lock_);
    abort_ = false;
    ++serial_;
}

void TPacketQueue::Abort() {
    {
        std::lock_guard<std::mutex> g(lock_);
        abort_ = true;
    }
    cond_.notify_all();
}

// Returns 1 with a packet, 0 if the queue is empty and block is false, and -1 once aborted. Abort
// wins even while packets are still queued.
int TPacketQueue::Get(AVPacket* pkt, bool block, int* serial) {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        if (abort_)
            return -1;
        if (!nodes_.empty()) {
            TNode n = nodes_.front();
            nodes_.pop_front();
            bytes_ -= n.pkt->size + kPacketNodeOverhead;
            duration_ -= n.pkt->duration;
            // The move overwrites pkt without releasing it, so the caller must pass in a blank
            // packet.
            ff::av_packet_move_ref(pkt, n.pkt);
            ff::av_packet_free(&n.pkt);
            if (serial)
                *serial = n.serial;
            return 1;
        }
        if (!block)
            return 0;
        cond_.wait(g);
    }
}

int TPacketQueue::Packets() const {
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<int>(nodes_.size());
}

int TPacketQueue::Bytes() const {
    std::lock_guard<std::mutex> g(lock_);
    return bytes_;
}

bool TPacketQueue::Aborted() const {
    std::lock_guard<std::mutex> g(lock_);
    return abort_;
}

// ------------------------------------------------------------------------------------
// Frame queue.

TFrameQueue::~TFrameQueue() {
    for (TFrame& f : queue_) {
        Unref(f);
        if (f.frame)
            ff::av_frame_free(&f.frame);
    }
}

// Limits the size to the fixed array. Slots that already have a frame keep it, and after a failure
// the frames allocated so far are left to the destructor.
bool TFrameQueue::Init(TPacketQueue* pktq, int maxSize, bool keepLast) {
    pktq_ = pktq;
    maxSize_ = maxSize < kSampleQueueSize ? maxSize : kSampleQueueSize;
    keepLast_ = keepLast;
    for (int i = 0; i < maxSize_; ++i)
        if (!queue_[i].frame && !(queue_[i].frame = ff::av_frame_alloc()))
            return false;
    return true;
}

// Releases the picture or sample data and the subtitle but keeps the AVFrame itself, so the slot
// can be filled again without an allocation.
void TFrameQueue::Unref(TFrame& f) {
    if (f.frame)
        ff::av_frame_unref(f.frame);
    if (f.hasSub) {
        ff::avsubtitle_free(&f.sub);
        f.hasSub = false;
    }
}

// Taking the lock for a moment closes a gap: a waiter that has checked its condition but is not
// asleep yet still holds the lock, so the notification cannot slip past it.
void TFrameQueue::Signal() {
    { std::lock_guard<std::mutex> g(lock_); }
    cond_.notify_all();
}

TFrame* TFrameQueue::Peek() {
    // rindexShown_ is 1 when the slot at rindex_ holds the frame already shown. With rindex_ 2,
    // rindexShown_ 1 and three slots, the next frame is in slot (2 + 1) % 3 = 0.
    return &queue_[(rindex_ + rindexShown_) % maxSize_];
}

TFrame* TFrameQueue::PeekNext() {
    return &queue_[(rindex_ + rindexShown_ + 1) % maxSize_];
}

TFrame* TFrameQueue::PeekLast() {
    return &queue_[rindex_];
}

// The slot handed out is not counted until Push, so the writer can fill it without the lock. The
// wait has a time-out because aborting the packet queue does not notify this queue's condition.
TFrame* TFrameQueue::PeekWritable() {
    std::unique_lock<std::mutex> g(lock_);
    while (size_ >= maxSize_ && !pktq_->Aborted())
        cond_.wait_for(g, std::chrono::milliseconds(100));
    if (pktq_->Aborted())
        return nullptr;
    return &queue_[windex_];
}

TFrame* TFrameQueue::PeekReadable() {
    std::unique_lock<std::mutex> g(lock_);
    while (size_ - rindexShown_ <= 0 && !pktq_->Aborted())
        cond_.wait_for(g, std::chrono::milliseconds(100));
    if (pktq_->Aborted())
        return nullptr;
    return &queue_[(rindex_ + rindexShown_) % maxSize_];
}

// Call it only after the slot from PeekWritable is filled: raising size_ is what makes the frame
// visible to the reader. windex_ changes outside the lock, so there may be just one writer.
void TFrameQueue::Push() {
    if (++windex_ == maxSize_)
        windex_ = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        ++size_;
    }
    cond_.notify_all();
}

void TFrameQueue::Next() {
    // With keepLast_ the first call only marks the frame as shown and frees no slot. With three
    // frames queued, Remaining falls from 3 to 2 while size_ stays 3; the next call releases that
    // old frame.
    if (keepLast_ && !rindexShown_) {
        rindexShown_ = 1;
        return;
    }
    Unref(queue_[rindex_]);
    if (++rindex_ == maxSize_)
        rindex_ = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        --size_;
    }
    cond_.notify_all();
}

int TFrameQueue::Remaining() {
    std::lock_guard<std::mutex> g(lock_);
    return size_ - rindexShown_;
}

// ------------------------------------------------------------------------------------
// Stream decoder.

TStreamDecoder::~TStreamDecoder() {
    Destroy();
}

// Takes ownership of avctx only when it returns true. The serial of -1 differs from that of a
// started queue, so the first Decode goes straight to fetching a packet.
bool TStreamDecoder::Init(AVCodecContext* avctx, TPacketQueue* queue, std::condition_variable* emptyQueue,
                          std::mutex* emptyQueueLock) {
    pkt_ = ff::av_packet_alloc();
    if (!pkt_)
        return false;
    avctx_ = avctx;
    queue_ = queue;
    emptyQueue_ = emptyQueue;
    emptyQueueLock_ = emptyQueueLock;
    startPts_ = AV_NOPTS_VALUE;
    pktSerial_ = -1;
    finished_ = 0;
    packetPending_ = false;
    nextPts_ = AV_NOPTS_VALUE;
    return true;
}

// Returns 1 for a frame or subtitle, 0 at the end of the stream, -1 when aborted and -2 when block
// is false and no packet is waiting. It takes finished frames first and feeds a packet only when
// the decoder wants more.
int TStreamDecoder::Decode(AVFrame* frame, AVSubtitle* sub, bool block) {
    int ret = AVERROR(EAGAIN);
    for (;;) {
        if (queue_->Serial() == pktSerial_) {
            do {
                if (queue_->Aborted())
                    return -1;
                switch (avctx_->codec_type) {
                case AVMEDIA_TYPE_VIDEO:
                    ret = ff::avcodec_receive_frame(avctx_, frame);
                    if (ret >= 0)
                        frame->pts = frame->best_effort_timestamp;
                    break;
                case AVMEDIA_TYPE_AUDIO:
                    ret = ff::avcodec_receive_frame(avctx_, frame);
                    if (ret >= 0) {
                        AVRational tb{1, frame->sample_rate};
                        // Audio timestamps are converted to units of one sample: 500 in a time
                        // base of 1/1000 becomes 24000 at 48000 Hz. A frame without a timestamp
                        // continues from the end of the one before, so 1024 samples later means
                        // 25024.
                        if (frame->pts != AV_NOPTS_VALUE)
                            frame->pts = ff::av_rescale_q(frame->pts, avctx_->pkt_timebase, tb);
                        else if (nextPts_ != AV_NOPTS_VALUE)
                            frame->pts = ff::av_rescale_q(nextPts_, nextPtsTb_, tb);
                        if (frame->pts != AV_NOPTS_VALUE) {
                            nextPts_ = frame->pts + frame->nb_samples;
                            nextPtsTb_ = tb;
                        }
                    }
                    break;
                default:
                    break;
                }
                if (ret == AVERROR_EOF) {
                    finished_ = pktSerial_;
                    // A drained decoder accepts no more packets until it is flushed; without this,
                    // playing on after a seek would fail.
                    ff::avcodec_flush_buffers(avctx_);
                    return 0;
                }
                if (ret >= 0)
                    return 1;
                if (ret != AVERROR(EAGAIN))
                    ++errors_;
            } while (ret != AVERROR(EAGAIN));
        }

        do {
            if (queue_->Packets() <= kMinFrames && emptyQueue_) {
                { std::lock_guard<std::mutex> g(*emptyQueueLock_); }
                emptyQueue_->notify_all();
            }
            if (packetPending_) {
                packetPending_ = false;
            } else {
                int oldSerial = pktSerial_;
                int got = queue_->Get(pkt_, block, &pktSerial_);
                if (got < 0)
                    return -1;
                if (got == 0)
                    return -2;
                // A new serial means the packets no longer follow on from the earlier ones, so the
                // decoder's state and the predicted audio timestamp start afresh.
                if (oldSerial != pktSerial_) {
                    ff::avcodec_flush_buffers(avctx_);
                    finished_ = 0;
                    nextPts_ = startPts_;
                    nextPtsTb_ = startPtsTb_;
                }
            }
            // Packets queued before a flush are dropped here, and the loop fetches the next one.
            if (queue_->Serial() == pktSerial_)
                break;
            ff::av_packet_unref(pkt_);
        } while (true);

        if (avctx_->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            int gotFrame = 0;
            ret = ff::avcodec_decode_subtitle2(avctx_, sub, &gotFrame, pkt_);
            if (ret < 0) {
                ret = AVERROR(EAGAIN);
            } else {
                if (gotFrame && !pkt_->data) {
                    // A subtitle decoder may hold several subtitles at the end. The empty packet
                    // is offered again on the next call until nothing more comes out, which then
                    // counts as the end.
                    packetPending_ = true;
                }
                ret = gotFrame ? 0 : (pkt_->data ? AVERROR(EAGAIN) : AVERROR_EOF);
            }
            ff::av_packet_unref(pkt_);
            if (ret == 0)
                return 1;
            if (ret == AVERROR_EOF) {
                finished_ = pktSerial_;
                return 0;
            }
        } else {
            int sent = ff::avcodec_send_packet(avctx_, pkt_);
            if (sent == AVERROR(EAGAIN)) {
                // The decoder wants its frames taken first: keep the packet for the next round.
                packetPending_ = true;
            } else {
                if (sent < 0 && sent != AVERROR_EOF)
                    ++errors_;
                ff::av_packet_unref(pkt_);
            }
        }
    }
}

// The queue is aborted before the signal, so a decoder thread woken in PeekWritable finds the
// abort and leaves.
void TStreamDecoder::Abort(TFrameQueue* fq) {
    if (queue_)
        queue_->Abort();
    if (fq)
        fq->Signal();
}

// The thread that uses the decoder must have ended before this. Both pointers are null afterwards,
// so a second call does nothing.
void TStreamDecoder::Destroy() {
    if (pkt_)
        ff::av_packet_free(&pkt_);
    if (avctx_)
        ff::avcodec_free_context(&avctx_);
    avctx_ = nullptr;
}

// ------------------------------------------------------------------------------------
// Clock.

void TClock::Init(const std::atomic<int>* queueSerial) {
    queueSerial_ = queueSerial;
    paused_ = false;
    Set(NAN, -1);
}

// Gives NAN when the queue has moved to another serial, as after a seek. A clock without a queue
// serial does not go stale this way.
double TClock::Get() const {
    if (queueSerial_ && *queueSerial_ != serial_)
        return NAN;
    if (paused_)
        return pts_;
    double time = NowSeconds();
    return ptsDrift_ + time;
}

void TClock::SetAt(double pts, int serial, double time) {
    pts_ = pts;
    lastUpdated_ = time;
    // Storing the difference lets the clock run by itself: pts 10 set at time 100 gives -90, and
    // Get at time 103 returns 13.
    ptsDrift_ = pts - time;
    serial_ = serial;
}

void TClock::Set(double pts, int serial) {
    SetAt(pts, serial, NowSeconds());
}

void TClock::SyncTo(const TClock& slave) {
    double clock = Get();
    double slaveClock = slave.Get();
    // Small differences are left alone so that the clock does not jump about. It takes over the
    // other clock's value only if that is valid and its own is missing or too far off.
    if (!std::isnan(slaveClock) && (std::isnan(clock) || std::fabs(clock - slaveClock) > kNoSyncThreshold))
        Set(slaveClock, slave.Serial());
}

} // namespace ravel
