// Turns one task record and its profile values into what the encoder needs to convert it:
// the input and output file names and option strings in the ffmpeg command-line syntax.
// Every container rule of the program lives here.
#pragma once

#include <QString>
#include <QStringList>

#include "core/ConvertChoices.h"
#include "core/Task.h"
#include "ravel/FFEncode.h"

// What the builder reads besides the task, copied by the caller for one build: the run's
// choices (NormIndex resolved for the task: 1 PAL, 2 NTSC, 0 none) and the folders.
struct TArgsSettings : TConvertChoices {
    int CoreNumber = 1;      // encoder threads: the options dialog's core choice + 1
    QString OutputFolder;    // the output folder the user chose
    QString DataFolder;      // per-user data folder (parts of merged tasks go below it)
    bool DvdMode = false;    // the list holds DVD titles
    QString InputFormatName; // input format the decoder component was last told to use
};

// What the builder adds to the run it is part of. Owned by the conversion run; a build
// whose result is thrown away (reading a part's rate values) takes a scratch state.
struct TArgsRunState {
    int ThreadTotal = 0;      // grows by the thread counts of the built outputs
    int PartCounter = 0;      // incremented before naming each part of a merged task
    QStringList MergeList;    // part files written in this run, in build order
    QStringList ClaimedPaths; // outputs named in this run: two tasks never share a file
    // Each output name is claimed by creating its partial file exclusively, so programs
    // writing into the same folder at the same time never pick the same name; the output is
    // then written under the partial name (BuildOutputOptions names that file) and renamed
    // by FinishPartialOutput once complete.
    bool ClaimFiles = false;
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
bool TaskHasEffects(const TTask& task);
// True when the task has an effect drawn into the frames (not crop, flips or rotation).
bool TaskHasPictureEffects(const TTask& task);

ravel::TInputOptions BuildInputOptions(const TTask& task, const TArgsSettings& settings);

// Fills out for the task; writes Out.Width/Out.Height (when -1), the encoder names and
// HasEffects back into the task. Returns false and leaves out untouched when the task's
// profile is "---". The engine libraries must be loaded (codec defaults are asked of them).
bool BuildOutputOptions(TTask& task, const TArgsSettings& settings, TArgsRunState& run,
                        ravel::TOutputOptions& out);

// The "-b:v", "-b:a", "-ar" and "-r" options of an option string, in that order.
QString DvdCommonOptions(const QString& options);

TRateValues ReadRateValues(const QString& options);

// folder + base + ext, or with "_(new_" + n + ")" before ext for the smallest n >= 1 whose
// file and partial file (below) do not exist; claim: the partial file is created exclusively
// (see TArgsRunState) and the output is to be written there.
QString UniqueOutputPath(const QString& folder, const QString& base, const QString& ext, bool claim = false);

// An output is written under a temporary name beside its final one and renamed only when
// the conversion succeeded, so a stopped, failed or killed run leaves nothing under a name
// that looks finished.
inline constexpr char kPartialSuffix[] = ".part";
QString PartialName(const QString& finalPath);
// The final name of a partial name; empty when the path is not one.
QString FinalNameOf(const QString& partialPath);
// Makes out write its file under the partial name (out.FileName is the final name).
void WriteUnderPartialName(ravel::TOutputOptions& out);
// Gives a finished partial output its final name, or the next free one when something took
// that name meanwhile (nothing is overwritten); finalName becomes the name given. False with
// the reason when the output is missing or empty (it failed after all) or cannot be renamed
// (keep: it stays under the partial name).
bool FinishPartialOutput(const QString& partial, QString& finalName, QString& reason, bool& keep);

// Two passes: BuildOutputOptions writes the second pass ("-pass 2" with a pass log of its
// own below the data folder's "Work/"); the first pass runs the same options into no file and
// must end before the second starts. PassLogPrefix is empty for a one-pass output.
QString PassLogPrefix(const QString& options);
// The first pass of a two-pass output; false (first untouched) when second has one pass.
bool BuildFirstPass(const ravel::TOutputOptions& second, ravel::TOutputOptions& first);
// Deletes the pass logs an output's options name (the run calls it once the output ended).
void RemovePassLogs(const QString& options);

// True when path names a part file of that merge group ("Merge_Temp" + (group + 1) + "-" + n).
bool IsMergePart(const QString& path, int mergeGroup);
