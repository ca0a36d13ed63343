// The X11 presenter alone, hard pressed, on the X display in DISPLAY (its
// test, presenter_xvfb.sh, starts an Xvfb): frames submitted back to back, so
// that most replace the one waiting; the window resized and unmapped under
// it; the presenter stopped while it shows a frame, round after round. Then
// the newest frame submitted must be the one on the screen, and stay there.
// Under ThreadSanitizer any race between the two threads ends the program.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "backends/sdl/x11_presenter.h"
#include "core/scale.h"
#include "core/surface.h"

namespace {

using framework::PackRgb;
using framework::Pixel;
using framework::Surface;
using framework::X11Presenter;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "presenter_stress: %s\n", what);
  std::exit(1);
}

void WaitFor(Display* display, Window window, int type) {
  XEvent event;
  do {
    XWindowEvent(display, window, StructureNotifyMask, &event);
  } while (event.type != type);
}

Pixel ScreenPixel(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) Fail("XGetImage failed");
  const auto pixel = static_cast<Pixel>(XGetPixel(image, 0, 0) & 0xFFFFFF);
  XDestroyImage(image);
  return pixel;
}

// A frame of one colour but for a white pixel that moves, so that no two
// frames are alike.
void Paint(Surface& s, Pixel colour, int frame) {
  s.Fill(colour);
  s.Row(frame / Surface::kWidth % Surface::kHeight)[frame % Surface::kWidth] = 0xFFFFFF;
}

std::unique_ptr<X11Presenter> Start(Display* display, Window window) {
  auto presenter = X11Presenter::Start(DisplayString(display), window);
  if (presenter == nullptr) Fail("no presenter on this display (no MIT-SHM?)");
  return presenter;
}

}  // namespace

int main() {
  // Before any other Xlib call, as the SDL backend does.
  if (XInitThreads() == 0) Fail("Xlib has no thread support");
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) Fail("cannot open the display in DISPLAY");
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, 0, 0);
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  WaitFor(display, window, MapNotify);

  Surface s;
  int frame = 0;
  for (int round = 0; round < 6; ++round) {
    auto presenter = Start(display, window);
    for (int i = 0; i < 150; ++i, ++frame) {
      Paint(s, PackRgb(round * 40, i, 0), frame);
      if (!presenter->Submit(s)) Fail("the presenter stopped");
      // Now and then a pause, so that frames are shown as well as replaced.
      if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (i == 40)
        XResizeWindow(display, window, static_cast<unsigned>(width / 2),
                      static_cast<unsigned>(height / 3));
      if (i == 70)
        XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
      if (i == 90 && round % 2 == 1) XUnmapWindow(display, window);
      if (i == 110 && round % 2 == 1) XMapWindow(display, window);
      XFlush(display);
    }
    // Most likely in the middle of showing a frame.
    presenter.reset();
  }
  XSync(display, False);

  // A burst of frames, the last of another colour: that one is shown.
  auto presenter = Start(display, window);
  for (int i = 0; i < 100; ++i, ++frame) {
    Paint(s, PackRgb(200, i, 0), frame);
    presenter->Submit(s);
  }
  const Pixel last = PackRgb(32, 192, 96);
  s.Fill(last);
  if (!presenter->Submit(s)) Fail("the presenter stopped");
  const framework::ScaledRect r = framework::FitFourByThree(width, height);
  const int cx = r.x + r.width / 2;
  const int cy = r.y + r.height / 2;
  Pixel seen = 0;
  for (int tries = 0; tries < 1000 && (seen = ScreenPixel(display, window, cx, cy)) != last;
       ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (seen != last) {
    std::fprintf(stderr, "presenter_stress: the screen shows %06X, not the last frame's %06X\n",
                 seen, last);
    return 1;
  }
  // No older frame comes after it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (ScreenPixel(display, window, cx, cy) != last) Fail("an older frame came after the last");
  if (r.x > 0 && ScreenPixel(display, window, r.x - 1, cy) != 0) Fail("the left bar is not black");
  presenter.reset();
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  std::printf("presenter_stress: %d frames at %dx%d, the last one shown\n", frame + 1, width,
              height);
  return 0;
}
