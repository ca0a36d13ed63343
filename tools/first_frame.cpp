// Writes the first frame the game presents, as the headless backend draws it,
// as a binary PPM: the reference the browser edition's canvas must equal.
//
//   first_frame OUTPUT.ppm
#include <cstdio>
#include <string>

#include "backends/headless/headless.h"
#include "game/game.h"

namespace {

bool WritePpm(const framework::Surface& surface, const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  std::fprintf(out, "P6\n%d %d\n255\n", framework::Surface::kWidth, framework::Surface::kHeight);
  for (int y = 0; y < framework::Surface::kHeight; ++y) {
    const framework::Pixel* row = surface.Row(y);
    for (int x = 0; x < framework::Surface::kWidth; ++x) {
      const unsigned char rgb[3] = {static_cast<unsigned char>(framework::RedOf(row[x])),
                                    static_cast<unsigned char>(framework::GreenOf(row[x])),
                                    static_cast<unsigned char>(framework::BlueOf(row[x]))};
      std::fwrite(rgb, 1, sizeof rgb, out);
    }
  }
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: first_frame OUTPUT.ppm\n");
    return 2;
  }
  const std::string path = argv[1];
  bool written = false;
  // The run stops right after its first frame.
  headless::Reset(1);
  headless::SetFrameHook(
      [&](std::int64_t) { written = WritePpm(headless::CurrentSurface(), path); });
  headless::Run(StartUp);
  if (!written) {
    std::fprintf(stderr, "first_frame: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
