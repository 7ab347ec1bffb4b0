// Pictures the windows and controls take their look from: "Skin/<name>.png" in the
// program folder, made by the build's picture generator.
#pragma once

#include <QPixmap>
#include <QRegion>
#include <QString>

// The folder of the running executable, ending in "/", unless a test pointed it elsewhere.
QString SkinProgramFolder();
// Tests and tools that run outside the program folder name it here (ends in "/").
void SetSkinProgramFolder(const QString& folder);

// "Skin/" + name + ".png" from the program folder. A missing or unreadable picture gives a
// null pixmap and one warning naming the file; callers then draw their plain fallback.
QPixmap SkinPicture(const QString& name);

// A rounded rectangle of the given size whose corners are quarter ellipses of
// ellipse x ellipse pixels (the shape of every skinned window).
QRegion RoundedRegion(int width, int height, int ellipse);

// The style of the standard widgets inside skinned windows (check boxes, edit, list and
// combo boxes, progress bars, menus, hints), drawn from the same palette and pictures.
QString SkinStyleSheet();
