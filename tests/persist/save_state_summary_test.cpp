/*
 * Checks the short view of a save state that needs no full load: thumbnail scaling, the thumbnail
 * chunk's encoding, the summary read from a file, and the text forms of sizes and times. The
 * summary tests write a real state through writeSaveStateFile, then damage the file on disk and
 * read it again. They keep two answers apart: whether a file exists, and whether its contents are
 * valid.
 */
#include "persist/save_state_summary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>

#include "persist/save_state.h"
#include "tests/platform/scoped_environment.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr size_t kHeaderSize = 192;

ThumbnailImage patternImage(uint32_t width, uint32_t height, bool noisy) {
  ThumbnailImage image{width, height, Bytes(size_t{width} * height * 4)};
  std::mt19937 generator(width * 31 + height);
  // Without noise the bytes come in runs of 64 equal values, which compress well. The seed depends
  // only on the size, so equal sizes give equal images.
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = noisy ? static_cast<uint8_t>(generator()) : static_cast<uint8_t>(i / 64);
  }
  return image;
}

Bytes readBytes(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(stream), {});
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Changes the header of a file on disk and seals it again, leaving the payload and its hash alone.
// The edit is a plain function pointer, so only lambdas without captures can be passed.
void editHeader(const fs::path& path, void (*edit)(SaveStateHeader&)) {
  Bytes bytes = readBytes(path);
  SaveStateHeader header;
  std::memcpy(&header, bytes.data(), kHeaderSize);
  edit(header);
  Bytes sealed;
  serializeSaveStateHeader(header, sealed);
  std::copy(sealed.begin(), sealed.end(), bytes.begin());
  writeBytes(path, bytes);
}

TEST(ScaleThumbnail, WeighsNeighbouringSourceColumns) {
  // Only source column 1 is lit, so target column 0 shows its weight.
  Bytes source(size_t{640} * 448 * 4, 0);
  for (size_t y = 0; y < 448; ++y) std::memset(&source[(y * 640 + 1) * 4], 255, 4);
  const ThumbnailImage image = scaleThumbnail(source.data(), 640, 448, 240, 120);
  ASSERT_EQ(image.width, 240u);
  ASSERT_EQ(image.height, 120u);
  ASSERT_EQ(image.pixels.size(), size_t{240} * 120 * 4);
  // With pixel centres lined up, target column 0 lies at 0.5 * 640 / 240 - 0.5 = 0.833 in the
  // source, so column 1 weighs 213 of 256. The lit column is the same in every row, so the
  // vertical weights add up to 256. Adding 32768 rounds the 16-bit shift, and the result is 212.
  EXPECT_EQ(image.pixels[0], (213 * 255 * 256 + 32768) >> 16);
  // Target column 1 lies at 3.5, between source columns 3 and 4, which are both dark.
  EXPECT_EQ(image.pixels[4], 0);
}

TEST(ScaleThumbnail, KeepsAFlatColourAndRefusesBadSizes) {
  // Weights that did not add up to the full amount would darken a flat colour when it is enlarged.
  const Bytes flat(size_t{7} * 5 * 4, 200);
  const ThumbnailImage up = scaleThumbnail(flat.data(), 7, 5, 16, 9);
  EXPECT_EQ(up.pixels, Bytes(size_t{16} * 9 * 4, 200));

  struct Case {
    const uint8_t* pixels;
    int sourceWidth, sourceHeight, width, height;
  };
  // The buffer holds only 7 by 5 pixels, so the case that claims a width of 16385 must be refused
  // before any pixel is read.
  const Case cases[] = {{nullptr, 7, 5, 4, 4},    {flat.data(), 0, 5, 4, 4},     {flat.data(), 7, -1, 4, 4},
                        {flat.data(), 7, 5, 0, 4}, {flat.data(), 7, 5, 513, 4},  {flat.data(), 16385, 5, 4, 4},
                        {flat.data(), 7, 5, 4, 513}};
  for (const Case& c : cases) {
    const ThumbnailImage image = scaleThumbnail(c.pixels, c.sourceWidth, c.sourceHeight, c.width, c.height);
    EXPECT_TRUE(image.pixels.empty() && image.width == 0 && image.height == 0)
        << c.sourceWidth << "x" << c.sourceHeight << " -> " << c.width << "x" << c.height;
  }
}

TEST(ThumbnailChunk, RoundTripsAndRefusesBrokenData) {
  const ThumbnailImage image = patternImage(3, 2, true);
  const Bytes data = encodeThumbnailChunk(image);
  // Two 32-bit sizes, then 3 * 2 pixels of four bytes.
  ASSERT_EQ(data.size(), 8 + 24u);
  ThumbnailImage decoded;
  ASSERT_TRUE(decodeThumbnailChunk(data.data(), data.size(), decoded));
  EXPECT_EQ(decoded.width, 3u);
  EXPECT_EQ(decoded.height, 2u);
  EXPECT_EQ(decoded.pixels, image.pixels);

  // The pixel data has the right length here, so the width of 513 is what is refused. The next
  // image is one byte short of 2 * 2 * 4.
  EXPECT_TRUE(encodeThumbnailChunk(ThumbnailImage{513, 1, Bytes(513 * 4)}).empty());
  EXPECT_TRUE(encodeThumbnailChunk(ThumbnailImage{2, 2, Bytes(15)}).empty());

  const Bytes oneByOneHead = {1, 0, 0, 0, 1, 0, 0, 0};
  Bytes oneByOne = oneByOneHead;
  oneByOne.insert(oneByOne.end(), {9, 8, 7, 6});
  const Bytes zeroWide = {0, 0, 0, 0, 1, 0, 0, 0};
  // In turn: no pixels after the head, a width of zero, 11 bytes where 12 are needed, and less
  // than a whole head.
  for (const Bytes& bad : {oneByOneHead, zeroWide, Bytes(oneByOne.begin(), oneByOne.end() - 1), Bytes{1, 0, 0}}) {
    EXPECT_FALSE(decodeThumbnailChunk(bad.data(), bad.size(), decoded)) << bad.size();
    // The image still held the 3 by 2 picture before the first bad case, so a failed decode has to
    // clear it.
    EXPECT_TRUE(decoded.pixels.empty());
  }
  EXPECT_TRUE(decodeThumbnailChunk(oneByOne.data(), oneByOne.size(), decoded));
  EXPECT_EQ(decoded.pixels, (Bytes{9, 8, 7, 6}));
}

class SaveStateSummaryTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = temporary.path();
    // The game's folder is not created here; the writer makes it. Its name matters, as it serves
    // as the title when the state has no game id.
    path = folder / "SLUS_123.45" / "slot1.ps2state";
  }

  // A state with a thumbnail and a large memory chunk after it; random bytes keep it plain.
  void writeState(bool compressible, bool withThumbnail, const std::string& gameId = "SLUS-12345") {
    SaveStateFile file;
    file.setGameId(gameId);
    file.setOverlayName("town");
    file.header.saveTime = 1234567;
    Bytes memory(3 << 20, 0x5A);
    if (!compressible) {
      std::mt19937 generator(9);
      for (uint8_t& b : memory) b = static_cast<uint8_t>(generator());
    }
    file.setChunk(saveStateTag("MEM0"), 1, std::move(memory));
    thumbnail = patternImage(240, 120, !compressible);
    if (withThumbnail) file.setChunk(kThumbnailChunkTag, 1, encodeThumbnailChunk(thumbnail));
    // An ASSERT in a helper leaves only the helper, so the calling test goes on even if the state
    // was not written.
    ASSERT_TRUE(writeSaveStateFile(path, file));
    // Byte 12 is the lowest byte of the header's flags. This makes sure that the data really led
    // to the stored form the test is meant to cover.
    const bool compressed = (readBytes(path)[12] & kSaveStateFlagCompressed) != 0;
    ASSERT_EQ(compressed, compressible);
  }

  ThumbnailImage thumbnail;
  TemporaryFolder temporary;
  fs::path folder;
  fs::path path;
};

// The thumbnail is read from both stored forms and compared with the pixels that writeState kept
// in the fixture.
TEST_F(SaveStateSummaryTest, ReadsHeaderAndThumbnailOfPlainAndCompressedStates) {
  for (const bool compressible : {true, false}) {
    writeState(compressible, true);
    const SaveStateSummary summary = readSaveStateSummary(path, true);
    EXPECT_EQ(summary.exists, 1);
    EXPECT_EQ(summary.valid, 1);
    EXPECT_EQ(summary.version, 1u);
    EXPECT_EQ(summary.saveTime, 1234567u);
    EXPECT_EQ(summary.fileSize, fs::file_size(path));
    EXPECT_EQ(summary.gameId, "SLUS-12345");
    EXPECT_EQ(summary.title, "SLUS-12345");
    EXPECT_EQ(summary.overlayName, "town");
    EXPECT_EQ(summary.thumbnailWidth, 240u);
    EXPECT_EQ(summary.thumbnailHeight, 120u);
    EXPECT_EQ(summary.thumbnailPixels, thumbnail.pixels);

    // Without the request for a thumbnail the state still counts as valid, only the pixels stay
    // empty.
    const SaveStateSummary headerOnly = readSaveStateSummary(path, false);
    EXPECT_EQ(headerOnly.valid, 1);
    EXPECT_TRUE(headerOnly.thumbnailPixels.empty());
  }
}

TEST_F(SaveStateSummaryTest, AStateWithoutThumbnailIsValidAndTitledByItsFolder) {
  for (const bool compressible : {true, false}) {
    // The empty game id leaves the name of the parent folder as the title.
    writeState(compressible, false, "");
    const SaveStateSummary summary = readSaveStateSummary(path, true);
    EXPECT_EQ(summary.valid, 1);
    EXPECT_EQ(summary.thumbnailWidth, 0u);
    EXPECT_TRUE(summary.thumbnailPixels.empty());
    EXPECT_EQ(summary.title, "SLUS_123.45");
  }
}

TEST_F(SaveStateSummaryTest, AThumbnailFlagWithoutTheChunkMakesACompressedStateInvalid) {
  writeState(true, false);
  // The header now promises a thumbnail that the payload does not have, and its CRC is right, so
  // the flag itself must be found false.
  editHeader(path, [](SaveStateHeader& header) { header.flags |= kSaveStateFlagThumbnail; });
  const SaveStateSummary summary = readSaveStateSummary(path, true);
  EXPECT_EQ(summary.exists, 1);
  EXPECT_EQ(summary.valid, 0);
}

TEST_F(SaveStateSummaryTest, AWrongThumbnailCrcKeepsTheHeaderFields) {
  writeState(false, true);
  Bytes bytes = readBytes(path);
  // Skips the file header, the record header of 16 bytes and the two sizes, and flips a bit in
  // pixel byte 100. This works because the state is plain and its thumbnail is stored first.
  bytes[kHeaderSize + 16 + 8 + 100] ^= 1;
  writeBytes(path, bytes);
  const SaveStateSummary summary = readSaveStateSummary(path, true);
  EXPECT_EQ(summary.exists, 1);
  EXPECT_EQ(summary.valid, 0);
  EXPECT_EQ(summary.fileSize, bytes.size());
  // The damage lies in the payload, so the fields from the header are still filled in although the
  // state is invalid.
  EXPECT_EQ(summary.saveTime, 1234567u);
  EXPECT_EQ(summary.gameId, "SLUS-12345");
  EXPECT_EQ(summary.overlayName, "town");
  EXPECT_TRUE(summary.thumbnailPixels.empty());
}

TEST_F(SaveStateSummaryTest, MissingAndBrokenFiles) {
  EXPECT_EQ(readSaveStateSummary("", true).exists, 0);
  EXPECT_EQ(readSaveStateSummary(path, true).exists, 0);
  // A folder in the slot's place does not count as an existing state. It has to go again before
  // writeState, or the save's rename would fail.
  fs::create_directories(path);
  EXPECT_EQ(readSaveStateSummary(path, true).exists, 0);
  fs::remove(path);

  writeState(false, true);
  Bytes bytes = readBytes(path);
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"bad magic", [&] { Bytes b = bytes; b[0] = 'X'; return b; }()},
      {"short of the stored size", Bytes(bytes.begin(), bytes.end() - 1)},
      {"header only", Bytes(bytes.begin(), bytes.begin() + kHeaderSize)},
      {"too short", Bytes(bytes.begin(), bytes.begin() + 100)},
  };
  for (const auto& c : cases) {
    writeBytes(path, c.file);
    const SaveStateSummary summary = readSaveStateSummary(path, true);
    EXPECT_EQ(summary.exists, 1) << c.name;
    EXPECT_EQ(summary.valid, 0) << c.name;
    // The size on disk is reported for broken files as well, even for one shorter than a header.
    EXPECT_EQ(summary.fileSize, c.file.size()) << c.name;
  }
}

TEST_F(SaveStateSummaryTest, ACorruptCompressedThumbnailIsInvalid) {
  writeState(true, true);
  Bytes bytes = readBytes(path);
  bytes.resize(kHeaderSize + 64);
  writeBytes(path, bytes);
  // Makes the stored size agree with the shortened file, so the size check passes and the broken
  // compressed data has to be noticed instead.
  editHeader(path, [](SaveStateHeader& header) { header.storedSize = 64; });
  const SaveStateSummary summary = readSaveStateSummary(path, true);
  EXPECT_EQ(summary.exists, 1);
  EXPECT_EQ(summary.valid, 0);
}

TEST(SaveStateText, FormatsSizesAndTimes) {
  // The values sit on both sides of the step from bytes to KB: 1023 is still written in bytes, and
  // 1536 gives 1.5 KB.
  const std::pair<uint64_t, const char*> sizes[] = {
      {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {3 * 1048576ull, "3.0 MB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(formatByteSize(bytes), text) << bytes;

  EXPECT_EQ(formatLocalTimestamp(0, true), "Unknown time");
  // The text is in local time, so the zone is fixed first, and tzset makes the C library take it
  // up. The setting stays for the rest of the process.
  setenv("TZ", "UTC0", 1);
  tzset();
  // One day, one hour, one minute and one second after the epoch; passing true leaves the seconds
  // out.
  EXPECT_EQ(formatLocalTimestamp(86400 + 3661, true), "1970-01-02 01:01");
  EXPECT_EQ(formatLocalTimestamp(86400 + 3661, false), "1970-01-02 01:01:01");
}

}  // namespace
