// The hooks' frames seen as pictures: a QImage over an engine bitmap's bytes, for drawing
// subtitles and effects into a conversion's frames in place.
#pragma once

#include <QImage>

#include "ravel/EngineBitmap.h"

// A QImage over the bitmap's bytes (no copy); null for a depth it cannot paint or a bitmap
// whose bytes do not cover its rows.
QImage ImageOver(ravel::TEngineBitmap& frame);
