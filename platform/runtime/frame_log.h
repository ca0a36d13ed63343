// Frame timing for the measuring tools (tools/perf_run.sh and the pace
// tests), off unless QUILLON_FRAME_LOG is set. The file holds one line per
// PresentFrame return, "RETURN DEADLINE" in nanoseconds of MonotonicNanos, the
// deadline being the moment the frame waited for.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace framework {

// With QUILLON_FRAME_LOG=path in the environment, starts writing the time of
// every PresentFrame return to path, as the frames go. Only the first call
// looks.
void StartFrameLog();
// Records the present moment and the frame's deadline when the log is on; one
// test when it is off.
void LogFrameReturn(std::int64_t deadline);
// The backend, when the system tells it that frame number `frame` (see
// Framework::framesPresented) reached the screen at `shownAt` (MonotonicNanos
// time), at the system's vblank count `counter` (Vblank::kNoCounter where it
// gives none). On the frame thread; frames in any order, some never.
void LogFrameShown(std::int64_t frame, std::int64_t shownAt, std::int64_t counter);
// Writes the lines not yet written, for a process about to end without
// running its exit handlers. Safe from a signal handler and from any thread.
void SaveFrameLogNow() noexcept;

// The log's file. Lines are gathered in a fixed buffer and written every
// kFramesPerWrite frames, one system call a second at 60 frames per second;
// nothing is allocated after Open and the log has no length limit. Every
// failure is one line (backend::Warn) once, after which the log is off and
// the program goes on.
class FrameLog {
 public:
  static constexpr int kFramesPerWrite = 60;
  // Lines kept when the file cannot take them at once (a FIFO whose reader
  // is slow); a reader this far behind ends the log.
  static constexpr std::size_t kBufferBytes = 64 * 1024;

  FrameLog() = default;
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;
  ~FrameLog() { Close(); }

  // Opens (creates, empties) `path` without blocking: a FIFO that no one
  // reads fails at once. False, and one line said, when it cannot.
  bool Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // One frame's line; a further column of a frame is added here.
  void Add(std::int64_t returned, std::int64_t deadline);
  // Writes what is gathered; at exit, with `last`, everything or nothing more.
  void Flush(bool last = false);
  void Close();
  // SaveFrameLogNow for this log: writes the complete lines not yet written,
  // unless Add or Flush is changing them at this moment (on another thread,
  // or under this very signal handler), and stops the log.
  void SaveNow() noexcept;

 private:
  // Writes out as much of the buffer as the file takes now (with `last`,
  // waiting up to a second for a slow reader); 0 or the error number.
  int WriteOut(bool last);
  void Stop(const std::string& why);

  int fd_ = -1;
  std::string path_;
  char buffer_[kBufferBytes] = {};
  std::size_t used_ = 0;  // complete lines in buffer_
  int framesSinceWrite_ = 0;
  // Held by whoever changes or writes the buffer: Add, Flush, SaveNow. Never
  // waited for: a signal handler that finds it held writes nothing.
  std::atomic<bool> busy_{false};
};

// Writes `log`'s last lines when SIGTERM or SIGINT end the process, where
// they would end it by default (where a caller ignores them, they stay
// ignored). The process still ends by that signal. POSIX systems only.
void SaveFrameLogOnSignals(FrameLog* log);

}  // namespace framework
