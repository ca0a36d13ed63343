// The long soak: random play of the whole game in the headless backend, every
// frame checked, memory sampled as it runs.
//
//   soak [FRAMES [SEED]]     default 1,000,000 frames, seed 1
//
// Exits 1 if a rule broke or the resident memory grew over the run.
#include "tests/support/soak.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Memory may move by a few pages (allocator, stack); growth with the frame count may not.
constexpr std::int64_t kAllowedGrowthKb = 1024;

std::int64_t ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::int64_t PeakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::int64_t totalFrames = 0;
std::int64_t firstSampleKb = 0;  // after the first tenth: past every first allocation
std::int64_t lastSampleKb = 0;
std::chrono::steady_clock::time_point started;

void Progress(std::int64_t frame) {
  const std::int64_t kb = ResidentKb();
  if (firstSampleKb == 0) firstSampleKb = kb;
  lastSampleKb = kb;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("soak: frame %lld of %lld, %.1f s, resident %lld KB\n", static_cast<long long>(frame),
              static_cast<long long>(totalFrames), seconds, static_cast<long long>(kb));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  soak::Options options;
  options.frames = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
  options.seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  if (options.frames < 1000 || argc > 3) {
    std::fprintf(stderr, "usage: soak [FRAMES (>= 1000) [SEED]]\n");
    return 2;
  }
  totalFrames = options.frames;
  options.progressEvery = options.frames / 10;
  options.progress = Progress;

  started = std::chrono::steady_clock::now();
  const soak::Report r = soak::Run(options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::int64_t growthKb = lastSampleKb - firstSampleKb;

  std::printf(
      "soak: %lld frames (seed %llu) in %.1f s, %.0f frames/s\n"
      "  frames: %lld title, %lld round, %lld zoom\n"
      "  %lld games, %lld rounds, %lld hits, %lld misses, %lld zooms of %d frames each;\n"
      "  longest game %lld rounds, smallest square %d, best score %d\n"
      "  keys: %lld Space presses, %lld other key presses, %lld repeats, %lld focus changes\n"
      "  memory: resident %lld KB after a tenth, %lld KB at the last frame (growth %lld KB), peak "
      "%lld KB\n",
      static_cast<long long>(r.frames), static_cast<unsigned long long>(options.seed), seconds,
      static_cast<double>(r.frames) / seconds, static_cast<long long>(r.titleFrames),
      static_cast<long long>(r.roundFrames), static_cast<long long>(r.zoomFrames),
      static_cast<long long>(r.games), static_cast<long long>(r.rounds),
      static_cast<long long>(r.hits), static_cast<long long>(r.misses),
      static_cast<long long>(r.zooms), soak::kZoomFrames, static_cast<long long>(r.longestGame),
      r.smallestHalfSize, r.bestScore, static_cast<long long>(r.spacePresses),
      static_cast<long long>(r.otherPresses), static_cast<long long>(r.repeats),
      static_cast<long long>(r.focusChanges), static_cast<long long>(firstSampleKb),
      static_cast<long long>(lastSampleKb), static_cast<long long>(growthKb),
      static_cast<long long>(PeakKb()));

  int status = 0;
  if (!r.failure.empty()) {
    std::printf("soak: FAILED at frame %lld: %s\n", static_cast<long long>(r.failureFrame),
                r.failure.c_str());
    status = 1;
  }
  if (growthKb > kAllowedGrowthKb) {
    std::printf("soak: FAILED: resident memory grew by %lld KB\n",
                static_cast<long long>(growthKb));
    status = 1;
  }
  if (status == 0) std::printf("soak: passed\n");
  return status;
}
