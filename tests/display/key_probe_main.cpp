// Shows what the display backend makes of the keyboard: every frame, each code
// 0-255 whose TakeKeyHits is not 0, as "key CODE HITS" on stdout. Escape is
// printed like any other key, then ends the program with status 0.
#include <cstdio>

#include "platform/platform.h"

int main() {
  SetWindowTitle("key probe");
  OpenDisplay(kScreenWidth, kScreenHeight, 16, 60, 0);
  SetDrawColor(0, 128, 255);
  FillRect(0, 0, kScreenWidth, kScreenHeight);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    PresentFrame();
    bool escape = false;
    for (int code = 0; code < 256; ++code) {
      const int hits = TakeKeyHits(code);
      if (hits == 0) continue;
      std::printf("key %d %d\n", code, hits);
      escape = escape || code == kKeyEscape;
    }
    std::fflush(stdout);
    if (escape) EndProgram();
  }
}
