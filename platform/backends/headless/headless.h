// The headless backend's controls for tests and tools: no window, a virtual
// clock that PresentFrame advances by exactly one frame, key events scripted
// by frame, and EndProgram caught so that a whole run can be driven
// in-process.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "core/surface.h"

namespace headless {

// Thrown by EndProgram (and by the frame limit) to unwind a run.
struct ProgramEnded {
  int status;
};

// Starts afresh: framework state as at program start, no scripted events,
// frame 0, virtual clock at 0, no frame hook, frame limit as given.
void Reset(std::int64_t frameLimit = 1'000'000);

// Frame N is the time after the Nth PresentFrame (frame 0: before the first);
// events scripted for frame N reach the system queue when frame N begins, in
// the order they were scripted, and the game sees them at its next poll.
void KeyDown(std::int64_t frame, int key, bool repeat = false);
void KeyUp(std::int64_t frame, int key);
void Tap(std::int64_t frame, int key);  // down then up, both in that frame
void FocusLost(std::int64_t frame);
// Key codes are the framework's key set; others are dropped as a real
// keyboard's other keys are. Focus returns with the given keys physically held.
void FocusGained(std::int64_t frame, std::initializer_list<int> held = {});

// Frames presented so far (the current frame's number).
std::int64_t FrameCount();
// Called inside every PresentFrame, after the frame was shown and before the
// next frame's events arrive, with FrameCount() (this frame included).
void SetFrameHook(std::function<void(std::int64_t frame)> hook);

// Runs `entry` until EndProgram or the frame limit; returns the exit status
// (EndProgram's, or -1 when the frame limit stopped the run).
int Run(void (*entry)());

// The surface as the framework holds it; inside the frame hook that is the
// picture just presented.
const framework::Surface& CurrentSurface();
// ClockMillis() returns this plus the virtual time; 0 after Reset.
void SetWallClockMillis(std::int64_t millis);
std::string WindowTitle();
bool DisplayOpen();
// How many times the runtime asked the backend to open its display.
int DisplayOpens();
bool PointerHidden();
// What the last Fail said; empty when nothing failed since Reset.
std::string FailureReason();

// Writes a surface as an 8-bit RGB PNG; false if it could not.
bool WritePng(const framework::Surface& surface, const std::string& path);

}  // namespace headless
