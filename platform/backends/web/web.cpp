// The web backend: the surface put on the page's <canvas>, key events queued
// by DOM listeners (web_library.js) and read at each poll, and the frame wait
// on a timer, the wasm stack suspended by ASYNCIFY meanwhile so that the
// page's events run.
#include <emscripten.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

#include "backends/web/dom_keys.h"
#include "runtime/backend.h"
#include "runtime/program_name.h"

// web_library.js
extern "C" {
void quillon_web_set_title(const char* title, int length);
int quillon_web_open();
void quillon_web_hide_pointer();
void quillon_web_present(const void* rgba);
int quillon_web_next_event(char* code, int codeSize, char* key, int keySize);
void quillon_web_drop_key_events();
void quillon_web_frame_done();
void quillon_web_end(int status, const char* reason, int length);
}

namespace framework::backend {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kNanosPerMilli = 1'000'000;

// What quillon_web_next_event returns.
enum EventType { kNone = 0, kKeyDown = 1, kKeyRepeat = 2, kKeyUp = 3, kFocusChanged = 4 };

// The surface as the canvas takes it: bytes R, G, B, A.
std::vector<std::uint32_t> g_rgba;

[[noreturn]] void End(int status, std::string_view reason) {
  quillon_web_end(status, reason.data(), static_cast<int>(reason.size()));
  // Unwinds the wasm stack; the page stays as quillon_web_end left it.
  std::exit(status);
}

}  // namespace

void SetTitle(std::string_view title) {
  quillon_web_set_title(title.data(), static_cast<int>(title.size()));
}

void Open() {
  if (!g_rgba.empty()) return;
  if (quillon_web_open() == 0) Fail("this page has no canvas to draw on");
  g_rgba.assign(static_cast<std::size_t>(Surface::kWidth) * Surface::kHeight, 0xFF000000u);
}

void HidePointer() { quillon_web_hide_pointer(); }

void Present(const Surface& surface) {
  if (g_rgba.empty()) return;
  const Pixel* in = surface.Data();
  std::uint32_t* out = g_rgba.data();
  // 0x00RRGGBB to the canvas's byte order, little-endian: 0xAABBGGRR.
  for (std::size_t i = 0, n = g_rgba.size(); i < n; ++i) {
    const std::uint32_t p = in[i];
    out[i] = 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
  }
  quillon_web_present(out);
}

void PumpEvents(KeyCounter& keys) {
  char code[32];
  char key[32];
  for (;;) {
    const int type = quillon_web_next_event(code, sizeof code, key, sizeof key);
    if (type == kNone) break;
    if (type == kFocusChanged) {
      // The browser cannot tell which keys are held: none, until they go down again.
      keys.FocusChanged(nullptr);
      continue;
    }
    const int k = web::KeyCodeFromDom(code, key);
    if (k < 0) continue;
    if (type == kKeyUp) {
      keys.KeyUp(k);
    } else {
      keys.KeyDown(k, type == kKeyRepeat);
    }
  }
}

void DropPendingKeyEvents() { quillon_web_drop_key_events(); }

std::int64_t MonotonicNanos() {
  // performance.now(): the page's own clock, the one its frame log uses too.
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

void SleepUntil(std::int64_t deadline) {
  // A timer, not requestAnimationFrame: the pace must not follow the display's
  // refresh, and animation frames stop altogether in a tab out of sight. The
  // page shows the canvas and runs its events only while the wasm is
  // suspended, so even a late frame yields once. A timer may fire a fraction
  // of a millisecond early: then it waits again.
  std::int64_t left = deadline - MonotonicNanos();
  do {
    const std::int64_t millis = left > 0 ? (left + kNanosPerMilli - 1) / kNanosPerMilli : 0;
    emscripten_sleep(static_cast<unsigned>(millis));
    left = deadline - MonotonicNanos();
  } while (left > 0);
  // Only PresentFrame waits: this is the moment it returns.
  quillon_web_frame_done();
}

std::int64_t WallClockMillis() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / kNanosPerMilli;
}

void Exit(int status) { End(status, {}); }

void Fail(std::string_view reason) { End(1, reason); }

// The browser's console.
void Warn(std::string_view message) {
  const std::string& name = ProgramName();
  std::fprintf(stderr, "%s: %.*s\n", name.c_str(), static_cast<int>(message.size()), message.data());
}

}  // namespace framework::backend
