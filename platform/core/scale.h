// Nearest-neighbour scaling of the 640x480 surface into a larger (or smaller)
// 32-bit pixel buffer, kept at 4:3 with black bars. No OS calls, so it can be
// tested and benchmarked without a display.
#pragma once

#include <cstdint>

#include "core/surface.h"

namespace framework {

// Where the picture lands inside a dstW x dstH buffer: the largest 4:3
// rectangle that fits, centred (an odd leftover pixel goes right or below).
struct ScaledRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
ScaledRect FitFourByThree(int dstW, int dstH);

// Fills every pixel of the dstW x dstH buffer (rows pitchPixels apart): the
// fitted rectangle with the surface, the rest black (0). Each destination pixel
// takes the source pixel under its centre, so an integer factor repeats every
// source pixel exactly that many times. Pixels stay 0x00RRGGBB.
void ScaleNearest(const Surface& src, std::uint32_t* dst, int dstW, int dstH, int pitchPixels);
// The fitted rectangle alone, the bars left as they are: for a buffer that
// keeps its contents, whose bars were painted once.
void ScaleNearestPicture(const Surface& src, std::uint32_t* dst, int dstW, int dstH,
                         int pitchPixels);
// Rows [firstRow, endRow) of the fitted rectangle alone (0 is its top row;
// the range is clipped to it): disjoint ranges may be scaled at the same time,
// and together they give ScaleNearestPicture.
void ScaleNearestPictureRows(const Surface& src, std::uint32_t* dst, int dstW, int dstH,
                             int pitchPixels, int firstRow, int endRow);

}  // namespace framework
