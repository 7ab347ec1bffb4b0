// Drawing the cues active at a frame's time into the frame: white (or the style's colour)
// text with a thin dark outline, centred, from 0.879 of the frame's height down.
//
// Runs on the encoder's worker threads inside the video hook and on the main thread for the
// preview; it only reads the cue list, which is not replaced while a conversion uses it.
#pragma once

#include <QImage>
#include <vector>

#include "core/FrameImage.h"
#include "core/Task.h"
#include "ravel/EngineBitmap.h"

// Indexes of the cues with start <= t <= end, in list order. The list is sorted by start;
// the answer depends on t alone, so seeking back finds earlier cues again.
std::vector<int> ActiveCues(const TSubtitleCueList& cues, qint64 tUs);

// The line height of a cue on a frame of that height: 5% of the frame, or the style's size
// scaled from the script's height, at most 5% of the frame.
int CueLineHeight(const TSubtitleCue& cue, int frameHeight);

// Draws the cues active at t; true when any text was drawn.
bool DrawCues(QImage& frame, const TSubtitleCueList& cues, qint64 tUs);

// The video hook's drawing: the task's cues at the frame's time (its trim start added, as a
// trimmed source's frames are timed from the trim start) over the frame's bytes. Updates the
// task's cue cursor to the first active cue. True when the frame changed.
bool DrawTaskSubtitles(TTask& task, ravel::TEngineBitmap& frame, qint64 ptsUs);

