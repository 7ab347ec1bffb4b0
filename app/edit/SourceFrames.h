// The source's pictures for the editing dialogs' views: the picture at a time, or the next
// one while playing, from a decoder of the dialog's own. Kept apart from the dialogs so
// that a player can stand behind the views instead.
#pragma once

#include <QString>
#include <QtGlobal>

#include "edit/FastBitmap.h"
#include "ravel/FFDecode.h"

class TSourceFrames {
public:
    // The decoder's libraries, loaded from the program's Data folder when not yet loaded.
    bool LoadLibraries();
    // False when the file cannot be read or holds no video.
    bool Open(const QString& path);
    // Pictures come turned clockwise by degrees (quarter turns): a source whose pictures
    // are stored on their side is shown as it plays. Kept across Open.
    void SetTurn(int degrees) { turn_ = degrees; }
    void Close();
    bool IsOpen() const { return open_; }

    // Duration of the file (µs, 0 when unknown).
    qint64 DurationUs() const { return durationUs_; }
    // Shows the first picture at or after us; false when there is none.
    bool Seek(qint64 us);
    // The next picture; false at the end of the video.
    bool Next();
    bool AtEnd() const { return atEnd_; }

    // The last picture (empty before the first).
    const TFastBitmap& Picture() const { return picture_; }
    // Its time from the start of the video (µs).
    qint64 PictureTimeUs() const { return pictureTimeUs_; }

private:
    bool DecodeOne();

    ravel::TFFDecoder decoder_;
    bool open_ = false;
    bool atEnd_ = false;
    qint64 durationUs_ = 0;
    double frameUs_ = 40000;
    TFastBitmap picture_;
    qint64 pictureTimeUs_ = 0;
    int turn_ = 0;
};
