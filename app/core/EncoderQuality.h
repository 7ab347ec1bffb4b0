// Constant quality and speed per encoder: the scale each encoder's quality is given on, the
// values the settings dialog offers, the options they become, and the size they lead to. The
// tables in EncoderQuality.cpp drive all of it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "core/OutputSettings.h"

enum class TEncoderFamily { Other, X264, X265, Vp8, Vp9, Mpeg4, Theora };

// The family of an encoder name as profiles, the settings dialog and option strings write it
// ("libx264", "H264", "xvid", "libvpx-vp9"); Other when it has no constant-quality mode here.
TEncoderFamily EncoderFamily(const QString& encoder);

// The video encoder a conversion with these settings uses: the one the container imposes,
// else the chosen one, else the container's default. Empty for an audio-only output.
QString OutputVideoEncoder(const TOutputSettings& out);

bool HasConstantQuality(TEncoderFamily family);
// Two passes at a bit rate: the encoders whose statistics the engine hands from pass to pass.
bool HasTwoPass(TEncoderFamily family);

// The values offered for constant quality, best first, and the encoder's own default.
QList<int> QualityValues(TEncoderFamily family);
int DefaultQuality(TEncoderFamily family);
// A value of the family's scale (clamped into it); -1 when the family has no such mode.
int ClampQuality(TEncoderFamily family, int value);
// "CRF 23", "q 4"; with the default marked.
QString QualityLabel(TEncoderFamily family, int value);
// "-crf 23", "-crf 31 -b:v 0", "-q:v 4"; empty when the family has no such mode.
QString QualityOptions(TEncoderFamily family, int value);

// The speed items of a family, fastest first ("ultrafast" … "veryslow"); empty for none.
QStringList SpeedItems(TEncoderFamily family);
// The options of a speed item ("-preset slow", "-deadline good -cpu-used 2"); empty for an
// item the family does not have. Only items of the table become options.
QString SpeedOptions(TEncoderFamily family, const QString& item);

// Video bit rate a constant-quality encode of width x height at fps is expected to reach:
// a bits-per-pixel model per encoder, doubling or halving with the quality's steps.
qint64 QualityVideoRate(TEncoderFamily family, int value, int width, int height, double fps);

// Audio: Vorbis has a quality scale of its own (0 … 10).
// The audio encoder a conversion with these settings uses where a container imposes one,
// else the chosen one (lower case; empty or "-1" when the container decides).
QString OutputAudioEncoder(const TOutputSettings& out);
bool HasAudioQuality(const QString& audioEncoder);
QList<int> AudioQualityValues(); // best first
QString AudioQualityLabel(int value);
QString AudioQualityOptions(int value); // "-q:a 6"
// The bit rate a Vorbis quality comes to for a stereo source (the encoder's nominal rates).
qint64 AudioQualityRate(int value);
