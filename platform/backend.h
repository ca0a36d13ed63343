// What each backend (SDL2, Win32, headless) provides to the framework core.
// Exactly one backend library is linked into a program.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/surface.h"

namespace kp::backend {

void SetTitle(std::string_view title);
// Opens the display; if it cannot, reports why and ends the program with status 1.
void Open(int width, int height, int depth, int hertz, int flags);
void HidePointer();
void Present(const Surface& surface);
// Moves the system's waiting events into `keys`.
void PumpEvents(KeyCounter& keys);
// Drops the key events still waiting in the system's queue.
void DropPendingKeyEvents();
std::int64_t MonotonicNanos();
// Returns at `deadline` (MonotonicNanos time), servicing the window meanwhile.
void SleepUntil(std::int64_t deadline);
std::int64_t WallClockMillis();
[[noreturn]] void Exit(int status);

}  // namespace kp::backend
