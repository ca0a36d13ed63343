// Frame timing for tools/perf_run.sh, off unless KESTROVA_FRAME_LOG is set.
#pragma once

namespace framework {

// With KESTROVA_FRAME_LOG=path in the environment, starts keeping the time of
// every PresentFrame return, to be written to path when the program ends.
// Only the first call looks.
void StartFrameLog();
// Records the present moment when the log is on; one test when it is off.
void LogFrameReturn();

}  // namespace framework
