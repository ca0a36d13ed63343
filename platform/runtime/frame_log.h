// Frame timing for the measuring tools (tools/perf_run.sh, tools/frame_audit
// and the pace tests), off unless QUILLON_FRAME_LOG is set. The file holds one
// line per PresentFrame return, in frame order, in nanoseconds of
// MonotonicNanos: "RETURN DEADLINE", the deadline being the moment the frame
// waited for. Once the backend has told of a frame that reached the screen
// (LogFrameShown), every later line is "RETURN DEADLINE SHOWN COUNTER": when
// that frame was shown and at which vblank count, "-" for what was not told
// (a frame never shown, a system without a count). Such a line waits for its
// frame's news up to kPendingFrames frames.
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
  // A frame's line waits for the news that it was shown until this many later
  // frames have returned; news of a frame older than that is dropped.
  static constexpr int kPendingFrames = 6;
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
  // Frame number `frame` returned from PresentFrame; frames come in order.
  // Without a number, the frame after the one before.
  void Add(std::int64_t frame, std::int64_t returned, std::int64_t deadline);
  void Add(std::int64_t returned, std::int64_t deadline) { Add(last_ + 1, returned, deadline); }
  // Frame number `frame` reached the screen (see LogFrameShown), before or
  // after its Add.
  void Shown(std::int64_t frame, std::int64_t shownAt, std::int64_t counter);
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
  // A frame waiting for its news (Add and Shown may come in either order).
  struct Pending {
    std::int64_t frame = -1;  // -1: a free slot
    bool returnedKnown = false;
    bool shownKnown = false;
    std::int64_t returned = 0;
    std::int64_t deadline = 0;
    std::int64_t shownAt = 0;
    std::int64_t counter = 0;
  };
  static constexpr int kSlots = kPendingFrames + 2;
  // Moves to the buffer, in frame order up to frame `through`, the lines
  // whose news came and those too old to wait (with `all`, every one): 0, an
  // error number, or kNoRoom when the buffer is full and the file takes no
  // more now.
  int Settle(bool all, std::int64_t through);
  Pending& Slot(std::int64_t frame);
  // The slot of `frame`, emptied first when it held another.
  Pending& Claim(std::int64_t frame);
  // Stop with the reason an error from Settle or a write gives, if any.
  void StopOn(int error);
  int Put(const Pending& p);

  int fd_ = -1;
  std::string path_;
  char buffer_[kBufferBytes] = {};
  std::size_t used_ = 0;  // complete lines in buffer_
  int framesSinceWrite_ = 0;
  bool told_ = false;        // a frame's news came: lines have four columns
  std::int64_t last_ = 0;    // the newest frame added
  std::int64_t next_ = 0;    // the oldest frame whose line is not written (told_)
  Pending pending_[kSlots];  // frame f in slot f % kSlots, for next_ <= f < next_ + kSlots
  // Held by whoever changes or writes the buffer: Add, Flush, SaveNow. Never
  // waited for: a signal handler that finds it held writes nothing.
  std::atomic<bool> busy_{false};
};

// Writes `log`'s last lines when SIGTERM or SIGINT end the process, where
// they would end it by default (where a caller ignores them, they stay
// ignored). The process still ends by that signal. POSIX systems only.
void SaveFrameLogOnSignals(FrameLog* log);

}  // namespace framework
