// Presenting on Wayland through shared memory, into SDL's own wl_surface.
//
// SDL 2.26 has no window framebuffer on Wayland: its window surface is an
// OpenGL texture, drawn by Mesa in software where there is no GPU (a third of
// a core at 640x480, and Mesa's 100 MB). A picture in wl_shm buffers costs
// what X11's shared memory does. The window is made without SDL_WINDOW_OPENGL
// and SDL is never asked for a window surface or a renderer, so the surface's
// buffers are ours alone; SDL keeps its keys, focus and window state.
//
// Two buffers: one may be the compositor's until it sends wl_buffer.release,
// and only a released buffer is drawn into again. Everything runs on the
// thread that drives SDL's events (SDL reads the socket; our objects' events
// wait on a queue of their own until we dispatch them).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct wl_display;
struct wl_surface;

namespace framework {

// Whether the compositor at WAYLAND_DISPLAY (or wayland-0) announces a
// wl_seat: 1 if so, 0 if not, -1 where no compositor answers at all.
int WaylandHasSeat();

class WaylandShmPresenter {
 public:
  // A buffer to draw the next frame into: width x height pixels of
  // 0x00RRGGBB, rows pitchPixels apart; `index` tells the two apart.
  struct Frame {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitchPixels = 0;
    int index = 0;
  };

  // nullptr, with `reason` set, where the compositor has no wl_shm or the
  // shared memory cannot be made.
  static std::unique_ptr<WaylandShmPresenter> Start(wl_display* display, wl_surface* surface,
                                                    std::string& reason);
  virtual ~WaylandShmPresenter() = default;
  // A released buffer of width x height (made anew when the size changed);
  // false when the compositor still holds both, or the memory ran out: the
  // frame is dropped and the pace goes on.
  virtual bool Acquire(int width, int height, Frame& frame) = 0;
  // Shows the acquired buffer; only the rectangle given changed.
  virtual void Commit(const Frame& frame, int x, int y, int width, int height) = 0;
};

}  // namespace framework
