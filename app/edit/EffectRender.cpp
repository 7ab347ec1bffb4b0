/*
 * Draws a set of effect values into a picture in a fixed order, each effect working on the result
 * of the one before. RenderEffects clips the area and hands ApplyAll either the whole picture or a
 * cut-out that is pasted back. RenderFrameEffects puts a conversion frame into the form
 * RenderEffects needs: 24-bit frames are edited in place, other supported depths go through a
 * converted copy. Both return false when nothing was drawn, and the pixels are then unchanged.
 */
#include "edit/EffectRender.h"

#include <algorithm>

#include "edit/FilmClip.h"
#include "edit/PictureEffects.h"

namespace {

// The order is part of the look: the film texture goes in before the light and contrast steps, so
// they change it too, while the added colour comes last and is not altered by any other step.
void ApplyAll(TFastBitmap& b, const TEffectValues& v, const TFilmClip* film, qint64 timeUs) {
    if (v.OldFilm != 0 && film) {
        if (const TFastBitmap* texture = film->FrameAt(timeUs))
            effects::FilmBlend(b, *texture); // stretched to the frame's size
    }
    if (v.Light != 0) {
        effects::Lightness(b, v.Light);
        effects::Contrast(b, 150);
    }
    if (v.Contrast != 0)
        effects::Contrast(b, v.Contrast);
    // Gray is an offset from the neutral 255: -255 gives saturation 0, and 125 gives 380.
    if (v.Gray != 0)
        effects::Saturation(b, v.Gray + 255);
    if (v.Pencil) {
        effects::Grey(b);
        effects::Pencil(b);
    }
    if (v.Mosaic != 0)
        effects::Mosaic(b, v.Mosaic, v.Mosaic);
    if (v.Blur != 0)
        effects::Blur(b, v.Blur);
    if (v.Sharpen != 0)
        effects::Sharpen(b, v.Sharpen);
    if (v.Emboss != 0)
        effects::Emboss(b);
    if (v.Noise != 0)
        effects::Noise(b, v.Noise);
    // Old film also fades the colours: strength 10 leaves a saturation of 5, and from 11 on the
    // result would be negative, so it is held at 0.
    if (v.OldFilm != 0)
        effects::Saturation(b, std::max(0, 255 - 25 * v.OldFilm));
    if (v.Red != 0 || v.Green != 0 || v.Blue != 0)
        effects::AddColour(b, v.Red, v.Green, v.Blue);
}

} // namespace

bool RenderEffects(TFastBitmap& picture, const TEffectValues& values, QRect area, const TFilmClip* film,
                   qint64 timeUs) {
    if (picture.Empty() || !values.Any())
        return false;
    const QRect whole(0, 0, picture.Width(), picture.Height());
    // An empty area means everything, but one lying wholly outside the picture becomes empty only
    // here and draws nothing. In a 640x480 picture, a 100x100 area at (600, 400) shrinks to 40x80.
    area = area.isEmpty() ? whole : area.intersected(whole);
    if (area.isEmpty())
        return false;
    if (area == whole) {
        ApplyAll(picture, values, film, timeUs);
        return true;
    }
    // Only the area changes: its pixels are worked on apart and put back in their place.
    TFastBitmap part = picture.Copy(area.x(), area.y(), area.width(), area.height());
    // The effects see only the cut-out, so a blur cannot draw in pixels from outside the area.
    ApplyAll(part, values, film, timeUs);
    picture.Paste(part, area.x(), area.y());
    return true;
}

bool RenderFrameEffects(ravel::TEngineBitmap& frame, const TEffectValues& values, QRect area,
                        const TFilmClip* film, qint64 timeUs) {
    if (frame.Empty() || !values.Any())
        return false;
    if (frame.BitsPerPixel == 24) {
        // The bitmap lies directly over the frame's own memory, so nothing has to be copied back.
        TFastBitmap over = TFastBitmap::Over(frame.Pixels.data(), frame.Width, frame.Height, frame.Stride);
        return RenderEffects(over, values, area, film, timeUs);
    }
    QImage::Format format;
    switch (frame.BitsPerPixel) {
    case 32:
        format = QImage::Format_RGB32;
        break;
    case 16:
        format = QImage::Format_RGB16;
        break;
    case 15:
        format = QImage::Format_RGB555;
        break;
    case 8:
        format = QImage::Format_Grayscale8;
        break;
    default:
        return false;
    }
    QImage shown(frame.Pixels.data(), frame.Width, frame.Height, frame.Stride, format);
    // This conversion makes separate pixels, so the frame stays untouched until the rows are
    // copied back below.
    TFastBitmap work(shown);
    if (!RenderEffects(work, values, area, film, timeUs))
        return false;
    const QImage back = work.Image().convertToFormat(format);
    // The two row lengths may differ, since QImage pads its rows to four bytes: 101 pixels of 16
    // bits take 202 bytes but 204 in the image. Copying the shorter length stays within both rows.
    for (int y = 0; y < frame.Height; ++y)
        std::copy_n(back.constScanLine(y), std::min<qsizetype>(back.bytesPerLine(), frame.Stride),
                    frame.Row(y));
    return true;
}
