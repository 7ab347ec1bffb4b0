// The picture renderer: one task's effect settings drawn into a picture, inside the effect
// area only. The effects dialog previews with it and the conversion's output hook runs it
// on every frame (on the encoder's worker threads: it keeps no state between calls).
#pragma once

#include <QRect>
#include <QtGlobal>

#include "core/EffectValues.h"
#include "edit/FastBitmap.h"
#include "ravel/EngineBitmap.h"

class TFilmClip;

// Draws the effects into picture within area (clipped to it; an empty area means the whole
// picture). timeUs picks the film frame. True when anything was drawn.
bool RenderEffects(TFastBitmap& picture, const TEffectValues& values, QRect area, const TFilmClip* film,
                   qint64 timeUs);

// The same on a conversion frame of 24 or 32 bits a pixel (other depths go through a copy).
bool RenderFrameEffects(ravel::TEngineBitmap& frame, const TEffectValues& values, QRect area,
                        const TFilmClip* film, qint64 timeUs);
