// The texture clip behind the old-film effect (Data/oldfilm.dat beside the program),
// decoded once into read-only frames that the effects dialog and every conversion thread
// share. Nothing here changes after the load, so readers need no lock.
#pragma once

#include <QString>
#include <QtGlobal>
#include <mutex>
#include <vector>

#include "edit/FastBitmap.h"

class TFilmClip {
public:
    explicit TFilmClip(QString path);

    // The clip's file beside the program.
    static QString DefaultPath();

    // Decodes the clip on the first call from any thread (the others wait for it).
    bool Available() const;
    // Why the clip cannot be used (empty when it can).
    QString Error() const;
    int FrameCount() const;
    double FramesPerSecond() const;
    // The frame shown timeUs into a video, the clip looping; null when not available.
    const TFastBitmap* FrameAt(qint64 timeUs) const;

private:
    void Load() const;

    QString path_;
    mutable std::once_flag loaded_;
    // Written once inside Load, read-only afterwards.
    mutable std::vector<TFastBitmap> frames_;
    mutable double fps_ = 25;
    mutable QString error_;
};
