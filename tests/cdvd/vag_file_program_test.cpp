/*
 * Runs a compiled guest program that reads a VAG file in 16-byte pieces and closes it twice, then
 * compares the numbers it stored and the resulting clip with a direct decode of the same file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/vag_decoder.h"
#include "common/host_paths.h"
#include "tests/audio/audio_test_streams.h"
#include "tests/platform/scoped_environment.h"
#include "tests/tools/recompiler/guest_program_harness.h"

namespace fs = std::filesystem;

namespace {

TEST(VagFileProgramTest, AClipReadByTheGuestIsCachedAtClose) {
  const TemporaryFolder folder;
  const fs::path& root = folder.path();
  std::vector<uint8_t> block = {0x0A, 0};
  block.resize(16, 0x23);
  const std::vector<uint8_t> file = vagImage(64, 22050, std::vector<std::vector<uint8_t>>(4, block));
  std::ofstream(root / "clip.vag", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  const RuntimeIoPaths saved = runtimeIoPathsStorage();
  runtimeIoPathsStorage().hostRoot = root;

  GuestProgramHarness harness(VAG_FILE_CALLS_ELF);
  harness.call(harness.symbolAddress("main"));
  // The guest opens its file while main runs, so the shared paths can be put back only after the
  // call returns.
  runtimeIoPathsStorage() = saved;

  const std::vector<uint8_t> results = harness.readBytes(harness.symbolAddress("results"), 16);
  int32_t words[4];
  std::memcpy(words, results.data(), sizeof words);
  EXPECT_GE(words[0], 3) << "descriptor";
  // The file has 48 + 64 = 112 bytes, less than the 256-byte buffer, so the guest's loop ends on a
  // read that returns 0.
  EXPECT_EQ(words[1], static_cast<int32_t>(file.size()));
  EXPECT_EQ(words[2], 0);
  EXPECT_EQ(words[3], -1) << "a second close fails";

  std::vector<int16_t> expected;
  int32_t rate = 0;
  ASSERT_TRUE(decodeVag(file.data(), static_cast<uint32_t>(file.size()), expected, rate));
  // The clip is filed under the start of clipBuffer, where the first piece was read.
  const std::optional<CachedClip> clip = harness.runtime().hostAudio.cachedClip(harness.symbolAddress("clipBuffer"));
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(clip->sampleRate, 22050u);
  EXPECT_EQ(clip->samples, expected);
}

}  // namespace
