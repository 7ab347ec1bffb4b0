// Spreads a picture routine over bands of rows: the calling thread works one band and the
// process's thread pool the others, and the call returns when all are done. The output
// hook runs one frame at a time across every conversion, so a frame's work is shared out.
#pragma once

#include <functional>

// work(top, bottom) for rows top..bottom-1; every row belongs to exactly one band. Small
// pictures (rows x width under about two hundred thousand pixels) stay in one band.
void ForEachRowBand(int rows, int width, const std::function<void(int top, int bottom)>& work);
