/*
 * Tests PS2Vfs directly, with temporary folders as the host, disc and memory card roots and a
 * registry that supplies the rom0 files. The roots and the registry are passed in with each open
 * and each state load, which lets a test change a root between calls. The first half covers
 * descriptor numbers, open flags, path containment and file positions. The second half saves and
 * loads states, partly from hand-built bytes, and checks that a refused state leaves the open
 * files alone and that new descriptors never collide with loaded ones.
 */
#include "cdvd/ps2_vfs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "cdvd/rom0_files.h"
#include "tests/platform/file_nodes.h"
#include "tests/platform/scoped_environment.h"

namespace fs = std::filesystem;

namespace {

class VfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = temporary.path();
    fs::create_directories(base / "host" / "a");
    fs::create_directories(base / "cd");
    fs::create_directories(base / "mc");
    // The order matters: host, disc, memory card. Swapping two would send a device's paths to the
    // wrong folder.
    roots = {base / "host", base / "cd", base / "mc"};
  }

  void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  int32_t open(const std::string& path, int32_t flags) { return vfs.open(path, flags, roots, rom); }

  TemporaryFolder temporary;
  fs::path base;
  VfsRoots roots;
  RomFileRegistry rom;
  PS2Vfs vfs;
};

TEST_F(VfsTest, DescriptorsStartAtThreeAndAreNeverReused) {
  writeFile(base / "host" / "x.bin", "abc");
  EXPECT_EQ(open("host0:x.bin", kFioRead), 3);
  // Both host0: and host: lead to the same root, and a second open of the same file gets its own
  // descriptor.
  EXPECT_EQ(open("host:x.bin", kFioRead), 4);
  EXPECT_EQ(vfs.close(3), 0);
  EXPECT_EQ(vfs.close(3), -1);
  // Descriptor 3 is free again by now, yet the counter moves on to 5, so a stale number held by
  // the guest cannot reach another file.
  EXPECT_EQ(open("host0:x.bin", kFioRead), 5);
  EXPECT_EQ(vfs.read(99, nullptr, 0), -1);
}

TEST_F(VfsTest, OpenFlagsOnMissingAndExistingFiles) {
  struct Case {
    int32_t flags;
    bool existing;
    bool opens;
  };
  const Case cases[] = {
      {kFioWrite, false, false},
      {kFioWrite | kFioCreate, false, true},
      {kFioRead | kFioWrite | kFioCreate, false, true},
      {kFioRead | kFioWrite, false, false},
      {kFioRead | kFioWrite | kFioAppend, false, true},
      {kFioRead | kFioWrite | kFioTruncate, false, true},
      {kFioWrite | kFioAppend, false, true},
      {kFioWrite | kFioTruncate, false, true},
      {kFioWrite | kFioCreate | kFioExclusive, true, false},
      {kFioWrite | kFioCreate | kFioExclusive, false, true},
      {kFioRead, false, false},
      {kFioRead, true, true},
  };
  // A fresh file name per case keeps a file created by one case from counting as existing in the
  // next.
  int index = 0;
  for (const Case& c : cases) {
    const std::string name = "f" + std::to_string(index++);
    if (c.existing) writeFile(base / "host" / name, "x");
    const int32_t fd = open("host0:" + name, c.flags);
    EXPECT_EQ(fd >= 3, c.opens) << "flags 0x" << std::hex << c.flags << " existing " << c.existing;
    // A refused open must not leave a new file behind, and the exclusive case must not remove the
    // file that blocked it.
    EXPECT_EQ(fs::exists(base / "host" / name), c.existing || c.opens) << name;
  }
}

// A guest open never waits on the node (a FIFO would wait for a writer) and
// never truncates or replaces it; the first refusals of a run are named.
TEST_F(VfsTest, ANodeThatIsNoFileIsRefusedInEveryMode) {
  constexpr size_t kNamedRefusals = 16;
  std::vector<std::string> lines;
  std::string printed;
  for (const FileNode node : kFileNodes) {
    SCOPED_TRACE(fileNodeKind(node));
    const fs::path path = base / "cd" / fileNodeName(node);
    std::string why;
    ASSERT_TRUE(makeFileNode(path, node, true, why)) << why;
    // The node's type is recorded before the opens and compared after them, so a mode that
    // replaced the node with a plain file would be noticed.
    const fs::file_type type = fileNodeType(path);
    for (const int32_t flags : {kFioRead, kFioWrite, kFioRead | kFioWrite | kFioCreate, kFioWrite | kFioTruncate,
                                kFioWrite | kFioAppend}) {
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(open(std::string("cdrom0:") + fileNodeName(node), flags), -1) << flags;
      printed += ::testing::internal::GetCapturedStderr();
      lines.push_back("[io] Cannot open '" + path.string() + "': it is " + fileNodeKind(node) +
                      ", not a regular file\n");
    }
    EXPECT_EQ(fileNodeType(path), type);
  }
  // With five modes per node at least four kinds are needed: three would give 15 refusals and
  // never reach the suppression notice.
  ASSERT_GT(lines.size(), kNamedRefusals);
  // Only the first 16 refusals are named, then a single notice follows; later refusals print
  // nothing, although they still return -1.
  lines.resize(kNamedRefusals);
  lines.push_back("[io] 16 lines printed; further ones are suppressed\n");
  std::string expected;
  for (const std::string& line : lines) expected += line;
  EXPECT_EQ(printed, expected);
  EXPECT_TRUE(vfs.listOpenFiles().empty());
}

TEST_F(VfsTest, ReadWriteSeekThroughHostFile) {
  const int32_t fd = open("mc0:save.dat", kFioRead | kFioWrite | kFioCreate);
  ASSERT_GE(fd, 3);
  EXPECT_TRUE(vfs.hasWritableFileOpen());
  EXPECT_EQ(vfs.write(fd, "hello", 5), 5);
  EXPECT_EQ(vfs.seek(fd, 1, 0), 1);
  char buffer[8] = {};
  // Reading from offset 1 of "hello" gives four bytes. The buffer starts zeroed, so the text is
  // terminated for the comparison below.
  EXPECT_EQ(vfs.read(fd, buffer, 8), 4);
  EXPECT_EQ(std::string(buffer), "ello");
  EXPECT_EQ(vfs.read(fd, nullptr, 4), -1);
  // 2147483648 is one more than a signed 32-bit position can hold.
  EXPECT_EQ(vfs.seek(fd, 2147483648LL, 0), -1);
  EXPECT_EQ(vfs.seek(fd, 0, 7), -1);
  // Counted from the end: 5 - 2 = 3.
  EXPECT_EQ(vfs.seek(fd, -2, 2), 3);
  EXPECT_EQ(vfs.close(fd), 0);
  EXPECT_FALSE(vfs.hasWritableFileOpen());
}

TEST_F(VfsTest, GuestPathsStayInsideTheirRoot) {
  fs::create_directories(base / "outside");
  writeFile(base / "outside" / "secret", "s");
  // The link lies inside the host root but points out of it, so "link/secret" contains no ".." and
  // can be caught only by following the link.
  fs::create_directory_symlink(base / "outside", base / "host" / "link");
  struct Case {
    const char* path;
    bool resolves;
  };
  // Resolving does not require the file to exist: neither x nor the disc file is ever written.
  // Backslashes and the ";1" version suffix are accepted in a disc path.
  const Case cases[] = {
      {"host0:../outside/secret", false}, {"host0:a/../../outside/secret", false},
      {"host0:c:/x", false},              {"host0:link/secret", false},
      {"host0:a/../x", true},             {"cdrom0:\\DATA\\F.BIN;1", true},
      {"rom0:ROMVER", false},             {"c:/windows/win.ini", false},
  };
  for (const Case& c : cases) {
    // Starts with a stale value to show that a failed resolve clears the output instead of leaving
    // an old path for the caller to use.
    fs::path out = "stale";
    EXPECT_EQ(PS2Vfs::resolveHostPath(c.path, roots, out), c.resolves) << c.path;
    if (!c.resolves) {
      EXPECT_TRUE(out.empty()) << c.path;
    }
  }
  fs::path out;
  ASSERT_TRUE(PS2Vfs::resolveHostPath("host0:a/../x", roots, out));
  EXPECT_EQ(out, (base / "host" / "x").lexically_normal());
  EXPECT_EQ(open("host0:link/secret", kFioRead), -1);

  // The file exists under the former root, so these opens fail because the device has no root, not
  // because the file is missing.
  roots.hostRoot.clear();
  writeFile(base / "host" / "y", "y");
  EXPECT_EQ(open("host0:y", kFioRead), -1);
  EXPECT_EQ(open("host:y", kFioRead), -1);
}

TEST_F(VfsTest, RomFilesAreReadOnlyMemoryFiles) {
  // Anything but plain reading is refused, including create or truncate combined with read, and a
  // mode of 0.
  for (int32_t flags : {kFioWrite, kFioRead | kFioWrite, kFioRead | kFioCreate, kFioRead | kFioTruncate, 0}) {
    EXPECT_EQ(open("rom0:ROMVER", flags), -1) << flags;
  }
  EXPECT_EQ(open("rom0:NOSUCHFILE", kFioRead), -1);
  const int32_t fd = open("rom0:ROMVER", kFioRead);
  ASSERT_GE(fd, 3);
  EXPECT_FALSE(vfs.hasWritableFileOpen());
  const int64_t size = vfs.seek(fd, 0, 2);
  ASSERT_GT(size, 0);
  char byte = 0;
  // At the end of the file a read returns 0, not an error. Seeking past the end or before the
  // start fails, and the position stays at the size.
  EXPECT_EQ(vfs.read(fd, &byte, 1), 0);
  EXPECT_EQ(vfs.seek(fd, 1, 1), -1);
  EXPECT_EQ(vfs.seek(fd, 0, 1), size);
  EXPECT_EQ(vfs.seek(fd, -1, 0), -1);
  EXPECT_EQ(vfs.write(fd, "x", 1), -1);
}

TEST_F(VfsTest, SaveStateRoundTripRestoresPositions) {
  writeFile(base / "cd" / "data.bin", "0123456789");
  const int32_t fd = open("cdrom0:data.bin", kFioRead);
  ASSERT_EQ(vfs.seek(fd, 4, 0), 4);
  std::vector<uint8_t> state;
  vfs.saveState(state);

  PS2Vfs restored;
  size_t cursor = 0;
  ASSERT_TRUE(restored.loadState(state.data(), state.size(), cursor, roots, rom));
  EXPECT_EQ(cursor, state.size());
  char buffer[2] = {};
  EXPECT_EQ(restored.read(fd, buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "45");
  const auto rows = restored.listOpenFiles();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].device, "cdrom0");
  EXPECT_EQ(rows[0].path, "cdrom0:data.bin");
  // The descriptor counter is part of the state, so the restored instance carries on after the
  // saved file's number.
  EXPECT_EQ(restored.open("cdrom0:data.bin", kFioRead, roots, rom), fd + 1);
}

// Builds a state: version 1, the next descriptor and the entry count as little-endian words, then
// the entries. The count is written as given, so it can disagree with the body on purpose.
std::vector<uint8_t> payload(uint32_t nextFd, uint32_t count, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out;
  for (uint32_t value : {1u, nextFd, count}) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// One open file: descriptor, device and path each preceded by its length, the open flags, then a
// 64-bit position. Going through an unsigned type turns position -1 into eight 0xFF bytes.
std::vector<uint8_t> entry(const std::string& device, const std::string& path, int64_t position, int32_t fd = 7) {
  std::vector<uint8_t> out;
  auto u32 = [&](uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  u32(static_cast<uint32_t>(fd));
  u32(static_cast<uint32_t>(device.size()));
  out.insert(out.end(), device.begin(), device.end());
  u32(static_cast<uint32_t>(path.size()));
  out.insert(out.end(), path.begin(), path.end());
  u32(kFioRead);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(position) >> (8 * i)));
  return out;
}

TEST_F(VfsTest, BadSaveStatesChangeNothing) {
  writeFile(base / "cd" / "ok.bin", "ok");
  const int32_t live = open("cdrom0:ok.bin", kFioRead);
  // In order: a count of 4097 with no entries, a 257-byte device name, a path of 7 + 4090 = 4097
  // bytes, a negative position, a missing file, a path that leaves its root, and a count of 2 with
  // only one entry.
  const std::vector<uint8_t> bad[] = {
      payload(3, 4097, {}),
      payload(3, 1, entry(std::string(257, 'd'), "cdrom0:ok.bin", 0)),
      payload(3, 1, entry("cdrom0", "cdrom0:" + std::string(4090, 'p'), 0)),
      payload(3, 1, entry("cdrom0", "cdrom0:ok.bin", -1)),
      payload(3, 1, entry("cdrom0", "cdrom0:missing.bin", 0)),
      payload(3, 1, entry("host0", "host0:../cd/ok.bin", 0)),
      payload(3, 2, entry("cdrom0", "cdrom0:ok.bin", 0)),
  };
  for (const auto& state : bad) {
    size_t cursor = 0;
    EXPECT_FALSE(vfs.loadState(state.data(), state.size(), cursor, roots, rom));
    EXPECT_EQ(cursor, 0u);
    ASSERT_EQ(vfs.listOpenFiles().size(), 1u);
  }
  char buffer[2] = {};
  // The file opened before the refused loads still reads from its start.
  EXPECT_EQ(vfs.read(live, buffer, 2), 2);

  // An empty device name is filled in from the path's prefix. The counter is 0 and the loaded
  // descriptor is 2, yet the next open still returns 3, the lowest number handed out.
  const auto good = payload(0, 1, entry("", "cdrom0:ok.bin", 0, 2));
  size_t cursor = 0;
  ASSERT_TRUE(vfs.loadState(good.data(), good.size(), cursor, roots, rom));
  EXPECT_EQ(vfs.listOpenFiles().at(0).device, "cdrom0");
  EXPECT_EQ(open("cdrom0:ok.bin", kFioRead), 3);
}

std::string readText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// A state whose counter lies at or below its own descriptors must not hand
// those out again: the guest's writes would land in the other file.
TEST_F(VfsTest, OpensAfterALoadedStateGetDescriptorsOfTheirOwn) {
  writeFile(base / "host" / "a.bin", "");
  writeFile(base / "host" / "b.bin", "");
  ASSERT_EQ(open("host0:a.bin", kFioWrite), 3);
  ASSERT_EQ(open("host0:b.bin", kFioWrite), 4);
  std::vector<uint8_t> state;
  vfs.saveState(state);
  // Byte 4 is the low byte of the next descriptor, right after the four-byte version. It drops
  // from 5 to 3, a number the state already uses; the highest loaded one is 4, so the next open
  // has to return 5.
  state[4] = 3;

  PS2Vfs restored;
  size_t cursor = 0;
  ASSERT_TRUE(restored.loadState(state.data(), state.size(), cursor, roots, rom));
  const int32_t fd = restored.open("host0:c.bin", kFioWrite | kFioCreate, roots, rom);
  EXPECT_EQ(fd, 5);
  EXPECT_EQ(restored.write(fd, "c", 1), 1);
  EXPECT_EQ(restored.write(3, "a", 1), 1);
  // Both files are closed before their contents are compared, so the check does not depend on when
  // writes reach the disk.
  restored.close(fd);
  restored.close(3);
  EXPECT_EQ(readText(base / "host" / "c.bin"), "c");
  EXPECT_EQ(readText(base / "host" / "a.bin"), "a");
  EXPECT_EQ(readText(base / "host" / "b.bin"), "");
}

TEST_F(VfsTest, TheLastDescriptorIsNeverHandedOut) {
  writeFile(base / "cd" / "ok.bin", "ok");
  const int32_t max = std::numeric_limits<int32_t>::max();
  // The counter starts at max - 1, which is handed out once. It then stands at max, where opens
  // fail, and keep failing without wrapping to a negative number.
  const auto state = payload(static_cast<uint32_t>(max - 1), 1, entry("", "cdrom0:ok.bin", 0, 3));
  size_t cursor = 0;
  ASSERT_TRUE(vfs.loadState(state.data(), state.size(), cursor, roots, rom));
  EXPECT_EQ(open("cdrom0:ok.bin", kFioRead), max - 1);
  EXPECT_EQ(open("cdrom0:ok.bin", kFioRead), -1);
  EXPECT_EQ(open("cdrom0:ok.bin", kFioRead), -1);
  EXPECT_EQ(vfs.listOpenFiles().size(), 2u);

  // Here a loaded file already holds the maximum, so no higher number is left, even though the
  // stored counter says 3.
  const auto highest = payload(3, 1, entry("", "cdrom0:ok.bin", 0, max));
  cursor = 0;
  ASSERT_TRUE(vfs.loadState(highest.data(), highest.size(), cursor, roots, rom));
  EXPECT_EQ(open("cdrom0:ok.bin", kFioRead), -1);
}

}  // namespace
