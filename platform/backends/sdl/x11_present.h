// Frames shown through the X Present extension: at a vblank of the server's
// choosing (the one the pacer planned), never in the middle of the scan, and
// with the server's word on when each frame reached the screen.
//
// The picture is drawn straight into one of three MIT-SHM pixmaps; a pixmap
// is written again only once the server said it is idle (IdleNotify), so the
// server never reads a picture being drawn. Each frame's CompleteNotify says
// when and at which vblank (ust, msc) it was shown; a NotifyMSC asked with it
// for the vblank after gives the pacer's vblanks (a frame shown at once, at a
// vblank the server already counts, reports when it was copied instead).
// One object per X connection, used on one thread.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>

#include "backends/sdl/vblank_feed.h"

namespace framework {

class X11PresentPath {
 public:
  // A pixmap to draw a frame into: XRGB8888, `pitch` pixels a row. Its
  // contents are the last frame drawn into it.
  struct Buffer {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;
    bool fresh = true;  // new: nothing drawn into it yet
  };

  // nullptr where the server lacks Present 1.0 or shared-memory pixmaps, or
  // refuses our segment, or the window is not 24-bit XRGB. `display` must be
  // used on the calling thread only from now on (with this object).
  static std::unique_ptr<X11PresentPath> Create(Display* display, unsigned long window);
  virtual ~X11PresentPath() = default;

  // An idle buffer of width x height, waiting up to `waitMillis` for the
  // server to give one back; nullptr if none came (the frame is dropped: a
  // server that stops answering cannot stall the game).
  virtual Buffer* Acquire(int width, int height, int waitMillis) = 0;
  // Shows the buffer Acquire gave at vblank `targetMsc` (negative: the next
  // one); `frame` names it in the ShownFrame reported.
  virtual void Show(Buffer* buffer, std::int64_t targetMsc, std::int64_t frame) = 0;
  // The server's news since the last call, completions in the order shown;
  // at most `max` into `out`, the count returned. Never blocks.
  virtual int TakeShown(ShownFrame* out, int max) = 0;
  // In the frame's wait, up to `until`: once, three eighths to nine
  // sixteenths of a period before the next vblank, asks the server which vblank it counts. A server
  // that already counts it (its clock rounded to the nearest vblank) takes a
  // frame for it at once from then on: Lead says how long before a vblank
  // that holds, 0 where the count moves at the vblank.
  virtual void Probe(std::int64_t until) = 0;
  virtual std::int64_t Lead() const = 0;
};

}  // namespace framework
