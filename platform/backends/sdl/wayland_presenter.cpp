#include "backends/sdl/wayland_presenter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace framework {
namespace {

// Registry listeners: `data` is what the caller looks for.
struct SeatSearch {
  bool seat = false;
};
void OnSeatGlobal(void* data, wl_registry* /*registry*/, std::uint32_t /*name*/,
                  const char* interface, std::uint32_t /*version*/) {
  if (std::string_view(interface) == wl_seat_interface.name)
    static_cast<SeatSearch*>(data)->seat = true;
}
void OnGlobalRemove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}
const wl_registry_listener kSeatListener{OnSeatGlobal, OnGlobalRemove};

struct ShmSearch {
  wl_registry* registry = nullptr;
  wl_shm* shm = nullptr;
};
void OnShmGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                 std::uint32_t /*version*/) {
  auto* search = static_cast<ShmSearch*>(data);
  if (search->shm == nullptr && std::string_view(interface) == wl_shm_interface.name) {
    search->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  }
}
const wl_registry_listener kShmListener{OnShmGlobal, OnGlobalRemove};

// Shared memory the compositor can map: a memfd, sealed against shrinking.
int SharedMemory(std::size_t bytes) {
  const int fd = memfd_create("quillon-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK);
  return fd;
}

class ShmPresenter final : public WaylandShmPresenter {
 public:
  ShmPresenter(wl_display* display, wl_surface* surface, wl_event_queue* queue, wl_display* wrapper,
               wl_registry* registry, wl_shm* shm)
      : display_(display),
        surface_(surface),
        queue_(queue),
        wrapper_(wrapper),
        registry_(registry),
        shm_(shm) {}

  ~ShmPresenter() override {
    // The surface is SDL's and outlives us only until SDL_Quit: leave it
    // without a buffer rather than with one that is gone.
    if (buffers_[0].buffer != nullptr) {
      wl_surface_attach(surface_, nullptr, 0, 0);
      wl_surface_commit(surface_);
    }
    Release();
    wl_shm_destroy(shm_);
    wl_registry_destroy(registry_);
    wl_proxy_wrapper_destroy(wrapper_);
    wl_display_flush(display_);
    wl_event_queue_destroy(queue_);
  }

  bool Acquire(int width, int height, Frame& frame) override {
    if (width <= 0 || height <= 0) return false;
    TakeEvents();
    if (width != width_ || height != height_) {
      Release();
      if (!Make(width, height)) return false;
    }
    for (int i = 0; i < kBuffers; ++i) {
      Buffer& b = buffers_[static_cast<std::size_t>(i)];
      if (b.busy) continue;
      frame = {b.pixels, width_, height_, width_, i};
      return true;
    }
    return false;
  }

  void Commit(const Frame& frame, int x, int y, int width, int height) override {
    Buffer& b = buffers_[static_cast<std::size_t>(frame.index)];
    wl_surface_attach(surface_, b.buffer, 0, 0);
    // Buffer coordinates where the compositor knows them (wl_surface 4);
    // SDL leaves the buffer scale at 1 without SDL_WINDOW_ALLOW_HIGHDPI, so
    // surface coordinates are the same.
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >= 4) {
      wl_surface_damage_buffer(surface_, x, y, width, height);
    } else {
      wl_surface_damage(surface_, x, y, width, height);
    }
    wl_surface_commit(surface_);
    b.busy = true;
    wl_display_flush(display_);
  }

 private:
  static constexpr int kBuffers = 2;
  struct Buffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
    bool busy = false;
  };

  static void OnRelease(void* data, wl_buffer* /*buffer*/) {
    static_cast<Buffer*>(data)->busy = false;
  }
  static constexpr wl_buffer_listener kReleaseListener{OnRelease};

  // Reads what the compositor sent without waiting (SDL reads the socket too,
  // when it pumps its events) and runs our listeners.
  void TakeEvents() {
    while (wl_display_prepare_read_queue(display_, queue_) != 0) {
      wl_display_dispatch_queue_pending(display_, queue_);
    }
    pollfd p{wl_display_get_fd(display_), POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) {
      wl_display_read_events(display_);
    } else {
      wl_display_cancel_read(display_);
    }
    wl_display_dispatch_queue_pending(display_, queue_);
  }

  bool Make(int width, int height) {
    const std::size_t stride = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
    const std::size_t one = stride * static_cast<std::size_t>(height);
    const std::size_t bytes = one * kBuffers;
    if (bytes > static_cast<std::size_t>(INT32_MAX)) return false;
    const int fd = SharedMemory(bytes);
    if (fd < 0) return false;
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
      close(fd);
      return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(bytes));
    close(fd);
    for (int i = 0; i < kBuffers; ++i) {
      Buffer& b = buffers_[static_cast<std::size_t>(i)];
      const std::size_t offset = one * static_cast<std::size_t>(i);
      b.buffer =
          wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(offset), width, height,
                                    static_cast<std::int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
      b.pixels = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(memory) + offset);
      b.busy = false;
      wl_buffer_add_listener(b.buffer, &kReleaseListener, &b);
    }
    // The buffers keep the pool's memory; the pool itself is no longer needed.
    wl_shm_pool_destroy(pool);
    memory_ = memory;
    bytes_ = bytes;
    width_ = width;
    height_ = height;
    return true;
  }

  // Destroying a buffer the compositor still shows is allowed: the next
  // attach replaces it.
  void Release() {
    for (Buffer& b : buffers_) {
      if (b.buffer != nullptr) wl_buffer_destroy(b.buffer);
      b = {};
    }
    if (memory_ != nullptr) munmap(memory_, bytes_);
    memory_ = nullptr;
    bytes_ = 0;
    width_ = 0;
    height_ = 0;
  }

  wl_display* display_;
  wl_surface* surface_;
  wl_event_queue* queue_;
  wl_display* wrapper_;
  wl_registry* registry_;
  wl_shm* shm_;
  std::array<Buffer, kBuffers> buffers_{};
  void* memory_ = nullptr;
  std::size_t bytes_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace

int WaylandHasSeat() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return -1;
  SeatSearch search;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kSeatListener, &search);
  const int answered = wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  if (answered < 0) return -1;
  return search.seat ? 1 : 0;
}

std::unique_ptr<WaylandShmPresenter> WaylandShmPresenter::Start(wl_display* display,
                                                                wl_surface* surface,
                                                                std::string& reason) {
  if (display == nullptr || surface == nullptr) {
    reason = "no Wayland surface";
    return nullptr;
  }
  // Our objects' events go to a queue of our own, dispatched by us alone:
  // SDL's dispatch of its own queue never runs our listeners.
  wl_event_queue* queue = wl_display_create_queue(display);
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
  ShmSearch search;
  search.registry = wl_display_get_registry(wrapper);
  wl_registry_add_listener(search.registry, &kShmListener, &search);
  if (wl_display_roundtrip_queue(display, queue) < 0 || search.shm == nullptr) {
    reason =
        search.shm == nullptr ? "the compositor offers no wl_shm" : "the compositor did not answer";
    if (search.shm != nullptr) wl_shm_destroy(search.shm);
    wl_registry_destroy(search.registry);
    wl_proxy_wrapper_destroy(wrapper);
    wl_event_queue_destroy(queue);
    return nullptr;
  }
  // The memory is tried once here, so that a refusal shows at the start.
  const int fd = SharedMemory(4096);
  if (fd < 0) {
    reason = std::string("no shared memory: ") + std::strerror(errno);
    wl_shm_destroy(search.shm);
    wl_registry_destroy(search.registry);
    wl_proxy_wrapper_destroy(wrapper);
    wl_event_queue_destroy(queue);
    return nullptr;
  }
  close(fd);
  return std::make_unique<ShmPresenter>(display, surface, queue, wrapper, search.registry,
                                        search.shm);
}

}  // namespace framework
