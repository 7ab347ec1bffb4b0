/*
 * Wraps a bitmap's own bytes as a QImage, so drawing changes the frame itself; the bitmap must
 * outlive the image and keep its buffer in place.
 */
#include "core/FrameImage.h"

QImage ImageOver(ravel::TEngineBitmap& frame) {
    QImage::Format format;
    switch (frame.BitsPerPixel) {
    case 32:
        format = QImage::Format_RGB32; // B, G, R, unused
        break;
    case 24:
        format = QImage::Format_BGR888;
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
        return {};
    }
    // QImage does not check the buffer's length, so short pixel data is refused here.
    if (frame.Empty() || frame.Pixels.size() < size_t(frame.Stride) * size_t(frame.Height))
        return {};
    return QImage(frame.Pixels.data(), frame.Width, frame.Height, frame.Stride, format);
}
