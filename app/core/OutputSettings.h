// The output values a profile carries and a task copies: one set of fields for the catalogue,
// the task record and the argument builder. -1 in a number (or "-1" in an encoder name)
// keeps the source's value or leaves the choice to the encoder; the settings dialog shows it
// as "Smart Fit".
#pragma once

#include <QString>
#include <QtGlobal>

struct TOutputSettings {
    QString Ext;              // with its dot: ".mp4"
    int Width = 0;            // -1 keeps the source width
    int Height = 0;           // -1 keeps the source height
    qint64 Video_Bitrate = 0; // bit/s; -1 automatic
    double Frame_Rate = 0;    // <= 0 keeps the source rate (-1.0)
    qint64 Sample_Rate = 0;   // Hz; -1 automatic
    qint64 Audio_Bitrate = 0; // bit/s; -1 automatic
    int Channels = 0;         // 1, 2 or 6; -1 automatic
    int Interpolation = 0;
    int ResizeStyle = 0;
    int Zoom = 0;
    QString AudioEncoder; // "-1", empty or "Smart Fit": automatic
    QString VideoEncoder;
    int Norm = 0; // 1 PAL, else NTSC
    int Formate = 0;
    // Constant quality on the encoder's own scale (x264/x265/VP8/VP9 CRF, MPEG-4 and Theora
    // -q:v; see EncoderQuality.h); -1: the bit rate decides.
    int Quality = -1;
    int AudioQuality = -1; // Vorbis quality 0..10 instead of the audio bit rate; -1: the bit rate
    int TwoPass = 0;       // 1: two passes at the bit rate (bit-rate mode only)
    QString Speed;         // encoder speed item (an x264/x265 preset, a VP8/VP9 speed); empty: the encoder's
    int AllAudio = 0;      // 1: every audio track of the source, not only the chosen one
    int AudioCopy = 0;     // 1: the source's audio goes in unchanged when the container takes its codec
    int SoftSubs = 0;      // 1: the chosen subtitle goes in as a track where the container takes one
    int NoChapters = 0;    // 1: the source's chapters are left out
    // Stored files and format.dat leave the fields above out: their defaults (and -1 or an
    // empty text, which a missing key reads as) are today's conversion.

    bool operator==(const TOutputSettings&) const = default;
};
