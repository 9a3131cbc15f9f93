/*
 * Checks where the Vulkan pipeline cache file lives, which files the reader accepts, and what a
 * store or a start-up sweep may change on disk. The reading cases write a raw header and filler
 * bytes, then give the reader a header to match. The store cases let the code under test write,
 * then look at the bytes, the folder's entries and the captured stderr. The path and sweep cases
 * steer the code through environment variables, so they clear these before setting their own.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "gs/vulkan/pipeline_cache_file.h"
#include "tests/platform/ended_process.h"
#include "tests/platform/file_nodes.h"
#include "tests/platform/scoped_environment.h"
#include "tests/platform/scoped_file_size_limit.h"

namespace {

// The reading cases change one field of a copy of this header, so a refusal can be put down to
// that field. magic keeps its default, which the reader has to accept.
PipelineCacheHeader sampleHeader() {
  PipelineCacheHeader header;
  header.vendorID = 0x10005;
  header.deviceID = 7;
  header.driverVersion = 1;
  header.shaderHash = 0xABCD1234;
  header.pipelineCacheUUID[3] = 0x42;
  return header;
}

// The header goes out as its raw memory, with dataBytes filler bytes behind it. Opening truncates
// an earlier file, and the stream closes on return, so the reader sees complete contents.
void writeCacheFile(const std::filesystem::path& path, const PipelineCacheHeader& header, size_t dataBytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(&header), sizeof(header));
  file << std::string(dataBytes, 'd');
}

// A file that can't be opened reads as an empty string.
std::string readWhole(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(PipelineCachePath, FollowsLocalAppDataThenTempAndTheSwitch) {
  struct Row {
    const char* localAppData;
    const char* temp;
    const char* disabled;
    const char* expected;
  };
  // An empty or relative LOCALAPPDATA falls through to TEMP. The switch counts as off when it is
  // unset, empty or "0"; both "1" and "yes" disable the cache, which shows as an empty path.
  const Row rows[] = {
      {"/local", "/temp", nullptr, "/local/vorlane-recomp/vk_pipeline_cache.bin"},
      {"", "/temp", nullptr, "/temp/vorlane-recomp/vk_pipeline_cache.bin"},
      {"relative/local", "/temp", nullptr, "/temp/vorlane-recomp/vk_pipeline_cache.bin"},
      {nullptr, "/temp", "0", "/temp/vorlane-recomp/vk_pipeline_cache.bin"},
      {"/local", nullptr, "", "/local/vorlane-recomp/vk_pipeline_cache.bin"},
      {"/local", nullptr, "1", ""},
      {"/local", nullptr, "yes", ""},
  };
  for (const Row& row : rows) {
    // Cleared on each pass, so neither the machine's own variables nor the row before can supply a
    // path. A null in the row leaves its variable unset, which is a different case from an empty
    // string.
    ScopedEnvironment environment{"LOCALAPPDATA", "TEMP", "TMPDIR", "VORLANE_VK_NO_PIPELINE_CACHE"};
    environment.unsetAll();
    if (row.localAppData) environment.set("LOCALAPPDATA", row.localAppData);
    if (row.temp) environment.set("TEMP", row.temp);
    if (row.disabled) environment.set("VORLANE_VK_NO_PIPELINE_CACHE", row.disabled);
    EXPECT_EQ(pipelineCachePath(), std::filesystem::path(row.expected)) << row.expected;
  }
}

TEST(ShaderSetHash, AnyChangedWordOrModuleBoundaryChangesIt) {
  const std::vector<uint32_t> vertex = {0x07230203, 0x00010000, 11, 22};
  const std::vector<uint32_t> fragment = {0x07230203, 0x00010000, 33};
  std::vector<uint32_t> changed = fragment;
  // 33 becomes 289: one bit differs and the word count stays the same.
  changed[2] ^= 0x100;
  // The same seven words in the same order as vertex followed by fragment. Only the split into
  // modules differs, so a hash over the words alone would not tell the two sets apart.
  const std::vector<uint32_t> joined = {0x07230203, 0x00010000, 11, 22, 0x07230203, 0x00010000, 33};
  const std::span<const uint32_t> shipped[] = {vertex, fragment};
  const std::span<const uint32_t> oneByteChanged[] = {vertex, changed};
  const std::span<const uint32_t> oneModule[] = {joined};
  const uint32_t hash = shaderSetHash(shipped);
  EXPECT_EQ(hash, shaderSetHash(shipped));
  EXPECT_NE(hash, shaderSetHash(oneByteChanged));
  EXPECT_NE(hash, shaderSetHash(oneModule));
}

TEST(PipelineCacheFile, OnlyAFileForThisDeviceDriverAndShaderSetIsRead) {
  TemporaryFolder folder;
  const std::filesystem::path path = folder / "vk_pipeline_cache.bin";
  PipelineCacheHeader otherShaders = sampleHeader();
  otherShaders.shaderHash ^= 1;
  PipelineCacheHeader otherDriver = sampleHeader();
  otherDriver.driverVersion = 2;
  PipelineCacheHeader otherUuid = sampleHeader();
  // Byte 15 is the last of the UUID, so a comparison that stopped short would accept this header.
  otherUuid.pipelineCacheUUID[15] = 1;
  PipelineCacheHeader otherMagic = sampleHeader();
  otherMagic.magic = 0;

  struct Row {
    const char* name;
    PipelineCacheHeader header;
    size_t dataBytes;
    // Size of the returned data without the header. Zero stands for a refused file and also for a
    // header with no data behind it.
    size_t expectedBytes;
  };
  const Row rows[] = {
      {"valid", sampleHeader(), 300, 300},     {"header only", sampleHeader(), 0, 0},
      {"one data byte", sampleHeader(), 1, 1}, {"changed shader", otherShaders, 300, 0},
      {"other driver", otherDriver, 300, 0},   {"other uuid", otherUuid, 300, 0},
      {"no magic", otherMagic, 300, 0},
  };
  for (const Row& row : rows) {
    writeCacheFile(path, row.header, row.dataBytes);
    EXPECT_EQ(readPipelineCacheFile(path, sampleHeader()).size(), row.expectedBytes) << row.name;
  }

  // One byte past 64 MiB; the file is sparse, so it costs no disk.
  writeCacheFile(path, sampleHeader(), 10);
  // The header and its ten data bytes stay valid, so size is the only reason to refuse this file.
  std::filesystem::resize_file(path, kMaxPipelineCacheFileBytes + 1);
  EXPECT_TRUE(readPipelineCacheFile(path, sampleHeader()).empty());

  // The path must be free before a folder can take its place. A missing file, a folder and an
  // empty path all read as no data.
  std::filesystem::remove(path);
  EXPECT_TRUE(readPipelineCacheFile(path, sampleHeader()).empty());
  std::filesystem::create_directory(path);
  EXPECT_TRUE(readPipelineCacheFile(path, sampleHeader()).empty());
  EXPECT_TRUE(readPipelineCacheFile({}, sampleHeader()).empty());
}

// A killed store leaves its temporary file beside the cache file; at start
// those of ended processes go, and nothing else of the folder, which may be
// the settings' too.
TEST(PipelineCacheFile, TheStartUpSweepTakesOnlyTheCacheFilesLeftovers) {
  TemporaryFolder folder;
  ScopedEnvironment environment{"LOCALAPPDATA", "VORLANE_VK_NO_PIPELINE_CACHE"};
  environment.unsetAll();
  // The sweep is given no path; it finds the folder through this variable.
  environment.set("LOCALAPPDATA", folder.path().string());
  const std::filesystem::path cacheFolder = folder / "vorlane-recomp";
  std::filesystem::create_directories(cacheFolder);
  const std::string ended = std::to_string(endedProcessId());
  // The parent process is taken as still running, so its temporary file may belong to a store in
  // progress.
  const std::string running = std::to_string(::getppid());
  // Listed in name order, because the vectors are compared position by position at the end. The
  // settings leftover carries an ended process's id and must stay all the same.
  const std::vector<std::string> kept = {"settings.ini." + ended + "-0.tmp", "vk_pipeline_cache.bin",
                                         "vk_pipeline_cache.bin." + running + "-0.tmp"};
  for (const std::string& name : kept) writeCacheFile(cacheFolder / name, sampleHeader(), 1);
  // The one file that meets both conditions: the cache file's name in front and the id of an ended
  // process behind it.
  writeCacheFile(cacheFolder / ("vk_pipeline_cache.bin." + ended + "-3.tmp"), sampleHeader(), 1);

  removePipelineCacheTemporariesOfEndedProcesses();
  EXPECT_EQ(folderEntries(cacheFolder), kept);
}

TEST(PipelineCacheFile, StoreCreatesTheFolderAndAFailedStoreKeepsTheOldFile) {
  TemporaryFolder folder;
  const std::filesystem::path path = folder / "vorlane-recomp" / "vk_pipeline_cache.bin";
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
  ASSERT_TRUE(storePipelineCacheFile(path, sampleHeader(), data));
  EXPECT_EQ(readPipelineCacheFile(path, sampleHeader()), data);
  const std::string stored = readWhole(path);
  // 40 bytes of header and 5 of data, so a change in the header's size shows up here.
  EXPECT_EQ(stored.size(), 45u);
  EXPECT_EQ(stored.substr(0, 4), "KVCP");

  // A write that fails half way, as on a full disk: the store fails, the old file stays.
  bool storedAgain = true;
  {
    // This store needs 42 bytes, so a limit of 16 cuts it off within the header. The limit is
    // confined to the block so that it doesn't touch the checks, which is why the result is
    // carried out in a variable.
    ScopedFileSizeLimit limit(16);
    storedAgain = storePipelineCacheFile(path, sampleHeader(), std::vector<uint8_t>{9, 9});
  }
  EXPECT_FALSE(storedAgain);
  EXPECT_EQ(readWhole(path), stored);
}

// The write at exit puts nothing in place of a FIFO, socket, device or folder
// at the cache's path, nor of a link to a FIFO, and leaves no temporary file.
TEST(PipelineCacheFile, AnythingButAFileAtThePathIsNamedAndLeftAsItWas) {
  for (const FileNode node : kFileNodes) {
    SCOPED_TRACE(fileNodeName(node));
    TemporaryFolder folder;
    const std::filesystem::path path = folder / "vorlane-recomp" / "vk_pipeline_cache.bin";
    std::filesystem::create_directories(path.parent_path());
    std::string why;
    // A kind of node that can't be made here is reported and skipped instead of failing the test.
    if (!makeFileNode(path, node, true, why)) {
      std::cout << "no " << fileNodeKind(node) << " here: " << why << "\n";
      continue;
    }
    // symlink_status doesn't follow links, so a link replaced by a plain file would show as a
    // changed type.
    const std::filesystem::file_type before = std::filesystem::symlink_status(path).type();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(storePipelineCacheFile(path, sampleHeader(), std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[gs] Pipeline cache '" + path.string() + "' not written: it is " +
                                                            fileNodeKind(node) + ", not a regular file\n");
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), before);
    EXPECT_EQ(folderEntries(path.parent_path()), std::vector<std::string>{"vk_pipeline_cache.bin"});
  }
}

TEST(PipelineCacheFile, ALinkToAFifoStaysALinkToIt) {
  TemporaryFolder folder;
  const std::filesystem::path fifo = folder / "fifo";
  const std::filesystem::path path = folder / "vorlane-recomp" / "vk_pipeline_cache.bin";
  std::filesystem::create_directories(path.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::filesystem::create_symlink(fifo, path);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(storePipelineCacheFile(path, sampleHeader(), std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[gs] Pipeline cache '" + path.string() + "' not written: it is a FIFO, not a regular file\n");
  // Renaming a finished temporary file over the path would have replaced the link itself, so the
  // link is checked apart from the FIFO it leads to.
  EXPECT_EQ(std::filesystem::read_symlink(path), fifo);
  EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
  EXPECT_EQ(folderEntries(path.parent_path()), std::vector<std::string>{"vk_pipeline_cache.bin"});
}

TEST(PipelineCacheFile, AFileWhereItsFolderBelongsIsNamedAndLeftAsItWas) {
  TemporaryFolder folder;
  const std::filesystem::path cacheFolder = folder / "vorlane-recomp";
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the store runs.
  std::ofstream(cacheFolder) << "not a folder";
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(storePipelineCacheFile(cacheFolder / "vk_pipeline_cache.bin", sampleHeader(), std::vector<uint8_t>{1}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[gs] Pipeline cache folder '" + cacheFolder.string() + "' not used: it is a file, not a folder\n");
  EXPECT_EQ(readWhole(cacheFolder), "not a folder");
  EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"vorlane-recomp"});
}

}  // namespace
