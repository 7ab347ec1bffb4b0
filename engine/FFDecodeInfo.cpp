// The decoder's description text and codec names: what Parts of the program parse, so the
// line formats are fixed.
#include <cctype>
#include <cinttypes>
#include <cstdlib>
#include <vector>

#include "AVCodecStubs.h"
#include "AVFormatStubs.h"
#include "AVUtilStubs.h"
#include "FFDecodeText.h"
#include "UnicodeProtocol.h"
#include "ravel/EngineError.h"
#include "ravel/FFDecode.h"

namespace ravel {

// The limits are strict, so a value equal to one stays in the smaller unit: 1024 prints "1024
// Byte" and 1536 prints "1.50 KB". Zero and negative counts fall through to the byte form.
std::string FormatFileSize(std::int64_t bytes) {
    constexpr double kKiB = 1024.0, kMiB = kKiB * 1024.0, kGiB = kMiB * 1024.0;
    double b = static_cast<double>(bytes);
    if (b > kGiB)
        return Format("%.2f GB", b / kGiB);
    if (b > kMiB)
        return Format("%.2f MB", b / kMiB);
    if (b > kKiB)
        return Format("%.2f KB", b / kKiB);
    return Format("%" PRId64 " Byte", bytes);
}

std::string FormatDurationUs(std::int64_t us) {
    if (us == AV_NOPTS_VALUE)
        return "N/A";
    std::int64_t d = us + 5000;
    // Milliseconds and seconds are both cut from the shifted d, so a carry reaches the other
    // fields: 59996000 becomes 60001000 and prints "00:01:00.001". Hours are not wrapped at 24.
    std::int64_t ms = (d / 1000) % 1000;
    std::int64_t secs = d / AV_TIME_BASE;
    return Format("%.2d:%.2d:%.2d.%.3d", static_cast<int>(secs / 3600), static_cast<int>((secs / 60) % 60),
                  static_cast<int>(secs % 60), static_cast<int>(ms));
}

std::string FormatSecondsUs(std::int64_t us) {
    // Division truncates toward zero, so both parts carry the sign and both lose it here. The sign
    // is printed on its own because a whole part of 0 cannot show it: -500000 gives "-0.500000".
    std::int64_t secs = std::llabs(us / AV_TIME_BASE);
    std::int64_t frac = std::llabs(us % AV_TIME_BASE);
    return Format("%s%d.%.6d", us < 0 ? "-" : "", static_cast<int>(secs), static_cast<int>(frac));
}

std::string FormatRate(double value, const char* unit) {
    // Works in rounded hundredths. 29.97 gives 2997 and prints ", 29.97 fps"; 25 gives 2500 and
    // prints ", 25 fps"; 90000 gives 9000000, a multiple of 100000, and prints ", 90k tbn".
    long long v = std::llround(value * 100);
    if (v % 100)
        return Format(", %3.2f %s", value, unit);
    if (v % (100 * 1000))
        return Format(", %1.0f %s", value, unit);
    return Format(", %1.0fk %s", value / 1000, unit);
}

void AppendMetadataBlock(std::vector<std::string>& lines, const AVDictionary* dict,
                         const std::string& prefix) {
    int count = ff::av_dict_count(dict);
    if (count == 0)
        return;
    // A lone language entry would leave a heading with nothing under it, since the loop below
    // leaves that key out.
    if (count == 1 && ff::av_dict_get(dict, "language", nullptr, 0))
        return;
    lines.push_back(prefix + "Metadata:");
    const AVDictionaryEntry* e = nullptr;
    while ((e = ff::av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX))) {
        if (std::string(e->key) == "language")
            continue;
        std::string line = prefix + "  " + Format("%-16s", e->key) + ": ";
        // The 16 blanks match the "%-16s" of the key, so continued text lines up with the first
        // line. A longer key is not cut and pushes its own colon further right.
        std::string continuation = prefix + "  " + std::string(16, ' ') + ": ";
        for (const char* p = e->value; p && *p; ++p) {
            switch (*p) {
            case '\n':
                // A value of two lines becomes two entries, the second under the continuation
                // prefix. A line break at the very end leaves a continuation line without text.
                lines.push_back(line);
                line = continuation;
                break;
            case '\r':
                line += ' ';
                break;
            case '\b':
            case '\v':
            case '\f':
                break;
            default:
                line += *p;
            }
        }
        lines.push_back(line);
    }
}

// The decoder list is asked first, so the answer depends on the decoders the loaded library holds.
// The codec tag serves only when no decoder is found.
std::string CodecDescription(AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    if (const AVCodec* dec = ff::avcodec_find_decoder(par->codec_id)) {
        std::string text = dec->name;
        if (dec->long_name && *dec->long_name)
            text += std::string("(") + dec->long_name + ")";
        return text;
    }
    if (par->codec_id == AV_CODEC_ID_MPEG2TS)
        return "mpeg2ts";
    // This generation keeps no codec name of its own in the stream: the tag is all there is.
    std::uint32_t tag = par->codec_tag;
    char c[4];
    bool printable = true;
    for (int i = 0; i < 4; ++i) {
        // Takes the tag's lowest byte first: 0x31637661 yields 'a', 'v', 'c', '1' and prints "avc1
        // / 0x31637661". One unprintable byte switches the text to the plain hexadecimal form.
        c[i] = static_cast<char>((tag >> (8 * i)) & 0xFF);
        printable = printable && std::isprint(static_cast<unsigned char>(c[i]));
    }
    if (printable)
        return Format("%c%c%c%c / 0x%04X", c[0], c[1], c[2], c[3], tag);
    return Format("0x%04x", tag);
}

namespace {

// Builds a temporary codec context because avcodec_string describes a context, not stream
// parameters. buf starts zeroed, so a failed parameter copy gives an empty text, and the context
// is freed on that path too.
std::string OneLineCodecString(AVStream* st) {
    AVCodecContext* avctx = ff::avcodec_alloc_context3(nullptr);
    if (!avctx)
        return {};
    char buf[256] = {};
    if (ff::avcodec_parameters_to_context(avctx, st->codecpar) >= 0)
        ff::avcodec_string(buf, sizeof buf, avctx, 0);
    ff::avcodec_free_context(&avctx);
    return buf;
}

// Pairs a disposition bit with its text. The texts start with a blank because AppendStreamLines
// appends them straight to the line; a stream with several bits set gets them in table order.
struct TDispositionName {
    int flag;
    const char* text;
};

const TDispositionName kDispositions[] = {
    {AV_DISPOSITION_DEFAULT, " (default)"},
    {AV_DISPOSITION_DUB, " (dub)"},
    {AV_DISPOSITION_ORIGINAL, " (original)"},
    {AV_DISPOSITION_COMMENT, " (comment)"},
    {AV_DISPOSITION_LYRICS, " (lyrics)"},
    {AV_DISPOSITION_KARAOKE, " (karaoke)"},
    {AV_DISPOSITION_FORCED, " (forced)"},
    {AV_DISPOSITION_HEARING_IMPAIRED, " (hearing impaired)"},
    {AV_DISPOSITION_VISUAL_IMPAIRED, " (visual impaired)"},
    {AV_DISPOSITION_CLEAN_EFFECTS, " (clean effects)"},
};

void AppendRate(std::string& line, AVRational r, const char* unit) {
    // A zero numerator means an unset rate and a zero denominator would divide by zero, so either
    // leaves the line unchanged.
    if (r.num && r.den)
        line += FormatRate(av_q2d(r), unit);
}

void AppendStreamLines(std::vector<std::string>& lines, AVFormatContext* ic, int index) {
    AVStream* st = ic->streams[index];
    const AVCodecParameters* par = st->codecpar;
    std::string line = Format("  Stream #%d", index);
    if (ic->iformat && (ic->iformat->flags & AVFMT_SHOW_IDS))
        line += Format("[0x%x]", st->id);
    if (AVDictionaryEntry* lang = ff::av_dict_get(st->metadata, "language", nullptr, 0))
        line += Format("(%s)", lang->value);
    int g = static_cast<int>(ff::av_gcd(st->time_base.num, st->time_base.den));
    if (g == 0)
        g = 1;
    line += Format(", %d/%d", st->time_base.num / g, st->time_base.den / g);
    line += ": " + OneLineCodecString(st);
    // The codec text above is built from the codec parameters, so the aspect ratio is added only
    // when the stream's own differs from theirs. For 720x576 at SAR 16:15, 11520:8640 reduces to
    // DAR 4:3. The casts keep the products in 64 bits.
    if (st->sample_aspect_ratio.num && av_cmp_q(st->sample_aspect_ratio, par->sample_aspect_ratio)) {
        int num = 0, den = 0;
        ff::av_reduce(&num, &den, static_cast<std::int64_t>(par->width) * st->sample_aspect_ratio.num,
                      static_cast<std::int64_t>(par->height) * st->sample_aspect_ratio.den, 1024 * 1024);
        line += Format(", SAR %d:%d DAR %d:%d", st->sample_aspect_ratio.num, st->sample_aspect_ratio.den, num,
                       den);
    }
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        AppendRate(line, st->avg_frame_rate, "fps");
        AppendRate(line, st->r_frame_rate, "tbr");
        // The time base is seconds per tick, so it is inverted to print ticks per second: 1/90000
        // becomes "90k tbn".
        AppendRate(line, av_inv_q(st->time_base), "tbn");
        // The codec time base as the stream analysis left it; 0 when it set none.
        AppendRate(line, av_inv_q(ff::av_stream_get_codec_timebase(st)), "tbc");
    }
    for (const TDispositionName& d : kDispositions)
        if (st->disposition & d.flag)
            line += d.text;
    if (st->start_time != AV_NOPTS_VALUE)
        line +=
            ", start: " + FormatSecondsUs(ff::av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q));
    if (st->duration != AV_NOPTS_VALUE)
        line +=
            ", duration: " + FormatDurationUs(ff::av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q));
    lines.push_back(line);
    AppendMetadataBlock(lines, st->metadata, "  ");
}

} // namespace

// Collects lines in a fixed order: file and container, duration, chapters, programs with their
// streams, then the streams no program listed. Without a loaded file it reports a warning and
// returns an empty text.
std::string TCustomDecoder::FileInfoText() {
    CheckLibs();
    if (!ic_) {
        Report(kDecoderLogWarning, "file not loaded.");
        return {};
    }
    std::vector<std::string> lines;
    lines.push_back("File Name: " + FromEngineFileName(ic_->url ? ic_->url : ""));
    lines.push_back(Format("Format Name: %s", ic_->iformat->name));
    if (ic_->iformat->long_name && *ic_->iformat->long_name)
        lines.push_back(Format("Format Long Name: %s", ic_->iformat->long_name));
    lines.push_back("File Size: " + FormatFileSize(FileSize() < 0 ? 0 : FileSize()));
    AppendMetadataBlock(lines, ic_->metadata, "");

    std::string duration = "Duration: " + FormatDurationUs(ic_->duration);
    if (ic_->start_time != AV_NOPTS_VALUE)
        duration += ", start: " + FormatSecondsUs(ic_->start_time);
    duration += ", bitrate: ";
    // Integer division drops the remainder, so 128500 prints "128 kb/s" and a rate from 1 to 999
    // prints "0 kb/s".
    duration += ic_->bit_rate >= 1 ? Format("%" PRId64 " kb/s", ic_->bit_rate / 1000) : std::string("N/A");
    lines.push_back(duration);

    for (unsigned i = 0; i < ic_->nb_chapters; ++i) {
        const AVChapter* ch = ic_->chapters[i];
        lines.push_back(Format("Chapter #%u: start %.6f, end %.6f", i, ch->start * av_q2d(ch->time_base),
                               ch->end * av_q2d(ch->time_base)));
        AppendMetadataBlock(lines, ch->metadata, "  ");
    }

    // Marks the streams printed under a program so the last loop does not repeat them. A stream
    // listed in two programs is still printed under both.
    std::vector<bool> shown(ic_->nb_streams, false);
    if (ic_->nb_programs) {
        unsigned total = 0;
        for (unsigned p = 0; p < ic_->nb_programs; ++p) {
            const AVProgram* program = ic_->programs[p];
            AVDictionaryEntry* name = ff::av_dict_get(program->metadata, "name", nullptr, 0);
            lines.push_back(Format("Program %d %s", program->id, name ? name->value : ""));
            AppendMetadataBlock(lines, program->metadata, "  ");
            for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
                unsigned index = program->stream_index[k];
                if (index >= ic_->nb_streams)
                    continue;
                AppendStreamLines(lines, ic_, static_cast<int>(index));
                shown[index] = true;
            }
            total += program->nb_stream_indexes;
        }
        if (total < ic_->nb_streams)
            lines.push_back("No Program");
    }
    for (unsigned i = 0; i < ic_->nb_streams; ++i)
        if (!shown[i])
            AppendStreamLines(lines, ic_, static_cast<int>(i));

    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            text += "\r\n";
        text += lines[i];
    }
    return text;
}

} // namespace ravel
