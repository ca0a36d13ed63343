// The frame log's file: written as the frames go, with no length limit, never
// blocking the program, and each failure said once in one line.
#include "runtime/frame_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "backends/headless/headless.h"
#include "core/pacing.h"
#include "platform/platform.h"
#include "runtime/backend.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#endif

namespace {

using framework::FrameLog;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Frame i returns at Time(i) after waiting for Deadline(i); Add(i) logs it,
// Lines(n) is what frames 0 to n - 1 write.
std::int64_t Time(int frame) { return 5'000'000'000 + std::int64_t{frame} * 16'666'667; }
std::int64_t Deadline(int frame) { return Time(frame) - 40'000; }
void Add(FrameLog& log, int frame) { log.Add(Time(frame), Deadline(frame)); }
std::string Lines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    text += std::to_string(Time(i)) + " " + std::to_string(Deadline(i)) + "\n";
  }
  return text;
}

int LineCount(const std::string& text) {
  int n = 0;
  for (const char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

std::string TempPath(const char* name) { return testing::TempDir() + name; }

// The file fills every kFramesPerWrite frames, not only at the end, and takes
// any number of frames (more than the 65,536 it once stopped at).
TEST(FrameLog, IsWrittenAsTheFramesGoWithNoLimit) {
  const std::string path = TempPath("frame_log_test.log");
  testing::internal::CaptureStderr();
  {
    FrameLog log;
    ASSERT_TRUE(log.Open(path));
    const int n = FrameLog::kFramesPerWrite;
    for (int i = 0; i < n - 1; ++i) Add(log, i);
    EXPECT_EQ(ReadAll(path).size(), 0u) << "a system call per frame";
    Add(log, n - 1);
    EXPECT_TRUE(ReadAll(path) == Lines(n))
        << "the first " << n << " frames not written as they went";
    for (int i = n; i < 100'000; ++i) Add(log, i);
  }
  const std::string text = ReadAll(path);
  EXPECT_EQ(LineCount(text), 100'000);
  EXPECT_TRUE(text == Lines(100'000)) << "the lines are not the frames' times in order";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::remove(path.c_str());
}

// What the backend tells of frames that reached the screen. Each case is a
// run of events: "R5" frame 5 returned (Add), "S5" frame 5 shown at
// ShownAt(5) at vblank Counter(5), "N5" shown with no vblank count; then the
// file's lines, one word a line: "5:2" frame 5 as "RETURN DEADLINE", "5:S"
// with its time and count, "5:N" with its time and "-", "5:-" never told.
std::int64_t ShownAt(int frame) { return Time(frame) + 9'000'000; }
std::int64_t Counter(int frame) { return 70'000 + frame; }

std::string LineOf(const std::string& word) {
  const int frame = std::stoi(word.substr(0, word.find(':')));
  const char kind = word.back();
  std::string line = std::to_string(Time(frame)) + " " + std::to_string(Deadline(frame));
  if (kind == 'S')
    line += " " + std::to_string(ShownAt(frame)) + " " + std::to_string(Counter(frame));
  if (kind == 'N') line += " " + std::to_string(ShownAt(frame)) + " -";
  if (kind == '-') line += " - -";
  return line + "\n";
}

void Play(FrameLog& log, const std::string& events) {
  std::istringstream in(events);
  for (std::string e; in >> e;) {
    const int frame = std::stoi(e.substr(1));
    if (e[0] == 'R') log.Add(frame, Time(frame), Deadline(frame));
    if (e[0] == 'S') log.Shown(frame, ShownAt(frame), Counter(frame));
    if (e[0] == 'N') log.Shown(frame, ShownAt(frame), framework::Vblank::kNoCounter);
  }
}

std::string Expected(const std::string& words) {
  std::istringstream in(words);
  std::string text;
  for (std::string w; in >> w;) text += LineOf(w);
  return text;
}

TEST(FrameLog, EachFramesLineSaysWhenItWasShown) {
  static_assert(FrameLog::kPendingFrames == 6, "the cases wait six frames");
  struct Case {
    const char* name;
    const char* events;
    const char* lines;
  };
  const Case cases[] = {
      {"no news at all: two columns, as ever", "R1 R2 R3", "1:2 2:2 3:2"},
      {"news after each return", "R1 S1 R2 S2 R3 S3", "1:2 2:S 3:S"},
      {"news after the next return", "R1 S1 R2 R3 S2 R4 S3 R5 S4 S5", "1:2 2:S 3:S 4:S 5:S"},
      {"news before the return", "R1 S1 S2 R2 S3 R3", "1:2 2:S 3:S"},
      {"news in any order", "R1 S1 R2 R3 R4 S4 S2 S3", "1:2 2:S 3:S 4:S"},
      {"a frame never shown", "R1 S1 R2 S2 R3 R4 S4 R5 S5", "1:2 2:S 3:- 4:S 5:S"},
      {"no vblank count", "R1 N1 R2 N2 R3 S3", "1:2 2:N 3:S"},
      {"news too late is dropped, no line twice", "R1 S1 R2 R3 R4 R5 R6 R7 R8 R9 S2 S3 R10 S10",
       "1:2 2:- 3:- 4:- 5:- 6:- 7:- 8:- 9:- 10:S"},
      {"news far ahead is dropped", "R1 S1 R2 S40 S2 R3 S3", "1:2 2:S 3:S"},
      {"the first news names a frame not yet returned", "R1 R2 S3 R3 R4 S4", "1:2 2:2 3:S 4:S"},
      {"numbers that jump", "R1 S1 R2 S2 R50 S50 R51 S51", "1:2 2:S 50:S 51:S"},
      {"numbers that go back", "R1 S1 R2 R3 S3 R1 S1 R2 S2", "1:2 2:- 3:S 1:S 2:S"},
      {"frames still waiting at the end", "R1 S1 R2 S2 R3 R4 S4 R5", "1:2 2:S 3:- 4:S 5:-"},
  };
  const std::string path = TempPath("frame_log_shown.log");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    {
      FrameLog log;
      ASSERT_TRUE(log.Open(path));
      Play(log, c.events);
    }
    EXPECT_EQ(ReadAll(path), Expected(c.lines)) << c.events;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  std::remove(path.c_str());
}

// A long run whose news comes a frame after each return, some never: every
// line right, in order, written as the frames go.
TEST(FrameLog, ALongRunOfNewsIsWrittenInOrder) {
  const std::string path = TempPath("frame_log_long.log");
  const int n = 100'000;
  std::string expected = LineOf("1:2");
  {
    FrameLog log;
    ASSERT_TRUE(log.Open(path));
    log.Add(1, Time(1), Deadline(1));
    log.Shown(1, ShownAt(1), Counter(1));
    for (int i = 2; i <= n; ++i) {
      log.Add(i, Time(i), Deadline(i));
      if (i > 2 && (i - 1) % 97 != 0) log.Shown(i - 1, ShownAt(i - 1), Counter(i - 1));
      if (i % 1000 == 0) {
        EXPECT_GT(LineCount(ReadAll(path)), i - 2 * FrameLog::kFramesPerWrite) << "frame " << i;
      }
    }
    log.Shown(n, ShownAt(n), Counter(n));
  }
  for (int i = 2; i <= n; ++i) expected += LineOf(std::to_string(i) + (i % 97 == 0 ? ":-" : ":S"));
  const std::string text = ReadAll(path);
  EXPECT_EQ(LineCount(text), n);
  EXPECT_TRUE(text == expected) << "the lines are not the frames' news in order";
  std::remove(path.c_str());
}

#ifndef _WIN32
// Every failure: one line on stderr, once; the program goes on.
TEST(FrameLog, AWriteErrorIsOneLineOnce) {
  testing::internal::CaptureStderr();
  {
    FrameLog log;
    ASSERT_TRUE(log.Open("/dev/full"));
    for (int i = 0; i < 10 * FrameLog::kFramesPerWrite; ++i) Add(log, i);
    EXPECT_FALSE(log.IsOpen());
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(LineCount(err), 1) << err;
  EXPECT_NE(err.find("frame log: cannot write /dev/full"), std::string::npos) << err;
}

// A FIFO that no one reads: opening it fails at once (it used to wait for a
// reader for ever), in one line, and the log stays off.
TEST(FrameLog, AFifoWithNoReaderFailsAtOnce) {
  const std::string path = TempPath("frame_log_fifo");
  unlink(path.c_str());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  FrameLog log;
  auto opened = std::async(std::launch::async, [&] { return log.Open(path); });
  if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Let the blocked open go before failing, or the test would hang.
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    opened.wait();
    log.Close();
    close(reader);
    ADD_FAILURE() << "opening a FIFO with no reader blocked";
  } else {
    EXPECT_FALSE(opened.get());
  }
  for (int i = 0; i < FrameLog::kFramesPerWrite; ++i) Add(log, i);
  log.Close();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(LineCount(err), 1) << err;
  EXPECT_NE(err.find("frame log: cannot open " + path), std::string::npos) << err;
  unlink(path.c_str());
}

// A reader that never reads: the pipe and then the log's buffer fill, and the
// log ends with one line instead of holding the frames up.
TEST(FrameLog, AReaderTooSlowEndsTheLogWithoutBlocking) {
  const std::string path = TempPath("frame_log_slow_fifo");
  unlink(path.c_str());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  testing::internal::CaptureStderr();
  {
    FrameLog log;
    ASSERT_TRUE(log.Open(path));
    for (int i = 0; i < 100'000; ++i) Add(log, i);
    EXPECT_FALSE(log.IsOpen());
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(LineCount(err), 1) << err;
  EXPECT_NE(err.find("is not read as fast as it is written"), std::string::npos) << err;
  // What did reach the reader is the first frames in order; the last line may
  // have gone only in part (a pipe takes what fits).
  std::string got;
  char chunk[4096];
  for (long n; (n = read(reader, chunk, sizeof chunk)) > 0;) {
    got.append(chunk, static_cast<std::size_t>(n));
  }
  close(reader);
  const int whole = LineCount(got);
  ASSERT_GT(whole, 0);
  EXPECT_TRUE(got == Lines(whole + 1).substr(0, got.size())) << "disordered lines";
  unlink(path.c_str());
}

// SIGTERM and SIGINT write the lines gathered so far, and still end the
// process by that signal; a signal the caller ignores stays ignored.
TEST(FrameLogDeathTest, TheLastLinesAreWrittenOnSIGTERMAndSIGINT) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = TempPath("frame_log_signal.log");
  const int kept = FrameLog::kFramesPerWrite + 7;  // some written already, 7 not
  for (const int signal : {SIGTERM, SIGINT}) {
    std::remove(path.c_str());
    EXPECT_EXIT(
        {
          FrameLog log;
          log.Open(path);
          framework::SaveFrameLogOnSignals(&log);
          for (int i = 0; i < kept; ++i) Add(log, i);
          raise(signal);
          std::_Exit(3);
        },
        testing::KilledBySignal(signal), "");
    EXPECT_EQ(ReadAll(path), Lines(kept)) << "signal " << signal;
  }
  std::remove(path.c_str());
  EXPECT_EXIT(
      {
        std::signal(SIGTERM, SIG_IGN);
        FrameLog log;
        log.Open(path);
        framework::SaveFrameLogOnSignals(&log);
        raise(SIGTERM);
        std::_Exit(3);
      },
      testing::ExitedWithCode(3), "");
  std::remove(path.c_str());
}

// The whole path: PresentFrame's lines numbered as the backend numbers the
// frames it tells of (Framework::framesPresented), whether the news comes
// within the frame's own Present or a frame later. Frame k is told as shown
// at vblank 500 + k, 1 ms after the moment it was told.
TEST(FrameLogDeathTest, TheBackendsNewsLandsOnItsFramesLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = TempPath("frame_log_runtime.log");
  for (const int lag : {0, 1}) {
    SCOPED_TRACE("news " + std::to_string(lag) + " frame(s) after the frame's Present");
    std::remove(path.c_str());
    EXPECT_EXIT(
        {
          setenv("QUILLON_FRAME_LOG", path.c_str(), 1);
          headless::Reset(40);
          headless::SetFrameHook([lag](std::int64_t frame) {
            if (frame - lag >= 1) {
              framework::LogFrameShown(
                  frame - lag, framework::backend::MonotonicNanos() + 1'000'000, 500 + frame - lag);
            }
          });
          headless::Run([] {
            OpenDisplay(640, 480, 16, 60, 0);
            for (;;) PresentFrame();
          });
          std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    std::istringstream lines(ReadAll(path));
    int k = 0;
    int told = 0;
    for (std::string line; std::getline(lines, line);) {
      ++k;
      std::istringstream words(line);
      std::int64_t returned = 0, deadline = 0;
      std::string shown, counter;
      words >> returned >> deadline >> shown >> counter;
      if (shown.empty()) continue;  // before the first news
      ++told;
      EXPECT_EQ(counter, std::to_string(500 + k)) << "line " << k << ": " << line;
    }
    // The frame limit ends the run inside the 40th Present.
    EXPECT_EQ(k, 39);
    EXPECT_GE(told, 37);
  }
  std::remove(path.c_str());
}

// The frames still waiting for their news are written on SIGTERM too.
TEST(FrameLogDeathTest, SIGTERMWritesTheFramesWaitingForNews) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = TempPath("frame_log_signal_shown.log");
  std::remove(path.c_str());
  EXPECT_EXIT(
      {
        FrameLog log;
        log.Open(path);
        framework::SaveFrameLogOnSignals(&log);
        Play(log, "R1 S1 R2 S2 R3 R4 S4 R5");
        raise(SIGTERM);
        std::_Exit(3);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(ReadAll(path), Expected("1:2 2:S 3:- 4:S 5:-"));
  std::remove(path.c_str());
}
#endif

}  // namespace
