/*
 * Decodes a short clip into memory on first use, then hands out its frames by time, looping. The
 * getters run Load first, and the once_flag lets one thread decode while the others wait. After
 * that the frames, the rate and the error text are only read.
 */
#include "edit/FilmClip.h"

#include <cmath>

#include "platform/AppPaths.h"
#include "ravel/FFDecode.h"

namespace {

// A long clip would only cost memory: the texture loops anyway.
constexpr int kMaxFrames = 250;

} // namespace

TFilmClip::TFilmClip(QString path) : path_(std::move(path)) {}

QString TFilmClip::DefaultPath() {
    return platform::ProgramFolder() + QStringLiteral("Data/oldfilm.dat");
}

bool TFilmClip::Available() const {
    Load();
    return !frames_.empty();
}

QString TFilmClip::Error() const {
    Load();
    return error_;
}

int TFilmClip::FrameCount() const {
    Load();
    return int(frames_.size());
}

double TFilmClip::FramesPerSecond() const {
    Load();
    return fps_;
}

const TFastBitmap* TFilmClip::FrameAt(qint64 timeUs) const {
    Load();
    if (frames_.empty())
        return nullptr;
    // A time before the start counts as 0, and the remainder makes the clip loop: at 25 frames a
    // second with 250 frames, 10,040,000 us gives n = 251, so frame 1.
    const qint64 n = qint64(std::floor(double(std::max<qint64>(timeUs, 0)) * fps_ / 1e6));
    return &frames_[size_t(n % qint64(frames_.size()))];
}

void TFilmClip::Load() const {
    // Standard exceptions are caught inside the lambda, so a failed load still counts as done and
    // is not tried again.
    std::call_once(loaded_, [this] {
        try {
            ravel::TFFDecoder decoder;
            if (!decoder.LibrariesLoaded() &&
                !decoder.LoadLibraries((platform::ProgramFolder() + QStringLiteral("Data/")).toStdString())) {
                error_ = QString::fromStdString(decoder.LastError());
                return;
            }
            if (!decoder.LoadFile(path_.toStdString()) || decoder.VideoStreams() <= 0) {
                error_ = QStringLiteral("Cannot read ") + path_;
                return;
            }
            ravel::TVideoStreamInfo info;
            // Without a usable rate fps_ keeps its default of 25.
            if (decoder.GetVideoStreamInfo(-1, info) && info.FrameRate.num > 0 && info.FrameRate.den > 0)
                fps_ = double(info.FrameRate.num) / info.FrameRate.den;
            // The rows are copied below as 3 bytes a pixel.
            decoder.SetBitsPerPixel(24);
            ravel::TEngineBitmap picture;
            while (int(frames_.size()) < kMaxFrames && decoder.Decode() && decoder.CopyToBitmap(picture)) {
                TFastBitmap frame(picture.Width, picture.Height);
                for (int y = 0; y < picture.Height; ++y)
                    std::copy_n(picture.Row(y), 3 * picture.Width, frame.Row(y));
                frames_.push_back(std::move(frame));
            }
            decoder.CloseFile();
            if (frames_.empty())
                error_ = QStringLiteral("No pictures in ") + path_;
        } catch (const std::exception& e) {
            // Frames decoded before the failure are dropped, so Available turns false.
            frames_.clear();
            error_ = QString::fromUtf8(e.what());
        }
    });
}
