// Turns one task record and its profile values into what the encoder needs to convert it:
// the input and output file names and option strings in the ffmpeg command-line syntax.
// Every container rule of the program lives here.
#pragma once

#include <QString>
#include <QStringList>

#include "MyType.h"

// One input of an encoder task; field for field the engine's TInputOptions.
struct TAppInputOptions {
    QString FileName; // source path
    QString Options;  // " -f fmt", " -vn", " -ss 12.5"
    QString Presets;  // key=value lines
};

// One output of an encoder task; field for field the engine's TOutputOptions, with its
// defaults.
struct TAppOutputOptions {
    QString FileName; // output path, never an existing file
    QString Options;
    QString Presets;
    bool AudioInputHook = false;
    bool AudioOutputHook = false;
    bool VideoInputHook = false;  // subtitle drawing
    bool VideoOutputHook = false; // effects, flips, rotation
    int HookBitsPixel = 32;
    bool FrameInputHook = false;
    bool FrameOutputHook = false;
    bool Join = false;
};

// The window state the builder reads, snapshotted by the caller for one build.
struct TArgsSettings {
    bool Vbr = false;          // settings dialog VBR_CHECK
    int VbrIndex = 0;          // Vbr_value item: 0 "Highest", 1 "Medium", 2 "Lowest"
    bool Deinterlace = false;  // settings dialog Deinterlace_check
    int NormIndex = 0;         // settings dialog Norm item: 0 "Auto", 1 "PAL", 2 "NTSC"
    int AudioEncoderIndex = 0; // settings dialog Audio_Encoder item index
    int CoreNumber = 1;        // options dialog ComboBox4 item index + 1
    QString OutputFolder;      // main window output folder box Edit1
    QString DataFolder;        // per-user data folder (parts of merged tasks go below it)
    bool DvdMode = false;      // the list holds DVD titles
    QString InputFormatName;   // input format the decoder component was last told to use
};

// What the builder adds to the run it is part of. Owned by the conversion run; a build
// whose result is thrown away (reading a part's rate values) takes a scratch state.
struct TArgsRunState {
    int ThreadTotal = 0;       // grows by the thread counts of the built outputs
    int PartCounter = 0;       // incremented before naming each part of a merged task
    QStringList MergeList;     // part files written in this run, in build order
    QStringList ClaimedPaths;  // outputs named in this run: two tasks never share a file
    bool PreviewBitmap = true; // cleared when an output copies the video stream
};

// Numbers read back from an option string (merged groups).
struct TRateValues {
    int VideoRate = 0; // kbit/s of "-b:v"
    int AudioRate = 0; // kbit/s of "-b:a"
    int Channels = 0;
    int SampleRate = 0;
    double FrameRate = 0;
};

// Default encoder of the container named by ext (".mp4"), or of the codec named by
// "aaa." + codec; fixed answers for ".mpg"; empty when the engine has none.
QString DefaultEncoder(const QString& ext, bool video);

// "libfaac" when the engine has that encoder, else "aac".
QString AacEncoderName();

// True when the task has a crop, an effect, a flip or a rotation.
bool TaskHasEffects(const TDVDItem& task);

TAppInputOptions BuildInputOptions(const TDVDItem& task, const TArgsSettings& settings);

// Fills out for the task; writes OutWidth/OutHeight (when -1), the encoder names and
// HasEffects back into the task. Returns false and leaves out untouched when the task's
// profile is "---". The engine libraries must be loaded (codec defaults are asked of them).
bool BuildOutputOptions(TDVDItem& task, const TArgsSettings& settings, TArgsRunState& run,
                        TAppOutputOptions& out);

// The "-b:v", "-b:a", "-ar" and "-r" options of an option string, in that order.
QString DvdCommonOptions(const QString& options);

TRateValues ReadRateValues(const QString& options);

// folder + base + ext, or with "_(new_" + n + ")" before ext for the smallest n >= 1 that
// names no existing file.
QString UniqueOutputPath(const QString& folder, const QString& base, const QString& ext);
