// What the parts of a merged task share when they are converted before the join: a common
// picture size for parts that keep their source's, and common rate options.
#pragma once

#include <QString>
#include <functional>

#include "convert/EncoderArgs.h"
#include "core/Task.h"

// Height the mean of the tallest and the shortest part, width in the tallest part's shape,
// both rounded down to even; 0 x 0 when no part has a picture.
void MergedPartSize(const TTask& merged, int& width, int& height);

// The rate options every part shares: the parts' mean video rate and the highest audio rate,
// channel count (at most 2), sample rate and frame rate, each part's built with settingsOf
// it. The parts are left as they were.
QString MergedCommonOptions(TTask& merged, const std::function<TArgsSettings(const TTask&)>& settingsOf);
