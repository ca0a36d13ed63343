#include "runtime/frame_log.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/backend.h"

namespace framework {

namespace {

// Each return's MonotonicNanos time and the deadline it waited for, one pair a
// line, kept in memory taken once so that the pace is not disturbed.
struct FrameLog {
  struct Frame {
    std::int64_t returned;
    std::int64_t deadline;
  };
  std::string path;
  std::vector<Frame> frames;
};
FrameLog* g_frameLog = nullptr;

void WriteFrameLog() {
  std::FILE* out = std::fopen(g_frameLog->path.c_str(), "w");
  if (out == nullptr) return;
  for (const FrameLog::Frame& f : g_frameLog->frames) {
    std::fprintf(out, "%lld %lld\n", static_cast<long long>(f.returned),
                 static_cast<long long>(f.deadline));
  }
  std::fclose(out);
}

}  // namespace

void StartFrameLog() {
  static bool asked = false;
  if (asked) return;
  asked = true;
  const char* path = std::getenv("KESTROVA_FRAME_LOG");
  if (path == nullptr || *path == '\0') return;
  static FrameLog log;
  log.path = path;
  log.frames.reserve(1 << 16);  // 18 minutes at 60 frames per second
  g_frameLog = &log;
  std::atexit(WriteFrameLog);
}

void LogFrameReturn(std::int64_t deadline) {
  if (g_frameLog != nullptr && g_frameLog->frames.size() < g_frameLog->frames.capacity()) {
    g_frameLog->frames.push_back({backend::MonotonicNanos(), deadline});
  }
}

}  // namespace framework
