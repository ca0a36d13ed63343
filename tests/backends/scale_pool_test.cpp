#include "runtime/scale_pool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/scale.h"

namespace {

using framework::Surface;

void Paint(Surface& s, std::uint32_t frame) {
  for (int i = 0; i < Surface::kWidth * Surface::kHeight; ++i) {
    s.Data()[i] = (static_cast<std::uint32_t>(i) * 2654435761u + frame * 40503u) & 0xFFFFFFu;
  }
}

struct Size {
  int width, height;
};

// Frame after frame, each picture different, into the same buffer: every
// call returns with every band of its own picture written, by however many
// threads, above and below the size that wakes the helpers. The three pools
// share each frame's reference picture (under ThreadSanitizer the scaling is
// most of the run).
TEST(ScalePool, EachFrameIsCompleteWhenTheCallReturns) {
  constexpr std::array<int, 3> kHelpers = {0, 1, 3};
  std::vector<std::unique_ptr<framework::ScalePool>> pools;
  for (const int helpers : kHelpers)
    pools.push_back(std::make_unique<framework::ScalePool>(helpers));
  for (const Size size :
       {Size{3840, 2160}, Size{1920, 1080}, Size{1366, 768}, Size{800, 600}, Size{2560, 1600}}) {
    const int pitch = size.width + 8;
    const framework::ScaledRect r = framework::FitFourByThree(size.width, size.height);
    std::vector<std::uint32_t> alone(static_cast<std::size_t>(pitch) * size.height, 0);
    std::vector<std::vector<std::uint32_t>> pooled(pools.size(), alone);
    Surface s;
    for (std::uint32_t frame = 0; frame < 12; ++frame) {
      Paint(s, frame);
      framework::ScaleNearestPicture(s, alone.data(), size.width, size.height, pitch);
      for (std::size_t p = 0; p < pools.size(); ++p) {
        SCOPED_TRACE(std::to_string(kHelpers[p]) + " helpers, " + std::to_string(size.width) + "x" +
                     std::to_string(size.height) + ", frame " + std::to_string(frame));
        std::vector<std::uint32_t>& out = pooled[p];
        pools[p]->ScalePicture(s, out.data(), size.width, size.height, pitch);
        // At once, the last pixel of every row (the last a band writes): a
        // band still being written shows the frame before. Then the rest.
        for (int y = r.y; y < r.y + r.height; ++y) {
          const std::size_t last = static_cast<std::size_t>(y) * pitch + r.x + r.width - 1;
          ASSERT_EQ(out[last], alone[last]) << "row " << y;
        }
        ASSERT_TRUE(out == alone);
      }
    }
  }
}

TEST(ScalePool, StartsAndStopsWithoutAJob) {
  for (int i = 0; i < 20; ++i) framework::ScalePool pool(3);
}

}  // namespace
