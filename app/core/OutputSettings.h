// The output values a profile carries and a task copies: one set of fields for the catalogue,
// the task record and the argument builder. -1 in a number (or "-1" in an encoder name)
// keeps the source's value or leaves the choice to the encoder; the settings dialog shows it
// as "Smart Fit".
#pragma once

#include <QString>
#include <QtGlobal>

struct TOutputSettings {
    QString Ext;              // with its dot: ".mp4"
    int Width = 0;            // -1 keeps the source width
    int Height = 0;           // -1 keeps the source height
    qint64 Video_Bitrate = 0; // bit/s; -1 automatic
    double Frame_Rate = 0;    // <= 0 keeps the source rate (-1.0)
    qint64 Sample_Rate = 0;   // Hz; -1 automatic
    qint64 Audio_Bitrate = 0; // bit/s; -1 automatic
    int Channels = 0;         // 1, 2 or 6; -1 automatic
    int Interpolation = 0;
    int ResizeStyle = 0;
    int Zoom = 0;
    QString AudioEncoder; // "-1", empty or "Smart Fit": automatic
    QString VideoEncoder;
    int Norm = 0; // 1 PAL, else NTSC
    int Formate = 0;

    bool operator==(const TOutputSettings&) const = default;
};
