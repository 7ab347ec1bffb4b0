// What an output will weigh: estimates from duration and bit rates, and their texts.
#pragma once

#include <QString>
#include <QtGlobal>

#include "core/Task.h"

// Marks an estimate from a quality model rather than a bit rate ("about 34 MB").
inline const QString kAboutPrefix = QStringLiteral("about ");

// Size estimates in megabytes and their texts ("850 KB", "734 MB", "1.2 GB").
double EstimateSizeMB(qint64 durationUs, qint64 audioRate, qint64 videoRate);
QString SizeTextMB(double megabytes);
// The megabytes an estimate text stands for ("KB" / 1024, "MB", "GB" * 1024); 0 when unreadable.
double SizeTextToMB(const QString& text);
// A task's estimate from rates that may be -1 (then the source's rates; in DVD mode an
// automatic video rate is 3 Mbit/s for H264/AVC1 and 80 % of the source otherwise), counting
// only the streams the output will have (task.Out says whether it has a picture); "Unknown"
// for a source of unknown length. At constant quality the video rate comes from the encoder's
// size model and the text begins with "about ".
QString EstimateTaskSize(const TTask& task, qint64 audioRate, qint64 videoRate, const QString& videoEncoder,
                         bool dvdMode);
// The same for lengthUs of the source (a trimmed section).
QString EstimateTaskSize(const TTask& task, qint64 lengthUs, qint64 audioRate, qint64 videoRate,
                         const QString& videoEncoder, bool dvdMode);
// The common output size of a merged task's parts, each side even.
void MergedOutputSize(const TTask& merged, int& width, int& height);
// The sum of the parts' estimates, or the merged task's own SizeText when that sum is 0.
QString MergedSizeText(const TTask& merged);
