// Compares two screenshots of the game in play (raw 8-bit RGB, as ImageMagick's
// `import ... rgb:FILE` writes them) taken a moment apart on a WxH screen:
// every pixel outside the picture (the largest 4:3 rectangle, centred) is
// black in both, and each of 64 columns and 64 rows of the picture changed
// between them. The lines sweep the whole picture, so a part of the screen that
// the backend stopped sending shows as a band that stood still.
//
//   picture_check FIRST.rgb SECOND.rgb WIDTH HEIGHT
//
// Prints one line per fault and exits 1 if there is any, 0 otherwise.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr int kBands = 64;

std::vector<unsigned char> ReadShot(const char* path, std::size_t bytes) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (data.size() != bytes) {
    std::printf("%s: %zu bytes, expected %zu\n", path, data.size(), bytes);
    std::exit(1);
  }
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: picture_check FIRST.rgb SECOND.rgb WIDTH HEIGHT\n");
    return 2;
  }
  const int width = std::atoi(argv[3]);
  const int height = std::atoi(argv[4]);
  if (width <= 0 || height <= 0) return 2;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  const std::vector<unsigned char> first = ReadShot(argv[1], bytes);
  const std::vector<unsigned char> second = ReadShot(argv[2], bytes);

  // The picture's place, worked out here on its own rather than with the
  // backend's code: full height at 4:3 or wider, full width otherwise.
  int picW = height * 4 / 3;
  int picH = height;
  if (picW > width) {
    picW = width;
    picH = width * 3 / 4;
  }
  const int picX = (width - picW) / 2;
  const int picY = (height - picH) / 2;

  std::int64_t lit[2] = {0, 0};  // pixels outside the picture that are not black
  std::vector<std::int64_t> columns(kBands, 0);
  std::vector<std::int64_t> rows(kBands, 0);
  for (int y = 0; y < height; ++y) {
    const bool pictureRow = y >= picY && y < picY + picH;
    for (int x = 0; x < width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
      const unsigned char* a = &first[at];
      const unsigned char* b = &second[at];
      if (!pictureRow || x < picX || x >= picX + picW) {
        lit[0] += (a[0] | a[1] | a[2]) != 0;
        lit[1] += (b[0] | b[1] | b[2]) != 0;
      } else if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) {
        ++columns[static_cast<std::size_t>((x - picX) * kBands / picW)];
        ++rows[static_cast<std::size_t>((y - picY) * kBands / picH)];
      }
    }
  }

  int faults = 0;
  for (int shot = 0; shot < 2; ++shot) {
    if (lit[shot] != 0) {
      std::printf("shot %d: %lld pixels of the bars are not black\n", shot + 1,
                  static_cast<long long>(lit[shot]));
      ++faults;
    }
  }
  for (int band = 0; band < kBands; ++band) {
    const int x0 = picX + band * picW / kBands;
    const int x1 = picX + (band + 1) * picW / kBands;
    if (columns[static_cast<std::size_t>(band)] == 0) {
      std::printf("columns %d-%d of the screen stood still\n", x0, x1 - 1);
      ++faults;
    }
    const int y0 = picY + band * picH / kBands;
    const int y1 = picY + (band + 1) * picH / kBands;
    if (rows[static_cast<std::size_t>(band)] == 0) {
      std::printf("rows %d-%d of the screen stood still\n", y0, y1 - 1);
      ++faults;
    }
  }
  std::printf("picture %dx%d at (%d, %d) on %dx%d: %s\n", picW, picH, picX, picY, width, height,
              faults == 0 ? "all of it changed, bars black" : "FAULTY");
  return faults == 0 ? 0 : 1;
}
