#include "backends/sdl/scale_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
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
// threads, above and below the size that wakes the helpers.
TEST(ScalePool, EachFrameIsCompleteWhenTheCallReturns) {
  for (const int helpers : {0, 1, 3}) {
    framework::ScalePool pool(helpers);
    for (const Size size :
         {Size{3840, 2160}, Size{1920, 1080}, Size{1366, 768}, Size{800, 600}, Size{2560, 1600}}) {
      SCOPED_TRACE(std::to_string(helpers) + " helpers, " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      const int pitch = size.width + 8;
      const framework::ScaledRect r = framework::FitFourByThree(size.width, size.height);
      std::vector<std::uint32_t> pooled(static_cast<std::size_t>(pitch) * size.height, 0);
      std::vector<std::uint32_t> alone = pooled;
      Surface s;
      for (std::uint32_t frame = 0; frame < 12; ++frame) {
        Paint(s, frame);
        framework::ScaleNearestPicture(s, alone.data(), size.width, size.height, pitch);
        pool.ScalePicture(s, pooled.data(), size.width, size.height, pitch);
        // At once, the last pixel of every row (the last a band writes): a
        // band still being written shows the frame before. Then the rest.
        for (int y = r.y; y < r.y + r.height; ++y) {
          const std::size_t last = static_cast<std::size_t>(y) * pitch + r.x + r.width - 1;
          ASSERT_EQ(pooled[last], alone[last]) << "frame " << frame << " row " << y;
        }
        ASSERT_TRUE(pooled == alone) << "frame " << frame;
      }
    }
  }
}

TEST(ScalePool, StartsAndStopsWithoutAJob) {
  for (int i = 0; i < 20; ++i) framework::ScalePool pool(3);
}

}  // namespace
