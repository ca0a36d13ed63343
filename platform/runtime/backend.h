// What a backend provides to the runtime: the porting contract. Exactly one
// backend is linked into a program (backends/null is the smallest, the shape
// of a new port). Every call comes from the program's one thread, through the
// public calls of platform.h in runtime/framework.cpp; none is re-entered.
//
// A backend may read and feed the runtime's state (runtime/framework.h):
//   TheFramework().pacer.AddVblank: each vblank it learns of, in order, before
//     the next PresentFrame plans (core/pacing.h says what a source must give);
//   TheFramework().plan: the vblank the frame in Present is meant for;
//   LogFrameShown (runtime/frame_log.h): when a frame reached the screen.
// It must not call platform.h, and it keeps no game state.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/keyboard.h"
#include "core/surface.h"

namespace framework::backend {

// SetWindowTitle, before or after Open: the window's (or page's) title.
void SetTitle(std::string_view title);
// The first OpenDisplay, once per process: make a display ready for 640x480
// pictures at the desktop's own mode (no mode change); if it cannot, Fail
// with one line that says why ("cannot open the display: ...").
void Open();
// HidePointer: no mouse pointer over the display.
void HidePointer();
// PresentFrame, once a frame, with the finished picture: show it whole at the
// display's size (scaled, with bars at 4:3) without tearing where the system
// allows; read `surface` only during the call. Feed AddVblank before
// returning where the system tells of vblanks.
void Present(const Surface& surface);
// Every TakeKeyHits: move the key events waiting in the system's queue into
// `keys`, in order, their codes translated into core/keys.h's set (others
// dropped): KeyDown with `repeat` true for auto-repeats, KeyUp, and
// FocusChanged on focus loss and gain with the keys physically held (nullptr
// where the system cannot tell). Never sample key state once a frame: a press
// and release between two polls is a press.
void PumpEvents(KeyCounter& keys);
// DiscardKeys: drop the key events still waiting in the system's queue.
void DropPendingKeyEvents();
// The pace's clock: monotonic nanoseconds, never set back, the same clock the
// vblank times are given in.
std::int64_t MonotonicNanos();
// PresentFrame, after Present: return at `deadline` (MonotonicNanos time), not
// before and as soon after as the system allows; meanwhile keep the window
// serviced (pings, exposure, a compositor's frame events) but leave key
// events queued for PumpEvents. A deadline in the past returns at once.
void SleepUntil(std::int64_t deadline);
// ClockMillis: the wall clock, milliseconds since 1970.
std::int64_t WallClockMillis();
// EndProgram (status 0) and Fail (1): give the display back, then end the
// process with `status`.
[[noreturn]] void Exit(int status);
// Anything that cannot go on (OpenDisplay refused, the display lost): tell the
// user in one plain line why (Warn's form), then end with status 1.
[[noreturn]] void Fail(std::string_view reason);
// One plain line for the user where they look (the standard error, a console,
// the page's console), beginning with the program's name (MessageLine in
// runtime/program_name.h); the program goes on.
void Warn(std::string_view message);

}  // namespace framework::backend
