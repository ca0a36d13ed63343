#include "backends/sdl/x11_presenter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "backends/sdl/x11_desktop.h"
#include "core/scale.h"
#ifdef QUILLON_HAVE_PRESENT
#include "backends/sdl/x11_present.h"
#endif

namespace framework {
namespace {

// A shared-memory image the size of the window.
struct ShmImage {
  XImage* image = nullptr;
  XShmSegmentInfo segment{};

  bool Create(Display* display, Visual* visual, int depth, int width, int height) {
    image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                            &segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image == nullptr) return false;
    if (image->bits_per_pixel != 32) return Fail();
    segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height,
                           IPC_CREAT | 0600);
    if (segment.shmid < 0) return Fail();
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
      segment.shmaddr = image->data = nullptr;
      shmctl(segment.shmid, IPC_RMID, nullptr);
      return Fail();
    }
    segment.readOnly = False;
    const bool attached = XShmAttach(display, &segment) != 0;
    XSync(display, False);
    // Gone from the system once both sides let go, even if we crash.
    shmctl(segment.shmid, IPC_RMID, nullptr);
    if (!attached) {
      shmdt(segment.shmaddr);
      return Fail();
    }
    return true;
  }
  void Destroy(Display* display) {
    if (image == nullptr) return;
    XShmDetach(display, &segment);
    XSync(display, False);
    shmdt(segment.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    image = nullptr;
  }
  bool Fail() {
    XDestroyImage(image);
    image = nullptr;
    return false;
  }
};

#ifdef QUILLON_HAVE_PRESENT
using PresentRoute = X11PresentPath;
#else
struct PresentRoute {};
#endif

class ShmPresenter final : public X11Presenter {
 public:
  ShmPresenter(Display* display, Window window, const XWindowAttributes& attributes, int wakeFd,
               std::unique_ptr<PresentRoute> present)
      : display_(display),
        window_(window),
        visual_(attributes.visual),
        depth_(attributes.depth),
        width_(attributes.width),
        height_(attributes.height),
        mapped_(attributes.map_state != IsUnmapped),
        gc_(XCreateGC(display, window, 0, nullptr)),
        wakeFd_(wakeFd),
        present_(std::move(present)),
        thread_([this] { Run(); }) {}

  ~ShmPresenter() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    Wake();
    // An X error ends the process from whichever thread met it.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
      return;
    }
    thread_.join();
    close(wakeFd_);
    present_.reset();
    image_.Destroy(display_);
    XFreeGC(display_, gc_);
    XCloseDisplay(display_);
  }

  bool Submit(const Surface& surface, std::int64_t frame, std::int64_t targetMsc) override {
    if (stopped_.load(std::memory_order_relaxed)) return false;
    // back_ is this thread's alone: only this thread exchanges it, under the
    // lock, so it reads the pointer and fills the copy without one.
    *back_ = surface;
    OrderOf(back_) = {frame, targetMsc};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::swap(back_, waiting_);
      fresh_ = true;
    }
    Wake();
    return true;
  }

  int TakeShown(ShownFrame* out, int max) override {
    std::lock_guard<std::mutex> lock(shownMutex_);
    int n = 0;
    while (n < max && taken_ != stored_) out[n++] = shown_[taken_++ % shown_.size()];
    return n;
  }

 private:
  // Which frame a copy holds and the vblank it is for.
  struct Order {
    std::int64_t frame = 0;
    std::int64_t targetMsc = -1;
  };
  Order& OrderOf(const Surface* copy) {
    return orders_[static_cast<std::size_t>(copy - copies_.data())];
  }

  // What the server reported, kept for the frame thread; the oldest go when
  // it does not come for them (a stalled game).
  void KeepShown() {
#ifdef QUILLON_HAVE_PRESENT
    if (present_ == nullptr) return;
    ShownFrame shown[16];
    while (const int n = present_->TakeShown(shown, 16)) {
      std::lock_guard<std::mutex> lock(shownMutex_);
      for (int i = 0; i < n; ++i) {
        if (stored_ - taken_ == shown_.size()) ++taken_;
        shown_[stored_++ % shown_.size()] = shown[i];
      }
    }
#endif
  }

  // An eventfd counts up, so a wake-up that comes before the presenter
  // sleeps is not lost.
  void Wake() const {
    const std::uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof one) < 0) {
      // Only a full counter refuses, and then a wake-up is pending anyway.
    }
  }

  void Run() {
    // Named for the tests and for whoever looks at the process's threads.
    pthread_setname_np(pthread_self(), "presenter");
    for (;;) {
      bool fresh = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return;
        if (fresh_) {
          // The frame thread filled *waiting_ before its unlock, which this
          // lock follows; shown_, the presenter's alone, is read without it.
          std::swap(showing_, waiting_);
          fresh_ = false;
          fresh = true;
        }
      }
      // A repaint of the last frame is no frame of the game's.
      if (!fresh) OrderOf(showing_).frame = 0;
      if (!fresh) {
        TakeEvents();
        // The window lost its contents (covered, mapped again, resized):
        // the last frame again, without waiting for a new one, which a
        // stalled frame thread may never send.
        if (!shownOnce_ || barsPainted_ || !mapped_ || width_ <= 0 || height_ <= 0) {
          WaitForNews();
          continue;
        }
      }
      if (!Show(*showing_)) {
        // Relaxed: the flag carries no data. The frame thread then destroys
        // the presenter, and the join there orders everything this thread
        // did before its cleanup; a frame submitted meanwhile is dropped.
        stopped_.store(true, std::memory_order_relaxed);
        return;
      }
      shownOnce_ = true;
    }
  }

  // Sleeps until a frame comes, the presenter is stopped, or the X server
  // says something of the window.
  void WaitForNews() {
    // Xlib may hold events read already: those are news too.
    if (XPending(display_) > 0) return;
    std::array<pollfd, 2> fds{{{wakeFd_, POLLIN, 0}, {ConnectionNumber(display_), POLLIN, 0}}};
    if (poll(fds.data(), fds.size(), -1) > 0 && (fds[0].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      if (read(wakeFd_, &count, sizeof count) < 0) {
        // Nonblocking: nothing to read is no fault.
      }
    }
  }

  // The window's news since the last frame: its size, whether it is mapped,
  // whether the server lost its contents; and what Present reported.
  void TakeEvents() {
    KeepShown();
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      switch (event.type) {
        case ConfigureNotify:
          if (event.xconfigure.width != width_ || event.xconfigure.height != height_) {
            width_ = event.xconfigure.width;
            height_ = event.xconfigure.height;
            barsPainted_ = false;
          }
          break;
        case Expose:
          barsPainted_ = false;
          break;
        case MapNotify:
          mapped_ = true;
          barsPainted_ = false;
          break;
        case UnmapNotify:
          mapped_ = false;
          break;
        default:
          break;
      }
    }
    KeepShown();
  }

#ifdef QUILLON_HAVE_PRESENT
  // Through the Present extension, into an idle pixmap of its own: each
  // keeps its bars, like the image.
  bool ShowPresented(const Surface& surface) {
    // A server that keeps every pixmap for long is left for the image.
    X11PresentPath::Buffer* buffer = present_->Acquire(width_, height_, 20);
    if (buffer == nullptr) {
      if (++presentMisses_ >= 30) present_.reset();
      return true;
    }
    presentMisses_ = 0;
    auto slot = std::find(barsOf_.begin(), barsOf_.end(), buffer->pixels);
    if (buffer->fresh || slot == barsOf_.end()) {
      ScaleNearest(surface, buffer->pixels, buffer->width, buffer->height, buffer->pitch);
      barsOf_[nextBars_++ % barsOf_.size()] = buffer->pixels;
    } else {
      ScaleNearestPicture(surface, buffer->pixels, buffer->width, buffer->height, buffer->pitch);
    }
    const Order& order = OrderOf(&surface);
    present_->Show(buffer, order.targetMsc, order.frame);
    barsPainted_ = true;
    KeepShown();
    return true;
  }
#endif

  bool Show(const Surface& surface) {
    TakeEvents();
    if (!mapped_ || width_ <= 0 || height_ <= 0) return true;  // minimised: nothing to show
#ifdef QUILLON_HAVE_PRESENT
    if (present_ != nullptr) return ShowPresented(surface);
#endif
    if (image_.image == nullptr || image_.image->width != width_ ||
        image_.image->height != height_) {
      image_.Destroy(display_);
      if (!image_.Create(display_, visual_, depth_, width_, height_)) return false;
      barsPainted_ = false;
    }
    auto* pixels = reinterpret_cast<std::uint32_t*>(image_.image->data);
    const int pitch = image_.image->bytes_per_line / 4;
    const ScaledRect r = FitFourByThree(width_, height_);
    if (barsPainted_ && !compositor_.Running(display_)) {
      ScaleNearestPicture(surface, pixels, width_, height_, pitch);
      XShmPutImage(display_, window_, gc_, image_.image, r.x, r.y, r.x, r.y,
                   static_cast<unsigned>(r.width), static_cast<unsigned>(r.height), False);
    } else if (barsPainted_) {
      // A compositing manager: the whole window each frame (x11_desktop.h).
      ScaleNearestPicture(surface, pixels, width_, height_, pitch);
      XShmPutImage(display_, window_, gc_, image_.image, 0, 0, 0, 0, static_cast<unsigned>(width_),
                   static_cast<unsigned>(height_), False);
    } else {
      ScaleNearest(surface, pixels, width_, height_, pitch);
      XShmPutImage(display_, window_, gc_, image_.image, 0, 0, 0, 0, static_cast<unsigned>(width_),
                   static_cast<unsigned>(height_), False);
      barsPainted_ = true;
    }
    // The server reads the image meanwhile: it must be done before the
    // next frame is written into it.
    XSync(display_, False);
    return true;
  }

  Display* const display_;
  const Window window_;
  Visual* const visual_;
  const int depth_;
  int width_;
  int height_;
  bool mapped_;
  bool barsPainted_ = false;
  CompositorWatch compositor_;
  GC gc_;
  ShmImage image_;
  bool shownOnce_ = false;  // *shown_ holds a frame
  const int wakeFd_;        // counts the frame thread's calls for the presenter

  // Three copies change hands by swapping pointers under mutex_: each copy
  // is written by one thread at a time, and the lock's release and acquire
  // carry its pixels from the frame thread to the presenter.
  std::array<Surface, 3> copies_;
  Surface* back_ = &copies_[0];     // the frame thread's
  Surface* waiting_ = &copies_[1];  // the newest, under mutex_
  Surface* showing_ = &copies_[2];  // the presenter's
  std::array<Order, 3> orders_;     // of each copy, with it
  std::mutex mutex_;
  bool fresh_ = false;  // waiting_ holds a frame not yet shown; under mutex_
  bool stop_ = false;   // under mutex_
  // Set by the presenter when it can show no more (the image could not be
  // made); the frame thread then presents through SDL.
  std::atomic<bool> stopped_{false};
  // Present's route, the presenter's alone; nullptr without the extension.
  std::unique_ptr<PresentRoute> present_;
  int presentMisses_ = 0;                // frames in a row without an idle pixmap
  std::array<const void*, 3> barsOf_{};  // pixmaps whose bars are painted
  unsigned nextBars_ = 0;
  // The server's reports, for the frame thread.
  std::mutex shownMutex_;
  std::array<ShownFrame, 64> shown_{};  // under shownMutex_
  std::size_t stored_ = 0;              // under shownMutex_
  std::size_t taken_ = 0;               // under shownMutex_
  std::thread thread_;                  // last: starts once the rest is ready
};

}  // namespace

namespace {

bool g_attachFailed = false;
int NoteAttachError(Display* /*unused*/, XErrorEvent* /*unused*/) {
  g_attachFailed = true;
  return 0;
}

// Whether the server can attach our shared memory: not when it runs in
// another IPC namespace (a container) or on another machine, and there an
// unhandled X error would end the process. Runs on the thread that drives
// SDL, as X error handlers are the whole process's.
bool CanAttach(Display* display, Visual* visual, int depth) {
  ShmImage probe;
  g_attachFailed = false;
  XErrorHandler previous = XSetErrorHandler(NoteAttachError);
  const bool created = probe.Create(display, visual, depth, 1, 1);
  XSync(display, False);
  const bool attached = created && !g_attachFailed;
  // Still under our handler: a server that refused the segment answers the
  // detach with BadShmSeg, and Xlib's own handler would end the process.
  if (created) probe.Destroy(display);
  XSetErrorHandler(previous);
  return attached;
}

}  // namespace

std::unique_ptr<X11Presenter> X11Presenter::Start(const char* name, unsigned long window) {
  // Shared memory only reaches a server on this machine.
  if (name == nullptr || (name[0] != ':' && std::strncmp(name, "unix:", 5) != 0)) return nullptr;
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return nullptr;
  // Events first: a resize between the two calls is not missed.
  XSelectInput(display, window, StructureNotifyMask | ExposureMask);
  int major = 0;
  int minor = 0;
  Bool pixmaps = False;
  XWindowAttributes attributes{};
  const bool usable =
      XShmQueryVersion(display, &major, &minor, &pixmaps) != 0 &&
      XGetWindowAttributes(display, window, &attributes) != 0 && attributes.depth == 24 &&
      attributes.visual->red_mask == 0xFF0000 && attributes.visual->green_mask == 0xFF00 &&
      attributes.visual->blue_mask == 0xFF && CanAttach(display, attributes.visual, 24);
  const int wakeFd = usable ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
  if (wakeFd < 0) {
    XCloseDisplay(display);
    return nullptr;
  }
  std::unique_ptr<PresentRoute> present;
#ifdef QUILLON_HAVE_PRESENT
  // Its own connection, used on its thread alone from now on.
  present = X11PresentPath::Create(display, window);
#endif
  // No thread (no room for its stack) or no copies: the frame thread presents.
  try {
    return std::make_unique<ShmPresenter>(display, window, attributes, wakeFd, std::move(present));
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  close(wakeFd);
  XCloseDisplay(display);
  return nullptr;
}

}  // namespace framework
