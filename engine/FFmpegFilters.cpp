// Filter graphs of the encoded streams: source → trim → the user's chain (split around
// the engine's native filters) → size and format for the encoder → sink.
#include <algorithm>
#include <cstring>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "AVCodecStubs.h"
#include "AVFilterStubs.h"
#include "AVUtilStubs.h"
#include "FFmpeg.h"
#include "FFmpegLog.h"

namespace ravel {
namespace {

// Splits a filter chain at its top-level commas (brackets, quotes and escapes respected).
std::vector<std::string> SplitChain(const std::string& chain) {
    // Worked case: "drawtext=text='a,b',hflip" gives two parts, because the comma between quotes
    // is not at top level. The text of a part is copied unchanged, quotes and backslashes
    // included, since libavfilter parses it again later.
    std::vector<std::string> parts;
    std::string cur;
    int depth = 0;
    bool quote = false;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        char c = chain[i];
        // An escaped character is copied together with its backslash and skips the tests below, so
        // "\," does not split and "\'" does not open a quote.
        if (c == '\\' && i + 1 < chain.size()) {
            cur += c;
            cur += chain[++i];
            continue;
        }
        if (c == '\'')
            quote = !quote;
        else if (!quote && c == '[')
            ++depth;
        else if (!quote && c == ']')
            --depth;
        if (c == ',' && !quote && depth == 0) {
            parts.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    // An empty chain gives no parts at all, while a trailing comma gives a last empty part: "a,"
    // becomes "a" and "". Join drops such empty parts when the chain is put together again.
    if (!cur.empty() || !parts.empty())
        parts.push_back(cur);
    return parts;
}

// Takes the text from the first non-blank up to "=", "@", "[" or a blank: " scale=640:480" gives
// "scale". A segment that starts with a link label such as "[a]hflip" gives an empty name, so
// VideoChain leaves it to libavfilter. A blank segment gives an empty name too.
std::string FilterName(const std::string& segment) {
    std::size_t b = segment.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    std::size_t e = segment.find_first_of("=@[ \t", b);
    return segment.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// Skips empty strings, so callers can add optional pieces without testing them: {"", "hflip"}
// joined with "," is "hflip", with no stray comma for the graph parser to reject.
std::string Join(const std::vector<std::string>& v, const char* sep) {
    std::string out;
    for (const auto& s : v) {
        if (s.empty())
            continue;
        if (!out.empty())
            out += sep;
        out += s;
    }
    return out;
}

// Microseconds to the decimal seconds that trim and atrim read: 1500000 becomes "1.500000".
std::string Seconds(int64_t us) {
    return Format("%.6f", static_cast<double>(us) / AV_TIME_BASE);
}

// Planar 8-bit YUV layouts, the fourth plane of yuva420p being alpha. VideoChain puts them in a
// format filter ahead of each native filter, so its Process is handed no other layout.
const char* kNativeFormats = "yuv420p|yuv422p|yuv444p|yuv411p|yuv410p|yuv440p|yuva420p";

// Whether an encoder profile takes a pixel format: the H.264 profiles by chroma and depth.
bool ProfileTakes(AVCodecID codec, const char* profile, AVPixelFormat format) {
    // Anything that can't be judged is accepted: another codec, an unknown pixel format, no
    // profile. The answer merely narrows a list in VideoChain, so a doubtful format is left to the
    // encoder.
    const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(format);
    if (codec != AV_CODEC_ID_H264 || !d || !profile)
        return true;
    const std::string name = profile;
    // The descriptor holds chroma size as shifts: 1 and 1 is half width and half height (4:2:0), 1
    // and 0 is half width at full height (4:2:2). For yuv422p "main" therefore answers false and
    // "high422" true.
    const bool c420 = d->log2_chroma_w == 1 && d->log2_chroma_h == 1;
    const bool c422 = d->log2_chroma_w == 1 && d->log2_chroma_h == 0;
    const int depth = d->comp[0].depth;
    if (name == "baseline" || name == "main" || name == "high" || name == "constrained_baseline")
        return c420 && depth == 8;
    if (name == "high10")
        return c420 && depth <= 10;
    if (name == "high422")
        return (c420 || c422) && depth <= 10;
    return true; // high444 and names this table does not know
}

// Encoders of these standards refuse odd sizes for subsampled chroma.
bool NeedsEvenSize(const AVCodec* enc, int format) {
    // yuv444p has both shifts zero, so odd sizes pass. With yuv420p one chroma sample covers two
    // columns and two rows, and an odd edge would leave half a sample. A missing encoder or
    // unknown format counts as no restriction.
    const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return enc && d && (enc->id == AV_CODEC_ID_H264 || enc->id == AV_CODEC_ID_HEVC) &&
           (d->log2_chroma_w || d->log2_chroma_h);
}

// Text form of a layout for filter arguments. A layout of unspecified order has just a channel
// count, which a filter's layout option can't use as a name, so the default layout for that count
// stands in: 2 channels become "stereo". AudioChain also compares layouts by this text, so both
// sides of that comparison have to come from here.
std::string LayoutText(const AVChannelLayout& layout) {
    char buf[128] = "";
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        AVChannelLayout l{};
        ff::av_channel_layout_default(&l, layout.nb_channels);
        ff::av_channel_layout_describe(&l, buf, sizeof buf);
        ff::av_channel_layout_uninit(&l);
    } else {
        ff::av_channel_layout_describe(&layout, buf, sizeof buf);
    }
    return buf;
}

// The time base is one sample, so the timestamps of frames fed to this source have to count
// samples: at 48000 Hz, pts 48000 is one second.
std::string AudioSourceArgs(const TFrameParams& p) {
    return Format("time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", p.sample_rate,
                  p.sample_rate, ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(p.format)),
                  p.layout.c_str());
}

} // namespace

// What an input stream decodes to, as far as it is known before the first frame.
TFrameParams StreamFrameParams(const TInputStream* ist) {
    // Container values come first and the decoder context overrides them where it has something
    // set, because the decoder decides what frames really look like. A stream without a decoder
    // context is accepted.
    const AVCodecParameters* par = ist->st->codecpar;
    TFrameParams p;
    p.known = true;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        p.width = par->width;
        p.height = par->height;
        p.format = par->format;
        if (ist->dec_ctx && ist->dec_ctx->pix_fmt != AV_PIX_FMT_NONE)
            p.format = ist->dec_ctx->pix_fmt;
        if (ist->dec_ctx && ist->dec_ctx->width) {
            p.width = ist->dec_ctx->width;
            p.height = ist->dec_ctx->height;
        }
        // A zero denominator is turned into 0/1, the usual form of an unknown aspect ratio.
        // FrameParamsOf does the same, so parameters from the two functions can be compared field
        // by field.
        p.sar = par->sample_aspect_ratio.den ? par->sample_aspect_ratio : AVRational{0, 1};
    } else {
        p.sample_rate = par->sample_rate;
        p.format = ist->dec_ctx && ist->dec_ctx->sample_fmt != AV_SAMPLE_FMT_NONE ? ist->dec_ctx->sample_fmt
                                                                                  : par->format;
        p.layout = LayoutText(par->ch_layout);
    }
    return p;
}

// The sample rate tells the kinds apart: it is filled in for audio and left alone for video by
// both functions that build these parameters.
std::string FrameParamsText(const TFrameParams& p) {
    if (p.sample_rate)
        return Format("%d Hz, %s, %s", p.sample_rate, p.layout.c_str(),
                      ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(p.format)));
    const char* name = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(p.format));
    return Format("%dx%d, %s", p.width, p.height, name ? name : "?");
}

// What a decoded frame looks like.
TFrameParams FrameParamsOf(const AVFrame* frame, AVMediaType type) {
    TFrameParams p;
    p.known = true;
    p.format = frame->format;
    if (type == AVMEDIA_TYPE_VIDEO) {
        p.width = frame->width;
        p.height = frame->height;
        p.sar = frame->sample_aspect_ratio.den ? frame->sample_aspect_ratio : AVRational{0, 1};
    } else {
        p.sample_rate = frame->sample_rate;
        p.layout = LayoutText(frame->ch_layout);
    }
    return p;
}

// Freeing a graph frees the filter contexts in it, so the src and sink pointers of the stages die
// with it and the list is cleared at once. A stage set up by ConfigureComplexGraph has a null
// graph, for which the free does nothing: that graph belongs to the TComplexGraph and is shared by
// its outputs.
void TCustomFFmpeg::FreeFilters(TOutputStream* ost) {
    for (auto& s : ost->stages)
        ff::avfilter_graph_free(&s.graph);
    ost->stages.clear();
    ost->natives.clear();
    ost->filter_configured = false;
}

// The scaler's slice threads: libswscale scales bands of the picture at once, to the same
// result as one thread; more than a few bands gain nothing on pictures of this size.
static int ScaleThreads() {
    return std::clamp(ff::av_cpu_count(), 1, 8);
}

// INT64_MIN and INT64_MAX stand for an open start and an open end. With both open the result is
// empty and Join leaves the filter out; start 2 s and end 5 s give
// "trim=start=2.000000:end=5.000000".
static std::string TrimText(int64_t start, int64_t end, bool audio) {
    std::vector<std::string> args;
    if (start != INT64_MIN)
        args.push_back("start=" + Seconds(start));
    if (end != INT64_MAX)
        args.push_back("end=" + Seconds(end));
    if (args.empty())
        return "";
    return std::string(audio ? "atrim=" : "trim=") + Join(args, ":");
}

// The input's "-ss" and "-t", at the head of the chain: in the timeline of the decoded frames.
static std::string InputTrim(const TInputFile& in, bool audio) {
    // The start is join_shift and not start_time, which here just tells whether a start was asked
    // for. With join_shift 5 s and a recording time of 10 s the cut runs from 5 s to 15 s. The
    // INT64_MAX test also keeps the sum from overflowing.
    int64_t start = in.start_time != AV_NOPTS_VALUE ? in.join_shift : INT64_MIN;
    int64_t end = in.recording_time != INT64_MAX ? in.join_shift + in.recording_time : INT64_MAX;
    return TrimText(start, end, audio);
}

// The output's "-ss" and "-t", at the end of the chain: what the filters made of the input is
// cut, so a filter that stretches time or repeats pictures without end still stops there.
static std::string OutputTrim(const TOutputFile& of, bool audio) {
    // The duration counts from the start time, or from zero without one: start 2 s and duration 3
    // s end the stream at 5 s.
    int64_t start = of.start_time != AV_NOPTS_VALUE ? of.start_time : INT64_MIN;
    int64_t end = of.recording_time != INT64_MAX
                      ? (of.start_time == AV_NOPTS_VALUE ? 0 : of.start_time) + of.recording_time
                      : INT64_MAX;
    return TrimText(start, end, audio);
}

// Rebuilds everything for the stream from filter_in, so it can be called again when the input
// changes. The old stages and native filters must go first, since VideoChain appends to natives
// and BuildFilterStages to stages. On an error filter_configured stays false, and what was built
// so far remains in ost for the next FreeFilters.
int TCustomFFmpeg::ConfigureFilters(TOutputStream* ost) {
    FreeFilters(ost);
    if (!ost->filter_in.known)
        ost->filter_in = StreamFrameParams(ost->ist);
    std::vector<std::string> parts(1);
    if (ost->type == AVMEDIA_TYPE_VIDEO) {
        int ret = VideoChain(ost, parts);
        if (ret < 0)
            return ret;
    } else {
        parts[0] = AudioChain(ost);
    }
    int ret = BuildFilterStages(ost, parts);
    if (ret < 0)
        return ret;
    if (ost->type == AVMEDIA_TYPE_VIDEO && !ost->even_size && !ost->owner->encoder_opened) {
        // An odd size in a subsampled format that the encoder refuses: the last row or column
        // is cut off, rather than the task failing.
        AVFilterContext* sink = ost->stages.back().sink;
        // The sink's size and format exist only after the graph is configured, because the user's
        // filters may change both. That is why the check needs a built graph and then a second
        // build.
        int w = ff::av_buffersink_get_w(sink), h = ff::av_buffersink_get_h(sink);
        // The lowest bit of w | h is set when either is odd: 641x480 is cut to 640x480, 640x480 is
        // left alone.
        if (((w | h) & 1) && NeedsEvenSize(ost->owner->enc, ff::av_buffersink_get_format(sink))) {
            EngineLog(AV_LOG_WARNING, "%dx%d is cut to %dx%d: %s takes even sizes only in this format\n", w,
                      h, w & ~1, h & ~1, ost->owner->enc->name);
            // Set before the call below: it makes VideoChain add the crop and turns this check
            // off, so the recursion goes one level deep. It stays set, so later rebuilds crop to
            // the same size.
            ost->even_size = true;
            ost->even_size_w = w & ~1;
            ost->even_size_h = h & ~1;
            return ConfigureFilters(ost);
        }
    }
    ost->filter_configured = true;
    return 0;
}

// The video chain as libavfilter parts with the native filters between them: deinterlacing,
// trim, the user's filters, then the size and format the encoder takes.
int TCustomFFmpeg::VideoChain(TOutputStream* ost, std::vector<std::string>& parts) {
    // Keeps one more part than there are native filters: natives[i] works between parts[i] and
    // parts[i + 1], which PushToStages relies on. With X a native filter, "hflip,X,vflip" gives
    // "hflip" plus a format filter as the first part, and "vflip" plus the encoder's tail as the
    // second.
    TOutputStream* owner = ost->owner;
    const TInputFile& in = *inputFiles_[ost->ist->file_index];
    const TOutputFile& of = *outputFiles_[ost->file_index];
    const AVCodec* enc = owner->enc;
    std::vector<std::string> head;
    if (settings_.do_deinterlace)
        head.push_back("yadif");
    head.push_back(InputTrim(in, false));
    parts.assign(1, Join(head, ","));
    for (const std::string& seg : SplitChain(ost->avfilter)) {
        std::string name = FilterName(seg);
        // A null result means the name is not one of the engine's own, and the segment goes to
        // libavfilter as written.
        std::unique_ptr<TNativeVideoFilter> nf = name.empty() ? nullptr : CreateNativeVideoFilter(name);
        if (!nf) {
            parts.back() = Join({parts.back(), seg}, ",");
            continue;
        }
        std::size_t eq = seg.find('=');
        std::string args = eq == std::string::npos ? "" : seg.substr(eq + 1);
        std::string error;
        if (!nf->Init(args, error)) {
            errorText_ = error.empty() ? Format("Error initializing filter '%s'", name.c_str()) : error;
            return AVERROR(EINVAL);
        }
        // Closes the current part with the formats a native filter accepts; libavfilter converts
        // to one of them if needed. The empty part added below takes the segments that follow.
        parts.back() = Join({parts.back(), Format("format=pix_fmts=%s", kNativeFormats)}, ",");
        ost->natives.push_back(std::move(nf));
        parts.emplace_back();
    }
    std::vector<std::string> tail;
    // Once the encoder is open (a joined input, a rebuilt graph) its size and format stay.
    const bool fixed = owner->encoder_opened && owner->enc_ctx;
    // A size set by the user counts only when both width and height are non-zero. An open encoder
    // overrides it, as its picture size can't change in mid-stream.
    int w = owner->width, h = owner->height;
    if (fixed && owner->enc_ctx->width) {
        w = owner->enc_ctx->width;
        h = owner->enc_ctx->height;
    }
    if (w && h)
        tail.push_back(Format("scale=%d:%d:threads=%d", w, h, ScaleThreads()));
    AVPixelFormat want = owner->pix_fmt;
    if (fixed && owner->enc_ctx->pix_fmt != AV_PIX_FMT_NONE)
        want = owner->enc_ctx->pix_fmt;
    // One wanted format is forced as it is. Otherwise the encoder's list is offered and
    // libavfilter picks from it when the graph is configured. With neither, the format is left
    // open.
    if (want != AV_PIX_FMT_NONE) {
        tail.push_back(Format("format=pix_fmts=%s", ff::av_get_pix_fmt_name(want)));
    } else if (enc && enc->pix_fmts) {
        const AVPixelFormat* p = enc->pix_fmts;
        // The JPEG encoder refuses limited-range YUV unless told to accept unofficial input.
        static const AVPixelFormat kFullRange[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P,
                                                   AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_NONE};
        if (enc->id == AV_CODEC_ID_MJPEG && owner->enc_ctx) {
            // The encoder options are still in the dictionary at this point, so "strict" is copied
            // into the context first; the test below would otherwise see the context's earlier
            // value. At the normal level (0, above unofficial at -1) the full-range list is used,
            // while "strict" unofficial keeps the encoder's own list.
            if (const AVDictionaryEntry* e = ff::av_dict_get(owner->encoder_opts, "strict", nullptr, 0))
                ff::av_opt_set(owner->enc_ctx, "strict", e->value, 0);
            if (owner->enc_ctx->strict_std_compliance > FF_COMPLIANCE_UNOFFICIAL)
                p = kFullRange;
        }
        const AVDictionaryEntry* profile = ff::av_dict_get(owner->encoder_opts, "profile", nullptr, 0);
        std::vector<std::string> fmts, allowed;
        // With profile "main" and a list of yuv420p and yuv422p, allowed holds just yuv420p. If
        // the profile rejects the complete list, allowed stays empty and the full list is offered,
        // since an empty format list would be no valid filter argument.
        for (; *p != AV_PIX_FMT_NONE; ++p) {
            fmts.push_back(ff::av_get_pix_fmt_name(*p));
            if (profile && ProfileTakes(enc->id, profile->value, *p))
                allowed.push_back(fmts.back());
        }
        // The profile asked for narrows the encoder's formats (H.264 Main takes 8-bit 4:2:0 only).
        tail.push_back("format=pix_fmts=" + Join(allowed.empty() ? fmts : allowed, "|"));
    }
    // Placed after scale and format, so it cuts the picture in the form the encoder gets. The
    // offset 0:0 keeps the top left corner and drops the last column or row.
    if (ost->even_size)
        tail.push_back(Format("crop=%d:%d:0:0", ost->even_size_w, ost->even_size_h));
    tail.push_back(OutputTrim(of, false));
    parts.back() = Join({parts.back(), Join(tail, ",")}, ",");
    return 0;
}

// The audio chain: trim, sync, channel map, volume, the user's filters, then the format, rate
// and layout the encoder takes.
std::string TCustomFFmpeg::AudioChain(TOutputStream* ost) {
    // Audio has no native filters, so the whole chain is one string and one stage. The order
    // matters: the user's filters see channels that are already mapped and scaled in volume, and
    // the format for the encoder comes after them.
    TOutputStream* owner = ost->owner;
    const TInputFile& in = *inputFiles_[ost->ist->file_index];
    const TOutputFile& of = *outputFiles_[ost->file_index];
    const AVCodec* enc = owner->enc;
    const TFrameParams& src = ost->filter_in;
    const bool fixed = owner->encoder_opened && owner->enc_ctx;
    std::vector<std::string> chain;
    chain.push_back(InputTrim(in, true));
    // Method 1 gives "aresample=async=1:first_pts=0"; a larger one also passes the drift
    // threshold, from which timestamps are corrected by adding or dropping samples. first_pts=0
    // makes the stream begin at zero, padded with silence or cut.
    if (settings_.audio_sync_method > 0) {
        std::string a = Format("aresample=async=%d", settings_.audio_sync_method);
        if (settings_.audio_sync_method > 1)
            a += Format(":min_hard_comp=%f", settings_.audio_drift_threshold);
        chain.push_back(a + ":first_pts=0");
    }
    if (!owner->channel_map.empty()) {
        // each output channel from its source channel, or silent
        std::string pan = Format("pan=%dc", static_cast<int>(owner->channel_map.size()));
        // A map of {1, -1} gives "pan=2c|c0=c1|c1=0*c0". The silent channel is written as source
        // channel 0 times zero, because pan wants an input channel in each term.
        for (std::size_t c = 0; c < owner->channel_map.size(); ++c)
            pan += owner->channel_map[c] < 0 ? Format("|c%zu=0*c0", c)
                                             : Format("|c%zu=c%d", c, owner->channel_map[c]);
        chain.push_back(pan);
    }
    // 256 is unchanged volume and adds no filter; 128 gives "volume=0.500000".
    if (settings_.audio_volume != 256)
        chain.push_back(Format("volume=%f", settings_.audio_volume / 256.0));
    for (const std::string& seg : SplitChain(ost->avfilter)) {
        chain.push_back(seg);
        // Slowed down, a frame comes out twice as long as it went in: a chain of them would
        // make one frame of the whole stretched stream. Frames of a bounded size keep the work
        // of each step small, so -t and a stop can end it.
        if (FilterName(seg) == "atempo")
            chain.push_back("asetnsamples=n=1024:p=0");
    }
    std::vector<std::string> fmt;
    // The same precedence holds for format, rate and layout: what an open encoder already uses,
    // then the user's setting, then what the encoder supports. Changing one under an open encoder
    // would hand it frames it was not opened for.
    AVSampleFormat sf = owner->sample_fmt;
    if (fixed && owner->enc_ctx->sample_fmt != AV_SAMPLE_FMT_NONE)
        sf = owner->enc_ctx->sample_fmt;
    if (sf != AV_SAMPLE_FMT_NONE) {
        fmt.push_back(Format("sample_fmts=%s", ff::av_get_sample_fmt_name(sf)));
    } else if (enc && enc->sample_fmts) {
        std::vector<std::string> v;
        for (const AVSampleFormat* p = enc->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
            v.push_back(ff::av_get_sample_fmt_name(*p));
        fmt.push_back("sample_fmts=" + Join(v, "|"));
    }
    int rate = owner->sample_rate;
    if (fixed && owner->enc_ctx->sample_rate)
        rate = owner->enc_ctx->sample_rate;
    if (!rate && enc && enc->supported_samplerates) {
        // Picks the supported rate nearest to the source rate: 44100 against 48000 and 32000 gives
        // 48000 (3900 away, not 12100). On a tie the earlier entry wins, as the comparison is
        // strict. The list ends with 0.
        int best = 0;
        for (const int* p = enc->supported_samplerates; *p; ++p)
            if (!best || std::abs(src.sample_rate - *p) < std::abs(src.sample_rate - best))
                best = *p;
        rate = best;
    }
    if (rate)
        fmt.push_back(Format("sample_rates=%d", rate));
    std::string layout;
    if (fixed && owner->enc_ctx->ch_layout.nb_channels) {
        layout = LayoutText(owner->enc_ctx->ch_layout);
    } else if (owner->channel_layout) {
        // The layout is passed as a channel mask in hexadecimal, a form libavfilter accepts: front
        // left and right are "0x3".
        layout = Format("0x%llx", static_cast<unsigned long long>(owner->channel_layout));
    } else if (owner->channels) {
        AVChannelLayout l{};
        ff::av_channel_layout_default(&l, owner->channels);
        layout = LayoutText(l);
    } else if (enc && enc->ch_layouts) {
        // the input's layout when the encoder takes it, else the encoder's list
        bool supported = false;
        std::vector<std::string> v;
        for (const AVChannelLayout* p = enc->ch_layouts; p->nb_channels; ++p) {
            v.push_back(LayoutText(*p));
            if (v.back() == src.layout)
                supported = true;
        }
        if (!supported)
            layout = Join(v, "|");
    }
    if (!layout.empty())
        fmt.push_back("channel_layouts=" + layout);
    // The options become one filter, such as
    // "aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo"; libavfilter inserts
    // the resampler this calls for. Without limits no filter is added.
    if (!fmt.empty())
        chain.push_back("aformat=" + Join(fmt, ":"));
    chain.push_back(OutputTrim(of, true));
    return Join(chain, ",");
}

// Builds the stages one after another: each source takes the previous sink's output.
int TCustomFFmpeg::BuildFilterStages(TOutputStream* ost, const std::vector<std::string>& parts) {
    // Needs filter_in to be filled and parts to hold at least one entry, which may be an empty
    // string. These options serve the scalers and resamplers of the graphs.
    const TFrameParams& src = ost->filter_in;
    std::string sws = "flags=bicubic";
    // An empty key with AV_DICT_IGNORE_SUFFIX matches each entry, and passing the last entry back
    // in moves on to the next one; null ends the loop.
    for (const AVDictionaryEntry* e = nullptr;
         (e = ff::av_dict_get(ost->sws_dict, "", e, AV_DICT_IGNORE_SUFFIX));)
        sws = std::strcmp(e->key, "sws_flags") == 0 ? Format("flags=%s", e->value)
                                                    : sws + Format(":%s=%s", e->key, e->value);
    std::string swr;
    for (const AVDictionaryEntry* e = nullptr;
         (e = ff::av_dict_get(ost->swr_dict, "", e, AV_DICT_IGNORE_SUFFIX));)
        swr += Format("%s%s=%s", swr.empty() ? "" : ":", e->key, e->value);
    // Running description of the video between stages: it starts with the decoded input and is
    // overwritten from each sink at the end of the loop, so the next source is declared with what
    // really arrives.
    int w = src.width, h = src.height, format = src.format;
    AVRational tb = ost->ist->st->time_base, sar = src.sar, fr = ost->ist->framerate;
    for (const std::string& desc : parts) {
        TOutputStream::TFilterStage stage;
        stage.graph = ff::avfilter_graph_alloc();
        if (!stage.graph)
            return AVERROR(ENOMEM);
        // Stored before anything can fail, so that FreeFilters finds the graph after an early
        // return. The reference is taken anew in each pass, since push_back may move the elements.
        ost->stages.push_back(stage);
        TOutputStream::TFilterStage& s = ost->stages.back();
        int ret;
        if (ost->type == AVMEDIA_TYPE_VIDEO) {
            // Used by scalers that libavfilter inserts for format conversion. The string is a copy
            // from FFmpeg's allocator because the graph owns it and frees it.
            s.graph->scale_sws_opts = ff::av_strdup(Format("%s:threads=%d", sws.c_str(), ScaleThreads()).c_str());
            if (!sar.den)
                sar = AVRational{0, 1};
            std::string args = Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", w, h,
                                      format, tb.num, tb.den, sar.num, std::max(sar.den, 1));
            if (fr.num && fr.den)
                args += Format(":frame_rate=%d/%d", fr.num, fr.den);
            ret = ff::avfilter_graph_create_filter(&s.src, ff::avfilter_get_by_name("buffer"), "src",
                                                   args.c_str(), nullptr, s.graph);
            if (ret >= 0)
                ret = ff::avfilter_graph_create_filter(&s.sink, ff::avfilter_get_by_name("buffersink"),
                                                       "sink", nullptr, nullptr, s.graph);
        } else {
            // Has to be set before the graph is configured, as that is when the automatic
            // resamplers are created and read it.
            if (!swr.empty())
                ff::av_opt_set(s.graph, "aresample_swr_opts", swr.c_str(), 0);
            // Uses the input parameters directly, not running values as for video: audio comes
            // with a single part, so no later stage has to follow a sink.
            std::string args = AudioSourceArgs(src);
            ret = ff::avfilter_graph_create_filter(&s.src, ff::avfilter_get_by_name("abuffer"), "src",
                                                   args.c_str(), nullptr, s.graph);
            if (ret >= 0)
                ret = ff::avfilter_graph_create_filter(&s.sink, ff::avfilter_get_by_name("abuffersink"),
                                                       "sink", nullptr, nullptr, s.graph);
        }
        if (ret < 0)
            return ret;
        // An empty part is normal, for example after a native filter that ends the chain with
        // nothing asked of size, format or time. The parser can't take an empty description, so
        // source and sink are linked directly.
        if (desc.empty()) {
            ret = ff::avfilter_link(s.src, 0, s.sink, 0);
        } else {
            // The names are seen from outside the described chain: the source's output is an open
            // output that feeds the chain's "in", and the sink's input is where its "out" goes.
            // The parser updates both lists, and the frees below release what is left whether or
            // not it succeeded.
            AVFilterInOut* outputs = ff::avfilter_inout_alloc();
            AVFilterInOut* inputs = ff::avfilter_inout_alloc();
            outputs->name = ff::av_strdup("in");
            outputs->filter_ctx = s.src;
            outputs->pad_idx = 0;
            inputs->name = ff::av_strdup("out");
            inputs->filter_ctx = s.sink;
            inputs->pad_idx = 0;
            ret = ff::avfilter_graph_parse_ptr(s.graph, desc.c_str(), &inputs, &outputs, nullptr);
            ff::avfilter_inout_free(&inputs);
            ff::avfilter_inout_free(&outputs);
        }
        // Formats, sizes and time bases are negotiated here, so the sink may be queried only after
        // this has succeeded.
        if (ret >= 0)
            ret = ff::avfilter_graph_config(s.graph, nullptr);
        if (ret < 0) {
            EngineLog(AV_LOG_ERROR, "Error configuring the filter graph \"%s\": %s\n", desc.c_str(),
                      FormatError("", ret).c_str());
            return ret;
        }
        // The next source is declared with these values, so the native filter in between has to
        // leave size, format and timestamps of the frame as they are. A filter may also have
        // changed the time base or frame rate, so the input stream's values would be wrong from
        // here on.
        w = ff::av_buffersink_get_w(s.sink);
        h = ff::av_buffersink_get_h(s.sink);
        format = ff::av_buffersink_get_format(s.sink);
        tb = ff::av_buffersink_get_time_base(s.sink);
        sar = ff::av_buffersink_get_sample_aspect_ratio(s.sink);
        fr = ff::av_buffersink_get_frame_rate(s.sink);
    }
    return 0;
}

// Pushes frame (null: end of stream) into stage `from`, carrying the output of every
// stage through its native filter into the next stage.
int TCustomFFmpeg::PushToStages(TOutputStream* ost, AVFrame* frame, std::size_t from) {
    // Not pushed through at once: the graph works when its output is asked for, so a filter
    // that makes many frames of one does only as much as the stream takes.
    int ret = ff::av_buffersrc_add_frame_flags(ost->stages[from].src, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (ret < 0)
        return ret;
    // The last stage has no native filter after it. Its frames wait in the sink until the caller
    // fetches them.
    if (from + 1 >= ost->stages.size())
        return 0;
    AVFrame* f = ff::av_frame_alloc();
    while (!stopRequested_) {
        ret = ff::av_buffersink_get_frame(ost->stages[from].sink, f);
        // The stage needs more input before it can give another frame. That is the normal end of a
        // push, so it is returned as 0.
        if (ret == AVERROR(EAGAIN))
            break;
        // End of stream travels one stage at a time: a stage passes it on once it has delivered
        // all the frames it held back, so the later ones still get those first.
        if (ret == AVERROR_EOF) {
            ret = PushToStages(ost, nullptr, from + 1);
            break;
        }
        if (ret < 0)
            break;
        // The native filter changes the picture in place, while the buffers may be shared with
        // other references to the same frame. Making it writable copies them when they are shared.
        if (ff::av_frame_make_writable(f) >= 0)
            ost->natives[from]->Process(f);
        ret = PushToStages(ost, f, from + 1);
        // The next stage took its own reference (AV_BUFFERSRC_FLAG_KEEP_REF), so this one has to
        // be dropped before f is used for the next frame.
        ff::av_frame_unref(f);
        if (ret < 0)
            break;
    }
    ff::av_frame_free(&f);
    return ret == AVERROR(EAGAIN) ? 0 : ret;
}

} // namespace ravel

namespace ravel {
namespace {

// The source filter's arguments for frames of these parameters.
std::string SourceArgs(const TInputStream* ist, const TFrameParams& p) {
    // Video uses the time base and frame rate of the input stream, audio a time base of one
    // sample. A frame rate with a zero part is unknown and left out.
    if (ist->st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
        return AudioSourceArgs(p);
    AVRational tb = ist->st->time_base, fr = ist->framerate;
    std::string args = Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", p.width,
                              p.height, p.format, tb.num, tb.den, p.sar.num, std::max(p.sar.den, 1));
    if (fr.num && fr.den)
        args += Format(":frame_rate=%d/%d", fr.num, fr.den);
    return args;
}

// What the encoder of ost takes, as the arguments of a format or aformat filter.
std::string EncoderFormats(const TOutputStream* ost) {
    // An empty result means no limits are known, and ConfigureComplexGraph then adds no format
    // filter. Example for audio: "sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo",
    // with "|" between alternatives and ":" between options.
    const AVCodec* enc = ost->enc;
    std::vector<std::string> v;
    if (ost->type == AVMEDIA_TYPE_VIDEO) {
        if (ost->pix_fmt != AV_PIX_FMT_NONE)
            v.push_back(ff::av_get_pix_fmt_name(ost->pix_fmt));
        else if (enc && enc->pix_fmts)
            for (const AVPixelFormat* p = enc->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
                v.push_back(ff::av_get_pix_fmt_name(*p));
        // Video is done here; what follows is for audio, where three properties are limited and
        // not one.
        return v.empty() ? "" : "pix_fmts=" + Join(v, "|");
    }
    std::vector<std::string> args;
    if (ost->sample_fmt != AV_SAMPLE_FMT_NONE)
        v.push_back(ff::av_get_sample_fmt_name(ost->sample_fmt));
    else if (enc && enc->sample_fmts)
        for (const AVSampleFormat* p = enc->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
            v.push_back(ff::av_get_sample_fmt_name(*p));
    if (!v.empty())
        args.push_back("sample_fmts=" + Join(v, "|"));
    if (ost->sample_rate)
        args.push_back(Format("sample_rates=%d", ost->sample_rate));
    else if (enc && enc->supported_samplerates) {
        std::vector<std::string> r;
        for (const int* p = enc->supported_samplerates; *p; ++p)
            r.push_back(std::to_string(*p));
        args.push_back("sample_rates=" + Join(r, "|"));
    }
    if (ost->channels) {
        AVChannelLayout l{};
        ff::av_channel_layout_default(&l, ost->channels);
        char buf[128];
        ff::av_channel_layout_describe(&l, buf, sizeof buf);
        args.push_back(std::string("channel_layouts=") + buf);
    } else if (enc && enc->ch_layouts) {
        std::vector<std::string> c;
        for (const AVChannelLayout* p = enc->ch_layouts; p->nb_channels; ++p) {
            char buf[128];
            ff::av_channel_layout_describe(p, buf, sizeof buf);
            c.push_back(buf);
        }
        args.push_back("channel_layouts=" + Join(c, "|"));
    }
    return Join(args, ":");
}

} // namespace

// Parses the description, attaches a source to each open input and a scale, format and sink to
// each open output, then configures the whole. The entries of g.ins and g.outs are matched to the
// open pads by position, so they must be in the parser's order and at least as many. A second call
// frees the old graph, and with it the filters that the earlier src and sink pointers named.
int TCustomFFmpeg::ConfigureComplexGraph(TComplexGraph& g) {
    ff::avfilter_graph_free(&g.graph);
    g.graph = ff::avfilter_graph_alloc();
    if (!g.graph)
        return AVERROR(ENOMEM);
    g.graph->scale_sws_opts = ff::av_strdup(Format("flags=bicubic:threads=%d", ScaleThreads()).c_str());
    AVFilterInOut* ins = nullptr;
    AVFilterInOut* outs = nullptr;
    // Returns the pads the description left unconnected. Both loops test ret first, so a parse
    // error goes straight to the cleanup.
    int ret = ff::avfilter_graph_parse2(g.graph, g.desc.c_str(), &ins, &outs);
    std::size_t k = 0;
    for (AVFilterInOut* c = ins; ret >= 0 && c; c = c->next, ++k) {
        TComplexGraph::TIn& in = g.ins[k];
        bool video = in.type == AVMEDIA_TYPE_VIDEO;
        std::string name = Format("in_%zu", k);
        // Known parameters are kept, so a rebuild uses those and not the stream's first estimate.
        if (!in.params.known)
            in.params = StreamFrameParams(in.ist);
        ret = ff::avfilter_graph_create_filter(
            &in.src, ff::avfilter_get_by_name(video ? "buffer" : "abuffer"), name.c_str(),
            SourceArgs(in.ist, in.params).c_str(), nullptr, g.graph);
        if (ret >= 0)
            ret = ff::avfilter_link(in.src, 0, c->filter_ctx, static_cast<unsigned>(c->pad_idx));
    }
    k = 0;
    for (AVFilterInOut* c = outs; ret >= 0 && c; c = c->next, ++k) {
        TComplexGraph::TOut& out = g.outs[k];
        TOutputStream* ost = out.ost;
        // libavfilter can't configure a graph with a loose output. The break, in place of a
        // return, lets the pad lists be freed below.
        if (!ost) {
            EngineLog(AV_LOG_FATAL, "Filter %s has an unconnected output\n", c->filter_ctx->name);
            ret = AVERROR(EINVAL);
            break;
        }
        bool video = out.type == AVMEDIA_TYPE_VIDEO;
        // last and pad mark the current end of this branch and move on with each filter added.
        // With a size of 1280x720 and limits from the encoder, output 0 runs through scale_out_0,
        // format_out_0 and out_0. After a failure last may be null, but the tests of ret keep it
        // from being used.
        AVFilterContext* last = c->filter_ctx;
        unsigned pad = static_cast<unsigned>(c->pad_idx);
        if (video && ost->width && ost->height) {
            AVFilterContext* scale = nullptr;
            std::string name = Format("scale_out_%zu", k);
            ret = ff::avfilter_graph_create_filter(&scale, ff::avfilter_get_by_name("scale"), name.c_str(),
                                                   Format("%d:%d", ost->width, ost->height).c_str(), nullptr,
                                                   g.graph);
            if (ret >= 0)
                ret = ff::avfilter_link(last, pad, scale, 0);
            last = scale;
            pad = 0;
        }
        std::string formats = EncoderFormats(ost);
        if (ret >= 0 && !formats.empty()) {
            AVFilterContext* fmt = nullptr;
            std::string name = Format("format_out_%zu", k);
            ret =
                ff::avfilter_graph_create_filter(&fmt, ff::avfilter_get_by_name(video ? "format" : "aformat"),
                                                 name.c_str(), formats.c_str(), nullptr, g.graph);
            if (ret >= 0)
                ret = ff::avfilter_link(last, pad, fmt, 0);
            last = fmt;
            pad = 0;
        }
        if (ret >= 0) {
            std::string name = Format("out_%zu", k);
            ret = ff::avfilter_graph_create_filter(
                &out.sink, ff::avfilter_get_by_name(video ? "buffersink" : "abuffersink"), name.c_str(),
                nullptr, nullptr, g.graph);
        }
        if (ret >= 0)
            ret = ff::avfilter_link(last, pad, out.sink, 0);
        if (ret >= 0) {
            // The stream gets one stage with just a sink: frames enter through the sources in
            // g.ins, and encoded output is pulled from here as from a simple chain. The graph
            // pointer is null because the graph belongs to g, so FreeFilters on one stream can't
            // free it under the others.
            ost->stages.assign(1, TOutputStream::TFilterStage{nullptr, nullptr, out.sink});
            ost->filter_configured = true;
        }
    }
    ff::avfilter_inout_free(&ins);
    ff::avfilter_inout_free(&outs);
    // Comes after both loops, because configuring checks that each pad of the graph is linked.
    if (ret >= 0)
        ret = ff::avfilter_graph_config(g.graph, nullptr);
    if (ret < 0)
        EngineLog(AV_LOG_ERROR, "Error configuring the filter graph \"%s\": %s\n", g.desc.c_str(),
                  FormatError("", ret).c_str());
    return ret;
}

} // namespace ravel
