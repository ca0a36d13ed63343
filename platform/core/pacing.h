// Frame pacing on absolute deadlines; pure arithmetic, clock supplied by the
// caller so that it can be tested with a fake one.
#pragma once

#include <cstdint>

namespace framework {

class FramePacer {
 public:
  FramePacer() = default;
  explicit FramePacer(int hertz) : hertz_(hertz > 0 ? hertz : 60) {}

  // Starts the pace: the first frame ends 1/hertz after `now`.
  void Start(std::int64_t now);
  // Called when a frame has been shown at time `now` (nanoseconds on a
  // monotonic clock). Returns when the frame should end: 1/hertz after the
  // previous frame's end, or `now` itself when that moment has passed (a late
  // frame is not made up; the pace restarts from it). Without Start, the
  // first call starts the pace and returns `now`.
  std::int64_t FrameEnd(std::int64_t now);

 private:
  int hertz_ = 60;
  bool started_ = false;
  std::int64_t base_ = 0;    // time of the last restart
  std::int64_t frames_ = 0;  // frames ended since base_
};

}  // namespace framework
