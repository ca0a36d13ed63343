// The smallest backend: every call of runtime/backend.h, done with the C++
// standard library alone. No window, no keys; the clock and the frame wait are
// real, so a program runs at its true pace and shows nothing. A port starts by
// copying this file and replacing one call at a time.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "runtime/backend.h"
#include "runtime/program_name.h"

namespace framework::backend {

// Called by SetWindowTitle, before or after Open: name the window.
void SetTitle(std::string_view /*title*/) {}

// Called once, by the first OpenDisplay: make the window or screen ready for
// 640x480 pictures; Fail with one line if it cannot.
void Open() {}

// Called by HidePointer: no pointer over the window.
void HidePointer() {}

// Called by PresentFrame with the finished picture: show it, whole, at the
// window's size; never keep `surface` beyond the call. A system that tells
// when frames reach the screen feeds TheFramework().pacer.AddVblank and
// LogFrameShown here or in SleepUntil.
void Present(const Surface& /*surface*/) {}

// Called by every TakeKeyHits: move each key event the system has queued into
// `keys` (KeyDown with the repeat flag, KeyUp, FocusChanged with the keys held),
// codes translated into core/keys.h; drop other keys.
void PumpEvents(KeyCounter& /*keys*/) {}

// Called by DiscardKeys: drop the key events still queued, unread.
void DropPendingKeyEvents() {}

// The frame clock, in nanoseconds: monotonic, never set back.
std::int64_t MonotonicNanos() {
  using std::chrono::duration_cast;
  using std::chrono::nanoseconds;
  using std::chrono::steady_clock;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Called by PresentFrame: return at `deadline` (MonotonicNanos time), not
// before, and soon after; answer the window system meanwhile.
void SleepUntil(std::int64_t deadline) {
  using std::chrono::nanoseconds;
  using std::chrono::steady_clock;
  std::this_thread::sleep_until(steady_clock::time_point(nanoseconds(deadline)));
}

// ClockMillis: milliseconds since 1970.
std::int64_t WallClockMillis() {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// EndProgram, and Fail: give the display back, then end the process.
void Exit(int status) { std::exit(status); }

// Say why in one line where the user looks, then end with status 1.
void Fail(std::string_view reason) {
  Warn(reason);
  Exit(1);
}

// One line where the user looks; the program goes on.
void Warn(std::string_view message) { SayOnStandardError(message); }

}  // namespace framework::backend
