/*
 * Turns a decoded frame into a row picture of fixed size: stretched to its display aspect, turned,
 * shrunk if too large and centred. A null frame gives a plain black picture.
 */
#include "core/Thumbnail.h"

#include <QPainter>
#include <QTransform>
#include <cmath>

#include "ravel/EngineBitmap.h"

QImage FitThumbnail(const QImage& frame, double displayAspect, int rotation) {
    QImage thumb(kThumbnailWidth, kThumbnailHeight, QImage::Format_RGB32);
    thumb.fill(Qt::black);
    QImage picture = frame;
    if (picture.isNull())
        return thumb;
    // A 720x576 frame at 16:9 becomes 1024x576, then 130x73, and is drawn 13 pixels down. A
    // difference of one pixel is taken as rounding and not rescaled.
    if (displayAspect > 0 && std::isfinite(displayAspect)) {
        const int shownWidth = int(std::lround(picture.height() * displayAspect));
        if (shownWidth > 0 && std::abs(shownWidth - picture.width()) > 1)
            picture =
                picture.scaled(shownWidth, picture.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Turned after the stretch, because the aspect describes the unturned picture, and before the
    // shrink, which needs the final sides.
    if (rotation != 0)
        picture = picture.transformed(QTransform().rotate(rotation));
    if (picture.width() > kThumbnailWidth || picture.height() > kThumbnailHeight)
        picture =
            picture.scaled(kThumbnailWidth, kThumbnailHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter p(&thumb);
    p.drawImage((kThumbnailWidth - picture.width()) / 2, (kThumbnailHeight - picture.height()) / 2, picture);
    return thumb;
}

QImage ImageOfBitmap(const ravel::TEngineBitmap& bmp) {
    if (bmp.Empty() || bmp.BitsPerPixel != 32)
        return {};
    // BGRA bytes are QImage's RGB32 on little-endian machines; copy() detaches from bmp.
    return QImage(bmp.Pixels.data(), bmp.Width, bmp.Height, bmp.Stride, QImage::Format_RGB32).copy();
}
