// The web backend: the surface put on the page's <canvas>, key events queued
// by DOM listeners (web_library.js) and read at each poll, the page's
// animation frames as the pacer's vblanks, and the frame wait on an animation
// frame or a timer, the wasm stack suspended by ASYNCIFY meanwhile so that the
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
#include "runtime/framework.h"
#include "core/time_units.h"

// web_library.js
extern "C" {
void quillon_web_set_title(const char* title, int length);
int quillon_web_open();
void quillon_web_hide_pointer();
void quillon_web_present(const void* rgba);
int quillon_web_next_event(char* code, int codeSize, char* key, int keySize);
void quillon_web_drop_key_events();
int quillon_web_take_animation_frames(double* times, int capacity);
void quillon_web_wait_animation_frame(double from, double until, double spacing);
void quillon_web_frame_done();
void quillon_web_end(int status, const char* reason, int length);
}

namespace framework::backend {
namespace {

// What quillon_web_next_event returns.
enum EventType { kNone = 0, kKeyDown = 1, kKeyRepeat = 2, kKeyUp = 3, kFocusChanged = 4 };

// The surface as the canvas takes it: bytes R, G, B, A.
std::vector<std::uint32_t> g_rgba;

// The clock is performance.now(), milliseconds since the page began, as the
// animation frames' timestamps are.
std::int64_t NanosFromMillis(double millis) { return std::llround(millis * 1e6); }
double MillisFromNanos(std::int64_t nanos) { return static_cast<double>(nanos) / 1e6; }

// The animation frames seen since the last call, each a vblank without a
// counter, to the pacer: every one of them, in order.
void TakeAnimationFrames() {
  double times[64];
  auto& pacer = TheFramework().pacer;
  for (;;) {
    const int n = quillon_web_take_animation_frames(times, 64);
    for (int i = 0; i < n; ++i) pacer.AddVblank({NanosFromMillis(times[i]), Vblank::kNoCounter});
    if (n < 64) break;
  }
}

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
  if (quillon_web_open() == 0) Fail("this page has no canvas to draw on");
  g_rgba.assign(static_cast<std::size_t>(Surface::kWidth) * Surface::kHeight, 0xFF000000u);
}

void HidePointer() { quillon_web_hide_pointer(); }

void Present(const Surface& surface) {
  if (g_rgba.empty()) return;
  // Before PlanFrame, which follows.
  TakeAnimationFrames();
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
  // performance.now(): the page's own clock, the one its frame log and the
  // animation frames use too.
  return NanosFromMillis(emscripten_get_now());
}

void SleepUntil(std::int64_t deadline) {
  const auto& pacer = TheFramework().pacer;
  if (pacer.CurrentMode() != VblankPacer::Mode::kDeadlines) {
    // On the display's frames the pacer returns a quarter period after the
    // animation frame before the one the next frame is for: the wait ends in
    // that animation frame itself, so that the canvas is drawn once per
    // display frame whatever the timers' steps (Firefox's are 1 ms). An
    // animation frame that does not come (the tab went out of sight) ends it
    // on a timer one period after its end; the pacer then finds the source
    // stopped and goes back to the deadlines. Frames stay three quarters of
    // a period apart at least (web_library.js).
    const double period = pacer.Refresh().PeriodNanos();
    const std::int64_t vblank = deadline - std::llround(period / 4);
    const std::int64_t from = vblank - std::llround(period / 2);
    quillon_web_wait_animation_frame(MillisFromNanos(from),
                                      MillisFromNanos(deadline + std::llround(period)),
                                      0.75 * period / 1e6);
    quillon_web_frame_done();
    return;
  }
  // A timer where the pacer is on its deadlines. The page shows the canvas
  // and runs its events only while the wasm is suspended, so even a late
  // frame yields once. A timer may fire a fraction of a millisecond early:
  // then it waits again.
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
  SayOnStandardError(message);
}

}  // namespace framework::backend
