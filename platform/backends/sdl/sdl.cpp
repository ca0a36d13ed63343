// The SDL2 backend (Linux): a full-screen-desktop window presented through
// SDL's window surface with our own nearest-neighbour scaling, key events
// from SDL's queue, and POSIX clocks for pacing.
#include <SDL.h>
#include <SDL_syswm.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "backends/sdl/keyboard.h"
#include "backends/sdl/vblank_feed.h"
#include "runtime/scale_pool.h"
#include "backends/sdl/wayland_presenter.h"
#include "backends/sdl/wayland_window.h"
#include "backends/sdl/x11_presenter.h"
#include "core/scale.h"
#include "runtime/backend.h"
#include "runtime/program_name.h"
#include "runtime/frame_log.h"

#if defined(QUILLON_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "backends/sdl/x11_desktop.h"
#include "core/time_units.h"
#ifdef QUILLON_HAVE_PRESENT
#include "backends/sdl/x11_present.h"
#endif
#define QUILLON_USE_XLIB 1
#endif
#if defined(QUILLON_HAVE_WAYLAND) && defined(SDL_VIDEO_DRIVER_WAYLAND)
#define QUILLON_USE_WAYLAND 1
#endif
#ifdef QUILLON_HAVE_WAYLAND_WINDOW
#define QUILLON_OWN_WAYLAND 1
#endif

namespace framework::backend {
namespace {

std::string g_title;
SDL_Window* g_window = nullptr;
// Scaled picture in our own format, for window surfaces of any other format.
std::vector<std::uint32_t> g_staging;
SdlKeyboard g_keyboard;

#ifdef QUILLON_USE_XLIB
// The X connection under the window, or nullptr when SDL is not on X11.
Display* X11Display() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(g_window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return nullptr;
  }
  return info.info.x11.display;
}

// Our window's X id, or 0 when SDL is not on X11.
unsigned long X11Window() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(g_window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return 0;
  }
  return info.info.x11.window;
}

// Whether a window manager runs (it announces itself on the root window); only
// one can make a window full screen on X11.
bool HasWindowManager() {
  Display* display = X11Display();
  if (display == nullptr) return true;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                        XA_WINDOW, &type, &format, &items, &after, &data);
  if (data != nullptr) XFree(data);
  return status == Success && type == XA_WINDOW && items == 1;
}

// Without a window manager the window covers the screen by its own size, and
// nobody refits it when the screen's size changes (xrandr -s): the picture
// would be cropped, or sit in a corner. The X server tells the root window's
// listeners of its new size with a ConfigureNotify; the event watch notes it
// and the frame thread refits the window before its next frame.
std::atomic<std::uint64_t> g_screenSize{0};  // (width << 32 | height) not yet fitted; 0: none
bool g_coverScreen = false;

int NoteScreenSize(void* /*unused*/, SDL_Event* event) {
  if (event->type != SDL_SYSWMEVENT || event->syswm.msg == nullptr ||
      event->syswm.msg->subsystem != SDL_SYSWM_X11) {
    return 0;
  }
  const XEvent& x = event->syswm.msg->msg.x11.event;
  if (x.type == ConfigureNotify && x.xconfigure.window == DefaultRootWindow(x.xany.display) &&
      x.xconfigure.width > 0 && x.xconfigure.height > 0) {
    g_screenSize.store(static_cast<std::uint64_t>(x.xconfigure.width) << 32 |
                           static_cast<std::uint32_t>(x.xconfigure.height),
                       std::memory_order_relaxed);
  }
  return 0;
}

void WatchScreenSize() {
  Display* display = X11Display();
  if (display == nullptr) return;
  const Window root = DefaultRootWindow(display);
  // SDL may listen to the root window too: add to its mask, never replace it.
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, root, &attributes) == 0) return;
  XSelectInput(display, root, attributes.your_event_mask | StructureNotifyMask);
  SDL_AddEventWatch(NoteScreenSize, nullptr);
  g_coverScreen = true;
}

// Covers the screen again after its size changed: the window's display's
// bounds where SDL knows them, the whole screen where it has one display
// (SDL 2.26 does not always learn a new mode).
void RefitToScreen() {
  if (!g_coverScreen) return;
  const std::uint64_t size = g_screenSize.exchange(0, std::memory_order_relaxed);
  if (size == 0) return;
  const int width = static_cast<int>(size >> 32);
  const int height = static_cast<int>(size & 0xFFFFFFFFU);
  SDL_Rect screen{0, 0, width, height};
  SDL_Rect bounds{};
  if (SDL_GetNumVideoDisplays() > 1 &&
      SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(g_window), &bounds) == 0) {
    SDL_Rect both{};
    if (SDL_IntersectRect(&bounds, &screen, &both) == SDL_TRUE) screen = both;
  }
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  SDL_GetWindowPosition(g_window, &x, &y);
  SDL_GetWindowSize(g_window, &w, &h);
  const SDL_Rect now{x, y, w, h};
  if (SDL_RectEquals(&now, &screen) == SDL_TRUE) return;
  SDL_SetWindowPosition(g_window, screen.x, screen.y);
  SDL_SetWindowSize(g_window, screen.w, screen.h);
}
#else
bool HasWindowManager() { return true; }
void WatchScreenSize() {}
void RefitToScreen() {}
#endif

// Set where the window manager cannot be left to iconify the game: SDL's own
// minimize-on-focus-loss comes only with SDL's full screen, which it leaves
// while minimised (the window shrinks to 640x480 and shows so on the way out
// and back).
bool g_iconifyOnFocusLoss = false;

#ifdef QUILLON_USE_XLIB
// SDL's connection and the window, once on X11; the compositor is watched on
// the frame thread, which presents.
Display* g_x11 = nullptr;
CompositorWatch g_compositor;
bool CompositorRunning() { return g_x11 != nullptr && g_compositor.Running(g_x11); }
#else
bool CompositorRunning() { return false; }
#endif

bool IsSet(const char* name) {
  const char* value = SDL_getenv(name);
  return value != nullptr && *value != '\0';
}

[[noreturn]] void CannotOpen(const std::string& reason) {
  Fail("cannot open the display: " + reason);
}

// SDL 2.26's Wayland driver dies of a null pointer on a compositor with no
// wl_seat (a headless one): without a keyboard the game could be neither
// played nor ended anyway. Where no compositor answers, SDL finds that out
// and says so itself.
void NeedSeat() {
#ifdef QUILLON_USE_WAYLAND
  if (WaylandHasSeat() == 0) CannotOpen("the Wayland compositor has no seat (no keyboard)");
#endif
}

// Our own Wayland window (wayland_window.h) stands in for SDL's Wayland
// driver, whose windows load OpenGL whatever draws. A user who sets
// SDL_FRAMEBUFFER_ACCELERATION asks for SDL's window surface: that is left to
// SDL. False lets SDL's driver try: no compositor answered, or it refused
// the shared memory (said in one line: SDL's renderer then draws).
bool g_ownWayland = false;
bool OpenOwnWayland() {
#ifdef QUILLON_OWN_WAYLAND
  if (IsSet("SDL_FRAMEBUFFER_ACCELERATION")) return false;
  std::string reason;
  switch (wayland::Open(g_title, reason)) {
    case wayland::Opened::kYes:
      g_ownWayland = true;
      return true;
    case wayland::Opened::kNoCompositor:
      break;
    case wayland::Opened::kNoSharedMemory:
      Warn(reason + ": the picture goes through SDL's renderer instead");
      break;
    case wayland::Opened::kRefused:
      CannotOpen(reason);
  }
  wayland::Close();
#endif
  return false;
}

// Whether libwayland can name a compositor's socket. A relative name
// (WAYLAND_DISPLAY, or wayland-0 without it) lives in XDG_RUNTIME_DIR, and
// without that folder libwayland writes its own complaint to stderr before
// ours; an absolute name or an inherited connection needs no folder.
bool WaylandNameable(std::string& why) {
  if (IsSet("WAYLAND_SOCKET")) return true;
  const char* name = IsSet("WAYLAND_DISPLAY") ? SDL_getenv("WAYLAND_DISPLAY") : "wayland-0";
  if (name[0] == '/') return true;
  const char* folder = SDL_getenv("XDG_RUNTIME_DIR");
  if (folder != nullptr && folder[0] == '/') return true;
  const bool unset = folder == nullptr || *folder == '\0';
  if (!IsSet("WAYLAND_DISPLAY") && unset) {
    why = "no Wayland socket: neither WAYLAND_DISPLAY nor XDG_RUNTIME_DIR is set";
  } else {
    why = std::string("no Wayland socket: WAYLAND_DISPLAY is ") + name +
          " but XDG_RUNTIME_DIR is " + (unset ? "not set" : "not a full path");
  }
  return false;
}

// SDL drivers that run without showing anything: the game would play unseen
// until killed.
bool ShowsNothing(std::string_view driver) {
  return driver == "dummy" || driver == "offscreen" || driver == "evdev";
}

// Starts SDL's video on a driver that shows a picture. Left to itself, SDL
// 2.26 falls back to its offscreen driver when no display is there, and the
// program would run unseen for ever. A failed driver is undone with
// SDL_QuitSubSystem, never SDL_Quit: that would clear every hint set so far,
// the signal one included.
//
// A Wayland compositor that runs Xwayland gives its clients DISPLAY; so with
// WAYLAND_DISPLAY set and no DISPLAY there is no X server to ask, and Wayland
// is tried first. Otherwise x11 comes first: its window framebuffer is plain
// shared memory, the cheapest way to the screen, on Xwayland too. Wayland is
// tried only where a compositor could be found (WaylandNameable). A driver
// named by SDL_VIDEODRIVER that shows nothing is refused.
bool StartVideo(std::string& reason) {
  if (IsSet("SDL_VIDEODRIVER")) {
    const std::string asked = SDL_getenv("SDL_VIDEODRIVER");
    if (SDL_strcasecmp(asked.c_str(), "wayland") == 0) {
      if (!WaylandNameable(reason)) return false;
      if (OpenOwnWayland()) return true;
      NeedSeat();
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      reason = SDL_GetError();
      return false;
    }
    if (ShowsNothing(SDL_GetCurrentVideoDriver())) {
      reason = std::string("SDL_VIDEODRIVER=") + asked + " shows no picture";
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return false;
    }
    return true;
  }
  const bool waylandFirst = IsSet("WAYLAND_DISPLAY") && !IsSet("DISPLAY");
  std::string waylandWhy;
  const bool mayHaveWayland =
      (IsSet("WAYLAND_DISPLAY") || IsSet("XDG_RUNTIME_DIR") || IsSet("WAYLAND_SOCKET")) &&
      WaylandNameable(waylandWhy);
  const std::array<const char*, 3> order = waylandFirst ? std::array{"wayland", "x11", "KMSDRM"}
                                                        : std::array{"x11", "wayland", "KMSDRM"};
  for (const char* driver : order) {
    if (std::string_view(driver) == "wayland") {
      if (!mayHaveWayland) continue;
      if (OpenOwnWayland()) return true;
      NeedSeat();
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    if (reason.empty()) reason = SDL_GetError();
  }
  reason += IsSet("DISPLAY") ? std::string(" (DISPLAY is ") + SDL_getenv("DISPLAY") + ")"
                             : std::string(" (DISPLAY is not set)");
  if (IsSet("WAYLAND_DISPLAY") && !waylandWhy.empty()) reason += "; " + waylandWhy;
  return false;
}

// x11 has a window framebuffer of its own, shared memory the X server reads:
// no GPU path comes near it, and SDL would choose one unless told not to.
// Wayland and KMSDRM have none: SDL backs their window surface with a
// renderer, which is left to SDL.
void ChooseWindowFramebuffer() {
  const std::string_view driver = SDL_GetCurrentVideoDriver();
  if (driver == "x11") {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
}

#ifdef QUILLON_USE_XLIB
// Xlib's own handlers print several lines and end the process from inside
// Xlib; ours say one line. The handlers are the whole process's, for every
// connection (SDL's, the presenter's) and every thread.
//
// A protocol error is noted and the frame thread ends the program at its
// next turn: the handler itself may not make requests (SDL_Quit would). The
// first error is kept, with the window it names.
std::atomic<int> g_xErrorCode{0};
std::atomic<unsigned long> g_xErrorResource{0};
std::atomic<int> g_xErrorRequest{0};
unsigned long g_xWindow = 0;  // ours, once open
// Whether the display is still being opened: a failure then says so.
std::atomic<bool> g_opening{false};

int NoteXError(Display* /*unused*/, XErrorEvent* event) {
  int none = 0;
  if (g_xErrorCode.compare_exchange_strong(none, event->error_code)) {
    g_xErrorResource.store(event->resourceid);
    g_xErrorRequest.store(event->request_code);
  }
  return 0;
}

// The connection broke (the server ended, or killed us as its client, or
// memory ran out). Xlib ends the process when this returns, and nothing more
// may be asked of the display: one line, then out, without SDL_Quit.
int LostXConnection(Display* /*unused*/) {
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) {
    // No allocation: memory may be what ran out.
    const int error = errno;
    const bool why = error != 0 && error != EPIPE && error != ECONNRESET && error != EAGAIN;
    char line[200];
    std::snprintf(line, sizeof line, "%s%s%s%s",
                  g_opening.load() ? "cannot open the display: lost the connection to the X server"
                                   : "lost the connection to the display",
                  why ? " (" : "", why ? std::strerror(error) : "", why ? ")" : "");
    Warn(line);
  }
  SaveFrameLogNow();
  std::_Exit(1);
}

void InstallXHandlers() {
  XSetErrorHandler(NoteXError);
  XSetIOErrorHandler(LostXConnection);
}

// Ends the program if an X request failed since the last look.
void FailOnXError() {
  const int code = g_xErrorCode.load(std::memory_order_relaxed);
  if (code == 0) return;
  if ((code == BadWindow || code == BadDrawable) && g_xWindow != 0 &&
      g_xErrorResource.load() == g_xWindow) {
    Fail("the window was destroyed by another program");
  }
  char text[128] = "";
  Display* display = X11Display();
  if (display != nullptr) XGetErrorText(display, code, text, sizeof text);
  Fail("X error " + std::to_string(code) + (text[0] != '\0' ? std::string(" (") + text + ")" : "") +
       " in request " + std::to_string(g_xErrorRequest.load()));
}
#else
void InstallXHandlers() {}
void FailOnXError() {}
#endif

// Descriptors 0 to 2 kept open (on /dev/null when closed): otherwise the
// display connection may get one of them, and whatever writes to stderr
// (libraries, our own last line) would write into the connection.
void KeepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != -1 && opened != fd) close(opened);  // fd was taken meanwhile
  }
}

// Whether the address space has room for SDL's start. Not all of what runs
// there survives a failed allocation: libX11 asserts when one fails while it
// reads a reply (the keyboard's state and map), and SDL's error path recursed
// (below). Neither can be caught afterwards, so the room is looked for first:
// kRoomToStart, twice what SDL's x11 start takes here, mapped and given back
// (mmap, so that malloc's own tuning is not changed), and a small block that
// the heap keeps for SDL's first allocations. What comes after (the window
// surface, ours) fails cleanly on its own.
constexpr std::size_t kRoomToStart = 2 << 20;
bool RoomToStart() {
  void* room =
      mmap(nullptr, kRoomToStart, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) return false;
  munmap(room, kRoomToStart);
  void* heap = std::malloc(64 * 1024);
  std::free(heap);
  return heap != nullptr;
}

// A broken pipe or display connection is an error to report, not a signal
// that kills the process before a word is said.
void IgnoreBrokenPipes() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

// The buffer whose bars are black already: it keeps its contents, so later
// frames write the picture alone (at 1920x1080 the bars are a quarter of it).
struct PaintedBars {
  const void* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;
  Uint32 format = 0;
  bool operator==(const PaintedBars&) const = default;
};
PaintedBars g_windowBars;
PaintedBars g_stagingBars;

// Counts the times the window's contents were lost (it was covered, came back
// from being minimised, or got a new surface): the next frame sends the bars
// too. Set on the thread that pumps events, read by the one that presents.
std::atomic<unsigned> g_contentsLost{0};

// Also iconifies the window as soon as the focus goes, whether or not the
// game polls its keys meanwhile.
int WatchWindow(void* /*unused*/, SDL_Event* event) {
  if (event->type != SDL_WINDOWEVENT) return 0;
  if (event->window.event == SDL_WINDOWEVENT_EXPOSED ||
      event->window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
    g_contentsLost.fetch_add(1, std::memory_order_relaxed);
  } else if (event->window.event == SDL_WINDOWEVENT_FOCUS_LOST && g_iconifyOnFocusLoss) {
    SDL_MinimizeWindow(g_window);
  }
  return 0;
}

// Helpers for the scaling of large pictures, started by the first of them.
std::unique_ptr<ScalePool> g_pool;

void ScalePicture(const Surface& surface, const PaintedBars& now, std::uint32_t* pixels,
                  int pitchPixels) {
  const ScaledRect r = FitFourByThree(now.width, now.height);
  if (g_pool == nullptr &&
      static_cast<std::int64_t>(r.width) * r.height >= ScalePool::kSharedFromPixels) {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    g_pool = std::make_unique<ScalePool>(std::clamp(cores - 1, 0, 3));
  }
  if (g_pool != nullptr) {
    g_pool->ScalePicture(surface, pixels, now.width, now.height, pitchPixels);
  } else {
    ScaleNearestPicture(surface, pixels, now.width, now.height, pitchPixels);
  }
}

// Whether the bars were there already, so that only the picture changed.
bool Scale(const Surface& surface, PaintedBars& painted, const PaintedBars& now,
           std::uint32_t* pixels, int pitchPixels) {
  if (painted == now) {
    ScalePicture(surface, now, pixels, pitchPixels);
    return true;
  }
  ScaleNearest(surface, pixels, now.width, now.height, pitchPixels);
  painted = now;
  return false;
}

// Returns whether only the picture's rectangle changed.
bool PresentInto(const Surface& surface, SDL_Surface* target, PaintedBars& windowBars) {
  const int w = target->w;
  const int h = target->h;
  if (w <= 0 || h <= 0) return false;
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return false;
  constexpr int kBytes = static_cast<int>(sizeof(std::uint32_t));
  const Uint32 format = target->format->format;
  bool pictureOnly = false;
  if (format == SDL_PIXELFORMAT_XRGB8888 && target->pitch % kBytes == 0) {
    pictureOnly = Scale(surface, windowBars, {target->pixels, w, h, target->pitch, format},
                        static_cast<std::uint32_t*>(target->pixels), target->pitch / kBytes);
  } else {
    g_staging.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    Scale(surface, g_stagingBars, {g_staging.data(), w, h, w * kBytes, SDL_PIXELFORMAT_XRGB8888},
          g_staging.data(), w);
    SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_XRGB8888, g_staging.data(), w * kBytes, format,
                      target->pixels, target->pitch);
  }
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  return pictureOnly;
}

// Shows `surface` through SDL's window surface, on the frame thread.
unsigned g_windowBarsSeen = 0;
void PresentNow(const Surface& surface, PaintedBars& bars, unsigned& seen) {
  // Nothing to show while minimized or hidden; the pace goes on regardless.
  if ((SDL_GetWindowFlags(g_window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0) return;
  // SDL hands out a new surface after the window's size changed.
  SDL_Surface* target = SDL_GetWindowSurface(g_window);
  if (target == nullptr) return;
  if (const unsigned lost = g_contentsLost.load(std::memory_order_relaxed); lost != seen) {
    seen = lost;
    bars = {};
  }
  // The rectangle comes from the surface itself: the window's size, which
  // SDL's full update would use, may have moved on since it was made.
  const ScaledRect r = FitFourByThree(target->w, target->h);
  // Once the bars are on the screen the display server copies only the
  // picture (at 16:9 a quarter less); but under a compositing manager the
  // whole window, each frame: that is what lets mutter unredirect it (see
  // x11_desktop.h), and xfwm4's compositor too is cheaper so.
  const bool pictureOnly = PresentInto(surface, target, bars) && !CompositorRunning();
  const SDL_Rect update =
      pictureOnly ? SDL_Rect{r.x, r.y, r.width, r.height} : SDL_Rect{0, 0, target->w, target->h};
  SDL_UpdateWindowSurfaceRects(g_window, &update, 1);
}

// Asks the scheduler for short turns for the frame thread. It runs for well
// under a millisecond a frame, and with the default turn (3 ms) a busy
// machine often lets it wait that long after its wake-up: the frame log's
// 99th percentile was 18 ms with the load at 7, at any screen size. Linux 6.12
// and later take sched_runtime as the turn for ordinary threads; earlier
// kernels ignore it. No privilege is needed, and the thread's share of the
// processor stays as it was.
void AskForShortTurns() {
#if defined(__linux__) && defined(SYS_sched_setattr)
  struct {  // struct sched_attr, the kernel's first version
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
  } attr{};
  attr.size = sizeof attr;
  attr.policy = 0;  // SCHED_OTHER
  attr.nice = getpriority(PRIO_PROCESS, 0);
  attr.runtime = 100'000;  // ns, the shortest turn the kernel grants
  syscall(SYS_sched_setattr, 0, &attr, 0);
#endif
}

#if defined(QUILLON_USE_XLIB) && defined(QUILLON_HAVE_XSHM)
// Large pictures on X11 are presented off the frame thread.
std::unique_ptr<X11Presenter> g_presenter;
bool g_presenterTried = false;
bool g_xlibThreads = false;

// The presenter drives a connection of its own on its own thread while this
// one drives SDL's. Xlib guards its process-wide state (the error handlers,
// each extension's list of displays) only once XInitThreads has run, and a
// connection opened before gets no lock: so it must come before any other
// Xlib call, before SDL opens its display. libX11 1.8 (Debian 12's) calls it
// itself as it loads, and SDL's x11 driver calls it before its XOpenDisplay;
// we call it too, first, so that the presenter does not depend on either.
// Calling it again does nothing.
void InitXlibThreads() { g_xlibThreads = XInitThreads() != 0; }

void StartPresenterIfLarge() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!g_xlibThreads || driver == nullptr || std::string_view(driver) != "x11") {
    g_presenterTried = true;
    return;
  }
  int w = 0;
  int h = 0;
  SDL_GetWindowSizeInPixels(g_window, &w, &h);
  const ScaledRect r = FitFourByThree(w, h);
  // Smaller pictures are shown on time by the frame thread itself, and the
  // copy would cost more CPU than it saves (at 1920x1080 about 1 % of a
  // core). A window that grows later is asked again.
  if (static_cast<std::int64_t>(r.width) * r.height < ScalePool::kSharedFromPixels) return;
  g_presenterTried = true;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(g_window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  g_presenter = X11Presenter::Start(DisplayString(info.info.x11.display), info.info.x11.window);
}

// True when the presenter took the frame.
bool PresentOffThread(const Surface& surface) {
  if (!g_presenterTried) StartPresenterIfLarge();
  if (g_presenter == nullptr) return false;
  if (g_presenter->Submit(surface, FrameBeingPresented(), PlannedCounter())) return true;
  g_presenter.reset();  // it stopped: the frame thread presents from now on
  return false;
}
void StopPresenter() { g_presenter.reset(); }

void DrainPresenter() {
  if (g_presenter == nullptr) return;
  ShownFrame shown[16];
  while (const int n = g_presenter->TakeShown(shown, 16)) FeedPacer(shown, n);
}
#else
void DrainPresenter() {}
void InitXlibThreads() {}
bool PresentOffThread(const Surface&) { return false; }
void StopPresenter() {}
#endif

#if defined(QUILLON_USE_XLIB) && defined(QUILLON_HAVE_PRESENT)
// On X11 with the Present extension the frame thread shows its frames
// through it, each at the vblank the pacer planned, instead of SDL's put at
// whatever moment of the scan.
std::unique_ptr<X11PresentPath> g_present;
bool g_presentTried = false;
int g_presentMisses = 0;  // frames in a row without an idle buffer
// Each buffer keeps its contents, bars included (see PaintedBars).
std::array<PaintedBars, 3> g_presentBars;
unsigned g_presentSlot = 0;

PaintedBars& BarsOf(const X11PresentPath::Buffer& buffer) {
  for (PaintedBars& bars : g_presentBars) {
    if (bars.pixels == buffer.pixels && !buffer.fresh) return bars;
  }
  PaintedBars& bars = g_presentBars[g_presentSlot++ % g_presentBars.size()];
  bars = {};
  return bars;
}

void DrainPresent() {
  DrainPresenter();
  if (g_present == nullptr) return;
  ShownFrame shown[16];
  while (const int n = g_present->TakeShown(shown, 16)) FeedPacer(shown, n);
  SetServerLead(g_present->Lead());
}

void ProbePresent(std::int64_t until) {
  if (g_present != nullptr) g_present->Probe(until);
}

bool PresentThroughExtension(const Surface& surface) {
  if (!g_presentTried) {
    g_presentTried = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::string_view(driver) == "x11") {
      g_present = X11PresentPath::Create(X11Display(), X11Window());
    }
  }
  if (g_present == nullptr) return false;
  if ((SDL_GetWindowFlags(g_window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0) return true;
  int w = 0;
  int h = 0;
  SDL_GetWindowSizeInPixels(g_window, &w, &h);
  // A buffer comes back a vblank after it was shown; a server that keeps
  // all three costs a few dropped frames, then its route is left.
  X11PresentPath::Buffer* buffer = g_present->Acquire(w, h, 4);
  if (buffer == nullptr) {
    if (++g_presentMisses >= 30) g_present.reset();
    return g_present != nullptr;
  }
  g_presentMisses = 0;
  constexpr int kBytes = static_cast<int>(sizeof(std::uint32_t));
  Scale(surface, BarsOf(*buffer),
        {buffer->pixels, buffer->width, buffer->height, buffer->pitch * kBytes,
         SDL_PIXELFORMAT_XRGB8888},
        buffer->pixels, buffer->pitch);
  g_present->Show(buffer, PlannedCounter(), FrameBeingPresented());
  return true;
}

void StopPresent() { g_present.reset(); }
#else
void DrainPresent() { DrainPresenter(); }
void ProbePresent(std::int64_t) {}
bool PresentThroughExtension(const Surface&) { return false; }
void StopPresent() {}
#endif

// On X11, full screen is ours, not SDL's: a borderless window over the
// monitor, at its size for good. A bare X server (a kiosk, Xvfb) leaves full
// screen to nobody, so that is all; a window manager is asked for full
// screen before the window is mapped, and the game iconifies itself when the
// focus goes. SDL's full screen would go (and the window shrink to 640x480,
// decorated) each time the window is iconified, and come back after it was
// restored: the small window showed for up to half a second on every switch.
void CoverMonitorOnX11() {
#ifdef QUILLON_USE_XLIB
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(g_window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  SDL_Rect bounds{};
  if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(g_window), &bounds) != 0) return;
  g_x11 = info.info.x11.display;
  SDL_SetWindowFullscreen(g_window, 0);
  SDL_SetWindowBordered(g_window, SDL_FALSE);
  SDL_SetWindowPosition(g_window, bounds.x, bounds.y);
  SDL_SetWindowSize(g_window, bounds.w, bounds.h);
  // Refitted when the screen's size changes: with a window manager too, or
  // the window's fixed size hints would hold it at the old size.
  WatchScreenSize();
  if (HasWindowManager()) {
    MarkFullScreenUncomposited(g_x11, info.info.x11.window);
    g_iconifyOnFocusLoss = true;
  }
#endif
}

#ifdef QUILLON_HAVE_WAYLAND
// Shows `surface` in the presenter's next free buffer of width x height; a
// frame that finds both buffers still the compositor's is dropped, and the
// pace goes on.
// `beforeCommit`, where given, runs just before the buffer is committed.
std::array<PaintedBars, 2> g_shmBars;
void PresentToBuffers(const Surface& surface, WaylandShmPresenter& presenter, int w, int h,
                      void (*beforeCommit)() = nullptr) {
  WaylandShmPresenter::Frame frame;
  if (!presenter.Acquire(w, h, frame)) return;
  constexpr int kBytes = static_cast<int>(sizeof(std::uint32_t));
  const bool pictureOnly = Scale(surface, g_shmBars[static_cast<std::size_t>(frame.index)],
                                 {frame.pixels, frame.width, frame.height,
                                  frame.pitchPixels * kBytes, SDL_PIXELFORMAT_XRGB8888},
                                 frame.pixels, frame.pitchPixels);
  // Both buffers hold the same bars: once they are in both, only the
  // picture changes on the screen.
  const ScaledRect r = FitFourByThree(frame.width, frame.height);
  if (beforeCommit != nullptr) beforeCommit();
  if (pictureOnly) {
    presenter.Commit(frame, r.x, r.y, r.width, r.height);
  } else {
    presenter.Commit(frame, 0, 0, frame.width, frame.height);
  }
}
#endif

#ifdef QUILLON_USE_WAYLAND
// Built without our own Wayland window, SDL's Wayland window gets our
// shared-memory buffers all the same: SDL's window surface there is an
// OpenGL texture (Mesa in software on a machine with no GPU: ten times the
// CPU). SDL_FRAMEBUFFER_ACCELERATION, set by the user, leaves it to SDL, and
// so does a compositor that refuses the shared memory.
std::unique_ptr<WaylandShmPresenter> g_shm;

bool StartShmPresenter() {
  if (std::string_view(SDL_GetCurrentVideoDriver()) != "wayland" ||
      IsSet("SDL_FRAMEBUFFER_ACCELERATION")) {
    return false;
  }
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  std::string reason = "no window information";
  if (SDL_GetWindowWMInfo(g_window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_WAYLAND) {
    g_shm = WaylandShmPresenter::Start(info.info.wl.display, info.info.wl.surface, reason);
  }
  if (g_shm == nullptr) {
    Warn(reason + ": the picture goes through SDL's renderer instead");
  }
  return g_shm != nullptr;
}

// True when the frame went (or was dropped) the shared-memory way.
bool PresentShm(const Surface& surface) {
  if (g_shm == nullptr) return false;
  if ((SDL_GetWindowFlags(g_window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0) return true;
  int w = 0;
  int h = 0;
  SDL_GetWindowSizeInPixels(g_window, &w, &h);
  PresentToBuffers(surface, *g_shm, w, h);
  return true;
}
void StopShm() { g_shm.reset(); }
#else
bool StartShmPresenter() { return false; }
bool PresentShm(const Surface&) { return false; }
void StopShm() {}
#endif

#ifdef QUILLON_OWN_WAYLAND
void PresentOwnWayland(const Surface& surface) {
  int w = 0;
  int h = 0;
  // The frames shown since the last call reach the pacer before it plans
  // this one.
  wayland::Service();
  if (WaylandShmPresenter* presenter = wayland::Presenter(w, h)) {
    PresentToBuffers(surface, *presenter, w, h, wayland::BeforeCommit);
  }
}
#else
void PresentOwnWayland(const Surface&) {}
namespace wayland {
void SetTitle(const std::string&) {}
void HidePointer() {}
void PumpEvents(KeyCounter&) {}
void Service() {}
void DropPendingKeyEvents() {}
void Close() {}
}  // namespace wayland
#endif

}  // namespace

void SetTitle(std::string_view title) {
  g_title.assign(title);
  if (g_ownWayland) wayland::SetTitle(g_title);
  if (g_window != nullptr) SDL_SetWindowTitle(g_window, g_title.c_str());
}

void Open() {
  constexpr int width = Surface::kWidth;
  constexpr int height = Surface::kHeight;
  KeepStandardDescriptors();
  IgnoreBrokenPipes();
  if (!RoomToStart()) Fail("cannot open the display: out of memory");
  // SDL (2.26) makes its error message buffer at its first error; when memory
  // has run out by then, failing to make it is an error too, which makes it
  // again, until the stack runs out. So it is made now.
  SDL_ClearError();
#ifdef QUILLON_USE_XLIB
  g_opening.store(true);
#endif
  // Xlib's threads first: no Xlib call may come before it.
  InitXlibThreads();
  // Before SDL's x11 driver starts: it keeps the handler it finds, and calls
  // it from its own.
  InstallXHandlers();
  // Ctrl+C and SIGTERM end the process as usual instead of becoming SDL_QUIT.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Switching away gives the desktop back (on X11 we iconify ourselves).
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "1");
  // Closing the window is no request to quit (only the game ends the
  // program); so SDL_QUIT comes only from a display connection that broke.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");

  if (std::string reason; !StartVideo(reason)) CannotOpen(reason);
  if (g_ownWayland) {
#ifdef QUILLON_USE_XLIB
    g_opening.store(false);
#endif
    return;
  }
  ChooseWindowFramebuffer();
  // The desktop's own mode: the picture is scaled, the monitor never switches.
  g_window = SDL_CreateWindow(g_title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                              width, height, SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_HIDDEN);
  if (g_window == nullptr) CannotOpen(SDL_GetError());
  CoverMonitorOnX11();
  SDL_ShowWindow(g_window);
  // A driver with no framebuffer and no renderer to stand in would show
  // nothing at all, for ever: better to say so.
  if (!StartShmPresenter() && SDL_GetWindowSurface(g_window) == nullptr) {
    const std::string error = SDL_GetError();
    CannotOpen(std::string("no window surface on ") + SDL_GetCurrentVideoDriver() +
               (error.empty() ? std::string() : ": " + error));
  }
  // Only key presses matter; keep the rest out of the queue.
  SDL_StopTextInput();
  for (Uint32 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL,
                      SDL_TEXTINPUT, SDL_TEXTEDITING}) {
    SDL_EventState(type, SDL_IGNORE);
  }
#ifdef QUILLON_USE_XLIB
  g_keyboard.SetX11(X11Display() != nullptr);
  if (X11Display() != nullptr) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  g_xWindow = X11Window();
  g_opening.store(false);
#endif
  FailOnXError();
}

void HidePointer() {
  if (g_ownWayland) {
    wayland::HidePointer();
  } else {
    SDL_ShowCursor(SDL_DISABLE);
  }
}

void Present(const Surface& surface) {
  if (g_ownWayland) {
    static const bool prepared = (AskForShortTurns(), true);
    (void)prepared;
    PresentOwnWayland(surface);
    return;
  }
  if (g_window == nullptr) return;
  // Once, on the thread that draws and presents the frames.
  static const bool prepared = (SDL_AddEventWatch(WatchWindow, nullptr), AskForShortTurns(), true);
  (void)prepared;
  FailOnXError();
  RefitToScreen();
  DrainPresent();
  if (PresentShm(surface) || PresentOffThread(surface) || PresentThroughExtension(surface)) return;
  PresentNow(surface, g_windowBars, g_windowBarsSeen);
}

void PumpEvents(KeyCounter& keys) {
  if (g_ownWayland) {
    wayland::PumpEvents(keys);
    return;
  }
  SDL_PumpEvents();
  FailOnXError();
  SDL_Event events[64];
  for (;;) {
    const int n = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (n <= 0) break;
    for (int i = 0; i < n; ++i) {
      const SDL_Event& e = events[i];
      switch (e.type) {
        case SDL_KEYDOWN:
          g_keyboard.KeyDown(e.key.keysym, e.key.repeat != 0, keys);
          break;
        case SDL_KEYUP:
          g_keyboard.KeyUp(e.key.keysym, keys);
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            g_keyboard.FocusLost(keys);
          } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            g_keyboard.FocusGained(keys);
          } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            // A new window surface: paint its bars, whatever address it got.
            g_windowBars = {};
          }
          break;
        case SDL_SYSWMEVENT:
          if (e.syswm.msg != nullptr) g_keyboard.SystemEvent(*e.syswm.msg, keys);
          break;
        case SDL_QUIT:
          // The compositor went away (Xlib ends the process itself when the X
          // server does): nothing can be shown any more.
          Fail("lost the connection to the display");
        default:
          // Close requests included: only the game ends the program.
          break;
      }
    }
  }
}

void DropPendingKeyEvents() {
  if (g_ownWayland) {
    wayland::DropPendingKeyEvents();
    return;
  }
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
}

std::int64_t MonotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

void SleepUntil(std::int64_t deadline) {
  // Answer the window system (pings, exposure) once per frame even when the
  // game polls no keys; the events stay queued for PumpEvents.
  if (g_ownWayland) wayland::Service();
  if (g_window != nullptr) SDL_PumpEvents();
  FailOnXError();
  DrainPresent();
  if (deadline <= 0) return;
  ProbePresent(deadline);
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(deadline / kNanosPerSecond);
  ts.tv_nsec = static_cast<long>(deadline % kNanosPerSecond);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

std::int64_t WallClockMillis() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

void Exit(int status) {
  // The last picture is shown (or dropped) before the window goes.
  StopPresenter();
  StopPresent();
  StopShm();
  wayland::Close();
  // Gives the desktop back before the process goes.
  SDL_Quit();
  std::exit(status);
}

void Fail(std::string_view reason) {
  Warn(reason);
  Exit(1);
}

void Warn(std::string_view message) {
  SayOnStandardError(message);
}

}  // namespace framework::backend
