// CPU images without a window: PNG export and load, format conversion, and
// rejection of files that are not images.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "rl/raylib.h"

namespace {

// Exercises CPU images through files in the test temp folder and through in-memory format changes.
// The round trip writes a PNG, loads it back and compares bytes; the conversion test goes from
// RGBA to another format and back to see which channels survive. The last tests check the failure
// results: an untouched image, a null data pointer or false. Files that get written are removed by
// the test that made them.
std::string tempPath(const char* name) { return ::testing::TempDir() + name; }

TEST(RlImage, PngExportAndLoadKeepSizeFormatAndPixels) {
    Image image = GenImageColor(3, 2, Color{1, 2, 3, 4});
    // Four bytes per pixel put the second pixel's red at index 4. Making it differ from the first
    // pixel shows that pixels keep their places.
    static_cast<unsigned char*>(image.data)[4] = 200;  // second pixel's red
    const std::string path = tempPath("rl_image_roundtrip.png");
    ASSERT_TRUE(ExportImage(image, path.c_str()));
    Image loaded = LoadImage(path.c_str());
    ASSERT_NE(loaded.data, nullptr);
    EXPECT_EQ(loaded.width, 3);
    EXPECT_EQ(loaded.height, 2);
    EXPECT_EQ(loaded.mipmaps, 1);
    EXPECT_EQ(loaded.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    const auto* pixels = static_cast<const unsigned char*>(loaded.data);
    EXPECT_EQ(pixels[0], 1);
    EXPECT_EQ(pixels[3], 4);
    EXPECT_EQ(pixels[4], 200);
    UnloadImage(loaded);
    UnloadImage(image);
    std::remove(path.c_str());
}

TEST(RlImage, FormatConversionBetweenEightBitFormats) {
    struct Case {
        int format;
        int bytes;
        unsigned char first[4];
    };
    // (100, 150, 200, 50) in each format; gray uses the 0.299/0.587/0.114 weights.
    const Case cases[] = {
        {PIXELFORMAT_UNCOMPRESSED_R8G8B8, 3, {100, 150, 200, 0}},
        {PIXELFORMAT_UNCOMPRESSED_GRAYSCALE, 1, {140, 0, 0, 0}},
        {PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA, 2, {140, 50, 0, 0}},
    };
    // The gray value is 0.299 * 100 + 0.587 * 150 + 0.114 * 200 = 140.75, stored as 140 because
    // the fraction is dropped.
    for (const Case& c : cases) {
        Image image = GenImageColor(2, 2, Color{100, 150, 200, 50});
        ImageFormat(&image, c.format);
        ASSERT_EQ(image.format, c.format);
        const auto* pixels = static_cast<const unsigned char*>(image.data);
        for (int i = 0; i < c.bytes; ++i) EXPECT_EQ(pixels[i], c.first[i]) << "format " << c.format << " byte " << i;
        ImageFormat(&image, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
        EXPECT_EQ(image.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
        // Only gray-alpha carried the 50 through; the other two formats have no alpha byte, so the
        // way back fills in 255.
        EXPECT_EQ(static_cast<const unsigned char*>(image.data)[3], c.format == PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA ? 50 : 255);
        UnloadImage(image);
    }
}

TEST(RlImage, UnsupportedConversionLeavesTheImageAlone) {
    Image image = GenImageColor(2, 2, WHITE);
    void* before = image.data;
    ImageFormat(&image, PIXELFORMAT_UNCOMPRESSED_R32);
    EXPECT_EQ(image.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    // The same pointer shows that the pixel buffer was not reallocated.
    EXPECT_EQ(image.data, before);
    UnloadImage(image);
}

TEST(RlImage, BadInputGivesNoPixelsOrFalse) {
    const std::string garbage = tempPath("rl_image_garbage.png");
    // A correct PNG signature followed by text gets past a signature check and must fail in
    // decoding. The temporary stream closes at the end of this statement, so the file is complete
    // before it is loaded.
    std::ofstream(garbage, std::ios::binary) << "\x89PNG\r\n\x1a\nnot really a png";
    EXPECT_EQ(LoadImage(garbage.c_str()).data, nullptr);
    EXPECT_EQ(LoadImage(tempPath("rl_image_missing.png").c_str()).data, nullptr);
    EXPECT_EQ(LoadImage("").data, nullptr);
    std::remove(garbage.c_str());

    Image image = GenImageColor(1, 1, WHITE);
    EXPECT_FALSE(ExportImage(image, tempPath("rl_image.unknown").c_str()));
    EXPECT_FALSE(ExportImage(image, "/nonexistent-folder/rl_image.png"));
    // Image{} has null data and zero size.
    EXPECT_FALSE(ExportImage(Image{}, tempPath("rl_image_empty.png").c_str()));
    UnloadImage(image);
}

}  // namespace
