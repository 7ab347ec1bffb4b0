// Pictures the windows and controls take their look from: "Skin/<name>.png" in the
// program folder, made by the build's picture generator.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QString>

// The folder of the running executable, ending in "/", unless a test pointed it elsewhere.
QString SkinProgramFolder();
// Tests and tools that run outside the program folder name it here (ends in "/").
void SetSkinProgramFolder(const QString& folder);

// "Skin/" + name + ".png" from the program folder. A missing or unreadable picture gives a
// null pixmap and one warning naming the file; callers then draw their plain fallback. At a
// picture scale of 2 it is the "@2x" file, with its device pixel ratio set.
QPixmap SkinPicture(const QString& name);

// 2 when a screen shows more than 1.5 device pixels per pixel (the pictures then come from
// their "@2x" files, drawn at twice the size), else 1. Decided once per program run.
qreal PictureScale();
// The picture file at path, or at a picture scale of 2 the "@2x" file beside it ("a.png":
// "a@2x.png") when there is one, with its device pixel ratio set. Null when neither loads.
QPixmap LoadPicture(const QString& path, const char* format = nullptr);
// The size a picture covers on the screen, in the widgets' units.
QSize LogicalSize(const QPixmap& picture);
QSize LogicalSize(const QImage& picture);
// A rectangle in the widgets' units as a rectangle of a picture's own pixels (for the source
// rectangle of a partial draw).
QRect DeviceRect(const QRect& rect, qreal ratio);
// An image to draw into at the picture scale: w x h in the widgets' units.
QImage ScaledBuffer(int w, int h, QImage::Format format = QImage::Format_ARGB32_Premultiplied);

// A rounded rectangle of the given size whose corners are quarter ellipses of
// ellipse x ellipse pixels (the shape of every skinned window).
QRegion RoundedRegion(int width, int height, int ellipse);

// The style of the standard widgets inside skinned windows (check boxes, edit, list and
// combo boxes, progress bars, menus, hints), drawn from the same palette and pictures.
QString SkinStyleSheet();
