#include "runtime/scale_pool.h"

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
  // Relaxed: the release of generation_ below publishes it, and a helper
  // reads it only after its acquire load of generation_ saw that value.
  stop_.store(true, std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

// How the threads stay apart, job after job:
// - The job reaches a helper through generation_: the caller writes job_ and
//   unfinished_, then stores the new generation with release; a helper loads
//   it with acquire before it looks at the job, and works only on bands of
//   the generation it loaded.
// - Every band's pixels reach the caller through unfinished_: each band ends
//   with a fetch_sub (release) and the caller waits until an acquire load
//   reads 0. All of them are read-modify-writes of the one counter, so that
//   load synchronises with every band's, not only the last.
// - The same edge orders each helper's reads of job_ before the caller writes
//   the next job: a helper reads job_ only while its band is taken and not
//   yet counted, and 0 is reached only when every band is counted.
// - next_ hands out the bands and carries no data: its read-modify-write
//   alone makes each band taken once, so it is relaxed throughout. A helper
//   that slept through a job finds another generation there and takes no
//   band of it; a band of its own generation cannot be left then, as the
//   caller moves on only after every band was counted.
void ScalePool::ScalePicture(const Surface& src, std::uint32_t* dst, int dstW, int dstH,
                             int pitchPixels) {
  const ScaledRect r = FitFourByThree(dstW, dstH);
  if (helpers_.empty() || static_cast<std::int64_t>(r.width) * r.height < kSharedFromPixels) {
    ScaleNearestPicture(src, dst, dstW, dstH, pitchPixels);
    return;
  }
  // No band of the last job is pending, so nobody reads the job meanwhile.
  job_ = {&src, dst, dstW, dstH, pitchPixels, r.height};
  // Relaxed: only the caller writes generation_, and the destructor, which
  // cannot run during a call.
  const std::uint32_t generation = generation_.load(std::memory_order_relaxed) + 1;
  // Relaxed, both: generation_'s release below publishes them, so a helper's
  // first fetch_sub counts down from kBands and its first look at next_
  // finds this generation, never the last job's.
  unfinished_.store(kBands, std::memory_order_relaxed);
  next_.store(static_cast<std::uint64_t>(generation) << 32, std::memory_order_relaxed);
  generation_.store(generation, std::memory_order_release);
  generation_.notify_all();
  RunBands(generation);
  // The acquire load is the edge; the wait only sleeps until the value moves.
  for (int left = unfinished_.load(std::memory_order_acquire); left != 0;
       left = unfinished_.load(std::memory_order_acquire)) {
    unfinished_.wait(left, std::memory_order_relaxed);
  }
}

void ScalePool::RunBands(std::uint32_t generation) {
  std::uint64_t next = next_.load(std::memory_order_relaxed);
  for (;;) {
    // A helper that slept through a job finds its generation gone.
    if (static_cast<std::uint32_t>(next >> 32) != generation) return;
    const auto band = static_cast<int>(next & 0xFFFF'FFFFu);
    if (band >= kBands) return;
    if (!next_.compare_exchange_weak(next, next + 1, std::memory_order_relaxed)) continue;
    // Taking a band of this generation holds the job still until it is done.
    const Job& j = job_;
    ScaleNearestPictureRows(*j.src, j.dst, j.width, j.height, j.pitch, j.rows * band / kBands,
                            j.rows * (band + 1) / kBands);
    // Release: this band's pixels and reads of the job come before the
    // caller's acquire load that reads 0.
    if (unfinished_.fetch_sub(1, std::memory_order_release) == 1) unfinished_.notify_all();
    next = next_.load(std::memory_order_relaxed);
  }
}

void ScalePool::Help() {
  std::uint32_t seen = 0;
  for (;;) {
    // The acquire load is the edge: after it this thread sees the job (or the
    // stop) of the generation it read. The wait only sleeps.
    generation_.wait(seen, std::memory_order_relaxed);
    seen = generation_.load(std::memory_order_acquire);
    if (stop_.load(std::memory_order_relaxed)) return;
    RunBands(seen);
  }
}

}  // namespace framework
