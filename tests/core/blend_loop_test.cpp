// Every blend loop (scalar, SSE2, AVX2, as far as this build and processor
// run them) gives exactly BlendChannel, on its own vector body, its aligning
// head and its tail, for black (the fade overlay's own loop) and any colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "core/surface.h"

namespace {

using framework::BlendChannel;
using framework::BlendLoop;
using framework::PackRgb;
using framework::Pen;
using framework::Pixel;
using framework::Surface;

Pixel Reference(Pixel colour, Pixel dst, int alpha) {
  return PackRgb(BlendChannel(framework::RedOf(colour), framework::RedOf(dst), alpha),
                 BlendChannel(framework::GreenOf(colour), framework::GreenOf(dst), alpha),
                 BlendChannel(framework::BlueOf(colour), framework::BlueOf(dst), alpha));
}

class BlendLoopTest : public testing::TestWithParam<BlendLoop> {
 protected:
  void SetUp() override {
    if (!framework::CanRunBlendLoop(GetParam())) GTEST_SKIP() << "not in this build or processor";
    saved_ = framework::SelectedBlendLoop();
    ASSERT_TRUE(framework::SelectBlendLoop(GetParam()));
  }
  void TearDown() override { framework::SelectBlendLoop(saved_); }

 private:
  BlendLoop saved_ = BlendLoop::kScalar;
};

// Each channel meets every destination value under every opacity, with black
// and with a colour whose channels, over the source loop, take every value.
TEST_P(BlendLoopTest, EveryOpacityColourAndDestination) {
  Surface s;
  Pixel* row = s.Row(3);
  int mismatches = 0;
  const auto check = [&](Pixel colour, int alpha) {
    // Destinations 0-255 start at pixel 5: no vector boundary lines up with
    // the values, and the run ends in a tail.
    for (int d = 0; d < 256; ++d) row[5 + d] = PackRgb(d, d ^ 0x3C, 255 - d);
    framework::PaintSpan(s, Pen{colour, static_cast<std::uint8_t>(alpha), framework::Blend::kAlpha},
                         3, 5, 5 + 256);
    for (int d = 0; d < 256; ++d) {
      const Pixel want = Reference(colour, PackRgb(d, d ^ 0x3C, 255 - d), alpha);
      if (row[5 + d] != want && ++mismatches <= 5) {
        ADD_FAILURE() << "colour " << std::hex << colour << " alpha " << std::dec << alpha
                      << " dst " << d << ": got " << std::hex << row[5 + d] << " want " << want;
      }
    }
  };
  for (int alpha = 0; alpha < 256; ++alpha) {
    check(PackRgb(0, 0, 0), alpha);
    for (int c = 0; c < 256; ++c) check(PackRgb(c, 255 - c, c ^ 0x96), alpha);
  }
  EXPECT_EQ(mismatches, 0);
}

// Random pictures, spans of random place and length (so every alignment of
// head and tail), random colours with black often, random opacities; and the
// whole-screen overlay, the one long run of every frame.
TEST_P(BlendLoopTest, RandomSpansMatchTheReference) {
  std::mt19937 gen(20240601u + static_cast<unsigned>(GetParam()));
  Surface s;
  Surface want;
  for (int y = 0; y < Surface::kHeight; ++y) {
    for (int x = 0; x < Surface::kWidth; ++x) s.Row(y)[x] = gen() & 0x00FFFFFFu;
  }
  want = s;
  // Compared after every step: a later blend could wash an error out.
  const auto expectSame = [&](const std::string& after) {
    int wrong = 0;
    for (int y = 0; y < Surface::kHeight; ++y) {
      for (int x = 0; x < Surface::kWidth; ++x) {
        if (s.At(x, y) != want.At(x, y) && ++wrong <= 3) {
          ADD_FAILURE() << after << ": pixel (" << x << ", " << y << ") got " << std::hex
                        << s.At(x, y) << " want " << want.At(x, y);
        }
      }
    }
    return wrong == 0;
  };
  for (int i = 0; i < 4000; ++i) {
    const Pixel colour = (gen() % 4 == 0) ? 0 : (gen() & 0x00FFFFFFu);
    const int alpha = static_cast<int>(gen() % 256);
    const int y = static_cast<int>(gen() % Surface::kHeight);
    const int x0 = static_cast<int>(gen() % Surface::kWidth);
    const int x1 = x0 + static_cast<int>(gen() % (Surface::kWidth - x0 + 1));
    framework::PaintSpan(s, Pen{colour, static_cast<std::uint8_t>(alpha), framework::Blend::kAlpha},
                         y, x0, x1);
    for (int x = x0; x < x1; ++x) want.Row(y)[x] = Reference(colour, want.Row(y)[x], alpha);
  }
  ASSERT_TRUE(expectSame("random spans"));
  for (const int alpha : {25, 1, 128, 254}) {
    for (const Pixel colour : {PackRgb(0, 0, 0), PackRgb(255, 255, 255), PackRgb(17, 200, 3)}) {
      framework::PaintRect(s,
                           Pen{colour, static_cast<std::uint8_t>(alpha), framework::Blend::kAlpha},
                           0, 0, 640, 480);
      for (int y = 0; y < Surface::kHeight; ++y) {
        for (int x = 0; x < Surface::kWidth; ++x) {
          want.Row(y)[x] = Reference(colour, want.Row(y)[x], alpha);
        }
      }
      ASSERT_TRUE(expectSame("whole screen at " + std::to_string(alpha)));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllLoops, BlendLoopTest,
                         testing::Values(BlendLoop::kScalar, BlendLoop::kSse2, BlendLoop::kAvx2),
                         [](const testing::TestParamInfo<BlendLoop>& info) {
                           switch (info.param) {
                             case BlendLoop::kScalar:
                               return std::string("Scalar");
                             case BlendLoop::kSse2:
                               return std::string("Sse2");
                             case BlendLoop::kAvx2:
                               return std::string("Avx2");
                           }
                           return std::string("Unknown");
                         });

// The program's own choice is one it can run.
TEST(BlendLoop, DefaultIsRunnable) {
  EXPECT_TRUE(framework::CanRunBlendLoop(framework::SelectedBlendLoop()));
}

}  // namespace
