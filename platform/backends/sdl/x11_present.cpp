#include "backends/sdl/x11_present.h"

#include <X11/Xlib-xcb.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <xcb/present.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace framework {
namespace {

std::int64_t NowNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A pixmap whose pixels are shared memory of ours.
struct ShmPixmap {
  Pixmap pixmap = 0;
  XShmSegmentInfo segment{};
  X11PresentPath::Buffer buffer;
  bool busy = false;  // presented, the server not done with it

  bool Create(Display* display, Drawable window, int width, int height) {
    const std::size_t bytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment.shmid < 0) return false;
    segment.shmaddr = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
      segment.shmaddr = nullptr;
      shmctl(segment.shmid, IPC_RMID, nullptr);
      return false;
    }
    segment.readOnly = False;  // a pixmap is drawable: the server refuses a read-only one
    const bool attached = XShmAttach(display, &segment) != 0;
    XSync(display, False);
    // Gone from the system once both sides let go, even if we crash.
    shmctl(segment.shmid, IPC_RMID, nullptr);
    if (!attached) {
      shmdt(segment.shmaddr);
      segment.shmaddr = nullptr;
      return false;
    }
    pixmap = XShmCreatePixmap(display, window, segment.shmaddr, &segment,
                              static_cast<unsigned>(width), static_cast<unsigned>(height), 24);
    buffer = {reinterpret_cast<std::uint32_t*>(segment.shmaddr), width, height, width, true};
    busy = false;
    return pixmap != 0;
  }
  void Destroy(Display* display) {
    if (segment.shmaddr == nullptr) return;
    // The server keeps the segment while a pixmap of it is still in use.
    if (pixmap != 0) XFreePixmap(display, pixmap);
    XShmDetach(display, &segment);
    XSync(display, False);
    shmdt(segment.shmaddr);
    segment.shmaddr = nullptr;
    pixmap = 0;
    buffer = {};
    busy = false;
  }
};

bool g_probeFailed = false;
int NoteProbeError(Display* /*unused*/, XErrorEvent* /*unused*/) {
  g_probeFailed = true;
  return 0;
}

class PresentPath final : public X11PresentPath {
 public:
  PresentPath(Display* display, Window window, xcb_special_event_t* events, std::uint32_t eventId)
      : display_(display),
        connection_(XGetXCBConnection(display)),
        window_(window),
        events_(events),
        eventId_(eventId) {}

  ~PresentPath() override {
    xcb_present_select_input(connection_, eventId_, static_cast<xcb_window_t>(window_), 0);
    for (ShmPixmap& p : pixmaps_) p.Destroy(display_);
    xcb_unregister_for_special_event(connection_, events_);
  }

  Buffer* Acquire(int width, int height, int waitMillis) override {
    if (width <= 0 || height <= 0) return nullptr;
    const std::int64_t giveUp = NowNanos() + static_cast<std::int64_t>(waitMillis) * 1'000'000;
    for (;;) {
      Read();
      for (ShmPixmap& p : pixmaps_) {
        if (p.busy) continue;
        if (p.buffer.width != width || p.buffer.height != height) {
          p.Destroy(display_);
          if (!p.Create(display_, window_, width, height)) {
            p.Destroy(display_);
            return nullptr;
          }
        }
        return &p.buffer;
      }
      const std::int64_t left = giveUp - NowNanos();
      if (left <= 0) return nullptr;
      // Xlib may have read our events into xcb's queue already: short waits.
      pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::min<std::int64_t>(left / 1'000'000 + 1, 2)));
    }
  }

  void Show(Buffer* buffer, std::int64_t targetMsc, std::int64_t frame) override {
    ShmPixmap* p = nullptr;
    for (ShmPixmap& each : pixmaps_) {
      if (&each.buffer == buffer) p = &each;
    }
    if (p == nullptr) return;
    p->buffer.fresh = false;
    p->busy = true;
    const std::uint32_t serial = ++serial_;
    const std::int64_t target = targetMsc >= 0 ? targetMsc + delay_ : 0;
    frames_[serial % frames_.size()] = {serial, frame, targetMsc >= 0 ? target : -1};
    // Without a divisor a target that has passed means the next vblank.
    xcb_present_pixmap(connection_, static_cast<xcb_window_t>(window_),
                       static_cast<xcb_pixmap_t>(p->pixmap), serial, 0, 0, 0, 0, 0, 0, 0, 0,
                       static_cast<std::uint64_t>(target), 0, 0, 0, nullptr);
    xcb_flush(connection_);
  }

  int TakeShown(ShownFrame* out, int max) override {
    Read();
    int n = 0;
    while (n < max && taken_ != stored_) {
      out[n++] = shown_[taken_ % shown_.size()];
      ++taken_;
    }
    return n;
  }

 private:
  // Takes every event the server sent us.
  void Read() {
    while (xcb_generic_event_t* event = xcb_poll_for_special_event(connection_, events_)) {
      const auto* generic = reinterpret_cast<const xcb_present_generic_event_t*>(event);
      if (generic->evtype == XCB_PRESENT_EVENT_IDLE_NOTIFY) {
        const auto* idle = reinterpret_cast<const xcb_present_idle_notify_event_t*>(event);
        for (ShmPixmap& p : pixmaps_) {
          if (p.pixmap == idle->pixmap) p.busy = false;
        }
      } else if (generic->evtype == XCB_PRESENT_EVENT_COMPLETE_NOTIFY) {
        Complete(*reinterpret_cast<const xcb_present_complete_notify_event_t*>(event));
      }
      std::free(event);
    }
  }

  void Complete(const xcb_present_complete_notify_event_t& done) {
    if (done.kind != XCB_PRESENT_COMPLETE_KIND_PIXMAP) return;
    const FrameOf& f = frames_[done.serial % frames_.size()];
    const bool ours = f.serial == done.serial;
    // Frames that come too late for the vblank planned each take the next
    // one, the one planned for the frame after, which then skips the late
    // one: a frame held twice, one never shown. Once it happens, every frame
    // is asked for a vblank later. (Xvfb takes a frame for a vblank only
    // until half a period before it, rounding its clock to the nearest.)
    if (ours && f.target >= 0 && static_cast<std::int64_t>(done.msc) > f.target) delay_ = 1;
    // A skipped frame names the vblank the later one is shown at: that one
    // reports it.
    if (done.mode == XCB_PRESENT_COMPLETE_MODE_SKIP) return;
    // ust is CLOCK_MONOTONIC in microseconds on Linux servers; a server on
    // another clock (another machine) gives no vblank times we can use.
    const std::int64_t time = static_cast<std::int64_t>(done.ust) * 1000;
    const std::int64_t now = NowNanos();
    if (done.ust == 0 || time > now + 1'000'000 || time < now - 1'000'000'000) return;
    // A reader that fell behind loses the oldest.
    if (stored_ - taken_ == shown_.size()) ++taken_;
    shown_[stored_ % shown_.size()] = {ours ? f.frame : 0, time,
                                       static_cast<std::int64_t>(done.msc)};
    ++stored_;
  }

  Display* const display_;
  xcb_connection_t* const connection_;
  const Window window_;
  xcb_special_event_t* const events_;
  const std::uint32_t eventId_;
  std::array<ShmPixmap, 3> pixmaps_;
  std::uint32_t serial_ = 0;
  struct FrameOf {
    std::uint32_t serial = 0;
    std::int64_t frame = 0;
    std::int64_t target = -1;  // the msc asked for
  };
  std::int64_t delay_ = 0;  // vblanks added to the pacer's plan
  std::array<FrameOf, 8> frames_{};
  std::array<ShownFrame, 64> shown_{};
  std::size_t stored_ = 0;
  std::size_t taken_ = 0;
};

}  // namespace

std::unique_ptr<X11PresentPath> X11PresentPath::Create(Display* display, unsigned long window) {
  if (display == nullptr || window == 0) return nullptr;
  xcb_connection_t* connection = XGetXCBConnection(display);
  const xcb_query_extension_reply_t* present = xcb_get_extension_data(connection, &xcb_present_id);
  if (present == nullptr || present->present == 0) return nullptr;
  xcb_present_query_version_reply_t* version = xcb_present_query_version_reply(
      connection, xcb_present_query_version(connection, 1, 0), nullptr);
  if (version == nullptr) return nullptr;
  std::free(version);
  int major = 0;
  int minor = 0;
  Bool pixmaps = False;
  XWindowAttributes attributes{};
  if (XShmQueryVersion(display, &major, &minor, &pixmaps) == 0 || pixmaps == False ||
      XShmPixmapFormat(display) != ZPixmap ||
      XGetWindowAttributes(display, window, &attributes) == 0 || attributes.depth != 24 ||
      attributes.visual->red_mask != 0xFF0000 || attributes.visual->green_mask != 0xFF00 ||
      attributes.visual->blue_mask != 0xFF) {
    return nullptr;
  }
  // The server may refuse our memory (another IPC namespace): a pixmap of
  // it tried first, under a handler of our own, as errors end the game.
  g_probeFailed = false;
  XErrorHandler previous = XSetErrorHandler(NoteProbeError);
  ShmPixmap probe;
  const bool created = probe.Create(display, window, 1, 1);
  XSync(display, False);
  const bool usable = created && !g_probeFailed;
  probe.Destroy(display);
  XSetErrorHandler(previous);
  if (!usable) return nullptr;
  const std::uint32_t eventId = xcb_generate_id(connection);
  xcb_special_event_t* events =
      xcb_register_for_special_xge(connection, &xcb_present_id, eventId, nullptr);
  if (events == nullptr) return nullptr;
  xcb_present_select_input(
      connection, eventId, static_cast<xcb_window_t>(window),
      XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY | XCB_PRESENT_EVENT_MASK_IDLE_NOTIFY);
  xcb_flush(connection);
  return std::make_unique<PresentPath>(display, window, events, eventId);
}

}  // namespace framework
