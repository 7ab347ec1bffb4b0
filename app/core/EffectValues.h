// The picture effect fields of a task as one value: what the effects dialog edits, the
// conversion hands to its output hook and the renderer draws.
#pragma once

#include "core/Task.h"

struct TEffectValues {
    int Light = 0;
    int Contrast = 0;
    int Gray = 0; // saturation offset: -255 grey, positive values stronger colours
    int Mosaic = 0;
    int Blur = 0;
    int Sharpen = 0;
    int Emboss = 0;
    int Noise = 0;
    int OldFilm = 0;
    int Red = 0, Green = 0, Blue = 0;
    bool Pencil = false;

    bool Any() const { return !(*this == TEffectValues()); }
    bool operator==(const TEffectValues&) const = default;

    static TEffectValues Of(const TTask& t) {
        TEffectValues v;
        v.Light = t.FxLight;
        v.Contrast = t.FxContrast;
        v.Gray = t.FxGray;
        v.Mosaic = t.FxMosaic;
        v.Blur = t.FxBlur;
        v.Sharpen = t.FxSharpen;
        v.Emboss = t.FxEmboss;
        v.Noise = t.FxNoise;
        v.OldFilm = t.FxOldFilm;
        v.Red = t.FxRed;
        v.Green = t.FxGreen;
        v.Blue = t.FxBlue;
        v.Pencil = t.FxPencil;
        return v;
    }

    void StoreInto(TTask& t) const {
        t.FxLight = Light;
        t.FxContrast = Contrast;
        t.FxGray = Gray;
        t.FxMosaic = Mosaic;
        t.FxBlur = Blur;
        t.FxSharpen = Sharpen;
        t.FxEmboss = Emboss;
        t.FxNoise = Noise;
        t.FxOldFilm = OldFilm;
        t.FxRed = Red;
        t.FxGreen = Green;
        t.FxBlue = Blue;
        t.FxPencil = Pencil;
    }
};
