/*
 * Draws one set of effect values into a 24-bit picture, and into a conversion frame by way of such
 * a picture. RenderFrameEffects lays a TFastBitmap over a 24-bit frame or converts another depth
 * into a copy, then hands it to RenderEffects. That clips the area and runs ApplyAll on the whole
 * picture or on a copied part. Both entry points return false before touching a pixel when there
 * is nothing to draw.
 */
#include "edit/EffectRender.h"

#include <algorithm>
#include <vector>

#include "core/FrameImage.h"
#include "edit/FilmClip.h"
#include "edit/PictureEffects.h"

namespace {

// The order is part of the look. The old-film fading comes after the noise, so the grain loses its
// colour too, while red, green and blue come last and keep their tint.
void ApplyAll(TFastBitmap& b, const TEffectValues& v, const TFilmClip* film, qint64 timeUs) {
    // The steps that change each pixel on its own are gathered and run over a row at a
    // time; a routine that looks at neighbours first runs what was gathered before it.
    std::vector<effects::TRowStep> steps;
    auto add = [&steps](effects::TRowStep step) {
        if (step)
            steps.push_back(std::move(step));
    };
    auto runGathered = [&] {
        if (!steps.empty())
            effects::RunSteps(b, steps);
        // Emptied after each run, or the next neighbour routine would apply the same steps twice.
        steps.clear();
    };
    if (v.OldFilm != 0 && film) {
        if (const TFastBitmap* texture = film->FrameAt(timeUs))
            add(effects::FilmBlendStep(*texture, b.Width(), b.Height())); // stretched to the frame
    }
    if (v.Light != 0 || v.Contrast != 0)
        add(effects::LightContrastStep(v.Light, v.Contrast));
    // Gray counts from the unchanged picture: -255 gives saturation 0, and 125 gives 380.
    if (v.Gray != 0)
        add(effects::SaturationStep(v.Gray + 255));
    if (v.Pencil) {
        runGathered();
        effects::GreyPencil(b);
    }
    if (v.Mosaic != 0) {
        runGathered();
        effects::Mosaic(b, v.Mosaic, v.Mosaic);
    }
    if (v.Blur != 0) {
        runGathered();
        effects::Blur(b, v.Blur);
    }
    if (v.Sharpen != 0) {
        runGathered();
        effects::Sharpen(b, v.Sharpen);
    }
    if (v.Emboss != 0) {
        runGathered();
        effects::Emboss(b);
    }
    if (v.Noise != 0)
        add(effects::NoiseStep(v.Noise, b.Height()));
    // Strength 10 leaves a saturation of 5; from 11 on the result would be negative and is held at
    // 0.
    if (v.OldFilm != 0)
        add(effects::SaturationStep(std::max(0, 255 - 25 * v.OldFilm)));
    if (v.Red != 0 || v.Green != 0 || v.Blue != 0)
        add(effects::AddColourStep(v.Red, v.Green, v.Blue));
    runGathered();
}

} // namespace

bool RenderEffects(TFastBitmap& picture, const TEffectValues& values, QRect area, const TFilmClip* film,
                   qint64 timeUs) {
    if (picture.Empty() || !values.Any())
        return false;
    const QRect whole(0, 0, picture.Width(), picture.Height());
    // An area of 200 columns from x = 600 on a 640-pixel-wide picture shrinks to 40 columns. One
    // wholly outside becomes empty here and must not be taken for the whole picture.
    area = area.isEmpty() ? whole : area.intersected(whole);
    if (area.isEmpty())
        return false;
    if (area == whole) {
        ApplyAll(picture, values, film, timeUs);
        return true;
    }
    // Only the area changes: its pixels are worked on apart and put back in their place.
    TFastBitmap part = picture.Copy(area.x(), area.y(), area.width(), area.height());
    // The part is treated as a picture of its own: mosaic blocks and the film texture start at its
    // corner.
    ApplyAll(part, values, film, timeUs);
    picture.Paste(part, area.x(), area.y());
    return true;
}

bool RenderFrameEffects(ravel::TEngineBitmap& frame, const TEffectValues& values, QRect area,
                        const TFilmClip* film, qint64 timeUs) {
    if (frame.Empty() || !values.Any())
        return false;
    if (frame.BitsPerPixel == 24) {
        TFastBitmap over = TFastBitmap::Over(frame.Pixels.data(), frame.Width, frame.Height, frame.Stride);
        return RenderEffects(over, values, area, film, timeUs);
    }
    QImage shown = ImageOver(frame);
    if (shown.isNull())
        return false;
    // Kept so the result can go back in the frame's own byte layout.
    const QImage::Format format = shown.format();
    TFastBitmap work(shown);
    if (!RenderEffects(work, values, area, film, timeUs))
        return false;
    const QImage back = work.Image().convertToFormat(format);
    // Copied row by row because the two row lengths may differ; the shorter one bounds each copy.
    for (int y = 0; y < frame.Height; ++y)
        std::copy_n(back.constScanLine(y), std::min<qsizetype>(back.bytesPerLine(), frame.Stride),
                    frame.Row(y));
    return true;
}
