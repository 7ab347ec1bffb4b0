// The command line of ravelstone-cli: what to convert, with which profile, the settings
// dialog's choices as flags, where to, and how to report.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// A value given on the command line; -1 (or "-1" for a name) is "auto": the source's value
// or the encoder's choice, as "Smart Fit" in the settings dialog.
struct TCliOptions {
    QStringList files;
    QString profile;      // empty: the window's current profile
    QString outputFolder; // empty: the window's output folder
    int jobs = 0;         // tasks at once; 0: the window's setting
    bool merge = false;
    std::optional<int> chunks;           // pieces of one long file: 0 auto, 1 off, n; absent: the setting
    std::optional<int> piece;            // only this piece (from 0; -1 the audio), not joined
    QString workFolder;                  // where the pieces go; empty: the data folder's
    bool json = false;
    bool quiet = false; // nothing but errors (on stderr)
    bool listProfiles = false;
    bool deinterlace = false;

    std::optional<int> width, height;    // both -1: the source's size
    std::optional<qint64> videoBitrate;  // bit/s
    std::optional<qint64> audioBitrate;  // bit/s
    std::optional<double> frameRate;     // frames per second
    std::optional<int> channels;         // 1, 2 or 6
    std::optional<QString> videoEncoder; // "-1": automatic
    std::optional<QString> audioEncoder; // "-1": automatic
    std::optional<int> volume;           // the engine's level, 256 unchanged
    std::optional<qint64> trimStartUs;   // from here
    std::optional<qint64> trimEndUs;     // to here; absent: the end of the source
    std::optional<int> audioTrack;       // 1 = the source's first audio track
    QString subtitle;                    // a subtitle file to draw into the picture
    std::optional<int> quality;          // constant quality on the encoder's scale; -1: the bit rate
    std::optional<int> audioQuality;     // Vorbis quality 0..10; -1: the bit rate
    bool twoPass = false;
    std::optional<QString> speed;     // the encoder's speed item (x264 preset, VP8/VP9 speed)
    bool allAudio = false;            // every audio track
    bool audioCopy = false;           // the source's audio unchanged where the container takes it
    bool softSubs = false;            // the chosen subtitle as a track rather than drawn
    std::optional<int> subtitleTrack; // 1 = the source's first subtitle track
    bool noChapters = false;
};

enum class TCliParse { Run, Help, Version, Error };

// Reads args (without the program name). Error: error says what is wrong, for the user.
TCliParse ParseCliOptions(const QStringList& args, TCliOptions& options, QString& error);

QString CliUsage();
