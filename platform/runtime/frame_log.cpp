#include "runtime/frame_log.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "core/pacing.h"
#include "runtime/backend.h"
#include "runtime/framework.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#endif

namespace framework {

namespace {

#if defined(_WIN32)
// Binary: lines end in \n alone, as on every other system.
int OpenForWriting(const char* path) {
  return _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}
long WriteSome(int fd, const char* data, std::size_t size) {
  return _write(fd, data, static_cast<unsigned>(size));
}
void CloseFile(int fd) { _close(fd); }
bool WouldBlock(int /*error*/) { return false; }
void Pause() {}
#else
// Never blocks: a FIFO with no reader fails to open (ENXIO) instead of
// holding the program until one comes, and a full one fails to take more.
int OpenForWriting(const char* path) {
  return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
}
long WriteSome(int fd, const char* data, std::size_t size) { return write(fd, data, size); }
void CloseFile(int fd) { close(fd); }
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
void Pause() {
  const timespec tenMillis{0, 10'000'000};
  nanosleep(&tenMillis, nullptr);
}
#endif

// The longest line: four 64-bit integers, three spaces and the newline.
constexpr std::size_t kMaxLine = 4 * 20 + 4;
// Settle's answer when the buffer is full and the file takes no more now.
constexpr int kNoRoom = -1;

char* PutNumber(char* at, char* limit, std::int64_t n) { return std::to_chars(at, limit, n).ptr; }

std::atomic<FrameLog*> g_frameLog{nullptr};

}  // namespace

bool FrameLog::Open(const std::string& path) {
  Close();
  path_ = path;
  used_ = 0;
  framesSinceWrite_ = 0;
  told_ = false;
  last_ = 0;
  next_ = 1;
  for (Pending& p : pending_) p = Pending{};
  fd_ = OpenForWriting(path.c_str());
  if (fd_ < 0) {
    backend::Warn("frame log: cannot open " + path + ": " + std::strerror(errno) +
                  "; running without it");
    return false;
  }
  return true;
}

void FrameLog::Add(std::int64_t frame, std::int64_t returned, std::int64_t deadline) {
  if (fd_ < 0 || busy_.exchange(true, std::memory_order_acquire)) return;
  int error = 0;
  if (!told_) {
    // No news of any frame yet: the line goes as it is.
    if (kBufferBytes - used_ < kMaxLine) error = WriteOut(false);
    if (error == 0 && kBufferBytes - used_ >= kMaxLine) {
      char* const limit = buffer_ + kBufferBytes;
      char* end = PutNumber(buffer_ + used_, limit, returned);
      *end++ = ' ';
      end = PutNumber(end, limit, deadline);
      *end++ = '\n';
      used_ = static_cast<std::size_t>(end - buffer_);
    } else if (error == 0) {
      error = kNoRoom;
    }
    last_ = frame;
    next_ = frame + 1;
  } else {
    // Numbers that went back (a framework started afresh): what waits is
    // written, and the count starts again here.
    if (frame <= last_) error = Settle(true, last_);
    if (error == 0 && frame <= last_) next_ = frame;
    last_ = frame;
    // Frames too old to wait make room for this one; a frame beyond the
    // slots' reach (numbers that jumped) has no slot taken yet.
    if (error == 0) error = Settle(false, frame - 1);
    if (error == 0) {
      Pending& p = Claim(frame);
      p.returnedKnown = true;
      p.returned = returned;
      p.deadline = deadline;
      error = Settle(false, last_);
    }
  }
  const bool due = ++framesSinceWrite_ >= kFramesPerWrite;
  busy_.store(false, std::memory_order_release);
  StopOn(error);
  if (error == 0 && due) Flush();
}

void FrameLog::Shown(std::int64_t frame, std::int64_t shownAt, std::int64_t counter) {
  if (fd_ < 0 || busy_.exchange(true, std::memory_order_acquire)) return;
  told_ = true;
  int error = 0;
  // News of a frame already written, or of one far ahead, is dropped.
  if (frame >= next_ && frame - next_ < kSlots) {
    Pending& p = Claim(frame);
    p.shownKnown = true;
    p.shownAt = shownAt;
    p.counter = counter;
    error = Settle(false, last_);
  }
  busy_.store(false, std::memory_order_release);
  StopOn(error);
}

void FrameLog::StopOn(int error) {
  if (error == kNoRoom) {
    Stop(path_ + " is not read as fast as it is written");
  } else if (error != 0) {
    Stop(std::string("cannot write ") + path_ + ": " + std::strerror(error));
  }
}

FrameLog::Pending& FrameLog::Slot(std::int64_t frame) {
  return pending_[static_cast<std::size_t>((frame % kSlots + kSlots) % kSlots)];
}

FrameLog::Pending& FrameLog::Claim(std::int64_t frame) {
  Pending& p = Slot(frame);
  if (p.frame != frame) p = Pending{};
  p.frame = frame;
  return p;
}

int FrameLog::Settle(bool all, std::int64_t through) {
  // Every slot taken holds a frame in [next_, next_ + kSlots): past that many
  // steps the rest up to `through` has nothing to write.
  const std::int64_t start = next_;
  while (next_ <= through) {
    if (next_ - start >= kSlots) {
      next_ = all ? through + 1 : through;
      if (all) break;
    }
    Pending& p = Slot(next_);
    if (p.frame == next_ && p.returnedKnown) {
      const bool waits = !p.shownKnown && !all && last_ - next_ < kPendingFrames;
      if (waits) break;
      if (const int error = Put(p); error != 0) return error;
    }
    if (p.frame == next_) p.frame = -1;
    ++next_;
  }
  return 0;
}

int FrameLog::Put(const Pending& p) {
  if (kBufferBytes - used_ < kMaxLine) {
    if (const int error = WriteOut(false); error != 0) return error;
    if (kBufferBytes - used_ < kMaxLine) return kNoRoom;
  }
  char* const limit = buffer_ + kBufferBytes;
  char* end = PutNumber(buffer_ + used_, limit, p.returned);
  *end++ = ' ';
  end = PutNumber(end, limit, p.deadline);
  *end++ = ' ';
  if (p.shownKnown) {
    end = PutNumber(end, limit, p.shownAt);
  } else {
    *end++ = '-';
  }
  *end++ = ' ';
  if (p.shownKnown && p.counter != Vblank::kNoCounter) {
    end = PutNumber(end, limit, p.counter);
  } else {
    *end++ = '-';
  }
  *end++ = '\n';
  used_ = static_cast<std::size_t>(end - buffer_);
  return 0;
}

void FrameLog::Flush(bool last) {
  if (fd_ < 0 || busy_.exchange(true, std::memory_order_acquire)) return;
  framesSinceWrite_ = 0;
  // At the end no more news comes: what waits is written as it is.
  int error = last ? Settle(true, last_) : 0;
  if (error == 0) error = WriteOut(last);
  const bool left = used_ > 0;
  busy_.store(false, std::memory_order_release);
  if (error > 0) {
    Stop(std::string("cannot write ") + path_ + ": " + std::strerror(error));
  } else if (error == kNoRoom || (last && left)) {
    Stop(path_ + " is not read as fast as it is written");
  }
}

void FrameLog::Close() {
  if (fd_ < 0) return;
  Flush(true);
  if (fd_ < 0 || busy_.exchange(true, std::memory_order_acquire)) return;
  CloseFile(fd_);
  fd_ = -1;
  busy_.store(false, std::memory_order_release);
}

int FrameLog::WriteOut(bool last) {
  std::size_t done = 0;
  int error = 0;
  int pauses = 0;
  while (done < used_) {
    const long n = WriteSome(fd_, buffer_ + done, used_ - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    const int e = n < 0 ? errno : EIO;
    if (e == EINTR) continue;
    if (WouldBlock(e)) {
      // The reader is behind: the rest goes with the next write; at exit it
      // gets a second at most.
      if (last && ++pauses <= 100) {
        Pause();
        continue;
      }
      break;
    }
    error = e;
    break;
  }
  std::memmove(buffer_, buffer_ + done, used_ - done);
  used_ -= done;
  return error;
}

void FrameLog::Stop(const std::string& why) {
  if (fd_ < 0 || busy_.exchange(true, std::memory_order_acquire)) return;
  CloseFile(fd_);
  fd_ = -1;
  used_ = 0;
  busy_.store(false, std::memory_order_release);
  backend::Warn("frame log: " + why + "; no more frames are logged");
}

void FrameLog::SaveNow() noexcept {
  // Held from here on: the process is ending, nothing more is added.
  if (fd_ < 0 || busy_.exchange(true, std::memory_order_acquire)) return;
  // The frames still waiting for news go too, as they are, as far as the
  // buffer takes them.
  Settle(true, last_);
  std::size_t done = 0;
  while (done < used_) {
    const long n = WriteSome(fd_, buffer_ + done, used_ - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  used_ = 0;
}

#if defined(_WIN32)
void SaveFrameLogOnSignals(FrameLog* /*log*/) {}
#else
namespace {

std::atomic<FrameLog*> g_signalLog{nullptr};

extern "C" void SaveAndEnd(int signal) {
  const int saved = errno;
  if (FrameLog* log = g_signalLog.load()) log->SaveNow();
  errno = saved;
  // SA_RESETHAND put the default action back: sent again, the signal ends the
  // process as it would have without us, once this handler returns.
  raise(signal);
}

}  // namespace

void SaveFrameLogOnSignals(FrameLog* log) {
  g_signalLog.store(log);
  for (const int signal : {SIGTERM, SIGINT}) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = SaveAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, nullptr);
  }
}
#endif

void StartFrameLog() {
  static bool asked = false;
  if (asked) return;
  asked = true;
  const char* path = std::getenv("QUILLON_FRAME_LOG");
  if (path == nullptr || *path == '\0') return;
  // Static: closed (its last lines written) when the program exits.
  static FrameLog log;
  if (!log.Open(path)) return;
  g_frameLog.store(&log);
  SaveFrameLogOnSignals(&log);
}

void LogFrameReturn(std::int64_t deadline) {
  if (FrameLog* log = g_frameLog.load(std::memory_order_relaxed)) {
    log->Add(TheFramework().framesPresented, backend::MonotonicNanos(), deadline);
  }
}

void LogFrameShown(std::int64_t frame, std::int64_t shownAt, std::int64_t counter) {
  if (FrameLog* log = g_frameLog.load(std::memory_order_relaxed)) {
    log->Shown(frame, shownAt, counter);
  }
}

void SaveFrameLogNow() noexcept {
  if (FrameLog* log = g_frameLog.load()) log->SaveNow();
}

}  // namespace framework
