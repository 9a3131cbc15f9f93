#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/host_paths.h"
#include "persist/calls/mc_stubs.h"
#include "persist/save_state.h"
#include "runtime/ps2_runtime.h"
#include "tests/platform/scoped_environment.h"

inline SaveStateChunk* editableChunk(SaveStateFile& file, uint32_t tag) {
  for (SaveStateChunk& candidate : file.chunks) {
    if (candidate.tag == tag) return &candidate;
  }
  return nullptr;
}

// A runtime with guest memory and its GS bound, booted from "GAME.ELF", in a
// fresh folder of its own that holds the host, CD and card roots.
class MachineTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kEntry = 0x100008;
  static constexpr size_t kRamSize = 0x2000000;
  static constexpr size_t kGsMemorySize = 0x400000;

  void SetUp() override {
    savedPaths = runtimeIoPaths();
    RuntimeIoPaths& paths = runtimeIoPaths();
    paths.hostRoot = folder.path() / "host";
    paths.cdRoot = folder.path() / "cd";
    paths.mcRoot = folder.path() / "mc0";
    for (const std::filesystem::path& root : {paths.hostRoot, paths.cdRoot, paths.mcRoot}) {
      std::filesystem::create_directories(root);
    }
    runtime = std::make_unique<PS2Runtime>();
    ASSERT_TRUE(runtime->memory.initialize());
    ASSERT_TRUE(runtime->syncCoreSubsystems());
    runtime->loadedImages = {LoadedImage{"GAME.ELF", 0x100000, 0x10000, 1}};
    runtime->elfEntry = kEntry;
  }

  // A card file left open would block the saves of later tests.
  void TearDown() override {
    R5900Context context;
    ps2_stubs::sceMcInit(runtime->memory.rdram(), &context, runtime.get());
    runtime.reset();
    runtimeIoPaths() = savedPaths;
  }

  // Fills guest RAM and GS memory with a pattern of its own per seed.
  void paintMemory(uint8_t seed) {
    uint8_t* ram = runtime->memory.rdram();
    uint8_t* gs = runtime->memory.gsLocalMemory();
    for (size_t i = 0; i < kRamSize; i += 4096) ram[i] = static_cast<uint8_t>(seed + i / 4096);
    for (size_t i = 0; i < kGsMemorySize; i += 512) gs[i] = static_cast<uint8_t>(seed * 3 + i / 512);
  }

  struct MemoryImage {
    std::vector<uint8_t> ram;
    std::vector<uint8_t> gs;
    bool operator==(const MemoryImage&) const = default;
  };

  MemoryImage memoryImage() const {
    const uint8_t* ram = runtime->memory.rdram();
    const uint8_t* gs = runtime->memory.gsLocalMemory();
    return {std::vector<uint8_t>(ram, ram + kRamSize), std::vector<uint8_t>(gs, gs + kGsMemorySize)};
  }

  std::filesystem::path statePath(const std::string& name = "state.ps2state") const { return folder.path() / name; }

  // Rewrites a saved file through change, which edits its chunks.
  template <typename Change>
  void rewriteState(const std::filesystem::path& path, Change change) {
    SaveStateFile file;
    ASSERT_TRUE(readSaveStateFile(path, file));
    change(file);
    ASSERT_TRUE(writeSaveStateFile(path, file));
  }

  TemporaryFolder folder;
  RuntimeIoPaths savedPaths;
  std::unique_ptr<PS2Runtime> runtime;
};
