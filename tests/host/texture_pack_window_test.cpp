// A texture pack made from the GPU renderer's own dumps of the demo's
// textures, every copy turned magenta: the window drawn with the pack shows
// magenta where the plain GPU window shows the textures.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/png_files.h"

namespace {

constexpr uint8_t kMagenta[4] = {255, 0, 255, 255};

TEST(TexturePackWindow, MadeFromTheDumps) {
  std::filesystem::remove_all(PACK);
  std::filesystem::create_directories(PACK);
  size_t made = 0;
  for (const std::filesystem::directory_entry& dump : std::filesystem::directory_iterator(DUMPS)) {
    // A dump is written under a hidden name until whole; a clean exit waits for it.
    ASSERT_FALSE(dump.path().filename().string().starts_with(".")) << "left half written: " << dump.path();
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(loadPngRgba(dump.path().c_str(), width, height, pixels)) << dump.path();
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = kMagenta[i % 4];
    const std::filesystem::path copy = std::filesystem::path(PACK) / dump.path().filename();
    ASSERT_TRUE(savePngRgba(copy.c_str(), width, height, pixels.data()));
    ++made;
  }
  EXPECT_GT(made, 0u) << "the demo's textures were dumped";
}

// Pixels far more red and blue than green.
double magentaShare(const char* shot) {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
  EXPECT_TRUE(loadPngRgba(shot, width, height, pixels)) << shot;
  size_t magenta = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    magenta += pixels[i] > pixels[i + 1] + 64 && pixels[i + 2] > pixels[i + 1] + 64 ? 1 : 0;
  }
  return pixels.empty() ? 0.0 : static_cast<double>(magenta) / static_cast<double>(pixels.size() / 4);
}

TEST(TexturePackWindow, ShowsThePack) {
  const double plain = magentaShare(PLAIN_SHOT);
  const double packed = magentaShare(PACK_SHOT);
  EXPECT_GT(packed, plain + 0.1) << "plain " << plain << ", with the pack " << packed;
}

}  // namespace
