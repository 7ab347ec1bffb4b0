// TFFDecoder: picture decoding of one video stream, the bitmap conversion and seeking.
#include <cassert>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AVCodecStubs.h"
#include "AVFormatStubs.h"
#include "AVUtilStubs.h"
#include "FFUtils.h"
#include "SwScaleStubs.h"
#include "ravel/EngineError.h"
#include "ravel/ErrorText.h"
#include "ravel/FFDecode.h"
#include "ravel/FFLoad.h"

namespace ravel {
namespace {

// SetBitsPerPixel admits only 8, 15, 16, 24 and 32, so the default branch serves 32.
AVPixelFormat PixFmtForDepth(int bits) {
    switch (bits) {
    case 8:
        return AV_PIX_FMT_GRAY8;
    case 15:
        return AV_PIX_FMT_RGB555LE;
    case 16:
        return AV_PIX_FMT_RGB565LE;
    case 24:
        return AV_PIX_FMT_BGR24;
    default:
        return AV_PIX_FMT_BGRA;
    }
}

bool SameRate(AVRational a, AVRational b) {
    return a.num && a.den && b.num && b.den && av_cmp_q(a, b) == 0;
}

// The 8-bit planar formats the deinterlacer handles.
bool CanDeinterlace(int format) {
    switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUV411P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_GRAY8:
        return true;
    default:
        return false;
    }
}

// The deinterlacing filter can overshoot: with 8-bit samples its result runs from -64 to 319, and
// an unclipped cast would wrap.
std::uint8_t Clip8(int v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

} // namespace

TFFDecoder::TFFDecoder() {
    className_ = "TFFDecoder";
}

TFFDecoder::~TFFDecoder() {
    if (!FFLoader().LibsLoaded(DecoderLibs))
        return; // the libraries went first; nothing can be freed through them any more
    CloseStreamDecoder();
    ff::av_packet_free(&packet_);
    ff::av_frame_free(&frame_);
    ff::av_frame_free(&picture_);
    if (sws_)
        ff::sws_freeContext(sws_);
    sws_ = nullptr;
}

void TFFDecoder::SetBitsPerPixel(int bits) {
    if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32)
        throw EngineError(Format("Invalid BitsPixel %d", bits));
    bitsPerPixel_ = bits;
}

// Forgets the current picture but keeps picture_ itself for reuse. Decode calls it on a change of
// stream, Seek before moving and CloseFile at the end; afterwards CopyToBitmap refuses until
// Decode has stored a new picture.
void TFFDecoder::ResetPictureState() {
    pictureReady_ = false;
    frameWidth_ = frameHeight_ = framePixFmt_ = -1;
    frameInterlaced_ = frameKeyFrame_ = false;
    frameTime_ = previousFrameTime_ = AV_NOPTS_VALUE;
    if (picture_)
        ff::av_frame_unref(picture_);
}

void TFFDecoder::CloseStreamDecoder() {
    if (codec_)
        ff::avcodec_free_context(&codec_);
    openStream_ = -1;
}

void TFFDecoder::CloseFile() {
    currentStream_ = -1;
    frameRate_ = TRational{0, 0};
    draining_ = ended_ = false;
    drainReadError_ = 0;
    if (FFLoader().LibsLoaded(DecoderLibs)) {
        ResetPictureState();
        CloseStreamDecoder();
    }
    deinterlaceBuffer_.clear();
    deinterlaceBuffer_.shrink_to_fit();
    TCustomDecoder::CloseFile();
}

// Turns the sws_flags option into a number by setting it on a temporary scaler context and reading
// it back, so the library does the parsing. A missing option leaves ScalerFlags as it was.
void TFFDecoder::AfterLoad() {
    AVDictionaryEntry* e = ff::av_dict_get(Options().Scaler, "sws_flags", nullptr, 0);
    if (!e || !e->value || !*e->value)
        return;
    // A number, or names as the scaler takes them ("bilinear", "lanczos+accurate_rnd").
    SwsContext* probe = ff::sws_alloc_context();
    // -1 survives if the context cannot be made or the text is not understood, and then the range
    // test below takes the warning branch. That test also keeps a value too large for int out of
    // the cast.
    int64_t flags = -1;
    if (probe && ff::av_opt_set(probe, "sws_flags", e->value, 0) >= 0)
        ff::av_opt_get_int(probe, "sws_flags", 0, &flags);
    if (probe)
        ff::sws_freeContext(probe);
    if (flags >= 0 && flags <= INT_MAX)
        ScalerFlags = static_cast<int>(flags);
    else
        Report(kDecoderLogWarning, Format("Invalid sws_flags \"%s\", ignored.", e->value));
}

bool TFFDecoder::IsStillImageFormat() const {
    // Single pictures come through "image2" or, in this generation, an image pipe demuxer.
    if (!ic_ || !ic_->iformat || !ic_->iformat->name)
        return false;
    std::string name = ic_->iformat->name;
    // "png_pipe" matches by its last five characters; a bare "_pipe" does not, since something
    // must come before the suffix.
    return name == "image2" || (name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0);
}

// Replaces the open decoder with one for stream index. openStream_ is set only after avcodec_open2
// succeeds; a failure leaves no decoder and openStream_ at -1, so a later Decode tries again.
bool TFFDecoder::OpenStreamDecoder(int index) {
    CloseStreamDecoder();
    AVStream* st = ic_->streams[index];
    const AVCodecParameters* par = st->codecpar;
    assert(par->codec_type == AVMEDIA_TYPE_VIDEO);
    if (par->width == 0 || par->height == 0) {
        Report(kDecoderLogError, "frame size of codec is invalid.");
        return false;
    }
    const AVCodec* dec = ff::avcodec_find_decoder(par->codec_id);
    if (!dec) {
        Report(kDecoderLogError, Format("Unsupported codec (id=%d) for input file stream #%d",
                                        static_cast<int>(par->codec_id), index));
        return false;
    }
    codec_ = ff::avcodec_alloc_context3(dec);
    if (!codec_ || ff::avcodec_parameters_to_context(codec_, par) < 0) {
        CloseStreamDecoder();
        Report(kDecoderLogError, Format("Error while opening codec for input file stream #%d", index));
        return false;
    }
    // Both settings must be in place before avcodec_open2: the library sets up its threading
    // there, and pkt_timebase tells the decoder the unit of the packet stamps.
    codec_->pkt_timebase = st->time_base;
    codec_->thread_count = DecoderThreads;
    if (ff::avcodec_open2(codec_, dec, nullptr) < 0) {
        CloseStreamDecoder();
        Report(kDecoderLogError, Format("Error while opening codec for input file stream #%d", index));
        return false;
    }
    openStream_ = index;
    return true;
}

// Rewrites the odd rows of each plane and keeps the even ones. Returns false, with the picture
// content unchanged, when the format is not supported or no writable copy can be had.
bool TFFDecoder::DeinterlaceInPlace(AVFrame* frame) {
    if (!CanDeinterlace(frame->format)) {
        Report(kDecoderLogError, "deinterlacing failed.");
        return false;
    }
    // The decoder may still hold these buffers as references for later pictures. Writing into
    // shared ones would spoil those pictures, so a private copy is made if needed.
    if (ff::av_frame_make_writable(frame) < 0) {
        Report(kDecoderLogError, "deinterlace buffer malloc error.");
        return false;
    }
    int chromaShiftW = 0, chromaShiftH = 0;
    ff::av_pix_fmt_get_chroma_sub_sample(static_cast<AVPixelFormat>(frame->format), &chromaShiftW,
                                         &chromaShiftH);
    int planes = frame->format == AV_PIX_FMT_GRAY8 ? 1 : 3;
    for (int p = 0; p < planes; ++p) {
        // Chroma sizes round up, so an odd luma width keeps its last column: 1919 with a shift of
        // 1 gives 960.
        int w = p ? AV_CEIL_RSHIFT(frame->width, chromaShiftW) : frame->width;
        int h = p ? AV_CEIL_RSHIFT(frame->height, chromaShiftH) : frame->height;
        if (h < 3)
            continue;
        std::uint8_t* base = frame->data[p];
        int stride = frame->linesize[p];
        // Each odd line is rebuilt from the original rows around it by a 5-tap vertical filter.
        std::size_t plane = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        if (deinterlaceBuffer_.size() < plane)
            deinterlaceBuffer_.resize(plane);
        // Rows are packed to w bytes here, while the frame's stride may be wider. The filter needs
        // the copy because it reads odd rows that it has already overwritten in the frame.
        for (int y = 0; y < h; ++y)
            std::memcpy(&deinterlaceBuffer_[static_cast<std::size_t>(y) * w],
                        base + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(w));
        // Rows beyond the edges repeat the nearest one. With h = 4 and y = 3, orig(4) and orig(5)
        // both give row 3.
        auto orig = [&](int y) {
            return &deinterlaceBuffer_[static_cast<std::size_t>(y < 0 ? 0 : (y >= h ? h - 1 : y)) * w];
        };
        for (int y = 1; y < h; y += 2) {
            const std::uint8_t *m2 = orig(y - 2), *m1 = orig(y - 1), *c = orig(y), *p1 = orig(y + 1),
                               *p2 = orig(y + 2);
            std::uint8_t* out = base + static_cast<std::ptrdiff_t>(y) * stride;
            // The weights -1, 4, 2, 4, -1 add up to 8, hence the shift by 3, with 4 added to
            // round. A flat area of 100 gives 804 >> 3 = 100.
            for (int x = 0; x < w; ++x)
                out[x] = Clip8((-m2[x] + 4 * m1[x] + 2 * c[x] + 4 * p1[x] - p2[x] + 4) >> 3);
        }
    }
    return true;
}

// Takes over frame's content as the current picture and leaves frame empty for the next receive.
// currentStream_ must already be set, because the time is worked out in that stream's time base.
void TFFDecoder::StorePicture(AVFrame* frame) {
    // One failure switches the option off, so later pictures are stored as decoded and the error
    // is not reported for each of them.
    if (Deinterlace && !DeinterlaceInPlace(frame))
        Deinterlace = false;
    // av_frame_move_ref overwrites its target without releasing it, so the old picture's buffers
    // would leak without this.
    ff::av_frame_unref(picture_);
    ff::av_frame_move_ref(picture_, frame);
    framePixFmt_ = picture_->format;
    frameWidth_ = picture_->width;
    frameHeight_ = picture_->height;
    frameInterlaced_ = picture_->interlaced_frame != 0;
    frameKeyFrame_ = picture_->key_frame != 0;

    AVStream* st = ic_->streams[currentStream_];
    // The picture's own presentation stamp first: a decoding stamp lags by the reorder delay.
    std::int64_t ts = picture_->pts;
    if (ts == AV_NOPTS_VALUE)
        ts = picture_->pkt_dts;
    if (ts == AV_NOPTS_VALUE)
        ts = picture_->best_effort_timestamp;
    std::int64_t us = AV_NOPTS_VALUE;
    if (ts != AV_NOPTS_VALUE) {
        // Times count from the start of the stream: stamp 93600 with start 3600 in a 1/90000 time
        // base gives 90000 ticks, or 1000000 us.
        if (st->start_time != AV_NOPTS_VALUE)
            ts -= st->start_time;
        us = ff::av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q);
        Trace(Format("decode PTS: %0.3f", static_cast<double>(us) / AV_TIME_BASE));
    } else if (draining_ && frameTime_ != AV_NOPTS_VALUE && previousFrameTime_ != AV_NOPTS_VALUE) {
        // Pictures flushed out without a stamp continue the last step: after 40000 and 80000 comes
        // 120000. Both earlier times must be known.
        us = frameTime_ + (frameTime_ - previousFrameTime_);
    }
    previousFrameTime_ = frameTime_;
    frameTime_ = us;
    pictureReady_ = true;
}

// Produces the next picture of a video stream and hands it to StorePicture. It settles the stream,
// opens its decoder if needed, then loops between taking a picture and feeding a packet. An index
// of -1 means the current stream, or the first video stream if none is current; other values go
// through CheckStreamIndex.
bool TFFDecoder::Decode(int streamIndex) {
    CheckLibs();
    if (!ic_) {
        Report(kDecoderLogWarning, "file not loaded.");
        return false;
    }
    const std::string prefix = MethodPrefix("Decode() for video");
    int index;
    if (streamIndex >= 0 || streamIndex < -1) {
        if (!CheckStreamIndex(streamIndex))
            return false;
        if (ic_->streams[streamIndex]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
            Report(kDecoderLogError, Format("stream #%d is not video stream.", streamIndex));
            return false;
        }
        index = streamIndex;
    } else if (currentStream_ >= 0) {
        index = currentStream_;
    } else {
        if (FirstVideoStream() < 0) {
            Report(kDecoderLogError, "no video stream.");
            return false;
        }
        index = FirstVideoStream();
    }

    if (index != currentStream_) {
        ResetPictureState();
        AVStream* st = ic_->streams[index];
        if (st->avg_frame_rate.num && st->avg_frame_rate.den) {
            frameRate_ = FromAV(st->avg_frame_rate);
        } else {
            // The codec's rate counts ticks; two ticks a frame is the usual field-based case.
            AVRational tb = ff::av_stream_get_codec_timebase(st);
            AVRational codecRate = av_inv_q(tb);
            AVRational real = st->r_frame_rate;
            // With a codec time base of 1/50 and a container rate of 25, the first test fails, but
            // two ticks make 1/25 and the second matches. A mismatch only adds a warning, since
            // both paths take the container rate.
            if (SameRate(codecRate, real) || SameRate(ff::av_mul_q(tb, AVRational{2, 1}), av_inv_q(real))) {
                frameRate_ = FromAV(real);
            } else {
                if (tb.num && tb.den && real.num && real.den)
                    Report(kDecoderLogWarning,
                           Format("Seems stream %d codec frame rate differs from container frame rate: "
                                  "%2.2f (%d/%d) -> %2.2f (%d/%d)",
                                  index, av_q2d(codecRate), codecRate.num, codecRate.den, av_q2d(real),
                                  real.num, real.den));
                frameRate_ = FromAV(real);
            }
        }
        currentStream_ = index;
    }

    // A still image has nothing after its one picture, so repeated calls succeed with the stored
    // one instead of running into the end.
    if (pictureReady_ && IsStillImageFormat())
        return true;
    if (ended_) {
        // Reported once when it happened; later calls only say no.
        SetLastError(prefix + "stream eof reached.");
        return false;
    }
    if (openStream_ != index && !OpenStreamDecoder(index))
        return false;
    if (!packet_)
        packet_ = ff::av_packet_alloc();
    if (!frame_)
        frame_ = ff::av_frame_alloc();
    if (!picture_)
        picture_ = ff::av_frame_alloc();
    if (!packet_ || !frame_ || !picture_) {
        Report(kDecoderLogError, FormatError("", AVERROR(ENOMEM)));
        return false;
    }

    StartBlockingCall(true);
    auto endOfInput = [this](int err) {
        return err == AVERROR_EOF || err == AVERROR(EPIPE) || (ic_->pb && ff::avio_feof(ic_->pb));
    };

    // Receiving comes first because one packet can yield several pictures, and those must be taken
    // before more input is read.
    for (;;) {
        int rc = ff::avcodec_receive_frame(codec_, frame_);
        if (rc == 0) {
            Trace(Format("pkt.st_idx=%d, dts=%" PRId64 ", pts=%" PRId64 ", flags=%d, pict_type=%d(%c)", index,
                         frame_->pkt_dts, frame_->pts, frame_->flags, static_cast<int>(frame_->pict_type),
                         ff::av_get_picture_type_char(frame_->pict_type)));
            StorePicture(frame_);
            return true;
        }
        // Once flushed, anything but a picture means the decoder has given all it had.
        if (rc == AVERROR_EOF || draining_) {
            if (!endOfInput(drainReadError_)) {
                // The read failed for another reason: ask the input again before giving up.
                StartBlockingCall(false);
                int r = ff::av_read_frame(ic_, packet_);
                if (r >= 0) {
                    // A drained decoder refuses packets until it is flushed. The jump then uses
                    // the packet just read; going round the loop would read another one over it.
                    ff::avcodec_flush_buffers(codec_);
                    draining_ = false;
                    drainReadError_ = 0;
                    goto havePacket;
                }
                if (r == AVERROR(EAGAIN)) {
                    Report(kDecoderLogInfo, prefix + "no data, please try again.");
                    return false;
                }
                drainReadError_ = r;
                if (!endOfInput(r)) {
                    Report(kDecoderLogInfo, prefix + Format("unknown error #%d.", r));
                    return false;
                }
            }
            Report(kDecoderLogInfo, prefix + "stream eof reached.");
            // From here on Decode answers false early, until Seek or CloseFile clears the flag.
            ended_ = true;
            return false;
        }
        // EAGAIN, or a damaged picture: either way the decoder wants the next packet.
        {
            StartBlockingCall(false);
            int r = ff::av_read_frame(ic_, packet_);
            if (r == AVERROR(EAGAIN)) {
                Report(kDecoderLogInfo, prefix + "no data, please try again.");
                return false;
            }
            if (r < 0) {
                // End of the input: flush the decoder's delayed pictures.
                draining_ = true;
                // The reason is kept because the draining branch above decides by it whether the
                // input has ended or is worth another read. The null packet then tells the decoder
                // to give out its delayed pictures.
                drainReadError_ = r;
                ff::avcodec_send_packet(codec_, nullptr);
                continue;
            }
        }
    havePacket:
        // av_read_frame delivers packets of other streams too. They are dropped, but must be
        // released before packet_ is filled again.
        if (packet_->stream_index != index) {
            ff::av_packet_unref(packet_);
            continue;
        }
        ff::avcodec_send_packet(codec_, packet_); // a damaged packet is skipped
        ff::av_packet_unref(packet_);
    }
}

// Converts the stored picture to the chosen depth at its own size. The decoding state is left
// alone, so it can be called repeatedly for one picture.
bool TFFDecoder::CopyToBitmap(TEngineBitmap& bitmap) {
    CheckLibs();
    if (!pictureReady_) {
        Report(kDecoderLogError, "picture not ready, please decode first");
        return false;
    }
    int w = picture_->width, h = picture_->height;
    AVPixelFormat dst = PixFmtForDepth(bitsPerPixel_);
    // Keeps the scaler context while size, formats and flags stay the same, else frees it and
    // makes another. sws_ must take the result, as the old pointer may be gone.
    sws_ = ff::sws_getCachedContext(sws_, w, h, static_cast<AVPixelFormat>(picture_->format), w, h, dst,
                                    ScalerFlags, nullptr, nullptr, nullptr);
    if (!sws_) {
        bitmap.Allocate(w, h, bitsPerPixel_);
        Report(kDecoderLogError, "Cannot initialize the toRGB conversion context");
        return false;
    }
    if (converted_.Width != w || converted_.Height != h || converted_.BitsPerPixel != bitsPerPixel_)
        converted_.Allocate(w, h, bitsPerPixel_);
    std::uint8_t* dstData[4] = {converted_.Pixels.data(), nullptr, nullptr, nullptr};
    int dstLinesize[4] = {converted_.Stride, 0, 0, 0};
    ff::sws_scale(sws_, picture_->data, picture_->linesize, 0, h, dstData, dstLinesize);
    bitmap = converted_;
    return true;
}

// Moves the input to position, in microseconds or, with AVSEEK_FLAG_BYTE, in bytes. No picture is
// decoded here; Decode has to follow.
bool TFFDecoder::Seek(int flags, std::int64_t position) {
    CheckLibs();
    if (!ic_) {
        Report(kDecoderLogWarning, "file not loaded.");
        return false;
    }
    const std::string prefix = MethodPrefix("Seek()");
    if (!owned_) {
        Report(kDecoderLogWarning, "file cannot be seeked, handle is readonly.");
        throw EngineError("file cannot be seeked, handle is readonly.");
    }
    if (IsStillImageFormat()) {
        Report(kDecoderLogInfo, "\"image2\" format cannot to be seeked.");
        return false;
    }
    if (ic_->pb)
        Trace(prefix + Format("current position %" PRId64 " bytes", ff::avio_seek(ic_->pb, 0, SEEK_CUR)));

    const bool byBytes = (flags & AVSEEK_FLAG_BYTE) != 0;
    std::int64_t target = position;
    int streamIndex = -1;
    if (!byBytes) {
        if (currentStream_ >= 0) {
            // Half a frame early, so the picture at the position itself is not skipped.
            const TRational rate = frameRate_.num && frameRate_.den ? frameRate_ : TRational{25, 1};
            // At 25 frames a second this takes off 20000 us, so 1000000 becomes 980000, which is
            // 88200 ticks of 1/90000 before the stream's start time is added.
            target -= static_cast<std::int64_t>(1000000.0 * rate.den / rate.num / 2);
            AVStream* st = ic_->streams[currentStream_];
            target = ff::av_rescale_q(target, AV_TIME_BASE_Q, st->time_base);
            if (st->start_time != AV_NOPTS_VALUE)
                target += st->start_time;
            streamIndex = currentStream_;
        } else if (ic_->start_time != AV_NOPTS_VALUE) {
            // Without a current stream the target stays in microseconds, the unit
            // avformat_seek_file expects for stream -1.
            target += ic_->start_time;
        }
    }

    // The old picture, the end marks and the decoder's references belong to the former position.
    // They are dropped before the seek, so even a failed seek leaves no picture ready.
    ResetPictureState();
    draining_ = ended_ = false;
    drainReadError_ = 0;
    if (codec_)
        ff::avcodec_flush_buffers(codec_);

    StartBlockingCall(true);
    // The open range lets the demuxer choose an entry near target; a refused seek is tried once
    // more with the backward flag turned over.
    int rc = ff::avformat_seek_file(ic_, streamIndex, INT64_MIN, target, INT64_MAX, flags);
    if (rc < 0)
        rc = ff::avformat_seek_file(ic_, streamIndex, INT64_MIN, target, INT64_MAX,
                                    flags ^ AVSEEK_FLAG_BACKWARD);
    if (rc < 0) {
        if (byBytes)
            Report(kDecoderLogError,
                   prefix + Format("could not seek to position %" PRId64 " bytes", position));
        else
            Report(kDecoderLogError, prefix + Format("could not seek to position %0.3f seconds",
                                                     static_cast<double>(position) / 1000000.0));
        return false;
    }
    if (ic_->pb)
        Trace(prefix + Format("seek to position %" PRId64 " bytes", ff::avio_seek(ic_->pb, 0, SEEK_CUR)));
    return true;
}

} // namespace ravel
