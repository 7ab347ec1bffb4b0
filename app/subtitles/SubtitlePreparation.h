// Getting a task's cues ready before its preview or its conversion: a text subtitle stream of
// an MKV source is extracted once into a script in the data folder's "Subtitle/" (through an
// encoder of its own, with the subtitle wait window showing) and read into the task's cues.
//
// Main thread only.
#pragma once

#include <QString>

#include "ravel/FFEncode.h"

class TAppHost;
struct TTask;

class TSubtitlePreparation {
public:
    explicit TSubtitlePreparation(TAppHost& host);

    // The task's chosen subtitle is a stream of its MKV source (not "Disabled", not a file
    // of the user's).
    static bool UsesEmbeddedStream(const TTask& task);

    // Where that stream's script goes: named after the source file and the stream, and keyed
    // by the source's full path, size and modification time, so another file of the same
    // name or an edited source is extracted anew.
    static QString ExtractedPath(const TTask& task);

    // Extracts the chosen stream when its script does not exist yet and loads the script's
    // cues into the task. False after "Subtitle is load failed." was shown. A task without an
    // embedded subtitle is left as it is (true).
    bool PrepareTask(TTask& task);

    // Every checked task that is neither done nor downloading; false at the first failure
    // (the run does not start).
    bool PrepareForRun();

private:
    // Runs the extraction into target; false when the encoder refused or failed it (a
    // bitmap subtitle cannot become text).
    bool Extract(const TTask& task, const QString& target);

    TAppHost& host_;
    ravel::TFFEncoder encoder_;
};
