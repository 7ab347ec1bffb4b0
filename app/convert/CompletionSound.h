// Playing the completion sound: a PCM wave file played in the background, never waiting.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

namespace ravel {
class TSDLLoader;
}

class TCompletionSound {
public:
    TCompletionSound();
    ~TCompletionSound();
    TCompletionSound(const TCompletionSound&) = delete;
    TCompletionSound& operator=(const TCompletionSound&) = delete;

    // Starts playing file through sdl (loaded) and returns at once; a sound still playing is
    // cut off. False when the file is no PCM wave file or no audio output opens.
    bool Play(ravel::TSDLLoader& sdl, const QString& file);
    // Closes the audio output; before sdl is unloaded.
    void Close();
    int Started() const { return started_; }

    struct TPlayback; // read by SDL's audio thread

private:
    ravel::TSDLLoader* sdl_ = nullptr;
    unsigned device_ = 0;
    std::unique_ptr<TPlayback> playback_;
    int started_ = 0;
    QObject context_; // the end-of-sound timers die with the sound
};
