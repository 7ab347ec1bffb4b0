// The transcoding loop: initialisation, reading, decoding, filtering, frame drop and
// duplication, encoding, muxing, end of input, joining and flushing.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "AVCodecStubs.h"
#include "AVFilterStubs.h"
#include "AVFormatStubs.h"
#include "AVUtilStubs.h"
#include "FFmpeg.h"
#include "FFmpegLog.h"

namespace ravel {
namespace {

// Values that settings_.video_sync_method is compared with in DoVideoOut. A setting of -1 matches
// none of them and has DoVideoOut choose one from the output format's flags.
constexpr int VSYNC_PASSTHROUGH = 0, VSYNC_CFR = 1, VSYNC_VFR = 2, VSYNC_DROP = 0xff;

// Appended to the message InitEncoder leaves in errorText_ when an encoder will not open, because
// the codec's own explanation goes to the log and not into the returned error code.
const char* HookHint =
    "Please check error log message(reported by FFLogger) to find out more detail information.";

// Multiplies a timestamp by a factor and cuts the fraction off: 1001 scaled by 1.5 gives 1501. A
// missing timestamp has to pass through untouched, since multiplying AV_NOPTS_VALUE would turn it
// into an ordinary number that later tests no longer recognise.
int64_t ScaleTs(int64_t ts, double scale) {
    if (ts == AV_NOPTS_VALUE)
        return ts;
    double v = static_cast<double>(ts) * scale;
    // Converting a double outside the int64_t range is undefined, so the value is tested first.
    // The bounds sit a little inside 2^63 (about 9.22e18), and the negated form also catches NaN,
    // for which both comparisons are false.
    if (!(v > -9.0e18 && v < 9.0e18))
        return AV_NOPTS_VALUE;
    return static_cast<int64_t>(v);
}

// Microseconds as hours, minutes, seconds and milliseconds, the rest cut off: 3723004000 gives
// 3723004 ms and so 01:02:03.004. Hours are not wrapped at 24.
std::string TimeText(int64_t us) {
    int64_t ms = us / 1000;
    return Format("%02d:%02d:%02d.%03d", static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                  static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
}

} // namespace

// How far a stream has got: what it wrote, or for an encoder (which may hold many frames
// back) what it was given, whichever is later.
int64_t TCustomFFmpeg::OutputTimeUs(const TOutputStream* ost) const {
    // The counters, encoder and muxer state live in the owner. When inputs are joined, the streams
    // of later groups point to the owner of an earlier one and so continue its timeline.
    const TOutputStream* o = ost->owner;
    const int64_t written = o->cur_time_us;
    // A stream that has written nothing counts as infinitely far behind, which makes ChooseOutput
    // serve it first.
    int64_t t = written == AV_NOPTS_VALUE ? INT64_MIN : written;
    // sync_opts is the position after the last frame given to the encoder, in the encoder's time
    // base: 50 at 1/25 means 2000000 us. Subtitles are left out because EmitSubtitle counts frames
    // but does not advance sync_opts.
    if (o->encoding_needed && o->encoder_opened && o->frame_number && o->type != AVMEDIA_TYPE_SUBTITLE)
        t = std::max(t, ff::av_rescale_q(o->sync_opts, o->enc_ctx->time_base, AV_TIME_BASE_Q));
    return t;
}

// ------------------------------------------------------------------------------------
// Initialisation.

int TCustomFFmpeg::TranscodeInit() {
    // The order of the steps below matters. Decoders open before encoders because a subtitle
    // encoder copies the decoder's header, graphs come before the encoders that read their format
    // from the sink, and bitstream filters come before the headers because they change the stream
    // parameters the muxer is given.
    int ret = CheckCopiedStreams();
    if (ret < 0)
        return ret;
    // A file without streams is refused before a decoder is opened or a header written.
    for (std::size_t i = 0; i < outputFiles_.size(); ++i)
        if (!outputFiles_[i]->nb_streams) {
            errorText_ = Format("Output file #%d does not contain any stream", static_cast<int>(i));
            EngineLog(AV_LOG_ERROR, "%s\n", errorText_.c_str());
            return AVERROR(EINVAL);
        }
    if ((ret = OpenDecoders()) < 0)
        return ret;

    // Consumers of the first group.
    active_.clear();
    // active_ holds the streams being produced now, and ist->outputs tells a decoder's frames and
    // packets where to go. When joining, just group 0 is entered here; SwitchJoinGroup clears and
    // refills both lists for the next group.
    for (auto& ostp : outputStreams_) {
        TOutputStream* ost = ostp.get();
        if (join_ && ost->group != 0)
            continue;
        active_.push_back(ost);
        if (ost->ist)
            ost->ist->outputs.push_back(ost);
    }

    // Complex graphs have to stand before the encoders are set up: InitEncoder does not configure
    // filters for a stream with a complex graph, it reads the finished sink.
    for (auto& g : complexGraphs_) {
        ret = ConfigureComplexGraph(*g);
        if (ret < 0) {
            errorText_ = "Error configuring filters.";
            return ret;
        }
    }

    for (auto& ostp : outputStreams_) {
        TOutputStream* ost = ostp.get();
        // Encoder, codec parameters and muxer stream belong to the owner. A stream of a later
        // joined group has a different owner and gets its filters in SwitchJoinGroup.
        if (ost->owner != ost)
            continue;
        ret = 0;
        if (ost->stream_copy)
            ret = ost->ist ? InitStreamCopy(ost) : 0;
        else if (ost->ist || ost->complex)
            ret = InitEncoder(ost);
        if (ret < 0)
            return ret;
    }
    // A separate pass after the encoders, since the chain starts from the codec parameters that
    // InitEncoder or InitStreamCopy has filled in.
    for (auto& ostp : outputStreams_) {
        TOutputStream* ost = ostp.get();
        if (ost->owner == ost && !ost->bsf_names.empty() && (ret = InitBitstreamFilters(ost)) < 0)
            return ret;
    }
    if ((ret = WriteHeaders()) < 0)
        return ret;
    LogStreamMapping();
    return 0;
}

// A copied stream is never decoded: nothing that works on frames can apply to it.
int TCustomFFmpeg::CheckCopiedStreams() {
    // For each copied stream the first conflict found gives the message, and the first stream with
    // a conflict ends initialisation with EINVAL.
    bool videoHook = static_cast<bool>(OnVideoInputHook) || static_cast<bool>(OnVideoOutputHook);
    bool frameHook = static_cast<bool>(OnFrameInputHook) || static_cast<bool>(OnFrameOutputHook);
    bool audioHook = static_cast<bool>(OnAudioInputHook) || static_cast<bool>(OnAudioOutputHook);
    for (auto& ostp : outputStreams_) {
        TOutputStream* ost = ostp.get();
        if (!ost->stream_copy)
            continue;
        const char* msg = nullptr;
        if (ost->type == AVMEDIA_TYPE_VIDEO) {
            if (videoHook)
                msg = "-vcodec copy and VideoHook are incompatible (frames are not decoded)";
            else if (frameHook)
                msg = "-vcodec copy and FrameHook are incompatible (frames are not decoded)";
            else if (hookModulesPresent_)
                msg = "-vcodec copy and -vhook are incompatible (frames are not decoded)";
            else if (previewFlags_)
                msg = "-vcodec copy and PostHooks are incompatible (frames are not decoded)";
        } else if (ost->type == AVMEDIA_TYPE_AUDIO) {
            // A copied audio stream passes with a volume setting of 256; a different value would
            // need decoded samples to work on.
            if (settings_.audio_volume != 256)
                msg = "-acodec copy and -vol are incompatible (frames are not decoded)";
            else if (audioHook)
                msg = "-acodec copy and AudioHook are incompatible (frames are not decoded)";
        }
        if (msg) {
            errorText_ = msg;
            EngineLog(AV_LOG_ERROR, "%s\n", msg);
            return AVERROR(EINVAL);
        }
    }
    return 0;
}

// Creates and opens a decoder for each input stream marked decoding_needed. A failure part of the
// way through returns at once and leaves the contexts opened so far with their streams.
int TCustomFFmpeg::OpenDecoders() {
    for (auto& istp : inputStreams_) {
        TInputStream* ist = istp.get();
        if (!ist->decoding_needed)
            continue;
        if (!ist->dec) {
            errorText_ =
                Format("Decoder (codec %s) not found for input stream #%d:%d",
                       ff::avcodec_get_name(ist->st->codecpar->codec_id), ist->file_index, ist->st->index);
            return AVERROR(EINVAL);
        }
        ist->dec_ctx = ff::avcodec_alloc_context3(ist->dec);
        if (!ist->dec_ctx)
            return AVERROR(ENOMEM);
        ff::avcodec_parameters_to_context(ist->dec_ctx, ist->st->codecpar);
        // Tells the decoder the unit of the packet times. PrepareVideoFrame and PrepareAudioFrame
        // read the frame times that come back in this same stream time base.
        ist->dec_ctx->pkt_timebase = ist->st->time_base;
        // Lets the codec choose its thread count, unless the options already name one.
        if (!ff::av_dict_get(ist->decoder_opts, "threads", nullptr, 0))
            ff::av_dict_set(&ist->decoder_opts, "threads", "auto", 0);
        int ret = ff::avcodec_open2(ist->dec_ctx, ist->dec, &ist->decoder_opts);
        if (ret < 0) {
            errorText_ = Format("Error while opening decoder for input stream #%d:%d : %s", ist->file_index,
                                ist->st->index, FormatError("", ret).c_str());
            return ret;
        }
        // No expected time yet. A first frame that carries no timestamp therefore stays without
        // one, while later ones can continue from the frame before.
        ist->next_pts = AV_NOPTS_VALUE;
    }
    return 0;
}

// Fills the output stream from the input stream without an encoder. The time base set here is a
// wish: the muxer may replace it when the header is written, which is why DoStreamCopy reads
// owner->st->time_base afresh for each packet.
int TCustomFFmpeg::InitStreamCopy(TOutputStream* ost) {
    TInputStream* ist = ost->ist;
    const TOutputFile& of = *outputFiles_[ost->file_index];
    AVCodecParameters* par = ost->st->codecpar;
    int ret = ff::avcodec_parameters_copy(par, ist->st->codecpar);
    if (ret < 0)
        return ret;
    // A tag given for the output wins. Otherwise the source's tag is kept if the container has no
    // tag table, maps that tag to the same codec, or knows no tag for the codec. In the remaining
    // case the tag stays 0 and the muxer picks its own.
    uint32_t tag = ost->codec_tag;
    if (!tag) {
        const AVOutputFormat* fmt = of.ctx->oformat;
        unsigned int t2 = 0;
        if (!fmt->codec_tag || ff::av_codec_get_id(fmt->codec_tag, par->codec_tag) == par->codec_id ||
            !ff::av_codec_get_tag2(fmt->codec_tag, par->codec_id, &t2))
            tag = par->codec_tag;
    }
    par->codec_tag = tag;
    ost->st->time_base = ist->st->time_base;
    // With copy_tb at 0, a video stream counts in frames instead of source ticks: a rate of 25/1
    // gives a time base of 1/25.
    if (settings_.copy_tb == 0 && ist->st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        ost->st->time_base = av_inv_q(ist->st->r_frame_rate);
    ost->st->avg_frame_rate = ist->st->avg_frame_rate;
    ost->st->r_frame_rate = ist->st->r_frame_rate;
    ost->st->sample_aspect_ratio = ist->st->sample_aspect_ratio;
    ost->st->disposition = ist->st->disposition;
    // For these two compressed formats a block_align of 1 describes no real block, so it is reset
    // to 0, meaning unset, before a muxer can write it into a header.
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->block_align == 1 &&
        (par->codec_id == AV_CODEC_ID_MP3 || par->codec_id == AV_CODEC_ID_AC3))
        par->block_align = 0;
    // Turns a display aspect into a pixel aspect. For 16:9 at 720x576 that is 1.7778 * 576 / 720 =
    // 1.4222, or 64/45. Streams of unknown size are skipped, which also avoids a division by zero.
    if (ost->frame_aspect_ratio > 0 && par->width && par->height) {
        AVRational sar = ff::av_d2q(ost->frame_aspect_ratio * par->height / par->width, 255);
        par->sample_aspect_ratio = ost->st->sample_aspect_ratio = sar;
    }
    return 0;
}

// Subtitles keep the decoder's header and the picture size of their source.
void TCustomFFmpeg::SetUpSubtitleEncoder(TOutputStream* ost) {
    AVCodecContext* enc = ost->enc_ctx;
    TInputStream* ist = ost->ist;
    // EmitSubtitle gives its times to this encoder in microseconds, so the time base has to be the
    // matching one.
    enc->time_base = AV_TIME_BASE_Q;
    if (ist->dec_ctx && ist->dec_ctx->subtitle_header) {
        // The extra byte stays zero and ends the header as a C string; the stored size does not
        // count it. If the allocation fails, the encoder is left without a header.
        enc->subtitle_header = static_cast<uint8_t*>(ff::av_mallocz(ist->dec_ctx->subtitle_header_size + 1));
        if (enc->subtitle_header) {
            std::memcpy(enc->subtitle_header, ist->dec_ctx->subtitle_header,
                        static_cast<std::size_t>(ist->dec_ctx->subtitle_header_size));
            enc->subtitle_header_size = ist->dec_ctx->subtitle_header_size;
        }
    }
    enc->width = ist->st->codecpar->width;
    enc->height = ist->st->codecpar->height;
}

// Size, format, aspect and frame rate from the filter graph's end and the options.
int TCustomFFmpeg::SetUpVideoEncoder(TOutputStream* ost) {
    // Runs after the graph is configured and before the encoder is opened. Size and format come
    // from the sink of the last stage, so scaling, cropping and format conversion in the filters
    // are already included.
    AVCodecContext* enc = ost->enc_ctx;
    AVFilterContext* sink = ost->stages.back().sink;
    enc->width = ff::av_buffersink_get_w(sink);
    enc->height = ff::av_buffersink_get_h(sink);
    enc->pix_fmt = static_cast<AVPixelFormat>(ff::av_buffersink_get_format(sink));
    // A requested display aspect overrides what the filters report; the calculation is the one in
    // InitStreamCopy, here with the filtered size.
    if (ost->frame_aspect_ratio > 0)
        enc->sample_aspect_ratio = ff::av_d2q(ost->frame_aspect_ratio * enc->height / enc->width, 255);
    else
        enc->sample_aspect_ratio = ff::av_buffersink_get_sample_aspect_ratio(sink);
    ost->st->sample_aspect_ratio = enc->sample_aspect_ratio;
    // The frame rate is the first known of: the output's own setting, the input's rate, the rate
    // the sink reports, and at last 25 frames a second.
    AVRational fr = ost->frame_rate;
    if (!fr.num && ost->ist)
        fr = ost->ist->framerate;
    if (!fr.num)
        fr = ff::av_buffersink_get_frame_rate(sink);
    if (!fr.num || !fr.den)
        fr = AVRational{25, 1};
    // Some encoders accept a fixed list of rates, so the nearest entry is taken: with 24 and 25 on
    // offer, 24.8 becomes 25. With force_fps the rate is left as asked.
    if (ost->enc && ost->enc->supported_framerates && !ost->force_fps) {
        int idx = ff::av_find_nearest_q_idx(fr, ost->enc->supported_framerates);
        fr = ost->enc->supported_framerates[idx];
    }
    if (ost->enc && ost->enc->id == AV_CODEC_ID_MPEG4) {
        // the standard allows time bases up to 16 bits
        while (fr.num > 65535 || fr.den > 65535)
            ff::av_reduce(&fr.num, &fr.den, fr.num / 2, fr.den / 2, 65535);
    }
    // One tick of the encoder's time base is one frame. DoVideoOut depends on this: it advances
    // sync_opts by 1 for each frame and reads differences in ticks as numbers of frames to repeat
    // or leave out.
    ost->frame_rate = fr;
    enc->framerate = fr;
    enc->time_base = av_inv_q(fr);
    ost->st->avg_frame_rate = fr;
    // A negative top_field_first means no field order was asked for, and the encoder keeps its
    // own.
    if (ost->top_field_first >= 0)
        enc->field_order = ost->top_field_first ? AV_FIELD_TT : AV_FIELD_BB;
    return OpenPassLog(ost);
}

// Two-pass encoding: the first pass writes the statistics the second reads.
int TCustomFFmpeg::OpenPassLog(TOutputStream* ost) {
    // Has to run before avcodec_open2, because an encoder in its second pass reads stats_in while
    // opening. Without a prefix and without a pass flag there is nothing to do.
    AVCodecContext* enc = ost->enc_ctx;
    if (ost->logfile_prefix.empty() && !(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)))
        return 0;
    // The name is made of prefix and stream index, for example ffencoder2pass-0.log. Both passes
    // need the same prefix and the same index to meet in one file.
    std::string prefix = ost->logfile_prefix.empty() ? "ffencoder2pass" : ost->logfile_prefix;
    std::string logName = Format("%s-%d.log", prefix.c_str(), ost->index);
    // The whole file is collected first and then handed over as one zero-terminated string,
    // allocated with av_strdup because the codec context holds libav memory. It is closed before
    // the branch below may truncate a file of the same name.
    if (enc->flags & AV_CODEC_FLAG_PASS2) {
        FILE* f = std::fopen(logName.c_str(), "rb");
        if (!f) {
            errorText_ = Format("Error reading log file '%s' for pass-2 encoding", logName.c_str());
            return AVERROR(EIO);
        }
        std::string stats;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            stats.append(buf, n);
        std::fclose(f);
        enc->stats_in = ff::av_strdup(stats.c_str());
    }
    // Opened here so that a path that cannot be written stops the task at the start and not after
    // the encoding; the handle stays in ost->logfile.
    if (enc->flags & AV_CODEC_FLAG_PASS1) {
        ost->logfile = std::fopen(logName.c_str(), "wb");
        if (!ost->logfile) {
            errorText_ = Format("Cannot write log file '%s' for pass-1 encoding", logName.c_str());
            return AVERROR(EIO);
        }
    }
    return 0;
}

// Takes sample format, rate and layout from the sink of the last stage, so the graph must be
// configured first.
void TCustomFFmpeg::SetUpAudioEncoder(TOutputStream* ost) {
    AVCodecContext* enc = ost->enc_ctx;
    AVFilterContext* sink = ost->stages.back().sink;
    enc->sample_fmt = static_cast<AVSampleFormat>(ff::av_buffersink_get_format(sink));
    enc->sample_rate = ff::av_buffersink_get_sample_rate(sink);
    // A channel layout can own memory, so the old one is released before the sink's is put in its
    // place.
    ff::av_channel_layout_uninit(&enc->ch_layout);
    ff::av_buffersink_get_ch_layout(sink, &enc->ch_layout);
    // One tick is one sample, which lets DoAudioOut add nb_samples directly to a timestamp.
    enc->time_base = AVRational{1, enc->sample_rate};
}

// Prepares the context for its media type, opens the encoder and copies the result to the muxer
// stream. It needs the decoders open and, for a stream from a complex graph, that graph
// configured.
int TCustomFFmpeg::InitEncoder(TOutputStream* ost) {
    AVCodecContext* enc = ost->enc_ctx;
    int ret = 0;
    if (ost->type == AVMEDIA_TYPE_SUBTITLE) {
        SetUpSubtitleEncoder(ost);
    } else {
        // A complex graph was already configured by TranscodeInit; building a simple chain in
        // addition would give the stream a second source.
        ret = ost->complex ? 0 : ConfigureFilters(ost);
        if (ret < 0) {
            if (errorText_.empty())
                errorText_ = "Error configuring filters.";
            EngineLog(AV_LOG_ERROR, "Error configuring filters.\n");
            return ret;
        }
        if (ost->type == AVMEDIA_TYPE_VIDEO)
            ret = SetUpVideoEncoder(ost);
        else
            SetUpAudioEncoder(ost);
        if (ret < 0)
            return ret;
    }
    if (ost->codec_tag)
        enc->codec_tag = ost->codec_tag;
    // Without a thread option MJPEG gets one thread and other encoders choose for themselves.
    if (!ff::av_dict_get(ost->encoder_opts, "threads", nullptr, 0))
        ff::av_dict_set(&ost->encoder_opts, "threads",
                        ost->enc && ost->enc->id == AV_CODEC_ID_MJPEG ? "1" : "auto", 0);
    // avcodec_open2 removes the entries it recognises from the dictionary. Working on a copy keeps
    // ost->encoder_opts whole and leaves exactly the unknown options in opts.
    AVDictionary* opts = nullptr;
    ff::av_dict_copy(&opts, ost->encoder_opts, 0);
    ret = ff::avcodec_open2(enc, ost->enc, &opts);
    if (ret < 0) {
        ff::av_dict_free(&opts);
        errorText_ =
            Format("Error while opening encoder for output stream #%d:%d (%s) - maybe incorrect parameters "
                   "such as bit_rate, rate, width or height. %s",
                   ost->file_index, ost->index, FormatError("", ret).c_str(), HookHint);
        return ret;
    }
    // Set as soon as the encoder is open, ahead of the checks that may still fail. OutputTimeUs,
    // SetSinkFrameSize, EmitSubtitle and FlushEncoders use it to tell whether the encoder can be
    // used.
    ost->encoder_opened = true;
    // An entry left over was not known to the encoder, and a mistyped option ends the task instead
    // of being ignored. The message is built before the dictionary is freed because the key
    // belongs to it.
    if (const AVDictionaryEntry* t = ff::av_dict_get(opts, "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
        std::string msg = Format("Option %s not found.", t->key);
        ff::av_dict_free(&opts);
        errorText_ = msg;
        EngineLog(AV_LOG_FATAL, "%s\n", msg.c_str());
        return AVERROR_OPTION_NOT_FOUND;
    }
    ff::av_dict_free(&opts);
    // Catches a rate given in kbits: 128 would ask for 128 bits a second. It is a warning only,
    // and encoding goes on.
    if (enc->bit_rate && enc->bit_rate < 1000)
        EngineLog(AV_LOG_WARNING,
                  "The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s\n");
    // An encoder's frame_size is known after it has been opened, so the sink can be told no
    // earlier than here.
    SetSinkFrameSize(ost);
    // Copied after opening, because opening can add extradata and adjust fields that the container
    // header needs.
    ret = ff::avcodec_parameters_from_context(ost->st->codecpar, enc);
    if (ret < 0)
        return ret;
    ost->st->time_base = enc->time_base;
    // The stream gets its own copy of the side data, as the encoder context keeps the original. An
    // entry for which no memory is available is left out.
    for (int i = 0; i < enc->nb_coded_side_data; ++i) {
        const AVPacketSideData* sd = &enc->coded_side_data[i];
        uint8_t* dst = ff::av_stream_new_side_data(ost->st, sd->type, sd->size);
        if (dst)
            std::memcpy(dst, sd->data, sd->size);
    }
    return 0;
}

// Builds the chain named in a comma-separated list. For "a,b" the first round takes "a" and sets
// pos to 2; the second finds no comma, takes "b" and sets pos to 4, past the length of 3, which
// ends the loop. Empty names, as in "a,,b", are skipped.
int TCustomFFmpeg::InitBitstreamFilters(TOutputStream* ost) {
    const std::string& names = ost->bsf_names;
    AVCodecParameters* par = ost->st->codecpar;
    AVRational tb = ost->st->time_base;
    std::size_t pos = 0;
    while (pos <= names.size()) {
        std::size_t comma = names.find(',', pos);
        std::string name = names.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        pos = comma == std::string::npos ? names.size() + 1 : comma + 1;
        if (name.empty())
            continue;
        const AVBitStreamFilter* f = ff::av_bsf_get_by_name(name.c_str());
        AVBSFContext* b = nullptr;
        if (!f || ff::av_bsf_alloc(f, &b) < 0) {
            errorText_ = Format("Unknown bitstream filter %s", name.c_str());
            return AVERROR(EINVAL);
        }
        // Input parameters and time base have to be in place before av_bsf_init, which derives the
        // output side from them.
        ff::avcodec_parameters_copy(b->par_in, par);
        b->time_base_in = tb;
        int ret = ff::av_bsf_init(b);
        if (ret < 0) {
            // This filter is not in ost->bsfs yet, so it is freed here. Those already added stay
            // with the stream.
            ff::av_bsf_free(&b);
            errorText_ = Format("Error initializing bitstream filter: %s", name.c_str());
            return ret;
        }
        // The next filter takes what this one puts out. par now points into b, which stays valid
        // because the pointer b is kept in ost->bsfs.
        par = b->par_out;
        tb = b->time_base_out;
        ost->bsfs.push_back(b);
    }
    // The muxer has to describe the packets as they leave the last filter, not as the encoder made
    // them.
    ff::avcodec_parameters_copy(ost->st->codecpar, par);
    ost->st->time_base = tb;
    return 0;
}

// Writes the headers in the order of the files and stops at the first failure, so earlier files
// may already have theirs.
int TCustomFFmpeg::WriteHeaders() {
    for (std::size_t i = 0; i < outputFiles_.size(); ++i) {
        TOutputFile& of = *outputFiles_[i];
        // writeClock_ holds the time at which a call into the muxer began and INT64_MAX while none
        // is running. It is reset before the result is looked at, so that an error return does not
        // leave it set. WritePacket does the same.
        writeClock_ = ff::av_gettime();
        int ret = ff::avformat_write_header(of.ctx, &of.opts);
        writeClock_ = INT64_MAX;
        if (ret < 0) {
            errorText_ =
                Format("Could not write header for output file #%d (incorrect codec parameters ?): %s",
                       static_cast<int>(i), FormatError("", ret).c_str());
            return ret;
        }
        // Set before the option check: the header is out by then, even if an unknown option ends
        // the initialisation.
        of.header_written = true;
        if (const AVDictionaryEntry* t = ff::av_dict_get(of.opts, "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
            errorText_ = Format("Option %s not found.", t->key);
            return AVERROR_OPTION_NOT_FOUND;
        }
    }
    return 0;
}

// Lists which input stream goes to which output stream. Streams fed by a complex graph have no
// single source and are left out. The encoder's name is read from the owner, which is where a
// joined stream's encoder lives.
void TCustomFFmpeg::LogStreamMapping() {
    EngineLog(AV_LOG_INFO, "Stream mapping:\n");
    for (auto& ostp : outputStreams_) {
        TOutputStream* ost = ostp.get();
        if (!ost->ist)
            continue;
        EngineLog(AV_LOG_INFO, "  Stream #%d:%d -> #%d:%d", ost->ist->file_index, ost->ist->st->index,
                  ost->file_index, ost->index);
        if (ost->stream_copy)
            EngineLog(AV_LOG_INFO, " (copy)\n");
        else
            EngineLog(AV_LOG_INFO, " (%s -> %s)\n", ost->ist->dec ? ost->ist->dec->name : "?",
                      ost->owner->enc ? ost->owner->enc->name : "?");
    }
}

// ------------------------------------------------------------------------------------
// Muxing.

void TCustomFFmpeg::WritePacket(TOutputStream* ost, AVPacket* pkt, bool bsf) {
    // Brings the packet's times into an order the muxer accepts, updates the owner's counters and
    // writes it. With bsf set and a chain present, the packet goes through the chain first, and
    // the method calls itself with bsf false for each result, so that the chain is applied once.
    TOutputStream* owner = ost->owner;
    TOutputFile& of = *outputFiles_[owner->file_index];
    AVFormatContext* s = of.ctx;
    AVStream* st = owner->st;
    if (bsf && !owner->bsfs.empty()) {
        // through the chain, one filter after another
        std::vector<AVPacket*> in{ff::av_packet_clone(pkt)};
        // Each round turns the list of packets into the list the next filter receives. A filter
        // may hold a packet back or make several from one, so it is emptied after each send until
        // it has nothing more to give.
        for (AVBSFContext* b : owner->bsfs) {
            std::vector<AVPacket*> out;
            for (AVPacket* p : in) {
                if (ff::av_bsf_send_packet(b, p) < 0)
                    EngineLog(AV_LOG_ERROR,
                              "Error applying bitstream filters to an output packet for stream #%d:%d.\n",
                              owner->file_index, owner->index);
                ff::av_packet_free(&p);
                for (;;) {
                    AVPacket* o = ff::av_packet_alloc();
                    if (ff::av_bsf_receive_packet(b, o) < 0) {
                        ff::av_packet_free(&o);
                        break;
                    }
                    out.push_back(o);
                }
            }
            in = std::move(out);
        }
        for (AVPacket* p : in) {
            WritePacket(ost, p, false);
            ff::av_packet_free(&p);
        }
        // The chain worked on a clone. Emptying the caller's packet here leaves it as a direct
        // write would, so the caller frees its shell in both cases.
        ff::av_packet_unref(pkt);
        return;
    }
    // The encoder threads and the task's thread (copies, subtitles) write to the same muxers.
    std::lock_guard<std::mutex> mux(muxLock_);
    // Containers without timestamps need none of the corrections below.
    if (!(s->oformat->flags & AVFMT_NOTIMESTAMPS)) {
        if (pkt->dts != AV_NOPTS_VALUE && pkt->pts != AV_NOPTS_VALUE && pkt->dts > pkt->pts) {
            EngineLog(AV_LOG_WARNING,
                      "Invalid DTS: %lld PTS: %lld in output stream %d:%d, replacing by guess\n",
                      static_cast<long long>(pkt->dts), static_cast<long long>(pkt->pts), owner->file_index,
                      owner->index);
            // the middle one of pts, dts and the next possible dts
            int64_t next = SatAdd(owner->last_mux_dts, 1);
            // For pts 10, dts 12 and a last written dts of 10, next is 11; the expression gives
            // max(10, min(12, 11)) = 11 for both fields.
            pkt->pts = pkt->dts =
                std::max(std::min(pkt->pts, pkt->dts), std::min(std::max(pkt->pts, pkt->dts), next));
        }
        if (pkt->dts != AV_NOPTS_VALUE && owner->last_mux_dts != AV_NOPTS_VALUE) {
            // The lowest dts still allowed. After 100 it is 101, or 100 for a container that
            // tolerates equal values.
            int64_t max = SatAdd(owner->last_mux_dts, !(s->oformat->flags & AVFMT_TS_NONSTRICT));
            if (pkt->dts < max) {
                int level = owner->type == AVMEDIA_TYPE_VIDEO ? AV_LOG_WARNING : AV_LOG_DEBUG;
                EngineLog(
                    level,
                    "Non-monotonous DTS in output stream %d:%d; previous: %lld, current: %lld; changing to "
                    "%lld. This may result in incorrect timestamps in the output file.\n",
                    owner->file_index, owner->index, static_cast<long long>(owner->last_mux_dts),
                    static_cast<long long>(pkt->dts), static_cast<long long>(max));
                // A pts at or after the old dts is raised where needed so that it does not fall
                // behind the new one: dts 98 and pts 99 with a minimum of 101 both become 101,
                // while a pts of 105 stays. A missing pts is the smallest int64_t, fails the test
                // and remains missing.
                if (pkt->pts >= pkt->dts)
                    pkt->pts = std::max(pkt->pts, max);
                pkt->dts = max;
            }
        }
    }
    if (pkt->dts != AV_NOPTS_VALUE)
        owner->last_mux_dts = pkt->dts;
    int64_t end = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    // cur_time_us is the furthest end of a written packet and does not go back. OutputTimeUs uses
    // it to balance the streams and SwitchJoinGroup to place the next input. It has to be worked
    // out before the write, which takes the packet's contents.
    if (end != AV_NOPTS_VALUE) {
        end = SatAdd(end, pkt->duration);
        int64_t us = ff::av_rescale_q(end, st->time_base, AV_TIME_BASE_Q);
        if (owner->cur_time_us == AV_NOPTS_VALUE || us > owner->cur_time_us)
            owner->cur_time_us = us;
    }
    // The size is added now because av_interleaved_write_frame takes over the data and leaves the
    // packet blank.
    owner->data_size += pkt->size;
    owner->packets_written++;
    pkt->stream_index = owner->index;
    writeClock_ = ff::av_gettime();
    int ret = ff::av_interleaved_write_frame(s, pkt);
    writeClock_ = INT64_MAX;
    if (ret < 0) {
        // A write broken off by a requested stop is an expected end and not reported as an error.
        if (stopRequested_ && ret == AVERROR_EXIT)
            return;
        std::string msg = FormatError("av_interleaved_write_frame()", ret);
        EngineLog(AV_LOG_ERROR, "%s\n", msg.c_str());
        ThreadFail(msg);
    }
}

// Marks the owner, so joined streams that share it stop as well. With the shortest setting the
// remaining streams of the file end too. The encoder is not closed by this: FlushEncoders still
// fetches the frames it holds back.
void TCustomFFmpeg::FinishOutputStream(TOutputStream* ost) {
    TOutputStream* owner = ost->owner;
    EngineLog(AV_LOG_VERBOSE, "Output stream #%d:%d finished\n", owner->file_index, owner->index);
    owner->finished = true;
    TOutputFile& of = *outputFiles_[owner->file_index];
    if (of.shortest)
        for (int i = 0; i < of.nb_streams; ++i)
            outputStreams_[of.ost_index + i]->finished = true;
}

// Passes a packet to the output undecoded. Skipping what lies before the start comes first, then
// the limits that finish the stream, then the conversion of the times to the output's time base
// with the file's start taken off.
void TCustomFFmpeg::DoStreamCopy(TInputStream* ist, TOutputStream* ost, const AVPacket* pkt) {
    TOutputStream* owner = ost->owner;
    TOutputFile& of = *outputFiles_[owner->file_index];
    const TInputFile& f = *inputFiles_[ist->file_index];
    // The packet's place in time is its dts, else its pts, else the end of the last packet that
    // had a dts. If none is known, the tests against start and limits below are passed over.
    int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    int64_t ist_us =
        ts == AV_NOPTS_VALUE ? ist->next_dts : ff::av_rescale_q(ts, ist->st->time_base, AV_TIME_BASE_Q);
    int64_t ofStart = of.start_time == AV_NOPTS_VALUE ? 0 : of.start_time;
    // The first packet written has to be a key frame, since a decoder can do nothing with frames
    // that refer to earlier, absent ones. copy_initial_nonkeyframes lifts this.
    if (!owner->frame_number && !(pkt->flags & AV_PKT_FLAG_KEY) && !owner->copy_initial_nonkeyframes)
        return;
    // Applies until the first packet is written. From then on packets are taken even if their time
    // falls before the start, and copy_prior_start takes them from the beginning.
    if (!owner->frame_number && of.start_time != AV_NOPTS_VALUE && ist_us != AV_NOPTS_VALUE &&
        ist_us < of.start_time && !owner->copy_prior_start)
        return;
    // The limit is measured from the start: a start at 5 s with a length of 10 s ends the stream
    // at the first packet at 15 s or later.
    if (of.recording_time != INT64_MAX && ist_us != AV_NOPTS_VALUE &&
        ist_us >= SatAdd(of.recording_time, ofStart)) {
        FinishOutputStream(ost);
        return;
    }
    // The input's own limit is counted from join_shift, because the times of a joined input were
    // moved by that amount.
    if (f.recording_time != INT64_MAX && ist_us != AV_NOPTS_VALUE &&
        ist_us >= SatAdd(f.recording_time, f.join_shift)) {
        FinishOutputStream(ost);
        return;
    }
    if (owner->frame_number >= owner->max_frames) {
        FinishOutputStream(ost);
        return;
    }
    // The same packet may be copied to further outputs and is released by ProcessInput, so the
    // changes to times and stream index are made on a clone.
    AVPacket* opkt = ff::av_packet_clone(pkt);
    if (!opkt)
        Fail("Out of memory");
    AVRational otb = owner->st->time_base;
    int64_t startTb = ff::av_rescale_q(ofStart, AV_TIME_BASE_Q, otb);
    opkt->pts = pkt->pts != AV_NOPTS_VALUE
                    ? SatSub(ff::av_rescale_q(pkt->pts, ist->st->time_base, otb), startTb)
                    : AV_NOPTS_VALUE;
    // A missing dts is filled in from the expected input position, whereas a missing pts stays
    // missing. Both have the start subtracted, so the output begins near zero.
    opkt->dts = pkt->dts == AV_NOPTS_VALUE ? ff::av_rescale_q(ist->next_dts, AV_TIME_BASE_Q, otb)
                                           : ff::av_rescale_q(pkt->dts, ist->st->time_base, otb);
    opkt->dts = SatSub(opkt->dts, startTb);
    opkt->duration = ff::av_rescale_q(pkt->duration, ist->st->time_base, otb);
    opkt->time_base = otb;
    owner->frame_number++;
    WritePacket(ost, opkt);
    ff::av_packet_free(&opkt);
}

// ------------------------------------------------------------------------------------
// Encoding.

void TCustomFFmpeg::DoVideoOut(TOutputStream* ost, AVFrame* frame) {
    // Decides how often a filtered picture is encoded: not at all, once or several times.
    // owner->sync_opts is the number of the next frame slot, sync_ipts the slot where this picture
    // belongs by its own time. The gap between them, judged by the sync method, gives nb_frames.
    TOutputStream* owner = ost->owner;
    AVCodecContext* enc = owner->enc_ctx;
    TOutputFile& of = *outputFiles_[owner->file_index];
    AVRational ftb = ff::av_buffersink_get_time_base(ost->stages.back().sink);
    int64_t start = of.start_time == AV_NOPTS_VALUE ? 0 : of.start_time;
    double sync_ipts = 0;
    // Converts the filter's time to encoder frames as a double, because the fraction matters
    // below. With pts 7200 at 1/90000 and an encoder at 25 frames a second, 0.08 s becomes slot
    // 2.0, less the file's start. A picture without a time takes the next free slot.
    if (frame->pts != AV_NOPTS_VALUE)
        sync_ipts = static_cast<double>(frame->pts) * av_q2d(ftb) / av_q2d(enc->time_base) -
                    static_cast<double>(start) / AV_TIME_BASE / av_q2d(enc->time_base);
    else
        sync_ipts = static_cast<double>(owner->sync_opts);
    // The automatic choice: a constant rate for containers that need one, variable where the
    // container allows it, and untouched times where it stores none. For avi the variable method
    // is set regardless of the flags.
    int vsync = settings_.video_sync_method;
    if (vsync == -1) {
        const AVOutputFormat* f = of.ctx->oformat;
        vsync = (f->flags & AVFMT_VARIABLE_FPS)
                    ? ((f->flags & AVFMT_NOTIMESTAMPS) ? VSYNC_PASSTHROUGH : VSYNC_VFR)
                    : VSYNC_CFR;
        if (std::strcmp(f->name, "avi") == 0)
            vsync = VSYNC_VFR;
    }
    double duration = 1.0;
    // Measures from the next free slot to the end of this picture, taken as one frame long. A
    // picture exactly on time gives 1.0, a late one less and one after a gap more.
    double delta = sync_ipts - static_cast<double>(owner->sync_opts) + duration;
    int64_t nb_frames = 1;
    switch (vsync) {
    case VSYNC_CFR:
        // Slots are filled without gaps. With slot 7 next and a picture for slot 10, delta is 4
        // and the picture fills slots 7 to 10. With slot 8 next and a picture for slot 5, delta is
        // -2 and it is dropped. Differences of about a frame are tolerated, so jitter causes
        // neither.
        if (delta < -1.1)
            nb_frames = 0;
        else if (delta > 1.1)
            nb_frames = std::lrint(delta);
        break;
    case VSYNC_VFR:
        // Gaps stay gaps: sync_opts jumps to the picture's rounded place and nothing is repeated.
        // A picture well behind is dropped, and one between the two limits goes into the next
        // slot.
        if (delta <= -0.6)
            nb_frames = 0;
        else if (delta > 0.6)
            owner->sync_opts = std::llrint(sync_ipts);
        break;
    case VSYNC_DROP:
    case VSYNC_PASSTHROUGH:
        // Each picture keeps its own rounded time, with none repeated or dropped for its timing.
        owner->sync_opts = std::llrint(sync_ipts);
        break;
    default:
        break;
    }
    // Repeats must not exceed the frame limit: with 98 of 100 frames done, a result of 5 is cut to
    // 2. Once the limit is reached this gives 0 and the branch below finishes the stream.
    nb_frames = std::min(nb_frames, owner->max_frames - owner->frame_number);
    if (nb_frames <= 0) {
        owner->nb_drop++;
        EngineLog(AV_LOG_VERBOSE, "*** drop!\n");
        if (owner->frame_number >= owner->max_frames)
            FinishOutputStream(ost);
        return;
    }
    if (nb_frames > 1) {
        owner->nb_dup += nb_frames - 1;
        EngineLog(AV_LOG_VERBOSE, "*** %lld dup!\n", static_cast<long long>(nb_frames - 1));
    }
    // A long gap may ask for a great many repeats, so a requested stop is looked at before each
    // one.
    for (int64_t i = 0; i < nb_frames && !stopRequested_; ++i) {
        // The trim ends the input at the output's length; a rate change may still repeat
        // frames past it.
        if (of.recording_time != INT64_MAX &&
            ff::av_compare_ts(owner->sync_opts, enc->time_base, of.recording_time, AV_TIME_BASE_Q) >= 0) {
            FinishOutputStream(ost);
            return;
        }
        // Post-processing runs for each repeat and not once per picture, so its work is multiplied
        // by nb_frames.
        AVFrame* pic = PostProcessVideoFrame(ost, frame);
        pic->pts = owner->sync_opts;
        pic->pict_type = AV_PICTURE_TYPE_NONE;
        if (owner->top_field_first >= 0) {
            pic->top_field_first = owner->top_field_first;
            pic->interlaced_frame = 1;
        }
        // Converts a quantiser to the encoder's lambda scale, where FF_QP2LAMBDA is 118: a qscale
        // of 5 gives 590. A negative qscale means none was set.
        pic->quality = owner->qscale >= 0 ? static_cast<int>(FF_QP2LAMBDA * owner->qscale) : 0;
        // The list of times, in microseconds, is walked once with an index and so must be
        // ascending. With 0 and 2000000 at 25 frames a second, frames 0 and 50 become key frames.
        // One entry is used up per frame, so two close entries mark two frames in a row.
        if (owner->forced_kf_index < owner->forced_kf_times.size() &&
            ff::av_rescale_q(owner->sync_opts, enc->time_base, AV_TIME_BASE_Q) >=
                owner->forced_kf_times[owner->forced_kf_index]) {
            pic->pict_type = AV_PICTURE_TYPE_I;
            pic->key_frame = 1;
            owner->forced_kf_index++;
        }
        SubmitFrame(ost, pic);
        owner->sync_opts++;
        owner->frame_number++;
    }
    // Ends the stream right after its last allowed frame, without waiting for another picture to
    // arrive.
    if (owner->frame_number >= owner->max_frames)
        FinishOutputStream(ost);
}

// Converts the frame's time to samples counted from the file's start, keeps it from falling behind
// what was already given, lets the hook see the samples and submits the frame.
void TCustomFFmpeg::DoAudioOut(TOutputStream* ost, AVFrame* frame) {
    TOutputStream* owner = ost->owner;
    AVCodecContext* enc = owner->enc_ctx;
    TOutputFile& of = *outputFiles_[owner->file_index];
    AVRational ftb = ff::av_buffersink_get_time_base(ost->stages.back().sink);
    int64_t start = of.start_time == AV_NOPTS_VALUE ? 0 : of.start_time;
    if (frame->pts != AV_NOPTS_VALUE)
        frame->pts = SatSub(ff::av_rescale_q(frame->pts, ftb, enc->time_base),
                            ff::av_rescale_q(start, AV_TIME_BASE_Q, enc->time_base));
    else
        frame->pts = owner->sync_opts;
    // The limit counts audio frames as they leave the sink, not samples.
    if (owner->frame_number >= owner->max_frames) {
        FinishOutputStream(ost);
        return;
    }
    // Keep the timeline without holes or overlaps the encoders would reject.
    if (owner->frame_number && frame->pts < owner->sync_opts)
        frame->pts = owner->sync_opts;
    // The position after this frame, in samples: a frame at 1024 with 1024 samples sets 2048. The
    // next frame is checked against it, and SwitchJoinGroup reads it as the end of the group.
    owner->sync_opts = SatAdd(frame->pts, frame->nb_samples);
    if (OnAudioOutputHook) {
        TAudioHookData d;
        d.StreamIndex = owner->index;
        d.SampleFormat = frame->format;
        d.Channels = frame->ch_layout.nb_channels;
        d.SampleRate = frame->sample_rate;
        // The size in bytes over the channels together: 2 channels of 1024 float samples make 2 *
        // 1024 * 4 = 8192.
        d.Size = frame->ch_layout.nb_channels * frame->nb_samples *
                 ff::av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format));
        d.PTS = ff::av_rescale_q(frame->pts, enc->time_base, AV_TIME_BASE_Q);
        // The frame's own plane pointers: one per channel in a planar format, a single one when
        // samples are interleaved. The hook runs before the frame is submitted to the encoder.
        d.Samples = frame->extended_data;
        OnAudioOutputHook(d);
    }
    SubmitFrame(ost, frame);
    owner->frame_number++;
}

// ------------------------------------------------------------------------------------
// Decoding and filtering.

int TCustomFFmpeg::ReapFilters(TOutputStream* ost, bool flush) {
    // Pulls frames from the end of a stream's graph and hands them to DoVideoOut or DoAudioOut. It
    // returns 0 when the graph has nothing for now, has ended or was not built, and a negative
    // code for a real error.
    if (!ost->filter_configured || ost->stages.empty())
        return 0;
    AVFilterContext* sink = ost->stages.back().sink;
    AVFrame* f = filteredFrame_;
    // A filter may give frames without end (loop, zoompan, atempo chains): pull only while the
    // stream wants them and no stop was asked for.
    while (!ost->owner->finished && !stopRequested_) {
        // The first request takes just what already lies in the sink, without making the graph
        // work for more.
        int ret = ff::av_buffersink_get_frame_flags(sink, f, AV_BUFFERSINK_FLAG_NO_REQUEST);
        // A trim that reached -t tells its end only when asked: an endless input (wave
        // input, a live stream) would otherwise be read forever.
        if (ret == AVERROR(EAGAIN))
            ret = ff::av_buffersink_get_frame_flags(sink, f, 0);
        if (ret == AVERROR(EAGAIN))
            return 0;
        if (ret == AVERROR_EOF) {
            (void)flush;
            // The end of the graph ends the stream, except while joining: there the owner must
            // stay open for the next input, so only the last group may finish it.
            if (!ost->owner->finished && (!join_ || ost->group == static_cast<int>(inputFiles_.size()) - 1))
                FinishOutputStream(ost);
            return 0;
        }
        if (ret < 0)
            return ret;
        if (ost->type == AVMEDIA_TYPE_VIDEO)
            DoVideoOut(ost, f);
        else
            DoAudioOut(ost, f);
        // filteredFrame_ is reused for each pull, so its buffers have to be released before the
        // next one.
        ff::av_frame_unref(f);
        Report(false); // one packet may give frames for a long time
    }
    return 0;
}

// Gives a decoded frame, or null for the end of the stream, to the simple chains of ist and to the
// complex graphs it feeds, then collects what they produce. The frame still belongs to the caller
// afterwards.
int TCustomFFmpeg::SendFrameToFilters(TInputStream* ist, AVFrame* frame) {
    // A frame unlike those a graph was built for (a new rate, layout, size or format mid-stream)
    // has the graph built again for it, keeping what the encoder was opened with.
    const bool follow = frame && ist->reinit_filters != 0;
    TFrameParams params;
    if (follow)
        params = FrameParamsOf(frame, ist->st->codecpar->codec_type);
    for (TOutputStream* ost : ist->outputs) {
        if (ost->stream_copy || ost->type == AVMEDIA_TYPE_SUBTITLE || !ost->filter_configured ||
            ost->owner->finished)
            continue;
        // The comparison and any rebuild come before the frame is pushed, since a buffer source
        // accepts frames of the kind it was set up for.
        if (follow && ost->filter_in.Differs(params)) {
            int ret = RebuildFilters(ost, params);
            if (ret < 0)
                return ret;
            // Emptying the old graph during the rebuild may have brought the stream to its limit.
            if (ost->owner->finished)
                continue;
        }
        int ret = PushToStages(ost, frame, 0);
        // AVERROR_EOF means the graph wants no more input, for example after a trim. That is no
        // failure; ReapFilters then sees the end at the sink.
        if (ret < 0 && ret != AVERROR_EOF) {
            EngineLog(AV_LOG_ERROR, "Failed to inject frame into filter network: %s\n",
                      FormatError("", ret).c_str());
            return ret;
        }
        ret = ReapFilters(ost, frame == nullptr);
        if (ret < 0)
            return ret;
    }
    for (auto& g : complexGraphs_) {
        // The graph's inputs are looked at together before one is fed. A stream that feeds two
        // inputs of one graph thus causes one rebuild, not two.
        bool fed = false;
        bool rebuild = false;
        for (auto& in : g->ins)
            if (follow && in.ist == ist && in.src && in.params.Differs(params))
                rebuild = true;
        if (rebuild) {
            int ret = RebuildComplexGraph(*g, ist, params);
            if (ret < 0)
                return ret;
        }
        for (auto& in : g->ins)
            if (in.ist == ist && in.src) {
                // KEEP_REF makes the source take its own reference, as the same frame may go to
                // several inputs and graphs and is released by the decoding side.
                int ret = ff::av_buffersrc_add_frame_flags(in.src, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
                if (ret < 0 && ret != AVERROR_EOF)
                    return ret;
                fed = true;
            }
        // Outputs are read once the matching inputs have been fed, because a filter with several
        // inputs may need them together before it gives a frame.
        if (fed)
            for (auto& out : g->outs)
                if (out.ost && !out.ost->owner->finished) {
                    int ret = ReapFilters(out.ost, frame == nullptr);
                    if (ret < 0)
                        return ret;
                }
    }
    return 0;
}

int TCustomFFmpeg::RebuildFilters(TOutputStream* ost, const TFrameParams& params) {
    EngineLog(AV_LOG_INFO,
              "Input stream #%d:%d changed (%s): reconfiguring the filters of output stream #%d:%d\n",
              ost->ist->file_index, ost->ist->st->index, FrameParamsText(params).c_str(), ost->file_index,
              ost->index);
    int ret = ReapFilters(ost, true); // what the old graph has ready
    if (ret < 0 || ost->owner->finished)
        return ret;
    // Stored before the graph is configured, and it also keeps the next frame of the same kind
    // from being taken for another change.
    ost->filter_in = params;
    ret = ConfigureFilters(ost);
    if (ret < 0) {
        EngineLog(AV_LOG_ERROR, "Error reconfiguring filters for output stream #%d:%d\n", ost->file_index,
                  ost->index);
        return ret;
    }
    // The new sink knows nothing of the frame size given to the old one.
    SetSinkFrameSize(ost);
    return 0;
}

int TCustomFFmpeg::RebuildComplexGraph(TComplexGraph& g, TInputStream* ist, const TFrameParams& params) {
    EngineLog(AV_LOG_INFO, "Input stream #%d:%d changed (%s): reconfiguring the filter graph %s\n",
              ist->file_index, ist->st->index, FrameParamsText(params).c_str(), g.desc.c_str());
    // Rebuilding replaces the sinks of the whole graph, so finished frames are fetched from each
    // unfinished output first, not just from those that depend on the changed stream.
    for (auto& out : g.outs)
        if (out.ost && !out.ost->owner->finished) {
            int ret = ReapFilters(out.ost, true);
            if (ret < 0)
                return ret;
        }
    // Inputs fed by other streams keep their parameters; one stream may feed several inputs, so
    // the loop does not stop at the first match.
    for (auto& in : g.ins)
        if (in.ist == ist)
            in.params = params;
    int ret = ConfigureComplexGraph(g);
    if (ret < 0)
        return ret;
    for (auto& out : g.outs)
        if (out.ost)
            SetSinkFrameSize(out.ost);
    return 0;
}

// An audio encoder that takes frames of one size gets them so from its sink.
void TCustomFFmpeg::SetSinkFrameSize(TOutputStream* ost) {
    // An encoder such as AAC takes 1024 samples at a time while filters give frames of other
    // lengths; the sink then regroups them. Nothing is set for an encoder not yet open, with a
    // frame_size of 0, or able to take variable sizes.
    TOutputStream* owner = ost->owner;
    if (ost->type == AVMEDIA_TYPE_AUDIO && owner->enc && owner->enc_ctx && owner->encoder_opened &&
        owner->enc_ctx->frame_size && !(owner->enc->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) &&
        !ost->stages.empty())
        ff::av_buffersink_set_frame_size(ost->stages.back().sink,
                                         static_cast<unsigned>(owner->enc_ctx->frame_size));
}

// A decoding error is logged and the stream goes on, unless -xerror is set.
void TCustomFFmpeg::DecodeError(TInputStream* ist, int ret) {
    EngineLog(AV_LOG_WARNING, "Error while decoding stream #%d:%d: %s\n", ist->file_index, ist->st->index,
              FormatError("", ret).c_str());
    if (settings_.exit_on_error)
        ThreadFail(FormatError(inputFiles_[ist->file_index]->fileName, ret));
}

// A packet (null with eof: the end) for the decoder of ist, on its thread when it has one.
int TCustomFFmpeg::Decode(TInputStream* ist, AVPacket* pkt, bool eof) {
    if (TDecoderThread* t = DecoderThreadOf(ist))
        return SendToDecoder(*t, pkt, eof);
    return DecodeAndDrain(ist, pkt, eof);
}

// Sends a packet (or, at the end, nothing) to the decoder and hands every frame it gives
// back to the filters; at the end of the stream the filter sources it feeds are closed.
int TCustomFFmpeg::DecodeAndDrain(TInputStream* ist, AVPacket* pkt, bool eof) {
    AVCodecContext* dec = ist->dec_ctx;
    // A null packet tells the decoder that no more will come and makes it give up the frames it
    // holds back. AVERROR_EOF here means it was told before, which is no error. After a failed
    // send the loop below still runs, since earlier frames may be waiting.
    int ret = ff::avcodec_send_packet(dec, eof ? nullptr : pkt);
    if (ret < 0 && ret != AVERROR_EOF)
        DecodeError(ist, ret);
    AVFrame* frame = decodedFrame_;
    // The loop ends in three ways: the decoder wants another packet (return 0), it is fully
    // drained (break), or memory ran out or the filters failed (return the error). Other decoding
    // errors are reported and the next frame is tried.
    for (;;) {
        ret = ff::avcodec_receive_frame(dec, frame);
        if (ret == AVERROR(EAGAIN))
            return 0;
        if (ret == AVERROR_EOF)
            break;
        if (ret < 0) {
            DecodeError(ist, ret);
            if (ret == AVERROR(ENOMEM))
                return ret;
            continue;
        }
        ret = TakeDecodedFrame(ist, frame, static_cast<int>(dec->frame_number));
        ff::av_frame_unref(frame);
        if (ret < 0)
            return ret;
    }
    // Reached just at the end of the stream. The reset takes the decoder out of its drained state,
    // and the null frame may go to the filters because the last real frame has gone there already.
    ff::avcodec_flush_buffers(dec);
    return SendFrameToFilters(ist, nullptr);
}

// A decoded frame (the decoder's count of frames given so far in frames) into the filters.
int TCustomFFmpeg::TakeDecodedFrame(TInputStream* ist, AVFrame* frame, int frames) {
    const bool video = ist->st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    bool keep = video ? PrepareVideoFrame(ist, frame, frames) : PrepareAudioFrame(ist, frame);
    // A frame that is left out counts as handled, so the stream goes on.
    return keep ? SendFrameToFilters(ist, frame) : 0;
}

// The frame's time (stream time base) and the input hooks.
bool TCustomFFmpeg::PrepareVideoFrame(TInputStream* ist, AVFrame* frame, int frames) {
    // Takes the decoder's best guess at the time, or the time expected after the previous frame,
    // and notes where the next frame should begin.
    int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        pts = ist->next_pts;
    frame->pts = pts;
    if (pts != AV_NOPTS_VALUE) {
        // The expected distance is the packet's duration, else one frame at the input's rate, else
        // a single tick. At 25 frames a second and 1/90000 that is 3600. At least 1 is added, so
        // that guessed times keep moving forward.
        int64_t dur = frame->pkt_duration;
        if (dur <= 0 && ist->framerate.num)
            dur = ff::av_rescale_q(1, av_inv_q(ist->framerate), ist->st->time_base);
        ist->next_pts = SatAdd(pts, std::max<int64_t>(dur, 1));
    }
    PreProcessVideoFrame(ist, frame, frames);
    return true;
}

// The frame's time in samples and the audio input hook. False: the frame is left out.
bool TCustomFFmpeg::PrepareAudioFrame(TInputStream* ist, AVFrame* frame) {
    // A rate of zero or less could not form the time base 1/rate used below.
    if (frame->sample_rate <= 0)
        return false;
    AVRational tb{1, frame->sample_rate};
    if (frame->sample_rate != ist->last_sample_rate) {
        // the rescaling carries its remainder in samples of the old rate
        ist->filter_in_rescale_delta_last = AV_NOPTS_VALUE;
        ist->last_sample_rate = frame->sample_rate;
    }
    if (frame->pts != AV_NOPTS_VALUE || frame->best_effort_timestamp != AV_NOPTS_VALUE) {
        int64_t p =
            frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        // Converts to samples without the jitter of a coarse time base. At 44100 Hz, frames of
        // 1024 samples stamped 0, 23 and 46 ms would convert to 0, 1014 and 2029; while the stamps
        // agree within rounding, the running count gives 0, 1024 and 2048 instead.
        frame->pts = ff::av_rescale_delta(ist->st->time_base, p, tb, frame->nb_samples,
                                          &ist->filter_in_rescale_delta_last, tb);
    } else if (ist->next_pts != AV_NOPTS_VALUE) {
        frame->pts = ist->next_pts;
    }
    // For audio next_pts counts samples, unlike video, where it is in the stream's time base. A
    // frame without a time continues from it.
    if (frame->pts != AV_NOPTS_VALUE)
        ist->next_pts = SatAdd(frame->pts, frame->nb_samples);
    if (OnAudioInputHook) {
        TAudioHookData d;
        d.StreamIndex = ist->st->index;
        d.SampleFormat = frame->format;
        d.Channels = frame->ch_layout.nb_channels;
        d.SampleRate = frame->sample_rate;
        d.Size = d.Channels * frame->nb_samples *
                 ff::av_get_bytes_per_sample(static_cast<AVSampleFormat>(d.SampleFormat));
        // The hook has no way here to see a missing time: it receives 0 in that case.
        d.PTS = frame->pts == AV_NOPTS_VALUE ? 0 : ff::av_rescale_q(frame->pts, tb, AV_TIME_BASE_Q);
        d.Samples = frame->extended_data;
        OnAudioInputHook(d);
    }
    return true;
}

namespace {

// Frees a decoded subtitle however the scope is left.
struct TSubtitleRelease {
    // Set to null once the subtitle has been handed on; the destructor then frees nothing.
    AVSubtitle* sub;
    ~TSubtitleRelease() {
        if (sub)
            ff::avsubtitle_free(sub);
    }
};

} // namespace

// Subtitles use the older single-call interface and are decoded by the caller itself, not through
// Decode. A packet that fails or gives no subtitle is passed over with 0, so the stream goes on.
int TCustomFFmpeg::DecodeSubtitle(TInputStream* ist, AVPacket* pkt) {
    AVSubtitle sub{};
    int got = 0;
    int ret = ff::avcodec_decode_subtitle2(ist->dec_ctx, &sub, &got, pkt);
    if (ret < 0 || !got)
        return 0;
    TSubtitleRelease release{&sub};
    int64_t pts = pkt->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE
                                             : ff::av_rescale_q(pkt->pts, ist->st->time_base, AV_TIME_BASE_Q);
    if (ist->fix_sub_duration && pts != AV_NOPTS_VALUE) {
        // Each subtitle is held until the next one: it ends at the latest where that one begins.
        if (ist->held_sub_valid) {
            // The held subtitle is freed when this block ends, after it was emitted and before
            // held_sub receives the new one below.
            TSubtitleRelease held{&ist->held_sub};
            ist->held_sub_valid = false;
            // The distance between the two beginnings, in milliseconds. Held at 1000000 us with
            // the next at 3500000, end is 2500: a display time of 4000 is cut to 2500, one of 2000
            // stays. At 0 or less the held subtitle has no time to show and is dropped.
            int64_t end = ff::av_rescale(pts - ist->held_sub_pts, 1000, AV_TIME_BASE);
            if (end < static_cast<int64_t>(ist->held_sub.end_display_time)) {
                EngineLog(AV_LOG_DEBUG, "Subtitle duration reduced from %u to %lld%s\n",
                          ist->held_sub.end_display_time, static_cast<long long>(end),
                          end <= 0 ? ", dropping it" : "");
                ist->held_sub.end_display_time = end > 0 ? static_cast<uint32_t>(end) : 0;
            }
            if (end > 0)
                EmitSubtitle(ist, ist->held_sub, ist->held_sub_pts);
        }
        // Copies the structure but not the rectangles it points to, so held_sub now owns them.
        // Clearing release.sub below prevents a second free.
        ist->held_sub = sub;
        ist->held_sub_pts = pts;
        ist->held_sub_valid = true;
        release.sub = nullptr; // now held
        return 0;
    }
    EmitSubtitle(ist, sub, pts);
    return 0;
}

// The subtitle held for -fix_sub_duration, at the end of its stream: nothing follows it, so
// it keeps its own duration.
void TCustomFFmpeg::FlushHeldSubtitle(TInputStream* ist) {
    if (!ist->held_sub_valid)
        return;
    ist->held_sub_valid = false;
    TSubtitleRelease held{&ist->held_sub};
    EmitSubtitle(ist, ist->held_sub, ist->held_sub_pts);
}

// Encodes one subtitle for each open subtitle output of this input and writes the packet. The
// caller keeps ownership of sub.
void TCustomFFmpeg::EmitSubtitle(TInputStream* ist, AVSubtitle& sub, int64_t pts) {
    for (TOutputStream* ost : ist->outputs) {
        TOutputStream* owner = ost->owner;
        if (ost->stream_copy || owner->type != AVMEDIA_TYPE_SUBTITLE || owner->finished ||
            !owner->encoder_opened)
            continue;
        if (pts == AV_NOPTS_VALUE) {
            if (settings_.exit_on_error)
                Fail("Subtitle packets must have a pts");
            EngineLog(AV_LOG_ERROR, "Subtitle packets must have a pts\n");
            continue;
        }
        TOutputFile& of = *outputFiles_[owner->file_index];
        int64_t start = of.start_time == AV_NOPTS_VALUE ? 0 : of.start_time;
        int64_t subPts = pts - start;
        // A subtitle that begins before the output's start is left out whole, even if it would
        // still be showing at the start.
        if (subPts < 0)
            continue;
        if (of.recording_time != INT64_MAX && subPts >= of.recording_time)
            continue;
        // Each output changes the times on its own copy of the structure, so the next output
        // starts from the original values. The rectangles are shared, not copied.
        AVSubtitle s = sub;
        // The delay before display moves into the pts, so that the display starts at 0: a subtitle
        // at 10 s shown from 500 to 3000 ms becomes one at 10.5 s shown from 0 to 2500 ms.
        s.pts = subPts + ff::av_rescale_q(s.start_display_time, AVRational{1, 1000}, AV_TIME_BASE_Q);
        s.end_display_time -= s.start_display_time;
        s.start_display_time = 0;
        constexpr int kMax = 1024 * 1024;
        std::vector<uint8_t> buf(kMax);
        int size = ff::avcodec_encode_subtitle(owner->enc_ctx, buf.data(), kMax, &s);
        if (size < 0)
            Fail("Subtitle encoding failed");
        AVPacket* opkt = ff::av_packet_alloc();
        ff::av_new_packet(opkt, size);
        std::memcpy(opkt->data, buf.data(), static_cast<std::size_t>(size));
        // Subtitles are not reordered, so decoding and display time are the same.
        opkt->pts = opkt->dts = ff::av_rescale_q(s.pts, AV_TIME_BASE_Q, owner->st->time_base);
        opkt->duration = ff::av_rescale_q(s.end_display_time, AVRational{1, 1000}, owner->st->time_base);
        owner->frame_number++;
        WritePacket(ost, opkt);
        ff::av_packet_free(&opkt);
    }
}

// Sends one packet, or with eof the end of the stream, to the decoder and to the streams that copy
// it. With eof set pkt may be null, and the code on that path does not read it.
int TCustomFFmpeg::ProcessPacket(TInputStream* ist, AVPacket* pkt, bool eof) {
    if (!eof && pkt->dts != AV_NOPTS_VALUE) {
        // next_dts is the end of this packet in microseconds: a dts of 1 s with a duration of 40
        // ms gives 1040000. It paces the reading, reveals jumps in the timestamps and stands in
        // for a missing dts when copying.
        int64_t dts = ff::av_rescale_q(pkt->dts, ist->st->time_base, AV_TIME_BASE_Q);
        ist->next_dts = SatAdd(dts, ff::av_rescale_q(pkt->duration, ist->st->time_base, AV_TIME_BASE_Q));
    }
    int ret = 0;
    // Once the end was sent the decoder is left alone, so a second end from FlushAll cannot reach
    // it.
    if (ist->decoding_needed && ist->dec_ctx && !ist->eof_sent) {
        switch (ist->st->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
        case AVMEDIA_TYPE_AUDIO:
            ret = Decode(ist, pkt, eof);
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            if (!eof)
                ret = DecodeSubtitle(ist, pkt);
            else
                FlushHeldSubtitle(ist);
            break;
        default:
            break;
        }
        if (eof)
            ist->eof_sent = true;
    }
    if (eof) {
        // Copied streams and subtitles have no filter sink to announce the end, so they are
        // finished here; the others finish in ReapFilters. While joining, only the last group may
        // end its owner.
        for (TOutputStream* ost : ist->outputs)
            if ((ost->stream_copy || ost->type == AVMEDIA_TYPE_SUBTITLE) &&
                (!join_ || ost->group == static_cast<int>(inputFiles_.size()) - 1))
                FinishOutputStream(ost);
        return ret;
    }
    for (TOutputStream* ost : ist->outputs)
        if (ost->stream_copy && !ost->owner->finished)
            DoStreamCopy(ist, ost, pkt);
    return ret;
}

// ------------------------------------------------------------------------------------
// Reading and the loop.

// The input to read for ost: its source's file, or for a complex graph the open input
// that is furthest behind.
int TCustomFFmpeg::InputFileOf(const TOutputStream* ost) const {
    // A file waiting for data or at its end cannot be read now; -1 then tells ChooseOutput to pass
    // the stream over.
    auto usable = [this](const TInputStream* ist) {
        const TInputFile& f = *inputFiles_[ist->file_index];
        return !f.eagain && !f.eof;
    };
    if (ost->ist)
        return usable(ost->ist) ? ost->ist->file_index : -1;
    if (!ost->complex)
        return -1;
    // Reading the input that is furthest behind keeps a graph with several sources from piling up
    // frames of one while it waits for another. An input with next_dts still at AV_NOPTS_VALUE,
    // the smallest int64_t, comes first.
    const TInputStream* best = nullptr;
    for (const auto& in : ost->complex->ins)
        if (usable(in.ist) && (!best || in.ist->next_dts < best->next_dts))
            best = in.ist;
    return best ? best->file_index : -1;
}

// Picks the unfinished stream that has got least far and whose input can be read. With video at
// 2.0 s and audio at 1.5 s, the audio's input is read next, which keeps the output interleaved. On
// a tie the earlier one in active_ wins, and null means no input can be read now.
TOutputStream* TCustomFFmpeg::ChooseOutput() {
    TOutputStream* best = nullptr;
    int64_t bestTime = INT64_MAX;
    for (TOutputStream* ost : active_) {
        if (ost->owner->finished || InputFileOf(ost) < 0)
            continue;
        int64_t t = OutputTimeUs(ost);
        if (!best || t < bestTime) {
            best = ost;
            bestTime = t;
        }
    }
    return best;
}

// Where writing the output has got; an encoder thread may be writing to it meanwhile.
int64_t TCustomFFmpeg::WrittenBytes(const TOutputFile& of) {
    // Seeking by 0 from the current place moves nothing and returns the position. The lock is
    // needed because that position changes with each packet another thread writes.
    std::lock_guard<std::mutex> g(muxLock_);
    return ff::avio_seek(of.ctx->pb, 0, SEEK_CUR);
}

// Tells whether some active stream still wants data, and finishes files that have reached a limit
// on the way. It returns at the first stream that goes on, so later ones are looked at in a later
// call.
bool TCustomFFmpeg::NeedOutput() {
    for (TOutputStream* ost : active_) {
        TOutputStream* owner = ost->owner;
        if (owner->finished)
            continue;
        TOutputFile& of = *outputFiles_[owner->file_index];
        // The size belongs to the file as a whole, so its streams end together.
        if (of.limit_filesize > 0 && of.ctx->pb && WrittenBytes(of) >= of.limit_filesize) {
            for (int i = 0; i < of.nb_streams; ++i)
                outputStreams_[of.ost_index + i]->finished = true;
            continue;
        }
        // Here the frame limit of one stream ends the whole file, whereas FinishOutputStream ends
        // the others only with the shortest setting.
        if (owner->frame_number >= owner->max_frames) {
            for (int i = 0; i < of.nb_streams; ++i)
                outputStreams_[of.ost_index + i]->finished = true;
            continue;
        }
        return true;
    }
    return false;
}

// The order matters: eof is set first, so the file is not picked again, the check of the input's
// length uses what was read, and the decoders receive their end while the group's graphs still
// stand. Only then may the next group replace them.
void TCustomFFmpeg::ProcessInputEof(int file_index, int readError) {
    TInputFile& f = *inputFiles_[file_index];
    f.eof = true;
    CheckInputEnd(f, readError);
    for (int i = 0; i < f.nb_streams; ++i) {
        TInputStream* ist = inputStreams_[f.ist_index + i].get();
        if (ist->discard)
            continue;
        ProcessPacket(ist, nullptr, true);
    }
    // Only the end of the group being produced moves the join on, and after the last input there
    // is nothing to switch to.
    if (join_ && file_index == currentGroup_ && currentGroup_ + 1 < static_cast<int>(inputFiles_.size()))
        SwitchJoinGroup(currentGroup_ + 1);
}

// Ends one joined input and starts the next on the same encoders: finds where the group ended,
// frees its graphs, shifts the next input to that time and builds new filter chains for it.
void TCustomFFmpeg::SwitchJoinGroup(int next) {
    // The end of the group is where its encoders got: what they were given is written first.
    DrainEncoderThreads();
    // Where the next input starts: the end of what the group wrote.
    int64_t end = 0;
    // One end is used for the whole group, the furthest of its streams. If video ended at 10.00 s
    // and audio at 10.02 s, both continue at 10.02 s, which keeps picture and sound of the next
    // input together.
    for (TOutputStream* ost : active_) {
        TOutputStream* owner = ost->owner;
        int64_t us = AV_NOPTS_VALUE;
        // For encoded streams sync_opts marks the end of the last frame given; the written time is
        // taken when it is later, or for copies, which do not advance sync_opts.
        if (owner->encoding_needed && owner->enc_ctx && owner->enc_ctx->time_base.num && owner->frame_number)
            us = ff::av_rescale_q(owner->sync_opts, owner->enc_ctx->time_base, AV_TIME_BASE_Q);
        const int64_t written = owner->cur_time_us;
        if (us == AV_NOPTS_VALUE || (written != AV_NOPTS_VALUE && written > us))
            us = written;
        if (us != AV_NOPTS_VALUE)
            end = std::max(end, us);
    }
    for (TOutputStream* ost : active_) {
        FreeFilters(ost);
        // Cut off from its outputs, the old input can no longer send anything into graphs that
        // have been freed.
        if (ost->ist)
            ost->ist->outputs.clear();
    }
    TInputFile& in = *inputFiles_[next];
    // ts_offset moves the packets of the new input, and join_shift remembers by how much, so that
    // its own limits, pacing and length can still be counted from its beginning.
    in.join_shift = end;
    in.ts_offset += end;
    currentGroup_ = next;
    active_.clear();
    for (auto& ostp : outputStreams_) {
        TOutputStream* ost = ostp.get();
        if (ost->group != next)
            continue;
        active_.push_back(ost);
        if (ost->ist)
            ost->ist->outputs.push_back(ost);
        // TranscodeInit configures filters for owners only, so a later group's chains are built
        // now. The encoder is already open, which is why the sink's frame size can be set at once.
        if (ost->encoding_needed && ost->type != AVMEDIA_TYPE_SUBTITLE) {
            int ret = ConfigureFilters(ost);
            if (ret < 0)
                Fail(errorText_.empty() ? "Error configuring filters." : errorText_);
            SetSinkFrameSize(ost);
        }
    }
    EngineLog(AV_LOG_VERBOSE, "Joining input #%d at %lld us\n", next, static_cast<long long>(end));
}

// Reads one packet, corrects its times and processes it. It returns 0 for progress, EAGAIN when
// nothing was processed this time, AVERROR_EXIT when a stop broke off the read, and another error
// when the stream cannot go on.
int TCustomFFmpeg::ProcessInput(int file_index) {
    TInputFile& f = *inputFiles_[file_index];
    AVPacket* pkt = pkt_;
    if (f.rate_emu) {
        // read no faster than the stream plays
        int64_t now = ff::av_gettime_relative();
        // The wall clock starts with the first read of this input, not with the task, so a joined
        // input that comes later is paced from its own beginning.
        if (!f.start_wall)
            f.start_wall = now;
        for (int i = 0; i < f.nb_streams; ++i) {
            TInputStream* ist = inputStreams_[f.ist_index + i].get();
            // With the input at 3.0 s and 2.5 s gone by, nothing is read yet. One stream that is
            // ahead holds back the whole file.
            if (ist->next_dts != AV_NOPTS_VALUE && ist->next_dts - f.join_shift > now - f.start_wall)
                return AVERROR(EAGAIN);
        }
    }
    // Marks the time the read began, and INT64_MAX afterwards, in the way writeClock_ does for
    // writing.
    readClock_ = ff::av_gettime();
    int ret = ff::av_read_frame(f.ctx, pkt);
    readClock_ = INT64_MAX;
    if (ret == AVERROR(EAGAIN)) {
        // Keeps InputFileOf from choosing this file until a packet has been read from another one
        // or TranscodeStep clears the flag after a pause.
        f.eagain = true;
        return ret;
    }
    if (ret < 0) {
        // A stop makes a running read fail, and that must not be taken for the end or an error of
        // the input.
        if (stopRequested_)
            return AVERROR_EXIT;
        if (f.engine_served)
            ret = AVERROR_EOF; // its data's end
        if (ret != AVERROR_EOF) {
            if (settings_.exit_on_error)
                Fail(FormatError(f.fileName, ret));
            EngineLog(AV_LOG_ERROR, "%s\n", FormatError(f.fileName, ret).c_str());
        }
        // The end of one input is not the end of the task: EAGAIN lets the loop go on with the
        // others, and TranscodeStep reports the end when nothing is left to read.
        ProcessInputEof(file_index, ret == AVERROR_EOF ? 0 : ret);
        return AVERROR(EAGAIN);
    }
    // Time has passed and data has moved, so inputs that had nothing before are worth asking
    // again.
    for (auto& in : inputFiles_)
        in->eagain = false;
    // A container may announce new streams while it is read. They have no entry in inputStreams_,
    // and the index would run into the streams of the next file.
    if (pkt->stream_index >= f.nb_streams) {
        ff::av_packet_unref(pkt);
        return 0;
    }
    TInputStream* ist = inputStreams_[f.ist_index + pkt->stream_index].get();
    AVRational tb = ist->st->time_base;
    // ts_offset is in microseconds and is converted to the stream's own units. It holds the join
    // shift and the corrections for jumps found below.
    int64_t off = ff::av_rescale_q(f.ts_offset, AV_TIME_BASE_Q, tb);
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts = SatAdd(pkt->dts, off);
    if (pkt->pts != AV_NOPTS_VALUE)
        pkt->pts = SatAdd(pkt->pts, off);
    if (ist->ts_scale != 1.0) {
        pkt->pts = ScaleTs(pkt->pts, ist->ts_scale);
        pkt->dts = ScaleTs(pkt->dts, ist->ts_scale);
    }
    if (ist->discard) {
        // A stream that is not used still shows how far the file was read, which CheckInputEnd
        // needs.
        NoteReadPosition(f, pkt, tb);
        ff::av_packet_unref(pkt);
        return 0;
    }
    if (settings_.do_pkt_dump)
        ff::av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, pkt, settings_.do_hex_dump, ist->st);
    AVMediaType type = ist->st->codecpar->codec_type;
    if (pkt->dts != AV_NOPTS_VALUE && ist->next_dts != AV_NOPTS_VALUE && !settings_.copy_ts &&
        (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO)) {
        int64_t pkt_dts = ff::av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q);
        // How far the packet lies from where the previous one of its stream ended; near 0 in an
        // unbroken stream.
        int64_t delta = SatSub(pkt_dts, ist->next_dts);
        // In formats whose clock may jump, such as MPEG-TS, a large jump is taken out. With 10 s
        // expected, 3610 s found and a threshold of 10 s, delta is 3600 s: ts_offset falls by that
        // much for the packets to come, and this packet, already shifted with the old offset, is
        // corrected by hand.
        if (f.ctx->iformat->flags & AVFMT_TS_DISCONT) {
            if (delta < -settings_.dts_delta_threshold * AV_TIME_BASE ||
                delta > settings_.dts_delta_threshold * AV_TIME_BASE) {
                f.ts_offset = SatSub(f.ts_offset, delta);
                EngineLog(AV_LOG_DEBUG, "timestamp discontinuity %lld, new offset= %lld\n",
                          static_cast<long long>(delta), static_cast<long long>(f.ts_offset));
                int64_t d = ff::av_rescale_q(delta, AV_TIME_BASE_Q, tb);
                pkt->dts = SatSub(pkt->dts, d);
                if (pkt->pts != AV_NOPTS_VALUE)
                    pkt->pts = SatSub(pkt->pts, d);
            }
        } else if (delta < -settings_.dts_error_threshold * AV_TIME_BASE ||
                   delta > settings_.dts_error_threshold * AV_TIME_BASE) {
            EngineLog(AV_LOG_WARNING, "DTS %lld, next:%lld st:%d invalid dropping\n",
                      static_cast<long long>(pkt->dts), static_cast<long long>(ist->next_dts),
                      pkt->stream_index);
            // Elsewhere such a dts is taken to be wrong and only the dts is cleared. The packet
            // itself is still processed, with its pts as it was.
            pkt->dts = AV_NOPTS_VALUE;
        }
    }
    // Noted after the corrections, so that the position follows the same timeline as the packets
    // processed.
    NoteReadPosition(f, pkt, tb);
    ret = ProcessPacket(ist, pkt, false);
    ff::av_packet_unref(pkt);
    if (ret < 0 && ret != AVERROR_EOF) {
        EngineLog(AV_LOG_ERROR, "Error while processing the decoded data for stream #%d:%d\n",
                  ist->file_index, ist->st->index);
        if (settings_.exit_on_error)
            Fail(FormatError(f.fileName, ret));
        // The stream cannot go on: the task ends, failed, with what was written finished.
        StreamFailed(Format("Error while processing the decoded data for stream #%d:%d: %s", ist->file_index,
                            ist->st->index, FormatError("", ret).c_str()));
        return ret;
    }
    return 0;
}

// Where the input has got: the end of its furthest packet, whichever stream it belongs to.
void TCustomFFmpeg::NoteReadPosition(TInputFile& f, const AVPacket* pkt, AVRational tb) {
    // The pts is preferred because it tells when the content is shown. Packets come in decoding
    // order, so the pts may step back between them, and last_ts therefore keeps the largest end
    // seen. A negative duration counts as 0.
    int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (ts == AV_NOPTS_VALUE)
        return;
    int64_t end = ff::av_rescale_q(SatAdd(ts, std::max<int64_t>(pkt->duration, 0)), tb, AV_TIME_BASE_Q);
    if (end != INT64_MIN && (f.last_ts == AV_NOPTS_VALUE || end > f.last_ts))
        f.last_ts = end;
}

// An input that ended by a read error, or short of the length its container states, or that
// became shorter while it was read, was not converted whole: the task fails.
void TCustomFFmpeg::CheckInputEnd(const TInputFile& f, int readError) {
    // A file now smaller than when it was opened was cut while being read. If its size cannot be
    // found out, the error code is set instead of an exception thrown, and this check is passed
    // over.
    if (!f.local_path.empty() && f.size_at_open > 0) {
        std::error_code ec;
        auto size = std::filesystem::file_size(f.local_path, ec);
        if (!ec && static_cast<int64_t>(size) < f.size_at_open) {
            StreamFailed(Format("%s: the file became shorter while it was read", f.fileName.c_str()));
            return;
        }
    }
    const int64_t length = settings_.copy_ts ? -1 : StatedLength(f);
    bool early = false;
    int64_t reached = 0;
    if (length > 0 && f.last_ts != AV_NOPTS_VALUE) {
        // Takes off the origin of the input's timestamps and the join shift, which leaves how much
        // of this input was read.
        reached = SatSub(SatSub(f.last_ts, f.ts_origin), f.join_shift);
        // Stated lengths are rounded and streams end a little apart: only a clear shortfall counts.
        int64_t tolerance = std::max<int64_t>(AV_TIME_BASE / 2, length / 33);
        // For a length of 60 s the tolerance is 60 / 33 = 1.82 s, so reaching 58.18 s is enough.
        // For 10 s it is the minimum of half a second, and 9.5 s is enough.
        early = reached < length - tolerance;
    }
    if (readError) {
        // A read error is forgiven only if the length is known and was reached. With no stated
        // length nothing shows that the data was complete, so it counts as a failure.
        if (length <= 0 || early)
            StreamFailed(FormatError(f.fileName, readError));
        else
            EngineLog(AV_LOG_WARNING, "%s: read error after the whole length was read, ignored\n",
                      f.fileName.c_str());
        return;
    }
    // A regular end that comes early is a failure only when the container itself declared the
    // duration; otherwise the length is no firm ground for it.
    if (early && f.duration_declared)
        StreamFailed(Format("%s: the input ends at %s of its %s: the file is truncated or damaged",
                            f.fileName.c_str(), TimeText(reached).c_str(), TimeText(length).c_str()));
}

// How long the streams being read are said to be, from where reading began: their own lengths
// where the container states them, else the file's when every audio and video stream is read
// (a stream left out may be the one that runs longest). -1 when that cannot be told.
int64_t TCustomFFmpeg::StatedLength(const TInputFile& f) const {
    const int64_t fileStart = f.ctx->start_time == AV_NOPTS_VALUE ? 0 : f.ctx->start_time;
    const int64_t begin = SatAdd(f.start_time == AV_NOPTS_VALUE ? 0 : f.start_time, fileStart);
    int64_t longest = -1;
    bool everyStream = true;
    for (int i = 0; i < f.nb_streams; ++i) {
        const TInputStream* ist = inputStreams_[f.ist_index + i].get();
        const AVStream* st = ist->st;
        AVMediaType type = st->codecpar->codec_type;
        // An attached picture is a single cover image and says nothing about the length.
        if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) ||
            (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        if (ist->discard) {
            everyStream = false;
            continue;
        }
        // The stream's own duration is taken first, then a DURATION tag in its metadata, as
        // Matroska files carry. A tag that cannot be read or is not positive counts as absent.
        int64_t duration = AV_NOPTS_VALUE;
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            duration = ff::av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q);
        else if (const AVDictionaryEntry* e = ff::av_dict_get(st->metadata, "DURATION", nullptr, 0))
            if (ff::av_parse_time(&duration, e->value, 1) < 0 || duration <= 0)
                duration = AV_NOPTS_VALUE;
        if (duration == AV_NOPTS_VALUE)
            continue;
        int64_t start = st->start_time != AV_NOPTS_VALUE
                            ? ff::av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q)
                            : fileStart;
        // What remains of the stream after the point where reading began. A stream starting at 1.4
        // s and lasting 60 s ends at 61.4 s; read from 10 s into the file, begin is 11.4 s and 50
        // s remain. The longest stream decides.
        longest = std::max(longest, SatSub(SatAdd(start, duration), begin));
    }
    if (longest < 0)
        return everyStream && f.duration != AV_NOPTS_VALUE ? f.duration : -1;
    // An input limited in length is expected to deliver no more than its limit.
    return f.recording_time != INT64_MAX ? std::min(longest, f.recording_time) : longest;
}

// Records that the task failed without stopping it, so the output can still be completed. The
// first message is kept because later failures often follow from it; the log gets them all.
void TCustomFFmpeg::StreamFailed(const std::string& text) {
    EngineLog(AV_LOG_ERROR, "%s\n", text.c_str());
    if (streamFailure_.empty())
        streamFailure_ = text;
}

// One round of the loop: finds the output that is furthest behind and reads one packet from its
// input. AVERROR_EOF means there is nothing left to read.
int TCustomFFmpeg::TranscodeStep() {
    TOutputStream* ost = ChooseOutput();
    if (!ost) {
        bool eagain = false;
        for (auto& f : inputFiles_)
            if (f->eagain)
                eagain = true;
        // Nothing can be read now, but an input may have data later. The flags are cleared so that
        // it is asked again, and the short sleep keeps the loop from using a whole processor while
        // waiting.
        if (eagain) {
            for (auto& f : inputFiles_)
                f->eagain = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return 0;
        }
        EngineLog(AV_LOG_VERBOSE, "No more inputs to read from, finishing.\n");
        return AVERROR_EOF;
    }
    return ProcessInput(InputFileOf(ost));
}

// A null frame tells an encoder to give out what it holds back, and flushed makes sure it is sent
// once. Subtitle encoders are skipped, as EmitSubtitle writes each result at once. The threads are
// finished after the encoders have received their end.
void TCustomFFmpeg::FlushEncoders() {
    for (auto& ostp : outputStreams_) {
        TOutputStream* ost = ostp.get();
        if (ost->owner != ost || !ost->encoder_opened || ost->type == AVMEDIA_TYPE_SUBTITLE)
            continue;
        if (!ost->flushed) {
            ost->flushed = true;
            SubmitFrame(ost, nullptr);
        }
    }
    FinishEncoderThreads();
}

// Completes the output when the loop ends, whether the inputs ran out, a limit was reached or a
// stop was asked for. Decoders come first and encoders last, because the frames still in the
// decoders have to pass the filters and reach the encoders.
void TCustomFFmpeg::FlushAll() {
    if (stopRequested_)
        DropQueuedPackets();
    // Decoders whose input did not end: drain them into the graphs.
    for (std::size_t i = 0; i < inputFiles_.size(); ++i) {
        TInputFile& f = *inputFiles_[i];
        if (f.eof)
            continue;
        // When joining, inputs before the current one have ended and those after it have not
        // begun, so neither has frames for the present graphs.
        if (join_ && static_cast<int>(i) != currentGroup_)
            continue;
        for (int s = 0; s < f.nb_streams; ++s) {
            TInputStream* ist = inputStreams_[f.ist_index + s].get();
            if (ist->discard || ist->eof_sent)
                continue;
            if (ist->decoding_needed && ist->dec_ctx) {
                AVMediaType type = ist->st->codecpar->codec_type;
                if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO)
                    Decode(ist, nullptr, true);
                // Marks the stream so that a later call does not send the end to its decoder
                // again.
                ist->eof_sent = true;
            }
        }
    }
    FlushEncoders();
}

} // namespace ravel
