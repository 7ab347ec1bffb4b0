/*
 * Turns the option text of one file and its presets into global settings, a per-file options
 * context and FFmpeg dictionaries. ParseOptions drives it: the text is cut into tokens, names
 * found in the option table are queued as global or file entries, and other names are routed to
 * the FFmpeg layer that knows them. Global entries are applied first, then presets, then file
 * entries; what was routed meanwhile is merged into the finished group. A failing step returns a
 * negative code with its sentence in the per-thread LastParseError, or throws: EngineError becomes
 * a code in ParseOptions, FFmpegException goes on to the caller.
 */
#include "FFmpegOpt.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "AVCodecStubs.h"
#include "AVFormatStubs.h"
#include "AVUtilStubs.h"
#include "FFmpegLog.h"
#include "SwResampleStubs.h"
#include "SwScaleStubs.h"

namespace ravel {

// ------------------------------------------------------------------------------------
// Tokeniser: the C run-time's rules for splitting a command line (no program name).

std::vector<std::string> TokenizeOptions(const std::string& text) {
    // Walks the text once. The outer loop skips blanks and starts a token, the inner loop collects
    // characters until a blank outside quotes. Blanks inside quotes belong to the token, so -i "my
    // file" gives -i and my file. Empty or blank text gives an empty list.
    std::vector<std::string> tokens;
    std::size_t i = 0, n = text.size();
    for (;;) {
        while (i < n && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (i >= n)
            break;
        std::string token;
        // A token exists from here on even if no character is added, so a bare pair of quotes
        // yields an empty token. An unclosed quote runs to the end of the text and its token is
        // still stored.
        bool quoted = false;
        while (i < n) {
            char c = text[i];
            if (!quoted && (c == ' ' || c == '\t'))
                break;
            // Backslashes count as escapes just when a quote follows the run. Two of them and a
            // quote give one backslash and a quote that opens or closes; three and a quote give
            // one backslash and a literal quote; in C:\dir the single one stays as it is.
            if (c == '\\') {
                std::size_t slashes = 0;
                while (i < n && text[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && text[i] == '"') {
                    token.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        token += '"';
                        ++i;
                    }
                    // even: the quote is handled by the next round
                } else {
                    token.append(slashes, '\\');
                }
                // Back to the loop head with i already past the run: the next character may be the
                // quote left over from an even run, or a blank that ends the token.
                continue;
            }
            if (c == '"') {
                // Inside quotes a doubled quote adds one quote character and also ends the quoted
                // part. The text "a""b c" therefore gives the two tokens a"b and c, because the
                // blank after b is no longer quoted.
                if (quoted && i + 1 < n && text[i + 1] == '"') {
                    token += '"';
                    i += 2;
                    quoted = false;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            token += c;
            ++i;
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// ------------------------------------------------------------------------------------
// Option store.

namespace {

// Frees one set of option stores (the current one or the parse result); all end up null.
void FreeOptionSet(AVDictionary** format, AVDictionary** codec, AVDictionary** sws, AVDictionary** swr,
                   SwsContext** swsOpts, SwrContext** swrOpts) {
    if (!ff::av_dict_free)
        return; // the libraries are not loaded: nothing was allocated
    ff::av_dict_free(format);
    ff::av_dict_free(codec);
    ff::av_dict_free(sws);
    ff::av_dict_free(swr);
    // sws_freeContext takes the pointer by value and cannot clear it, so the null is written here;
    // the dictionary calls and swr_free take the address and clear it themselves. Without the
    // nulls a second call on the same set would free twice.
    if (*swsOpts)
        ff::sws_freeContext(*swsOpts);
    *swsOpts = nullptr;
    if (*swrOpts)
        ff::swr_free(swrOpts);
}

} // namespace

// The store may be built before the libraries are loaded, since Init then returns without
// allocating. Reset runs Init again at the start of each parse and makes up for it.
TFFOptions::TFFOptions() {
    Init();
}

// Two sets are owned here: the current one that RouteOption fills, and the group that FinishGroup
// has taken over. Free covers just the first, so the group needs its own call.
TFFOptions::~TFFOptions() {
    Free();
    FreeOptionSet(&group_format_opts, &group_codec_opts, &group_sws_dict, &group_swr_dict, &group_sws_opts,
                  &group_swr_opts);
}

// Gives the current set empty dictionaries and new scaler and resampler contexts. If an allocation
// fails the context stays null, and RouteOption later answers with ENOMEM when an option needs it.
void TFFOptions::Init() {
    if (!ff::sws_alloc_context)
        return; // the libraries are not loaded: nothing to hold yet
    // The old set has to go first, because the assignments below would otherwise lose the contexts
    // an earlier Init allocated. When FinishGroup calls, its pointers are already null and this
    // frees nothing.
    Free();
    sws_opts = ff::sws_alloc_context();
    if (sws_opts)
        ff::av_opt_set_int(sws_opts, "sws_flags", sws_flags, 0);
    swr_opts = ff::swr_alloc();
}

// Frees the current set but leaves the finished group alone, which other code may still read until
// Reset or the destructor.
void TFFOptions::Free() {
    FreeOptionSet(&format_opts, &codec_opts, &sws_dict, &swr_dict, &sws_opts, &swr_opts);
}

// Hands the current set over to the group by moving the pointers, with no copying, and starts a
// new current set. Options routed after this call land in the new set until MergeCurrentIntoGroup
// brings them over.
void TFFOptions::FinishGroup() {
    // With the libraries loaded, even a group without options holds the contexts made by Init. A
    // second call without a Reset between is therefore noticed here, before it could overwrite and
    // leak the first group.
    if (group_format_opts || group_codec_opts || group_sws_opts || group_swr_opts)
        throw EngineError("option group finished twice");
    group_format_opts = format_opts;
    group_codec_opts = codec_opts;
    group_sws_opts = sws_opts;
    group_swr_opts = swr_opts;
    group_sws_dict = sws_dict;
    group_swr_dict = swr_dict;
    // These must be null before Init runs, because Init begins with Free and would release what
    // the group has just taken over.
    format_opts = codec_opts = nullptr;
    sws_dict = swr_dict = nullptr;
    sws_opts = nullptr;
    swr_opts = nullptr;
    Init();
}

// Adds the dictionary entries routed since FinishGroup, by presets and handlers, to the finished
// group. Flag 0 lets a later value replace an earlier one under the same key: -g 50 in the options
// and g=12 in the presets end as 12. The contexts themselves are not merged, but RouteOption
// records their values in sws_dict and swr_dict too. The current dictionaries are emptied, so a
// second call adds nothing.
void TFFOptions::MergeCurrentIntoGroup() {
    ff::av_dict_copy(&group_codec_opts, codec_opts, 0);
    ff::av_dict_copy(&group_format_opts, format_opts, 0);
    ff::av_dict_copy(&group_sws_dict, sws_dict, 0);
    ff::av_dict_copy(&group_swr_dict, swr_dict, 0);
    ff::av_dict_free(&codec_opts);
    ff::av_dict_free(&format_opts);
    ff::av_dict_free(&sws_dict);
    ff::av_dict_free(&swr_dict);
}

// Drops the queued entries and the finished group, and Init then replaces the current set.
// ParseOptions needs this before each parse, as FinishGroup throws while a group is still held.
void TFFOptions::Reset() {
    global_group.clear();
    file_group.clear();
    FreeOptionSet(&group_format_opts, &group_codec_opts, &group_sws_dict, &group_swr_dict, &group_sws_opts,
                  &group_swr_opts);
    Init();
}

// Finds out which FFmpeg layer knows the name and stores the value for it: codec and format
// options in dictionaries, scaler and resampler options in their context as well as a dictionary.
// It returns 0 when stored, AVERROR_OPTION_NOT_FOUND when nobody knows the name, or the error of a
// refused value. The error text is filled in just for a refused value, so callers must expect it
// empty after a failure.
int TFFOptions::RouteOption(const std::string& name, const std::string& value, std::string* error) {
    // A side effect on the engine's own log level, whatever the value is; the option is still
    // routed below like the others.
    if (name == "debug" || name == "fdebug")
        SetEngineLogLevel(AV_LOG_DEBUG);
    // The codec lookup needs the bare name, so b:v is searched as b. Without a colon find gives
    // npos, and the limit of 128 characters then decides the length.
    std::string stripped = name.substr(0, std::min<std::size_t>(name.find(':'), 128));
    const AVClass* cc = ff::avcodec_get_class();
    const AVClass* fc = ff::avformat_get_class();
    const AVClass* sc = ff::sws_get_class();
    const AVClass* rc = ff::swr_get_class();
    bool consumed = false;
    // FAKE_OBJ lets the address of a class pointer stand in for an object, so no codec or format
    // has to be opened for the search. CHILDREN extends it to the private options of the
    // individual codecs, formats and devices.
    constexpr int search = AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ;
    // A name counts as a codec option either as it stands or, when it begins with v, a or s,
    // without that letter: ab is found as b. Just the name is tested here; whether the value suits
    // the codec shows when the codec is opened.
    if (ff::av_opt_find(&cc, stripped.c_str(), nullptr, 0, search) ||
        ((name[0] == 'v' || name[0] == 'a' || name[0] == 's') &&
         ff::av_opt_find(&cc, stripped.c_str() + 1, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))) {
        // The full name is stored, specifier included, because the streams are not known at this
        // point. FilterCodecOpts later compares the part after the colon with each stream.
        ff::av_dict_set(&codec_opts, name.c_str(), value.c_str(), 0);
        consumed = true;
    }
    // Searched with the full name, not the stripped one, and also after a codec match, since one
    // name can exist in both layers. Both dictionaries then get the value.
    if (ff::av_opt_find(&fc, name.c_str(), nullptr, 0, search)) {
        ff::av_dict_set(&format_opts, name.c_str(), value.c_str(), 0);
        if (consumed)
            EngineLog(AV_LOG_DEBUG, "Routing %s to codec and muxer layer\n", name.c_str());
        consumed = true;
    }
    if (!consumed && ff::av_opt_find(&sc, name.c_str(), nullptr, 0, search)) {
        // Setting the value on the context at once makes FFmpeg check it, so a bad value fails
        // while parsing. A missing context is reported as out of memory.
        int ret = sws_opts ? ff::av_opt_set(sws_opts, name.c_str(), value.c_str(), 0) : AVERROR(ENOMEM);
        if (ret < 0) {
            *error = Format("Error setting option \"%s\"", name.c_str());
            EngineLog(AV_LOG_ERROR, "%s\n", error->c_str());
            return ret;
        }
        // The same value is kept as text too: MergeCurrentIntoGroup carries dictionaries over but
        // not contexts.
        ff::av_dict_set(&sws_dict, name.c_str(), value.c_str(), 0);
        return 0;
    }
    if (!consumed && ff::av_opt_find(&rc, name.c_str(), nullptr, 0, search)) {
        // Same steps as for the scaler: the context checks the value, then the dictionary keeps
        // it.
        int ret = swr_opts ? ff::av_opt_set(swr_opts, name.c_str(), value.c_str(), 0) : AVERROR(ENOMEM);
        if (ret < 0) {
            *error = Format("Error setting option \"%s\"", name.c_str());
            EngineLog(AV_LOG_ERROR, "%s\n", error->c_str());
            return ret;
        }
        ff::av_dict_set(&swr_dict, name.c_str(), value.c_str(), 0);
        return 0;
    }
    // Loading the device libraries is put off until a name is unknown everywhere else. The retry
    // depends on LibsLoaded being true after a successful load, otherwise the call would repeat
    // itself. If loading fails, the name simply counts as not found.
    if (!consumed && !FFLoader().LibsLoaded(DeviceLibs)) {
        // Maybe a capture device's own option: look again with the devices known.
        std::string ignored;
        if (FFLoader().LoadOnDemand(DeviceLibs, ignored))
            return RouteOption(name, value, error);
    }
    return consumed ? 0 : AVERROR_OPTION_NOT_FOUND;
}

// Returns the library's answer unchanged: positive for a match, 0 for none, negative for a
// malformed specifier, which is logged here with its text.
static int CheckStreamSpecifier(AVFormatContext* s, AVStream* st, const char* spec) {
    int ret = ff::avformat_match_stream_specifier(s, st, spec);
    if (ret < 0)
        EngineLog(AV_LOG_ERROR, "Invalid stream specifier: %s.\n", spec);
    return ret;
}

AVDictionary* FilterCodecOpts(AVDictionary* opts, AVCodecID codec_id, AVFormatContext* s, AVStream* st,
                              const AVCodec* codec) {
    // Builds the dictionary for opening the codec of one stream from the options of the whole
    // file. The input dictionary is left as it is, and the result belongs to the caller, who must
    // free it; it is null when no option applies.
    AVDictionary* ret = nullptr;
    const AVDictionaryEntry* t = nullptr;
    // A context with an output format is being written, so encoder options are wanted; without one
    // the file is being read and decoder options count. The media type flag added below narrows
    // the search further.
    int flags = s->oformat ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM;
    char prefix = 0;
    const AVClass* cc = ff::avcodec_get_class();
    // Without a given codec the default one for the id is taken, encoder or decoder by the same
    // test. It may still be null, which the filter below allows for.
    if (!codec)
        codec = s->oformat ? ff::avcodec_find_encoder(codec_id) : ff::avcodec_find_decoder(codec_id);
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        prefix = 'v';
        flags |= AV_OPT_FLAG_VIDEO_PARAM;
        break;
    case AVMEDIA_TYPE_AUDIO:
        prefix = 'a';
        flags |= AV_OPT_FLAG_AUDIO_PARAM;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        prefix = 's';
        flags |= AV_OPT_FLAG_SUBTITLE_PARAM;
        break;
    // Data, attachment and other streams get no media type flag, and prefix stays 0, so the v, a
    // and s shorthand does not apply to them.
    default:
        break;
    }
    // An empty key with IGNORE_SUFFIX matches each entry, and passing the previous entry back
    // continues behind it. This walks the whole dictionary.
    while ((t = ff::av_dict_get(opts, "", t, AV_DICT_IGNORE_SUFFIX))) {
        std::string key = t->key;
        std::size_t colon = key.find(':');
        // For a video stream b:v becomes b and is looked up below; for an audio stream the same
        // entry is passed over. Keys without a colon apply to streams of each type, as far as the
        // option search accepts them.
        if (colon != std::string::npos) {
            switch (CheckStreamSpecifier(s, st, key.c_str() + colon + 1)) {
            case 1:
                key.resize(colon);
                break;
            // No match and a malformed specifier are treated alike: the entry is dropped for this
            // stream. The continue belongs to the while loop, not to the switch.
            default:
                continue;
            }
        }
        // priv_class holds the options one codec adds to the general ones. It can be null, so it
        // is tested before the search.
        const AVClass* pc = codec ? codec->priv_class : nullptr;
        // An option passes if the general codec class or the codec's own class knows it for this
        // direction and media type, or if there is no codec to ask. Failing that, the shorthand is
        // tried: ab on an audio stream is stored as b. What matches neither is left out without a
        // message. If b and b:v both apply, they end under one key and the one walked last stays.
        if (ff::av_opt_find(&cc, key.c_str(), nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ) || !codec ||
            (pc && ff::av_opt_find(&pc, key.c_str(), nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ)))
            ff::av_dict_set(&ret, key.c_str(), t->value, 0);
        else if (key[0] == prefix &&
                 ff::av_opt_find(&cc, key.c_str() + 1, nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ))
            ff::av_dict_set(&ret, key.c_str() + 1, t->value, 0);
    }
    return ret;
}

// ------------------------------------------------------------------------------------
// Number parsing of option values.

namespace {

// Reads a whole number from the complete text: an optional sign, then decimal digits, or
// hexadecimal ones after $ or 0x. $FF gives 255 and -0x10 gives -16, while 12k, a leading blank
// and a lone 0x are refused. On failure out is not touched.
bool ParseInt64Text(const std::string& s, int64_t& out) {
    if (s.empty())
        return false;
    const char* b = s.data();
    const char* e = b + s.size();
    int base = 10;
    bool neg = false;
    if (*b == '-' || *b == '+') {
        neg = *b == '-';
        ++b;
    }
    if (b < e && *b == '$') {
        base = 16;
        ++b;
    } else if (e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) {
        base = 16;
        b += 2;
    }
    // Nothing is left after the sign or the hex mark, as in "-" or "$".
    if (b >= e)
        return false;
    uint64_t v = 0;
    // Parsed as unsigned so that the magnitude of INT64_MIN fits. The unsigned form accepts no
    // sign of its own, so --5 fails here, and a number beyond 64 bits comes back as an error
    // instead of wrapping.
    auto r = std::from_chars(b, e, v, base);
    if (r.ec != std::errc() || r.ptr != e)
        return false;
    // INT64_MIN has no positive twin: it is written as its magnitude, negated in unsigned.
    constexpr uint64_t kMaxMagnitude = static_cast<uint64_t>(INT64_MAX);
    if (v > kMaxMagnitude + (neg ? 1 : 0))
        return false;
    // The subtraction wraps in unsigned arithmetic, where that is defined: for v = 5 it gives 2^64
    // - 5, which converts to -5. Negating a signed value would overflow for the smallest number.
    out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return true;
}

// "." always; the locale's separator too when it differs. Only finite numbers.
bool ParseDoubleText(const std::string& s, double& out) {
    if (s.empty())
        return false;
    // Works on a copy in which the locale's separator is turned into a point, the one form
    // from_chars reads. Under a locale with a comma both 1,5 and 1.5 give 1.5.
    std::string t = s;
    const char* dp = std::localeconv() ? std::localeconv()->decimal_point : ".";
    if (dp && dp[0] && dp[0] != '.')
        for (char& c : t)
            if (c == dp[0])
                c = '.';
    const char* b = t.data();
    // from_chars accepts a minus but no plus, so the plus is stepped over here.
    if (*b == '+')
        ++b;
    auto r = std::from_chars(b, t.data() + t.size(), out);
    // The whole text must be used up. from_chars also reads inf and nan, which isfinite sorts out;
    // out has then been written already, so callers may use it just after a true result.
    return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(out);
}

// The tool's range message for a number an option cannot take.
[[noreturn]] void OutOfRange(const std::string& opt, const std::string& arg, double min, double max) {
    throw EngineError(
        Format("The value for %s was %s which is not within %f - %f", opt.c_str(), arg.c_str(), min, max));
}

int64_t CheckedInt(const std::string& opt, const std::string& arg, int64_t min, int64_t max) {
    // Throws EngineError both for text that is no integer and for a value outside min to max, ends
    // included. ParseOptions turns the exception into EINVAL and keeps its text.
    int64_t v;
    if (!ParseInt64Text(arg, v))
        throw EngineError(Format("Expected integer for \"%s\" but found \"%s\"", opt.c_str(), arg.c_str()));
    if (v < min || v > max)
        OutOfRange(opt, arg, static_cast<double>(min), static_cast<double>(max));
    return v;
}

float CheckedFloat(const std::string& opt, const std::string& arg) {
    // The text is read as double and its range checked before the cast, because converting a
    // double beyond the float range is undefined. 1e39, for example, is a valid double but is
    // refused here, as FLT_MAX is about 3.4e38.
    double v;
    if (!ParseDoubleText(arg, v))
        throw EngineError(Format("Expected float for \"%s\" but found \"%s\"", opt.c_str(), arg.c_str()));
    if (v < -FLT_MAX || v > FLT_MAX)
        OutOfRange(opt, arg, -FLT_MAX, FLT_MAX);
    return static_cast<float>(v);
}

// Options whose values the core computes with, held where that arithmetic stays defined.
struct TIntRange {
    // The table's own option name, without a stream specifier, since WriteOption looks it up by
    // po.name.
    const char* name;
    // Both ends are allowed values. They must lie within int, because WriteOption casts the
    // checked result to int.
    int64_t min, max;
};
// Options missing here get the full int range from IntMin and IntMax. A new row is enough to
// narrow another integer option that is written straight into a field.
const TIntRange kIntRanges[] = {
    {"dc", 0, INT_MAX}, // the encoder gets the precision less 8
};

// Lower end for an integer option, INT_MIN when kIntRanges does not list it.
int64_t IntMin(const char* name) {
    for (const TIntRange& r : kIntRanges)
        if (std::strcmp(r.name, name) == 0)
            return r.min;
    return INT_MIN;
}

// Upper end for an integer option, INT_MAX when kIntRanges does not list it.
int64_t IntMax(const char* name) {
    for (const TIntRange& r : kIntRanges)
        if (std::strcmp(r.name, name) == 0)
            return r.max;
    return INT_MAX;
}

} // namespace

// Gives 0 for bad text, which cannot be told from a real 0. It therefore suits text that was
// checked before, as WriteOption does for the integer options it stores with a specifier.
int64_t OptionNumber(const std::string& text) {
    int64_t v = 0;
    return ParseInt64Text(text, v) ? v : 0;
}

// Reads 64 comma-separated coefficients. On failure it returns false with the position, counted
// from 0, in the message; the coefficients before that position have then been written already.
bool ParseMatrixCoeffs(const std::string& text, uint16_t coeffs[64], std::string& error) {
    std::size_t pos = 0;
    for (int i = 0; i < 64; ++i) {
        std::size_t comma = text.find(',', pos);
        // The first 63 numbers must be followed by a comma. Just the last one may end the text.
        if (i < 63 && comma == std::string::npos) {
            error = Format("Syntax error in matrix \"%s\" at coeff %d", text.c_str(), i);
            return false;
        }
        // what follows the 64th is left, as the tool leaves it
        std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        int64_t c;
        if (!ParseInt64Text(item, c)) {
            error = Format("Syntax error in matrix \"%s\" at coeff %d", text.c_str(), i);
            return false;
        }
        // The encoders divide by the coefficients: 0 would crash them.
        if (c < 1 || c > 255) {
            error = Format("Invalid coefficient %s in matrix \"%s\" at coeff %d (1 to 255)", item.c_str(),
                           text.c_str(), i);
            return false;
        }
        coeffs[i] = static_cast<uint16_t>(c);
        // For a 64th number without a comma, npos + 1 wraps to 0. That does no harm, as the loop
        // ends before pos is read again.
        pos = comma + 1;
    }
    return true;
}

// Reads items of the form start,end,quality separated by slashes and appends one override for
// each. Empty text gives true and adds nothing. If a later item is bad, the overrides of the
// earlier ones stay in the vector.
bool ParseRcOverrides(const std::string& text, std::vector<RcOverride>& overrides, std::string& error) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t slash = text.find('/', pos);
        std::string item = text.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        // The position moves on before the item is parsed. A slash at the very end leaves pos at
        // the text's size and ends the loop, but an empty item between two slashes is an error.
        pos = slash == std::string::npos ? text.size() : slash + 1;
        int64_t v[3];
        std::size_t at = 0;
        for (int k = 0; k < 3; ++k) {
            // The first two numbers must end at a comma, the third takes the rest of the item.
            // With 1,2,3,4 the third would be "3,4", which is no integer, so the item is refused.
            // The limits keep the casts below within int.
            std::size_t comma = k < 2 ? item.find(',', at) : std::string::npos;
            if ((k < 2 && comma == std::string::npos) ||
                !ParseInt64Text(item.substr(at, comma == std::string::npos ? std::string::npos : comma - at),
                                v[k]) ||
                v[k] < INT_MIN || v[k] > INT_MAX) {
                error = "error parsing rc_override";
                return false;
            }
            at = comma + 1;
        }
        RcOverride r{};
        r.start_frame = static_cast<int>(v[0]);
        r.end_frame = static_cast<int>(v[1]);
        // The sign of the third number picks its meaning. 0,100,5 sets a quantizer of 5 with
        // factor 1 for that range; 0,100,-150 sets no quantizer and a quality factor of 1.5.
        if (v[2] > 0) {
            r.qscale = static_cast<int>(v[2]);
            r.quality_factor = 1.0f;
        } else {
            r.qscale = 0;
            r.quality_factor = static_cast<float>(-static_cast<double>(v[2]) / 100.0);
        }
        overrides.push_back(r);
    }
    return true;
}

// ------------------------------------------------------------------------------------
// The option table.

#define H(fn) TOptionTarget(TOptionHandler(&TCustomFFmpegOpt::fn))
// G binds an option to a field of the global settings, F to a field of one file's context, while H
// names a handler. The type of the field picks the alternative held by the target, and WriteOption
// parses the text by that type. Changing a field's type thus changes how its option is read.
#define G(field) TOptionTarget(&TFFmpegSettings::field)
#define F(field) TOptionTarget(&TOptionsContext::field)

// The table is built on the first call and lives until the program ends, so the pointers that
// FindOption returns and the queued entries keep stay valid.
const std::vector<TOptionDef>& TCustomFFmpegOpt::OptionTable() {
    // The flags steer the parser. HAS_ARG makes an option take the next token. PERFILE, OFFSET and
    // SPEC put it in the file group; without them it is global and its handler gets a null
    // context. SPEC values are collected with their stream specifier. BOOL permits the "no"
    // prefix. Names are unique apart from letter case, and FindOption returns the first match.
    static const std::vector<TOptionDef> table = {
        // Informational options of the tool: nothing to print here.
        {"L", 0, H(OptIgnored), "show license", nullptr},
        {"h", 0, H(OptIgnored), "show help", nullptr},
        {"?", 0, H(OptIgnored), "show help", nullptr},
        {"help", 0, H(OptIgnored), "show help", nullptr},
        {"-help", 0, H(OptIgnored), "show help", nullptr},
        {"version", 0, H(OptIgnored), "show version", nullptr},
        {"formats", 0, H(OptIgnored), "show available formats", nullptr},
        {"codecs", 0, H(OptIgnored), "show available codecs", nullptr},
        {"decoders", 0, H(OptIgnored), "show available decoders", nullptr},
        {"encoders", 0, H(OptIgnored), "show available encoders", nullptr},
        {"bsfs", 0, H(OptIgnored), "show available bit stream filters", nullptr},
        {"protocols", 0, H(OptIgnored), "show available protocols", nullptr},
        {"filters", 0, H(OptIgnored), "show available filters", nullptr},
        {"pix_fmts", 0, H(OptIgnored), "show available pixel formats", nullptr},
        {"layouts", 0, H(OptIgnored), "show standard channel layouts", nullptr},
        {"sample_fmts", 0, H(OptIgnored), "show available audio sample formats", nullptr},
        {"loglevel", OPT_HAS_ARG, H(OptLoglevel), "set libav* logging level", "loglevel"},
        {"v", OPT_HAS_ARG, H(OptLoglevel), "set libav* logging level", "loglevel"},
        {"report", 0, H(OptRefused), "generate a report", nullptr},
        {"max_alloc", OPT_HAS_ARG, H(OptMaxAlloc), "set maximum size of a single allocated block", "bytes"},
        {"cpuflags", OPT_HAS_ARG | OPT_EXPERT, H(OptCpuflags), "force specific cpu flags", "flags"},
        {"f", OPT_STRING | OPT_HAS_ARG | OPT_OFFSET, F(format), "force format", "fmt"},
        {"i", OPT_HAS_ARG, H(OptRefused), "input file name", "filename"},
        {"y", OPT_BOOL, G(file_overwrite), "overwrite output files", nullptr},
        {"n", OPT_BOOL, G(no_file_overwrite), "do not overwrite output files", nullptr},
        {"c", OPT_STRING | OPT_HAS_ARG | OPT_SPEC, F(codec_names), "codec name", "codec"},
        {"codec", OPT_STRING | OPT_HAS_ARG | OPT_SPEC, F(codec_names), "codec name", "codec"},
        {"pre", OPT_STRING | OPT_HAS_ARG | OPT_SPEC, H(OptRefused), "preset name", "preset"},
        {"map", OPT_HAS_ARG | OPT_EXPERT | OPT_PERFILE, H(OptMap), "set input stream mapping",
         "[-]input_file_id[:stream_specifier][,sync_file_id[:stream_specifier]]"},
        {"map_channel", OPT_HAS_ARG | OPT_EXPERT | OPT_PERFILE, H(OptMapChannel),
         "map an audio channel from one stream to another", "file.stream.channel[:syncfile.syncstream]"},
        {"map_metadata", OPT_STRING | OPT_HAS_ARG | OPT_SPEC, F(metadata_map),
         "set metadata information of outfile from infile", "outfile[,metadata]:infile[,metadata]"},
        {"map_chapters", OPT_INT | OPT_HAS_ARG | OPT_EXPERT | OPT_OFFSET, F(chapters_input_file),
         "set chapters mapping", "input_file_index"},
        {"t", OPT_HAS_ARG | OPT_TIME | OPT_OFFSET, F(recording_time),
         "record or transcode \"duration\" seconds", "duration"},
        {"t_microsecond", OPT_HAS_ARG | OPT_INT64 | OPT_OFFSET, F(recording_time), "duration in microseconds",
         "microseconds"},
        {"fs", OPT_HAS_ARG | OPT_INT64 | OPT_OFFSET, F(limit_filesize), "set the limit file size in bytes",
         "limit_size"},
        {"ss", OPT_HAS_ARG | OPT_TIME | OPT_OFFSET, F(start_time), "set the start time offset", "time_off"},
        {"ss_microsecond", OPT_HAS_ARG | OPT_INT64 | OPT_OFFSET, F(start_time), "start time in microseconds",
         "microseconds"},
        {"itsoffset", OPT_HAS_ARG | OPT_TIME | OPT_OFFSET, F(input_ts_offset), "set the input ts offset",
         "time_off"},
        {"itsoffset_microsecond", OPT_HAS_ARG | OPT_INT64 | OPT_OFFSET, F(input_ts_offset),
         "input ts offset in microseconds", "microseconds"},
        {"itsscale", OPT_HAS_ARG | OPT_DOUBLE | OPT_SPEC, F(ts_scale), "set the input ts scale", "scale"},
        {"timestamp", OPT_HAS_ARG | OPT_PERFILE, H(OptRecordingTimestamp), "set the recording timestamp",
         "time"},
        {"metadata", OPT_STRING | OPT_HAS_ARG | OPT_OFFSET, H(OptMetadata), "add metadata", "string=string"},
        {"dframes", OPT_HAS_ARG | OPT_PERFILE, H(OptAlias), "set the number of data frames to record",
         "number"},
        {"benchmark", 0, H(OptRefused), "add timings for benchmarking", nullptr},
        {"benchmark_all", 0, H(OptRefused), "add timings for each task", nullptr},
        {"progress", OPT_HAS_ARG | OPT_EXPERT, H(OptProgress), "write program-readable progress information",
         "url"},
        {"stdin", 0, H(OptRefused), "enable or disable interaction on standard input", nullptr},
        {"timelimit", 0, H(OptRefused), "set max runtime in seconds", nullptr},
        {"dump", OPT_BOOL | OPT_EXPERT, G(do_pkt_dump), "dump each input packet", nullptr},
        {"hex", OPT_BOOL | OPT_EXPERT, G(do_hex_dump), "when dumping packets, also dump the payload",
         nullptr},
        {"re", OPT_BOOL | OPT_EXPERT | OPT_OFFSET, F(rate_emu), "read input at native frame rate", nullptr},
        {"target", OPT_HAS_ARG | OPT_PERFILE, H(OptTarget), "specify target file type", "type"},
        {"vsync", OPT_HAS_ARG | OPT_EXPERT, H(OptVsync), "video sync method", nullptr},
        {"async", OPT_INT | OPT_HAS_ARG | OPT_EXPERT, G(audio_sync_method), "audio sync method", nullptr},
        {"adrift_threshold", OPT_FLOAT | OPT_HAS_ARG | OPT_EXPERT, G(audio_drift_threshold),
         "audio drift threshold", "threshold"},
        {"copyts", OPT_BOOL | OPT_EXPERT, G(copy_ts), "copy timestamps", nullptr},
        {"copytb", OPT_INT | OPT_HAS_ARG | OPT_EXPERT, G(copy_tb),
         "copy input stream time base when stream copying", "mode"},
        {"shortest", OPT_BOOL | OPT_EXPERT | OPT_OFFSET, F(shortest), "finish encoding within shortest input",
         nullptr},
        {"dts_delta_threshold", OPT_FLOAT | OPT_HAS_ARG | OPT_EXPERT, G(dts_delta_threshold),
         "timestamp discontinuity delta threshold", "threshold"},
        {"dts_error_threshold", OPT_FLOAT | OPT_HAS_ARG | OPT_EXPERT, G(dts_error_threshold),
         "timestamp error delta threshold", "threshold"},
        {"xerror", OPT_BOOL, G(exit_on_error), "exit on error", "error"},
        {"copyinkf", OPT_BOOL | OPT_EXPERT | OPT_SPEC, F(copy_initial_nonkeyframes),
         "copy initial non-keyframes", nullptr},
        {"copypriorss", OPT_INT | OPT_HAS_ARG | OPT_EXPERT | OPT_SPEC, F(copy_prior_start),
         "copy or discard frames before start time", nullptr},
        {"frames", OPT_INT64 | OPT_HAS_ARG | OPT_SPEC, F(max_frames), "set the number of frames to record",
         "number"},
        {"tag", OPT_STRING | OPT_HAS_ARG | OPT_SPEC, F(codec_tags), "force codec tag/fourcc", "fourcc/tag"},
        {"q", OPT_HAS_ARG | OPT_EXPERT | OPT_DOUBLE | OPT_SPEC, F(qscale), "use fixed quality scale (VBR)",
         "q"},
        {"qscale", OPT_HAS_ARG | OPT_EXPERT | OPT_PERFILE, H(OptQscale), "use fixed quality scale (VBR)",
         "q"},
        {"profile", OPT_HAS_ARG | OPT_EXPERT | OPT_PERFILE, H(OptProfile), "set profile", "profile"},
        {"filter", OPT_HAS_ARG | OPT_STRING | OPT_SPEC, F(filters), "set stream filterchain", "filter_list"},
        {"reinit_filter", OPT_INT | OPT_HAS_ARG | OPT_SPEC, F(reinit_filters),
         "reinit filtergraph on input parameter changes", ""},
        {"filter_complex", OPT_HAS_ARG | OPT_EXPERT, H(OptFilterComplex), "create a complex filtergraph",
         "graph_description"},
        {"stats", OPT_BOOL, G(print_stats), "print progress report during encoding", nullptr},
        {"attach", OPT_HAS_ARG | OPT_PERFILE, H(OptAttach), "add an attachment to the output file",
         "filename"},
        {"dump_attachment", OPT_STRING | OPT_HAS_ARG | OPT_SPEC, F(dump_attachment),
         "extract an attachment into a file", "filename"},
        // video options
        {"vframes", OPT_VIDEO | OPT_HAS_ARG | OPT_PERFILE, H(OptAlias),
         "set the number of video frames to record", "number"},
        {"r", OPT_VIDEO | OPT_STRING | OPT_HAS_ARG | OPT_SPEC, F(frame_rates), "set frame rate", "rate"},
        {"s", OPT_VIDEO | OPT_STRING | OPT_HAS_ARG | OPT_SPEC, F(frame_sizes), "set frame size", "size"},
        {"aspect", OPT_VIDEO | OPT_STRING | OPT_HAS_ARG | OPT_SPEC, F(frame_aspect_ratios),
         "set aspect ratio (4:3, 16:9 or 1.3333, 1.7777)", "aspect"},
        {"pix_fmt", OPT_VIDEO | OPT_STRING | OPT_HAS_ARG | OPT_EXPERT | OPT_SPEC, F(frame_pix_fmts),
         "set pixel format", "format"},
        {"bits_per_raw_sample", OPT_VIDEO | OPT_INT | OPT_HAS_ARG, G(frame_bits_per_raw_sample),
         "set the number of bits per raw sample", "number"},
        {"croptop", OPT_VIDEO | OPT_HAS_ARG, H(OptRemovedCrop), "Removed, use the crop filter instead",
         "size"},
        {"cropbottom", OPT_VIDEO | OPT_HAS_ARG, H(OptRemovedCrop), "Removed, use the crop filter instead",
         "size"},
        {"cropleft", OPT_VIDEO | OPT_HAS_ARG, H(OptRemovedCrop), "Removed, use the crop filter instead",
         "size"},
        {"cropright", OPT_VIDEO | OPT_HAS_ARG, H(OptRemovedCrop), "Removed, use the crop filter instead",
         "size"},
        {"padtop", OPT_VIDEO | OPT_HAS_ARG, H(OptRemovedPad), "Removed, use the pad filter instead", "size"},
        {"padbottom", OPT_VIDEO | OPT_HAS_ARG, H(OptRemovedPad), "Removed, use the pad filter instead",
         "size"},
        {"padleft", OPT_VIDEO | OPT_HAS_ARG, H(OptRemovedPad), "Removed, use the pad filter instead", "size"},
        {"padright", OPT_VIDEO | OPT_HAS_ARG, H(OptRemovedPad), "Removed, use the pad filter instead",
         "size"},
        {"padcolor", OPT_VIDEO | OPT_HAS_ARG, H(OptRemovedPad), "Removed, use the pad filter instead",
         "color"},
        {"intra", OPT_VIDEO | OPT_BOOL | OPT_EXPERT, G(intra_only), "deprecated use -g 1", nullptr},
        {"vn", OPT_VIDEO | OPT_BOOL | OPT_OFFSET, F(video_disable), "disable video", nullptr},
        {"vdt", OPT_VIDEO | OPT_INT | OPT_HAS_ARG | OPT_EXPERT, G(video_discard), "discard threshold", "n"},
        {"rc_override", OPT_VIDEO | OPT_STRING | OPT_HAS_ARG | OPT_EXPERT | OPT_SPEC, F(rc_overrides),
         "rate control override for specific intervals", "override"},
        {"vcodec", OPT_VIDEO | OPT_HAS_ARG | OPT_PERFILE, H(OptAlias),
         "force video codec ('copy' to copy stream)", "codec"},
        {"sameq", OPT_VIDEO | OPT_EXPERT, H(OptSameq), "use same quantizer as source (implies VBR)", nullptr},
        {"same_quant", OPT_VIDEO | OPT_EXPERT, H(OptSameq), "use same quantizer as source (implies VBR)",
         nullptr},
        {"timecode", OPT_VIDEO | OPT_HAS_ARG | OPT_PERFILE, H(OptTimecode), "set initial TimeCode value.",
         "hh:mm:ss[:;.]ff"},
        {"pass", OPT_VIDEO | OPT_SPEC | OPT_INT | OPT_HAS_ARG, F(pass), "select the pass number (1 to 3)",
         "n"},
        {"passlogfile", OPT_VIDEO | OPT_STRING | OPT_HAS_ARG | OPT_EXPERT | OPT_SPEC, F(passlogfiles),
         "select two pass log file name prefix", "prefix"},
        {"psnr", OPT_VIDEO | OPT_BOOL | OPT_EXPERT, G(do_psnr), "calculate PSNR of compressed frames",
         nullptr},
        {"vstats", OPT_VIDEO | OPT_EXPERT, H(OptVstats), "dump video coding statistics to file", nullptr},
        {"vstats_file", OPT_VIDEO | OPT_HAS_ARG | OPT_EXPERT, H(OptVstatsFile),
         "dump video coding statistics to file", "file"},
        {"vf", OPT_VIDEO | OPT_HAS_ARG | OPT_PERFILE, H(OptAlias), "video filters", "filter list"},
        {"intra_matrix", OPT_VIDEO | OPT_EXPERT | OPT_STRING | OPT_HAS_ARG | OPT_SPEC, F(intra_matrices),
         "specify intra matrix coeffs", "matrix"},
        {"inter_matrix", OPT_VIDEO | OPT_EXPERT | OPT_STRING | OPT_HAS_ARG | OPT_SPEC, F(inter_matrices),
         "specify inter matrix coeffs", "matrix"},
        {"top", OPT_VIDEO | OPT_EXPERT | OPT_INT | OPT_HAS_ARG | OPT_SPEC, F(top_field_first),
         "top=1/bottom=0/auto=-1 field first", ""},
        {"dc", OPT_VIDEO | OPT_INT | OPT_HAS_ARG | OPT_EXPERT, G(intra_dc_precision), "intra_dc_precision",
         "precision"},
        {"vtag", OPT_VIDEO | OPT_HAS_ARG | OPT_EXPERT | OPT_PERFILE, H(OptAlias), "force video tag/fourcc",
         "fourcc/tag"},
        {"qphist", OPT_VIDEO | OPT_BOOL | OPT_EXPERT, G(qp_hist), "show QP histogram", nullptr},
        {"force_fps", OPT_VIDEO | OPT_BOOL | OPT_EXPERT | OPT_SPEC, F(force_fps),
         "force the selected framerate, disable the best supported framerate selection", nullptr},
        {"streamid", OPT_VIDEO | OPT_HAS_ARG | OPT_EXPERT | OPT_PERFILE, H(OptStreamid),
         "set the value of an outfile streamid", "streamIndex:value"},
        {"force_key_frames", OPT_VIDEO | OPT_STRING | OPT_HAS_ARG | OPT_EXPERT | OPT_SPEC,
         F(forced_key_frames), "force key frames at specified timestamps", "timestamps"},
        {"b", OPT_VIDEO | OPT_HAS_ARG | OPT_PERFILE, H(OptBitrate), "video bitrate (please use -b:v)",
         "bitrate"},
        // audio options
        {"aframes", OPT_AUDIO | OPT_HAS_ARG | OPT_PERFILE, H(OptAlias),
         "set the number of audio frames to record", "number"},
        {"aq", OPT_AUDIO | OPT_HAS_ARG | OPT_PERFILE, H(OptAlias), "set audio quality (codec-specific)",
         "quality"},
        {"ar", OPT_AUDIO | OPT_HAS_ARG | OPT_INT | OPT_SPEC, F(audio_sample_rate),
         "set audio sampling rate (in Hz)", "rate"},
        {"ac", OPT_AUDIO | OPT_HAS_ARG | OPT_INT | OPT_SPEC, F(audio_channels),
         "set number of audio channels", "channels"},
        {"an", OPT_AUDIO | OPT_BOOL | OPT_OFFSET, F(audio_disable), "disable audio", nullptr},
        {"acodec", OPT_AUDIO | OPT_HAS_ARG | OPT_PERFILE, H(OptAlias),
         "force audio codec ('copy' to copy stream)", "codec"},
        {"atag", OPT_AUDIO | OPT_HAS_ARG | OPT_EXPERT | OPT_PERFILE, H(OptAlias), "force audio tag/fourcc",
         "fourcc/tag"},
        {"vol", OPT_AUDIO | OPT_INT | OPT_HAS_ARG, G(audio_volume), "change audio volume (256=normal)",
         "volume"},
        {"sample_fmt", OPT_AUDIO | OPT_HAS_ARG | OPT_EXPERT | OPT_SPEC | OPT_STRING, F(sample_fmts),
         "set sample format", "format"},
        {"channel_layout", OPT_AUDIO | OPT_HAS_ARG | OPT_EXPERT | OPT_PERFILE, H(OptChannelLayout),
         "set channel layout", "layout"},
        {"af", OPT_AUDIO | OPT_HAS_ARG | OPT_PERFILE, H(OptAlias), "audio filters", "filter list"},
        // subtitle options
        {"sn", OPT_SUBTITLE | OPT_BOOL | OPT_OFFSET, F(subtitle_disable), "disable subtitle", nullptr},
        {"scodec", OPT_SUBTITLE | OPT_HAS_ARG | OPT_PERFILE, H(OptAlias),
         "force subtitle codec ('copy' to copy stream)", "codec"},
        {"stag", OPT_SUBTITLE | OPT_HAS_ARG | OPT_EXPERT | OPT_PERFILE, H(OptAlias),
         "force subtitle tag/fourcc", "fourcc/tag"},
        {"fix_sub_duration", OPT_BOOL | OPT_EXPERT | OPT_SUBTITLE | OPT_SPEC, F(fix_sub_duration),
         "fix subtitles duration", nullptr},
        // grab options
        {"vc", OPT_HAS_ARG | OPT_EXPERT | OPT_VIDEO, H(OptVideoChannel), "deprecated, use -channel",
         "channel"},
        {"tvstd", OPT_HAS_ARG | OPT_EXPERT | OPT_VIDEO, H(OptVideoStandard), "deprecated, use -standard",
         "standard"},
        {"isync", OPT_BOOL | OPT_EXPERT, H(OptIsync), "this option is deprecated and does nothing", nullptr},
        // muxer options
        {"muxdelay", OPT_FLOAT | OPT_HAS_ARG | OPT_EXPERT | OPT_OFFSET, F(mux_max_delay),
         "set the maximum demux-decode delay", "seconds"},
        {"muxpreload", OPT_FLOAT | OPT_HAS_ARG | OPT_EXPERT | OPT_OFFSET, F(mux_preload),
         "set the initial demux-decode delay", "seconds"},
        {"bsf", OPT_STRING | OPT_HAS_ARG | OPT_EXPERT | OPT_SPEC, F(bitstream_filters),
         "A comma-separated list of bitstream filters", "bitstream_filters"},
        {"absf", OPT_HAS_ARG | OPT_AUDIO | OPT_EXPERT | OPT_PERFILE, H(OptAlias), "deprecated",
         "audio bitstream_filters"},
        {"vbsf", OPT_HAS_ARG | OPT_VIDEO | OPT_EXPERT | OPT_PERFILE, H(OptAlias), "deprecated",
         "video bitstream_filters"},
        {"apre", OPT_HAS_ARG | OPT_AUDIO | OPT_EXPERT | OPT_PERFILE, H(OptPresetFile),
         "set the audio options to the indicated preset", "preset"},
        {"vpre", OPT_HAS_ARG | OPT_VIDEO | OPT_EXPERT | OPT_PERFILE, H(OptPresetFile),
         "set the video options to the indicated preset", "preset"},
        {"spre", OPT_HAS_ARG | OPT_SUBTITLE | OPT_EXPERT | OPT_PERFILE, H(OptPresetFile),
         "set the subtitle options to the indicated preset", "preset"},
        {"fpre", OPT_HAS_ARG | OPT_EXPERT | OPT_PERFILE, H(OptPresetFile),
         "set options from indicated preset file", "filename"},
        // data codec support
        {"dcodec", OPT_HAS_ARG | OPT_DATA | OPT_PERFILE | OPT_EXPERT, H(OptAlias),
         "force data codec ('copy' to copy stream)", "codec"},
        {"dn", OPT_BOOL | OPT_VIDEO | OPT_OFFSET, F(data_disable), "disable data", nullptr},
        {"deinterlace", OPT_EXPERT | OPT_VIDEO, H(OptDeinterlace),
         "this option is deprecated, use the yadif filter instead", nullptr},
        // the engine's own
        {"vhook", OPT_HAS_ARG | OPT_EXPERT | OPT_VIDEO, H(OptVhook), "insert video processing module",
         "module"},
        {"VideoHookBitsPixel", OPT_HAS_ARG | OPT_EXPERT | OPT_VIDEO, H(OptHookBits),
         "bits per pixel of hook bitmaps", "bits"},
        {"TimeStart", OPT_HAS_ARG | OPT_PERFILE, H(OptTimeSeconds), "start time in seconds", "seconds"},
        {"timestart", OPT_HAS_ARG | OPT_PERFILE, H(OptTimeSeconds), "start time in seconds", "seconds"},
        {"TimeLength", OPT_HAS_ARG | OPT_PERFILE, H(OptTimeSeconds), "duration in seconds", "seconds"},
        {"timelength", OPT_HAS_ARG | OPT_PERFILE, H(OptTimeSeconds), "duration in seconds", "seconds"},
        {"AudioInputHook", 0, H(OptNoEffect), "switched by the output record", nullptr},
        {"AudioOutputHook", 0, H(OptNoEffect), "switched by the output record", nullptr},
        {"VideoInputHook", 0, H(OptNoEffect), "switched by the output record", nullptr},
        {"VideoOutputHook", 0, H(OptNoEffect), "switched by the output record", nullptr},
        {"FrameInputHook", 0, H(OptNoEffect), "switched by the output record", nullptr},
        {"FrameOutputHook", 0, H(OptNoEffect), "switched by the output record", nullptr},
        {"Join", 0, H(OptNoEffect), "switched by the output record", nullptr},
    };
    return table;
}

#undef H
#undef G
#undef F

// Builds the table ahead of the first lookup. Calling it more than once costs nothing, as both the
// flag and the static in OptionTable prevent a second build.
void TCustomFFmpegOpt::InitOptionTable() {
    if (!tableBuilt_) {
        OptionTable();
        tableBuilt_ = true;
    }
}

// The stream specifier is cut off before the comparison, so c:v:0 finds c. Letter case counts. The
// result is null for unknown names, which callers take as a sign to try FFmpeg's own options.
const TOptionDef* TCustomFFmpegOpt::FindOption(const std::string& name) {
    std::string base = name.substr(0, name.find(':'));
    for (const TOptionDef& d : OptionTable())
        if (base == d.name)
            return &d;
    return nullptr;
}

// Carries the failure sentence past functions that return just a number. The place nearest to the
// error writes it, WriteOption adds which option was being set, and ParseOptions copies the result
// to errorText_ in strict mode. The reference is good for the calling thread alone.
std::string& TCustomFFmpegOpt::LastParseError() {
    static thread_local std::string text; // queued tasks open on their own workers
    return text;
}

// FFmpeg hands opaque back to the interrupt callbacks, which is how they reach this object. Its
// address must therefore not change while a file opened with one of them is in use.
TCustomFFmpegOpt::TCustomFFmpegOpt() {
    readInterrupt_.opaque = this;
    writeInterrupt_.opaque = this;
}

TCustomFFmpegOpt::~TCustomFFmpegOpt() {
    FreeOpening();
}

// Ends the parse whatever the strict setting is: ParseOptions passes FFmpegException on after
// clearing the store, whereas an EngineError becomes a code that is dropped in lenient mode. The
// message is kept in errorText_ before the throw.
void TCustomFFmpegOpt::Fail(const std::string& message) {
    EngineLog(AV_LOG_FATAL, "%s\n", message.c_str());
    errorText_ = message;
    throw FFmpegException(message);
}

// Loads a set of libraries when it is needed and turns a failed load into the exception of Fail,
// so the code after the call can rely on the set being there.
void TCustomFFmpegOpt::NeedLibraries(TLibrarySet set) {
    std::string error;
    if (!FFLoader().LoadOnDemand(set, error))
        Fail(error);
}

// ------------------------------------------------------------------------------------
// Writing one option.

int TCustomFFmpegOpt::WriteOption(TOptionsContext* o, const TOptionDef& po, const std::string& opt,
                                  const std::string& arg) {
    // Writes one value in one of three ways, tested in this order: collect it with its stream
    // specifier, call the option's handler, or convert the text and store it in a field. Bad
    // numbers throw EngineError; handlers report through their return value or an exception of
    // their own.
    const TOptionTarget& t = po.target;
    // Fields of the file context cannot be written without one, as happens when no file is being
    // parsed. Handlers are exempt and get the null pointer as it is.
    if ((po.flags & (OPT_OFFSET | OPT_SPEC)) && !std::holds_alternative<TOptionHandler>(t) && !o)
        throw EngineError(Format("option %s needs a file context", po.name));

    // The value is kept as text next to its specifier, because which streams it fits is not known
    // yet: -c:v:0 copy is stored as "v:0" and "copy". Several entries for one option add up in the
    // order given.
    if (po.flags & OPT_SPEC) {
        auto field = std::get<std::vector<TSpecifierOpt> TOptionsContext::*>(t);
        std::size_t colon = opt.find(':');
        std::string spec = colon == std::string::npos ? "" : opt.substr(colon + 1);
        // Check the value's type now so that a bad number fails at parsing.
        if (po.flags & (OPT_INT | OPT_BOOL)) {
            // The result is dropped on purpose; just the exception for bad text matters here.
            CheckedInt(opt, arg, INT_MIN, INT_MAX);
        } else if (po.flags & OPT_INT64) {
            int64_t v;
            if (!ParseInt64Text(arg, v))
                throw EngineError(
                    Format("Expected int64 for \"%s\" but found \"%s\"", opt.c_str(), arg.c_str()));
        } else if (po.flags & (OPT_FLOAT | OPT_DOUBLE)) {
            double v;
            if (!ParseDoubleText(arg, v))
                throw EngineError(Format("Expected %s for \"%s\" but found \"%s\"",
                                         (po.flags & OPT_FLOAT) ? "float" : "double", opt.c_str(),
                                         arg.c_str()));
            // The float range is checked apart, as ParseDoubleText accepts any finite double.
            if ((po.flags & OPT_FLOAT) && (v < -FLT_MAX || v > FLT_MAX))
                OutOfRange(opt, arg, -FLT_MAX, FLT_MAX);
        }
        (o->*field).push_back({spec, arg});
        return 0;
    }
    if (auto h = std::get_if<TOptionHandler>(&t)) {
        // Emptied first so that a sentence left by an earlier option is not joined to this one's
        // failure. A handler that calls ParseOption can come through here again and clear the text
        // once more.
        LastParseError().clear();
        int ret = (this->**h)(o, opt, arg);
        if (ret < 0) {
            std::string sentence =
                Format("Failed to set value \"%s\" for option \"%s\"", arg.c_str(), opt.c_str());
            std::string& last = LastParseError();
            // The cause found by the handler comes first, then the option and value. -streamid abc
            // gives "Invalid value ..." and on the next line "Failed to set value ...".
            last = last.empty() ? sentence : last + "\r\n" + sentence;
            EngineLog(AV_LOG_ERROR, "%s\n", sentence.c_str());
        }
        return ret;
    }
    if (auto g = std::get_if<int TFFmpegSettings::*>(&t)) {
        // get_if returns a pointer to the stored member pointer, so one star fetches the member
        // pointer and the other, with the dot, applies it. The range is looked up by the table's
        // name because opt may carry a specifier.
        settings_.** g = static_cast<int>(CheckedInt(opt, arg, IntMin(po.name), IntMax(po.name)));
    } else if (auto gf = std::get_if<float TFFmpegSettings::*>(&t)) {
        settings_.** gf = CheckedFloat(opt, arg);
    } else if (auto s = std::get_if<std::string TOptionsContext::*>(&t)) {
        o->** s = arg;
    } else if (auto i = std::get_if<int TOptionsContext::*>(&t)) {
        o->** i = static_cast<int>(CheckedInt(opt, arg, IntMin(po.name), IntMax(po.name)));
    } else if (auto i64 = std::get_if<int64_t TOptionsContext::*>(&t)) {
        int64_t v;
        // The time options and their microsecond twins share a field and differ in this step. -t
        // 00:00:01.5 is read as a duration and -t_microsecond 1500000 as a plain number, and both
        // leave 1500000 in recording_time.
        if (po.flags & OPT_TIME) {
            if (ff::av_parse_time(&v, arg.c_str(), 1) < 0)
                throw EngineError(Format("Invalid %s specification for \"%s\": \"%s\"", "duration",
                                         opt.c_str(), arg.c_str()));
        } else if (!ParseInt64Text(arg, v)) {
            throw EngineError(Format("Expected int64 for \"%s\" but found \"%s\"", opt.c_str(), arg.c_str()));
        }
        // Times are added to the file's timestamps: kept within what that sum can hold.
        bool time = *i64 == &TOptionsContext::start_time || *i64 == &TOptionsContext::recording_time ||
                    *i64 == &TOptionsContext::input_ts_offset;
        // Just the three time fields are limited, in both directions. Other 64-bit fields such as
        // limit_filesize use the full range.
        if (time && (v < -kMaxTimeUs || v > kMaxTimeUs))
            OutOfRange(opt, arg, static_cast<double>(-kMaxTimeUs), static_cast<double>(kMaxTimeUs));
        o->** i64 = v;
    } else if (auto f = std::get_if<float TOptionsContext::*>(&t)) {
        o->** f = CheckedFloat(opt, arg);
    }
    return 0;
}

// Writes a table option by name (used by handlers that stand for another option).
int TCustomFFmpegOpt::ParseOption(TOptionsContext* o, const std::string& opt, const std::string& arg) {
    // Handlers and presets pass names that may carry a specifier, such as codec:v. An unknown name
    // gives EINVAL, while a bad value may throw from WriteOption.
    const TOptionDef* po = FindOption(opt);
    if (!po) {
        EngineLog(AV_LOG_ERROR, "Unrecognized option '%s'\n", opt.c_str());
        return AVERROR(EINVAL);
    }
    // A switch passed with empty text is turned on. Options that take an argument keep the empty
    // text.
    return WriteOption(o, *po, opt,
                       (po->flags & OPT_BOOL) && !(po->flags & OPT_HAS_ARG) && arg.empty() ? "1" : arg);
}

int TCustomFFmpegOpt::ApplyGroup(TOptionsContext* o, const std::vector<TFFOptions::TEntry>& group,
                                 const std::string& name) {
    // Applies the queued entries in the order they were given, so for a plain field the last one
    // wins, and for options with specifiers each is added. It stops at the first failure and does
    // not undo the entries before it.
    EngineLog(AV_LOG_DEBUG, "Parsing a group of options: %s.\n", name.c_str());
    for (const auto& e : group) {
        EngineLog(AV_LOG_DEBUG, "Applying option %s (%s) with argument %s.\n", e.name.c_str(), e.def->help,
                  e.arg.c_str());
        int ret = WriteOption(o, *e.def, e.name, e.arg);
        if (ret < 0)
            return ret;
    }
    EngineLog(AV_LOG_DEBUG, "Successfully parsed a group of options.\n");
    return 0;
}

int TCustomFFmpegOpt::SplitCommandLine(const std::vector<std::string>& tokens) {
    // Sorts the tokens without writing table options yet; those are queued so that ParseOptions
    // can apply globals, presets and file options in its own order. FFmpeg options are routed at
    // once. The group is finished just when the end is reached, not on an early return.
    EngineLog(AV_LOG_DEBUG, "Parsing the options.\n");
    std::size_t i = 0;
    while (i < tokens.size()) {
        const std::string& tok = tokens[i];
        EngineLog(AV_LOG_DEBUG, "Reading option \"%s\" ... ", tok.c_str());
        // A lone "-" does not count as an option name and is treated below like a stray word.
        if (tok.size() > 1 && tok[0] == '-') {
            std::string name = tok.substr(1);
            const TOptionDef* po = FindOption(name);
            if (po) {
                std::string arg;
                // The next token is taken whatever it looks like, so -ss -5 reads -5 as the value
                // and not as another option.
                if (po->flags & OPT_HAS_ARG) {
                    if (i + 1 >= tokens.size()) {
                        EngineLog(AV_LOG_ERROR, "Missing argument for option \"%s\".\n", name.c_str());
                        return AVERROR(EINVAL);
                    }
                    arg = tokens[i + 1];
                    i += 2;
                } else {
                    // Switches carry "1" as if it had been typed, which the integer fields behind
                    // them read as on.
                    arg = "1";
                    i += 1;
                }
                // File entries wait until the presets have been applied; global ones are applied
                // before them.
                auto& group = (po->flags & (OPT_PERFILE | OPT_OFFSET | OPT_SPEC)) ? options_.file_group
                                                                                  : options_.global_group;
                group.push_back({po, name, arg});
                EngineLog(AV_LOG_DEBUG, "matched as option \"%s\" (%s) with argument \"%s\".\n", po->name,
                          po->help, arg.c_str());
                continue;
            }
            // A name missing from the table may belong to FFmpeg, whose options need a value, so
            // it is tried just when another token follows. The value is used up only if the name
            // was accepted.
            if (i + 1 < tokens.size()) {
                std::string error;
                int ret = options_.RouteOption(name, tokens[i + 1], &error);
                if (ret >= 0) {
                    EngineLog(AV_LOG_DEBUG, "matched as AVOption \"%s\" with argument \"%s\".\n",
                              name.c_str(), tokens[i + 1].c_str());
                    i += 2;
                    continue;
                }
                // A name that was found but whose value was refused ends the parse, in lenient
                // mode too. A name that was not found may still be a switch with "no" in front.
                if (ret != AVERROR_OPTION_NOT_FOUND) {
                    LastParseError() = error.empty()
                                           ? Format("Error parsing option \"%s\" with argument \"%s\".",
                                                    name.c_str(), tokens[i + 1].c_str())
                                           : error;
                    EngineLog(AV_LOG_ERROR, "Error parsing option \"%s\" with argument \"%s\".\n",
                              name.c_str(), tokens[i + 1].c_str());
                    return ret;
                }
            }
            // Tried last, so a real option whose name begins with "no" has been matched before.
            // -nostats becomes stats with "0". Just BOOL options can be switched off this way.
            if (name.size() > 2 && name.compare(0, 2, "no") == 0) {
                const TOptionDef* pb = FindOption(name.substr(2));
                if (pb && (pb->flags & OPT_BOOL)) {
                    auto& group = (pb->flags & (OPT_PERFILE | OPT_OFFSET | OPT_SPEC)) ? options_.file_group
                                                                                      : options_.global_group;
                    group.push_back({pb, name.substr(2), "0"});
                    ++i;
                    continue;
                }
            }
            EngineLog(AV_LOG_ERROR, "Unrecognized option \"%s\".\n", name.c_str());
            // In lenient mode just the name is skipped. A value behind it is then read as the next
            // token: for -foo bar, first -foo and then bar are reported and ignored.
            if (settings_.strict)
                return AVERROR_OPTION_NOT_FOUND;
            ++i;
            continue;
        }
        // A word that belongs to no option is an error in strict mode. An empty token gets its own
        // wording, as there is nothing to quote.
        if (settings_.strict) {
            LastParseError() = tok.empty() ? "Failed to parse options" : "Failed to parse options on " + tok;
            EngineLog(AV_LOG_ERROR, "%s\n", LastParseError().c_str());
            return AVERROR(EINVAL);
        }
        EngineLog(AV_LOG_ERROR, "Invalid option %s found while parsing options, ignore\n", tok.c_str());
        ++i;
    }
    // From here on the options routed so far belong to the group, and whatever presets and
    // handlers route later goes to a new set. The early returns above skip this step.
    options_.FinishGroup();
    EngineLog(AV_LOG_DEBUG, "Finished parsing the options.\n");
    return 0;
}

// Cuts blanks, tabs and line ends at both ends; text made of nothing else becomes empty, which
// callers test for.
static std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

static std::string Lower(std::string s) {
    // The cast matters for bytes above 127, since tolower is undefined for negative values other
    // than EOF.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Maps the four short codec keys to the table's codec option with a stream type, in any letter
// case, so VCodec works in a preset although FindOption compares exactly. Other keys give null and
// take the normal lookup.
static const char* CodecOptionForKey(const std::string& key) {
    std::string k = Lower(key);
    if (k == "acodec")
        return "codec:a";
    if (k == "vcodec")
        return "codec:v";
    if (k == "scodec")
        return "codec:s";
    if (k == "dcodec")
        return "codec:d";
    return nullptr;
}

// Applies preset text line by line in the form key=value, skipping blank lines and those starting
// with #. The first line that fails ends the work; earlier lines stay applied. Empty text is a
// success.
int TCustomFFmpegOpt::ParsePresets(TOptionsContext* o, const std::string& presets) {
    std::string text = Trim(presets);
    if (text.empty())
        return 0;
    std::string norm;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The written line-end marker is six characters long: five are skipped here and the sixth
        // by the loop. Lone carriage returns and CR LF pairs also become one newline, so the loop
        // below has one separator to look for.
        if (text.compare(i, 6, "<CRLF>") == 0) {
            norm += '\n';
            i += 5;
        } else if (text[i] == '\r') {
            norm += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            norm += text[i];
        }
    }
    std::size_t pos = 0;
    // Text without a final newline sets pos to size + 1 after its last line, which ends the loop.
    // After a final newline pos equals size, and one more round sees an empty line and skips it.
    while (pos <= norm.size()) {
        std::size_t nl = norm.find('\n', pos);
        std::string line = Trim(norm.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        pos = nl == std::string::npos ? norm.size() + 1 : nl + 1;
        if (line.empty() || line[0] == '#')
            continue;
        // Split at the first equals sign, so a value may contain more of them: metadata=title=x
        // gives the key metadata and the value title=x.
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            LastParseError() = "Invalid syntax: \"" + line + "\"";
            EngineLog(AV_LOG_ERROR, "%s\n", LastParseError().c_str());
            return AVERROR(EINVAL);
        }
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        const char* codecOpt = CodecOptionForKey(key);
        int ret;
        // Same three-step lookup as for preset files: short codec key, then the option table, then
        // FFmpeg's own options.
        if (codecOpt) {
            ret = ParseOption(o, codecOpt, value);
        } else {
            const TOptionDef* po = FindOption(key);
            if (po) {
                ret = WriteOption(o, *po, key, (po->flags & OPT_HAS_ARG) ? value : "1");
            } else {
                std::string err;
                ret = options_.RouteOption(key, value, &err);
            }
        }
        if (ret < 0) {
            // Replaces the sentence left by the failed call with one that quotes the whole line
            // and how it was split. A value that makes WriteOption throw skips this, and
            // ParseOptions then keeps the exception's text.
            LastParseError() =
                "Invalid option or argument: \"" + line + "\", parsed as \"" + key + "\" = \"" + value + "\"";
            EngineLog(AV_LOG_ERROR, "%s\n", LastParseError().c_str());
            return ret;
        }
    }
    return 0;
}

// Parses the options of one file and leaves the FFmpeg dictionaries in the group of options_ for
// the caller. In strict mode a failure returns its negative code with the text in errorText_. In
// lenient mode it is logged and 0 is returned, and whatever was applied before the failure stays
// in force. An FFmpegException is passed on in both modes.
int TCustomFFmpegOpt::ParseOptions(TOptionsContext* o, const std::string& options, const std::string& context,
                                   const std::string& presets) {
    InitOptionTable();
    int ret = 0;
    // Has to come before the split, because FinishGroup refuses to run while the group of an
    // earlier parse is still held.
    options_.Reset();
    LastParseError().clear();
    try {
        if (!Trim(options).empty()) {
            EngineLog(AV_LOG_INFO, "ParseOptions for %s: %s\n", context.c_str(), options.c_str());
            std::vector<std::string> tokens = TokenizeOptions(options);
            // The log level first, so that parsing itself logs at the level asked for.
            for (std::string lv : {"-loglevel", "-v"}) {
                // -loglevel is looked for before -v, and the first of them that has a value is
                // used. The same option is still queued by SplitCommandLine and applied again, and
                // a bad level is reported there, so the result is ignored here.
                auto it = std::find(tokens.begin(), tokens.end(), lv);
                if (it != tokens.end() && it + 1 != tokens.end()) {
                    OptLoglevel(nullptr, lv.substr(1), *(it + 1));
                    break;
                }
            }
            // Clears what an invalid level may have left, so that it does not show up beside an
            // unrelated failure.
            LastParseError().clear();
            ret = SplitCommandLine(tokens);
            // Global options write to the settings or to this object, so they are applied without
            // a file context.
            if (ret >= 0 && !options_.global_group.empty())
                ret = ApplyGroup(nullptr, options_.global_group, "global");
        } else {
            // Without options there is nothing to split, but the group must still be formed:
            // presets are merged into it, and it holds the scaler and resampler contexts.
            options_.FinishGroup();
        }
        // Presets go first so that the file's own table options replace them: with t=10 in the
        // presets and -t 5 in the options, recording_time ends at 5 seconds.
        if (ret >= 0)
            ret = ParsePresets(o, presets);
        // Skipped after a failure in the split, the global options or the presets, since ret
        // carries the first error through to the end.
        if (ret >= 0 && !options_.file_group.empty())
            ret = ApplyGroup(o, options_.file_group, context);
        // Options routed by handlers and presets belong to this file too.
        options_.MergeCurrentIntoGroup();
    } catch (const FFmpegException&) {
        options_.Reset(); // nothing of a failed parse stays behind
        throw;
    } catch (const EngineError& e) {
        // Bad numbers and the like arrive here as exceptions and become EINVAL, so strict and
        // lenient mode below treat them like returned errors.
        LastParseError() = e.what();
        EngineLog(AV_LOG_ERROR, "%s\n", e.what());
        ret = AVERROR(EINVAL);
    }
    if (ret < 0) {
        std::string message = FormatError("", ret);
        EngineLog(AV_LOG_FATAL, "%s\n", message.c_str());
        if (settings_.strict) {
            const std::string& last = LastParseError();
            // The specific sentence comes first, if there is one, and the general text of the
            // error code follows on the next line.
            errorText_ = last.empty() ? message : last + "\r\n" + message;
            return ret;
        }
        return 0;
    }
    return 0;
}

// ------------------------------------------------------------------------------------
// Handlers.

int TCustomFFmpegOpt::OptIgnored(TOptionsContext*, const std::string& opt, const std::string&) {
    // Returns 0, so a text containing such an option still parses, with a warning in the log.
    EngineLog(AV_LOG_WARNING, "options \"%s\" not supported, ignore\n", opt.c_str());
    return 0;
}

int TCustomFFmpegOpt::OptRefused(TOptionsContext*, const std::string& opt, const std::string&) {
    // The negative code ends the parse, and WriteOption adds its sentence with the option's name
    // and value.
    LastParseError() = Format("options \"%s\" not supported", opt.c_str());
    EngineLog(AV_LOG_ERROR, "%s\n", LastParseError().c_str());
    return AVERROR(EINVAL);
}

int TCustomFFmpegOpt::OptNoEffect(TOptionsContext*, const std::string&, const std::string&) {
    // These names are in the table so that they are accepted in silence. Without an entry they
    // would be looked up among FFmpeg's options and, if unknown there, refused in strict mode.
    return 0;
}

// The tool took -isync and did nothing with it; the caller is told so.
int TCustomFFmpegOpt::OptIsync(TOptionsContext*, const std::string& opt, const std::string& arg) {
    // -isync arrives with "1", -noisync with "0"; the second draws no warning.
    settings_.input_sync = static_cast<int>(CheckedInt(opt, arg, INT_MIN, INT_MAX));
    if (settings_.input_sync)
        EngineLog(AV_LOG_WARNING, "-%s is deprecated and does nothing\n", opt.c_str());
    return 0;
}

int TCustomFFmpegOpt::OptLoglevel(TOptionsContext*, const std::string&, const std::string& arg) {
    // Level names must match exactly, in lower case. ParseOptions also calls this before the
    // split, so it must work without a file context.
    static const struct {
        const char* name;
        int level;
    } levels[] = {{"quiet", AV_LOG_QUIET},     {"panic", AV_LOG_PANIC},     {"fatal", AV_LOG_FATAL},
                  {"error", AV_LOG_ERROR},     {"warning", AV_LOG_WARNING}, {"info", AV_LOG_INFO},
                  {"verbose", AV_LOG_VERBOSE}, {"debug", AV_LOG_DEBUG}};
    for (const auto& l : levels)
        if (arg == l.name) {
            SetEngineLogLevel(l.level);
            return 0;
        }
    int64_t v;
    // A plain number is the second choice. Reading arg[0] is allowed because ParseInt64Text has
    // already refused empty text; a number beginning with $ is not taken as a level.
    if (ParseInt64Text(arg, v) && arg[0] != '$' && v >= INT_MIN && v <= INT_MAX) {
        SetEngineLogLevel(static_cast<int>(v));
        return 0;
    }
    std::string msg = Format("Invalid loglevel \"%s\". Possible levels are numbers or:", arg.c_str());
    for (const auto& l : levels)
        msg += Format("\n\"%s\"", l.name);
    LastParseError() = msg;
    EngineLog(AV_LOG_ERROR, "%s\n", msg.c_str());
    return AVERROR(EINVAL);
}

// Adds one map entry for each input stream that fits, or switches off entries made earlier when
// the argument begins with a minus. The input files must be open by then, because file numbers and
// specifiers are checked against them at once. 0:a on a file with two audio tracks adds two
// entries.
int TCustomFFmpegOpt::OptMap(TOptionsContext* o, const std::string&, const std::string& argIn) {
    std::string arg = argIn;
    bool negative = false;
    if (!arg.empty() && arg[0] == '-') {
        negative = true;
        arg.erase(0, 1);
    }
    // "[label]": an output of a complex filter graph.
    if (!arg.empty() && arg[0] == '[') {
        std::size_t end = arg.find(']');
        if (end == std::string::npos || end == 1) { // "[]" names no graph output
            LastParseError() = Format("Invalid output link label: %s.", argIn.c_str());
            return AVERROR(EINVAL);
        }
        // A graph output has a label in place of a file and stream index, and the label is not
        // checked against the graphs here. For [out] the label is out, without brackets.
        TStreamMap m;
        m.linklabel = arg.substr(1, end - 1);
        o->stream_maps.push_back(m);
        return 0;
    }
    std::string sync;
    std::size_t comma = arg.find(',');
    if (comma != std::string::npos)
        arg.resize(comma); // the sync stream has no meaning for this muxing
    char* end = nullptr;
    // strtol stops at the first character that is no digit, and end then points at the colon or
    // the end of the text. Having read nothing, a negative number and an index beyond the open
    // inputs are all refused.
    long file = std::strtol(arg.c_str(), &end, 0);
    if (end == arg.c_str() || file < 0 || file >= static_cast<long>(inputFiles_.size())) {
        Fail(Format("Invalid input file index: %ld.", file));
    }
    // Without a colon the specifier is empty, which matches each stream, so -map 0 takes all of
    // file 0.
    std::string spec = *end == ':' ? std::string(end + 1) : (*end ? std::string(end) : "");
    if (*end && *end != ':')
        Fail(Format("Invalid stream specifier: %s.", end));
    bool found = false;
    if (negative) {
        // Works on the entries that exist so far, so order matters: -map 0 -map -0:s drops the
        // subtitles, while the reverse order drops nothing. Entries with a graph label have no
        // input stream and are passed over. Finding nothing to switch off is no error.
        for (auto& m : o->stream_maps) {
            if (m.file_index == file && m.linklabel.empty() &&
                ff::avformat_match_stream_specifier(inputFiles_[file]->ctx,
                                                    inputFiles_[file]->ctx->streams[m.stream_index],
                                                    spec.c_str()) > 0)
                m.disabled = true;
        }
        return 0;
    }
    AVFormatContext* ic = inputFiles_[file]->ctx;
    for (unsigned j = 0; j < ic->nb_streams; ++j) {
        int r = ff::avformat_match_stream_specifier(ic, ic->streams[j], spec.c_str());
        if (r < 0)
            Fail(Format("Invalid stream specifier: %s.", spec.c_str()));
        if (r == 0)
            continue;
        // Entries follow the order of the options and, within one, the order of the streams.
        // Nothing stops the same stream from being mapped twice.
        TStreamMap m;
        m.file_index = static_cast<int>(file);
        m.stream_index = static_cast<int>(j);
        o->stream_maps.push_back(m);
        found = true;
    }
    // A positive map that selects nothing ends the parse through Fail, in lenient mode too.
    if (!found)
        Fail(Format("Stream map '%s' matches no streams.", argIn.c_str()));
    return 0;
}

// Takes file.stream.channel, or -1 for a silent channel, each with an optional output file and
// stream after a colon. Errors are thrown as FFmpegException and so end the parse in both modes.
int TCustomFFmpegOpt::OptMapChannel(TOptionsContext* o, const std::string&, const std::string& arg) {
    TOptionsContext::TChannelMap m;
    int n = 0;
    // n receives the number of characters read, so arg[n] is the character right behind the
    // number. For -1:0.1 it is the colon, and the two numbers after it become ofile 0 and ostream
    // 1. A text such as -1.2.3 fails this test and goes on to the general form.
    if (std::sscanf(arg.c_str(), "%d%n", &m.file, &n) == 1 && m.file == -1 &&
        (arg[n] == 0 || arg[n] == ':')) {
        // a silent channel: "-1[:ofile.ostream]"
        if (arg[n] == ':' && std::sscanf(arg.c_str() + n + 1, "%d.%d", &m.ofile, &m.ostream) != 2)
            throw FFmpegException(
                Format("Syntax error, mapchan usage: [file.stream.channel|-1][:syncfile:syncstream]"));
        m.file = m.stream = -1;
        o->channel_maps.push_back(m);
        return 0;
    }
    int fields =
        std::sscanf(arg.c_str(), "%d.%d.%d:%d.%d", &m.file, &m.stream, &m.channel, &m.ofile, &m.ostream);
    // Three fields mean no output target, five a complete one. Four would be an output file
    // without its stream and are refused.
    if (fields != 3 && fields != 5)
        throw FFmpegException("Syntax error, mapchan usage: [file.stream.channel|-1][:syncfile:syncstream]");
    // The checks go from file to stream to type to channel, as each one makes the next access
    // valid: the stream must exist before its parameters are read for the channel count.
    if (m.file < 0 || m.file >= static_cast<int>(inputFiles_.size()))
        throw FFmpegException(Format("mapchan: invalid input file index: %d", m.file));
    const TInputFile& f = *inputFiles_[m.file];
    if (m.stream < 0 || m.stream >= f.nb_streams)
        throw FFmpegException(Format("mapchan: invalid input file stream index #%d.%d", m.file, m.stream));
    AVStream* st = f.ctx->streams[m.stream];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        throw FFmpegException(Format("mapchan: stream #%d.%d is not an audio stream.", m.file, m.stream));
    if (m.channel < 0 || m.channel >= st->codecpar->ch_layout.nb_channels)
        throw FFmpegException(
            Format("mapchan: invalid audio channel #%d.%d.%d", m.file, m.stream, m.channel));
    o->channel_maps.push_back(m);
    return 0;
}

int TCustomFFmpegOpt::OptMetadata(TOptionsContext* o, const std::string& opt, const std::string& arg) {
    // The part after the first colon says where the tag goes: metadata:s:a:0 keeps s:a:0, and
    // without a colon g is used. The key=value text is stored whole and not examined here.
    std::size_t colon = opt.find(':');
    o->metadata.push_back({colon == std::string::npos ? "g" : opt.substr(colon + 1), arg});
    return 0;
}

int TCustomFFmpegOpt::OptRecordingTimestamp(TOptionsContext* o, const std::string& opt,
                                            const std::string& arg) {
    // The argument is read as a date, which the last parameter 0 selects, and becomes a metadata
    // tag of the file. The time in microseconds is cut to whole seconds and written in UTC: 0
    // gives creation_time=1970-01-01T00:00:00+0000.
    int64_t us;
    if (ff::av_parse_time(&us, arg.c_str(), 0) < 0)
        throw EngineError(
            Format("Invalid %s specification for \"%s\": \"%s\"", "date", opt.c_str(), arg.c_str()));
    time_t t = static_cast<time_t>(us / 1000000);
    char buf[128];
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "creation_time=%Y-%m-%dT%H:%M:%S%z", &tm);
    return ParseOption(o, "metadata", buf);
}

// Options that stand for another option of the table with a stream type ("-vcodec" is
// "-codec:v").
int TCustomFFmpegOpt::OptAlias(TOptionsContext* o, const std::string& opt, const std::string& arg) {
    // Each option that names OptAlias in the table needs a row here, otherwise it ends in the
    // exception below. The full text of opt is compared, so a specifier added to such a name, as
    // in vcodec:0, finds no row either.
    static const struct {
        const char* name;
        const char* target;
    } aliases[] = {
        {"dframes", "frames:d"}, {"vframes", "frames:v"}, {"aframes", "frames:a"}, {"vcodec", "codec:v"},
        {"acodec", "codec:a"},   {"scodec", "codec:s"},   {"dcodec", "codec:d"},   {"vf", "filter:v"},
        {"af", "filter:a"},      {"vtag", "tag:v"},       {"atag", "tag:a"},       {"stag", "tag:s"},
        {"aq", "q:a"},           {"absf", "bsf:a"},       {"vbsf", "bsf:v"},
    };
    for (const auto& a : aliases)
        if (opt == a.name)
            return ParseOption(o, a.target, arg);
    throw EngineError(Format("option %s has no target", opt.c_str()));
}

int TCustomFFmpegOpt::OptVsync(TOptionsContext*, const std::string& opt, const std::string& arg) {
    // The names, in any letter case, are stored as the numbers that can also be given directly:
    // -vsync cfr and -vsync 1 leave the same value. Other text must be an integer.
    std::string a = Lower(arg);
    if (a == "cfr")
        settings_.video_sync_method = 1;
    else if (a == "vfr")
        settings_.video_sync_method = 2;
    else if (a == "passthrough")
        settings_.video_sync_method = 0;
    else if (a == "drop")
        settings_.video_sync_method = 0xff;
    else if (a == "auto")
        settings_.video_sync_method = -1;
    else {
        settings_.video_sync_method = static_cast<int>(CheckedInt(opt, arg, INT_MIN, INT_MAX));
    }
    return 0;
}

int TCustomFFmpegOpt::OptQscale(TOptionsContext* o, const std::string& opt, const std::string& arg) {
    // A bare qscale is taken to mean video. With a specifier the six letters are replaced by q and
    // the rest is kept, so qscale:a becomes q:a.
    if (opt == "qscale") {
        EngineLog(AV_LOG_WARNING, "Please use -q:a or -q:v, -qscale is ambiguous\n");
        return ParseOption(o, "q:v", arg);
    }
    return ParseOption(o, "q" + opt.substr(6), arg);
}

int TCustomFFmpegOpt::OptProfile(TOptionsContext*, const std::string& opt, const std::string& arg) {
    // Goes to the codec dictionary under its full name, with video as the default. As this runs
    // after FinishGroup, the entry reaches the group through the merge at the end of ParseOptions.
    std::string name = opt == "profile" ? "profile:v" : opt;
    std::string err;
    int ret = options_.RouteOption(name, arg, &err);
    // err is empty when the name was not known at all; WriteOption's sentence is then the whole
    // message.
    if (ret < 0)
        LastParseError() = err;
    return ret;
}

int TCustomFFmpegOpt::OptFilterComplex(TOptionsContext*, const std::string&, const std::string& arg) {
    // A complex graph can span several files, so it is collected on this object and not in a file
    // context. The text is not parsed here.
    filterComplex_.push_back(arg);
    return 0;
}

int TCustomFFmpegOpt::OptAttach(TOptionsContext* o, const std::string&, const std::string& arg) {
    o->attachments.push_back(arg);
    return 0;
}

int TCustomFFmpegOpt::OptRemovedCrop(TOptionsContext*, const std::string& opt, const std::string&) {
    // The name is still in the table so that the caller reads what to use in its place; the
    // negative code makes the parse fail.
    LastParseError() = Format("Option \"%s\" has been removed, use the crop filter instead", opt.c_str());
    EngineLog(AV_LOG_FATAL, "%s\n", LastParseError().c_str());
    return AVERROR(EINVAL);
}

int TCustomFFmpegOpt::OptRemovedPad(TOptionsContext*, const std::string& opt, const std::string&) {
    LastParseError() = Format("Option \"%s\" has been removed, use the pad filter instead", opt.c_str());
    EngineLog(AV_LOG_FATAL, "%s\n", LastParseError().c_str());
    return AVERROR(EINVAL);
}

int TCustomFFmpegOpt::OptSameq(TOptionsContext*, const std::string& opt, const std::string&) {
    LastParseError() =
        Format("Option '%s' was removed. If you are looking for an option to preserve the quality "
               "(which is not what -%s was for), use -qscale 0 or an equivalent quality factor option.",
               opt.c_str(), opt.c_str());
    EngineLog(AV_LOG_ERROR, "%s\n", LastParseError().c_str());
    return AVERROR(EINVAL);
}

int TCustomFFmpegOpt::OptTimecode(TOptionsContext* o, const std::string&, const std::string& arg) {
    // The timecode is stored twice, as a codec option and as a global metadata tag. The result of
    // the first is ignored, so the tag is written even when no codec option takes the value.
    std::string err;
    options_.RouteOption("gop_timecode", arg, &err);
    return ParseOption(o, "metadata:g", "timecode=" + arg);
}

int TCustomFFmpegOpt::OptVstats(TOptionsContext*, const std::string&, const std::string&) {
    // The file name is formed from local time when the option is applied: at 14:05:09 it is
    // vstats_140509.log. Two parses within one second get the same name.
    time_t now = time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    settings_.vstats_filename = Format("vstats_%02d%02d%02d.log", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return 0;
}

int TCustomFFmpegOpt::OptVstatsFile(TOptionsContext*, const std::string&, const std::string& arg) {
    settings_.vstats_filename = arg;
    return 0;
}

int TCustomFFmpegOpt::OptStreamid(TOptionsContext* o, const std::string& opt, const std::string& arg) {
    // Takes index:value, so 0:256 gives output stream 0 the id 256. Both parts must be integers
    // within int and the index not negative. Whether such a stream exists is not checked here. The
    // tests run from left to right, so idx and val are compared just after they have been read.
    std::size_t colon = arg.find(':');
    int64_t idx, val;
    if (colon == std::string::npos || !ParseInt64Text(arg.substr(0, colon), idx) ||
        !ParseInt64Text(arg.substr(colon + 1), val) || idx < 0 || idx > INT_MAX || val < INT_MIN ||
        val > INT_MAX) {
        LastParseError() = Format("Invalid value '%s' for option '%s', required syntax is 'index:value'",
                                  arg.c_str(), opt.c_str());
        return AVERROR(EINVAL);
    }
    o->streamid.emplace_back(static_cast<int>(idx), static_cast<int>(val));
    return 0;
}

int TCustomFFmpegOpt::OptBitrate(TOptionsContext*, const std::string& opt, const std::string& arg) {
    std::string name = opt;
    // A bare b is taken as the video bitrate, with a warning; b:a and the like keep their
    // specifier and are routed unchanged.
    if (opt == "b") {
        EngineLog(AV_LOG_WARNING, "Please use -b:a or -b:v, -b is ambiguous\n");
        name = "b:v";
    }
    std::string err;
    int ret = options_.RouteOption(name, arg, &err);
    if (ret < 0)
        LastParseError() = err;
    return ret;
}

// Parses the layout to check it and to learn its channel count, then keeps the text and not the
// parsed form. 5.1 is stored as given and also sets ac to 6.
int TCustomFFmpegOpt::OptChannelLayout(TOptionsContext* o, const std::string& opt, const std::string& arg) {
    AVChannelLayout layout{};
    if (ff::av_channel_layout_from_string(&layout, arg.c_str()) < 0) {
        LastParseError() = Format("Unknown channel layout: %s", arg.c_str());
        EngineLog(AV_LOG_ERROR, "%s\n", LastParseError().c_str());
        return AVERROR(EINVAL);
    }
    std::string err;
    std::string name = opt == "channel_layout" ? "channel_layout" : opt;
    std::string spec = opt.find(':') == std::string::npos ? "" : opt.substr(opt.find(':') + 1);
    // The count is read before the layout is released. The release is needed because a parsed
    // custom layout can own memory.
    int channels = layout.nb_channels;
    ff::av_channel_layout_uninit(&layout);
    o->channel_layouts.push_back({spec, arg});
    // The tool also sets the channel count for the same streams.
    return ParseOption(o, spec.empty() ? "ac" : "ac:" + spec, std::to_string(channels));
}

int TCustomFFmpegOpt::OptDeinterlace(TOptionsContext*, const std::string& opt, const std::string&) {
    EngineLog(AV_LOG_WARNING, "-%s is deprecated, use -filter:v yadif instead\n", opt.c_str());
    // Kept as a global setting, although the option names a video step; the value is the same
    // however often it is given.
    settings_.do_deinterlace = 1;
    return 0;
}

int TCustomFFmpegOpt::OptProgress(TOptionsContext*, const std::string&, const std::string& argIn) {
    // A single dash is shorthand for the standard output, which FFmpeg opens as pipe: when
    // writing.
    std::string arg = argIn == "-" ? "pipe:" : argIn;
    // The option may be given more than once; the earlier target is closed so that its handle is
    // not lost.
    if (progressAvio_)
        ff::avio_closep(&progressAvio_);
    // The open can block, so the clock shows its start while it runs and goes back to INT64_MAX
    // afterwards. The reset stands before the test of ret so that a failed open does not leave the
    // clock running.
    writeClock_ = ff::av_gettime();
    int ret = ff::avio_open2(&progressAvio_, arg.c_str(), AVIO_FLAG_WRITE, &writeInterrupt_, nullptr);
    writeClock_ = INT64_MAX;
    if (ret < 0) {
        LastParseError() =
            Format("Failed to open progress URL \"%s\": %s", arg.c_str(), FormatError("", ret).c_str());
        EngineLog(AV_LOG_ERROR, "%s\n", LastParseError().c_str());
        return ret;
    }
    return 0;
}

// Passed on under the name the capture devices use. If the device libraries are not loaded yet,
// RouteOption loads them and looks again.
int TCustomFFmpegOpt::OptVideoChannel(TOptionsContext*, const std::string&, const std::string& arg) {
    EngineLog(AV_LOG_WARNING, "This option is deprecated, use -channel.\n");
    std::string err;
    return options_.RouteOption("channel", arg, &err);
}

// Works like OptVideoChannel, with the device option standard.
int TCustomFFmpegOpt::OptVideoStandard(TOptionsContext*, const std::string&, const std::string& arg) {
    EngineLog(AV_LOG_WARNING, "This option is deprecated, use -standard.\n");
    std::string err;
    return options_.RouteOption("standard", arg, &err);
}

int TCustomFFmpegOpt::OptMaxAlloc(TOptionsContext*, const std::string&, const std::string& arg) {
    int64_t v;
    // Zero and negative sizes are refused, since the cast to size_t would turn a negative one into
    // a huge limit. The limit holds for the whole process and so for each task in it.
    if (!ParseInt64Text(arg, v) || v <= 0) {
        LastParseError() = Format("Invalid max_alloc \"%s\".", arg.c_str());
        EngineLog(AV_LOG_FATAL, "%s\n", LastParseError().c_str());
        return AVERROR(EINVAL);
    }
    ff::av_max_alloc(static_cast<size_t>(v));
    return 0;
}

int TCustomFFmpegOpt::OptCpuflags(TOptionsContext*, const std::string&, const std::string& arg) {
    // The argument is parsed on top of the flags now in force. They are global to the library, so
    // the result affects the other tasks too.
    unsigned flags = static_cast<unsigned>(ff::av_get_cpu_flags());
    int ret = ff::av_parse_cpu_caps(&flags, arg.c_str());
    if (ret < 0) {
        LastParseError() = FormatError(Format("Failed to parse cpu flags \"%s\"", arg.c_str()), ret);
        EngineLog(AV_LOG_FATAL, "%s\n", LastParseError().c_str());
        return ret;
    }
    // Only features this processor has: code for one it lacks would end the whole program,
    // every task and the window with it, on an illegal instruction.
    ff::av_force_cpu_flags(-1);
    // With the forced value taken back by -1, this detects the processor's real features instead
    // of returning the mask of an earlier cpuflags option. The AND then drops requested features
    // that are not there.
    const unsigned actual = static_cast<unsigned>(ff::av_get_cpu_flags());
    ff::av_force_cpu_flags(static_cast<int>(flags & actual));
    return 0;
}

// Takes seconds with a fraction and hands them on as microseconds: TimeStart 1.5 becomes
// ss_microsecond 1500000. The last option given wins, as -ss and -TimeStart fill the same field.
int TCustomFFmpegOpt::OptTimeSeconds(TOptionsContext* o, const std::string& opt, const std::string& arg) {
    double seconds;
    if (!ParseDoubleText(arg, seconds)) {
        LastParseError() = Format("'%s' is not a valid floating point value", arg.c_str());
        EngineLog(AV_LOG_ERROR, "%s\n", LastParseError().c_str());
        return AVERROR(EINVAL);
    }
    // Rounded, so that a product just below a whole microsecond is not cut down. The range is
    // tested while the value is still a double, as casting one beyond int64 is undefined; the
    // message shows the limits in seconds.
    double us = std::round(seconds * 1000000.0);
    if (us < -static_cast<double>(kMaxTimeUs) || us > static_cast<double>(kMaxTimeUs)) {
        LastParseError() =
            Format("The value for %s was %s which is not within %f - %f", opt.c_str(), arg.c_str(),
                   -static_cast<double>(kMaxTimeUs) / 1e6, static_cast<double>(kMaxTimeUs) / 1e6);
        EngineLog(AV_LOG_ERROR, "%s\n", LastParseError().c_str());
        return AVERROR(EINVAL);
    }
    // Lowering the name lets TimeStart and timestart share this test; the length options take the
    // other branch.
    bool start = Lower(opt) == "timestart";
    return ParseOption(o, start ? "ss_microsecond" : "t_microsecond",
                       std::to_string(static_cast<int64_t>(us)));
}

int TCustomFFmpegOpt::OptVhook(TOptionsContext*, const std::string&, const std::string& arg) {
    // A module that cannot be added ends the parse with an exception in lenient mode too. The flag
    // below is set just after success.
    int ret = AddFrameHook(arg);
    if (ret < 0)
        throw FFmpegException("Failed to add video hook function: " + arg);
    hookModulesPresent_ = true;
    return 0;
}

int TCustomFFmpegOpt::OptHookBits(TOptionsContext*, const std::string& opt, const std::string& arg) {
    int64_t v = CheckedInt(opt, arg, INT_MIN, INT_MAX);
    // SetHookBitsPerPixel throws for a depth it does not take. Catching it here lets WriteOption
    // add the option's name; a value that is no integer has thrown before the try and goes
    // straight to ParseOptions.
    try {
        SetHookBitsPerPixel(static_cast<int>(v));
    } catch (const EngineError& e) {
        LastParseError() = e.what();
        EngineLog(AV_LOG_ERROR, "%s\n", e.what());
        return AVERROR(EINVAL);
    }
    return 0;
}

// Reads key=value lines from a file and applies each like a preset line. Unlike ParsePresets it
// trims around the equals sign, refuses an empty value, and in lenient mode logs a refused line
// and goes on with the next.
int TCustomFFmpegOpt::OptPresetFile(TOptionsContext* o, const std::string& opt, const std::string& arg) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The overload with an error code reports a missing or unreadable path as false instead of
    // throwing.
    if (!fs::is_regular_file(arg, ec)) {
        LastParseError() = Format("Preset file \"%s\" not found", arg.c_str());
        EngineLog(AV_LOG_ERROR, "%s\n", LastParseError().c_str());
        return AVERROR(EINVAL);
    }
    EngineLog(AV_LOG_INFO, "Parse preset file: %s\n", arg.c_str());
    std::ifstream in(arg);
    std::string line;
    std::string base = fs::path(arg).filename().string();
    char kind = opt[0]; // a, v, s or f
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 >= line.size()) {
            std::string msg = Format("%s: Invalid syntax: \"%s\"", arg.c_str(), line.c_str());
            EngineLog(AV_LOG_ERROR, "%s\n", msg.c_str());
            // A malformed line ends the file in strict mode only; otherwise it is logged and left
            // out.
            if (settings_.strict) {
                LastParseError() = msg;
                return AVERROR(EINVAL);
            }
            continue;
        }
        std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        EngineLog(AV_LOG_DEBUG, "Applying preset %s with argument %s.\n", key.c_str(), value.c_str());
        int ret;
        if (const char* c = CodecOptionForKey(key)) {
            ret = ParseOption(o, c, value);
        } else if (const TOptionDef* po = FindOption(key)) {
            ret = WriteOption(o, *po, key, (po->flags & OPT_HAS_ARG) ? value : "1");
        } else {
            std::string err;
            // Keys without a specifier get the stream type of the option's first letter, so g=250
            // under vpre is routed as g:v and reaches video codecs alone. Under fpre the key stays
            // as written. Table options in the branches above do not get this suffix.
            std::string name = key;
            if (kind != 'f' && key.find(':') == std::string::npos)
                name = key + ":" + std::string(1, kind);
            ret = options_.RouteOption(name, value, &err);
        }
        if (ret < 0) {
            std::string msg = Format("%s: Invalid option or argument: \"%s\", parsed as \"%s\" = \"%s\"",
                                     base.c_str(), line.c_str(), key.c_str(), value.c_str());
            EngineLog(AV_LOG_ERROR, "%s\n", msg.c_str());
            if (settings_.strict) {
                // The line is added behind the sentence of the call that failed, if it left one. A
                // value that makes WriteOption throw does not come here and ends the file in
                // either mode.
                LastParseError() += (LastParseError().empty() ? "" : "\r\n") + msg;
                return ret;
            }
        }
    }
    return 0;
}

} // namespace ravel
