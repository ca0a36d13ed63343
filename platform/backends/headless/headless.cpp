// The headless backend: every backend call has a windowless twin here, on a
// virtual clock, with key events scripted by the test that drives the run.
#include "backends/headless/headless.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <utility>

#include "core/keys.h"
#include "runtime/backend.h"
#include "runtime/program_name.h"
#include "runtime/framework.h"

namespace headless {

namespace {

enum class EventType { kKeyDown, kKeyUp, kFocusLost, kFocusGained };

struct Event {
  std::int64_t frame = 0;
  EventType type = EventType::kKeyDown;
  int key = 0;
  bool repeat = false;
  std::array<bool, framework::KeyCounter::kKeyCount> held{};
};

struct State {
  // A program of its own on this backend runs until EndProgram.
  std::int64_t frameLimit = std::numeric_limits<std::int64_t>::max();
  std::int64_t frames = 0;
  std::int64_t nowNanos = 0;
  std::int64_t wallClockMillis = 0;
  std::string title;
  std::string failure;
  bool displayOpen = false;
  int opens = 0;
  bool pointerHidden = false;
  std::deque<Event> script;  // yet to arrive, in frame order; stable
  std::deque<Event> systemQueue;
  std::function<void(std::int64_t)> frameHook;
};

State& S() {
  static State state;
  return state;
}

void Script(Event event) {
  auto& script = S().script;
  // Insert after every event of the same or an earlier frame, keeping order.
  const auto at =
      std::upper_bound(script.begin(), script.end(), event.frame,
                       [](std::int64_t frame, const Event& e) { return frame < e.frame; });
  script.insert(at, std::move(event));
}

// Moves the events of every frame that has begun into the system queue; a
// long run keeps only the events still to come.
void Arrive() {
  auto& s = S();
  while (!s.script.empty() && s.script.front().frame <= s.frames) {
    s.systemQueue.push_back(std::move(s.script.front()));
    s.script.pop_front();
  }
}

}  // namespace

void Reset(std::int64_t frameLimit) {
  S() = State{};
  S().frameLimit = frameLimit;
  framework::ResetFramework();
}

void KeyDown(std::int64_t frame, int key, bool repeat) {
  Script({.frame = frame, .type = EventType::kKeyDown, .key = key, .repeat = repeat});
}

void KeyUp(std::int64_t frame, int key) {
  Script({.frame = frame, .type = EventType::kKeyUp, .key = key});
}

void Tap(std::int64_t frame, int key) {
  KeyDown(frame, key);
  KeyUp(frame, key);
}

void FocusLost(std::int64_t frame) { Script({.frame = frame, .type = EventType::kFocusLost}); }

void FocusGained(std::int64_t frame, std::initializer_list<int> held) {
  Event event{.frame = frame, .type = EventType::kFocusGained};
  for (int key : held) {
    if (key >= 0 && key < framework::KeyCounter::kKeyCount)
      event.held[static_cast<std::size_t>(key)] = true;
  }
  Script(std::move(event));
}

std::int64_t FrameCount() { return S().frames; }

void SetFrameHook(std::function<void(std::int64_t)> hook) { S().frameHook = std::move(hook); }

namespace {
// Inside Run, the end of the program unwinds to it; elsewhere it is the end.
int g_runDepth = 0;

[[noreturn]] void EndWith(int status) {
  if (g_runDepth > 0) throw ProgramEnded{status};
  std::exit(status);
}
}  // namespace

int Run(void (*entry)()) {
  ++g_runDepth;
  try {
    entry();
  } catch (const ProgramEnded& ended) {
    --g_runDepth;
    return ended.status;
  }
  --g_runDepth;
  return 0;
}

const framework::Surface& CurrentSurface() { return framework::TheFramework().surface; }

void SetWallClockMillis(std::int64_t millis) { S().wallClockMillis = millis; }

std::string WindowTitle() { return S().title; }
bool DisplayOpen() { return S().displayOpen; }
int DisplayOpens() { return S().opens; }
bool PointerHidden() { return S().pointerHidden; }
std::string FailureReason() { return S().failure; }

}  // namespace headless

namespace framework::backend {

using headless::S;

void SetTitle(std::string_view title) { S().title = std::string(title); }

void Open() {
  S().displayOpen = true;
  ++S().opens;
}

void HidePointer() { S().pointerHidden = true; }

void Present(const Surface&) {
  auto& s = S();
  ++s.frames;
  if (s.frameHook) s.frameHook(s.frames);
  if (s.frames >= s.frameLimit) headless::EndWith(-1);
}

void PumpEvents(KeyCounter& keys) {
  using headless::EventType;
  headless::Arrive();
  auto& queue = S().systemQueue;
  for (const auto& event : queue) {
    // Scripted codes are the key set's already; like a real keyboard's other
    // keys, anything else never reaches the counts.
    const bool known = framework::keys::InKeySet(event.key);
    switch (event.type) {
      case EventType::kKeyDown:
        if (known) keys.KeyDown(event.key, event.repeat);
        break;
      case EventType::kKeyUp:
        if (known) keys.KeyUp(event.key);
        break;
      case EventType::kFocusLost:
        keys.FocusChanged(nullptr);
        break;
      case EventType::kFocusGained:
        keys.FocusChanged(&event.held);
        break;
    }
  }
  queue.clear();
}

void DropPendingKeyEvents() {
  using headless::EventType;
  headless::Arrive();
  auto& queue = S().systemQueue;
  std::erase_if(queue, [](const headless::Event& e) {
    return e.type == EventType::kKeyDown || e.type == EventType::kKeyUp;
  });
}

std::int64_t MonotonicNanos() { return S().nowNanos; }

void SleepUntil(std::int64_t deadline) { S().nowNanos = std::max(S().nowNanos, deadline); }

std::int64_t WallClockMillis() { return S().wallClockMillis + S().nowNanos / 1'000'000; }

void Exit(int status) { headless::EndWith(status); }

void Fail(std::string_view reason) {
  S().failure.assign(reason);
  Warn(reason);
  headless::EndWith(1);
}

void Warn(std::string_view message) {
  SayOnStandardError(message);
}

}  // namespace framework::backend
