// Picture strips for TGlimButton drawn in the program's colours, for buttons whose skin
// picture is missing: four frames side by side (normal, hover, pressed, disabled).
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// The caption drawn in; accent for the main action; a chevron marks a button that opens a menu.
QPixmap CaptionButtonStrip(QSize size, const QString& caption, bool accent, bool chevron = false);
// A title-bar button w×h: a cross (close) or a bar (minimise).
QPixmap TitleButtonStrip(int w, int h, bool close);
// A speaker (struck through when muted) for the players' mute buttons; dark: light ink for
// the player's dark chrome.
QPixmap SpeakerButtonStrip(QSize size, bool muted, bool dark);
// A dialog's 24×24 close button: a cross on a rounded red face when hot.
QPixmap CloseButtonStrip();
