/*
 * Runs card calls the way a guest program would and reads their effect from the host file system.
 * A test puts strings and bytes into guest RAM, runs a call through mc, and compares the answer
 * with the files below card. The helpers for open, write, read and named calls reuse fixed guest
 * addresses, so each use overwrites the arguments of earlier ones. A derived fixture that moves
 * card must point mcRoot there too, because the calls do not see this member.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/host_paths.h"
#include "kernel/r5900_context.h"
#include "persist/calls/mc_stubs.h"
#include "persist/memory_card.h"
#include "platform/platform.h"
#include "tests/platform/scoped_environment.h"

using McCall = void (*)(uint8_t*, R5900Context*, PS2Runtime*);

// A file that cannot be opened reads as an empty string, so the result alone cannot tell a missing
// file from an empty one.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Bypasses the card calls: an existing file is truncated in place and no backup is made. The
// unnamed stream closes at the end of its statement, so the contents can be read right after.
inline void writeFile(const std::filesystem::path& path, const std::string& contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

// Subfolders are listed too, but not entered. The error code keeps a missing folder from throwing;
// it gives an empty list.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so sorting makes exact comparisons possible.
  std::sort(names.begin(), names.end());
  return names;
}

// The temporary file this process's card write number n (from 0) uses.
inline std::filesystem::path ownTemporaryOf(const std::filesystem::path& cardFile, uint32_t n = 0) {
  return platform::processTemporaryPath(cardFile, n, ".ps2tmp");
}

// The names in a folder that end like the temporary files of card writes.
inline std::vector<std::string> temporariesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names = namesIn(folder);
  std::erase_if(names, [](const std::string& name) { return !name.ends_with(".ps2tmp"); });
  return names;
}

// Memory card 0 in a fresh temporary folder, a freshly reset card store, and
// 32 MiB of guest main RAM with a zeroed context per test.
class CardTest : public ::testing::Test {
 protected:
  // A name at the first address has 0x800 bytes, terminator included, before it reaches the second
  // name.
  static constexpr uint32_t kNameAddress = 0x1000;
  static constexpr uint32_t kSecondNameAddress = 0x1800;
  static constexpr uint32_t kBufferAddress = 0x10000;
  static constexpr uint32_t kOutputAddress = 0x20000;
  static constexpr uint32_t kMainRamSize = 0x2000000;

  void SetUp() override {
    folder = std::make_unique<TemporaryFolder>();
    // Must be saved before mcRoot changes, or TearDown would restore the test's own folder.
    savedPaths = runtimeIoPaths();
    card = folder->path() / "mc0";
    runtimeIoPaths().mcRoot = card;
    rdram = std::make_unique<uint8_t[]>(kMainRamSize);
    mc(ps2_stubs::sceMcInit);
  }

  void TearDown() override {
    // The store is reset while the card folder still exists; only then do the paths go back and
    // the folder go away.
    mc(ps2_stubs::sceMcInit);
    runtimeIoPaths() = savedPaths;
    folder.reset();
  }

  // Runs a card call with its arguments in a0, a1, ... and answers the
  // result it left for sceMcSync.
  int32_t mc(McCall call, std::initializer_list<int64_t> arguments = {}) {
    ctx = R5900Context{};
    int index = 0;
    // Register 4 is a0. The cast sign-extends, so 0xFFFFFFFF arrives as -1 in all 64 bits.
    for (int64_t argument : arguments) ctx.r[4 + index++].s64[0] = static_cast<int32_t>(argument);
    // Dirties the upper half of v0; in a zeroed context the second check below would pass even if
    // the call never wrote it.
    ctx.r[2].u64[1] = 0xDEAD;
    call(rdram.get(), &ctx, nullptr);
    EXPECT_EQ(ctx.r[2].u64[0], 0u);
    EXPECT_EQ(ctx.r[2].u64[1], 0u);
    return mcStatusSnapshot().lastResult;
  }

  void putString(uint32_t address, const std::string& text) {
    std::memcpy(rdram.get() + address, text.c_str(), text.size() + 1);
  }
  void putBytes(uint32_t address, const std::string& bytes) {
    std::memcpy(rdram.get() + address, bytes.data(), bytes.size());
  }
  std::string bytesAt(uint32_t address, size_t count) const {
    return std::string(reinterpret_cast<const char*>(rdram.get() + address), count);
  }
  uint32_t wordAt(uint32_t address) const {
    uint32_t value = 0;
    std::memcpy(&value, rdram.get() + address, sizeof(value));
    return value;
  }

  int32_t open(const std::string& name, int32_t flags, int32_t port = 0, int32_t slot = 0) {
    putString(kNameAddress, name);
    return mc(ps2_stubs::sceMcOpen, {port, slot, kNameAddress, flags});
  }
  int32_t write(int32_t handle, const std::string& bytes) {
    putBytes(kBufferAddress, bytes);
    return mc(ps2_stubs::sceMcWrite, {handle, kBufferAddress, static_cast<int64_t>(bytes.size())});
  }
  // A failed read and a read of no bytes both give an empty string.
  std::string read(int32_t handle, int32_t size) {
    const int32_t count = mc(ps2_stubs::sceMcRead, {handle, kBufferAddress, size});
    return count < 0 ? std::string() : bytesAt(kBufferAddress, static_cast<size_t>(count));
  }
  int32_t close(int32_t handle) { return mc(ps2_stubs::sceMcClose, {handle}); }
  int32_t named(McCall call, const std::string& name, int32_t port = 0) {
    putString(kNameAddress, name);
    return mc(call, {port, 0, kNameAddress});
  }

  // Writes a card file through the calls: open, write, close.
  int32_t commit(const std::string& name, const std::string& contents, int32_t flags = 0x202 | 0x400) {
    const int32_t handle = open(name, flags);
    if (handle < 1) return handle;
    // Empty contents skip the write, so the version comes from open and close alone. A short write
    // answers -1, not the call's own code.
    if (!contents.empty() && write(handle, contents) != static_cast<int32_t>(contents.size())) return -1;
    return close(handle);
  }

  std::vector<std::string> backupsOf(const std::string& folderPath = "") const {
    return namesIn(card / ".backups" / folderPath);
  }

  std::unique_ptr<TemporaryFolder> folder;
  RuntimeIoPaths savedPaths;
  std::filesystem::path card;
  std::unique_ptr<uint8_t[]> rdram;
  R5900Context ctx{};
};
