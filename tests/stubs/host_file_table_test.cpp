/*
 * Feeds serialised file tables to the restore function and compares what the save function writes
 * back, byte for byte. record() builds such a table, restore() loads it and saved() reads the
 * current one. The table outlives the fixture, so each test empties it before and after its run
 * and works in its own host root. The last two tests call the fflush and ioctl stubs on handles
 * and words rather than on saved records.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/host_paths.h"
#include "common/state_writer.h"
#include "stub_fixture.h"
#include "stubs/ps2_stubs.h"

namespace ps2_stubs {
namespace {

namespace fs = std::filesystem;

struct Entry {
  uint32_t handle;
  std::string path;
  std::string mode;
  int64_t position;
};

// Layout: version, next handle and entry count, then for each entry the handle, a counted path, a
// counted mode and a 64-bit position. The version is a parameter so that a test can write an
// unsupported one.
std::vector<uint8_t> record(uint32_t nextHandle, const std::vector<Entry>& entries, uint32_t version = 1) {
  std::vector<uint8_t> out;
  StateWriter writer(out);
  writer.writeValue(version);
  writer.writeValue(nextHandle);
  writer.writeCount(entries.size());
  for (const Entry& entry : entries) {
    writer.writeValue(entry.handle);
    writer.writeCount(entry.path.size());
    writer.writeBytes(reinterpret_cast<const uint8_t*>(entry.path.data()), entry.path.size());
    writer.writeCount(entry.mode.size());
    writer.writeBytes(reinterpret_cast<const uint8_t*>(entry.mode.data()), entry.mode.size());
    writer.writeValue(entry.position);
  }
  return out;
}

// Drops the advanced offset; the rejection test calls restoreHostFileTable itself because it
// checks that value.
bool restore(const std::vector<uint8_t>& bytes) {
  size_t offset = 0;
  return restoreHostFileTable(bytes.data(), bytes.size(), offset);
}

std::vector<uint8_t> saved() {
  std::vector<uint8_t> out;
  saveHostFileTable(out);
  return out;
}

// Each test runs with an empty table and a fresh host root of its own.
class HostFileTableTest : public StubTest {
 protected:
  void SetUp() override {
    StubTest::SetUp();
    // The process id and test name keep test processes that run side by side out of each other's
    // directory.
    root = fs::temp_directory_path() /
           ("halvorsund_stubs_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended early may have left files here, and they would upset the existence checks.
    fs::remove_all(root);
    fs::create_directories(root / "data");
    RuntimeIoPaths paths;
    paths.hostRoot = root;
    paths.elfDirectory = root;
    // The paths must be set before any restore, since restored entries are resolved and checked
    // against the host root.
    setRuntimeIoPaths(paths);
    ASSERT_TRUE(restore(record(1, {})));
  }
  void TearDown() override {
    // The table is emptied first so that no entry outlives the directory that holds its file.
    restore(record(1, {}));
    fs::remove_all(root);
  }

  std::string file(const std::string& name, const std::string& contents) const {
    const fs::path path = root / name;
    // The temporary stream closes at the end of this statement, so the contents are on disk before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << contents;
    return path.string();
  }

  fs::path root;
};

TEST_F(HostFileTableTest, AnEmptyTableSavesTwelveBytes) {
  const std::vector<uint8_t> expected = record(1, {});
  // Version, next handle and count take four bytes each.
  EXPECT_EQ(expected.size(), 12u);
  EXPECT_EQ(saved(), expected);
}

TEST_F(HostFileTableTest, RestoredFilesReopenAtTheirPositionAndSaveAgain) {
  const std::string readOnly = file("data/read.bin", "0123456789");
  const std::string writable = file("data/write.bin", "abcdef");
  const std::string created = (root / "data/created.bin").string();
  // Two values change on the way through: next handle 0 is saved as 1, and position 0x80000000,
  // one more than a signed 32-bit offset can hold, is saved as 0. Handles, paths and modes come
  // back as given, and "a+" creates its missing file.
  ASSERT_TRUE(restore(record(0, {{3, readOnly, "r", 4}, {5, writable, "wb", 2}, {7, created, "a+", 0x80000000ll}})));

  const std::vector<uint8_t> expected =
      record(1, {{3, readOnly, "r", 4}, {5, writable, "wb", 2}, {7, created, "a+", 0}});
  EXPECT_EQ(saved(), expected);
  EXPECT_TRUE(fs::exists(created));

  // "r+b" keeps the contents of a writable file.
  std::ifstream in(writable, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abcdef");

  // Flushing handle 5 succeeds only if the restore left a usable open file behind it.
  setArg(0, 5);
  call(fflush);
  EXPECT_EQ(v0(), 0);
}

TEST_F(HostFileTableTest, BadRecordsAreRejectedAndLeaveTheTableAlone) {
  const std::string present = file("data/keep.bin", "keep");
  // A non-empty table with an unusual next handle makes a partial overwrite or a reset visible in
  // the later comparisons.
  ASSERT_TRUE(restore(record(9, {{2, present, "r", 1}})));
  const std::vector<uint8_t> before = saved();

  std::vector<uint8_t> shortRecord = record(1, {{4, present, "r", 0}});
  // Cuts the last byte of the final position, so the record ends within its last field.
  shortRecord.pop_back();
  // The oversized rows sit one past the limits: 4096 entries, 4096 path bytes and 64 mode bytes.
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"version 2", record(1, {}, 2)},
      {"count 4097", record(1, std::vector<Entry>(4097, Entry{1, present, "r", 0}))},
      {"path length 4097", record(1, {{4, std::string(4097, 'p'), "r", 0}})},
      {"mode length 65", record(1, {{4, present, std::string(65, 'r'), 0}})},
      {"negative position", record(1, {{4, present, "r", -1}})},
      {"empty path", record(1, {{4, "", "r", 0}})},
      {"missing read-only file", record(1, {{4, (root / "data/none.bin").string(), "r", 0}})},
      {"handle twice", record(1, {{4, present, "r", 0}, {4, present, "r", 0}})},
      {"short record", shortRecord},
  };
  for (const auto& [name, bytes] : cases) {
    size_t offset = 0;
    EXPECT_FALSE(restoreHostFileTable(bytes.data(), bytes.size(), offset)) << name;
    // A failed restore must consume nothing, so the caller's offset stays where it was.
    EXPECT_EQ(offset, 0u) << name;
    EXPECT_EQ(saved(), before) << name;
  }
}

TEST_F(HostFileTableTest, SaveStatesCannotReachFilesOutsideTheHostRoot) {
  const fs::path outside = root.parent_path() / (root.filename().string() + "_outside.bin");
  // The link's own path lies under the root but leads to its parent, so comparing path text alone
  // would accept it.
  fs::create_directory_symlink(root.parent_path(), root / "escape");
  const std::vector<std::string> paths = {
      outside.string(),
      (root / "data/../../" / outside.filename()).string(),
      "../" + outside.filename().string(),
      (root / "escape" / outside.filename()).string(),
      root.string(),
  };
  testing::internal::CaptureStderr();
  for (const std::string& path : paths) {
    // Mode "w+" would create the file, so its absence afterwards shows that no refused path was
    // opened.
    EXPECT_FALSE(restore(record(1, {{4, path, "w+", 0}}))) << path;
  }
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(outside));

  // A relative path is resolved against the host root and not the working directory.
  EXPECT_TRUE(restore(record(1, {{4, "data/relative.bin", "w", 0}})));
  EXPECT_TRUE(fs::exists(root / "data/relative.bin"));
}

TEST_F(HostFileTableTest, FflushOfUnknownHandlesReportsThem) {
  // Handle 0 names no single file and succeeds even with an empty table, unlike the unknown handle
  // 5.
  setArg(0, 0);
  call(fflush);
  EXPECT_EQ(v0(), 0);
  setArg(0, 5);
  testing::internal::CaptureStderr();
  call(fflush);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "fflush error: Invalid file handle 0x5\n");
  EXPECT_EQ(v0(), -1);
}

TEST_F(HostFileTableTest, IoctlClearsTheWordOnlyForRequestOne) {
  struct Case {
    uint32_t request;
    uint32_t address;
    int64_t result;
    uint32_t word;
  };
  // The last address leaves two bytes of RAM for a four-byte word, so the write fails with -1. A
  // null address with request 1 still returns 0 and stores nothing.
  const Case cases[] = {{1, 0x6000, 0, 0}, {2, 0x6000, 0, 0xFFFFFFFF}, {1, 0, 0, 0xFFFFFFFF}, {1, 0x1FFFFFE, -1, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    // Refilled for each row, so 0xFFFFFFFF afterwards means the word was not touched.
    std::memset(rdram + 0x6000, 0xFF, 4);
    setArg(1, c.request);
    setArg(2, c.address);
    call(fileIoctlStub);
    uint32_t word;
    std::memcpy(&word, rdram + 0x6000, 4);
    EXPECT_EQ(v0(), c.result) << c.request << " " << c.address;
    EXPECT_EQ(word, c.word);
  }
}

}  // namespace
}  // namespace ps2_stubs
