#include "runtime/frame_log.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "runtime/backend.h"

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

// The longest line: two 64-bit integers, a space and the newline.
constexpr std::size_t kMaxLine = 42;

std::atomic<FrameLog*> g_frameLog{nullptr};

}  // namespace

bool FrameLog::Open(const std::string& path) {
  Close();
  path_ = path;
  used_ = 0;
  framesSinceWrite_ = 0;
  fd_ = OpenForWriting(path.c_str());
  if (fd_ < 0) {
    backend::Warn("frame log: cannot open " + path + ": " + std::strerror(errno) +
                  "; running without it");
    return false;
  }
  return true;
}

void FrameLog::Add(std::int64_t returned, std::int64_t deadline) {
  if (fd_ < 0 || busy_.exchange(true, std::memory_order_acquire)) return;
  int error = 0;
  if (kBufferBytes - used_ < kMaxLine) error = WriteOut(false);
  const bool room = error == 0 && kBufferBytes - used_ >= kMaxLine;
  if (room) {
    char* const limit = buffer_ + kBufferBytes;
    char* end = std::to_chars(buffer_ + used_, limit, returned).ptr;
    *end++ = ' ';
    end = std::to_chars(end, limit, deadline).ptr;
    *end++ = '\n';
    used_ = static_cast<std::size_t>(end - buffer_);
  }
  const bool due = ++framesSinceWrite_ >= kFramesPerWrite;
  busy_.store(false, std::memory_order_release);
  if (error != 0) {
    Stop(std::string("cannot write ") + path_ + ": " + std::strerror(error));
  } else if (!room) {
    Stop(path_ + " is not read as fast as it is written");
  } else if (due) {
    Flush();
  }
}

void FrameLog::Flush(bool last) {
  if (fd_ < 0 || busy_.exchange(true, std::memory_order_acquire)) return;
  framesSinceWrite_ = 0;
  const int error = WriteOut(last);
  const bool left = used_ > 0;
  busy_.store(false, std::memory_order_release);
  if (error != 0) {
    Stop(std::string("cannot write ") + path_ + ": " + std::strerror(error));
  } else if (last && left) {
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
    log->Add(backend::MonotonicNanos(), deadline);
  }
}

void LogFrameShown(std::int64_t /*frame*/, std::int64_t /*shownAt*/, std::int64_t /*counter*/) {
  // Not written yet: the log holds the returns only.
}

void SaveFrameLogNow() noexcept {
  if (FrameLog* log = g_frameLog.load()) log->SaveNow();
}

}  // namespace framework
