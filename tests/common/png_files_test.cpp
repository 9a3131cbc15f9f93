#include "common/png_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/scoped_environment.h"

namespace {

std::vector<uint8_t> gradientPicture(uint32_t width, uint32_t height) {
  std::vector<uint8_t> pixels(size_t{width} * height * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  return pixels;
}

TEST(PngFiles, RoundTripAndRefusals) {
  TemporaryFolder folder;
  const std::string path = (folder.path() / "picture.png").string();
  const std::vector<uint8_t> pixels = gradientPicture(64, 2);
  ASSERT_TRUE(savePngRgba(path.c_str(), 64, 2, pixels.data()));
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> loaded;
  ASSERT_TRUE(loadPngRgba(path.c_str(), width, height, loaded));
  EXPECT_EQ(width, 64u);
  EXPECT_EQ(height, 2u);
  EXPECT_EQ(loaded, pixels);

  EXPECT_FALSE(savePngRgba("", 64, 2, pixels.data()));
  EXPECT_FALSE(savePngRgba(nullptr, 64, 2, pixels.data()));
  EXPECT_FALSE(savePngRgba(path.c_str(), 0, 2, pixels.data()));
  EXPECT_FALSE(savePngRgba(path.c_str(), 64, 2, nullptr));
  const std::string text = (folder.path() / "not_a_picture.png").string();
  std::ofstream(text, std::ios::binary) << "plain text";
  for (const char* bad : {"", text.c_str(), "/nonexistent/picture.png"}) {
    EXPECT_FALSE(loadPngRgba(bad, width, height, loaded)) << bad;
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
    EXPECT_TRUE(loaded.empty());
  }
}

}  // namespace
