/*
 * Turns encoder names and quality or speed choices into option strings, labels and estimated bit
 * rates. A caller gets an encoder name from OutputVideoEncoder, maps it to a family with
 * EncoderFamily, and passes that family to the other video functions, which look up its row in
 * kScales or its speed items. A family without a row gets a neutral answer: false, an empty
 * result, -1 or a rate of 0. Audio quality works apart from this, on one fixed scale of 0 to 10.
 */
#include "core/EncoderQuality.h"

#include <algorithm>
#include <cmath>

#include "ravel/CodecQuery.h"

namespace {

bool IsOneOf(const QString& s, std::initializer_list<const char*> list) {
    return std::any_of(list.begin(), list.end(), [&s](const char* item) { return s == QLatin1String(item); });
}

// The spellings that leave the choice of encoder open. The comparison is case-sensitive, so
// "default" would count as a chosen encoder's name.
bool IsAutoName(const QString& name) {
    return name.isEmpty() || name == QLatin1String("-1") || name == QLatin1String("Smart Fit") ||
           name == QLatin1String("Default");
}

// One encoder family's scale. Sizes follow bits per pixel: Base at the default value, doubling
// every Doubling steps towards better quality (the CRF rule of thumb); MPEG-4's quantiser
// scales the size inversely instead.
struct TQualityScale {
    TEncoderFamily Family;
    int Low, High, Default;
    bool HigherIsBetter;
    // The order matters: QualityLabel takes the first entry as the best and the last as the
    // smallest.
    QList<int> Values;   // best first
    const char* Label;   // "CRF", "q"
    const char* Options; // printf pattern of the value
    double Base;         // bits per pixel at Default
    double Doubling;     // steps per doubling; 0: size inversely proportional to the value
    bool TwoPass;
};

const TQualityScale kScales[] = {
    {TEncoderFamily::X264,
     0,
     51,
     23,
     false,
     {16, 18, 20, 22, 23, 24, 26, 28, 30, 32},
     "CRF",
     "-crf %1",
     0.10,
     6,
     true},
    {TEncoderFamily::X265,
     0,
     51,
     28,
     false,
     {18, 20, 22, 24, 26, 28, 30, 32, 34},
     "CRF",
     "-crf %1",
     0.05,
     6,
     false},
    // VP8 has no pure constant quality: its constrained quality needs a ceiling (with a zero
    // bit rate it falls back to its default rate), so the ceiling is one no picture reaches.
    {TEncoderFamily::Vp8,
     4,
     63,
     10,
     false,
     {4, 6, 8, 10, 14, 18, 24, 32, 40},
     "CRF",
     "-crf %1 -b:v 40M",
     0.12,
     8,
     true},
    // VP9 encodes at constant quality with a zero bit rate.
    {TEncoderFamily::Vp9,
     0,
     63,
     31,
     false,
     {15, 20, 24, 28, 31, 34, 37, 40, 45, 50},
     "CRF",
     "-crf %1 -b:v 0",
     0.06,
     8,
     true},
    {TEncoderFamily::Mpeg4, 1, 31, 4, false, {2, 3, 4, 5, 6, 8, 10, 13, 16}, "q", "-q:v %1", 0.15, 0, true},
    {TEncoderFamily::Theora, 0, 10, 6, true, {10, 9, 8, 7, 6, 5, 4, 3}, "q", "-q:v %1", 0.10, 2.5, false},
};

// Null for a family without constant quality, such as Other; callers have to test for it before
// reading the row.
const TQualityScale* ScaleOf(TEncoderFamily family) {
    for (const TQualityScale& s : kScales)
        if (s.Family == family)
            return &s;
    return nullptr;
}

const QStringList& X26xPresets() {
    static const QStringList presets = {"ultrafast", "superfast", "veryfast", "faster",  "fast",
                                        "medium",    "slow",      "slower",   "veryslow"};
    return presets;
}

struct TVpxSpeed {
    const char* Item;
    const char* Options;
};
// Kept fastest first, since SpeedItems hands the items out in this order.
const TVpxSpeed kVpxSpeeds[] = {
    {"realtime", "-deadline realtime -cpu-used 8"}, {"faster", "-deadline good -cpu-used 5"},
    {"fast", "-deadline good -cpu-used 4"},         {"medium", "-deadline good -cpu-used 2"},
    {"slow", "-deadline good -cpu-used 0"},         {"best", "-deadline best"},
};

} // namespace

// Whole names are compared after trimming and lowering the case, so " H264 " gives X264, and
// "libvpx-vp9" is not mistaken for "libvpx".
TEncoderFamily EncoderFamily(const QString& encoder) {
    const QString e = encoder.trimmed().toLower();
    if (IsOneOf(e, {"libx264", "h264", "x264", "avc1", "libx264rgb"}))
        return TEncoderFamily::X264;
    if (IsOneOf(e, {"libx265", "hevc", "h265", "x265"}))
        return TEncoderFamily::X265;
    if (IsOneOf(e, {"libvpx", "vp8"}))
        return TEncoderFamily::Vp8;
    if (IsOneOf(e, {"libvpx-vp9", "vp9"}))
        return TEncoderFamily::Vp9;
    if (IsOneOf(e, {"mpeg4", "xvid", "libxvid", "divx"}))
        return TEncoderFamily::Mpeg4;
    if (IsOneOf(e, {"libtheora", "theora"}))
        return TEncoderFamily::Theora;
    return TEncoderFamily::Other;
}

QString OutputVideoEncoder(const TOutputSettings& out) {
    // Both sizes 0 mean there is no picture. Sizes of -1, which keep the source's, add up to -2
    // and pass on.
    if (out.Width + out.Height == 0)
        return {};
    const QString ext = out.Ext.toLower();
    // The containers that impose their encoder whatever was chosen.
    struct TImposed {
        const char* Ext;
        const char* Encoder;
    };
    static const TImposed imposed[] = {
        {".ogg", "libtheora"},  {".psp", "mpeg4"},       {".ipod", "mpeg4"},     {".rm10", "rv10"},
        {".rm", "rv20"},        {".webm", "libvpx"},     {".wmv", "wmv2"},       {".mkv", "libx264"},
        {".vcd", "mpeg1video"}, {".svcd", "mpeg2video"}, {".dvd", "mpeg2video"}, {".vob", "mpeg2video"}};
    // Searched before the chosen encoder is looked at, so ".mkv" yields "libx264" even when the
    // settings name "libx265".
    for (const TImposed& i : imposed)
        if (ext == QLatin1String(i.Ext))
            return QLatin1String(i.Encoder);
    if (!IsAutoName(out.VideoEncoder))
        return out.VideoEncoder.toLower();
    if (ext == QLatin1String(".mp4"))
        return QStringLiteral("libx264");
    if (ext == QLatin1String(".mpg"))
        return QStringLiteral("mpeg2video");
    return QString::fromStdString(ravel::DefaultEncoderFor(ext.toStdString(), true));
}

bool HasConstantQuality(TEncoderFamily family) {
    return ScaleOf(family) != nullptr;
}

// Narrower than HasConstantQuality: X265 and Theora have a quality scale but answer false here.
bool HasTwoPass(TEncoderFamily family) {
    const TQualityScale* s = ScaleOf(family);
    return s && s->TwoPass;
}

QList<int> QualityValues(TEncoderFamily family) {
    const TQualityScale* s = ScaleOf(family);
    return s ? s->Values : QList<int>();
}

int DefaultQuality(TEncoderFamily family) {
    const TQualityScale* s = ScaleOf(family);
    return s ? s->Default : -1;
}

// For X264, 60 becomes 51 and -1 becomes 0, so a caller has to test for the -1 that means "no
// quality set" before clamping.
int ClampQuality(TEncoderFamily family, int value) {
    const TQualityScale* s = ScaleOf(family);
    return s ? std::clamp(value, s->Low, s->High) : -1;
}

QString QualityLabel(TEncoderFamily family, int value) {
    const TQualityScale* s = ScaleOf(family);
    if (!s)
        return {};
    QString label = QLatin1String(s->Label) + QLatin1Char(' ') + QString::number(value);
    // The default is tested first, so it keeps its mark even if it were also an end of the list.
    // For X264, 23 reads "CRF 23 (default)", 16 "CRF 16 (best)", 32 "CRF 32 (smallest)" and 21
    // plain "CRF 21".
    if (value == s->Default)
        label += QStringLiteral(" (default)");
    else if (value == s->Values.front())
        label += QStringLiteral(" (best)");
    else if (value == s->Values.back())
        label += QStringLiteral(" (smallest)");
    return label;
}

QString QualityOptions(TEncoderFamily family, int value) {
    const TQualityScale* s = ScaleOf(family);
    if (!s)
        return {};
    // The clamped number replaces %1: 31 for VP9 gives "-crf 31 -b:v 0", and 70 gives "-crf 63
    // -b:v 0".
    return QString::fromLatin1(s->Options).arg(std::clamp(value, s->Low, s->High));
}

QStringList SpeedItems(TEncoderFamily family) {
    if (family == TEncoderFamily::X264 || family == TEncoderFamily::X265)
        return X26xPresets();
    if (family == TEncoderFamily::Vp8 || family == TEncoderFamily::Vp9) {
        QStringList items;
        for (const TVpxSpeed& s : kVpxSpeeds)
            items << QLatin1String(s.Item);
        return items;
    }
    return {};
}

// Text reaches the option string only after matching a known item, so " Slow " becomes "-preset
// slow" for X264 and an unknown word gives nothing.
QString SpeedOptions(TEncoderFamily family, const QString& item) {
    const QString wanted = item.trimmed().toLower();
    if ((family == TEncoderFamily::X264 || family == TEncoderFamily::X265) && X26xPresets().contains(wanted))
        return QStringLiteral("-preset ") + wanted;
    if (family == TEncoderFamily::Vp8 || family == TEncoderFamily::Vp9)
        for (const TVpxSpeed& s : kVpxSpeeds)
            if (wanted == QLatin1String(s.Item))
                return QLatin1String(s.Options);
    return {};
}

qint64 QualityVideoRate(TEncoderFamily family, int value, int width, int height, double fps) {
    const TQualityScale* s = ScaleOf(family);
    if (!s || width <= 0 || height <= 0)
        return 0;
    // Written as a negated test so that NaN, which fails every comparison, also falls back to 25,
    // as do zero, negative and infinite rates.
    if (!(fps > 0) || !std::isfinite(fps))
        fps = 25;
    const int v = std::clamp(value, s->Low, s->High);
    double bpp;
    if (s->Doubling == 0) {
        // MPEG-4's case: value 4 gives 0.15 bits per pixel and value 8 half of that, 0.075. The
        // lower bound of 1 keeps a scale that starts at 0 from dividing by zero.
        bpp = s->Base * s->Default / std::max(v, 1);
    } else {
        // Counts steps towards better quality, whichever way the scale runs. X264 at 17 is 6 steps
        // better than 23, one doubling, so 0.10 becomes 0.20; Theora at 1 is 5 steps worse than 6,
        // two halvings, so 0.10 becomes 0.025.
        const double better = s->HigherIsBetter ? v - s->Default : s->Default - v;
        bpp = s->Base * std::pow(2.0, better / s->Doubling);
    }
    // The product is formed in double, so large pictures do not overflow int. X264 at 23 for 1920
    // x 1080 at 25 fps comes to 5184000 bit/s.
    return qint64(std::llround(bpp * width * height * fps));
}

// Ogg and WebM get Vorbis whatever was chosen, so HasAudioQuality holds for both.
QString OutputAudioEncoder(const TOutputSettings& out) {
    const QString ext = out.Ext.toLower();
    if (ext == QLatin1String(".ogg") || ext == QLatin1String(".webm"))
        return QStringLiteral("libvorbis");
    return out.AudioEncoder.toLower();
}

bool HasAudioQuality(const QString& audioEncoder) {
    return IsOneOf(audioEncoder.trimmed().toLower(), {"libvorbis", "vorbis"});
}

QList<int> AudioQualityValues() {
    return {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
}

QString AudioQualityLabel(int value) {
    QString label = QStringLiteral("q ") + QString::number(value);
    if (value == 3)
        label += QStringLiteral(" (default)");
    return label;
}

// Values outside the scale move to its nearest end: 12 gives "-q:a 10".
QString AudioQualityOptions(int value) {
    return QStringLiteral("-q:a ") + QString::number(std::clamp(value, 0, 10));
}

qint64 AudioQualityRate(int value) {
    // Indexed by the quality itself, so it needs one entry for each value from 0 to 10; quality 3
    // gives 112000 bit/s.
    static const int kbit[] = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 500};
    return kbit[std::clamp(value, 0, 10)] * 1000LL;
}
