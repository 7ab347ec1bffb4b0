// What each container takes unchanged besides the picture: the source's audio codecs and a
// subtitle track. Read by the argument builder and by the subtitle preparation, which leaves a
// subtitle alone that goes in as a track.
#pragma once

#include <QString>

// Whether a source audio stream of this codec ("ac3", as probed) goes into the container of
// ext (".mp4") unchanged. Matroska takes every codec.
bool ContainerTakesAudio(const QString& ext, const QString& codec);

// The codec a source subtitle track is written with in the container of ext ("copy" keeps the
// source's, "mov_text", "srt", "webvtt"); empty when the container takes no subtitle track.
// srcExt: the source's extension, upper case without its dot ("MP4").
QString SubtitleTrackCodec(const QString& ext, const QString& srcExt);
