// The picture routines behind the effects: each works on every channel of a 24-bit
// picture in place and clamps its results to 0..255. They run on the conversion's worker
// threads as well as in the dialogs, so they keep no state of their own; the noise draws
// from a generator of the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "edit/FastBitmap.h"

namespace effects {

// a > 0: v + a(255 - v)/256; a <= 0: v - v|a|/256.
void Lightness(TFastBitmap& b, int a);
// Spreads the values away from the middle (a > 0) or towards it (a < 0) by |128 - v| a/256.
void Contrast(TFastBitmap& b, int a);
// Mixes each channel with the pixel's grey g = (b + g + r)/3: g - sg/256 + sv/256. 0 gives
// grey, 256 the picture as it was, more than 256 stronger colours.
void Saturation(TFastBitmap& b, int s);
// Every channel becomes blue/3 + green/3 + red/3.
void Grey(TFastBitmap& b);
// A grey picture as pencil lines: the steps to the left and lower neighbours pick one of
// the shades 0, 60, 120, 180 and 255.
void Pencil(TFastBitmap& b);
// Grey, then Pencil, without writing the grey picture in between.
void GreyPencil(TFastBitmap& b);
// Blocks of w x h, each the colour of its pixel at (w/2 + w%2, h/2 + h%2).
void Mosaic(TFastBitmap& b, int w, int h);
// For a = n down to 1, in place row by row: the mean of the four pixels at (x +- a, y +- a).
void Blur(TFastBitmap& b, int n);
// 2 x centre - the mean of the eight pixels at distance a.
void Sharpen(TFastBitmap& b, int a);
// (v + 255 - w)/2, w being the pixel one down and one to the right.
void Emboss(TFastBitmap& b);
// One offset in -a/2 .. a - 1 - a/2 a pixel, added to its three channels.
void Noise(TFastBitmap& b, int a);
// Offsets added to the red, green and blue channels.
void AddColour(TFastBitmap& b, int red, int green, int blue);
// Columns left to right, rows top to bottom.
void MirrorHorizontal(TFastBitmap& b);
void MirrorVertical(TFastBitmap& b);
// The picture turned clockwise by degrees (a multiple of 90, negative turns the other way);
// a quarter turn swaps width and height.
TFastBitmap Rotate(const TFastBitmap& b, int degrees);
// Each channel film x frame/255: white film leaves the frame, darker film darkens it. A
// film of another size is stretched over the frame bilinearly.
void FilmBlend(TFastBitmap& b, const TFastBitmap& film);

// The routines that change each pixel on its own, as steps over one row (w pixels of row
// y). The renderer runs several of them on a row while it is in the cache; each gives the
// picture its routine above gives. A step is made on the calling thread and may then run
// on any, for the picture (and film) it was made for.
using TRowStep = std::function<void(std::uint8_t* row, int y, int w)>;
// Lightness(light), Contrast(150), Contrast(contrast), each left out when its value is 0.
TRowStep LightContrastStep(int light, int contrast);
TRowStep SaturationStep(int s);
TRowStep NoiseStep(int a, int height); // draws the rows' seeds now
TRowStep AddColourStep(int red, int green, int blue);
// Null when film is empty; film must outlive the step.
TRowStep FilmBlendStep(const TFastBitmap& film, int width, int height);
// The steps one after the other on every row, rows shared out over the thread pool.
void RunSteps(TFastBitmap& b, const std::vector<TRowStep>& steps);

// Seeds the calling thread's generator (tests make the noise repeatable with it). Each
// thread starts from a seed of its own.
void SeedRandom(std::uint32_t seed);
std::uint32_t NextRandom();

} // namespace effects
