// Shared engine routines. The protocol table: FFmpeg of this generation no longer lets a
// program register URL protocols, so the engine keeps its own table and opens a URL whose
// scheme is registered ("memory:…") through a custom AVIOContext calling the routines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

#include "ravel/Rational.h"

namespace ravel {

// The public face's fraction and the libraries' own, field for field.
inline TRational FromAV(AVRational r) {
    return {r.num, r.den};
}
inline AVRational ToAV(TRational r) {
    return {r.num, r.den};
}

// Timestamps from a file can be anything: sums and differences of them saturate instead of
// overflowing.
inline int64_t SatAdd(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}
inline int64_t SatSub(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? INT64_MAX : INT64_MIN;
    return r;
}

struct TURLProtocol {
    std::string Name; // the scheme, without ':'
    // Opens url (the whole URL, scheme included) with AVIO_FLAG_READ/WRITE flags.
    // Returns 0 and sets *handle, or a negative AVERROR code.
    int (*Open)(void** handle, const char* url, int flags) = nullptr;
    int (*Read)(void* handle, std::uint8_t* buf, int size) = nullptr; // bytes, 0/AVERROR_EOF at end, <0 error
    int (*Write)(void* handle, const std::uint8_t* buf, int size) = nullptr;    // bytes or <0
    std::int64_t (*Seek)(void* handle, std::int64_t pos, int whence) = nullptr; // whence may be AVSEEK_SIZE
    int (*Close)(void* handle) = nullptr;
    // Optional: true when the opened handle cannot seek (the AVIOContext is then a pipe).
    bool (*IsStreamed)(void* handle) = nullptr;
};

// Registers protocol unless one of the same name is there already (that one is kept).
// True once a protocol of that name is in the table.
bool RegisterProtocolOnce(const TURLProtocol& protocol);

// The registered protocol whose scheme starts url ("name:"), or null.
const TURLProtocol* FindProtocolForUrl(const char* url);

// Opens url through protocol as an AVIOContext (buffered, seekable when Seek is given).
// Returns 0 or a negative AVERROR code. Close with CloseProtocolIO.
int OpenProtocolIO(AVIOContext** pb, const char* url, int flags, const TURLProtocol& protocol);
void CloseProtocolIO(AVIOContext** pb);

// Input formats served by the engine itself ("-f waveinput"): the transcoding core asks
// the table before FFmpeg's own demuxers. An opener returns 0 with *ic opened (streams
// described) or a negative AVERROR code; options it consumes are removed from *options.
using TCustomInputOpener = std::function<int(AVFormatContext** ic, const char* url, AVDictionary** options)>;
void RegisterCustomInputFormat(const std::string& name, TCustomInputOpener opener);
// Null when no format of that name is registered.
const TCustomInputOpener* FindCustomInputFormat(const std::string& name);

// Video filters run by the engine on decoded frames ("nativeeq", "nativehue"): a -vf chain
// is split around them. Process works in place on planar YUV frames.
class TNativeVideoFilter {
public:
    virtual ~TNativeVideoFilter() = default;
    // args is the text after "name=" (may be empty). False with error set on bad args.
    virtual bool Init(const std::string& args, std::string& error) = 0;
    virtual void Process(AVFrame* frame) = 0;
};
using TNativeVideoFilterFactory = std::function<std::unique_ptr<TNativeVideoFilter>()>;
void RegisterNativeVideoFilter(const std::string& name, TNativeVideoFilterFactory factory);
// Null when no filter of that name is registered.
std::unique_ptr<TNativeVideoFilter> CreateNativeVideoFilter(const std::string& name);

// The entries of all meant for the decoder of st: decoding options of its kind (with an
// optional "v"/"a"/"s" prefix) whose stream specifier, when given, matches. Caller frees it.
AVDictionary* DecoderCodecOptions(AVDictionary* all, AVFormatContext* ic, AVStream* st);

} // namespace ravel
