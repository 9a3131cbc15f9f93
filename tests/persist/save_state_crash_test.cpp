// A process killed while it writes a slot file must leave the slot as it
// was. The child is stopped half way through writing its temporary file and
// killed with SIGKILL.

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "persist/save_state.h"
#include "tests/persist/killed_child.h"
#include "tests/platform/scoped_environment.h"

namespace {

// Set in a child that should stop half way through the slot's temporary file.
int stopMidWriteSignal = -1;

bool isSlotTemporary(int descriptor) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  const ssize_t length = ::readlink(link.c_str(), target, sizeof(target) - 1);
  if (length <= 0) return false;
  const std::string_view path(target, static_cast<size_t>(length));
  return path.find("slot1.ps2state.") != std::string_view::npos && path.ends_with(".tmp");
}

}  // namespace

// Every write of the process comes here, so a child can stop with half its
// temporary file written.
extern "C" ssize_t write(int descriptor, const void* bytes, size_t count) {
  if (stopMidWriteSignal >= 0 && count > 1 && isSlotTemporary(descriptor)) {
    ::syscall(SYS_write, descriptor, bytes, count / 2);
    tellParent(stopMidWriteSignal);
    for (;;) ::pause();
  }
  return ::syscall(SYS_write, descriptor, bytes, count);
}

namespace {

SaveStateFile stateOf(uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(1 << 20);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  SaveStateFile file;
  file.setGameId("GAME.ELF");
  file.setChunk(saveStateTag("MEM0"), 1, std::move(bytes));
  return file;
}

TEST(SaveStateCrash, AWriterKilledMidWriteLeavesTheOldSlotWhole) {
  const TemporaryFolder folder;
  const std::filesystem::path slot = folder.path() / "GAME_ELF" / "slot1.ps2state";
  const SaveStateFile old = stateOf(1);
  ASSERT_TRUE(writeSaveStateFile(slot, old));

  killChildWhenReady([&](int parent) {
    stopMidWriteSignal = parent;
    writeSaveStateFile(slot, stateOf(2));
  });

  SaveStateFile read;
  std::string error;
  ASSERT_TRUE(readSaveStateFile(slot, read, &error)) << error;
  ASSERT_EQ(read.chunks.size(), 1u);
  EXPECT_EQ(read.chunks.front().data, old.chunks.front().data);
  EXPECT_EQ(folderEntries(slot.parent_path()).size(), 2u) << "the dead write's temporary file stays beside it";
}

}  // namespace
