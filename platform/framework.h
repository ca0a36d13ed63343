// The framework's one state, shared by the public calls and the backends.
#pragma once

#include "platform/keyboard.h"
#include "platform/pacing.h"
#include "platform/random.h"
#include "platform/surface.h"

namespace kp {

struct Framework {
  Surface surface;
  Pen pen;
  double scaleX = 1.0;
  double scaleY = 1.0;
  double thickness = 1.0;
  Pixel clearColour = PackRgb(0, 0, 0);
  KeyCounter keys;
  FramePacer pacer;
  Random random;
};

Framework& TheFramework();
// Back to the state of a program that has just started (tests run many).
void ResetFramework();

}  // namespace kp
