// Frame timing for tools/perf_run.sh, off unless KESTROVA_FRAME_LOG is set.
#pragma once

#include <cstdint>

namespace framework {

// With KESTROVA_FRAME_LOG=path in the environment, starts keeping the time of
// every PresentFrame return, to be written to path when the program ends: one
// line a frame, "RETURN DEADLINE" in nanoseconds of MonotonicNanos, the
// deadline being the moment the frame waited for. Only the first call looks.
void StartFrameLog();
// Records the present moment and the frame's deadline when the log is on; one
// test when it is off.
void LogFrameReturn(std::int64_t deadline);

}  // namespace framework
