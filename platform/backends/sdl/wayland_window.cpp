#include "backends/sdl/wayland_window.h"

#include <poll.h>
#include <presentation-time-client-protocol.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xdg-shell-client-protocol.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "backends/sdl/wayland_keys.h"
#include "runtime/backend.h"
#include "runtime/program_name.h"
#include "runtime/frame_log.h"
#include "runtime/framework.h"
#include "core/time_units.h"

namespace framework::backend::wayland {
namespace {

// What the listeners saw, for PumpEvents to hand to the key counter in order.
struct KeyEvent {
  enum Kind { kDown, kUp, kFocusIn, kFocusOut } kind;
  int code = -1;
  std::array<bool, KeyCounter::kKeyCount> held{};
};

// A frame committed with a presentation feedback, until the compositor says
// whether and when it was shown.
struct Feedback {
  struct wp_presentation_feedback* proxy = nullptr;
  std::int64_t frame = 0;
};
// Feedbacks outstanding at once: two or three in steady play; a compositor
// that answers none (a hidden window) makes us forget the oldest.
constexpr std::size_t kFeedbacks = 16;

struct State {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  xdg_wm_base* shell = nullptr;
  wl_seat* seat = nullptr;
  wl_keyboard* keyboard = nullptr;
  wl_pointer* pointer = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* shellSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  std::unique_ptr<WaylandShmPresenter> presenter;
  // The size the compositor asked for, taken at the configure that follows.
  int pendingWidth = 0;
  int pendingHeight = 0;
  int width = 0;
  int height = 0;
  bool configured = false;
  bool hidePointer = false;
  std::uint32_t pointerSerial = 0;
  bool pointerIn = false;
  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  std::uint32_t group = 0;
  std::vector<KeyEvent> events;
  // When frames reached the screen, where the compositor tells: its times
  // are used only on CLOCK_MONOTONIC, the clock of MonotonicNanos.
  wp_presentation* presentation = nullptr;
  bool monotonicClock = false;
  std::array<Feedback, kFeedbacks> feedbacks{};
  std::size_t nextFeedback = 0;
  // The frame callback of the last commit, until the compositor fires it.
  wl_callback* frameCallback = nullptr;
};
State g;

void ApplyPointer() {
  if (g.hidePointer && g.pointerIn && g.pointer != nullptr) {
    wl_pointer_set_cursor(g.pointer, g.pointerSerial, nullptr, 0, 0);
  }
}

// The key-set code of the evdev key `key` in the current layout, or -1.
int CodeOfKey(std::uint32_t key) {
  if (g.keymap == nullptr) return -1;
  const xkb_keycode_t keycode = key + 8;  // xkb's codes are evdev's plus 8
  const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(g.keymap, keycode);
  const xkb_layout_index_t layout = layouts == 0 ? 0 : g.group % layouts;
  const xkb_keysym_t* syms = nullptr;
  const int n = xkb_keymap_key_get_syms_by_level(g.keymap, keycode, layout, 0, &syms);
  return CodeOfEvdevKey(key, n > 0 ? syms[0] : XKB_KEY_NoSymbol);
}

// --- wl_keyboard
void OnKeymap(void* /*data*/, wl_keyboard* /*keyboard*/, std::uint32_t format, std::int32_t fd,
              std::uint32_t size) {
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (text != MAP_FAILED) {
      xkb_keymap* keymap =
          xkb_keymap_new_from_buffer(g.xkb, static_cast<const char*>(text), size - 1,
                                     XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
      munmap(text, size);
      if (keymap != nullptr) {
        xkb_keymap_unref(g.keymap);
        g.keymap = keymap;
      }
    }
  }
  close(fd);
}
void OnEnter(void* /*data*/, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/,
             wl_surface* /*surface*/, wl_array* keys) {
  KeyEvent e{KeyEvent::kFocusIn};
  const auto* held = static_cast<const std::uint32_t*>(keys->data);
  for (std::size_t i = 0; i < keys->size / sizeof(std::uint32_t); ++i) {
    const int code = CodeOfKey(held[i]);
    if (code >= 0) e.held[static_cast<std::size_t>(code)] = true;
  }
  g.events.push_back(e);
}
void OnLeave(void* /*data*/, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/,
             wl_surface* /*surface*/) {
  g.events.push_back({KeyEvent::kFocusOut});
}
void OnKey(void* /*data*/, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/,
           std::uint32_t /*time*/, std::uint32_t key, std::uint32_t state) {
  const int code = CodeOfKey(key);
  if (code < 0) return;
  g.events.push_back(
      {state == WL_KEYBOARD_KEY_STATE_PRESSED ? KeyEvent::kDown : KeyEvent::kUp, code});
}
void OnModifiers(void* /*data*/, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/,
                 std::uint32_t /*depressed*/, std::uint32_t /*latched*/, std::uint32_t /*locked*/,
                 std::uint32_t group) {
  g.group = group;
}
// The compositor sends no repeats, and repeats count for nothing anyway.
void OnRepeatInfo(void* /*data*/, wl_keyboard* /*keyboard*/, std::int32_t /*rate*/,
                  std::int32_t /*delay*/) {}
const wl_keyboard_listener kKeyboardListener{OnKeymap, OnEnter,     OnLeave,
                                             OnKey,    OnModifiers, OnRepeatInfo};

// --- wl_pointer: only to hide it over the window.
void OnPointerEnter(void* /*data*/, wl_pointer* /*pointer*/, std::uint32_t serial,
                    wl_surface* /*surface*/, wl_fixed_t /*x*/, wl_fixed_t /*y*/) {
  g.pointerIn = true;
  g.pointerSerial = serial;
  ApplyPointer();
}
void OnPointerLeave(void* /*data*/, wl_pointer* /*pointer*/, std::uint32_t /*serial*/,
                    wl_surface* /*surface*/) {
  g.pointerIn = false;
}
void OnPointerMotion(void*, wl_pointer*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
void OnPointerButton(void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t) {}
void OnPointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void OnPointerFrame(void*, wl_pointer*) {}
void OnPointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
void OnPointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void OnPointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void OnPointerAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
const wl_pointer_listener kPointerListener{
    OnPointerEnter,        OnPointerLeave,       OnPointerMotion,     OnPointerButton,
    OnPointerAxis,         OnPointerFrame,       OnPointerAxisSource, OnPointerAxisStop,
    OnPointerAxisDiscrete, OnPointerAxisValue120};

// --- wl_seat
void OnCapabilities(void* /*data*/, wl_seat* seat, std::uint32_t caps) {
  const bool keyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (keyboard && g.keyboard == nullptr) {
    g.keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(g.keyboard, &kKeyboardListener, nullptr);
  } else if (!keyboard && g.keyboard != nullptr) {
    wl_keyboard_release(g.keyboard);
    g.keyboard = nullptr;
    g.events.push_back({KeyEvent::kFocusOut});
  }
  const bool pointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
  if (pointer && g.pointer == nullptr) {
    g.pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(g.pointer, &kPointerListener, nullptr);
  } else if (!pointer && g.pointer != nullptr) {
    wl_pointer_release(g.pointer);
    g.pointer = nullptr;
    g.pointerIn = false;
  }
}
void OnSeatName(void* /*data*/, wl_seat* /*seat*/, const char* /*name*/) {}
const wl_seat_listener kSeatListener{OnCapabilities, OnSeatName};

// --- xdg-shell
void OnPing(void* /*data*/, xdg_wm_base* shell, std::uint32_t serial) {
  xdg_wm_base_pong(shell, serial);
}
const xdg_wm_base_listener kShellListener{OnPing};

void OnToplevelConfigure(void* /*data*/, xdg_toplevel* /*toplevel*/, std::int32_t width,
                         std::int32_t height, wl_array* /*states*/) {
  g.pendingWidth = width;
  g.pendingHeight = height;
}
// Closing the window is no request to quit: only the game ends the program.
void OnToplevelClose(void* /*data*/, xdg_toplevel* /*toplevel*/) {}
// Later versions' events; we bind version 1.
void OnToplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void OnToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener{OnToplevelConfigure, OnToplevelClose,
                                              OnToplevelBounds, OnToplevelCapabilities};

void OnSurfaceConfigure(void* /*data*/, xdg_surface* surface, std::uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  // A size of 0 leaves it to us: the surface's own size then.
  g.width = g.pendingWidth > 0 ? g.pendingWidth : Surface::kWidth;
  g.height = g.pendingHeight > 0 ? g.pendingHeight : Surface::kHeight;
  g.configured = true;
}
const xdg_surface_listener kSurfaceListener{OnSurfaceConfigure};

// --- wp_presentation
void OnClockId(void* /*data*/, wp_presentation* /*presentation*/, std::uint32_t clock) {
  g.monotonicClock = clock == CLOCK_MONOTONIC;
}
const wp_presentation_listener kPresentationListener{OnClockId};

void ForgetFeedback(Feedback& f) {
  // No request ends a feedback: destroying the proxy drops its late events.
  if (f.proxy != nullptr) wp_presentation_feedback_destroy(f.proxy);
  f = {};
}
void OnSyncOutput(void*, struct wp_presentation_feedback*, wl_output*) {}
// The vblank our frame was first shown at: the pacer's source. The counter is
// the output's msc; 0 means the output has none.
void OnPresented(void* data, struct wp_presentation_feedback* /*feedback*/,
                 std::uint32_t secondsHigh, std::uint32_t secondsLow, std::uint32_t nanos,
                 std::uint32_t /*refresh*/, std::uint32_t seqHigh, std::uint32_t seqLow,
                 std::uint32_t /*flags*/) {
  auto& f = *static_cast<Feedback*>(data);
  const std::int64_t frame = f.frame;
  ForgetFeedback(f);
  if (!g.monotonicClock) return;
  const std::uint64_t seconds = (std::uint64_t{secondsHigh} << 32) | secondsLow;
  const std::uint64_t seq = (std::uint64_t{seqHigh} << 32) | seqLow;
  // Times our clock cannot hold are no vblank of ours.
  if (nanos >= kNanosPerSecond ||
      seconds >= static_cast<std::uint64_t>(INT64_MAX / kNanosPerSecond))
    return;
  const std::int64_t time = static_cast<std::int64_t>(seconds) * kNanosPerSecond + nanos;
  const std::int64_t counter = seq == 0 || seq > static_cast<std::uint64_t>(INT64_MAX)
                                   ? Vblank::kNoCounter
                                   : static_cast<std::int64_t>(seq);
  TheFramework().pacer.AddVblank({time, counter});
  LogFrameShown(frame, time, counter);
}
// Replaced before it was shown: nothing reached the screen.
void OnDiscarded(void* data, struct wp_presentation_feedback* /*feedback*/) {
  ForgetFeedback(*static_cast<Feedback*>(data));
}
const wp_presentation_feedback_listener kFeedbackListener{OnSyncOutput, OnPresented, OnDiscarded};

// The frame callback says the compositor would take a new frame now. Its
// time is in milliseconds from an undefined base, and it comes only after
// frames we committed, at the compositor's repaint rather than at a vblank:
// no vblank time for the pacer, which without wp_presentation stays on its
// deadlines. It is asked for so that the compositor keeps drawing us.
void OnFrameDone(void* /*data*/, wl_callback* callback, std::uint32_t /*millis*/) {
  wl_callback_destroy(callback);
  if (callback == g.frameCallback) g.frameCallback = nullptr;
}
const wl_callback_listener kFrameListener{OnFrameDone};

// --- wl_registry
void OnGlobal(void* /*data*/, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
  const std::string_view is(interface);
  if (is == wl_compositor_interface.name && g.compositor == nullptr) {
    g.compositor = static_cast<wl_compositor*>(
        wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
  } else if (is == xdg_wm_base_interface.name && g.shell == nullptr) {
    g.shell =
        static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(g.shell, &kShellListener, nullptr);
  } else if (is == wl_seat_interface.name && g.seat == nullptr) {
    // Version 5 releases its keyboard and pointer; 1 at least.
    g.seat = static_cast<wl_seat*>(
        wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
    wl_seat_add_listener(g.seat, &kSeatListener, nullptr);
  } else if (is == wp_presentation_interface.name && g.presentation == nullptr) {
    g.presentation = static_cast<wp_presentation*>(
        wl_registry_bind(registry, name, &wp_presentation_interface, 1));
    wp_presentation_add_listener(g.presentation, &kPresentationListener, nullptr);
  }
}
void OnGlobalRemove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}
const wl_registry_listener kRegistryListener{OnGlobal, OnGlobalRemove};

[[noreturn]] void Lost() { Fail("lost the connection to the display"); }

// Reads what the compositor sent without waiting and runs the listeners.
void ReadAndDispatch() {
  while (wl_display_prepare_read(g.display) != 0) {
    if (wl_display_dispatch_pending(g.display) < 0) Lost();
  }
  if (wl_display_flush(g.display) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(g.display);
    Lost();
  }
  pollfd p{wl_display_get_fd(g.display), POLLIN, 0};
  if (poll(&p, 1, 0) > 0) {
    if ((p.revents & (POLLERR | POLLHUP)) != 0 && (p.revents & POLLIN) == 0) {
      wl_display_cancel_read(g.display);
      Lost();
    }
    if (wl_display_read_events(g.display) < 0) Lost();
  } else {
    wl_display_cancel_read(g.display);
  }
  if (wl_display_dispatch_pending(g.display) < 0) Lost();
}

}  // namespace

Opened Open(const std::string& title, std::string& reason) {
  g.display = wl_display_connect(nullptr);
  if (g.display == nullptr) {
    reason = "no Wayland compositor";
    return Opened::kNoCompositor;
  }
  g.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  g.registry = wl_display_get_registry(g.display);
  wl_registry_add_listener(g.registry, &kRegistryListener, nullptr);
  // The globals, then the seat's capabilities.
  if (wl_display_roundtrip(g.display) < 0 || wl_display_roundtrip(g.display) < 0) {
    reason = "the Wayland compositor did not answer";
    return Opened::kNoCompositor;
  }
  if (g.seat == nullptr) {
    // Without a keyboard the game can be neither played nor ended.
    reason = "the Wayland compositor has no seat (no keyboard)";
    return Opened::kRefused;
  }
  if (g.compositor == nullptr || g.shell == nullptr || g.xkb == nullptr) {
    reason = "the Wayland compositor has no xdg-shell";
    return Opened::kRefused;
  }
  g.surface = wl_compositor_create_surface(g.compositor);
  g.presenter = WaylandShmPresenter::Start(g.display, g.surface, reason);
  if (g.presenter == nullptr) return Opened::kNoSharedMemory;
  g.shellSurface = xdg_wm_base_get_xdg_surface(g.shell, g.surface);
  xdg_surface_add_listener(g.shellSurface, &kSurfaceListener, nullptr);
  g.toplevel = xdg_surface_get_toplevel(g.shellSurface);
  xdg_toplevel_add_listener(g.toplevel, &kToplevelListener, nullptr);
  xdg_toplevel_set_title(g.toplevel, title.c_str());
  xdg_toplevel_set_app_id(g.toplevel, framework::ProgramName().c_str());
  xdg_toplevel_set_fullscreen(g.toplevel, nullptr);
  wl_surface_commit(g.surface);
  while (!g.configured) {
    if (wl_display_dispatch(g.display) < 0) {
      reason = "the Wayland compositor did not configure the window";
      return Opened::kRefused;
    }
  }
  return Opened::kYes;
}

bool IsOpen() { return g.toplevel != nullptr && g.configured; }

void SetTitle(const std::string& title) {
  if (g.toplevel != nullptr) xdg_toplevel_set_title(g.toplevel, title.c_str());
}

void HidePointer() {
  g.hidePointer = true;
  ApplyPointer();
}

WaylandShmPresenter* Presenter(int& width, int& height) {
  if (!IsOpen()) return nullptr;
  width = g.width;
  height = g.height;
  return g.presenter.get();
}

void Service() {
  if (g.display != nullptr) ReadAndDispatch();
}

void BeforeCommit() {
  if (g.surface == nullptr) return;
  if (g.frameCallback == nullptr) {
    g.frameCallback = wl_surface_frame(g.surface);
    wl_callback_add_listener(g.frameCallback, &kFrameListener, nullptr);
  }
  if (g.presentation != nullptr) {
    Feedback& f = g.feedbacks[g.nextFeedback];
    g.nextFeedback = (g.nextFeedback + 1) % kFeedbacks;
    ForgetFeedback(f);
    f.proxy = wp_presentation_feedback(g.presentation, g.surface);
    f.frame = TheFramework().framesPresented;
    wp_presentation_feedback_add_listener(f.proxy, &kFeedbackListener, &f);
  }
}

void PumpEvents(KeyCounter& keys) {
  ReadAndDispatch();
  for (const KeyEvent& e : g.events) {
    switch (e.kind) {
      case KeyEvent::kDown:
        keys.KeyDown(e.code, false);
        break;
      case KeyEvent::kUp:
        keys.KeyUp(e.code);
        break;
      case KeyEvent::kFocusIn:
        // Keys held as the focus comes are down already: no press.
        keys.FocusChanged(&e.held);
        break;
      case KeyEvent::kFocusOut:
        keys.FocusChanged(nullptr);
        break;
    }
  }
  g.events.clear();
}

void DropPendingKeyEvents() {
  ReadAndDispatch();
  std::erase_if(g.events, [](const KeyEvent& e) {
    return e.kind == KeyEvent::kDown || e.kind == KeyEvent::kUp;
  });
}

void Close() {
  if (g.display == nullptr) return;
  g.presenter.reset();
  for (Feedback& f : g.feedbacks) ForgetFeedback(f);
  if (g.frameCallback != nullptr) wl_callback_destroy(g.frameCallback);
  if (g.presentation != nullptr) wp_presentation_destroy(g.presentation);
  if (g.keyboard != nullptr) wl_keyboard_destroy(g.keyboard);
  if (g.pointer != nullptr) wl_pointer_destroy(g.pointer);
  if (g.toplevel != nullptr) xdg_toplevel_destroy(g.toplevel);
  if (g.shellSurface != nullptr) xdg_surface_destroy(g.shellSurface);
  if (g.surface != nullptr) wl_surface_destroy(g.surface);
  if (g.seat != nullptr) wl_seat_destroy(g.seat);
  if (g.shell != nullptr) xdg_wm_base_destroy(g.shell);
  if (g.compositor != nullptr) wl_compositor_destroy(g.compositor);
  if (g.registry != nullptr) wl_registry_destroy(g.registry);
  wl_display_flush(g.display);
  wl_display_disconnect(g.display);
  xkb_keymap_unref(g.keymap);
  xkb_context_unref(g.xkb);
  g = State{};
}

}  // namespace framework::backend::wayland
