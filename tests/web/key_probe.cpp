// A page for the browser tests that shows in its title every key the web
// backend counted, as "keys 32:1 65:2". F9 stops the polling for 30 frames
// ("keys 140:1 waiting"), then calls DiscardKeys ("keys 140:1 discarded"):
// presses made meanwhile must not count.
#include <string>

#include "platform/platform.h"

namespace {

constexpr int kKeys = 256;
constexpr int kFramesUnpolled = 30;
int totals[kKeys];

void Report(const char* state) {
  std::string title = "keys";
  for (int k = 0; k < kKeys; ++k) {
    if (totals[k] != 0) title += " " + std::to_string(k) + ":" + std::to_string(totals[k]);
  }
  if (*state != '\0') title += std::string(" ") + state;
  SetWindowTitle(title);
}

}  // namespace

int main() {
  SetWindowTitle("keys");
  OpenDisplay(640, 480, 16, 60, 0);
  for (;;) {
    PresentFrame();
    bool counted = false;
    bool discard = false;
    for (int k = 0; k < kKeys; ++k) {
      if (const int hits = TakeKeyHits(k); hits != 0) {
        totals[k] += hits;
        counted = true;
        discard = discard || k == kKeyF1 + 8;
      }
    }
    if (!discard) {
      if (counted) Report("");
      continue;
    }
    Report("waiting");
    for (int i = 0; i < kFramesUnpolled; ++i) PresentFrame();
    DiscardKeys();
    Report("discarded");
  }
}
