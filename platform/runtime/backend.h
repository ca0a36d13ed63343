// What every backend (SDL2, Win32, web, headless) provides to the runtime.
// Exactly one backend is linked into a program.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/keyboard.h"
#include "core/surface.h"

namespace framework::backend {

void SetTitle(std::string_view title);
// Opens the display for the 640x480 surface; if it cannot, calls Fail.
void Open();
void HidePointer();
void Present(const Surface& surface);
// Moves the system's waiting events into `keys`, their codes translated into
// the key set of core/keys.h; other keys are dropped.
void PumpEvents(KeyCounter& keys);
// Drops the key events still waiting in the system's queue.
void DropPendingKeyEvents();
std::int64_t MonotonicNanos();
// Returns at `deadline` (MonotonicNanos time), servicing the window meanwhile.
void SleepUntil(std::int64_t deadline);
std::int64_t WallClockMillis();
[[noreturn]] void Exit(int status);
// Tells the user in one plain line why the program cannot go on, then ends it
// with status 1.
[[noreturn]] void Fail(std::string_view reason);
// Tells the user one plain line; the program goes on.
void Warn(std::string_view message);

}  // namespace framework::backend
