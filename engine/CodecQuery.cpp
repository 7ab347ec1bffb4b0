/*
 * Answers from FFmpeg's tables which encoder and container suit a file name, without opening the
 * file. Each function first tests the pointers it needs, so with the libraries unloaded it returns
 * an empty string or false instead of crashing.
 */
#include "ravel/CodecQuery.h"

#include "AVCodecStubs.h"
#include "AVFormatStubs.h"
#include "ravel/EngineError.h"

namespace ravel {

std::string DefaultEncoderFor(const std::string& fileName, bool video, std::string* error) {
    // error may be null; the empty string returned is the sign of failure in either case.
    auto fail = [error](std::string text) {
        if (error)
            *error = std::move(text);
        return std::string();
    };
    if (!ff::av_guess_format || !ff::av_guess_codec || !ff::avcodec_find_encoder)
        return fail("Library avformat not loaded.");
    const AVOutputFormat* format = ff::av_guess_format(nullptr, fileName.c_str(), nullptr);
    if (!format)
        return fail("Unable to find a suitable output format for " + fileName);
    const char* kind = video ? "video" : "audio";
    AVCodecID id = ff::av_guess_codec(format, nullptr, fileName.c_str(), nullptr,
                                      video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO);
    // "song.wav" asked for video ends here, as the WAV format has no default video codec.
    if (id == AV_CODEC_ID_NONE)
        return fail(Format("No %s stream for %s", kind, fileName.c_str()));
    const AVCodec* encoder = ff::avcodec_find_encoder(id);
    if (!encoder || !encoder->name)
        return fail(Format("Unable to find %s codec(encoder) for %s", kind, fileName.c_str()));
    if (error)
        error->clear();
    // This is the encoder's own name, which can differ from the codec's: libx264 for H.264, for
    // example.
    return encoder->name;
}

std::string OutputFormatFor(const std::string& fileName) {
    if (!ff::av_guess_format)
        return {};
    const AVOutputFormat* format = ff::av_guess_format(nullptr, fileName.c_str(), nullptr);
    return format && format->name ? format->name : std::string();
}

bool EncoderExists(const std::string& name) {
    return ff::avcodec_find_encoder_by_name && !name.empty() &&
           ff::avcodec_find_encoder_by_name(name.c_str()) != nullptr;
}

} // namespace ravel
