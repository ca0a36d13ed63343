// A window of our own on a Wayland compositor, without SDL's video: SDL 2.26
// makes every Wayland window an OpenGL one (it loads EGL and Mesa, 50 MB and
// more, even when nothing is drawn with them). Here: an xdg-shell toplevel
// asked to be full screen, the picture in shared-memory buffers
// (wayland_presenter.h), keys through xkbcommon into the same key set as
// SDL's events give, the pointer hidden over the window.
#pragma once

#include <string>

#include "backends/sdl/wayland_presenter.h"
#include "core/keyboard.h"

namespace framework::backend::wayland {

enum class Opened {
  kYes,
  kNoCompositor,    // none answers: another driver may do
  kNoSharedMemory,  // the compositor refused it: SDL's renderer may do
  kRefused,         // no seat or no xdg-shell: the game cannot run there
};
// Connects to the compositor at WAYLAND_DISPLAY (or wayland-0) and shows the
// window titled `title`; `reason` says why not. Close undoes any of it.
Opened Open(const std::string& title, std::string& reason);
bool IsOpen();
void SetTitle(const std::string& title);
void HidePointer();
// The window's buffers and its size in pixels now; nullptr while the
// compositor has not given it a size.
WaylandShmPresenter* Presenter(int& width, int& height);
// Runs what the compositor sent; key events go to `keys`. Fails when the
// connection broke.
void PumpEvents(KeyCounter& keys);
// Reads and answers the compositor without touching the keys (they wait for
// PumpEvents), so that pings are answered while the game does not poll.
void Service();
void DropPendingKeyEvents();
// Asks, for the commit that follows, a frame callback (once the last one
// fired) and, where the compositor has wp_presentation, a feedback for frame
// TheFramework().framesPresented: the vblank it is shown at feeds the pacer
// and the frame log. Nothing ever waits for either.
void BeforeCommit();
void Close();

}  // namespace framework::backend::wayland
