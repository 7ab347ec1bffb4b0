#include "convert/EncoderArgs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <array>
#include <cmath>

#include "core/ContainerTracks.h"
#include "core/EncoderQuality.h"
#include "core/NumberText.h"
#include "core/PictureGeometry.h"
#include "core/ProbeText.h"
#include "ravel/CodecQuery.h"

namespace {

const QString kSmartFit = QStringLiteral("Smart Fit");

// "-1", empty and "Smart Fit" all mean: let the container decide.
bool IsAutoName(const QString& name) {
    return name.isEmpty() || name == QLatin1String("-1") || name == kSmartFit;
}

// "h264 (High)" -> "h264".
QString BareCodec(const QString& codec) {
    int paren = codec.indexOf(QLatin1Char('('));
    return (paren >= 0 ? codec.left(paren) : codec).trimmed().toLower();
}

int EvenDown(long v) {
    return int(v - (v % 2 != 0 ? (v > 0 ? 1 : -1) : 0));
}

bool IsOneOf(const QString& s, std::initializer_list<const char*> list) {
    for (const char* item : list) {
        if (s == QLatin1String(item))
            return true;
    }
    return false;
}

// The text between the parentheses of the DVD wide flag's description, empty when unknown.
QString WideAspectText(int wideFlag) {
    if (wideFlag == 0)
        return QStringLiteral("4:3");
    if (wideFlag == 1)
        return QStringLiteral("16:9");
    return {};
}

// Display aspect of the source as shown: the DVD wide flag, else the probed aspect (turned
// with the picture), else fallback (already as shown).
double DisplayAspect(const TTask& task, double fallback) {
    if (task.WideFlag == 0)
        return 4.0 / 3.0;
    if (task.WideFlag == 1)
        return 16.0 / 9.0;
    bool ok = false;
    double d = task.SrcAspectText.trimmed().toDouble(&ok);
    if (!ok || !(d > 0) || !std::isfinite(d))
        return fallback;
    return TurnsSideways(task) ? 1 / d : d;
}

// Turns the stored picture the way it is shown; the output carries no turn of its own.
QString RotationFilter(int degrees) {
    if (degrees == 90)
        return QStringLiteral("transpose=clock");
    if (degrees == 180)
        return QStringLiteral("hflip,vflip");
    if (degrees == 270)
        return QStringLiteral("transpose=cclock");
    return {};
}

double Ratio(double a, double b) {
    return b != 0 ? a / b : 0;
}

QString PadFilter(long w, long h, long x, long y) {
    return QString::asprintf("pad=%ld:%ld:%ld:%ld:black", w, h, x, y);
}

// Black bars that give a P x Q picture the display aspect D once scaled to W x H and shown
// at the aspect A.
QString Padding(int P, int Q, int W, int H, double D, double srcShape, double A) {
    if (!(D > 0) || !std::isfinite(D) || P <= 0 || Q <= 0 || W <= 0 || H <= 0 || !(A > 0))
        return {};
    if (Q < P) {
        if (H < std::lround(W / D)) {
            long b = std::lround(P / D * A);
            long m = ((b - P) / 2) / 2;
            return m > 0 ? PadFilter(P + 4 * m, Q, 2 * m, 0) : QString();
        }
        long b = std::lround(Q * D / A);
        long m = ((b - Q) / 2) / 2;
        return m > 0 ? PadFilter(P, Q + 4 * m, 0, 2 * m) : QString();
    }
    double c = D - srcShape + 1;
    if (c == 0)
        return {};
    long s = std::lround((A * Q - c * P) / c / 2);
    long m = s / 2;
    return m > 0 ? PadFilter(P + 4 * m, Q, 2 * m, 0) : QString();
}

// r: the task's crop rectangle on even pixels (EvenCropEdges).
QString CropFilter(const TTask& t, const TCropEdges& r) {
    if (r.Top > 0 || t.SrcHeight2 - r.Bottom > 0 || r.Left > 0 || t.SrcWidth2 - r.Right > 0)
        return QString::asprintf("crop=%d:%d:%d:%d", r.Right - r.Left, r.Bottom - r.Top, r.Left, r.Top);
    return {};
}

// "16:9" -> "9:16", 1.7778 -> 0.5625: the aspect of the picture stood on its side.
QString TurnedAspect(const QString& aspect) {
    const qsizetype colon = aspect.indexOf(QLatin1Char(':'));
    if (colon > 0)
        return aspect.mid(colon + 1) + QLatin1Char(':') + aspect.left(colon);
    bool ok = false;
    const double a = aspect.toDouble(&ok);
    return ok && a > 0 ? NumberText(1 / a) : aspect;
}

// Video rate divisor: pixels per kbit/s of automatic bit rate, by encoder family.
double PixelsPerKbit(const QString& encoder) {
    if (IsOneOf(encoder, {"h264", "libx264", "avc1"}))
        return 288;
    if (IsOneOf(encoder, {"mpeg4", "xvid", "divx", "wmv1", "wmv2", "wmv3", "msmpeg4"}))
        return 172.8;
    // The engine's own names of the MPEG-1/2 encoders belong with their short forms.
    if (IsOneOf(encoder, {"mpeg1", "mpeg2", "mpeg1video", "mpeg2video"}))
        return 115.2;
    return 300;
}

QString Kbit(qint64 bitsPerSecond) {
    return QString::number(bitsPerSecond / 1000) + QLatin1Char('k');
}

// Audio bit rate option by container: source or profile rate clamped to the container's range.
QString AudioRateOption(const QString& ext, qint64 profileRate, qint64 sourceRate) {
    auto clamp = [](qint64 v, qint64 floor, qint64 ceiling) {
        if (v < floor)
            return QStringLiteral("-b:a ") + Kbit(floor);
        if (v <= ceiling)
            return QStringLiteral("-b:a ") + Kbit(v);
        return QStringLiteral("-b:a ") + Kbit(ceiling);
    };
    if (ext == QLatin1String(".mpg"))
        return profileRate < 0 ? QStringLiteral("-b:a 128k") : clamp(profileRate, 128000, 192000);
    if (IsOneOf(ext, {".3gp", ".3g2", ".vcd", ".dvd"}))
        return {};
    qint64 v = profileRate < 0 ? sourceRate : profileRate;
    if (ext == QLatin1String(".mkv"))
        return clamp(v, 128000, 256000);
    return clamp(v, 64000, 256000);
}

QString NormText(int index) {
    static const std::array<const char*, 3> items = {"Auto", "PAL", "NTSC"};
    return QLatin1String(index >= 0 && index < int(items.size()) ? items[size_t(index)] : items[0]);
}

QString WithSlash(const QString& folder) {
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

// Index of the option name at the start of the string or after a blank; -1 when absent.
int FindOption(const QString& options, const QString& name) {
    for (int from = 0;;) {
        int i = options.indexOf(name, from);
        if (i < 0)
            return -1;
        if (i == 0 || options[i - 1] == QLatin1Char(' '))
            return i;
        from = i + 1;
    }
}

QString OptionValue(const QString& options, const QString& name) {
    int i = FindOption(options, name);
    if (i < 0)
        return {};
    int start = i + name.size();
    int end = options.indexOf(QLatin1Char(' '), start);
    return options.mid(start, end < 0 ? -1 : end - start);
}

// "29.97" or "15000/1001"; 0 when neither.
double ParseRate(const QString& text) {
    bool ok = false;
    int slash = text.indexOf(QLatin1Char('/'));
    if (slash > 0) {
        double num = text.left(slash).toDouble(&ok);
        if (!ok)
            return 0;
        double den = text.mid(slash + 1).toDouble(&ok);
        return ok && den != 0 ? num / den : 0;
    }
    double v = text.toDouble(&ok);
    return ok ? v : 0;
}

// Working values of one output build.
struct TBuild {
    QString ext;
    QString defV, defA;
    QString channels, rate, fps;
    QString size;
    int W = 0, H = 0;
    QString aspect;
    QString vcodec, acodec;
    QString filters;
    QString options;
    QString videoRate; // the "-b:v" option the bit-rate rule wrote, replaced at constant quality
    bool sizeForced = false;
    bool discPicture = false; // a disc target scales the picture: it is padded to discAspect
    double discAspect = 0;

    void Add(const QString& option) { options += QLatin1Char(' ') + option; }
    void AddFilter(const QString& filter) {
        if (filter.isEmpty())
            return;
        if (!filters.isEmpty())
            filters += QLatin1Char(',');
        filters += filter;
    }
    void SetSize(int w, int h) {
        W = w;
        H = h;
        size = QString::number(w) + QLatin1Char('x') + QString::number(h);
    }
    // Container rules replace codecs only where no stream is copied.
    void SetVideo(const char* name) {
        if (vcodec != QLatin1String("copy"))
            vcodec = QLatin1String(name);
    }
    void SetAudio(const QString& name) {
        if (acodec != QLatin1String("copy"))
            acodec = name;
    }
};

void ChannelRule(const TTask& t, TBuild& b) {
    if (t.Out.Channels >= 3 || (t.Out.Channels < 1 && t.SrcChannels > 2)) {
        QString name = (IsAutoName(t.Out.AudioEncoder) ? b.defA : t.Out.AudioEncoder).toLower();
        if (name.contains(QLatin1String("ac3")))
            name = QStringLiteral("ac3");
        else if (name.contains(QLatin1String("aac")))
            name = QStringLiteral("aac");
        bool six = name == QLatin1String("ac3") || name == QLatin1String("aac");
        b.channels = six ? QStringLiteral("6") : QStringLiteral("2");
        if (six)
            b.acodec = name;
    } else if (t.Out.Channels == 1 || t.Out.Channels == 2) {
        b.channels = QString::number(t.Out.Channels);
    } else if (t.SrcChannels == 1 || t.SrcChannels == 2) {
        b.channels = QString::number(t.SrcChannels);
    }
}

void FrameRateRule(const TTask& t, TBuild& b) {
    if (t.Out.Width + t.Out.Height > 0) {
        if (t.Out.Frame_Rate > 0)
            b.fps = NumberText(t.Out.Frame_Rate);
        else if (t.SrcFrameRate >= 12 && t.SrcFrameRate < 30)
            b.fps = NumberText(std::floor(t.SrcFrameRate * 100 + 1e-6) / 100);
        else
            b.fps = QStringLiteral("23.976");
    }
    if (b.ext == QLatin1String(".mpg")) {
        double r = t.Out.Frame_Rate > 0 ? t.Out.Frame_Rate : t.SrcFrameRate;
        if (r > 29.97)
            b.fps = QStringLiteral("29.97");
        else if (r < 23.97)
            b.fps = QStringLiteral("23.97");
        else
            b.fps = NumberText(r);
    }
    if (IsOneOf(b.ext, {".vcd", ".dvd"}))
        b.fps.clear();
}

void VideoRateRule(const TTask& t, const TArgsSettings& s, TBuild& b) {
    if (t.Out.Width + t.Out.Height <= 0)
        return;
    if (s.Vbr) {
        static const std::array<double, 3> q = {0.01, 4, 100};
        int item = std::clamp(s.VbrIndex, 0, 2);
        b.Add(QStringLiteral("-qscale ") + NumberText(q[size_t(item)]) + QLatin1Char(' '));
    } else if (t.Out.Video_Bitrate > 0) {
        b.videoRate = QStringLiteral("-b:v ") + Kbit(t.Out.Video_Bitrate);
        b.Add(b.videoRate);
    } else {
        QString encoder = (IsAutoName(t.Out.VideoEncoder) ? b.defV : t.Out.VideoEncoder).toLower();
        double kbit = double(t.Out.Width) * t.Out.Height / PixelsPerKbit(encoder);
        b.videoRate = QStringLiteral("-b:v ") + QString::number(std::lround(kbit)) + QLatin1Char('k');
        b.Add(b.videoRate);
    }
}

// The chosen subtitle entry names a stream of the source (not "Disabled", not a loaded file).
bool SubtitleIsSourceStream(const TTask& t) {
    return t.SubtitleIndex >= 1 && t.SubtitleIndex + 1 < t.SubtitleTracks.size() &&
           EntryStreamNumber(t.SubtitleTracks[t.SubtitleIndex], -1) >= 0;
}

// The subtitle codec a soft subtitle track is written with; empty when the task does not ask
// for one or the container takes none.
QString SoftSubtitleCodec(const TTask& t, const QString& ext, bool dvdMode) {
    if (t.Out.SoftSubs <= 0 || dvdMode || t.Merged || !SubtitleIsSourceStream(t))
        return {};
    return SubtitleTrackCodec(ext, t.SrcExt);
}

// Whether an audio entry ("English aac (LC), 44100 Hz, stereo,1") names this codec.
bool EntryHasCodec(const QString& entry, const QString& codec) {
    const QStringList words =
        entry.section(QLatin1Char(','), 0, 0).toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words.contains(codec);
}

// Audio passthrough asked for: the source's audio (every kept track) has a codec the
// container takes, and nothing is joined.
bool AudioPassesThrough(const TTask& t, const TBuild& b, bool allAudio) {
    if (t.Out.AudioCopy <= 0 || t.Merged || b.options.contains(QLatin1String("-target ")))
        return false;
    const QString codec = BareCodec(t.SrcAudioCodec);
    if (!ContainerTakesAudio(b.ext, codec))
        return false;
    if (!allAudio)
        return true;
    // Other tracks may hold other codecs; copy only when every track has this one.
    for (const QString& entry : t.AudioTracks)
        if (entry != QLatin1String("None") && entry != QLatin1String("Default") &&
            !EntryHasCodec(entry, codec))
            return false;
    return true;
}

// Two-pass logs go below the data folder, one prefix per output (never shared by two).
QString NewPassLogPrefix(const QString& dataFolder) {
    QString folder = WithSlash(dataFolder) + QStringLiteral("Work/");
    // A quote would end the option's value early; such a folder is not used for the logs.
    if (dataFolder.isEmpty() || folder.contains(QLatin1Char('"')) || !QDir().mkpath(folder))
        folder = WithSlash(QDir::tempPath());
    return folder + QStringLiteral("pass-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The source stream fits the output unchanged: its codec is the container's default (an
// unknown default never matches), or the output is the source's own container and no
// encoder was asked for.
bool GoesInAsItIs(const TTask& t, const QString& ext, const QString& srcCodec, const QString& def, bool video,
                  const QString& encoder) {
    const QString c = BareCodec(srcCodec);
    if (!def.isEmpty() && !c.isEmpty() &&
        (c == def || DefaultEncoder(QStringLiteral("aaa.") + c, video) == def))
        return true;
    return QLatin1Char('.') + t.SrcExt.toLower() == ext && encoder.isEmpty();
}

void VideoCopyRule(const TTask& t, const TArgsSettings& s, TBuild& b) {
    if ((t.SubtitleIndex != 0 && SoftSubtitleCodec(t, b.ext, s.DvdMode).isEmpty()) || s.Deinterlace ||
        t.Merged || t.HasEffects)
        return;
    // A quality or two passes were asked for: the picture is encoded.
    if (t.Out.Quality >= 0 || t.Out.TwoPass > 0)
        return;
    if (!(t.Out.Video_Bitrate == -1 || t.Out.Video_Bitrate == t.SrcVideoBitrate))
        return;
    if (!(t.Out.Frame_Rate < 0 || t.Out.Frame_Rate == t.SrcFrameRate))
        return;
    // A turned picture is turned by the filters (the output carries no turn of its own).
    if (t.Out.Width != t.SrcWidth2 || t.Out.Height != t.SrcHeight2 || t.SrcRotation != 0)
        return;
    if (GoesInAsItIs(t, b.ext, t.SrcVideoCodec, b.defV, true, t.Out.VideoEncoder))
        b.vcodec = QStringLiteral("copy");
}

void AudioCopyRule(const TTask& t, TBuild& b) {
    if (t.Merged)
        return;
    if (!(t.Out.Audio_Bitrate == -1 || t.Out.Audio_Bitrate == t.SrcAudioBitrate))
        return;
    if (!(t.Out.Channels == -1 || t.Out.Channels == t.SrcChannels))
        return;
    if (!(t.Out.Sample_Rate == -1 || t.Out.Sample_Rate == t.SrcSampleRate))
        return;
    if (BareCodec(t.SrcAudioCodec) == QLatin1String("ac3") && b.acodec.isEmpty() &&
        b.ext == QLatin1String(".mp4"))
        b.defA = QStringLiteral("ac3");
    if (GoesInAsItIs(t, b.ext, t.SrcAudioCodec, b.defA, false, t.Out.AudioEncoder))
        b.acodec = QStringLiteral("copy");
}

// A disc frame is shown at 4:3 or (DVD and SVCD) 16:9 and nothing else: the nearer one is
// the frame's aspect, and the picture is padded to it rather than stretched (a portrait
// source gets bars at its sides).
void DiscAspect(const TTask& t, TBuild& b, bool wideAllowed) {
    const double shown = DisplayAspect(t, Ratio(ShownWidth(t), ShownHeight(t)));
    const bool wide = wideAllowed && shown > (4.0 / 3 + 16.0 / 9) / 2;
    const double frame = wide ? 16.0 / 9 : 4.0 / 3;
    b.discPicture = true;
    b.discAspect = frame;
    b.Add(QStringLiteral("-aspect ") + (wide ? QStringLiteral("16:9") : QStringLiteral("4:3")));
}

// ".vcd", ".svcd", ".dvd": the muxer's own target presets for the chosen norm.
void DvdStyleTarget(const TTask& t, const TArgsSettings& s, TBuild& b) {
    b.fps.clear();
    b.sizeForced = true;
    QString target = b.ext.mid(1);
    bool pal = s.NormIndex == 1;
    if (target == QLatin1String("vcd"))
        pal ? b.SetSize(352, 288) : b.SetSize(352, 240);
    else if (target == QLatin1String("dvd"))
        pal ? b.SetSize(720, 576) : b.SetSize(720, 480);
    target = (pal ? QStringLiteral("pal-") : QStringLiteral("ntsc-")) + target;
    b.size.clear();
    b.aspect.clear();
    b.vcodec.clear();
    b.acodec.clear();
    b.Add(QStringLiteral("-target ") + target);
    DiscAspect(t, b, !target.endsWith(QLatin1String("vcd")) || target.endsWith(QLatin1String("svcd")));
}

void VobTarget(const TTask& t, const TArgsSettings& s, TBuild& b) {
    b.fps.clear();
    bool pal = s.NormIndex == 1;
    pal ? b.SetSize(720, 576) : b.SetSize(720, 480);
    b.size.clear();
    b.aspect.clear();
    b.vcodec.clear();
    b.acodec.clear();
    b.Add(QStringLiteral("-target ") + (pal ? QStringLiteral("pal-dvd") : QStringLiteral("ntsc-dvd")));
    DiscAspect(t, b, true);
    if (t.SrcWidth2 == b.W && t.SrcHeight2 == b.H)
        b.sizeForced = false;
}

void ContainerRules(const TTask& t, const TArgsSettings& s, TBuild& b) {
    const QString& e = b.ext;
    auto flashRate = [&b] {
        if (!IsOneOf(b.rate, {"11025", "22050", "44100"}))
            b.rate = QStringLiteral("44100");
    };
    if (IsOneOf(e, {".flv", ".swf"})) {
        flashRate();
    } else if (e == QLatin1String(".f4v")) {
        b.Add(QStringLiteral("-f f4v"));
        flashRate();
    } else if (e == QLatin1String(".trp")) {
        b.Add(QStringLiteral("-f mpegts"));
    } else if (e == QLatin1String(".ogg")) {
        b.SetAudio(QStringLiteral("libvorbis"));
        b.SetVideo("libtheora");
    } else if (e == QLatin1String(".psp")) {
        b.Add(QStringLiteral("-f psp"));
        b.SetVideo("mpeg4");
        b.SetAudio(AacEncoderName());
        b.SetSize(320, 240);
        b.sizeForced = true;
        b.rate = QStringLiteral("24000");
        b.fps = QStringLiteral("15000/1001");
        b.ext = QStringLiteral("_psp.mp4");
    } else if (e == QLatin1String(".ipod")) {
        b.SetVideo("mpeg4");
        b.SetAudio(AacEncoderName());
        b.SetSize(320, 240);
        b.sizeForced = true;
        if (b.fps.isEmpty())
            b.fps = QStringLiteral("15000/1001");
        b.ext = QStringLiteral("_ipod.mp4");
    } else if (e == QLatin1String(".mp4")) {
        b.SetAudio(AacEncoderName());
        if (b.vcodec.isEmpty())
            b.vcodec = QStringLiteral("libx264");
    } else if (e == QLatin1String(".m4v")) {
        b.SetAudio(AacEncoderName());
    } else if (e == QLatin1String(".avi")) {
        if (b.acodec.isEmpty())
            b.acodec = QStringLiteral("mp3");
    } else if (e == QLatin1String(".mov")) {
        if (s.AudioEncoderIndex == 0)
            b.SetAudio(AacEncoderName());
    } else if (e == QLatin1String(".rm10")) {
        b.SetVideo("rv10");
        b.ext = QStringLiteral("_rv10.rm");
    } else if (e == QLatin1String(".rm")) {
        b.SetVideo("rv20");
        b.ext = QStringLiteral("_rv20.rm");
    } else if (e == QLatin1String(".webm")) {
        b.Add(QStringLiteral("-f webm"));
        b.SetVideo("libvpx");
        b.SetAudio(QStringLiteral("libvorbis"));
    } else if (e == QLatin1String(".wmv")) {
        b.SetVideo("wmv2");
        b.SetAudio(QStringLiteral("wmav2"));
    } else if (e == QLatin1String(".mkv")) {
        b.SetVideo("libx264");
    } else if (e == QLatin1String(".wma")) {
        b.Add(QStringLiteral("-vn"));
        b.SetAudio(QStringLiteral("wmav2"));
    } else if (IsOneOf(e, {".3gp", ".3g2"})) {
        b.channels = QStringLiteral("1");
        b.rate = QStringLiteral("8000");
        b.Add(QStringLiteral("-b:a 12.2k"));
    } else if (e == QLatin1String(".dv")) {
        b.fps.clear();
    } else if (IsOneOf(e, {".vcd", ".svcd", ".dvd"})) {
        DvdStyleTarget(t, s, b);
    } else if (e == QLatin1String(".vob") && !s.DvdMode) {
        VobTarget(t, s, b);
    }
}

void CodecOptions(TBuild& b) {
    auto usable = [](const QString& v) {
        return !v.isEmpty() && v != QLatin1String("0") && v != QLatin1String("-1");
    };
    if (usable(b.channels))
        b.Add(QStringLiteral("-ac ") + b.channels);
    if (usable(b.rate))
        b.Add(QStringLiteral("-ar ") + b.rate);
    if (usable(b.fps))
        b.Add(QStringLiteral("-r ") + b.fps);

    if (b.acodec == QLatin1String("dts"))
        b.acodec = QStringLiteral("dca");
    else if (b.acodec == QLatin1String("mp3"))
        b.acodec = QStringLiteral("libmp3lame");
    if (!b.acodec.isEmpty())
        b.Add(QStringLiteral("-c:a ") + b.acodec);
    if (b.acodec == QLatin1String("aac"))
        b.Add(QStringLiteral("-astrict experimental"));

    if (b.vcodec == QLatin1String("xvid"))
        b.vcodec = QStringLiteral("libxvid");
    else if (b.vcodec == QLatin1String("x264") || b.vcodec == QLatin1String("h264"))
        b.vcodec = QStringLiteral("libx264");
    if (b.vcodec == QLatin1String("divx")) {
        b.Add(QStringLiteral("-c:v mpeg4 -tag:v DIVX -vstrict unofficial"));
        if (b.fps.isEmpty())
            b.Add(QStringLiteral("-r 15000/1001"));
    } else if (!b.vcodec.isEmpty()) {
        b.Add(QStringLiteral("-c:v ") + b.vcodec);
    }
}

// Mirrors and quarter turns as filters after the crop (mirrors first, as the crop dialog
// previews them). A quarter turn stands the picture on its side: the working size, the
// output size and the aspect swap, so the turned picture is not squeezed into the old frame.
// Returns whether the sides swapped.
bool TurnRule(const TTask& t, TBuild& b, int& P, int& Q) {
    if (t.Out.Width + t.Out.Height == 0)
        return false;
    const int turns = QuarterTurns(t.Rotation);
    // A half turn is both mirrors.
    if (t.FlipA != (turns == 2))
        b.AddFilter(QStringLiteral("vflip"));
    if (t.FlipB != (turns == 2))
        b.AddFilter(QStringLiteral("hflip"));
    if (turns % 2 == 0)
        return false;
    b.AddFilter(turns == 1 ? QStringLiteral("transpose=clock") : QStringLiteral("transpose=cclock"));
    std::swap(P, Q);
    if (b.size.isEmpty())
        std::swap(b.W, b.H);
    else
        b.SetSize(b.H, b.W);
    // A cropped picture's aspect is its size's; any other is the display aspect turned.
    b.aspect = t.CropOn ? NumberText(Ratio(b.W, b.H)) : TurnedAspect(b.aspect);
    return true;
}

int EvenUp(long v) {
    return int(v + (v % 2 != 0 ? 1 : 0));
}

// Bars that make a P x Q picture shown at D fill a frame shown at F, in the picture's own
// pixels (the target scales the whole frame afterwards).
QString DiscPadding(int P, int Q, double D, double F) {
    if (!(D > 0) || !std::isfinite(D) || P <= 0 || Q <= 0 || std::fabs(D / F - 1) < 0.01)
        return {};
    if (D < F) {
        const int w = EvenUp(std::lround(P * F / D));
        return PadFilter(w, Q, EvenDown((w - P) / 2), 0);
    }
    const int h = EvenUp(std::lround(Q * D / F));
    return PadFilter(P, h, 0, EvenDown((h - Q) / 2));
}

// Crop, mirrors and turns, turning the picture as it is shown, padding to the display aspect
// and scaling, in filter-chain order. The crop rectangle, mirrors and turns are chosen on
// the stored picture; the sizes below are those of the picture as shown.
void PictureRules(const TTask& t, TBuild& b) {
    double srcShape = Ratio(ShownWidth(t), ShownHeight(t));
    int P = ShownWidth(t), Q = ShownHeight(t); // working source size, as shown
    if (t.CropOn) {
        const TCropEdges r = EvenCropEdges(t.CropRect, t.SrcWidth2, t.SrcHeight2);
        b.AddFilter(CropFilter(t, r));
        int cw = r.Right - r.Left;
        int ch = r.Bottom - r.Top;
        if (TurnsSideways(t))
            std::swap(cw, ch);
        P = cw;
        Q = ch;
        b.W = P;
        b.H = Q;
        b.sizeForced = true;
        double D = DisplayAspect(t, Ratio(cw, ch));
        b.SetSize(EvenDown(std::lround(b.W * (1 + D - srcShape))), b.H);
        b.aspect = NumberText(Ratio(b.W, b.H));
    }
    const bool turned = TurnRule(t, b, P, Q);
    b.AddFilter(RotationFilter(t.SrcRotation));

    if (t.Out.Width + t.Out.Height != 0) {
        // A copied stream keeps its pixels and so its own aspect; a disc target has its own.
        const bool copy = b.vcodec == QLatin1String("copy");
        const bool unchanged = copy || (P == b.W && Q == b.H && !b.sizeForced && !t.Merged &&
                                        !IsOneOf(b.ext, {".wmv", ".asf", ".avi"}));
        bool aspectOnly = !b.discPicture;
        if (b.discPicture)
            b.AddFilter(DiscPadding(P, Q, DisplayAspect(t, srcShape), b.discAspect));
        if (!unchanged && !b.options.contains(QLatin1String("target")) && !t.CropOn) {
            aspectOnly = false;
            double D = DisplayAspect(t, srcShape);
            if (turned) {
                D = Ratio(1, D);
                srcShape = Ratio(1, srcShape);
            }
            double A = Ratio(b.W, b.H);
            b.aspect = b.H > 0 ? NumberText(A) : QString();
            if (b.ext == QLatin1String(".dv")) {
                // DV frames are shown at 4:3 or 16:9 whatever their size.
                const bool wide = D > (4.0 / 3 + 16.0 / 9) / 2;
                A = wide ? 16.0 / 9 : 4.0 / 3;
                b.aspect = wide ? QStringLiteral("16:9") : QStringLiteral("4:3");
            }
            b.AddFilter(Padding(P, Q, b.W, b.H, D, srcShape, A));
            if (b.W > 0 && b.H > 0)
                b.SetSize(b.W, b.H);
            if (!b.aspect.isEmpty())
                b.Add(QStringLiteral("-aspect ") + b.aspect);
        }
        if (aspectOnly) {
            QString wide = WideAspectText(t.WideFlag);
            if (!wide.isEmpty() && !t.CropOn && b.W == t.SrcWidth2 && b.H == t.SrcHeight2)
                b.Add(QStringLiteral("-aspect ") + wide);
            else if (!b.aspect.isEmpty())
                b.Add(QStringLiteral("-aspect ") + b.aspect);
        }
    } else {
        b.Add(QStringLiteral("-vn "));
    }

    if (!b.size.isEmpty())
        b.AddFilter(QStringLiteral("scale=") + QString(b.size).replace(QLatin1Char('x'), QLatin1Char(':')));
}

QString MergePartPrefix(int mergeGroup) {
    return QStringLiteral("Merge_Temp") + QString::number(mergeGroup + 1) + QLatin1Char('-');
}

// Name without folder separators (a title may carry any text) and without extension.
QString OutputBase(const QString& name) {
    QString base = name;
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    int dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return base;
    QString stem = base.left(dot);
    // A stem of dots only ("..") is no name: keep the whole text.
    return stem.count(QLatin1Char('.')) == stem.size() ? base : stem;
}

bool Exists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A name is taken by a file, by an output of this run, or by a partial output under its
// temporary name (a run still writing it, or one that was killed).
bool PathTaken(const QString& path, const QStringList& claimed) {
    return Exists(path) || Exists(PartialName(path)) || claimed.contains(path);
}

// Creates path only when no file of that name exists (O_EXCL underneath). False when it is
// taken; true also when it cannot be made for another reason, which the encoder then reports.
bool ClaimFile(const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return true;
    const QFileInfo info(path);
    return !(info.exists() || info.isSymLink());
}

QString FreePath(const QString& folder, const QString& base, const QString& ext, const QStringList& claimed,
                 bool claimFiles = false) {
    QString path = folder + base + ext;
    for (int n = 1; PathTaken(path, claimed) || (claimFiles && !ClaimFile(PartialName(path))); ++n)
        path = folder + base + QStringLiteral("_(new_") + QString::number(n) + QLatin1Char(')') + ext;
    return path;
}

// Sources read without their video (a cover picture is not a video).
bool IsAudioFile(const QString& path) {
    static const QStringList audioOnly =
        QStringLiteral("aac ac3 mp2 mp3 wav wma mka au aiff flac").split(QLatin1Char(' '));
    return audioOnly.contains(QFileInfo(path).suffix().toLower());
}

// Constant quality in place of the bit rate, or the second of two passes at it, and the
// encoder's speed; only for an encoded picture whose encoder has them (the run's VBR choice
// keeps its own scale).
void EncoderChoices(const TTask& t, const TArgsSettings& s, TBuild& b, bool picture) {
    if (!picture || b.vcodec.isEmpty() || b.vcodec == QLatin1String("copy"))
        return;
    const TEncoderFamily family = EncoderFamily(b.vcodec);
    if (!s.Vbr && t.Out.Quality >= 0 && HasConstantQuality(family)) {
        const int at = b.videoRate.isEmpty() ? -1 : FindOption(b.options, b.videoRate);
        if (at > 0)
            b.options.remove(at - 1, b.videoRate.size() + 1);
        b.Add(QualityOptions(family, t.Out.Quality));
    } else if (!s.Vbr && t.Out.TwoPass > 0 && HasTwoPass(family) && !b.videoRate.isEmpty() && !t.Merged &&
               !s.DvdMode) {
        // (A part of a merged task shares the group's rate, and a disc title is read once.)
        b.Add(QStringLiteral("-pass 2 -passlogfile \"") + NewPassLogPrefix(s.DataFolder) + QLatin1Char('"'));
    }
    const QString speed = SpeedOptions(family, t.Out.Speed);
    if (!speed.isEmpty())
        b.Add(speed);
}

// Which source streams go in. Nothing is mapped unless a track was chosen, every audio track
// is kept or a subtitle goes in as a track (the engine's own choice otherwise).
void StreamMaps(const TTask& t, TBuild& b, bool allAudio, bool softSubs) {
    const bool hasEntry = t.AudioIndex >= 0 && t.AudioIndex < t.AudioTracks.size();
    const QString entry = hasEntry ? t.AudioTracks[t.AudioIndex] : QString();
    const bool chosen = t.VideoStreamCount > 0 && hasEntry && entry != QLatin1String("None") &&
                        entry != QLatin1String("Default");
    if (!chosen && !allAudio && !softSubs)
        return;
    // The input of an audio file has its video switched off; mapping it would fail.
    if (!IsAudioFile(t.SourcePath) && (t.VideoStreamCount > 0 || chosen))
        b.Add(QStringLiteral("-map 0:v"));
    if (allAudio)
        b.Add(QStringLiteral("-map 0:a"));
    else if (chosen)
        b.Add(QStringLiteral("-map 0:") + QString::number(EntryStreamNumber(entry, 0)));
    else if (t.AudioStreamCount > 0)
        b.Add(QStringLiteral("-map 0:a:0"));
    if (softSubs)
        b.Add(QStringLiteral("-map 0:") +
              QString::number(EntryStreamNumber(t.SubtitleTracks[t.SubtitleIndex], 0)));
}

} // namespace

QString DefaultEncoder(const QString& ext, bool video) {
    if (ext.compare(QLatin1String(".mpg"), Qt::CaseInsensitive) == 0)
        return video ? QStringLiteral("mpeg2video") : QStringLiteral("ac3");
    return QString::fromStdString(ravel::DefaultEncoderFor(ext.toStdString(), video));
}

QString AacEncoderName() {
    return ravel::EncoderExists("libfaac") ? QStringLiteral("libfaac") : QStringLiteral("aac");
}

bool TaskHasPictureEffects(const TTask& t) {
    return t.FxLight != 0 || t.FxMosaic != 0 || t.FxContrast != 0 || t.FxGray != 0 || t.FxBlur != 0 ||
           t.FxSharpen != 0 || t.FxEmboss != 0 || t.FxNoise != 0 || t.FxOldFilm != 0 || t.FxRed != 0 ||
           t.FxGreen != 0 || t.FxBlue != 0 || t.FxPencil;
}

bool TaskHasEffects(const TTask& t) {
    return t.CropOn || t.FxLight != 0 || t.FxMosaic != 0 || t.FxContrast != 0 || t.FxGray != 0 ||
           t.FxBlur != 0 || t.FxSharpen != 0 || t.FxEmboss != 0 || t.FxNoise != 0 || t.FxOldFilm != 0 ||
           t.FxRed != 0 || t.FxGreen != 0 || t.FxBlue != 0 || t.FxPencil || t.FlipA || t.FlipB ||
           t.Rotation != 0;
}

ravel::TInputOptions BuildInputOptions(const TTask& task, const TArgsSettings& settings) {
    QString options;
    if (!settings.InputFormatName.isEmpty())
        options += QStringLiteral(" -f ") + settings.InputFormatName;
    if (IsAudioFile(task.SourcePath))
        options += QStringLiteral(" -vn");
    if (task.TrimStartUs > 0)
        options += QStringLiteral(" -ss ") + NumberText(task.TrimStartUs / 1000000.0);
    ravel::TInputOptions in;
    in.FileName = task.SourcePath.toStdString();
    in.Options = options.toStdString();
    return in;
}

bool BuildOutputOptions(TTask& t, const TArgsSettings& s, TArgsRunState& run, ravel::TOutputOptions& out) {
    if (t.ProfileName == QLatin1String("---"))
        return false;
    if (t.Out.Width == -1)
        t.Out.Width = ShownWidth(t);
    if (t.Out.Height == -1)
        t.Out.Height = ShownHeight(t);
    if (t.Out.VideoEncoder != kSmartFit)
        t.Out.VideoEncoder = t.Out.VideoEncoder.toUpper();
    if (t.Out.AudioEncoder != kSmartFit)
        t.Out.AudioEncoder = t.Out.AudioEncoder.toUpper();
    out = ravel::TOutputOptions();

    TBuild b;
    b.ext = t.Out.Ext.toLower();
    b.defV = DefaultEncoder(b.ext, true);
    b.defA = DefaultEncoder(b.ext, false);

    ChannelRule(t, b);
    if (t.Out.Sample_Rate > 0)
        b.rate = QString::number(t.Out.Sample_Rate);
    else
        b.rate = t.SrcSampleRate < 44100 ? QStringLiteral("44100") : QString::number(t.SrcSampleRate);
    if (t.Out.Width > 0 && t.Out.Height > 0)
        b.SetSize(t.Out.Width, t.Out.Height);
    FrameRateRule(t, b);
    if (!t.OutAspect.isEmpty() && t.OutAspect != QLatin1String("Auto"))
        b.aspect = t.OutAspect;
    else if (TurnsSideways(t) && DisplayAspect(t, 0) > 0) // the inverse of a rounded text, rounded back
        b.aspect = NumberText(std::round(DisplayAspect(t, 0) * 1e10) / 1e10);
    else
        b.aspect = t.SrcAspectText;
    VideoRateRule(t, s, b);
    const QString audioRate = AudioRateOption(b.ext, t.Out.Audio_Bitrate, t.SrcAudioBitrate);
    if (!audioRate.isEmpty())
        b.Add(audioRate);

    for (QString* name : {&t.Out.VideoEncoder, &t.Out.AudioEncoder}) {
        if (*name == QLatin1String("-1") || *name == kSmartFit)
            name->clear();
        *name = name->toLower();
    }
    if (!t.Out.VideoEncoder.isEmpty())
        b.vcodec = b.defV = t.Out.VideoEncoder;

    t.HasEffects = TaskHasEffects(t);
    VideoCopyRule(t, s, b);
    if (!t.Out.AudioEncoder.isEmpty()) {
        b.acodec = b.defA = t.Out.AudioEncoder;
    } else if (b.ext == QLatin1String(".mkv")) {
        b.acodec = b.defA = QStringLiteral("ac3");
    }
    AudioCopyRule(t, b);
    const bool allAudio = t.Out.AllAudio > 0 && !t.Merged && t.AudioStreamCount > 0;
    if (b.acodec != QLatin1String("copy") && AudioPassesThrough(t, b, allAudio)) {
        b.acodec = QStringLiteral("copy");
        b.channels.clear(); // the stream keeps its own
        b.rate.clear();
    }
    // Every track at the source's own count when no count was asked for and the encoder takes
    // surround: a mono commentary is not spread over six speakers.
    if (allAudio && t.Out.Channels < 1 && b.channels == QLatin1String("6"))
        b.channels.clear();
    if (b.acodec != QLatin1String("copy")) {
        // -1 is "Keep original": the engine's unchanged level.
        b.Add(QStringLiteral("-vol ") + QString::number(t.OutVolume == -1 ? 256 : t.OutVolume));
    }

    ContainerRules(t, s, b);
    CodecOptions(b);
    const bool picture = t.Out.Width + t.Out.Height != 0;
    EncoderChoices(t, s, b, picture);
    if (t.Out.AudioQuality >= 0 && HasAudioQuality(b.acodec)) {
        // Vorbis at its own quality scale instead of the bit rate.
        const int at = audioRate.isEmpty() ? -1 : FindOption(b.options, audioRate);
        if (at > 0)
            b.options.remove(at - 1, audioRate.size() + 1);
        b.Add(AudioQualityOptions(t.Out.AudioQuality));
    }
    if (IsOneOf(b.ext, {".vcd", ".svcd", ".dvd"}))
        b.ext = QLatin1Char('_') + NormText(s.NormIndex).toLower() + QLatin1Char('_') + b.ext.mid(1) +
                QStringLiteral(".mpg");

    PictureRules(t, b);

    QString folder, base;
    if (t.Merged) {
        folder = WithSlash(s.DataFolder) + QStringLiteral("MergeVideo/");
        base = MergePartPrefix(t.MergeGroup) + QString::number(++run.PartCounter);
    } else {
        folder = WithSlash(s.OutputFolder);
        base = OutputBase(t.OutputNameW);
    }
    const QString path = FreePath(folder, base, b.ext, run.ClaimedPaths, run.ClaimFiles);
    out.FileName = path.toStdString();
    // The claimed partial file is our own empty one; the encoder replaces nothing else.
    if (run.ClaimFiles) {
        WriteUnderPartialName(out);
        b.Add(QStringLiteral("-y"));
    }
    run.ClaimedPaths.append(path);
    if (t.Merged)
        run.MergeList.append(path);

    // A source whose length is not known (1 us stands for it) is converted whole.
    if (t.TrimEndUs > t.TrimStartUs && t.DurationUs > 1)
        b.Add(QStringLiteral("-t ") + NumberText((t.TrimEndUs - t.TrimStartUs) / 1000000.0));
    const QString softSubs = SoftSubtitleCodec(t, t.Out.Ext.toLower(), s.DvdMode);
    const bool lastEntry = t.SubtitleTracks.size() == t.SubtitleIndex + 1;
    const bool drawn =
        !out.Join && picture && softSubs.isEmpty() &&
        (s.DvdMode ? lastEntry : (t.SrcExt == QLatin1String("MKV") && t.SubtitleIndex >= 1) || lastEntry);
    if (!s.DvdMode) {
        if (!softSubs.isEmpty())
            b.Add(QStringLiteral("-c:s ") + softSubs);
        else if (t.SubtitleIndex == 0)
            b.Add(QStringLiteral("-sn"));
        else if (b.ext == QLatin1String(".mkv"))
            b.Add(QStringLiteral("-c:s copy"));
        else if (drawn || !picture)
            // The subtitle is drawn into the picture (or there is none); a text stream the
            // container cannot take would otherwise fail the whole task.
            b.Add(QStringLiteral("-sn"));
    }
    StreamMaps(t, b, allAudio, !softSubs.isEmpty());
    if (t.Out.NoChapters > 0)
        b.Add(QStringLiteral("-map_chapters -1"));
    // A copied stream is never filtered: the copy rule only fires at the source size, and
    // the encoder refuses a filter chain on a copied stream.
    if (!b.filters.isEmpty() && b.vcodec != QLatin1String("copy"))
        b.Add(QStringLiteral("-vf \"") + b.filters + QLatin1Char('"'));

    if (b.vcodec == QLatin1String("libx264") && s.CoreNumber > 1) {
        b.Add(QStringLiteral("-threads ") + QString::number(s.CoreNumber));
        run.ThreadTotal += s.CoreNumber;
    }
    if (IsOneOf(b.ext, {".mkv", ".mov", ".m4v"}) && b.vcodec != QLatin1String("mpeg4"))
        run.ThreadTotal += s.CoreNumber;

    // The hook draws the picture effects and the subtitle; crop, mirrors and turns are
    // filters of the chain and need no hook.
    out.VideoOutputHook = TaskHasPictureEffects(t) && picture;
    out.VideoInputHook = drawn;
    // The effects work on 24-bit rows: frames of that depth need no conversion on the way.
    if (out.VideoOutputHook && !out.VideoInputHook)
        out.HookBitsPixel = 24;

    if (!b.options.isEmpty()) {
        if (b.options.contains(QLatin1String("-c:v copy")))
            run.PreviewBitmap = false;
        if (s.Deinterlace)
            b.options += QStringLiteral(" -deinterlace");
    }
    out.Options = b.options.toStdString();
    return true;
}

QString DvdCommonOptions(const QString& options) {
    QString common;
    for (const char* name : {"-b:v ", "-b:a ", "-ar ", "-r "}) {
        int i = FindOption(options, QLatin1String(name));
        if (i < 0)
            continue;
        int end = options.indexOf(QLatin1Char(' '), i + int(qstrlen(name)));
        common += end < 0 ? options.mid(i) + QLatin1Char(' ') : options.mid(i, end - i + 1);
    }
    return common;
}

TRateValues ReadRateValues(const QString& options) {
    auto kbit = [&options](const char* name) {
        QString v = OptionValue(options, QLatin1String(name));
        v.chop(1);
        bool ok = false;
        double d = v.toDouble(&ok);
        return ok ? int(std::lround(d)) : 0;
    };
    auto integer = [&options](const char* name) {
        bool ok = false;
        int n = OptionValue(options, QLatin1String(name)).toInt(&ok);
        return ok ? n : 0;
    };
    TRateValues r;
    r.VideoRate = kbit("-b:v ");
    r.AudioRate = kbit("-b:a ");
    r.Channels = integer("-ac ");
    r.SampleRate = integer("-ar ");
    r.FrameRate = ParseRate(OptionValue(options, QStringLiteral("-r ")));
    return r;
}

QString PartialName(const QString& finalPath) {
    return finalPath + QLatin1String(kPartialSuffix);
}

QString FinalNameOf(const QString& partialPath) {
    if (!partialPath.endsWith(QLatin1String(kPartialSuffix)))
        return {};
    return partialPath.chopped(int(qstrlen(kPartialSuffix)));
}

void WriteUnderPartialName(ravel::TOutputOptions& out) {
    // The engine picks the container of "x.mp4.part" from "x.mp4".
    out.FileName = PartialName(QString::fromStdString(out.FileName)).toStdString();
}

bool FinishPartialOutput(const QString& partial, QString& finalName, QString& reason, bool& keep) {
    keep = false;
    const QFileInfo written(partial);
    if (!written.exists() || written.size() == 0) {
        reason = QStringLiteral("Nothing was written to the output file.");
        return false;
    }
    const QFileInfo wanted(finalName);
    const QString suffix = wanted.suffix();
    const QString base = suffix.isEmpty() ? wanted.fileName() : wanted.completeBaseName();
    const QString ext = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    QString target = finalName;
    QFile file(partial);
    // The rename never replaces a file; a name taken between the choice and the rename
    // (another program finishing into the folder) sends us on to the next free one.
    for (int attempt = 0;; ++attempt) {
        if (Exists(target))
            target = UniqueOutputPath(wanted.path(), base, ext);
        if (file.rename(target))
            break;
        if (attempt == 3 || !Exists(target)) {
            keep = true;
            reason = QStringLiteral("The converted file could not be given its name and stays as %1: %2")
                         .arg(partial, file.errorString());
            return false;
        }
    }
    finalName = target;
    return true;
}

bool IsMergePart(const QString& path, int mergeGroup) {
    return QFileInfo(path).fileName().startsWith(MergePartPrefix(mergeGroup));
}

QString UniqueOutputPath(const QString& folder, const QString& base, const QString& ext, bool claim) {
    return FreePath(WithSlash(folder), base, ext, {}, claim);
}

QString PassLogPrefix(const QString& options) {
    const int at = FindOption(options, QStringLiteral("-passlogfile \""));
    if (at < 0)
        return {};
    const int start = at + int(qstrlen("-passlogfile \""));
    const int end = options.indexOf(QLatin1Char('"'), start);
    return end < 0 ? QString() : options.mid(start, end - start);
}

bool BuildFirstPass(const ravel::TOutputOptions& second, ravel::TOutputOptions& first) {
    const QString options = QString::fromStdString(second.Options);
    const int at = FindOption(options, QStringLiteral("-pass 2 "));
    if (at < 0 || PassLogPrefix(options).isEmpty())
        return false;
    first = ravel::TOutputOptions();
    QString o = options;
    o.replace(at, int(qstrlen("-pass 2")), QStringLiteral("-pass 1"));
    // Only the statistics are wanted: no sound, no subtitles, no file.
    o += QStringLiteral(" -an -sn -f null -y");
    first.Options = o.toStdString();
    first.FileName = "/dev/null";
    return true;
}

void RemovePassLogs(const QString& options) {
    const QString prefix = PassLogPrefix(options);
    if (prefix.isEmpty())
        return;
    const QFileInfo info(prefix);
    QDir folder = info.dir();
    for (const QString& name : folder.entryList({info.fileName() + QLatin1Char('*')}, QDir::Files))
        folder.remove(name);
}
