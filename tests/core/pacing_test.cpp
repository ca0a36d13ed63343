#include "core/pacing.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kFrame = kSecond / 60;  // 16'666'666 ns, rounded down

TEST(FramePacer, OnTimeFramesEndOnAbsoluteDeadlines) {
  framework::FramePacer pacer(60);
  pacer.Start(0);
  // A frame that takes 1 ms of work still ends on the 1/60 s grid: the pacer
  // sleeps for the time left, not for a whole frame.
  std::int64_t end = 0;
  for (int n = 1; n <= 60; ++n) {
    end = pacer.FrameEnd(end + 1'000'000);
    EXPECT_EQ(end, n * kSecond / 60) << "frame " << n;
  }
  EXPECT_EQ(end, kSecond) << "60 frames take exactly one second, no drift";
}

TEST(FramePacer, LateFrameRestartsThePace) {
  struct Case {
    const char* name;
    std::int64_t lateBy;
  };
  for (const Case& c : {Case{"by a little", 1}, Case{"by half a frame", kFrame / 2},
                        Case{"by several frames", 5 * kFrame + 123}}) {
    SCOPED_TRACE(c.name);
    framework::FramePacer pacer(60);
    pacer.Start(0);
    ASSERT_EQ(pacer.FrameEnd(0), kSecond / 60);
    const std::int64_t lateNow = 2 * kSecond / 60 + c.lateBy;
    EXPECT_EQ(pacer.FrameEnd(lateNow), lateNow) << "a late frame returns at once";
    // Not made up: the following frames run at full length from the late one.
    EXPECT_EQ(pacer.FrameEnd(lateNow + 10), lateNow + kSecond / 60);
    EXPECT_EQ(pacer.FrameEnd(lateNow + kSecond / 60 + 10), lateNow + 2 * kSecond / 60);
  }
}

TEST(FramePacer, WithoutStartTheFirstFrameStartsThePace) {
  framework::FramePacer pacer(60);
  EXPECT_EQ(pacer.FrameEnd(5000), 5000);
  EXPECT_EQ(pacer.FrameEnd(6000), 5000 + kSecond / 60);
}

TEST(FramePacer, NonPositiveRateFallsBackToSixty) {
  framework::FramePacer pacer(0);
  pacer.Start(0);
  EXPECT_EQ(pacer.FrameEnd(0), kSecond / 60);
}

}  // namespace
