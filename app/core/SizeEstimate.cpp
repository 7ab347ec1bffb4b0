#include "core/SizeEstimate.h"

#include <QtMath>
#include <algorithm>
#include <cmath>

#include "core/EncoderQuality.h"

double EstimateSizeMB(qint64 durationUs, qint64 audioRate, qint64 videoRate) {
    const double seconds = durationUs / 1000000.0;
    return seconds * (audioRate / 1000.0 / 8.0 + videoRate / 1000.0 / 8.0) / 1000.0;
}

QString SizeTextMB(double megabytes) {
    if (megabytes >= 1000)
        return QString::number(megabytes / 1000, 'f', 1) + QStringLiteral(" GB");
    // A short clip is no "0 MB": below a megabyte the estimate is told in kilobytes.
    if (megabytes < 1)
        return QString::number(std::max(1.0, std::round(megabytes * 1024)), 'f', 0) + QStringLiteral(" KB");
    return QString::number(megabytes, 'f', 0) + QStringLiteral(" MB");
}

double SizeTextToMB(const QString& text) {
    QString t = text.trimmed();
    if (t.startsWith(kAboutPrefix))
        t = t.mid(kAboutPrefix.size());
    const qsizetype blank = t.indexOf(' ');
    bool ok = false;
    const double value = (blank < 0 ? t : t.left(blank)).toDouble(&ok);
    if (!ok)
        return 0;
    const QString unit = blank < 0 ? QString() : t.mid(blank + 1).trimmed().toUpper();
    if (unit == QLatin1String("KB"))
        return value / 1024;
    if (unit == QLatin1String("GB"))
        return value * 1024;
    return value;
}

QString EstimateTaskSize(const TTask& task, qint64 audioRate, qint64 videoRate, const QString& videoEncoder,
                         bool dvdMode) {
    return EstimateTaskSize(task, task.DurationUs, audioRate, videoRate, videoEncoder, dvdMode);
}

QString EstimateTaskSize(const TTask& task, qint64 lengthUs, qint64 audioRate, qint64 videoRate,
                         const QString& videoEncoder, bool dvdMode) {
    if (task.DurationUs <= 1) // the length is not known
        return QStringLiteral("Unknown");
    // Only streams the output has count: an audio profile writes no picture, and a source
    // without one gives none (its video rate is only the probe's floor).
    const bool sourceVideo = task.VideoStreamCount > 0 || task.SrcWidth2 > 0;
    const bool sourceAudio = task.AudioStreamCount > 0 || task.SrcAudioBitrate > 0 || task.SrcChannels > 0;
    const bool videoOut = sourceVideo && task.Out.Width + task.Out.Height != 0;
    // A rate the source does not tell: a common one.
    qint64 a = audioRate == -1 ? (task.SrcAudioBitrate > 0 ? task.SrcAudioBitrate : 128000) : audioRate;
    const bool audioQuality =
        sourceAudio && task.Out.AudioQuality >= 0 && HasAudioQuality(OutputAudioEncoder(task.Out));
    if (audioQuality)
        a = AudioQualityRate(task.Out.AudioQuality);
    if (!sourceAudio)
        a = 0;
    qint64 v = videoOut ? videoRate : 0;
    // Constant quality has no bit rate: the encoder's size model gives one, told as a guess.
    const bool asksQuality = videoOut && task.Out.Quality >= 0;
    const TEncoderFamily family =
        asksQuality ? EncoderFamily(OutputVideoEncoder(task.Out)) : TEncoderFamily::Other;
    const bool quality = asksQuality && HasConstantQuality(family);
    if (quality) {
        const int w = task.Out.Width > 0 ? task.Out.Width : ShownWidth(task);
        const int h = task.Out.Height > 0 ? task.Out.Height : ShownHeight(task);
        const double fps = task.Out.Frame_Rate > 0 ? task.Out.Frame_Rate : task.SrcFrameRate;
        v = QualityVideoRate(family, task.Out.Quality, w, h, fps);
    } else if (v == -1) {
        if (dvdMode)
            v = (videoEncoder == QLatin1String("H264") || videoEncoder == QLatin1String("AVC1"))
                    ? 3000000
                    : qRound64(0.8 * task.SrcVideoBitrate);
        else
            v = task.SrcVideoBitrate;
    }
    const QString text = SizeTextMB(EstimateSizeMB(lengthUs, a, v));
    return quality || audioQuality ? kAboutPrefix + text : text;
}

void MergedOutputSize(const TTask& merged, int& width, int& height) {
    int maxW = 0, maxH = 0, minH = 100000;
    for (const auto& part : merged.Parts) {
        maxW = std::max(maxW, part->SrcWidth);
        maxH = std::max(maxH, part->SrcHeight);
        minH = std::min(minH, part->SrcHeight);
    }
    if (maxH <= 0) { // no picture to go by: keep the sources' size
        width = height = -1;
        return;
    }
    const int h = qRound((maxH + minH) / 2.0);
    const int w = qRound(double(maxW) * h / maxH);
    width = w - w % 2;
    height = h - h % 2;
}

QString MergedSizeText(const TTask& merged) {
    double sum = 0;
    bool guessed = false; // a part's estimate came from a quality model
    for (const auto& part : merged.Parts) {
        sum += SizeTextToMB(part->OutSizeText);
        guessed = guessed || part->OutSizeText.startsWith(kAboutPrefix);
    }
    const QString about = guessed ? kAboutPrefix : QString();
    if (sum >= 1024)
        return about + QString::number(sum / 1024, 'f', 1) + QStringLiteral(" GB");
    if (sum >= 1)
        return about + QString::number(sum, 'f', 0) + QStringLiteral(" MB");
    if (sum > 0)
        return about + SizeTextMB(sum); // in kilobytes
    return merged.SizeText;
}
