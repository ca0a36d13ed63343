// The picture's nearest-neighbour scaling shared among a few threads: at
// 3840x2160 one thread takes 3 ms to write the 25 MB, which a busy machine
// stretches towards the frame's 16.7 ms.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/surface.h"

namespace framework {

class ScalePool {
 public:
  // `helpers` threads beside the caller's, started now and kept until the
  // pool goes; 0 scales on the caller's thread alone.
  explicit ScalePool(int helpers);
  ~ScalePool();
  ScalePool(const ScalePool&) = delete;
  ScalePool& operator=(const ScalePool&) = delete;

  // ScaleNearestPicture, its rows in bands that the caller and the helpers
  // take in turn: a helper that wakes late leaves its bands to the others.
  // Returns when every band is written.
  void ScalePicture(const Surface& src, std::uint32_t* dst, int dstW, int dstH, int pitchPixels);

  // Pictures smaller than this are scaled by the caller alone: up to 2560x1440
  // one thread takes under 2 ms, and helpers would add more CPU than they
  // save time (3840x2160's picture is 6.2 million pixels).
  static constexpr std::int64_t kSharedFromPixels = 4'000'000;
  static constexpr int kBands = 16;

 private:
  struct Job {
    const Surface* src = nullptr;
    std::uint32_t* dst = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;
    int rows = 0;  // of the picture
  };
  void Help();
  // Takes and scales bands of job `generation` until none is left.
  void RunBands(std::uint32_t generation);

  // Written by the caller between jobs, read by whoever takes a band. The
  // orders that keep these apart are explained where they are used.
  Job job_;
  // The job's generation in the high half, the next band to take in the low.
  std::atomic<std::uint64_t> next_{0};
  // Bands of the job not yet written; the caller returns once it is 0.
  std::atomic<int> unfinished_{0};
  // Counts the jobs (and the stop); the helpers sleep on it between jobs.
  std::atomic<std::uint32_t> generation_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> helpers_;
};

}  // namespace framework
