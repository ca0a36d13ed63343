#include "backends/sdl/scale_pool.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "core/scale.h"

namespace framework {

ScalePool::ScalePool(int helpers) {
  // Helpers that cannot be started (no room for a stack, a thread limit) are
  // done without: the bands go to those there are, or to the caller alone.
  try {
    helpers_.reserve(static_cast<std::size_t>(std::max(helpers, 0)));
    for (int i = 0; i < helpers; ++i) helpers_.emplace_back([this] { Help(); });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
}

ScalePool::~ScalePool() {
  stop_.store(true);
  generation_.fetch_add(1);
  generation_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void ScalePool::ScalePicture(const Surface& src, std::uint32_t* dst, int dstW, int dstH,
                             int pitchPixels) {
  const ScaledRect r = FitFourByThree(dstW, dstH);
  if (helpers_.empty() || static_cast<std::int64_t>(r.width) * r.height < kSharedFromPixels) {
    ScaleNearestPicture(src, dst, dstW, dstH, pitchPixels);
    return;
  }
  // No band of the last job is pending, so nobody reads the job meanwhile.
  job_ = {&src, dst, dstW, dstH, pitchPixels, r.height};
  const std::uint32_t generation = generation_.load(std::memory_order_relaxed) + 1;
  unfinished_.store(kBands, std::memory_order_relaxed);
  next_.store(static_cast<std::uint64_t>(generation) << 32, std::memory_order_release);
  generation_.store(generation, std::memory_order_release);
  generation_.notify_all();
  RunBands(generation);
  for (int left = unfinished_.load(std::memory_order_acquire); left != 0;
       left = unfinished_.load(std::memory_order_acquire)) {
    unfinished_.wait(left, std::memory_order_acquire);
  }
}

void ScalePool::RunBands(std::uint32_t generation) {
  std::uint64_t next = next_.load(std::memory_order_acquire);
  for (;;) {
    // A helper that slept through a job finds its generation gone.
    if (static_cast<std::uint32_t>(next >> 32) != generation) return;
    const auto band = static_cast<int>(next & 0xFFFF'FFFFu);
    if (band >= kBands) return;
    if (!next_.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel)) continue;
    // Taking a band of this generation holds the job still until it is done.
    const Job& j = job_;
    ScaleNearestPictureRows(*j.src, j.dst, j.width, j.height, j.pitch, j.rows * band / kBands,
                            j.rows * (band + 1) / kBands);
    if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1) unfinished_.notify_all();
    next = next_.load(std::memory_order_acquire);
  }
}

void ScalePool::Help() {
  std::uint32_t seen = 0;
  for (;;) {
    generation_.wait(seen, std::memory_order_acquire);
    seen = generation_.load(std::memory_order_acquire);
    if (stop_.load()) return;
    RunBands(seen);
  }
}

}  // namespace framework
