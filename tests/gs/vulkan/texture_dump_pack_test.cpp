// Texture dumps and HD texture packs: the content hash and file names, the
// alpha conversions, the pack's naming rule and index, the checks before a
// pack image is decoded, the bounded replacement cache, the dump writer's
// queue, and both on the software device.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "common/png_files.h"
#include "tests/gs/vulkan/texture_cache_fixture.h"

namespace {

// Fixed values pin the hash, because files on disk are named after it: with a different function,
// existing dumps and pack images would no longer match their textures.
TEST(TextureContentHashTest, OddTexelCountsHashTheLastTexelAloneAndPairsFoldIntoOneWord) {
  const uint32_t texels[2] = {0x80402010u, 0x11223344u};
  EXPECT_EQ(textureContentHash(1, 1, texels), 0x5eab693bb0b70fdcull);
  EXPECT_EQ(textureContentHash(2, 1, texels), 0x0c4502552407eeaeull);
  EXPECT_EQ(textureContentHash(1, 2, texels), 0x08446a80321c8e24ull) << "the size is hashed too";
  EXPECT_EQ(textureDumpFileName(0x0123456789abcdefull, 64, 32), "0123456789abcdef_64x32.png");
  EXPECT_EQ(textureDumpFileName(0x5ull, 1, 1), "0000000000000005_1x1.png");
}

TEST(TextureContentHashTest, AlphaTurnsBetweenTheConsoleRangeAndTheFileRange) {
  struct Row {
    uint8_t stored;
    uint8_t dumped;
  };
  // Stored alpha is scaled by 255 / 128, rounded and capped: 0x40 gives 127.5 and so 128, 0x7F
  // gives 253.01 and so 253, while 0x80 and 0xFF both end at 255.
  for (const Row row : {Row{0x80, 255}, Row{0x40, 128}, Row{0xFF, 255}, Row{0x00, 0}, Row{0x7F, 253}}) {
    EXPECT_EQ(dumpedAlpha(row.stored), row.dumped) << int{row.stored};
  }
  EXPECT_EQ(replacementAlpha(255), 128);
  EXPECT_EQ(replacementAlpha(0), 0);
  EXPECT_EQ(replacementAlpha(128), 64);
}

TEST(TexturePackTest, FileNamesGiveKeysByTheNamingRule) {
  struct Row {
    const char* name;
    bool indexed;
  };
  // A name counts when exactly 16 hex digits of either case come first and .png in either case
  // comes last; between them may stand a suffix set off by a character such as _, - or a dot. A
  // seventeenth digit is rejected and not taken for a suffix.
  const Row rows[] = {{"0123456789abcdef.png", true},          {"0123456789ABCDEF_256x256.PNG", true},
                      {"0123456789abcdef-hd.png", true},       {"0123456789abcdef.v2.png", true},
                      {"0123456789abcdeX.png", false},         {"0123456789abcdef0.png", false},
                      {"0123456789abcde.png", false},          {"0123456789abcdef.jpg", false},
                      {"0123456789abcdef_64x32.png.txt", false}};
  for (const Row& row : rows) {
    const std::optional<TextureContentHash> key = texturePackKey(row.name);
    ASSERT_EQ(key.has_value(), row.indexed) << row.name;
    EXPECT_EQ(key.value_or(0x0123456789abcdefull), 0x0123456789abcdefull) << row.name;
  }
}

void writePng(const std::filesystem::path& path, uint32_t width, uint32_t height, uint32_t rgba) {
  std::vector<uint32_t> pixels(size_t{width} * height, rgba);
  ASSERT_TRUE(savePngRgba(path.c_str(), width, height, reinterpret_cast<const uint8_t*>(pixels.data())));
}

TEST(TexturePackTest, TheIndexWalksSubfoldersAndKeepsLinksInsideThePack) {
  TemporaryFolder folder;
  const std::filesystem::path pack = folder / "pack";
  std::filesystem::create_directories(pack / "stage1" / "deeper");
  writePng(pack / "00000000000000aa.png", 1, 1, 0xFFFFFFFFu);
  writePng(pack / "stage1" / "deeper" / "00000000000000BB_8x8.png", 1, 1, 0xFFFFFFFFu);
  writePng(pack / "notes.png", 1, 1, 0xFFFFFFFFu);
  writePng(folder / "00000000000000cc.png", 1, 1, 0xFFFFFFFFu);
  // The link has a valid name but leads outside the pack, so its key must stay out of the index,
  // as must that of the folder made next, which is named like an image.
  std::filesystem::create_symlink(folder / "00000000000000cc.png", pack / "00000000000000cc.png");
  std::filesystem::create_directories(pack / "00000000000000dd.png");

  const TexturePackIndex index = indexTexturePack(pack);
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index.at(0xaa), pack / "00000000000000aa.png");
  EXPECT_EQ(index.at(0xbb), pack / "stage1" / "deeper" / "00000000000000BB_8x8.png");
  EXPECT_TRUE(indexTexturePack(folder / "missing").empty());
  EXPECT_TRUE(indexTexturePack(pack / "00000000000000aa.png").empty()) << "a file is no pack";
}

TEST(TexturePackTest, APackImageIsCheckedBeforeItIsDecodedAndTakesTheConsoleAlpha) {
  TemporaryFolder folder;
  ReplacementImage image;
  const std::filesystem::path fits = folder / "fits.png";
  writePng(fits, 4, 2, 0xFF336699u);
  ASSERT_TRUE(loadReplacementImage(fits, 8192, image));
  EXPECT_EQ(image.width, 4u);
  EXPECT_EQ(image.height, 2u);
  ASSERT_EQ(image.pixels.size(), 32u);
  EXPECT_EQ(image.pixels[0], 0x99);
  EXPECT_EQ(image.pixels[3], 128) << "alpha 255 is uploaded as 128";

  const std::filesystem::path wide = folder / "wide.png";
  writePng(wide, 9000, 16, 0xFFFFFFFFu);
  EXPECT_FALSE(loadReplacementImage(wide, 8192, image));
  EXPECT_TRUE(loadReplacementImage(wide, 16384, image));

  // A valid picture padded past 128 MiB is not read at all.
  const std::filesystem::path large = folder / "large.png";
  writePng(large, 4, 2, 0xFFFFFFFFu);
  // Zeros after the picture's end leave it decodable, so it is the size check, one byte past the
  // limit, that refuses it.
  std::filesystem::resize_file(large, kMaxReplacementFileBytes + 1);
  EXPECT_FALSE(loadReplacementImage(large, 8192, image));

  const std::filesystem::path text = folder / "text.png";
  std::ofstream(text) << "no picture";
  EXPECT_FALSE(loadReplacementImage(text, 8192, image));
  EXPECT_FALSE(loadReplacementImage(folder / "missing.png", 8192, image));
  // The 9000 x 16 picture was loaded into image earlier, so empty pixels here show that a failed
  // load clears what it was given.
  EXPECT_TRUE(image.pixels.empty());
}

// The cache counts width x height x 4 bytes, so sizes alone are enough here.
ReplacementImage sized(uint32_t width, uint32_t height) { return ReplacementImage{width, height, {}}; }

TEST(TextureReplacementCacheTest, StaysWithin128MiBByEvictingTheLeastRecentlyUsed) {
  TextureReplacementCache cache;
  for (TextureContentHash hash = 1; hash <= 4; ++hash) cache.insert(hash, sized(4096, 2048));  // 32 MiB each
  EXPECT_EQ(cache.bytes(), 0x8000000u);
  // A lookup counts as a use: the order from the oldest is now 2, 3, 4, 1, so the insert of 5
  // evicts 2 and not 1.
  ASSERT_NE(cache.find(1), nullptr);  // now the most recent
  cache.insert(5, sized(4096, 2048));
  EXPECT_EQ(cache.size(), 4u);
  EXPECT_EQ(cache.find(2), nullptr) << "the least recently used went";
  EXPECT_NE(cache.find(1), nullptr);
  EXPECT_LE(cache.bytes(), TextureReplacementCache::kMaxBytes);

  // An image larger than the whole limit would evict everything and still not fit. It is returned
  // for this one use, and the four cached images stay.
  const ReplacementImage& huge = cache.insert(6, sized(8192, 8192));  // 256 MiB
  EXPECT_EQ(huge.width, 8192u);
  EXPECT_EQ(cache.find(6), nullptr) << "used once, never cached";
  EXPECT_EQ(cache.size(), 4u);
  EXPECT_EQ(cache.bytes(), 0x8000000u);
  cache.clear();
  EXPECT_EQ(cache.bytes(), 0u);
  EXPECT_EQ(cache.find(1), nullptr);
}

// A save that holds the writer until released, counting what it was asked to write.
class HeldSave {
 public:
  // The function keeps a pointer to this object, so a HeldSave must outlive every save its writer
  // runs. The tests that own their writer declare the HeldSave first, which destroys it last.
  TextureDumpWriter::SaveFunction function() {
    return [this](const TextureDumpJob& job) {
      std::unique_lock lock(mutex_);
      ++started_;
      changed_.notify_all();
      // Waiting gives up the mutex, so waitUntilStarted and release can run while a save is held.
      // released_ is never reset, so saves after the release pass straight through.
      changed_.wait(lock, [this] { return released_; });
      return savePngRgba(job.path.c_str(), job.width, job.height, job.pixels.data());
    };
  }
  void waitUntilStarted(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_ >= count; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
  bool released_ = false;
};

TextureDumpJob dumpJob(const std::filesystem::path& path) {
  return TextureDumpJob{path, 1, 1, {1, 2, 3, 255}};
}

TEST(TextureDumpWriterTest, AFullQueueDropsTheJobAndWhatIsQueuedIsWrittenBeforeAStop) {
  TemporaryFolder folder;
  HeldSave held;
  TextureDumpWriter writer(held.function());
  ASSERT_TRUE(writer.enqueue(dumpJob(folder / "first.png")));
  // The first job has to leave the queue before the loop fills it; otherwise it might still take a
  // place and the last enqueue of the loop would fail.
  held.waitUntilStarted(1);
  for (size_t i = 0; i < TextureDumpWriter::kMaxQueuedJobs; ++i) {
    ASSERT_TRUE(writer.enqueue(dumpJob(folder / (std::to_string(i) + ".png")))) << i;
  }
  EXPECT_FALSE(writer.enqueue(dumpJob(folder / "dropped.png")));
  held.release();
  // stop writes what is queued before it returns, so the held save must be released first or this
  // would never end. The count is the held job plus the full queue.
  writer.stop();
  EXPECT_EQ(writer.texturesDumped(), TextureDumpWriter::kMaxQueuedJobs + 1);
  EXPECT_FALSE(std::filesystem::exists(folder / "dropped.png"));
  EXPECT_TRUE(writer.enqueue(dumpJob(folder / "dropped.png"))) << "a stopped writer starts again";
  writer.waitForDumps();
  EXPECT_TRUE(std::filesystem::exists(folder / "dropped.png"));
}

// A run killed mid-write must not leave an empty or partial file under the
// dump's name, which would keep that texture from ever being dumped again.
TEST(TextureDumpWriterTest, NothingStandsUnderTheNameUntilTheDumpIsWhole) {
  TemporaryFolder folder;
  // The writer saves under the name with a leading dot and moves the finished file to its real
  // name, so a leftover from an earlier run must be overwritten and not block the dump.
  std::ofstream(folder / ".dump.png") << "left by a killed run";
  HeldSave held;
  TextureDumpWriter writer(held.function());
  ASSERT_TRUE(writer.enqueue(dumpJob(folder / "dump.png")));
  held.waitUntilStarted(1);
  EXPECT_FALSE(std::filesystem::exists(folder / "dump.png"));
  held.release();
  writer.waitForDumps();
  EXPECT_EQ(writer.texturesDumped(), 1u);
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
  EXPECT_TRUE(loadPngRgba((folder / "dump.png").c_str(), width, height, pixels));
  EXPECT_FALSE(std::filesystem::exists(folder / ".dump.png"));
}

TEST(TextureDumpWriterTest, AnExistingFileIsKeptAndAnUnwritableFolderWarnsOnce) {
  TemporaryFolder folder;
  TextureDumpWriter writer;
  std::ofstream(folder / "taken.png") << "mine";
  // enqueue tells only whether the job was queued. The existing file and the folder in the way are
  // met later by the writer, so neither raises the count.
  ASSERT_TRUE(writer.enqueue(dumpJob(folder / "taken.png")));
  std::filesystem::create_directory(folder / "folder.png");
  ASSERT_TRUE(writer.enqueue(dumpJob(folder / "folder.png")));
  writer.waitForDumps();
  EXPECT_EQ(writer.texturesDumped(), 0u);
  std::ifstream kept(folder / "taken.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine");

  // The capture starts with an idle queue and is read after the second wait, because the warning
  // comes from the writer's thread. Jobs run in order, so the one line names a.png.
  testing::internal::CaptureStderr();
  for (const char* name : {"a.png", "b.png"}) ASSERT_TRUE(writer.enqueue(dumpJob(folder / "missing" / name)));
  writer.waitForDumps();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("missing/a.png"), std::string::npos) << log;
}

// The environment has to be set before start(), which is when the backend reads the dump and pack
// folders. The tests keep both inside the fixture's own folder.
class TextureDumpPackTest : public TextureCacheTest {
 protected:
  // Texels whose alphas say how they are dumped: 0x80 opaque, 0x40 half.
  static std::vector<uint32_t> dumpTexels() {
    std::vector<uint32_t> texels = patternTexels(16, 16, 11);
    // Even texels get 0x80 and odd ones 0x40, so byte 3 of a dump is expected as 255 and byte 7,
    // the second texel's alpha, as 128.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = (texels[i] & 0xFFFFFF) | (i % 2 == 0 ? 0x80u : 0x40u) << 24;
    return texels;
  }

  void drawTexture(const std::vector<uint32_t>& texels) {
    writeTexture(kTexturePage, texels, 16, 16);
    drawTexturedSprite(texturedState(kTexturePage), 0, 0);
    backend->flush();
  }

  std::filesystem::path dumpOf(const std::vector<uint32_t>& texels) const {
    return folder / "dumps" / textureDumpFileName(textureContentHash(16, 16, texels.data()), 16, 16);
  }

  void waitForDumps() { backend->impl()->dumps.writer->waitForDumps(); }
};

TEST_F(TextureDumpPackTest, EveryNewTextureIsDumpedOnceWithFileAlpha) {
  environment.set("VORLANE_DUMP_TEXTURES", (folder / "dumps").string());
  start();
  EXPECT_EQ(backend->textureDumpDirectory(), (folder / "dumps").string());
  const std::vector<uint32_t> texels = dumpTexels();
  drawTexture(texels);
  drawTexture(texels);
  waitForDumps();
  EXPECT_EQ(backend->impl()->dumps.writer->texturesDumped(), 1u);
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> dumped;
  ASSERT_TRUE(loadPngRgba(dumpOf(texels).c_str(), width, height, dumped));
  ASSERT_EQ(dumped.size(), 16u * 16u * 4u);
  EXPECT_EQ(dumped[0], texels[0] & 0xFF);
  EXPECT_EQ(dumped[3], 255);
  EXPECT_EQ(dumped[7], 128);
}

TEST_F(TextureDumpPackTest, ADumpDroppedByAFullQueueIsWrittenAtALaterUpload) {
  GSVulkanBackend::Impl& impl = start();
  // The backend owns the writer made below and outlives held, whose pointer the save function
  // keeps, so the queue must be drained before the test returns.
  HeldSave held;
  std::lock_guard lock(impl.mutex);
  impl.dumps.writer = std::make_unique<TextureDumpWriter>(held.function());
  impl.setTextureDumpDirectory(folder / "dumps");
  std::vector<std::vector<uint32_t>> textures;
  // The loop runs to one texture more than fits: the first is held in its save, kMaxQueuedJobs
  // fill the queue and the last is dropped.
  for (uint32_t seed = 0; seed < TextureDumpWriter::kMaxQueuedJobs + 2; ++seed) {
    textures.push_back(patternTexels(16, 16, seed));
    impl.dumpAndReplaceTexture(16, 16, textures.back().data());
    if (seed == 0) held.waitUntilStarted(1);
  }
  const TextureContentHash dropped = textureContentHash(16, 16, textures.back().data());
  // Marking a hash as dumped when its job was refused would keep that texture from being written
  // at a later upload.
  EXPECT_FALSE(impl.dumps.dumpedHashes.contains(dropped));
  held.release();
  impl.dumps.writer->waitForDumps();
  impl.dumpAndReplaceTexture(16, 16, textures.back().data());
  impl.dumps.writer->waitForDumps();
  EXPECT_TRUE(std::filesystem::exists(dumpOf(textures.back())));
  EXPECT_EQ(impl.dumps.writer->texturesDumped(), TextureDumpWriter::kMaxQueuedJobs + 2);
}

TEST_F(TextureDumpPackTest, ADumpFolderThatCannotBeMadeWarnsAndLeavesDumpingOff) {
  // A folder cannot be made below a regular file, so creating the dump folder fails. The warning
  // appears during start(), which is why the capture begins before it.
  std::ofstream(folder / "file") << "in the way";
  environment.set("VORLANE_DUMP_TEXTURES", (folder / "file" / "dumps").string());
  testing::internal::CaptureStderr();
  start();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[gs] Texture dump folder cannot be made: "), std::string::npos) << log;
  EXPECT_EQ(backend->textureDumpDirectory(), "");
}

TEST_F(TextureDumpPackTest, APackImageReplacesTheTextureItIsNamedAfter) {
  const std::vector<uint32_t> texels = patternTexels(16, 16, 12);
  const std::filesystem::path pack = folder / "pack";
  std::filesystem::create_directories(pack);
  // Twice the size: the draw samples the replacement, its alpha halved.
  writePng(pack / textureDumpFileName(textureContentHash(16, 16, texels.data()), 32, 32), 32, 32, 0xFF2080F0u);
  environment.set("VORLANE_TEXTURE_PACK", pack.string());
  GSVulkanBackend::Impl& impl = start();
  EXPECT_EQ(backend->texturePackDirectory(), pack.string());
  EXPECT_EQ(backend->texturePackImageCount(), 1u);
  EXPECT_EQ(impl.textures.packGeneration, 1u);
  drawTexture(texels);
  EXPECT_EQ(pixel(3, 4), 0x802080F0u);
  EXPECT_EQ(backend->texturesReplacedCount(), 1u);
  {
    std::lock_guard lock(impl.mutex);
    EXPECT_EQ(impl.pack.cache.size(), 1u);
    // One texture has been drawn, so the map holds a single item and begin() leads to its entry.
    // maxAlpha is 128 from the replacement; the original texels would give 255.
    const TextureEntry& entry = impl.textures.entries[impl.textures.map.begin()->second];
    EXPECT_EQ(entry.width, 16) << "keyed by the original size";
    EXPECT_EQ(entry.image.width, 32u);
    EXPECT_EQ(entry.maxAlpha, 128);
  }
  const std::vector<uint32_t> other = patternTexels(16, 16, 13);
  drawTexture(other);
  EXPECT_EQ(pixel(3, 4), other[4 * 16 + 3]) << "a texture without pack image stays";
  EXPECT_EQ(backend->texturesReplacedCount(), 1u);
}

}  // namespace
