// The records shared by the converter's windows: the task record of the task list, the
// profile record of the catalogue, and the subtitle cue record.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <vector>

class TDownloadThread;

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
struct TMySub {
    QString Style; // style name without its "*" prefix; empty for SubRip cues
    qint64 StartUs = 0;
    qint64 EndUs = 0; // inclusive
    QFont Font;       // face, point size, colour in Color, bold/italic/underline
    QRgb Color = 0xFFFFFFFF;
    int Alignment = 2; // stored, not used for drawing
    int PlayResY = 0;  // 0 when absent or for SubRip
    QString Text;      // lines separated by "\r\n", override blocks removed
};

using TMySubList = std::vector<TMySub>;

// One item of the task list. Allocated whole with every field empty or zero; the Part that
// creates a task sets the fields of its kind. The record owns its track lists, thumbnail,
// cue list and part records; it only points at its download thread.
struct TDVDItem {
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
    QString SourcePath; // empty while downloading
    QString SizeText;
    QString ProfileName;
    QString OutSizeText;
    QString OutputNameW;
    qint64 DurationUs = 0; // at least 1 once probed
    int ProfileIndex = 0;
    int SrcWidth2 = 0;
    int SrcHeight2 = 0;
    QString OutFormatName;
    QString OutExt;    // with its dot: ".mp4"
    int OutWidth = 0;  // -1 keeps the source size
    int OutHeight = 0; // -1 keeps the source size
    QString OutAspect; // "Auto", "4:3"…; empty: the source's
    int Progress = 0;  // percent 0..100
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
    QString SrcAspectText;
    QString SrcAudioCodec;      // lower case
    QString SrcVideoCodec;      // lower case
    qint64 OutVideoBitrate = 0; // -1: as the source
    double OutFrameRate = 0;    // -1.0: as the source
    qint64 OutSampleRate = 0;   // -1: as the source
    qint64 OutAudioBitrate = 0; // -1: as the source
    int OutChannels = 0;        // 1, 2 or 6; -1: as the source
    int OutInterpolation = 0;
    int OutResizeStyle = 0;
    int OutZoom = 0;
    QString OutAudioEncoder; // "-1" when the profile lists none
    QString OutVideoEncoder; // "-1" when the profile lists none
    int OutNorm = 0;
    int OutVolume = 0; // -1: default
    int OutFormate = 0;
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
    std::vector<std::unique_ptr<TDVDItem>> Parts; // joined task's parts in playing order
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
    TDownloadThread* DownloadThread = nullptr; // not owned: told to terminate when the row goes
    QString DownloadUrl;
    QString PageUrl;
    std::unique_ptr<TMySubList> SubtitleCues; // null until a subtitle file is loaded
    int CueCursor = 0;                        // written by the worker thread's video hook during a run
};

using TTaskList = std::vector<std::unique_ptr<TDVDItem>>;

// One output profile; a value type, copied whole.
struct TFormat {
    int Ident = 0;
    QString Ext; // with its dot
    QString Title;
    QString Icon;
    int categoryid = 0;
    QString Name;
    QString Remark;
    QString SizeList;         // "W*H,W*H,…"
    QString FrameRateList;    // "25 fps,…"
    QString VideoBitrateList; // "768 kbps,…"
    QString AudioBitrateList; // "128 kbps,…"
    QString SampleRateList;   // "44100 Hz,…"
    QString ChannelsList;     // "2 Channels Stereo,…"
    QString AudioEnclist;     // empty: the single item "Default"
    QString VideoEnclist;     // empty: the single item "-1"
    int Width = 0;            // -1 keeps the source width
    int Height = 0;           // -1 keeps the source height
    qint64 Video_Bitrate = 0; // -1 automatic
    double Frame_Rate = 0;    // <= 0 keeps the source rate (-1.0)
    qint64 Sample_Rate = 0;   // -1 automatic
    qint64 Audio_Bitrate = 0; // -1 automatic
    int Channels = 0;         // -1 automatic
    int Interpolation = 0;
    int ResizeStyle = 0;
    int Zoom = 0;
    QString AudioEncoder; // "-1", empty or "Smart Fit": automatic
    QString VideoEncoder;
    int Norm = 0; // 1 PAL, else NTSC
    int Formate = 0;
};

using TProfileTable = std::vector<TFormat>;
