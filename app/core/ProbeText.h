// Reading the decoder's description text into the task fields shown in the list: durations,
// sizes, bit rates and the audio and subtitle entries. Pure text work, any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// "%.2d:%.2d:%.2d" of whole hours, minutes and seconds (truncated).
QString FormatHms(qint64 us);

// "hh:mm:ss.xxx" (more than 7 characters, three parts) in microseconds, each part rounded;
// -1 when the text is not such a time.
qint64 ParseDurationText(const QString& text);

// The text of at most maxLength characters after the first key, up to (not including) the
// first of the stop characters; empty when key is absent.
QString TextAfter(const QString& text, const QString& key, const QString& stops, int maxLength = 50);

// The length of one still picture (a frame at 25 per second).
constexpr qint64 kSinglePictureUs = 40000;

// Whether a probed file is a single still picture: the description's duration is one frame's
// ("00:00:00.040"), or the stated length is at most that — the description rounds 40 ms up
// to ".045", so the text alone misses it. fileDurationUs < 0 means unknown.
bool IsSinglePicture(const QString& info, qint64 fileDurationUs);

// "File Size:" value without its decimal part, upper case ("12.34 MB" -> "12 MB").
QString SizeTextFromInfo(const QString& info);

// The "bitrate: " value of the duration line in kb/s as written ("N/A" gives an empty text).
QString BitrateTextFromInfo(const QString& info);

// Audio and subtitle entries ("English aac (LC), 44100 Hz, stereo,1", "French,3") in stream
// order, the default audio stream's entry first.
void ParseStreamDescriptions(const QString& info, QStringList& audio, QStringList& subtitles);

// The stream number that closes an audio or subtitle entry: the number after the last ","
// ("French,103" -> 103; a DVD entry pads it after blanks: "…,2ch,1      1" -> 1), or for a
// placeholder after the last blank ("Language 2" -> 2);
// fallback when the entry ends in no number ("None", "Disabled").
int EntryStreamNumber(const QString& entry, int fallback);
