/*
 * Finds the places where a video can be cut cleanly, and joins separately encoded pieces into one
 * output by copying packets, without decoding. ReadKeyFrameIndex reads the packets of the video
 * stream to the end and works out the cuts from their order and timestamps. JoinChunks opens the
 * pieces and an optional rest file, builds the output streams, computes a time shift per piece and
 * then merges the two packet sources by time. Both return false with a text in error when
 * something fails. The small structs release contexts, packets and an unfinished output on each
 * return path, so the functions can leave at any step.
 */
#include "ravel/ChunkMedia.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "AVCodecStubs.h"
#include "AVFormatStubs.h"
#include "AVUtilStubs.h"
#include "ravel/EngineError.h"
#include "ravel/ErrorText.h"

namespace ravel {
namespace {

// Local files only: a name must never pick another protocol ("a:b.mp4").
std::string FileUrl(const std::string& path) {
    return "file:" + path;
}

// Owns one opened input. If opening fails, FFmpeg leaves ctx null and the destructor has nothing
// to do; if only the stream probing fails, ctx stays set and is closed there.
struct TInput {
    AVFormatContext* ctx = nullptr;
    ~TInput() {
        if (ctx)
            ff::avformat_close_input(&ctx);
    }
    bool Open(const std::string& file, std::string& error) {
        int r = ff::avformat_open_input(&ctx, FileUrl(file).c_str(), nullptr, nullptr);
        if (r >= 0)
            r = ff::avformat_find_stream_info(ctx, nullptr);
        if (r < 0)
            error = FormatError(file, r);
        return r >= 0;
    }
};

// One packet reused for many reads. av_packet_free also drops the data it still refers to, so a
// return with a filled packet leaks nothing.
struct TPacket {
    AVPacket* p = ff::av_packet_alloc();
    ~TPacket() { ff::av_packet_free(&p); }
};

// Index of the first real video stream, or -1. Cover art is stored as a video stream with the
// attached picture flag and must not be mistaken for the film.
int VideoStreamOf(AVFormatContext* ctx) {
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

} // namespace

// The index is reset first and filled after the last packet was read, so a failed call leaves it
// at its defaults.
bool ReadKeyFrameIndex(const std::string& file, TKeyFrameIndex& index, std::string& error) {
    index = TKeyFrameIndex();
    if (!ff::avformat_open_input || !ff::av_read_frame) {
        error = "Library avformat not loaded.";
        return false;
    }
    TInput in;
    if (!in.Open(file, error))
        return false;
    const int vs = VideoStreamOf(in.ctx);
    if (vs < 0) {
        error = file + ": no video stream";
        return false;
    }
    // Lets the demuxer skip the other streams. The stream index is still tested below, because
    // discarding is a request a demuxer may not fully honour.
    for (unsigned i = 0; i < in.ctx->nb_streams; ++i)
        in.ctx->streams[i]->discard = int(i) == vs ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVStream* st = in.ctx->streams[vs];

    struct TEntry {
        int64_t pts, end;
        bool key;
    };
    std::vector<TEntry> packets;
    TPacket pkt;
    for (;;) {
        int r = ff::av_read_frame(in.ctx, pkt.p);
        if (r == AVERROR_EOF)
            break;
        if (r < 0) {
            error = FormatError(file, r);
            return false;
        }
        if (pkt.p->stream_index == vs) {
            // The cut test compares the timestamps of all frames, so a single frame without one
            // makes the whole index impossible.
            if (pkt.p->pts == AV_NOPTS_VALUE) {
                ff::av_packet_unref(pkt.p);
                error = file + ": the video has frames without timestamps";
                return false;
            }
            packets.push_back({pkt.p->pts, pkt.p->pts + std::max<int64_t>(0, pkt.p->duration),
                               (pkt.p->flags & AV_PKT_FLAG_KEY) != 0});
        }
        ff::av_packet_unref(pkt.p);
    }
    if (packets.empty()) {
        error = file + ": the video has no frames";
        return false;
    }
    const size_t n = packets.size();
    // suffixMin[i] is the smallest timestamp from packet i to the end; the extra last slot starts
    // the backward pass. Packets in decode order with pts 0, 3, 1, 2, 4 give 0, 1, 1, 2, 4. If the
    // last is a key frame it is a cut: the largest pts before it is 3, the smallest from it on is
    // 4.
    std::vector<int64_t> suffixMin(n + 1, INT64_MAX);
    for (size_t i = n; i-- > 0;)
        suffixMin[i] = std::min(suffixMin[i + 1], packets[i].pts);
    index.TimeBaseNum = st->time_base.num;
    index.TimeBaseDen = st->time_base.den;
    index.FirstPts = suffixMin[0];
    index.FileStartUs = in.ctx->start_time == AV_NOPTS_VALUE ? 0 : in.ctx->start_time;
    index.FrameCount = int64_t(n);
    int64_t last = INT64_MIN, prefixMax = INT64_MIN;
    // The first packet is never listed, so a video with a single key frame has no cuts. A key
    // frame at pts 6 followed in decode order by a frame at pts 5 is refused too, as suffixMin is
    // then 5.
    for (size_t i = 0; i < n; ++i) {
        const TEntry& e = packets[i];
        // A clean cut: everything decoded before shows before, nothing decoded after shows before.
        if (i > 0 && e.key && prefixMax < e.pts && suffixMin[i] == e.pts)
            index.Cuts.push_back(
                {e.pts, ff::av_rescale_q(e.pts - index.FirstPts, st->time_base, AVRational{1, 1000000}),
                 int64_t(i)});
        prefixMax = std::max(prefixMax, e.pts);
        last = std::max(last, e.end);
    }
    // Measured to the latest end among all frames, since the last packet in decode order need not
    // be the last one shown. A missing or negative duration counted as zero above.
    index.DurationUs = ff::av_rescale_q(last - index.FirstPts, st->time_base, AVRational{1, 1000000});
    return true;
}

namespace {

// The output being written; removed again unless kept.
struct TOutput {
    AVFormatContext* ctx = nullptr;
    std::string file;
    bool kept = false;
    // Without a context nothing on disk is touched. Freeing the context does not close pb, so that
    // happens first, and the file is removed once it is closed.
    ~TOutput() {
        if (!ctx)
            return;
        if (ctx->pb)
            ff::avio_closep(&ctx->pb);
        ff::avformat_free_context(ctx);
        if (!kept)
            std::remove(file.c_str());
    }
};

// One source of packets read in order: the pieces one after another, or the rest file.
struct TSource {
    std::vector<std::unique_ptr<TInput>> files;
    size_t current = 0;
    int videoStream = -1;       // pieces: their video stream
    std::vector<int> outStream; // rest: output stream per input stream (-1 dropped)
    std::vector<int64_t> shift; // pieces: per piece, in its stream's time base
    TPacket pkt;
    // have means pkt holds a packet not yet written; done means the last file has been read to its
    // end.
    bool have = false, done = false;
};

} // namespace

// Pieces supply the video, rest the other streams and the metadata. StartPts of the pieces counts
// in timeBaseNum/timeBaseDen, which may differ from the time base inside the piece files. stop may
// be null and is looked at once per packet written.
bool JoinChunks(const std::vector<TChunkPiece>& pieces, int timeBaseNum, int timeBaseDen, const std::string& rest,
                const std::string& output, const std::string& formatFrom, std::string& error,
                const std::atomic<bool>* stop, bool afterFirstPicture) {
    if (pieces.empty()) {
        error = "nothing to join";
        return false;
    }
    if (!ff::avformat_alloc_output_context2) {
        error = "Library avformat not loaded.";
        return false;
    }
    const AVRational sourceTb{timeBaseNum, timeBaseDen};
    TSource video;
    for (const TChunkPiece& piece : pieces) {
        // Held by pointer because TInput closes its context when destroyed; a copy of the struct
        // would close it twice.
        auto in = std::make_unique<TInput>();
        if (!in->Open(piece.File, error))
            return false;
        const int vs = VideoStreamOf(in->ctx);
        if (vs < 0) {
            error = piece.File + ": no video stream";
            return false;
        }
        if (video.files.empty())
            video.videoStream = vs;
        else {
            // The output gets one video header, taken from the first piece, so the later ones must
            // match it in codec, size and extradata byte for byte. Stream index and time base must
            // agree as well, since videoStream and lastVideoDts are shared by all pieces.
            const AVStream* firstStream = video.files[0]->ctx->streams[video.videoStream];
            const AVCodecParameters* a = firstStream->codecpar;
            const AVCodecParameters* b = in->ctx->streams[vs]->codecpar;
            if (vs != video.videoStream || av_cmp_q(firstStream->time_base, in->ctx->streams[vs]->time_base) != 0 ||
                a->codec_id != b->codec_id || a->width != b->width ||
                a->height != b->height || a->extradata_size != b->extradata_size ||
                (a->extradata_size > 0 && std::memcmp(a->extradata, b->extradata, size_t(a->extradata_size)) != 0)) {
                error = piece.File + ": the piece was encoded differently from the first one";
                return false;
            }
        }
        video.files.push_back(std::move(in));
    }
    TSource restSource;
    if (!rest.empty()) {
        auto in = std::make_unique<TInput>();
        if (!in->Open(rest, error))
            return false;
        restSource.files.push_back(std::move(in));
    } else {
        // Already at its end, so the merge loop below takes video packets alone.
        restSource.done = true;
    }

    TOutput out;
    out.file = output;
    // formatFrom lets the container be guessed from another name: with output "x.tmp" and
    // formatFrom "x.mp4" an MP4 is written into x.tmp.
    int r = ff::avformat_alloc_output_context2(&out.ctx, nullptr, nullptr,
                                               formatFrom.empty() ? output.c_str() : formatFrom.c_str());
    if (r < 0 || !out.ctx) {
        out.ctx = nullptr;
        error = FormatError(output, r < 0 ? r : AVERROR(EINVAL));
        return false;
    }
    AVFormatContext* first = video.files[0]->ctx;
    AVStream* firstVideo = first->streams[video.videoStream];
    // Added before the streams of rest, so the video has output index 0, which the write loop
    // relies on.
    AVStream* ov = ff::avformat_new_stream(out.ctx, nullptr);
    if (!ov || ff::avcodec_parameters_copy(ov->codecpar, firstVideo->codecpar) < 0) {
        error = output + ": cannot add the video stream";
        return false;
    }
    // A tag copied from another container may be refused by the muxer; zero lets it choose its
    // own.
    ov->codecpar->codec_tag = 0;
    ov->time_base = firstVideo->time_base;
    ov->avg_frame_rate = firstVideo->avg_frame_rate;
    ov->r_frame_rate = firstVideo->r_frame_rate;
    ov->sample_aspect_ratio = firstVideo->sample_aspect_ratio;
    ov->disposition = firstVideo->disposition;
    ff::av_dict_copy(&ov->metadata, firstVideo->metadata, 0);
    if (!restSource.files.empty()) {
        AVFormatContext* rc = restSource.files[0]->ctx;
        ff::av_dict_copy(&out.ctx->metadata, rc->metadata, 0);
        for (unsigned i = 0; i < rc->nb_streams; ++i) {
            AVStream* is = rc->streams[i];
            const AVMediaType type = is->codecpar->codec_type;
            if (type == AVMEDIA_TYPE_VIDEO && !(is->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                // The -1 keeps outStream aligned with the input's stream numbers. A rest file with
                // video, audio and subtitles gives -1, 1, 2.
                restSource.outStream.push_back(-1);
                continue;
            }
            AVStream* os = ff::avformat_new_stream(out.ctx, nullptr);
            if (!os || ff::avcodec_parameters_copy(os->codecpar, is->codecpar) < 0) {
                error = output + ": cannot add a stream of " + rest;
                return false;
            }
            os->codecpar->codec_tag = 0;
            os->time_base = is->time_base;
            os->disposition = is->disposition;
            ff::av_dict_copy(&os->metadata, is->metadata, 0);
            restSource.outStream.push_back(os->index);
        }
    } else {
        ff::av_dict_copy(&out.ctx->metadata, first->metadata, 0);
    }

    // Each piece starts where its source frame starts, counted from the first piece's start.
    const int64_t firstStart = pieces[0].StartPts;
    const AVRational firstTb = firstVideo->time_base;
    int64_t firstShown = AV_NOPTS_VALUE;
    for (size_t i = 0; i < pieces.size(); ++i) {
        AVFormatContext* ctx = video.files[i]->ctx;
        const AVRational pieceTb = ctx->streams[video.videoStream]->time_base;
        for (unsigned s = 0; s < ctx->nb_streams; ++s)
            ctx->streams[s]->discard = int(s) == video.videoStream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        // The piece's earliest frame: its first packet (a piece starts on a closed key frame).
        TPacket probe;
        int64_t shown = AV_NOPTS_VALUE;
        // A read error and the end of the file both leave the loop; with no video packet seen,
        // shown stays AV_NOPTS_VALUE and the piece is refused.
        while (ff::av_read_frame(ctx, probe.p) >= 0) {
            const bool ours = probe.p->stream_index == video.videoStream;
            if (ours)
                shown = probe.p->pts;
            ff::av_packet_unref(probe.p);
            if (ours)
                break;
        }
        if (shown == AV_NOPTS_VALUE) {
            error = pieces[i].File + ": the piece has no frames with timestamps";
            return false;
        }
        // Read again from the start for the join.
        auto again = std::make_unique<TInput>();
        if (!again->Open(pieces[i].File, error))
            return false;
        for (unsigned s = 0; s < again->ctx->nb_streams; ++s)
            again->ctx->streams[s]->discard = int(s) == video.videoStream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        // Closes the context probed before. For piece 0 that is the one first and firstVideo point
        // into, so neither may be used from here on; firstTb is a copy and stays valid.
        video.files[i] = std::move(again);
        if (i == 0) {
            firstShown = shown;
            video.shift.push_back(0);
            continue;
        }
        // With a source time base of 1/25, a piece starting 50 ticks after the first and a piece
        // time base of 1/12800, distance is 25600. With afterFirstPicture, the piece's first frame
        // lands exactly that far behind the first frame of piece 0, whatever its own start;
        // otherwise the distance is simply added to the piece's own timestamps.
        const int64_t distance = ff::av_rescale_q(pieces[i].StartPts - firstStart, sourceTb, pieceTb);
        video.shift.push_back(afterFirstPicture ? ff::av_rescale_q(firstShown, firstTb, pieceTb) + distance - shown
                                                : distance);
    }

    if (!(out.ctx->oformat->flags & AVFMT_NOFILE)) {
        r = ff::avio_open(&out.ctx->pb, FileUrl(output).c_str(), AVIO_FLAG_WRITE);
        if (r < 0) {
            error = FormatError(output, r);
            return false;
        }
    }
    // The muxer may replace the time bases of the streams here, so packets are later rescaled to
    // what the output streams hold after this call.
    r = ff::avformat_write_header(out.ctx, nullptr);
    if (r < 0) {
        error = FormatError(output, r);
        return false;
    }

    int64_t lastVideoDts = AV_NOPTS_VALUE; // the pieces' time base (they share the first one's)
    // Next packet of a source, in its input's time base; false at its end.
    auto next = [&](TSource& s, bool isVideo) -> bool {
        // Returns true both with a packet waiting and at the end of the source, so the caller
        // looks at have; false means a read error.
        while (!s.done && !s.have) {
            AVFormatContext* ctx = s.files[s.current]->ctx;
            r = ff::av_read_frame(ctx, s.pkt.p);
            if (r < 0) {
                if (r != AVERROR_EOF) {
                    error = FormatError(isVideo ? pieces[s.current].File : rest, r);
                    return false;
                }
                if (++s.current >= s.files.size())
                    s.done = true;
                continue;
            }
            const int si = s.pkt.p->stream_index;
            // The size test covers streams that turn up while reading and have no entry in
            // outStream; their packets are dropped.
            if (isVideo ? si != s.videoStream : (size_t(si) >= s.outStream.size() || s.outStream[size_t(si)] < 0)) {
                ff::av_packet_unref(s.pkt.p);
                continue;
            }
            if (isVideo) {
                const int64_t shift = s.shift[s.current];
                if (s.pkt.p->pts != AV_NOPTS_VALUE)
                    s.pkt.p->pts += shift;
                if (s.pkt.p->dts != AV_NOPTS_VALUE)
                    s.pkt.p->dts += shift;
                else if (s.current > 0 && lastVideoDts != AV_NOPTS_VALUE)
                    // A container that stores no decode times (Matroska) leaves the first packets
                    // of a piece without one: they follow the previous packet by one tick.
                    s.pkt.p->dts = ++lastVideoDts;
                // Kept after the shift, so it is comparable across pieces. After a last value of
                // 900, packets without a decode time get 901, 902 and so on.
                if (s.pkt.p->dts != AV_NOPTS_VALUE)
                    lastVideoDts = s.pkt.p->dts;
            }
            s.have = true;
        }
        return true;
    };
    auto timeOf = [](const TSource& s) {
        const AVPacket* p = s.pkt.p;
        const int64_t t = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
        return std::make_pair(t, s.files[s.current]->ctx->streams[p->stream_index]->time_base);
    };

    std::vector<int64_t> lastDts(out.ctx->nb_streams, INT64_MIN);
    for (;;) {
        if (stop && *stop) {
            error = "stopped";
            return false;
        }
        // Each source holds at most one packet, and both must be filled before their times can be
        // compared.
        if (!next(video, true) || !next(restSource, false))
            return false;
        if (!video.have && !restSource.have)
            break;
        bool takeVideo = video.have;
        if (video.have && restSource.have) {
            auto [vt, vtb] = timeOf(video);
            auto [at, atb] = timeOf(restSource);
            // The earlier packet goes first; ties and unknown times go to the video. 512 at
            // 1/12800 and 1920 at 1/48000 are both 40 ms, so the video packet is taken.
            takeVideo = vt == AV_NOPTS_VALUE || at == AV_NOPTS_VALUE || ff::av_compare_ts(vt, vtb, at, atb) <= 0;
        }
        TSource& s = takeVideo ? video : restSource;
        AVPacket* p = s.pkt.p;
        // Read before stream_index is overwritten with the output's number, after which the lookup
        // would hit the wrong stream.
        const AVRational inTb = s.files[s.current]->ctx->streams[p->stream_index]->time_base;
        const int os = takeVideo ? 0 : s.outStream[size_t(p->stream_index)];
        p->stream_index = os;
        p->pos = -1;
        ff::av_packet_rescale_ts(p, inTb, out.ctx->streams[os]->time_base);
        if (p->dts != AV_NOPTS_VALUE) {
            // Checked after rescaling, since a coarser output time base can make two different
            // times equal: 1 and 2 at 1/12800 both become 0 at 1/1000.
            if (takeVideo && p->dts <= lastDts[size_t(os)]) {
                error = Format("%s: the timestamps of the pieces do not follow on", output.c_str());
                ff::av_packet_unref(p);
                return false;
            }
            lastDts[size_t(os)] = p->dts;
        }
        // The write call takes over the packet's data and leaves it blank even when it fails, so
        // the source may refill it.
        s.have = false;
        r = ff::av_interleaved_write_frame(out.ctx, p);
        if (r < 0) {
            error = FormatError(output, r);
            return false;
        }
    }
    r = ff::av_write_trailer(out.ctx);
    if (r < 0) {
        error = FormatError(output, r);
        return false;
    }
    // Closing flushes the last bytes, so a write failure can still show up here. It also clears
    // pb, which keeps the destructor from closing it again.
    r = ff::avio_closep(&out.ctx->pb);
    if (r < 0) {
        error = FormatError(output, r);
        return false;
    }
    out.kept = true;
    return true;
}

} // namespace ravel
