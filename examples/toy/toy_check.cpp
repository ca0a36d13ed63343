// Plays the sketch pad on the headless backend from a fixed script of keys
// and checks pixels of what it drew: the trail in the chosen ink and
// thickness, see-through ink, a stamped letter, the help panel blended over
// the page and gone again, the page cleared by Return, the lifted pen, and
// Escape's status 0.
// Prints one line; exit status 0 when every check held, 1 at the first that
// did not.
#include <cstdint>
#include <cstdio>
#include <string>

#include "backends/headless/headless.h"
#include "platform/platform.h"
#include "sketch.h"

namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 64, 64};    // the ink after one Tab
constexpr Rgb kGreen{64, 224, 64};  // after two
constexpr Rgb kPanel{0, 0, 64};     // the help panel, at opacity 0.75

// The framework's blend: colour x a + destination x (1 - a), a kept in 255ths
// and rounded down, as is each channel.
Rgb Over(Rgb src, Rgb dst, double alpha) {
  const int a = static_cast<int>(alpha * 255);
  auto channel = [a](int s, int d) { return (s * a + d * (255 - a)) / 255; };
  return {channel(src.r, dst.r), channel(src.g, dst.g), channel(src.b, dst.b)};
}

std::string failure;  // the first check that failed

Rgb PixelAt(int x, int y) {
  const framework::Pixel p = headless::CurrentSurface().At(x, y);
  return {framework::RedOf(p), framework::GreenOf(p), framework::BlueOf(p)};
}

void Expect(std::int64_t frame, const char* what, int x, int y, Rgb want) {
  const Rgb got = PixelAt(x, y);
  if (got == want || !failure.empty()) return;
  char line[200];
  std::snprintf(
      line, sizeof line, "frame %lld, %s: pixel (%d,%d) is (%d,%d,%d), expected (%d,%d,%d)",
      static_cast<long long>(frame), what, x, y, got.r, got.g, got.b, want.r, want.g, want.b);
  failure = line;
}

void ExpectTrue(std::int64_t frame, bool ok, const std::string& what) {
  if (!ok && failure.empty()) failure = "frame " + std::to_string(frame) + ": " + what;
}

int CountPixels(int x0, int y0, int x1, int y1, Rgb colour) {
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) n += PixelAt(x, y) == colour ? 1 : 0;
  }
  return n;
}

// The pen starts at (320, 240) and moves 8 pixels a press. Keys tapped at
// frame N are drawn in frame N + 1: each check waits a few frames more.
void Script(std::int64_t frame) {
  using headless::Tap;
  if (frame == 1) Tap(frame, kKeyTab);                   // red ink
  if (frame >= 2 && frame <= 11) Tap(frame, kKeyRight);  // to (400, 240)
  if (frame == 15) {
    Expect(frame, "the red trail", 360, 240, kRed);
    Expect(frame, "above the trail", 360, 246, kBlack);
    Expect(frame, "behind the pen's start", 300, 240, kBlack);
  }
  if (frame == 16) Tap(frame, '6');                      // 6 pixels wide
  if (frame >= 17 && frame <= 21) Tap(frame, kKeyDown);  // to (400, 280)
  if (frame == 25) {
    Expect(frame, "the wide trail's left side", 398, 260, kRed);
    Expect(frame, "the wide trail's right side", 402, 260, kRed);
    Expect(frame, "beside the wide trail", 406, 260, kBlack);
  }
  if (frame == 26) Tap(frame, kKeyBackspace);            // see-through
  if (frame == 27) Tap(frame, kKeyTab);                  // green
  if (frame >= 28 && frame <= 32) Tap(frame, kKeyLeft);  // to (360, 280)
  if (frame == 34) Expect(frame, "see-through green", 380, 280, Over(kGreen, kBlack, 0.5));
  if (frame == 35) Tap(frame, 'H');  // above (360, 280)
  if (frame == 38) {
    // The letter's box above the trail, 24x48 pixels less the trail's rows.
    const int inked = CountPixels(360, 232, 384, 274, Over(kGreen, kBlack, 0.5));
    ExpectTrue(frame, inked >= 100,
               "the stamped H has " + std::to_string(inked) + " see-through green pixels");
  }
  if (frame == 40) Tap(frame, kKeyF1);
  if (frame == 45) {
    Expect(frame, "the help panel over the page", 90, 390, Over(kPanel, kBlack, 0.75));
    Expect(frame, "the help panel over the trail", 340, 240, Over(kPanel, kRed, 0.75));
  }
  if (frame == 50) Tap(frame, kKeyF1);
  if (frame == 55) {
    Expect(frame, "the page after the help", 90, 390, kBlack);
    Expect(frame, "the trail after the help", 340, 240, kRed);
  }
  if (frame == 60) Tap(frame, kKeyReturn);
  if (frame == 65) {
    // Only the pen, a 5x5 square at (384, 280), is left above the status line.
    const int lit = (480 - 16) * 640 - CountPixels(0, 0, 640, 480 - 16, kBlack);
    ExpectTrue(frame, lit == 25 && CountPixels(382, 278, 387, 283, Over(kGreen, kBlack, 1)) == 25,
               "after Return " + std::to_string(lit) + " pixels are lit, expected the pen's 25");
  }
  if (frame == 66) Tap(frame, kKeySpace);              // the pen lifted
  if (frame == 67 || frame == 68) Tap(frame, kKeyUp);  // to (384, 264)
  if (frame == 71) {
    Expect(frame, "no trail behind the lifted pen", 384, 274, kBlack);
    Expect(frame, "the lifted pen's hollow middle", 384, 264, kBlack);
    Expect(frame, "the lifted pen's corner", 381, 261, kGreen);
  }
  if (frame == 75) Tap(frame, kKeyEscape);
}

}  // namespace

int main() {
  headless::Reset(1000);
  headless::SetFrameHook(Script);
  const int status = headless::Run(RunSketchPad);
  if (failure.empty() && status != 0) {
    failure = "the pad ended with status " + std::to_string(status) + ", expected 0 after Escape";
  }
  if (!failure.empty()) {
    std::printf("toy_check: FAIL: %s\n", failure.c_str());
    return 1;
  }
  std::printf(
      "toy_check: ok: trail, thickness, see-through ink, stamp, help panel, clear, pen up, "
      "Escape\n");
  return 0;
}
