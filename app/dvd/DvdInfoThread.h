// The information thread: copies the first blocks of one DVD title into a sample file and
// probes it with a decoder of its own, then hands what it learnt to the main thread. One
// title at a time; the import starts the next when one has been handed back.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace ravel {
class TFFDecoder;
}

// What the thread is given of one title (copied from its task when it starts).
struct TDvdInfoRequest {
    std::uint64_t Generation = 0; // the scan the title belongs to
    int TitleNo = 0;
    QString DiscPath;
    int TitleSet = 0;
    qint64 StartSector = 0;
    bool MainTitle = false;
    qint64 Size = 0;       // bytes of the title's VOB files
    qint64 DurationUs = 0; // from the information file; 0: estimate it from the size
    QStringList AudioTracks;
    QStringList SubtitleTracks;
    // The rates of the task's output settings (-1: automatic), for the output size estimate.
    qint64 OutVideoBitrate = -1;
    qint64 OutAudioBitrate = -1;
    QString OutVideoEncoder;
    QString SamplePath; // the sample file, rewritten for each title
};

// What the thread learnt of the title.
struct TDvdInfo {
    std::uint64_t Generation = 0;
    int TitleNo = 0;
    bool Ok = false;
    QString Error;          // why the read failed
    bool DiscError = false; // the title could not be read from the disc (Error says why)
    QImage Thumbnail;
    QStringList AudioTracks;
    QStringList SubtitleTracks;
    int VideoStreams = 0;
    int AudioStreams = 0;
    qint64 DurationUs = 0;
    QString OutSizeText;
    int Width = 0;
    int Height = 0;
    qint64 VideoBitrate = 0;
    qint64 OverallBitrate = 0;
    double FrameRate = 0;
    qint64 SampleRate = 0;
    qint64 AudioBitrate = 0;
    int Channels = 0;
    double DisplayAspect = 0;
    QString AudioCodec;
    QString VideoCodec;
};

// Blocks copied into a sample, and how long the copy may take before it ends with what it has.
constexpr int kDvdSampleBlocks = 31;
constexpr int kDvdSampleBlockSize = 65536;
constexpr int kDvdSampleSeconds = 16;

// The AC-3 and DTS streams of the decoder's description, as their stream indexes in the order
// of their stream ids (the order of the information file's audio entries).
QStringList DvdAudioStreamIndexes(const QString& fileInfoText);

// Probes a title's sample file as the request describes (any thread; the decoder is the
// caller's and ends closed).
TDvdInfo ProbeDvdSample(ravel::TFFDecoder& decoder, const TDvdInfoRequest& request);

class TDvdInfoThread {
public:
    // Starts reading at once; done runs on receiver's thread with the outcome. The receiver
    // owns this object (so it outlives the thread). beforeRead, when set, runs on the thread
    // first (tests hold it there).
    TDvdInfoThread(TDvdInfoRequest request, QObject* receiver, std::function<void(const TDvdInfo&)> done,
                   std::function<void(const TDvdInfoRequest&)> beforeRead = {});
    ~TDvdInfoThread(); // asks the copy to stop and waits for the thread
    TDvdInfoThread(const TDvdInfoThread&) = delete;
    TDvdInfoThread& operator=(const TDvdInfoThread&) = delete;

    const TDvdInfoRequest& Request() const { return request_; }
    // The copy ends after the block it is reading; the probe of what was copied still runs.
    void RequestStop() { stop_ = true; }

private:
    void Run();
    bool CopySample(QString& error);

    TDvdInfoRequest request_;
    QObject* receiver_; // owns this thread object, so it outlives the thread
    std::function<void(const TDvdInfo&)> done_;
    std::function<void(const TDvdInfoRequest&)> beforeRead_;
    std::atomic<bool> stop_{false}; // written by the main thread, read between blocks
    std::thread thread_;
};
