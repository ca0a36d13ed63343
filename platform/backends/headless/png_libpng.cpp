// Writes surfaces as PNG with libpng.
#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "backends/headless/headless.h"

namespace headless {

bool WritePng(const framework::Surface& surface, const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row(static_cast<std::size_t>(framework::Surface::kWidth) * 3);
  // libpng reports errors by longjmp; nothing with a destructor is created
  // between here and the last libpng call.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, framework::Surface::kWidth, framework::Surface::kHeight, 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < framework::Surface::kHeight; ++y) {
    const framework::Pixel* pixels = surface.Row(y);
    for (int x = 0; x < framework::Surface::kWidth; ++x) {
      row[3 * x + 0] = static_cast<png_byte>(framework::RedOf(pixels[x]));
      row[3 * x + 1] = static_cast<png_byte>(framework::GreenOf(pixels[x]));
      row[3 * x + 2] = static_cast<png_byte>(framework::BlueOf(pixels[x]));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // The last bytes leave stdio's buffer only now (a small picture's all of
  // them): a full disk shows up here and nowhere before.
  const bool written = std::ferror(file.get()) == 0;
  return std::fclose(file.release()) == 0 && written;
}

}  // namespace headless
