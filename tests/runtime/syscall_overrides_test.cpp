/*
 * Checks the runtime's syscall overrides, their copy in guest RAM and the per-thread exit
 * handlers. An override is kept in the runtime by number and, when its slot falls inside the
 * table, also written to the RAM passed in; syscallMirrorOffsets remembers the written words so
 * that a rebuild can restore or zero them. Passing null RAM changes the override alone, which lets
 * a test make the two drift apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "runtime_test_support.h"

namespace {

class SyscallOverrideTest : public ::testing::Test {
 protected:
  uint32_t word(uint32_t offset) const {
    uint32_t value = 0;
    std::memcpy(&value, &ram[offset], 4);
    return value;
  }
  void setWord(uint32_t offset, uint32_t value) { std::memcpy(&ram[offset], &value, 4); }

  std::vector<uint8_t> ram = std::vector<uint8_t>(0x2000000, 0);
  std::unique_ptr<PS2Runtime> runtime = makeRuntime();
};

TEST_F(SyscallOverrideTest, OverridesAreMirroredIntoTheTableInRam) {
  struct Case {
    int32_t number;
    bool mirrored;
    uint32_t offset;
  };
  // The offset is 0x11F80 + 4 * number: 60 gives 0x12070, -18400 gives 0 and 112671 gives 0x7FFFC,
  // the last word below 0x80000. -18401 gives -4 and 200000 gives 0xD5480, so these two stay out
  // of RAM but must still be found.
  const Case cases[] = {
      {60, true, 0x12070},
      {-18400, true, 0},
      {112671, true, 0x7FFFC},
      {-18401, false, 0},
      {200000, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    std::fill(ram.begin(), ram.begin() + 0x80000, 0);
    runtime->setSyscallOverride(ram.data(), c.number, 0x00123450);
    uint32_t handler = 0;
    EXPECT_TRUE(runtime->findSyscallOverride(c.number, handler));
    EXPECT_EQ(handler, 0x00123450u);
    if (c.mirrored) {
      EXPECT_EQ(word(c.offset), 0x00123450u);
      EXPECT_EQ(runtime->syscallMirrorOffsets.count(c.offset), 1u);
    } else {
      EXPECT_TRUE(std::all_of(ram.begin(), ram.begin() + 0x80000, [](uint8_t b) { return b == 0; }));
    }
    runtime->setSyscallOverride(ram.data(), c.number, 0);
    EXPECT_FALSE(runtime->findSyscallOverride(c.number, handler));
    EXPECT_EQ(word(c.offset), 0u);
  }
  EXPECT_TRUE(runtime->syscallMirrorOffsets.empty());
}

TEST_F(SyscallOverrideTest, TheProcessWideCountFollowsInsertionsRemovalsAndDestruction) {
  // The count is shared by the process, so the test compares with its starting value and not with
  // 0.
  const int64_t before = syscallOverrideCount.load();
  runtime->setSyscallOverride(nullptr, 60, 0x1000);
  runtime->setSyscallOverride(nullptr, 60, 0x2000);  // a replacement, not a new entry
  runtime->setSyscallOverride(nullptr, 61, 0x3000);
  EXPECT_EQ(syscallOverrideCount.load(), before + 2);
  runtime->setSyscallOverride(nullptr, 62, 0);  // nothing to remove
  EXPECT_EQ(syscallOverrideCount.load(), before + 2);
  runtime.reset();
  EXPECT_EQ(syscallOverrideCount.load(), before);
}

TEST_F(SyscallOverrideTest, RebuildRestoresOverwrittenWordsAndZeroesRemovedOnes) {
  runtime->setSyscallOverride(ram.data(), 60, 0x1000);
  runtime->setSyscallOverride(ram.data(), 61, 0x2000);
  runtime->rebuildSyscallTableMirror(ram.data());
  // The two words hold the halves of the table's address: 0x8001 and 0x1F80 make 0x80011F80, which
  // is RAM offset 0x11F80.
  EXPECT_EQ(word(0x2F0), 0x8001u);
  EXPECT_EQ(word(0x2F8), 0x1F80u);

  setWord(0x12070, 0xBAD);  // the game patched the table
  // Offset 0x12074 stays recorded after this removal, which is how the rebuild knows that it has
  // to zero the word.
  runtime->setSyscallOverride(nullptr, 61, 0);  // removed without touching RAM
  runtime->rebuildSyscallTableMirror(ram.data());
  EXPECT_EQ(word(0x12070), 0x1000u);
  EXPECT_EQ(word(0x12074), 0u);
  EXPECT_EQ(runtime->syscallMirrorOffsets, (std::set<uint32_t>{0x2F0, 0x2F8, 0x12070}));
  runtime->rebuildSyscallTableMirror(nullptr);
}

TEST_F(SyscallOverrideTest, ThreadExitHandlersAreTakenOnceInTheirOrder) {
  runtime->threadExitHandlers[7] = {{0x100100, 1}, {0x100200, 2}, {0x100300, 3}};
  runtime->threadExitHandlers[8] = {{0x100400, 4}};
  const std::vector<ThreadExitHandler> taken = runtime->takeThreadExitHandlers(7);
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].function, 0x100100u);
  EXPECT_EQ(taken[1].function, 0x100200u);
  EXPECT_EQ(taken[2].function, 0x100300u);
  EXPECT_EQ(taken[2].argument, 3u);
  // Taking empties the thread's list, so a second take finds nothing, just like thread 9, which
  // had no handlers.
  EXPECT_TRUE(runtime->takeThreadExitHandlers(7).empty());
  EXPECT_TRUE(runtime->takeThreadExitHandlers(9).empty());
  runtime->clearThreadExitHandlers(8);
  EXPECT_TRUE(runtime->takeThreadExitHandlers(8).empty());
}

}  // namespace
