// Reads a PNG back as 8-bit RGB, with libpng: for tests that check what was
// written, pixel by pixel. Only where the build has libpng (QUILLON_HAVE_PNG).
#pragma once

#include <png.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace support {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel
  std::uint32_t At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return (std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
  }
};

// The image, or nothing when the file is missing or not a PNG; `error` says why.
inline std::optional<RgbImage> ReadPng(const std::string& path, std::string* error = nullptr) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    if (error != nullptr) *error = image.message;
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGB;
  RgbImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) == 0) {
    if (error != nullptr) *error = image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

}  // namespace support
