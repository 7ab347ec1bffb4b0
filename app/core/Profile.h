// One output profile of the catalogue: what it is called and offers, and the output values a
// task copies from it. A value type, copied whole.
#pragma once

#include <QString>
#include <vector>

#include "core/OutputSettings.h"

struct TProfile : TOutputSettings {
    int Ident = 0;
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
};

using TProfileTable = std::vector<TProfile>;
