// What a frame log (KESTROVA_FRAME_LOG) says of the frames: how regularly
// PresentFrame returned and, where the backend told when each frame reached
// the screen, the vblanks that showed a frame twice and the frames never
// seen. tools/frame_audit prints it.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace frame_audit {

struct Audit {
  // The returns (every line): their count and the intervals between them.
  std::int64_t frames = 0;
  double framesPerSecond = 0.0;
  double medianMs = 0.0;
  double p99Ms = 0.0;
  double longestMs = 0.0;
  // The lines with the presentation columns, from the first one on, less the
  // last frames still untold when the program ended.
  std::int64_t told = 0;
  std::int64_t shown = 0;
  // Vblanks that showed the frame shown at the vblank before.
  std::int64_t doubled = 0;
  // Frames never seen: untold, or replaced at their vblank by a later frame.
  std::int64_t skipped = 0;
  // Vblanks from the first shown frame's to the last one's, both included.
  std::int64_t vblanks = 0;
  // A line that is not "RETURN DEADLINE [SHOWN COUNTER]": its number and
  // text; the audit stops there.
  std::int64_t badLine = 0;
  std::string badText;
};

// `refreshHz` is the display's rate for frames shown without a vblank count
// (0: the median interval between shown frames taken as one vblank).
Audit Read(std::istream& log, double refreshHz = 0.0);

// The short table tools/frame_audit prints.
std::string Table(const Audit& audit);

}  // namespace frame_audit
