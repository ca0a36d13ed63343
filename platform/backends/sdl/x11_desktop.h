// What X11 desktops make of a full-screen window, and how the game asks them
// to leave it alone: its own connection's calls only, no SDL.
//
// Compositing managers redirect every window into an off-screen pixmap and
// paint the screen from those; for a full-screen window that changes every
// frame that is a whole-screen copy (and, with GL in software, a core) per
// frame. Each lets such a window go straight to the screen by its own rule:
// - mutter (GNOME) unredirects a fullscreen window once 100 damage events in
//   a row covered the whole window; _NET_WM_BYPASS_COMPOSITOR alone does not
//   do it (mutter 43);
// - KWin suspends compositing for a window with _NET_WM_BYPASS_COMPOSITOR=1;
// - xfwm4 (4.18) unredirects a full-screen opaque window with
//   _NET_WM_BYPASS_COMPOSITOR=1 when it is mapped, but reads the property
//   from the window it composites, its own frame: a managed window stays
//   composited (it costs the X server less when the whole window is sent);
// - picom-style compositors unredirect when one opaque window covers the
//   screen (their unredir-if-possible), which needs nothing from us.
// So the window carries _NET_WM_BYPASS_COMPOSITOR=1 and, while a compositing
// manager runs, every frame sends the whole window, bars included.
#pragma once

#include <X11/Xlib.h>

namespace framework {

// Before the window is first mapped: full screen through the window manager
// (the EWMH's initial _NET_WM_STATE), and the request to bypass compositing.
// A window manager keeps that state while the window is iconic, so the
// window never shrinks on the way out or back.
void MarkFullScreenUncomposited(Display* display, Window window);

// Whether a compositing manager runs on the display's default screen: the
// EWMH has it own the selection _NET_WM_CM_Sn. Asked every 60th call (once a
// second at 60 Hz: one round trip), the answer kept in between.
class CompositorWatch {
 public:
  static constexpr int kAskEvery = 60;
  bool Running(Display* display);

 private:
  Atom selection_ = None;
  int untilAsked_ = 0;
  bool running_ = false;
};

}  // namespace framework
