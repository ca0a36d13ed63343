// The vblank source's side of the pacer, apart from the files that see Xlib
// (whose macros clash with the framework's names).
#pragma once

#include <cstdint>

namespace framework {

// A frame the server showed (`frame` 0: a repaint of the last one) at vblank `msc`,
// at `time` on the clock of MonotonicNanos.
// `vblank`: the time is the vblank's own, for the pacer; otherwise only when
// the frame reached the screen (one the server showed at once, at the vblank
// it already counted).
struct ShownFrame {
  std::int64_t frame = 0;
  std::int64_t time = 0;
  std::int64_t msc = 0;
  bool vblank = true;
};

}  // namespace framework

namespace framework::backend {

// Feeds the pacer the vblanks of frames the server showed, in order, and the
// frame log the frames' times. On the frame thread.
void FeedPacer(const ShownFrame* shown, int n);
// The frame being presented now: its number and the vblank count the pacer
// planned it for (negative when it plans on deadlines).
std::int64_t FrameBeingPresented();
std::int64_t PlannedCounter();
// How long before a vblank the server already counts it (see
// VblankPacer::SetServerLead).
void SetServerLead(std::int64_t lead);

}  // namespace framework::backend
