// Key-to-photon latency on an X display: sends a key with XTest at a known
// moment and reads a pixel of the screen until the picture shows the press.
// Meant for tools/bare_loop --flip-on-space, whose screen turns from black
// to white and back at each Space press.
//
//   key_latency [--presses N] [--x X --y Y] [--seed S]
//
// DISPLAY names the display. Each press comes 6.5 to 7.5 frames after the
// last one showed, at phases against the frames spread evenly over a whole
// frame (a golden-ratio sequence from a random start): random phases would
// make the median of a few dozen presses wander by a tenth of a frame from
// run to run. The picture must change within a second, and
// the first three not changing end the run. It prints each figure in
// milliseconds and in frames of 1/60 s: the median, p90, the shortest and
// the longest. Status 1 when a press never showed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kFrameMs = 1000.0 / 60.0;
constexpr std::int64_t kGiveUpNanos = 1'000'000'000;

std::int64_t Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

void SleepNanos(std::int64_t nanos) {
  if (nanos <= 0) return;
  const timespec t{static_cast<time_t>(nanos / 1'000'000'000),
                   static_cast<long>(nanos % 1'000'000'000)};
  nanosleep(&t, nullptr);
}

// The screen's pixel at (x, y), as the server holds it now.
unsigned long Pixel(Display* display, Window root, int x, int y) {
  XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return pixel;
}

double Rank(const std::vector<double>& sorted, double share) {
  const auto at = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
  return sorted[std::min(sorted.size(), std::max<std::size_t>(at, 1)) - 1];
}

int Usage() {
  std::fputs("usage: key_latency [--presses N] [--x X --y Y] [--seed S]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int presses = 40;
  int x = -1;
  int y = -1;
  unsigned seed = std::random_device{}();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const long value = std::strtol(argv[++i], nullptr, 10);
    if (arg == "--presses" && value > 0) {
      presses = static_cast<int>(value);
    } else if (arg == "--x") {
      x = static_cast<int>(value);
    } else if (arg == "--y") {
      y = static_cast<int>(value);
    } else if (arg == "--seed") {
      seed = static_cast<unsigned>(value);
    } else {
      return Usage();
    }
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("key_latency: cannot open the display (DISPLAY)\n", stderr);
    return 2;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    std::fputs("key_latency: the X server has no XTEST\n", stderr);
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  const Screen* screen = DefaultScreenOfDisplay(display);
  if (x < 0) x = screen->width / 2;
  if (y < 0) y = screen->height / 2;
  const KeyCode space = XKeysymToKeycode(display, XK_space);

  std::mt19937 random(seed);
  // The last press showed right after a frame reached the screen: from
  // there, a pause's fraction of a frame is the next press's phase.
  constexpr double kGolden = 0.6180339887498949;
  double phase = std::uniform_real_distribution<double>(0.0, 1.0)(random);
  std::vector<double> ms;
  int lost = 0;
  unsigned long before = Pixel(display, root, x, y);
  for (int i = 0; i < presses; ++i) {
    phase = std::fmod(phase + kGolden, 1.0);
    SleepNanos(std::llround((6.5 + phase) * kFrameMs * 1e6));
    const std::int64_t sent = Now();
    XTestFakeKeyEvent(display, space, True, CurrentTime);
    XFlush(display);
    unsigned long now = before;
    std::int64_t seen = sent;
    while ((now = Pixel(display, root, x, y)) == before && (seen = Now()) - sent < kGiveUpNanos) {
      SleepNanos(100'000);
    }
    seen = Now();
    XTestFakeKeyEvent(display, space, False, CurrentTime);
    XFlush(display);
    if (now == before) {
      // A picture that does not follow the key: three in a row end the run.
      if (++lost >= 3 && ms.empty()) break;
      continue;
    }
    ms.push_back(static_cast<double>(seen - sent) / 1e6);
    before = now;
  }
  XCloseDisplay(display);
  if (ms.empty()) {
    std::fprintf(stderr, "key_latency: the first %d presses did not show at (%d, %d)\n", lost, x,
                 y);
    return 1;
  }
  std::sort(ms.begin(), ms.end());
  const double figures[] = {Rank(ms, 0.5), Rank(ms, 0.9), ms.front(), ms.back()};
  const char* names[] = {"median", "p90", "shortest", "longest"};
  std::printf("presses  %zu\n", ms.size());
  for (int i = 0; i < 4; ++i) {
    std::printf("%-8s %7.2f ms %5.2f frames\n", names[i], figures[i], figures[i] / kFrameMs);
  }
  if (lost > 0) {
    std::fprintf(stderr, "key_latency: %d of %d presses never showed\n", lost, presses);
    return 1;
  }
  return 0;
}
