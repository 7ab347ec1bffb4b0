/*
 * Probes source files on background threads and turns each into a filled task or a short reason
 * for refusing it. Probe queues a job and may start a thread; the threads loop in Run and call
 * ProbeFile with their own decoder, and the outcome is posted back through Qt's event queue.
 * ProbeFile has its helpers fill one task in turn, and their order matters because later steps use
 * fields set by earlier ones. The lock is not held during a probe.
 */
#include "tasklist/ProbeWorker.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <exception>

#include "controls/Skin.h"
#include "core/NumberText.h"
#include "core/ProbeText.h"
#include "core/Thumbnail.h"

namespace {

// The picture at 2 % of the source (the music picture without video, else null when none
// can be decoded) and the picture size.
QImage ReadPicture(ravel::TFFDecoder& dec, const std::string& name, const QImage& music, TTask& t) {
    // Needs DurationUs: a 60 s source is sought at 1200000 us, 1.2 s in.
    dec.Seek(0, std::llround(t.DurationUs * 0.02));
    dec.Decode();
    // Without a frame size after the seek, the file is opened afresh so that the Decode below
    // starts from its beginning.
    if (dec.FrameWidth() < 1) {
        dec.CloseFile();
        dec.LoadFile(name);
    }
    QImage frame;
    if (dec.VideoStreams() < 1) {
        // A deep copy, as the workers share music. frame stays null, so ProbeFile keeps this
        // picture.
        t.Thumbnail = music.copy();
    } else if (dec.Decode() || dec.PictureReady()) {
        ravel::TEngineBitmap bmp;
        dec.SetBitsPerPixel(32);
        if (dec.CopyToBitmap(bmp))
            frame = ImageOfBitmap(bmp);
    }
    t.SrcWidth = t.SrcWidth2 = dec.FrameWidth();
    t.SrcHeight = t.SrcHeight2 = dec.FrameHeight();
    return frame;
}

// The video bit rate: the container's, or the video stream's own when it tells a plausible
// one, kept within 200 kbit/s .. 10 Mbit/s. True when the file told a usable rate.
bool ReadVideoRate(const QString& info, bool hasVideo, const ravel::TVideoStreamInfo& video, TTask& t) {
    QString rate = BitrateTextFromInfo(info);
    // The bounds are exclusive and the division drops the remainder: 2500400 becomes "2500", then
    // 2500000 below.
    if (hasVideo && video.BitRate > 1000 && video.BitRate < 10000000)
        rate = QString::number(video.BitRate / 1000);
    bool isNumber = false;
    qint64 kbps = rate.trimmed().toLongLong(&isNumber);
    // Text that is no number counts as 1 kbit/s, which falls below the floor and gives 200000 and
    // false, as a told rate of 150 does.
    if (!isNumber)
        kbps = 1;
    t.SrcVideoBitrate = std::min<qint64>(kbps * 1000, 10000000);
    const bool known = t.SrcVideoBitrate >= 200000;
    if (!known)
        t.SrcVideoBitrate = 200000;
    return known;
}

void ReadCodecs(ravel::TFFDecoder& dec, bool hasVideo, const ravel::TVideoStreamInfo& video, TTask& t) {
    ravel::TAudioStreamInfo audio;
    const bool hasAudio = dec.AudioStreams() > 0 && dec.GetAudioStreamInfo(-1, audio);
    if (hasVideo) {
        t.SrcVideoCodec = QString::fromStdString(video.CodecName).toLower();
        t.SrcFrameRate = video.FrameRate.ToDouble();
    }
    if (hasAudio) {
        t.SrcAudioCodec = QString::fromStdString(audio.CodecName).toLower();
        t.SrcSampleRate = audio.SampleRate;
        t.SrcAudioBitrate = audio.BitRate;
        t.SrcChannels = audio.Channels;
    }
}

// The first stream's display aspect as a number text ("0" unknown: then the picture's shape).
void ReadAspect(ravel::TFFDecoder& dec, TTask& t) {
    // -1 means that stream 0 gave no aspect, for instance because it is audio; it becomes "0"
    // below.
    double aspect = -1;
    ravel::TVideoStreamInfo first;
    if (dec.IsVideoStream(0) && dec.GetVideoStreamInfo(0, first))
        aspect = first.DisplayAspectRatio.num && first.DisplayAspectRatio.den
                     ? first.DisplayAspectRatio.ToDouble()
                     : first.DisplayAspect;
    t.SrcAspectText = NumberText(aspect);
    if (t.SrcAspectText == QLatin1String("-1"))
        t.SrcAspectText = QStringLiteral("0");
    // Uses the size ReadPicture stored: 1920 by 1080 gives about 1.78. Without a height the text
    // stays "0".
    if (t.SrcAspectText == QLatin1String("0") && t.SrcHeight2 > 0)
        t.SrcAspectText = NumberText(double(t.SrcWidth2) / t.SrcHeight2);
}

// The audio and subtitle choices in stream order, named from the description text.
void ReadTracks(ravel::TFFDecoder& dec, const QString& info, TTask& t) {
    QStringList audioNames, subtitleNames;
    ParseStreamDescriptions(info, audioNames, subtitleNames);
    for (int i = 0; i < dec.StreamCount(); ++i) {
        QStringList* tracks = nullptr;
        const QStringList* names = nullptr;
        QString placeholder;
        if (dec.IsAudioStream(i)) {
            tracks = &t.AudioTracks;
            names = &audioNames;
            placeholder = QStringLiteral("Language %1").arg(i);
        } else if (dec.IsSubtitleStream(i)) {
            tracks = &t.SubtitleTracks;
            names = &subtitleNames;
            placeholder = QStringLiteral("Subtitle %1").arg(i);
        } else {
            continue;
        }
        // The placeholder has the stream's index in the file, the name lookup its position within
        // its kind: with audio at streams 1 and 2, the second track starts as "Language 2" and
        // takes audioNames[1] if there is one.
        tracks->append(placeholder);
        if (names->size() >= tracks->size())
            tracks->last() = names->at(tracks->size() - 1);
    }
    if (t.AudioTracks.isEmpty())
        t.AudioTracks << QStringLiteral("None");
    // Prepended only after the loop, since an entry in front would shift the positions matched to
    // names.
    t.SubtitleTracks.prepend(QStringLiteral("Disabled"));
    t.SubtitleTracks.append(QStringLiteral("Add subtitle"));
    t.VideoStreamCount = dec.VideoStreams();
    t.AudioStreamCount = dec.AudioStreams();
}

} // namespace

std::unique_ptr<TTask> ProbeFile(ravel::TFFDecoder& dec, const QString& path, const QImage& music,
                                 QString* reason) {
    auto fail = [reason](const char* why) {
        if (reason)
            *reason = QString::fromLatin1(why);
        return nullptr;
    };
    const QFileInfo file(path);
    if (!file.exists())
        return fail("the file does not exist");
    if (file.isDir())
        return fail("a folder, not a file");
    if (!file.isReadable())
        return fail("the file cannot be read");
    if (file.size() == 0)
        return fail("the file is empty");
    const std::string name = path.toStdString();
    if (!dec.LoadFile(name))
        return fail("not a video or audio file the program can read");
    // A failed decode refuses only files with video streams; an audio file goes on.
    if (!dec.Decode() && dec.VideoStreams() > 0) {
        dec.CloseFile();
        return fail("its pictures cannot be decoded");
    }
    const QString info = QString::fromStdString(dec.FileInfoText());
    const int durationAt = info.indexOf(QStringLiteral("Duration:"));
    const QString durationText = durationAt >= 0 ? info.mid(durationAt + 10, 12) : QString();
    ravel::TFileStreamInfo fileInfo;
    if (IsSinglePicture(info, dec.GetFileStreamInfo(fileInfo) ? fileInfo.Duration : -1)) {
        dec.CloseFile();
        return fail("a still picture, not a video");
    }
    const qint64 fileSize = QFileInfo(path).size();

    auto task = std::make_unique<TTask>();
    TTask& t = *task;
    t.SourcePath = path;
    t.Checked = true;
    t.Downloading = false;

    ravel::TVideoStreamInfo video;
    const bool hasVideo = dec.VideoStreams() > 0 && dec.GetVideoStreamInfo(-1, video);
    t.DurationUs = hasVideo && video.DurationUs > 0 ? video.DurationUs : ParseDurationText(durationText);
    // Keeps the length check below from dividing by zero.
    if (t.DurationUs <= 0)
        t.DurationUs = 1;

    // Must follow the duration, which it seeks by, and precede ReadAspect, which uses its picture
    // size.
    const QImage frame = ReadPicture(dec, name, music, t);
    t.SizeText = SizeTextFromInfo(info);
    t.WideFlag = 999;
    t.OutVolume = -1;
    const bool bitrateKnown = ReadVideoRate(info, hasVideo, video, t);
    ReadCodecs(dec, hasVideo, video, t);
    ReadAspect(dec, t);
    if (hasVideo)
        t.SrcRotation = video.Rotation;
    if (!frame.isNull())
        t.Thumbnail = FitThumbnail(frame, t.SrcAspectText.toDouble(), t.SrcRotation);
    t.SrcExt = QFileInfo(path).suffix().toUpper();
    ReadTracks(dec, info, t);

    // A stream duration far below what the size and bit rate tell is a broken index.
    if (bitrateKnown) {
        // Skipped for an unknown rate, as the 200000 put in its place would distort the estimate.
        // 100 MB at 2000000 + 128000 bit/s gives a divisor of 0.2128 and so 470 s: a duration of
        // 60 s is replaced (470 / 60 is over 6), one of 100 s stays.
        const double rateDivisor = (t.SrcVideoBitrate + t.SrcAudioBitrate) / 1000.0 / 10000.0;
        const qint64 estimate = std::llround((fileSize / 1024.0 / 1024.0) / rateDivisor) * 1000000LL;
        if (double(estimate) / t.DurationUs > 6)
            t.DurationUs = estimate;
    }
    t.DurationText = FormatHms(t.DurationUs);
    t.TrimStartUs = 0;
    t.TrimEndUs = t.DurationUs;
    dec.CloseFile();
    return task;
}

TProbeWorker::TProbeWorker() {
    music_ = SkinPicture(QStringLiteral("TForm1.Image_music")).toImage();
    if (music_.isNull()) {
        music_ = QImage(130, 100, QImage::Format_RGB32);
        music_.fill(QColor(0x4a, 0x84, 0xf5));
    }
}

TProbeWorker::~TProbeWorker() {
    {
        // Changed under the lock, so a worker about to sleep cannot miss it.
        std::lock_guard<std::mutex> g(lock_);
        quit_ = true;
        jobs_.clear(); // probes not begun are dropped, as the window that asked is going
    }
    wake_.notify_all();
    // Joined without lock_, which the workers need to wake and see quit_; a running probe is
    // waited for.
    for (std::thread& t : threads_)
        t.join();
}

int TProbeWorker::MaxThreads() {
    // hardware_concurrency gives 0 when the count is not known.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

void TProbeWorker::Run() {
    ravel::TFFDecoder decoder;
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        // The lock is held until wait releases it, so Probe sees this count raised only while the
        // thread sleeps or is waking.
        ++idle_;
        wake_.wait(g, [this] { return quit_ || !jobs_.empty(); });
        --idle_;
        if (quit_)
            return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        g.unlock();
        job(decoder);
        g.lock();
    }
}

void TProbeWorker::Probe(const QString& path, QObject* receiver,
                         std::function<void(TTask*, const QString&)> done) {
    QPointer<QObject> guard(receiver);
    auto job = [this, path, guard, done](ravel::TFFDecoder& decoder) {
        TTask* task = nullptr;
        QString reason;
        try {
            task = ProbeFile(decoder, path, music_, &reason).release();
        } catch (const std::exception& e) {
            qWarning("probing %s: %s", qPrintable(path), e.what());
            // The exception skipped ProbeFile's own closing, and this thread's next job uses the
            // same decoder.
            decoder.CloseFile();
            reason = QStringLiteral("the file could not be read");
        }
        // done runs from the receiver's event loop, not on this thread. If the receiver is already
        // gone, the application object takes the call, so that done still gets the task it owns.
        QMetaObject::invokeMethod(
            guard.data() ? guard.data() : qApp, [done, task, reason] { done(task, reason); },
            Qt::QueuedConnection);
    };
    {
        std::lock_guard<std::mutex> g(lock_);
        // The new job counts in the comparison below. With one idle thread, a first call finds 1
        // job and starts nothing; a second call before that thread wakes finds 2 jobs against 1
        // idle and starts another.
        jobs_.push_back(std::move(job));
        // Another thread only when every one is busy, up to the machine's cores.
        if (idle_ < static_cast<int>(jobs_.size()) && static_cast<int>(threads_.size()) < MaxThreads())
            threads_.emplace_back([this] { Run(); });
    }
    wake_.notify_one();
}
