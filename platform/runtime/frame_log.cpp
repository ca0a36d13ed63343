#include "runtime/frame_log.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/backend.h"

namespace framework {

namespace {

// MonotonicNanos times, one per line, kept in memory taken once so that the
// pace is not disturbed.
struct FrameLog {
  std::string path;
  std::vector<std::int64_t> times;
};
FrameLog* g_frameLog = nullptr;

void WriteFrameLog() {
  std::FILE* out = std::fopen(g_frameLog->path.c_str(), "w");
  if (out == nullptr) return;
  for (const std::int64_t t : g_frameLog->times) {
    std::fprintf(out, "%lld\n", static_cast<long long>(t));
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
  log.times.reserve(1 << 16);  // 18 minutes at 60 frames per second
  g_frameLog = &log;
  std::atexit(WriteFrameLog);
}

void LogFrameReturn() {
  if (g_frameLog != nullptr && g_frameLog->times.size() < g_frameLog->times.capacity()) {
    g_frameLog->times.push_back(backend::MonotonicNanos());
  }
}

}  // namespace framework
