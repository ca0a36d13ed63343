// The measuring half of tools/perf_run.sh (Linux: reads /proc).
//
//   perf_probe watch SECONDS PID...
//       waits SECONDS and prints, per process, the CPU it used meanwhile (user
//       and system, all threads) as a percentage of one core, its peak RSS,
//       and the window's ends on the clock of the frame log: CLOCK_MONOTONIC
//       for our SDL backend, CLOCK_MONOTONIC_RAW for Wine's
//       QueryPerformanceCounter, which the Windows backend reads.
//   perf_probe frames LOG START_NS END_NS
//       from a QUILLON_FRAME_LOG file (a PresentFrame return time in ns at
//       the start of each line), the frames that returned in (START, END]
//       and the spread of their intervals: median, 99th percentile (nearest
//       rank) and maximum.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::int64_t NowNanos(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// User plus system clock ticks of all the process's threads; -1 if gone.
long long CpuTicks(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1;
  // The command name may hold spaces and parentheses: fields follow the last ')'.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // Field 3 (state) comes first; utime and stime are fields 14 and 15.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::atoll(field.c_str());
    if (n == 15) stime = std::atoll(field.c_str());
  }
  return utime + stime;
}

// VmHWM in kB; -1 if gone.
long long PeakRssKb(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return -1;
}

int Watch(double seconds, const std::vector<std::string>& pids) {
  std::vector<long long> before;
  for (const std::string& pid : pids) before.push_back(CpuTicks(pid));
  const std::int64_t start = NowNanos(CLOCK_MONOTONIC);
  const std::int64_t startRaw = NowNanos(CLOCK_MONOTONIC_RAW);
  const auto whole = static_cast<std::int64_t>(seconds * 1e9);
  const timespec pause{static_cast<time_t>(whole / 1'000'000'000),
                       static_cast<long>(whole % 1'000'000'000)};
  nanosleep(&pause, nullptr);
  const std::int64_t end = NowNanos(CLOCK_MONOTONIC);
  const std::int64_t endRaw = NowNanos(CLOCK_MONOTONIC_RAW);
  const double elapsed = static_cast<double>(end - start) * 1e-9;
  const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf("window_start_ns=%lld window_end_ns=%lld raw_start_ns=%lld raw_end_ns=%lld\n",
              static_cast<long long>(start), static_cast<long long>(end),
              static_cast<long long>(startRaw), static_cast<long long>(endRaw));
  int status = 0;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    const long long after = CpuTicks(pids[i]);
    const long long peak = PeakRssKb(pids[i]);
    if (before[i] < 0 || after < 0) {
      std::printf("pid=%s gone\n", pids[i].c_str());
      status = 1;
      continue;
    }
    std::printf("pid=%s cpu_percent=%.2f peak_rss_mb=%.1f\n", pids[i].c_str(),
                100.0 * static_cast<double>(after - before[i]) / hz / elapsed,
                static_cast<double>(peak) / 1024.0);
  }
  return status;
}

int Frames(const char* path, long long start, long long end) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "perf_probe: cannot read %s\n", path);
    return 1;
  }
  std::vector<long long> times;
  for (std::string line; std::getline(in, line);) {
    long long t = 0;
    if (std::istringstream(line) >> t && t > start && t <= end) times.push_back(t);
  }
  std::vector<double> intervals;  // milliseconds
  for (std::size_t i = 1; i < times.size(); ++i) {
    intervals.push_back(static_cast<double>(times[i] - times[i - 1]) * 1e-6);
  }
  std::printf("frames=%zu", times.size());
  if (!intervals.empty()) {
    std::sort(intervals.begin(), intervals.end());
    const auto rank = [&](double q) {
      const auto k = static_cast<std::size_t>(std::ceil(q * static_cast<double>(intervals.size())));
      return intervals[std::clamp<std::size_t>(k, 1, intervals.size()) - 1];
    };
    std::printf(" median_ms=%.3f p99_ms=%.3f max_ms=%.3f", rank(0.5), rank(0.99), intervals.back());
  }
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "watch") == 0) {
    return Watch(std::atof(argv[2]), std::vector<std::string>(argv + 3, argv + argc));
  }
  if (argc == 5 && std::strcmp(argv[1], "frames") == 0) {
    return Frames(argv[2], std::atoll(argv[3]), std::atoll(argv[4]));
  }
  std::fprintf(stderr,
               "usage: perf_probe watch SECONDS PID...\n"
               "       perf_probe frames LOG START_NS END_NS\n");
  return 2;
}
