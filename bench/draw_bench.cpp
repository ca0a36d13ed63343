// What one frame costs, each part beside its physical floor.
//
// Every benchmark times its subject and its floor (a memcpy of comparable
// size) alternately within the same iteration, so both see the same machine:
// the counter "ratio" is subject time / floor time and holds on a busy host.
// The reported Time is the subject's alone; "floor_us" is the floor's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "backends/headless/headless.h"
#ifdef KESTROVA_BENCH_SCALE_POOL
#include "runtime/scale_pool.h"
#endif
#include "core/scale.h"
#include "core/surface.h"
#include "game/game.h"
#include "platform/platform.h"
#include "runtime/frame_log.h"
#include "runtime/framework.h"

namespace {

using Clock = std::chrono::steady_clock;
using framework::Surface;

// A memcpy between two buffers of `bytes`, the cheapest way to touch them all.
class CopyFloor {
 public:
  explicit CopyFloor(std::size_t bytes) : from_(bytes, 0x5A), to_(bytes, 0) {}
  void operator()() {
    std::memcpy(to_.data(), from_.data(), to_.size());
    benchmark::DoNotOptimize(to_.data());
    benchmark::ClobberMemory();
  }

 private:
  std::vector<unsigned char> from_;
  std::vector<unsigned char> to_;
};

constexpr int kBatch = 16;
constexpr double BatchedMinTime() { return 0.5 / kBatch; }

double Nanos(Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); }

// Runs `subject` and `floor` `batch` times each per iteration; small subjects
// use a batch so that the clock's own cost stays out of the figures. Time is
// per call; register batched benchmarks with BatchedMinTime, as the library
// sizes its run by that time alone.
template <class Subject, class Floor>
void AgainstFloor(benchmark::State& state, int batch, Subject&& subject, Floor&& floor) {
  double subjectNs = 0.0;
  double floorNs = 0.0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < batch; ++i) subject();
    const Clock::time_point t1 = Clock::now();
    for (int i = 0; i < batch; ++i) floor();
    const Clock::time_point t2 = Clock::now();
    subjectNs += Nanos(t1 - t0);
    floorNs += Nanos(t2 - t1);
    state.SetIterationTime(Nanos(t1 - t0) / batch * 1e-9);
  }
  const double calls = static_cast<double>(state.iterations()) * batch;
  state.counters["ratio"] = floorNs > 0.0 ? subjectNs / floorNs : 0.0;
  state.counters["floor_us"] = floorNs / calls / 1000.0;
}

// A picture with every channel value present, so that nothing is all black.
void FillNoise(Surface& s) {
  std::mt19937 gen(12345);
  for (int y = 0; y < Surface::kHeight; ++y) {
    for (int x = 0; x < Surface::kWidth; ++x) s.Row(y)[x] = gen() & 0x00FFFFFFu;
  }
}

// Benchmarks over blending take the loop as their argument: 0 scalar, 1 SSE2,
// 2 AVX2. The program itself runs the fastest (the last one listed here).
constexpr const char* kLoopNames[] = {"scalar", "sse2", "avx2"};

// Selects the loop for this benchmark; false (the run is skipped) if it
// cannot run here. The selection stays until the next one.
bool UseLoop(benchmark::State& state) {
  const auto loop = static_cast<framework::BlendLoop>(state.range(0));
  if (!framework::SelectBlendLoop(loop)) {
    state.SkipWithError("blend loop not in this build or processor");
    return false;
  }
  state.SetLabel(kLoopNames[state.range(0)]);
  return true;
}

void AllLoops(benchmark::internal::Benchmark* b) {
  b->ArgName("loop")->DenseRange(0, 2)->UseManualTime();
}

constexpr std::size_t kSurfaceBytes = sizeof(framework::Pixel) * Surface::kWidth * Surface::kHeight;

// The framework as the game leaves it after start-up, on the headless
// backend, over a noisy picture; the score bar shows realistic numbers.
void StartGameState() {
  headless::Reset(std::numeric_limits<std::int64_t>::max());
  OpenDisplay(kScreenWidth, kScreenHeight, 16, 60, 0);
  SetBlendMode(BlendMode::kAlpha);
  SetLineThickness(2.0);
  FillNoise(framework::TheFramework().surface);
  gameState = GameState{};
  gameState.score = 48213;
  gameState.hiScore = 102977;
  gameState.halfSize = 30;
}

// A whole-screen FillRect with `pen` over noise, against a copy of the surface.
void OverlayAgainstFloor(benchmark::State& state, const framework::Pen& pen) {
  if (!UseLoop(state)) return;
  Surface s;
  FillNoise(s);
  CopyFloor floor(kSurfaceBytes);
  AgainstFloor(
      state, 1,
      [&] {
        framework::PaintRect(s, pen, 0, 0, 640, 480);
        benchmark::ClobberMemory();
      },
      floor);
}

void BM_FadeOverlay(benchmark::State& state) {
  OverlayAgainstFloor(state,
                      framework::Pen{framework::PackRgb(0, 0, 0), 25, framework::Blend::kAlpha});
}
BENCHMARK(BM_FadeOverlay)->Apply(AllLoops);

// A coloured overlay: the general blend path, which text and lines at an
// opacity below 1 also take.
void BM_ColourOverlay(benchmark::State& state) {
  OverlayAgainstFloor(
      state, framework::Pen{framework::PackRgb(200, 120, 40), 100, framework::Blend::kAlpha});
}
BENCHMARK(BM_ColourOverlay)->Apply(AllLoops);

// One frame of a round through the game's own routines: the lines, the
// square, the score bar, the overlay, and the (headless, so free) present.
void BM_RoundFrame(benchmark::State& state) {
  if (!UseLoop(state)) return;
  StartGameState();
  gameState.targetX = 200.0f;
  gameState.targetY = 150.0f;
  gameState.targetSpeedX = 1.3f;
  gameState.targetSpeedY = 0.7f;
  CopyFloor floor(kSurfaceBytes);
  AgainstFloor(
      state, 1,
      [&] {
        StepRound();
        DrawScoreBar();
        FinishFrame();
        benchmark::ClobberMemory();
      },
      floor);
}
BENCHMARK(BM_RoundFrame)->Apply(AllLoops);

// The largest frame of the result zoom: "MISS!" at m = 5 (200 x 80 pixels),
// the score bar, the overlay.
void BM_ZoomFrameAt5(benchmark::State& state) {
  if (!UseLoop(state)) return;
  StartGameState();
  int colour = 1;
  CopyFloor floor(kSurfaceBytes);
  AgainstFloor(
      state, 1,
      [&] {
        colour = colour % 255 + 1;
        SetDrawScale(5, 5);
        SetDrawColor(colour, 255 - colour, 255);
        DrawTextAt("MISS!", 300 - 50, 200 - 50);
        DrawScoreBar();
        FinishFrame();
        benchmark::ClobberMemory();
      },
      floor);
}
BENCHMARK(BM_ZoomFrameAt5)->Apply(AllLoops);

// The present path of the SDL backend on a 1920x1080 desktop: the surface
// scaled to 1440x1080 between black bars.
void BM_PresentScale1920x1080(benchmark::State& state) {
  Surface s;
  FillNoise(s);
  constexpr int kW = 1920, kH = 1080;
  std::vector<std::uint32_t> window(static_cast<std::size_t>(kW) * kH);
  CopyFloor floor(window.size() * sizeof(std::uint32_t));
  AgainstFloor(
      state, 1,
      [&] {
        framework::ScaleNearest(s, window.data(), kW, kH, kW);
        benchmark::DoNotOptimize(window.data());
        benchmark::ClobberMemory();
      },
      floor);
}
BENCHMARK(BM_PresentScale1920x1080)->UseManualTime();

// The same without the bars, as the backend presents into a window surface
// that keeps them.
void BM_PresentPicture1920x1080(benchmark::State& state) {
  Surface s;
  FillNoise(s);
  constexpr int kW = 1920, kH = 1080;
  std::vector<std::uint32_t> window(static_cast<std::size_t>(kW) * kH);
  CopyFloor floor(window.size() * sizeof(std::uint32_t));
  AgainstFloor(
      state, 1,
      [&] {
        framework::ScaleNearestPicture(s, window.data(), kW, kH, kW);
        benchmark::DoNotOptimize(window.data());
        benchmark::ClobberMemory();
      },
      floor);
}
BENCHMARK(BM_PresentPicture1920x1080)->UseManualTime();

// The picture alone at 3840x2160 (2880x2160, 25 MB) on one thread, and
// shared by the SDL backend's pool of three helpers. "cpu_us" is
// the process's CPU per call, all threads: what sharing costs beyond one.
template <class Subject>
void PictureAgainstFloor(benchmark::State& state, int w, int h, Subject&& subject) {
  Surface s;
  FillNoise(s);
  std::vector<std::uint32_t> window(static_cast<std::size_t>(w) * h);
  CopyFloor floor(window.size() * sizeof(std::uint32_t));
  const std::clock_t cpu0 = std::clock();
  AgainstFloor(
      state, 1,
      [&] {
        subject(s, window.data(), w, h);
        benchmark::DoNotOptimize(window.data());
        benchmark::ClobberMemory();
      },
      floor);
  const double cpuUs = static_cast<double>(std::clock() - cpu0) * 1e6 / CLOCKS_PER_SEC;
  // The floor ran as often as the subject, on this thread alone.
  state.counters["cpu_us"] =
      cpuUs / static_cast<double>(state.iterations()) - state.counters["floor_us"].value;
}

void BM_PresentPicture3840x2160(benchmark::State& state) {
  PictureAgainstFloor(state, 3840, 2160, [](const Surface& s, std::uint32_t* p, int w, int h) {
    framework::ScaleNearestPicture(s, p, w, h, w);
  });
}
BENCHMARK(BM_PresentPicture3840x2160)->UseManualTime();

#ifdef KESTROVA_BENCH_SCALE_POOL
void BM_PresentPicturePooled(benchmark::State& state) {
  framework::ScalePool pool(3);
  PictureAgainstFloor(
      state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
      [&](const Surface& s, std::uint32_t* p, int w, int h) { pool.ScalePicture(s, p, w, h, w); });
}
BENCHMARK(BM_PresentPicturePooled)->Args({3840, 2160})->UseManualTime();
#endif

// Text, opaque, against a memcpy of its box (every pixel it may paint).
struct TextCase {
  const char* text;
  double sx, sy;
};
const TextCase kTextCases[] = {
    {"Press SPACE to play...", 1, 1},  // the title's help line
    {"HISCORE: 102977", 2, 3},         // the score bar
    {"MISS!", 5, 5},                   // the zoom's last frame
};

void BM_Text(benchmark::State& state) {
  const TextCase& c = kTextCases[state.range(0)];
  Surface s;
  FillNoise(s);
  const framework::Pen pen{framework::PackRgb(255, 255, 255), 255, framework::Blend::kAlpha};
  const auto boxPixels = static_cast<std::size_t>(framework::TextWidth(c.text) * c.sx * 16 * c.sy);
  CopyFloor floor(boxPixels * sizeof(framework::Pixel));
  state.SetLabel(std::string(c.text) + " at " + std::to_string(c.sx).substr(0, 3) + "x" +
                 std::to_string(c.sy).substr(0, 3));
  AgainstFloor(
      state, kBatch,
      [&] {
        framework::PaintText(s, pen, c.sx, c.sy, c.text, 10, 100);
        benchmark::ClobberMemory();
      },
      floor);
}
BENCHMARK(BM_Text)->DenseRange(0, 2)->UseManualTime()->MinTime(BatchedMinTime());

// Long segments 2 pixels wide, against a memcpy of the pixels they paint.
struct SegmentCase {
  const char* name;
  double x1, y1, x2, y2;
  std::size_t pixels;
};
const SegmentCase kSegmentCases[] = {
    {"horizontal, full width", 0, 240, 640, 240, 2 * 640 + 1},
    {"vertical, full height", 320, 0, 320, 480, 2 * 480 + 1},
    {"diagonal, corner to corner", 0, 0, 639, 479, 2 * 639 + 1},
};

void BM_DrawSegment(benchmark::State& state) {
  const SegmentCase& c = kSegmentCases[state.range(0)];
  Surface s;
  FillNoise(s);
  const framework::Pen pen{framework::PackRgb(255, 255, 0), 255, framework::Blend::kAlpha};
  CopyFloor floor(c.pixels * sizeof(framework::Pixel));
  state.SetLabel(c.name);
  AgainstFloor(
      state, kBatch,
      [&] {
        framework::PaintSegment(s, pen, 2.0, c.x1, c.y1, c.x2, c.y2, true);
        benchmark::ClobberMemory();
      },
      floor);
}
BENCHMARK(BM_DrawSegment)->DenseRange(0, 2)->UseManualTime()->MinTime(BatchedMinTime());

// The frame log's cost per frame: its line, and one write to a file every
// kFramesPerWrite frames. No floor: nothing cheaper does the same.
void BM_FrameLogFrame(benchmark::State& state) {
  const std::string path = "/tmp/kestrova_bench_frame_log";
  framework::FrameLog log;
  if (!log.Open(path)) {
    state.SkipWithError("cannot open /tmp/kestrova_bench_frame_log");
    return;
  }
  std::int64_t t = 1'000'000'000;
  for (auto _ : state) {
    log.Add(t, t - 40'000);
    t += 16'666'667;
  }
  log.Close();
  std::remove(path.c_str());
}
BENCHMARK(BM_FrameLogFrame);

// The same with the news of each frame a frame later: the line waits in the
// ring and has four columns.
void BM_FrameLogFrameShown(benchmark::State& state) {
  const std::string path = "/tmp/kestrova_bench_frame_log_shown";
  framework::FrameLog log;
  if (!log.Open(path)) {
    state.SkipWithError("cannot open /tmp/kestrova_bench_frame_log_shown");
    return;
  }
  std::int64_t t = 1'000'000'000;
  std::int64_t frame = 1;
  for (auto _ : state) {
    log.Add(frame, t, t - 40'000);
    log.Shown(frame - 1, t - 8'000'000, 1000 + frame);
    t += 16'666'667;
    ++frame;
  }
  log.Close();
  std::remove(path.c_str());
}
BENCHMARK(BM_FrameLogFrameShown);

}  // namespace

BENCHMARK_MAIN();
