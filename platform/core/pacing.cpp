#include "core/pacing.h"

namespace framework {

namespace {
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
}

void FramePacer::Start(std::int64_t now) {
  started_ = true;
  base_ = now;
  frames_ = 0;
}

std::int64_t FramePacer::FrameEnd(std::int64_t now) {
  if (started_) {
    // Whole nanoseconds from the restart point, so 1/60 s never accumulates a
    // rounding error: frame n ends at base + n * 1e9 / 60.
    const std::int64_t due = base_ + (frames_ + 1) * kNanosPerSecond / hertz_;
    if (now < due) {
      ++frames_;
      return due;
    }
  }
  Start(now);
  return now;
}

}  // namespace framework
