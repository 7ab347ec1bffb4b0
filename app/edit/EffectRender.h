// The picture renderer: one task's effect settings drawn into a picture, inside the effect
// area only. The effects dialog previews with it and the conversion's output hook runs it
// on every frame (on the encoder's worker threads: it keeps no state between calls).
#pragma once

#include <QRect>
#include <QtGlobal>

#include "core/Task.h"
#include "edit/FastBitmap.h"
#include "ravel/EngineBitmap.h"

class TFilmClip;

// The effect fields of a task.
struct TEffectValues {
    int Light = 0;
    int Contrast = 0;
    int Gray = 0; // saturation offset: -255 grey, positive values brighter colours
    int Mosaic = 0;
    int Blur = 0;
    int Sharpen = 0;
    int Emboss = 0;
    int Noise = 0;
    int OldFilm = 0;
    int Red = 0, Green = 0, Blue = 0;
    bool Pencil = false;

    bool Any() const;
    static TEffectValues Of(const TTask& task);
    void StoreInto(TTask& task) const;
    bool operator==(const TEffectValues&) const = default;
};

// Draws the effects into picture within area (clipped to it; an empty area means the whole
// picture). timeUs picks the film frame. True when anything was drawn.
bool RenderEffects(TFastBitmap& picture, const TEffectValues& values, QRect area, const TFilmClip* film,
                   qint64 timeUs);

// The same on a conversion frame of 24 or 32 bits a pixel (other depths go through a copy).
bool RenderFrameEffects(ravel::TEngineBitmap& frame, const TEffectValues& values, QRect area,
                        const TFilmClip* film, qint64 timeUs);
