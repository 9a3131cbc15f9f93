/*
 * Saves pictures as PNG files and loads them back to check that size and pixels survive, then
 * feeds in bad arguments, bad files and paths taken by something other than a regular file. A
 * refused load has to leave the caller's values empty, and a refused save has to leave what stands
 * at the path untouched. Screenshot names are checked by their shape, as they carry the current
 * time.
 */
#include "common/png_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/platform/file_nodes.h"
#include "tests/platform/scoped_environment.h"

namespace {

std::vector<uint8_t> gradientPicture(uint32_t width, uint32_t height) {
  std::vector<uint8_t> pixels(size_t{width} * height * 4);
  // Neighbouring bytes differ, and alpha varies along with the colours, so swapped channels or a
  // lost alpha would show up in the comparison.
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
  ASSERT_TRUE(readPngSize(path.c_str(), width, height));
  EXPECT_EQ(width, 64u);
  EXPECT_EQ(height, 2u);

  EXPECT_FALSE(savePngRgba("", 64, 2, pixels.data()));
  EXPECT_FALSE(savePngRgba(nullptr, 64, 2, pixels.data()));
  EXPECT_FALSE(savePngRgba(path.c_str(), 0, 2, pixels.data()));
  EXPECT_FALSE(savePngRgba(path.c_str(), 64, 2, nullptr));
  const std::string text = (folder.path() / "not_a_picture.png").string();
  std::ofstream(text, std::ios::binary) << "plain text";
  // Width, height and loaded still hold 64, 2 and 512 bytes from the good load, so the zeros below
  // prove that a refusal clears them.
  for (const char* bad : {"", text.c_str(), "/nonexistent/picture.png"}) {
    EXPECT_FALSE(readPngSize(bad, width, height)) << bad;
    EXPECT_FALSE(loadPngRgba(bad, width, height, loaded)) << bad;
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
    EXPECT_TRUE(loaded.empty());
  }
}

// Frame dumps, screenshots and texture dumps take names a user can foresee:
// what stands at one is left as it is, without being waited on, and named.
TEST(PngFiles, AnythingButAFileAtThePathIsNamedAndLeftAsItWas) {
  const std::vector<uint8_t> pixels = gradientPicture(8, 8);
  for (const FileNode node : kFileNodes) {
    SCOPED_TRACE(fileNodeName(node));
    TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / "frame_000060.png";
    std::string why;
    // A kind of node this machine cannot make is reported and passed over, not failed.
    if (!makeFileNode(path, node, true, why)) {
      std::cout << "no " << fileNodeKind(node) << " here: " << why << "\n";
      continue;
    }
    // symlink_status looks at a link itself and not at its target, so a link replaced by a file
    // would be noticed.
    const std::filesystem::file_type before = std::filesystem::symlink_status(path).type();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(savePngRgba(path.c_str(), 8, 8, pixels.data()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[image] '" + path.string() + "' not written: it is " + fileNodeKind(node) + ", not a regular file\n");
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), before);
  }
}

}  // namespace

TEST(PngFiles, ScreenshotNamesCarryTheSafeGameNameAndTheLocalTime) {
  const std::regex stamped("_([0-9]{4})([0-9]{2})([0-9]{2})_([0-9]{2})([0-9]{2})([0-9]{2})_([0-9]{3})\\.png");
  for (const auto& [base, prefix] : std::vector<std::pair<const char*, const char*>>{
           {"KOVA.04E", "KOVA_04E"}, {"../up/and away", "__upandaway"}, {"", "ps2game"}}) {
    const std::string name = screenshotFileName(base);
    ASSERT_TRUE(name.starts_with(prefix)) << name;
    std::smatch fields;
    const std::string stamp = name.substr(std::string(prefix).size());
    ASSERT_TRUE(std::regex_match(stamp, fields, stamped)) << name;
    // Groups 1, 2 and 4 are the year, month and hour; the pattern has already fixed the number of
    // digits.
    EXPECT_GE(std::stoi(fields[1]), 2000);
    EXPECT_LE(std::stoi(fields[2]), 12);
    EXPECT_LE(std::stoi(fields[4]), 23);
  }
}
