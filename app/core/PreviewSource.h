// What the preview windows play for a task: the source file itself, or a DVD title read
// from its disc through the engine's "memory:" stream; and which of the source's audio and
// subtitle streams the player takes. Main thread only.
#pragma once

#include <string>

#include "ravel/DvdRead.h"
#include "ravel/MemoryAccess.h"

struct TTask;
namespace ravel {
class TCustomPlayer;
}

class TPreviewSource {
public:
    TPreviewSource() = default;
    TPreviewSource(const TPreviewSource&) = delete;
    TPreviewSource& operator=(const TPreviewSource&) = delete;

    // What the player opens for the task. In DVD mode the title is served by this object,
    // which must outlive the playback.
    std::string Url(const TTask& task, bool dvdMode);
    // Why the disc could not be read, after a DVD title failed to open; empty otherwise.
    std::string DvdError() const { return reader_.LastError(); }

private:
    ravel::TMemoryAccessAdapter adapter_;
    ravel::TDvdTitleReader reader_{adapter_};
};

// The task's cues are drawn over the picture: its chosen subtitle is a file of the user's
// ("Add subtitle") or, outside DVD mode, an MKV's text stream read into cues.
bool DrawsTaskCues(const TTask& task, bool dvdMode);

// The source's stream numbers of the chosen entries; -1 for "None", "Default", "Disabled",
// "Add subtitle" and for subtitles the program draws itself.
int ChosenAudioStream(const TTask& task);
int ChosenSubtitleStream(const TTask& task, bool dvdMode);

// Switches a playing player to the task's choices. A refusal leaves the player's own
// choice playing.
void SelectTaskStreams(ravel::TCustomPlayer& player, const TTask& task, bool dvdMode);
