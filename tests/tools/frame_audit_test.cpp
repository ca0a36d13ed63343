// tools/frame_audit over small frame logs: the doubled and skipped frames,
// and the returns' pace of a log without presentation columns.
#include "tools/frame_audit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

namespace {

constexpr std::int64_t kStart = 3'000'000'000;
constexpr std::int64_t kVblank = 16'683'350;  // 59.94 Hz

// One line a word, frame i returning at 60 Hz: "2" the two columns alone,
// "-" told but never shown, "C" shown at vblank count C (at its time),
// "tC" shown at vblank C's time with no count.
std::string Log(const std::string& words) {
  std::istringstream in(words);
  std::string text;
  int i = 0;
  for (std::string w; in >> w; ++i) {
    const std::int64_t returned = kStart + std::int64_t{i} * 16'666'667;
    text += std::to_string(returned) + " " + std::to_string(returned - 30'000);
    if (w == "-") {
      text += " - -";
    } else if (w[0] == 't') {
      text += " " + std::to_string(std::stoll(w.substr(1)) * kVblank) + " -";
    } else if (w != "2") {
      text += " " + std::to_string(std::stoll(w) * kVblank + 1'000) + " " + w;
    }
    text += "\n";
  }
  return text;
}

frame_audit::Audit Audit(const std::string& text, double hz = 0.0) {
  std::istringstream in(text);
  return frame_audit::Read(in, hz);
}

TEST(FrameAudit, CountsDoubledAndSkippedFrames) {
  struct Case {
    const char* name;
    const char* log;
    std::int64_t told, shown, doubled, skipped, vblanks;
  };
  const Case cases[] = {
      {"every frame once", "100 101 102 103", 4, 4, 0, 0, 4},
      {"one vblank shown twice", "100 101 103 104", 4, 4, 1, 0, 5},
      {"three vblanks more of one frame", "100 104 105", 3, 3, 3, 0, 6},
      {"a frame never shown, its vblank the one before's", "100 - 102 103", 4, 3, 1, 1, 4},
      {"two frames at one vblank", "100 101 101 102", 4, 4, 0, 1, 3},
      {"the last frames untold at the end", "100 101 102 - -", 3, 3, 0, 0, 3},
      {"two columns before the first news", "2 2 2 100 101 102", 3, 3, 0, 0, 3},
      {"no count: the times say it", "t100 t101 t103 t104 t105", 5, 5, 1, 0, 6},
      {"no count: two frames at one time", "t100 t101 t101 t102 t103", 5, 5, 0, 1, 4},
      {"no presentation columns", "2 2 2 2", 0, 0, 0, 0, 0},
      {"nothing ever shown", "- - -", 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const frame_audit::Audit a = Audit(Log(c.log));
    EXPECT_EQ(a.badLine, 0);
    EXPECT_EQ(a.frames,
              static_cast<std::int64_t>(std::count(c.log, c.log + std::strlen(c.log), ' ') + 1));
    EXPECT_EQ(a.told, c.told);
    EXPECT_EQ(a.shown, c.shown);
    EXPECT_EQ(a.doubled, c.doubled);
    EXPECT_EQ(a.skipped, c.skipped);
    EXPECT_EQ(a.vblanks, c.vblanks);
  }
}

// Without counts, a display at 30 Hz shows every frame for two vblanks: the
// median interval says one frame a vblank, the display's rate says better.
TEST(FrameAudit, TheRefreshGivenCountsVblanksWithoutACount) {
  const std::string log = Log("t100 t102 t104 t106 t108");
  EXPECT_EQ(Audit(log).doubled, 0);
  EXPECT_EQ(Audit(log, 59.94).doubled, 4);
}

// The returns: frames per second, the median and p99 of their intervals.
TEST(FrameAudit, TheReturnsPace) {
  std::string log;
  std::int64_t t = kStart;
  for (int i = 0; i <= 200; ++i) {
    log += std::to_string(t) + " " + std::to_string(t) + "\n";
    t += i == 100 || i == 150 || i == 180 ? 50'000'000 : i % 2 == 0 ? 16'000'000 : 17'000'000;
  }
  const frame_audit::Audit a = Audit(log);
  EXPECT_EQ(a.frames, 201);
  // 97 intervals of 16 ms, 100 of 17 and 3 of 50: 200 in 3.402 s.
  EXPECT_NEAR(a.framesPerSecond, 200 / 3.402, 1e-9);
  EXPECT_DOUBLE_EQ(a.medianMs, 17.0);
  EXPECT_DOUBLE_EQ(a.p99Ms, 50.0);
  EXPECT_DOUBLE_EQ(a.longestMs, 50.0);
  EXPECT_EQ(a.longIntervals, 3);
  EXPECT_NE(frame_audit::Table(a).find("no presentation columns"), std::string::npos);
}

TEST(FrameAudit, ALineOfAnotherFormStopsTheAudit) {
  for (const char* bad : {"1 2 3", "1 x", "1 2 - 5", "1 2 3 4 5", "-1 2", "1 2 3 x", ""}) {
    SCOPED_TRACE(bad);
    const frame_audit::Audit a = Audit(Log("100 101") + bad + "\n" + Log("102"));
    EXPECT_EQ(a.badLine, 3);
    EXPECT_EQ(a.badText, bad);
    EXPECT_EQ(a.frames, 2);
  }
}

}  // namespace
