// The task list's pictures and drawing helpers: the skin's row, icon and overlay pictures,
// each with a plain stand-in drawn in the program's colours when its file is missing.
#pragma once

#include <QFont>
#include <QIcon>
#include <QImage>

constexpr int kTaskRowWidth = 716;
constexpr int kTaskRowHeight = 104;

// The rows' face: Arial, or its metric twin, at the rows' 14-pixel line height.
QFont ListFont();

// Loaded once, on first use.
struct TListPictures {
    QImage rows[4]; // list_1 normal, list_2 current, list_3 downloading, list_4 current downloading
    QImage checkOn, checkOff, play, playMask, close, done, audio, sub, editNo, taskProgress, progress;
    QImage icons[3]; // Image_clip, Image_crop, Image_effect: four 26x21 frames

    TListPictures();
};

const TListPictures& Pictures();

// The play overlay, each channel weighted by (mask + level - 255) / 255.
void BlendOverlay(QImage& target, int x, int y, const QImage& play, const QImage& mask, int level);

// The list menu's icons in item order: preview, remove, clear, edit, open file location,
// source information, copy address, go to the page.
QIcon MenuIcon(int index);
