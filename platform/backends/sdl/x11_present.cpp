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
#include <cmath>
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
    // A server that counts the vblank planned already shows the frame at
    // once (asynchronously: not at the vblank after, as a passed target
    // means otherwise), as that vblank.
    const bool early = Lead() > 0;
    if (early) delay_ = 0;
    const std::int64_t target = targetMsc >= 0 ? targetMsc + delay_ : 0;
    frames_[serial % frames_.size()] = {serial, frame, targetMsc >= 0 ? target : -1};
    xcb_present_pixmap(connection_, static_cast<xcb_window_t>(window_),
                       static_cast<xcb_pixmap_t>(p->pixmap), serial, 0, 0, 0, 0, 0, 0, 0,
                       early ? XCB_PRESENT_OPTION_ASYNC : 0, static_cast<std::uint64_t>(target), 0,
                       0, 0, nullptr);
    // The vblanks for the pacer: the one after the frame's, whatever the
    // frame does (one shown at once gives the time it was copied, not a
    // vblank's). A divisor of 1: the first vblank the server has not counted.
    AskVblank(targetMsc >= 0 ? target + 1 : 0, 1, kVblankSerial);
    xcb_flush(connection_);
  }

  void Probe(std::int64_t until) override {
    const double period = Period();
    if (period <= 0) return;
    const std::int64_t now = NowNanos();
    // At 3/8 to 9/16 of a period before it in turn: a lead found short
    // would have the pacer take a late frame for the vblank before the one
    // the server showed it at; one found long costs only that a frame
    // handed over very early waits for its vblank.
    const auto ahead =
        static_cast<std::int64_t>(period * static_cast<double>(6 + probes_++ % 4) / 16);
    // The next vblank more than that ahead, from the newest one told.
    const double k = std::floor(static_cast<double>(now + ahead - lastVblank_.time) / period) + 1;
    const std::int64_t at = lastVblank_.time + std::llround(k * period) - ahead;
    if (at >= until - 500'000) return;
    const timespec ts{static_cast<time_t>(at / 1'000'000'000),
                      static_cast<long>(at % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
    AskVblank(0, 0, kProbeSerial);
    xcb_flush(connection_);
  }

  std::int64_t Lead() const override {
    const double period = Period();
    if (period <= 0) return 0;
    std::int64_t most = 0;
    for (std::int64_t lead : leads_) most = std::max(most, lead);
    // A count moving at the vblank gives none; the stamps wobble by a
    // millisecond or two.
    return most >= static_cast<std::int64_t>(period / 4) ? most : 0;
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

  static constexpr std::uint32_t kVblankSerial = 1;
  static constexpr std::uint32_t kProbeSerial = 2;

  void AskVblank(std::int64_t msc, std::int64_t divisor, std::uint32_t serial) {
    asked_[serial] = NowNanos();
    xcb_present_notify_msc(connection_, static_cast<xcb_window_t>(window_), serial,
                           static_cast<std::uint64_t>(msc), static_cast<std::uint64_t>(divisor), 0);
  }

  // From the last 64 vblanks told since a gap; until 8 have been counted
  // after one, the period from before it (a stopped process leaves the
  // refresh as it was; another refresh is measured again soon enough).
  double Period() const {
    const std::size_t n = std::min(measured_, vblanks_.size());
    if (n < 2) return periodBeforeGap_;
    const VblankTold& first = vblanks_[(vblankAt_ - (n - 1)) % vblanks_.size()];
    const VblankTold& last = vblanks_[vblankAt_ % vblanks_.size()];
    if (last.msc - first.msc < 8) return periodBeforeGap_;
    return static_cast<double>(last.time - first.time) / static_cast<double>(last.msc - first.msc);
  }

  void Told(const xcb_present_complete_notify_event_t& done) {
    const std::int64_t time = static_cast<std::int64_t>(done.ust) * 1000;
    const auto msc = static_cast<std::int64_t>(done.msc);
    const std::int64_t now = NowNanos();
    if (done.ust == 0 || time > now + 1'000'000 || time < now - 1'000'000'000) return;
    const std::uint32_t serial = done.serial == kProbeSerial ? kProbeSerial : kVblankSerial;
    if (serial == kProbeSerial) {
      // How far ahead of that vblank's time the server counted it (a count
      // not ahead gives a negative lead).
      const double period = Period();
      if (period > 0) {
        leads_[leadAt_++ % leads_.size()] =
            lastVblank_.time + std::llround(static_cast<double>(msc - lastVblank_.msc) * period) -
            time;
      }
      return;
    }
    // One told at once, or not after the last, is no vblank's.
    if (time - asked_[kVblankSerial] < 1'000'000) return;
    // Where the count moves at the vblank, the frames' own completions feed
    // the pacer (they are the vblanks'); these only measure the period.
    Measured(time, msc, Lead() > 0);
  }

  void Measured(std::int64_t time, std::int64_t msc, bool feed) {
    if (msc <= lastVblank_.msc) return;
    // A gap (a stopped process, another refresh): measured afresh.
    if (lastVblank_.time != 0 && msc - lastVblank_.msc > 4) {
      periodBeforeGap_ = Period();
      measured_ = 0;
    }
    lastVblank_ = {time, msc};
    vblanks_[++vblankAt_ % vblanks_.size()] = lastVblank_;
    ++measured_;
    if (feed) Store({0, time, msc, true});
  }

  void Store(const ShownFrame& shown) {
    // A reader that fell behind loses the oldest.
    if (stored_ - taken_ == shown_.size()) ++taken_;
    shown_[stored_ % shown_.size()] = shown;
    ++stored_;
  }

  void Complete(const xcb_present_complete_notify_event_t& done) {
    if (done.kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC) {
      Told(done);
      return;
    }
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
    // A frame shown at once gives the moment it was copied, not a vblank.
    const bool early = Lead() > 0;
    if (!early) Measured(time, static_cast<std::int64_t>(done.msc), false);
    Store({ours ? f.frame : 0, time, static_cast<std::int64_t>(done.msc), !early});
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
  struct VblankTold {
    std::int64_t time = 0;
    std::int64_t msc = -1;
  };
  VblankTold lastVblank_;
  std::array<VblankTold, 64> vblanks_{};
  std::size_t vblankAt_ = 0;
  std::size_t measured_ = 0;             // vblanks in vblanks_ since the last gap
  double periodBeforeGap_ = 0;           // Period() when the last gap came
  std::array<std::int64_t, 3> asked_{};  // when each kind was last asked for
  std::array<std::int64_t, 64> leads_{};
  std::size_t leadAt_ = 0;
  unsigned probes_ = 0;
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
