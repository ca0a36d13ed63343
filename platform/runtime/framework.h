// The framework's one state, shared by the public calls and the backends.
#pragma once

#include "core/keyboard.h"
#include "core/pacing.h"
#include "core/random.h"
#include "core/surface.h"

namespace framework {

struct Framework {
  Surface surface;
  Pen pen;
  double scaleX = 1.0;
  double scaleY = 1.0;
  double thickness = 1.0;
  Pixel clearColour = PackRgb(0, 0, 0);
  KeyCounter keys;
  // The backend's vblank source, where it has one, feeds pacer.AddVblank.
  VblankPacer pacer;
  // Frames handed to backend::Present so far: the one being presented is
  // number `framesPresented`, counted from 1. A backend that learns when a
  // frame reached the screen names it by this number (LogFrameShown).
  std::int64_t framesPresented = 0;
  // What the last PresentFrame planned for the frame being drawn now: a
  // backend that can present at a given vblank reads showAt / showCounter in
  // its Present.
  FramePlan plan;
  Random random;
};

Framework& TheFramework();
// Back to the state of a program that has just started (tests run many).
void ResetFramework();

}  // namespace framework
