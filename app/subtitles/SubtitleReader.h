// Reading SubStation Alpha (.ass) and SubRip (.srt) files into timed cues: each cue's times,
// font and colour, and its text without override tags. Pure work on the caller's data, any
// thread; the task's cues are replaced on the main thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include "core/Task.h"

// The face subtitles fall back to for scripts the named face lacks, and SubRip's face.
extern const char* const kSubtitleFace;

// "h:mm:ss.cc" (longer than 7 characters, three numbers; a SubRip "," already turned into
// ".") in microseconds, each part rounded; -1 when it is not such a time.
qint64 ParseCueTime(QStringView text);

// A dialogue's text as it is drawn: override blocks ("{\b1}") and drawings ("{\p1}...{\p0}")
// removed in one pass, "\N" and "\n" turned into CR LF and "\h" into a blank.
QString StripOverrideTags(QStringView text);

// The lines of a script or SubRip file into cues sorted by start time (equal starts keep their
// order). False when the lines are no such file: a script with neither a "[Script Info]" head
// nor an "[Events]" section, a SubRip file without one cue.
bool ParseSubStation(const QStringList& lines, TSubtitleCueList& cues);
bool ParseSubRip(const QStringList& lines, TSubtitleCueList& cues);

// Reads the file: ".srt" (any case) as SubRip, anything else as a script. False when it cannot
// be read or holds no subtitles.
bool ReadSubtitleFile(const QString& path, TSubtitleCueList& cues);

// Replaces the task's cues with the file's (with none when it cannot be read) and starts the
// cue cursor over. Main thread, while no conversion uses the task.
bool LoadSubtitleCues(TTask& task, const QString& path);
