/*
 * Samples one DVD title on a worker thread and reports what a decoder finds in it. Run drives the
 * path: CopySample writes the title's first blocks to the request's sample file, ProbeDvdSample
 * opens that file and fills in picture, tracks, rates and duration, and the outcome is queued to
 * the receiver's thread. The helpers above the probe each settle one part of the result. The
 * owner's thread stops the work through stop_, which the copy loop reads after each block it has
 * written.
 */
#include "dvd/DvdInfoThread.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <vector>

#include "core/ProbeText.h"
#include "core/SizeEstimate.h"
#include "core/Thumbnail.h"
#include "ravel/DvdRead.h"
#include "ravel/DvdTitles.h"
#include "ravel/FFDecode.h"

namespace {

constexpr qint64 kMainTitleSeekUs = 5000000;
constexpr int kOtherTitleFrames = 70;
constexpr int kAudioPadding = 73;

// A picture of the title: a few seconds into the main movie (past its black opening), else
// at most the 70th picture of the sample.
bool DecodePicture(ravel::TFFDecoder& dec, const std::string& sample, bool mainTitle) {
    // Seek and decode must both succeed here. Otherwise the main title takes the same route as any
    // other title, from the start of the file.
    if (mainTitle) {
        if (dec.Seek(0, kMainTitleSeekUs) && dec.Decode())
            return true;
        // The sample ends before that point: start again from its beginning.
        dec.CloseFile();
        if (!dec.LoadFile(sample))
            return false;
    }
    if (!dec.Decode())
        return false;
    // One picture is already decoded, so at most 69 more follow and the 70th is the last. A sample
    // that ends sooner is no failure: the loop just stops.
    for (int i = 1; i < kOtherTitleFrames && dec.Decode(); ++i) {
    }
    return true;
}

// The information file's audio entries get the sample's stream indexes, in order: the
// entry "English,AC3,48KHz,2ch 1" becomes "English,AC3,48KHz,2ch,1" + blanks + index.
bool JoinAudioIndexes(const QStringList& indexes, QStringList& tracks) {
    // More indexes than entries are refused before any entry is touched. Fewer are accepted, and
    // the entries left over keep their text.
    if (indexes.size() > tracks.size())
        return false;
    for (int i = 0; i < indexes.size(); ++i) {
        QString& entry = tracks[i];
        const int blank = entry.indexOf(QLatin1Char(' '));
        // An entry without a blank stays as it is, yet its index is used up, so the entries after
        // it still pair with their own.
        if (blank < 0)
            continue;
        entry[blank] = QLatin1Char(',');
        entry += QString(kAudioPadding, QLatin1Char(' ')) + indexes[i];
    }
    return true;
}

// Without entries from the information file: one per stream of the sample.
void TracksFromStreams(ravel::TFFDecoder& dec, TDvdInfo& info) {
    // One list may still hold entries, as the caller comes here when either is empty. Both are
    // cleared so that the two sources do not mix.
    info.AudioTracks.clear();
    info.SubtitleTracks.clear();
    // The number counts every stream of the file, not just those of one kind: with video as stream
    // 0, the first audio track may be "Language 1".
    for (int s = 0; s < dec.StreamCount(); ++s) {
        if (dec.IsAudioStream(s))
            info.AudioTracks << QStringLiteral("Language %1").arg(s);
        else if (dec.IsSubtitleStream(s))
            info.SubtitleTracks << QStringLiteral("Subtitle %1").arg(s);
    }
    if (info.AudioTracks.isEmpty())
        info.AudioTracks << QStringLiteral("None");
    info.SubtitleTracks.prepend(QStringLiteral("Disabled"));
}

// The output size the task's settings give: an automatic video rate is 2 Mbit/s for H.264
// profiles and half the source's otherwise.
QString OutputSizeText(const TDvdInfoRequest& r, const TDvdInfo& info) {
    qint64 v = r.OutVideoBitrate;
    if (v == -1)
        v = (r.OutVideoEncoder == QLatin1String("H264") || r.OutVideoEncoder == QLatin1String("AVC1"))
                ? 2000000
                : std::llround(info.VideoBitrate * 0.5);
    // Automatic audio keeps the source's rate. Automatic video at 6000000 bit/s is counted as
    // 3000000 for a profile that is not H.264.
    const qint64 a = r.OutAudioBitrate == -1 ? info.AudioBitrate : r.OutAudioBitrate;
    return SizeTextMB(EstimateSizeMB(info.DurationUs, a, v));
}

} // namespace

// Collects pairs of id and index, then sorts by id. "Stream #2[0x81]: Audio, Stream #1[0x80]:
// Audio" gives (81, "2") and (80, "1"), and so the list "1", "2".
QStringList DvdAudioStreamIndexes(const QString& text) {
    struct TEntry {
        int id;
        QString index;
    };
    std::vector<TEntry> found;
    const QString key = QStringLiteral("Stream #");
    for (int at = text.indexOf(key); at >= 0; at = text.indexOf(key, at + key.size())) {
        int p = at + key.size();
        QString index;
        while (p < text.size() && index.size() < 2 && text[p].isDigit())
            index += text[p++];
        if (index.isEmpty())
            continue;
        // The id is looked for before the first comma, so brackets later in the description are
        // not taken for it. Without a comma the search runs to the end of the text.
        const int comma = text.indexOf(QLatin1Char(','), at);
        const QString head = text.mid(at, comma < 0 ? -1 : comma - at);
        for (int open = head.indexOf(QLatin1Char('[')); open >= 0;
             open = head.indexOf(QLatin1Char('['), open + 1)) {
            const int close = head.indexOf(QLatin1Char(']'), open);
            if (close < 0)
                break;
            const QString id = head.mid(open + 1, close - open - 1);
            // Brackets holding something else are passed over. The first one that starts with 0x
            // ends the search, whether its id is accepted or not.
            if (!id.startsWith(QLatin1String("0x")))
                continue;
            // The id's hexadecimal digits read as a decimal number: 0x80 .. 0x89 (AC-3, DTS)
            // pass, every other id fails or reads as 0.
            bool ok = false;
            const int number = id.mid(2).toInt(&ok, 10);
            // 0x80 reads as 80 and is kept, 0x20 reads as 20 and is left out, and 0xbd does not
            // parse.
            if (ok && number >= 80)
                found.push_back({number, index});
            break;
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const TEntry& a, const TEntry& b) { return a.id < b.id; });
    QStringList indexes;
    for (const TEntry& e : found)
        indexes << e.index;
    return indexes;
}

TDvdInfo ProbeDvdSample(ravel::TFFDecoder& dec, const TDvdInfoRequest& r) {
    TDvdInfo info;
    // The request's own values go in first, so that even a failed probe tells which scan and title
    // it belongs to.
    info.Generation = r.Generation;
    info.TitleNo = r.TitleNo;
    info.AudioTracks = r.AudioTracks;
    info.SubtitleTracks = r.SubtitleTracks;
    info.DurationUs = r.DurationUs;
    // Closes the decoder on every way out, be it a failure, an exception or the normal end.
    struct TCloser {
        ravel::TFFDecoder& dec;
        ~TCloser() { dec.CloseFile(); }
    } closer{dec};
    // Returns a copy of info as filled so far: a sample without a bit rate still delivers its
    // thumbnail and frame size.
    auto fail = [&info](const QString& why) {
        info.Ok = false;
        info.Error = why;
        return info;
    };
    try {
        const std::string sample = r.SamplePath.toStdString();
        if (!dec.LoadFile(sample))
            return fail(QString::fromStdString(dec.LastError()));
        if (!DecodePicture(dec, sample, r.MainTitle))
            return fail(QStringLiteral("no picture could be decoded"));
        dec.SetBitsPerPixel(32);
        ravel::TEngineBitmap bmp;
        // A failed copy leaves the thumbnail null and the probe goes on.
        if (dec.CopyToBitmap(bmp))
            info.Thumbnail = FitThumbnail(ImageOfBitmap(bmp));
        info.Width = dec.FrameWidth();
        info.Height = dec.FrameHeight();
        info.VideoStreams = dec.VideoStreams();
        info.AudioStreams = dec.AudioStreams();

        const QString text = QString::fromStdString(dec.FileInfoText());
        QString rate = BitrateTextFromInfo(text);
        bool isNumber = false;
        const qint64 overall = rate.toLongLong(&isNumber);
        if (isNumber)
            info.OverallBitrate = overall * 1000;
        ravel::TVideoStreamInfo video;
        const bool hasVideo = info.VideoStreams > 0 && dec.GetVideoStreamInfo(-1, video);
        // A plausible rate of the video stream itself replaces the container's. The division drops
        // the remainder: 6543210 becomes "6543" and is stored as 6543000.
        if (hasVideo && video.BitRate > 1000 && video.BitRate < 10000000)
            rate = QString::number(video.BitRate / 1000);
        const qint64 videoKbps = rate.trimmed().toLongLong(&isNumber);
        if (!isNumber)
            return fail(QStringLiteral("the sample tells no bit rate"));
        info.VideoBitrate = videoKbps * 1000;

        ravel::TAudioStreamInfo audio;
        const bool hasAudio = info.AudioStreams > 0 && dec.GetAudioStreamInfo(-1, audio);
        if (hasVideo) {
            info.VideoCodec = QString::fromStdString(video.CodecName).toLower();
            info.FrameRate = video.FrameRate.ToDouble();
            info.DisplayAspect = video.DisplayAspectRatio.ToDouble();
            if (info.DisplayAspect <= 0)
                info.DisplayAspect = video.DisplayAspect;
        }
        // Last resort when the stream tells no aspect: 720 by 480 gives 1.5. The check on the
        // height avoids a division by zero.
        if (info.DisplayAspect <= 0 && info.Height > 0)
            info.DisplayAspect = double(info.Width) / info.Height;
        if (hasAudio) {
            info.AudioCodec = QString::fromStdString(audio.CodecName).toLower();
            info.SampleRate = audio.SampleRate;
            // A negative rate counts as 0, so it cannot lower the sum used for the duration or the
            // output size.
            info.AudioBitrate = std::max<qint64>(audio.BitRate, 0);
            info.Channels = audio.Channels;
        }

        // The information file gave no time: the title's size at the sample's rate (the
        // container's, which counts every stream once).
        if (info.DurationUs <= 0)
            info.DurationUs = ravel::EstimateDvdDurationUs(
                r.Size,
                info.OverallBitrate > 0 ? info.OverallBitrate : info.VideoBitrate + info.AudioBitrate);
        // Needs the duration and both source rates, so it has to follow the steps that settle
        // them.
        info.OutSizeText = OutputSizeText(r, info);

        if (!info.AudioTracks.isEmpty() && !info.SubtitleTracks.isEmpty()) {
            if (!JoinAudioIndexes(DvdAudioStreamIndexes(text), info.AudioTracks))
                return fail(QStringLiteral("more audio streams than the information file lists"));
        } else {
            TracksFromStreams(dec, info);
        }
        info.Ok = true;
    } catch (const std::exception& e) {
        // No exception may get past the worker thread's function, as that would end the whole
        // program.
        return fail(QString::fromUtf8(e.what()));
    }
    return info;
}

TDvdInfoThread::TDvdInfoThread(TDvdInfoRequest request, QObject* receiver,
                               std::function<void(const TDvdInfo&)> done,
                               std::function<void(const TDvdInfoRequest&)> beforeRead)
    : request_(std::move(request)), receiver_(receiver), done_(std::move(done)),
      beforeRead_(std::move(beforeRead)) {
    // Started in the body, when every member is set, because Run reads them at once.
    thread_ = std::thread([this] { Run(); });
}

TDvdInfoThread::~TDvdInfoThread() {
    // The flag goes first, or the join would wait for the whole copy. The join still lasts until
    // the current block and the probe are done.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

bool TDvdInfoThread::CopySample(QString& error) {
    ravel::TDvdTitleStream title;
    if (!title.Open(request_.DiscPath.toStdString(), request_.TitleSet, request_.StartSector)) {
        error = QString::fromStdString(title.LastError());
        return false;
    }
    // This local file is flushed and closed on return, before the probe opens it by name.
    QFile sample(request_.SamplePath);
    if (!sample.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = sample.errorString();
        return false;
    }
    // A slow disc cannot hold the chain: the copy ends with what it has after a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDvdSampleSeconds);
    // A full sample is 31 blocks of 65536 bytes, 2031616 bytes in all. A shorter one still counts
    // as copied.
    std::vector<char> block(kDvdSampleBlockSize);
    for (int i = 0; i < kDvdSampleBlocks; ++i) {
        const int n = title.Read(block.data(), kDvdSampleBlockSize);
        if (n <= 0 || sample.write(block.data(), n) != n)
            break;
        // Checked between blocks, so a read already under way is not cut short and one block is
        // tried even after a stop.
        if (stop_ || std::chrono::steady_clock::now() >= deadline)
            break;
    }
    return true;
}

// Both outcomes end in one queued call. It carries copies of done_ and info, so it does not reach
// back into this object when it runs.
void TDvdInfoThread::Run() {
    if (beforeRead_)
        beforeRead_(request_);
    TDvdInfo info;
    info.Generation = request_.Generation;
    info.TitleNo = request_.TitleNo;
    QString error;
    if (CopySample(error)) {
        ravel::TFFDecoder decoder;
        info = ProbeDvdSample(decoder, request_);
        // Removed whether the probe succeeded or not. The probe has closed the decoder by then.
        QFile::remove(request_.SamplePath);
    } else {
        info.Error = error;
        info.DiscError = true;
    }
    // Dropped unheard when the receiver goes first (it then waits for this thread).
    QMetaObject::invokeMethod(
        receiver_, [done = done_, info] { done(info); }, Qt::QueuedConnection);
}
