// The task record, one per item of the task list: source facts, the task's own copy of its
// output profile, the user's edits, run and download state; and the subtitle cue record.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <atomic>
#include <memory>
#include <vector>

#include "core/OutputSettings.h"

// Four edges in the order left, top, right, bottom.
struct TEdgeRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

// Crop edges in the order the crop dialog stores them: left, right, top, bottom.
struct TCropEdges {
    int Left = 0;
    int Right = 0;
    int Top = 0;
    int Bottom = 0;
};

// One timed subtitle cue burnt into the picture.
struct TSubtitleCue {
    QString Style; // style name without its "*" prefix; empty for SubRip cues
    qint64 StartUs = 0;
    qint64 EndUs = 0; // inclusive
    QFont Font;       // face, point size, colour in Color, bold/italic/underline
    QRgb Color = 0xFFFFFFFF;
    int Alignment = 2; // stored, not used for drawing
    int PlayResY = 0;  // 0 when absent or for SubRip
    QString Text;      // lines separated by "\r\n", override blocks removed
};

using TSubtitleCueList = std::vector<TSubtitleCue>;

// The index of the cue drawn last. The video hooks write it on the workers during a run, several
// at once when the task converts in pieces; it copies as a plain value.
class TCueCursor {
public:
    TCueCursor() = default;
    TCueCursor(const TCueCursor& other) : value_(int(other)) {}
    TCueCursor& operator=(const TCueCursor& other) { return *this = int(other); }
    TCueCursor& operator=(int value) {
        value_.store(value, std::memory_order_relaxed);
        return *this;
    }
    operator int() const { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<int> value_{0};
};

// One item of the task list. Allocated whole with every field empty or zero; the Part that
// creates a task sets the fields of its kind. The record owns its track lists, thumbnail,
// cue list and part records; its download is named by the download worker's id.
struct TTask {
    int SrcWidth = 0;     // -1 for a joined task
    int SrcHeight = 0;    // -1 for a joined task
    int WideFlag = 0;     // DVD: 1 when the display aspect is above 1.6, else 0; 999 for other tasks
    QString DurationText; // "%.2d:%.2d:%.2d"
    QString OutputName;   // output base name, no folder or extension
    bool Checked = false;
    bool Done = false;
    int AudioIndex = 0;         // < AudioTracks.size()
    int SubtitleIndex = 0;      // < SubtitleTracks.size()
    QStringList AudioTracks;    // never empty for a file task: "None" stands for no track
    QStringList SubtitleTracks; // file task: "Disabled", streams…, "Add subtitle"
    int VideoStreamCount = 0;   // 0: audio-only source
    int AudioStreamCount = 0;
    QImage Thumbnail; // 130x99; replaced by the DVD information thread
    bool MainTitle = false;
    bool DvdInfoDone = false;
    bool DvdInfoOk = false;
    int DvdTitleNo = 0;
    QString DvdVobPath;
    int DvdVobCount = 0;
    qint64 DvdSize = 0;
    qint64 DvdStartSector = 0; // 2048-byte sectors; 0 for all titles but the main movie
    QString DvdDurationText;
    QString DvdDiscPath; // DVD: the disc the title is read from (a drive, an image or a folder)
    int DvdTitleSet = 0; // DVD: the title set holding the title, 1..99; 0 for VIDEO_TS.VOB
    QString SourcePath;  // empty while downloading
    QString SizeText;
    QString ProfileName;
    QString OutSizeText;
    QString OutputNameW;
    qint64 DurationUs = 0; // at least 1 once probed
    int ProfileIndex = 0;
    int SrcWidth2 = 0;
    int SrcHeight2 = 0;
    QString OutFormatName;
    TOutputSettings Out; // a copy of its profile's values, as the settings dialog changed them
    QString OutAspect;   // "Auto", "4:3"…; empty: the source's
    int OutVolume = 0;   // -1: default
    int Progress = 0;    // percent 0..100
    qint64 PosUs = 0;
    qint64 TotalUs = 0;
    qint64 ElapsedUs = 0;
    QString ProgressText;
    QString SrcExt;             // upper case, no dot; "DVD", "Various"
    qint64 SrcVideoBitrate = 0; // bit/s, kept within 200 000 .. 10 000 000
    double SrcFrameRate = 0;
    qint64 SrcSampleRate = 0;
    qint64 SrcAudioBitrate = 0;
    int SrcChannels = 0;
    QString SrcAspectText; // display aspect of the picture as stored (before SrcRotation)
    int SrcRotation = 0;   // 0, 90, 180, 270: degrees clockwise the stored picture turns for display
    QString SrcAudioCodec; // lower case
    QString SrcVideoCodec; // lower case
    bool HasEffects = false;
    double EffectScaleX = 0;
    double EffectScaleY = 0;
    TEdgeRect EffectArea;     // source pixels
    TEdgeRect EffectViewRect; // effects preview coordinates
    int FxLight = 0;
    int FxMosaic = 0;
    int FxContrast = 0;
    int FxGray = 0;
    int FxBlur = 0;
    int FxSharpen = 0;
    int FxEmboss = 0;
    int FxNoise = 0;
    int FxOldFilm = 0;
    int FxRed = 0;
    int FxGreen = 0;
    int FxBlue = 0;
    bool FlipA = false; // vertical mirror
    bool FlipB = false; // horizontal mirror
    bool FxPencil = false;
    int Rotation = 0;    // degrees, steps of 90
    bool Merged = false; // goes together with a non-empty Parts
    int MergeGroup = 0;
    std::vector<std::unique_ptr<TTask>> Parts; // joined task's parts in playing order
    bool TrimOn = false;
    qint64 TrimStartUs = 0; // TrimStartUs <= TrimEndUs <= DurationUs
    qint64 TrimEndUs = 0;
    bool CropOn = false;
    int CropLeft = 0;
    int CropRight = 0;
    int CropTop = 0;
    int CropBottom = 0;
    int CropViewLeft = 0;
    int CropViewRight = 0;
    int CropViewTop = 0;
    int CropViewBottom = 0;
    double CropScaleX = 0;
    double CropScaleY = 0;
    TCropEdges CropRect;      // second copy of CropLeft, CropRight, CropTop, CropBottom
    bool Downloading = false; // no SourcePath, no check box while set
    int DownloadPercent = 0;
    QString DownloadStatus;
    // The download worker's id of this row's transfer (0 none); cancelled when the row goes.
    int DownloadThread = 0;
    QString DownloadUrl;
    QString PageUrl;
    std::unique_ptr<TSubtitleCueList> SubtitleCues; // null until a subtitle file is loaded
    TCueCursor CueCursor;
};

using TTaskList = std::vector<std::unique_ptr<TTask>>;

// The source is shown turned on its side (a phone's portrait video stored landscape).
inline bool TurnsSideways(const TTask& task) {
    return task.SrcRotation == 90 || task.SrcRotation == 270;
}
// The source's picture size as it is shown (what "keep the source size" means).
inline int ShownWidth(const TTask& task) {
    return TurnsSideways(task) ? task.SrcHeight2 : task.SrcWidth2;
}
inline int ShownHeight(const TTask& task) {
    return TurnsSideways(task) ? task.SrcWidth2 : task.SrcHeight2;
}
