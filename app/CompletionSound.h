// Playing the completion sound: a PCM wave file played in the background, never waiting.
#pragma once

#include <QString>

// Starts playing file and returns at once; a sound still playing is cut off. False when the
// file is no PCM wave file or no audio output can be opened.
bool PlaySoundAsync(const QString& file);

// Number of sounds started so far (the program's own count, for its checks).
int SoundsStarted();
