// Draws the program's icon with the game's own round routine through the
// headless backend: the yellow cross-hair lines crossing at the centre of the
// red square, on the black of the game's screen, cut out as a tile with
// rounded corners. Each size is drawn at that size, so that the small ones
// stay sharp.
//
//   draw_icon OUTPUT_DIR
//
// writes kestrova-16.png ... kestrova-256.png and kestrova.ico, which holds
// all six: 32-bit bitmaps up to 48 px, which every Windows reads, and the
// PNGs themselves from 64 px, which Windows reads from Vista on and which
// are a fiftieth of a bitmap's size.
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "backends/headless/headless.h"
#include "game/game.h"
#include "platform/platform.h"

namespace {

constexpr int kSizes[] = {16, 32, 48, 64, 128, 256};
constexpr int kCentreX = 320;
constexpr int kCentreY = 240;

using Bytes = std::vector<std::uint8_t>;

// One icon as 8-bit RGBA, rows top to bottom.
struct Image {
  int size = 0;
  Bytes rgba;
};

std::vector<Image> images;

// How much of pixel (x, y) of a size x size tile lies inside the tile's
// rounded outline, in 255ths, from 4 x 4 samples.
int TileCoverage(int x, int y, int size) {
  const double radius = size / 8.0;
  int inside = 0;
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      const double px = x + (sx + 0.5) / 4;
      const double py = y + (sy + 0.5) / 4;
      // Distance beyond the inner rectangle whose corners are the circles' centres.
      const double dx = std::fmax(0.0, std::fabs(px - size / 2.0) - (size / 2.0 - radius));
      const double dy = std::fmax(0.0, std::fabs(py - size / 2.0) - (size / 2.0 - radius));
      if (dx * dx + dy * dy <= radius * radius) ++inside;
    }
  }
  return (inside * 255 + 8) / 16;
}

// One round frame as the game draws it, with the lines crossing at the
// centre of the square, at a size that suits an icon of `size` pixels.
void DrawMark(int size) {
  ClearFrame();
  SetLineThickness(size < 32 ? 1.0 : size / 16.0);
  GameState& s = gameState;
  s = GameState{};
  // StepRound moves everything by one step before drawing it.
  s.sweepX = kCentreX - s.sweepStepX;
  s.sweepY = kCentreY - s.sweepStepY;
  s.targetX = kCentreX;
  s.targetY = kCentreY;
  s.halfSize = static_cast<std::int32_t>(std::lround(size * 0.3));
  StepRound();
}

Image Cut(int size) {
  const framework::Surface& surface = headless::CurrentSurface();
  Image image{size, Bytes(static_cast<std::size_t>(size) * size * 4)};
  const int left = kCentreX - size / 2;
  const int top = kCentreY - size / 2;
  std::uint8_t* out = image.rgba.data();
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const framework::Pixel p = surface.At(left + x, top + y);
      *out++ = static_cast<std::uint8_t>(framework::RedOf(p));
      *out++ = static_cast<std::uint8_t>(framework::GreenOf(p));
      *out++ = static_cast<std::uint8_t>(framework::BlueOf(p));
      *out++ = static_cast<std::uint8_t>(TileCoverage(x, y, size));
    }
  }
  return image;
}

void DrawAll() {
  SetWindowTitle("KESTROVA");
  OpenDisplay(640, 480, 16, 60, 0);
  SetBlendMode(BlendMode::kAlpha);
  for (const int size : kSizes) {
    DrawMark(size);
    images.push_back(Cut(size));
  }
  EndProgram();
}

void AppendPngBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// The same bytes for the same pixels: no time stamp, fixed settings.
bool EncodePng(const Image& image, Bytes& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp; nothing with a destructor is created
  // between here and the last libpng call.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, AppendPngBytes, nullptr);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.size),
               static_cast<png_uint_32>(image.size), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.size; ++y) {
    png_write_row(png, image.rgba.data() + static_cast<std::size_t>(y) * image.size * 4);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

void Put16(Bytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}
void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// An icon entry as a bitmap: the header says twice the height, for the
// colour rows and the 1-bit mask after them, both from the bottom up.
Bytes EncodeBitmapEntry(const Image& image) {
  const int n = image.size;
  const int maskStride = (n + 31) / 32 * 4;
  Bytes out;
  Put32(out, 40);  // BITMAPINFOHEADER
  Put32(out, static_cast<std::uint32_t>(n));
  Put32(out, static_cast<std::uint32_t>(2 * n));
  Put16(out, 1);   // planes
  Put16(out, 32);  // bits per pixel
  Put32(out, 0);   // BI_RGB
  Put32(out, static_cast<std::uint32_t>(n * n * 4 + maskStride * n));
  for (int i = 0; i < 4; ++i) Put32(out, 0);  // resolution, palette
  for (int y = n - 1; y >= 0; --y) {
    const std::uint8_t* p = image.rgba.data() + static_cast<std::size_t>(y) * n * 4;
    for (int x = 0; x < n; ++x, p += 4) {
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  for (int y = n - 1; y >= 0; --y) {
    Bytes row(static_cast<std::size_t>(maskStride), 0);
    for (int x = 0; x < n; ++x) {
      const std::uint8_t alpha = image.rgba[(static_cast<std::size_t>(y) * n + x) * 4 + 3];
      if (alpha == 0)
        row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// The .ico container: a directory of entries, then each entry's data.
Bytes EncodeIco(const std::vector<Bytes>& entries) {
  Bytes out;
  Put16(out, 0);  // reserved
  Put16(out, 1);  // an icon, not a cursor
  Put16(out, static_cast<unsigned>(entries.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const int n = images[i].size;
    out.push_back(static_cast<std::uint8_t>(n >= 256 ? 0 : n));  // 0 means 256
    out.push_back(static_cast<std::uint8_t>(n >= 256 ? 0 : n));
    out.push_back(0);  // no palette
    out.push_back(0);  // reserved
    Put16(out, 1);     // planes
    Put16(out, 32);    // bits per pixel
    Put32(out, static_cast<std::uint32_t>(entries[i].size()));
    Put32(out, offset);
    offset += static_cast<std::uint32_t>(entries[i].size());
  }
  for (const Bytes& entry : entries) out.insert(out.end(), entry.begin(), entry.end());
  return out;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !ok) return false;
  std::printf("wrote %s\n", path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_icon OUTPUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  headless::Reset();
  if (headless::Run(DrawAll) != 0 || images.size() != std::size(kSizes)) {
    std::fprintf(stderr, "draw_icon: the drawing run did not finish\n");
    return 1;
  }
  std::vector<Bytes> entries;
  for (const Image& image : images) {
    Bytes png;
    const std::string path = dir + "/kestrova-" + std::to_string(image.size) + ".png";
    if (!EncodePng(image, png) || !WriteFile(path, png)) {
      std::fprintf(stderr, "draw_icon: cannot write %s\n", path.c_str());
      return 1;
    }
    entries.push_back(image.size >= 64 ? png : EncodeBitmapEntry(image));
  }
  if (!WriteFile(dir + "/kestrova.ico", EncodeIco(entries))) {
    std::fprintf(stderr, "draw_icon: cannot write %s/kestrova.ico\n", dir.c_str());
    return 1;
  }
  return 0;
}
