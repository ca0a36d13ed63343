// The README's pictures are what the code draws today: tools/readme_pictures
// run afresh into a scratch folder gives docs/*.png pixel for pixel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/png_read.h"

namespace {

TEST(ReadmePictures, RegeneratedPicturesMatchTheDocsPixelForPixel) {
  std::string dir = testing::TempDir() + "readme_pictures_XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string command =
      std::string("\"") + KESTROVA_README_PICTURES + "\" \"" + dir + "\" >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  for (const char* name : {"title.png", "zoom.png", "round.png"}) {
    SCOPED_TRACE(name);
    const std::string made = dir + "/" + name;
    std::string error;
    const auto fresh = support::ReadPng(made, &error);
    ASSERT_TRUE(fresh.has_value()) << made << ": " << error;
    const auto docs = support::ReadPng(std::string(KESTROVA_DOCS_DIR) + "/" + name, &error);
    ASSERT_TRUE(docs.has_value()) << error;
    ASSERT_EQ(fresh->width, docs->width);
    ASSERT_EQ(fresh->height, docs->height);
    int differing = 0;
    std::string first;
    for (int y = 0; y < docs->height; ++y) {
      for (int x = 0; x < docs->width; ++x) {
        if (fresh->At(x, y) == docs->At(x, y)) continue;
        if (differing++ == 0) {
          char where[96];
          std::snprintf(where, sizeof where, "first at %d,%d: %06X, docs have %06X", x, y,
                        fresh->At(x, y), docs->At(x, y));
          first = where;
        }
      }
    }
    EXPECT_EQ(differing, 0) << first << " (regenerate with tools/readme_pictures docs)";
    std::remove(made.c_str());
  }
  std::remove(dir.c_str());
}

}  // namespace
