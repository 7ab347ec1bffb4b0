// Spreads a picture routine over bands of rows: the calling thread and helpers from the
// process's thread pool take bands one at a time, and the call returns when all are done. The output
// hook runs one frame at a time across every conversion, so a frame's work is shared out.
#pragma once

#include <functional>

// work(top, bottom) for rows top..bottom-1; every row belongs to exactly one band. Small
// pictures (rows x width under about two hundred thousand pixels) stay in one band.
void ForEachRowBand(int rows, int width, const std::function<void(int top, int bottom)>& work);
