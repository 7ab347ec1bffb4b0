/*
 * Answers from fixed lists of extensions and codec names which source tracks an output can carry.
 * Both public functions are stateless and look only at the texts passed in. An extension found in
 * no list gets the refusing answer, false or an empty string.
 */
#include "core/ContainerTracks.h"

#include <algorithm>
#include <initializer_list>

namespace {

bool IsOneOf(const QString& s, std::initializer_list<const char*> list) {
    return std::any_of(list.begin(), list.end(), [&s](const char* item) { return s == QLatin1String(item); });
}

} // namespace

// Compares both texts as given, so they must be lower case: ".MP4" matches no list and yields
// false. An empty codec is refused even for Matroska, which is why that test comes first.
bool ContainerTakesAudio(const QString& ext, const QString& codec) {
    if (codec.isEmpty())
        return false;
    if (IsOneOf(ext, {".mkv", ".mka"}))
        return true;
    if (IsOneOf(ext, {".mp4", ".m4v", ".mov", ".m4a"}))
        return IsOneOf(codec, {"aac", "ac3", "eac3", "mp3", "alac"});
    if (ext == QLatin1String(".avi"))
        return IsOneOf(codec, {"mp3", "ac3", "mp2", "pcm_s16le"});
    if (ext == QLatin1String(".webm"))
        return IsOneOf(codec, {"vorbis", "opus"});
    if (ext == QLatin1String(".ogg"))
        return IsOneOf(codec, {"vorbis", "opus", "flac"});
    if (IsOneOf(ext, {".ts", ".m2ts", ".mts", ".trp"}))
        return IsOneOf(codec, {"aac", "ac3", "eac3", "mp2", "mp3", "dts"});
    if (IsOneOf(ext, {".flv", ".f4v"}))
        return IsOneOf(codec, {"mp3", "aac"});
    if (IsOneOf(ext, {".mpg", ".vob"}))
        return IsOneOf(codec, {"mp2", "ac3", "mp3"});
    struct TOwn {
        const char* ext;
        const char* codec;
    };
    // Formats tied to one codec: ".wav" takes "pcm_s16le" and refuses "mp3".
    static const TOwn own[] = {
        {".mp3", "mp3"}, {".aac", "aac"}, {".ac3", "ac3"}, {".flac", "flac"}, {".wav", "pcm_s16le"}};
    for (const TOwn& o : own)
        if (ext == QLatin1String(o.ext))
            return codec == QLatin1String(o.codec);
    return false;
}

// Case does not matter here: ".MKV" gives "srt" for a source "mp4" and "copy" for "mkv".
QString SubtitleTrackCodec(const QString& ext, const QString& srcExt) {
    const QString e = ext.toLower();
    if (IsOneOf(e, {".mkv", ".mka"}))
        // MP4's own text subtitles have no place in Matroska: they become SubRip.
        return IsOneOf(srcExt.toUpper(), {"MP4", "M4V", "MOV", "3GP"}) ? QStringLiteral("srt")
                                                                       : QStringLiteral("copy");
    if (IsOneOf(e, {".mp4", ".m4v", ".mov"}))
        return QStringLiteral("mov_text");
    if (e == QLatin1String(".webm"))
        return QStringLiteral("webvtt");
    return {};
}
