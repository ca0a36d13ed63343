// The headless backend as tests drive it: a whole program run in-process.
#include "backends/headless/headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#ifdef QUILLON_HAVE_PNG
#include "tests/support/png_read.h"
#endif

namespace {

// A tiny program: counts Space per frame until Escape.
std::vector<int> spacesPerFrame;

void CountingProgram() {
  SetWindowTitle("TEST");
  OpenDisplay(640, 480, 16, 60, 0);
  HidePointer();
  for (;;) {
    PresentFrame();
    if (TakeKeyHits(27) != 0) EndProgram();
    spacesPerFrame.push_back(TakeKeyHits(32));
  }
}

class Headless : public testing::Test {
 protected:
  void SetUp() override {
    headless::Reset(1000);
    spacesPerFrame.clear();
  }
};

TEST_F(Headless, RunsToEscapeWithScriptedKeys) {
  headless::Tap(2, 32);
  headless::Tap(2, 32);
  headless::KeyDown(4, 32);
  headless::KeyDown(5, 32, /*repeat=*/true);
  headless::KeyUp(6, 32);
  headless::Tap(7, 27);
  EXPECT_EQ(headless::Run(CountingProgram), 0);
  EXPECT_EQ(headless::FrameCount(), 7);
  EXPECT_EQ(spacesPerFrame, (std::vector<int>{0, 2, 0, 1, 0, 0}));
  EXPECT_EQ(headless::WindowTitle(), "TEST");
  EXPECT_TRUE(headless::DisplayOpen());
  EXPECT_TRUE(headless::PointerHidden());
}

TEST_F(Headless, FrameLimitStopsARunThatNeverEnds) {
  headless::Reset(50);
  EXPECT_EQ(headless::Run(CountingProgram), -1);
  EXPECT_EQ(headless::FrameCount(), 50);
}

TEST_F(Headless, EveryFrameAdvancesTheClockByOneSixtieth) {
  std::vector<std::int64_t> millis;
  headless::SetFrameHook([&](std::int64_t) { millis.push_back(ClockMillis()); });
  headless::SetWallClockMillis(1000);
  headless::Tap(60, 27);
  headless::Run(CountingProgram);
  ASSERT_EQ(millis.size(), 60u);
  // The hook runs after the frame is shown and before its wait.
  EXPECT_EQ(millis.front(), 1000);
  EXPECT_EQ(millis.back(), 1000 + 59 * 1000 / 60);
  EXPECT_EQ(ClockMillis(), 2000) << "60 frames are one second";
}

TEST_F(Headless, FocusChangesResetCountsAndHeldKeysDoNotRecount) {
  headless::KeyDown(1, 32);
  headless::FocusLost(1);
  headless::FocusGained(3, {32});
  headless::KeyDown(3, 32);  // the synthetic down some systems send on focus gain
  headless::KeyUp(4, 32);
  headless::Tap(5, 32);
  headless::Tap(6, 27);
  headless::Run(CountingProgram);
  EXPECT_EQ(spacesPerFrame, (std::vector<int>{0, 0, 0, 0, 1}));
}

void DiscardingProgram() {
  OpenDisplay(640, 480, 16, 60, 0);
  for (;;) {
    PresentFrame();
    if (headless::FrameCount() == 3) DiscardKeys();
    if (TakeKeyHits(27) != 0) EndProgram();
    spacesPerFrame.push_back(TakeKeyHits(32));
  }
}

TEST_F(Headless, DiscardDropsQueuedPressesAndHeldKeys) {
  headless::Tap(3, 32);      // still in the system queue when frame 3 discards
  headless::KeyDown(3, 32);  // held through the discard
  headless::KeyDown(4, 32, true);
  headless::KeyUp(5, 32);
  headless::KeyDown(6, 32);  // a fresh press counts
  headless::Tap(7, 27);
  headless::Run(DiscardingProgram);
  EXPECT_EQ(spacesPerFrame, (std::vector<int>{0, 0, 0, 0, 0, 1}));
}

void OpeningTwiceProgram() {
  OpenDisplay(640, 480, 16, 60, 0);
  SetDrawColor(255, 0, 0);
  FillRect(0, 0, 640, 480);
  OpenDisplay(640, 480, 16, 60, 0);
  PresentFrame();
  EndProgram();
}

TEST_F(Headless, OpeningAgainResetsTheDrawingButOpensTheDisplayOnce) {
  ASSERT_EQ(headless::Run(OpeningTwiceProgram), 0);
  EXPECT_EQ(headless::DisplayOpens(), 1);
  EXPECT_EQ(headless::CurrentSurface().At(5, 5), framework::PackRgb(0, 0, 0));
}

// Counts every key code of the set, and some that are not, for one frame.
std::vector<int> hitsByCode;

void KeyCodeProgram() {
  OpenDisplay(640, 480, 16, 60, 0);
  PresentFrame();
  for (int code = 0; code < 256; ++code) hitsByCode.push_back(TakeKeyHits(code));
  EndProgram();
}

TEST_F(Headless, CountsTheKeySetAndDropsEveryOtherCode) {
  std::vector<int> set = {kKeyBackspace, kKeyTab,  kKeyReturn, kKeyEscape, kKeySpace,
                          kKeyUp,        kKeyDown, kKeyLeft,   kKeyRight};
  for (int c = '0'; c <= '9'; ++c) set.push_back(c);
  for (int c = 'A'; c <= 'Z'; ++c) set.push_back(c);
  for (int n = 0; n < 12; ++n) set.push_back(kKeyF1 + n);
  for (int code = 0; code < 256; ++code) headless::Tap(0, code);
  hitsByCode.clear();
  ASSERT_EQ(headless::Run(KeyCodeProgram), 0);
  ASSERT_EQ(hitsByCode.size(), 256u);
  for (int code = 0; code < 256; ++code) {
    const bool inSet = std::find(set.begin(), set.end(), code) != set.end();
    EXPECT_EQ(hitsByCode[static_cast<std::size_t>(code)], inSet ? 1 : 0) << "code " << code;
  }
  EXPECT_EQ(set.size(), 57u) << "the set's own size: a code added or lost shows here";
}

// A size, rate or flag the framework does not serve is the caller's mistake:
// one line of reason and status 1, and no display.
TEST_F(Headless, OpenDisplayRefusesWhatItDoesNotServe) {
  struct Case {
    int width, height, depth, hertz, flags;
    bool served;
  };
  const Case cases[] = {
      {640, 480, 16, 60, 0, true},  {640, 480, 32, 60, 0, true},  // depth is advisory
      {800, 600, 16, 60, 0, false}, {640, 481, 16, 60, 0, false}, {320, 240, 16, 60, 0, false},
      {640, 480, 16, 75, 0, false}, {640, 480, 16, 0, 0, false},  {640, 480, 16, 60, 1, false},
  };
  static Case current;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " depth " << c.depth << " at "
                                    << c.hertz << " flags " << c.flags);
    headless::Reset(10);
    current = c;
    const int status = headless::Run([] {
      OpenDisplay(current.width, current.height, current.depth, current.hertz, current.flags);
      EndProgram();
    });
    EXPECT_EQ(status, c.served ? 0 : 1);
    EXPECT_EQ(headless::DisplayOpen(), c.served);
    if (c.served) {
      EXPECT_EQ(headless::FailureReason(), "");
    } else {
      EXPECT_NE(headless::FailureReason().find("only 640x480 at 60 Hz"), std::string::npos)
          << headless::FailureReason();
    }
  }
}

TEST_F(Headless, OpenDisplayResetsTheDrawingState) {
  OpenDisplay(640, 480, 16, 60, 0);
  SetBlendMode(BlendMode::kAlpha);
  SetDrawColor(10, 20, 30);
  SetDrawAlpha(0.5);
  FillRect(0, 0, 640, 480);
  OpenDisplay(640, 480, 16, 60, 0);
  const auto& surface = headless::CurrentSurface();
  EXPECT_EQ(surface.At(0, 0), framework::PackRgb(0, 0, 0)) << "cleared";
  FillRect(0, 0, 1, 1);
  EXPECT_EQ(surface.At(0, 0), framework::PackRgb(255, 255, 255)) << "white at full opacity";
}

TEST_F(Headless, AlphaIsKeptInWhole255ths) {
  OpenDisplay(640, 480, 16, 60, 0);
  SetBlendMode(BlendMode::kAlpha);
  struct Case {
    double alpha;
    int expected;  // white drawn over black
  };
  for (const Case c : {Case{0.1, 25}, Case{1.0, 255}, Case{0.0, 0}, Case{-3.0, 0}, Case{7.0, 255},
                       Case{0.5, 127}}) {
    SCOPED_TRACE(c.alpha);
    ClearFrame();
    SetDrawColor(255, 255, 255);
    SetDrawAlpha(c.alpha);
    FillRect(0, 0, 1, 1);
    EXPECT_EQ(framework::RedOf(headless::CurrentSurface().At(0, 0)), c.expected);
  }
}

// Each channel alone, the other two held: anything out of 0-255 is clamped
// into it, never wrapped or spilled into a neighbouring channel.
TEST_F(Headless, DrawColourChannelsAreClampedOneByOne) {
  OpenDisplay(640, 480, 16, 60, 0);
  struct Case {
    int value, expected;
  };
  for (const Case c :
       {Case{0, 0}, Case{255, 255}, Case{128, 128}, Case{-1, 0}, Case{256, 255}, Case{-255, 0},
        Case{1000, 255}, Case{65536 + 7, 255}, Case{INT_MIN, 0}, Case{INT_MAX, 255}}) {
    for (int channel = 0; channel < 3; ++channel) {
      SCOPED_TRACE(testing::Message() << "channel " << channel << " set to " << c.value);
      int rgb[3] = {17, 99, 201};
      rgb[channel] = c.value;
      SetDrawColor(rgb[0], rgb[1], rgb[2]);
      FillRect(0, 0, 1, 1);
      int want[3] = {17, 99, 201};
      want[channel] = c.expected;
      EXPECT_EQ(headless::CurrentSurface().At(0, 0), framework::PackRgb(want[0], want[1], want[2]));
    }
  }
}

#ifndef QUILLON_HAVE_PNG
TEST_F(Headless, WritesPng) { GTEST_SKIP() << "this build has no PNG writer"; }
#else
// A picture with every channel varying, written and read back: every pixel
// as the surface holds it.
TEST_F(Headless, WritesPng) {
  OpenDisplay(640, 480, 16, 60, 0);
  for (int x = 0; x < 640; ++x) {
    SetDrawColor(x % 256, x / 3, 255 - x % 256);
    FillRect(x, 0, 1, 480);
  }
  SetBlendMode(BlendMode::kAlpha);
  SetDrawAlpha(0.5);
  for (int y = 0; y < 480; y += 2) {
    SetDrawColor(y % 256, 255 - y / 2, y / 2);
    FillRect(0, y, 640, 1);
  }
  SetDrawAlpha(1.0);
  SetDrawColor(255, 255, 255);
  DrawTextAt("Kestrova", 300, 200);

  const std::string path = testing::TempDir() + "headless_test.png";
  ASSERT_TRUE(headless::WritePng(headless::CurrentSurface(), path));
  std::string error;
  const auto image = support::ReadPng(path, &error);
  std::remove(path.c_str());
  ASSERT_TRUE(image.has_value()) << error;
  ASSERT_EQ(image->width, 640);
  ASSERT_EQ(image->height, 480);
  const framework::Surface& surface = headless::CurrentSurface();
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) ASSERT_EQ(image->At(x, y), surface.At(x, y)) << x << "," << y;
  }
  EXPECT_FALSE(headless::WritePng(surface, "/nonexistent-dir/x.png"));
}

// A black picture compresses to less than stdio's buffer, so a full disk
// shows only when the file is closed.
TEST_F(Headless, WritePngFailsOnAFullDisk) {
  if (std::FILE* full = std::fopen("/dev/full", "wb")) {
    std::fclose(full);
  } else {
    GTEST_SKIP() << "no /dev/full here";
  }
  OpenDisplay(640, 480, 16, 60, 0);
  EXPECT_FALSE(headless::WritePng(headless::CurrentSurface(), "/dev/full"));
}
#endif

}  // namespace
