/*
 * Works out what the parts of a merged task must share before the join: one picture size and one
 * string of rate options. The size comes from the parts' source dimensions alone. For the rates,
 * each part's options are built as a trial, the values are read back from the resulting text and
 * combined, and the part's fields are then put back.
 */
#include "convert/MergeOptions.h"

#include <algorithm>
#include <cmath>

#include "core/NumberText.h"

namespace {

int EvenDown(long v) {
    return int(v - (v % 2 != 0 ? 1 : 0));
}

// The fields the builder writes back, so a build whose result is thrown away leaves no trace.
struct TBuildFields {
    TOutputSettings Out;
    bool HasEffects;
    explicit TBuildFields(const TTask& t) : Out(t.Out), HasEffects(t.HasEffects) {}
    void Restore(TTask& t) const {
        t.Out = Out;
        t.HasEffects = HasEffects;
    }
};

} // namespace

void MergedPartSize(const TTask& merged, int& width, int& height) {
    int maxH = 0, minH = 100000, maxW = 0;
    for (const auto& part : merged.Parts) {
        maxH = std::max(maxH, part->SrcHeight);
        minH = std::min(minH, part->SrcHeight);
        maxW = std::max(maxW, part->SrcWidth);
    }
    height = EvenDown(std::lround((maxH + minH) / 2.0));
    // Uses the height already made even. Parts of 1920x1080 and 640x480 give (1080 + 480) / 2 =
    // 780, then 1920 * 780 / 1080 = 1386.67, rounded to 1387 and lowered to 1386.
    width = maxH > 0 ? EvenDown(std::lround(double(maxW) * height / maxH)) : 0;
    if (maxH <= 0)
        height = 0;
}

QString MergedCommonOptions(TTask& merged, const std::function<TArgsSettings(const TTask&)>& settingsOf) {
    long videoSum = 0;
    int audio = 0, channels = 0, rate = 0;
    double fps = 0;
    for (const auto& part : merged.Parts) {
        const TBuildFields keep(*part);
        TArgsRunState scratch;
        ravel::TOutputOptions o;
        // TBuildFields does not hold Merged, so it is saved and restored on its own.
        const bool wasMerged = part->Merged;
        part->Merged = true;
        if (BuildOutputOptions(*part, settingsOf(*part), scratch, o)) {
            const TRateValues r = ReadRateValues(QString::fromStdString(o.Options));
            videoSum += r.VideoRate;
            audio = std::max(audio, r.AudioRate);
            channels = std::max(channels, r.Channels);
            rate = std::max(rate, r.SampleRate);
            fps = std::max(fps, r.FrameRate);
        }
        part->Merged = wasMerged;
        keep.Restore(*part);
    }
    // A value no part has is left to the encoder rather than given as 0.
    QString common;
    // Whole-number division: rates of 1000 and 2001 give "-b:v 1500k ".
    if (videoSum > 0 && !merged.Parts.empty())
        common += QStringLiteral("-b:v ") + QString::number(videoSum / long(merged.Parts.size())) +
                  QStringLiteral("k ");
    if (audio > 0)
        common += QStringLiteral("-b:a ") + QString::number(audio) + QStringLiteral("k ");
    // Channels and sample rate are written in every case: 6 channels become 2, and when no part
    // names a value, 2 and 44100 stand in.
    common +=
        QStringLiteral("-ac ") + QString::number(channels > 0 ? std::min(channels, 2) : 2) + QLatin1Char(' ');
    common += QStringLiteral("-ar ") + QString::number(rate > 0 ? rate : 44100) + QLatin1Char(' ');
    if (fps > 0)
        common += QStringLiteral("-r ") + NumberText(fps) + QLatin1Char(' ');
    return common;
}
