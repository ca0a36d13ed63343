// The X11 presenter alone, on the X display in DISPLAY (its test,
// presenter_xvfb.sh, starts an Xvfb), in one of three ways:
//
//   presenter_stress [stress]  hard pressed: frames submitted back to back,
//     so that most replace the one waiting; the window resized and unmapped
//     under it; the presenter stopped while it shows a frame, round after
//     round. Then the newest frame submitted must be the one on the screen,
//     and stay there. Under ThreadSanitizer any race between the two threads
//     ends the program.
//   presenter_stress expose  no frame comes after the first, and the window
//     loses its contents: covered and uncovered, cleared by the server,
//     unmapped and mapped again. The frame must be back every time.
//   presenter_stress wait  frames of two solid colours in turn, back to back,
//     while screenshots are taken as fast as the server gives them: none may
//     show both colours, which it does when the presenter writes the next
//     frame into the image the server is still reading.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Polls the pixel until it is `want`, for at most `seconds`; what it showed last.
Pixel WaitForPixel(Display* display, Window window, int x, int y, Pixel want, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  Pixel seen = ScreenPixel(display, window, x, y);
  while (seen != want && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    seen = ScreenPixel(display, window, x, y);
  }
  return seen;
}

int Stress(Display* display, Window window, int width, int height) {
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
  std::printf("presenter_stress: %d frames at %dx%d, the last one shown\n", frame + 1, width,
              height);
  return 0;
}

// One frame, then none: each way of losing the window's contents must bring
// that frame back by itself.
int LostContents(Display* display, Window window, int width, int height) {
  const framework::ScaledRect r = framework::FitFourByThree(width, height);
  const int cx = r.x + r.width / 2;
  const int cy = r.y + r.height / 2;
  const Pixel colour = PackRgb(40, 160, 220);
  Surface s;
  s.Fill(colour);
  auto presenter = Start(display, window);
  if (!presenter->Submit(s)) Fail("the presenter stopped");
  if (WaitForPixel(display, window, cx, cy, colour, 5) != colour) Fail("the frame never came");

  // A window of another client over ours, taken away again.
  XSetWindowAttributes over{};
  over.override_redirect = True;
  over.background_pixel = 0xFFFFFF;
  const Window cover =
      XCreateWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                    static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWOverrideRedirect | CWBackPixel, &over);
  XSelectInput(display, cover, StructureNotifyMask);

  struct Case {
    const char* name;
    void (*lose)(Display*, Window window, Window cover);
  };
  const Case cases[] = {
      {"covered by another window and uncovered",
       [](Display* d, Window, Window c) {
         XMapRaised(d, c);
         WaitFor(d, c, MapNotify);
         XUnmapWindow(d, c);
         WaitFor(d, c, UnmapNotify);
       }},
      // The server clears the window to its background (black) and says so.
      {"cleared with an Expose",
       [](Display* d, Window w, Window) { XClearArea(d, w, 0, 0, 0, 0, True); }},
      {"unmapped and mapped again",
       [](Display* d, Window w, Window) {
         XUnmapWindow(d, w);
         WaitFor(d, w, UnmapNotify);
         XMapWindow(d, w);
         WaitFor(d, w, MapNotify);
       }},
  };
  for (const Case& c : cases) {
    c.lose(display, window, cover);
    XSync(display, False);
    // No frame comes any more: the presenter must show the last one again.
    const Pixel seen = WaitForPixel(display, window, cx, cy, colour, 2);
    if (seen != colour) {
      std::fprintf(stderr, "presenter_stress: %s: the screen shows %06X, not the frame's %06X\n",
                   c.name, seen, colour);
      return 1;
    }
    if (r.x > 0 && ScreenPixel(display, window, r.x - 1, cy) != 0) {
      std::fprintf(stderr, "presenter_stress: %s: the left bar is not black\n", c.name);
      return 1;
    }
    std::printf("presenter_stress: %s: the frame is back\n", c.name);
  }
  XDestroyWindow(display, cover);
  presenter.reset();
  return 0;
}

// A screenshot of the picture's rectangle through shared memory: the fastest
// the server can give.
class Shooter {
 public:
  Shooter(Display* display, Window window, const framework::ScaledRect& r)
      : display_(display), window_(window), r_(r) {
    const XWindowAttributes a = Attributes();
    image_ =
        XShmCreateImage(display, a.visual, static_cast<unsigned>(a.depth), ZPixmap, nullptr,
                        &segment_, static_cast<unsigned>(r.width), static_cast<unsigned>(r.height));
    if (image_ == nullptr || image_->bits_per_pixel != 32) Fail("no shared-memory screenshot");
    segment_.shmid = shmget(
        IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * r.height, IPC_CREAT | 0600);
    if (segment_.shmid < 0) Fail("shmget failed");
    segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    segment_.readOnly = False;
    if (XShmAttach(display, &segment_) == 0) Fail("XShmAttach failed");
    XSync(display, False);
    shmctl(segment_.shmid, IPC_RMID, nullptr);
  }
  ~Shooter() {
    XShmDetach(display_, &segment_);
    XSync(display_, False);
    shmdt(segment_.shmaddr);
    image_->data = nullptr;
    XDestroyImage(image_);
  }
  Shooter(const Shooter&) = delete;
  Shooter& operator=(const Shooter&) = delete;

  void Shoot() {
    if (XShmGetImage(display_, window_, image_, r_.x, r_.y, AllPlanes) == 0) {
      Fail("XShmGetImage failed");
    }
  }
  Pixel At(int x, int y) const {
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        image_->data + static_cast<std::ptrdiff_t>(y) * image_->bytes_per_line);
    return row[x] & 0xFFFFFF;
  }

 private:
  XWindowAttributes Attributes() const {
    XWindowAttributes a{};
    if (XGetWindowAttributes(display_, window_, &a) == 0) Fail("XGetWindowAttributes failed");
    return a;
  }
  Display* display_;
  Window window_;
  framework::ScaledRect r_;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
};

int ServerWait(Display* display, Window window, int width, int height) {
  const framework::ScaledRect r = framework::FitFourByThree(width, height);
  const Pixel colours[2] = {PackRgb(255, 0, 0), PackRgb(0, 0, 255)};
  std::atomic<bool> done{false};
  auto presenter = Start(display, window);
  std::thread frames([&] {
    Surface s;
    for (int frame = 0; !done.load(std::memory_order_relaxed); ++frame) {
      s.Fill(colours[frame % 2]);
      if (!presenter->Submit(s)) Fail("the presenter stopped");
    }
  });
  Shooter shooter(display, window, r);
  int shots = 0;
  int mixed = 0;
  int seen[2] = {0, 0};
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < end) {
    shooter.Shoot();
    ++shots;
    // Every row at a few columns: the presenter writes the picture row by
    // row, so a frame overwritten while read is one colour above another.
    bool has[2] = {false, false};
    bool other = false;
    for (int y = 0; y < r.height; y += 2) {
      for (int x : {0, r.width / 3, r.width * 2 / 3, r.width - 1}) {
        const Pixel p = shooter.At(x, y);
        if (p == colours[0]) {
          has[0] = true;
        } else if (p == colours[1]) {
          has[1] = true;
        } else {
          other = true;
        }
      }
    }
    if (has[0] && has[1]) ++mixed;
    if (has[0] && !has[1] && !other) ++seen[0];
    if (has[1] && !has[0] && !other) ++seen[1];
  }
  done = true;
  frames.join();
  presenter.reset();
  std::printf("presenter_stress: %d screenshots, %d of one colour, %d of the other, %d of both\n",
              shots, seen[0], seen[1], mixed);
  // Both colours must have been shown whole, or the screenshots saw nothing.
  if (seen[0] < 5 || seen[1] < 5) Fail("too few whole frames of each colour on the screen");
  if (mixed > 0) Fail("frames of two colours in one screenshot: an image written while read");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "stress";
  int (*run)(Display*, Window, int, int) = nullptr;
  if (std::strcmp(mode, "stress") == 0) run = Stress;
  if (std::strcmp(mode, "expose") == 0) run = LostContents;
  if (std::strcmp(mode, "wait") == 0) run = ServerWait;
  if (run == nullptr) Fail("usage: presenter_stress [stress|expose|wait]");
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
  const int status = run(display, window, width, height);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return status;
}
