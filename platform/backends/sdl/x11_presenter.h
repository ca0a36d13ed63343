// Presenting on X11 from a thread of its own, over a connection of its own.
//
// SDL's window surface update waits until the X server has copied the
// picture: 5 ms at 3840x2160 on a quiet machine, twice that on a busy one, all
// on the frame thread. SDL's window state belongs to the thread that pumps
// its events, so the presenter does not go through SDL at all: it opens its
// own connection to the same display and puts its own shared-memory image
// into SDL's window. The frame thread hands over a copy of the surface (about
// 50 us at 640x480) and goes on; the presenter shows the newest copy, and one
// that comes while it is still busy replaces the copy waiting: the picture
// may skip, the pace does not wait. Where the server has the Present
// extension the presenter shows each frame through it, at the vblank the
// frame thread asked for, and hands what the server reported back. It scales on its own thread
// alone: with a whole frame for it, helpers would only add CPU.
#pragma once

#include <cstdint>
#include <memory>

#include "backends/sdl/vblank_feed.h"
#include "core/surface.h"

namespace framework {

class X11Presenter {
 public:
  // Presents into `window` (an X window id) on the display named `display`;
  // nullptr where that cannot be done (no MIT-SHM, a visual other than
  // 24-bit XRGB, no connection). XInitThreads must have come before any
  // other Xlib call of the process: the SDL backend's Open sees to it.
  static std::unique_ptr<X11Presenter> Start(const char* display, unsigned long window);
  virtual ~X11Presenter() = default;
  // Hands a copy of `surface` over, frame number `frame`, for vblank
  // `targetMsc` (negative: the next one) where the server has the Present
  // extension; false once the presenter has stopped (the window went away):
  // the caller presents another way.
  virtual bool Submit(const Surface& surface, std::int64_t frame = 0,
                      std::int64_t targetMsc = -1) = 0;
  // Through the Present extension: the frames the server showed since the
  // last call, in order, at most `max`; never blocks. Called on the frame
  // thread, which feeds them to the pacer.
  virtual int TakeShown(ShownFrame* out, int max) = 0;
};

}  // namespace framework
