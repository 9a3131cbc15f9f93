/*
 * Saves a booted machine to a file, changes the machine or the file, loads it back and compares
 * guest memory, registers and bookkeeping. A load first prepares from the file and then restores;
 * if it fails, the machine must be as it stood before. Further tests cover an extension entry
 * without an owner, a save refused during a card write, and the kernel record on its own.
 */
#include "persist/machine/machine_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "common/state_writer.h"
#include "persist/calls/mc_stubs.h"
#include "persist/memory_card.h"
#include "tests/persist/machine_fixture.h"

namespace {

class MachineStateTest : public MachineTest {
 protected:
  bool save(const std::filesystem::path& path, std::string* error = nullptr) {
    return saveMachineState(*runtime, path, error);
  }

  bool load(const std::filesystem::path& path, std::string* error = nullptr) {
    SaveStateFile file;
    // Restore runs only after prepare has succeeded, as it works from the file record that was
    // handed to prepare.
    return prepareMachineStateLoad(*runtime, path, file, error) && restoreMachineState(*runtime, file, error);
  }
};

TEST_F(MachineStateTest, ALoadPutsBackWhatTheSaveCaptured) {
  paintMemory(1);
  runtime->mainContext.r[16].u32[0] = 0x12345678;
  runtime->guestMalloc(0x100, 16);
  runtime->threadExitHandlers[3] = {{0x200000, 7}};
  // Taken after the last change to the machine and before the save, so that it matches what the
  // file should hold.
  const MemoryImage saved = memoryImage();
  const std::vector<GuestHeapBlock> savedHeap = runtime->heapBlocks;
  ASSERT_TRUE(save(statePath()));

  // Memory, register, heap and exit handlers all move away from their saved state, so a load that
  // skips one of them fails the checks below.
  paintMemory(2);
  runtime->mainContext.r[16].u32[0] = 0;
  runtime->guestMalloc(0x400, 16);
  runtime->threadExitHandlers.clear();
  // A load that succeeds moves the generation on by one, sets stateLoaded and brings the cycle
  // budget to 0. The flag and the budget start from other values here, so those checks can't pass
  // by chance.
  const uint64_t generation = runtime->saveStateGeneration.load();
  runtime->stateLoaded.store(0);
  runtime->cycleBudget = 99;
  std::string error;
  ASSERT_TRUE(load(statePath(), &error)) << error;

  EXPECT_TRUE(memoryImage() == saved);
  EXPECT_EQ(runtime->mainContext.r[16].u32[0], 0x12345678u);
  ASSERT_EQ(runtime->heapBlocks.size(), savedHeap.size());
  EXPECT_EQ(runtime->heapBlocks.front().size, savedHeap.front().size);
  ASSERT_EQ(runtime->threadExitHandlers.count(3), 1u);
  EXPECT_EQ(runtime->threadExitHandlers[3].front().argument, 7u);
  EXPECT_EQ(runtime->saveStateGeneration.load(), generation + 1);
  EXPECT_EQ(runtime->stateLoaded.load(), 1);
  EXPECT_EQ(runtime->cycleBudget, 0u);
}

// The heap block count sits after the fixed context and the three empty
// hook tables, and the heap's four words and flag.
constexpr size_t kHeapBlockCountOffset = 8 + 1648 + 12 + 17;

// change may edit the saved file or the running machine. The message is compared in full, so a
// case also fails if the load is refused for another reason.
struct RefusalCase {
  const char* name;
  std::function<void(SaveStateFile&, PS2Runtime&)> change;
  std::string message;
};

class LoadRefusal : public MachineStateTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(LoadRefusal, LeavesTheMachineUntouched) {
  paintMemory(1);
  runtime->heapBlocks.clear();
  // These three tables come before the heap block count in the RT00 record. They must be empty, or
  // their entries would push the count past kHeapBlockCountOffset.
  runtime->threadExitHandlers.clear();
  runtime->syscallOverrides.clear();
  runtime->syscallMirrorOffsets.clear();
  ASSERT_TRUE(save(statePath()));
  rewriteState(statePath(), [&](SaveStateFile& file) { GetParam().change(file, *runtime); });
  // Memory now differs from the file, so even a partly done restore would show.
  paintMemory(2);
  const MemoryImage before = memoryImage();
  const uint64_t generation = runtime->saveStateGeneration.load();

  std::string error;
  EXPECT_FALSE(load(statePath(), &error));
  EXPECT_EQ(error, GetParam().message);
  EXPECT_TRUE(memoryImage() == before);
  EXPECT_EQ(runtime->saveStateGeneration.load(), generation);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadRefusal,
    testing::Values(
        RefusalCase{"another_game",
                    [](SaveStateFile&, PS2Runtime& runtime) { runtime.loadedImages.front().name = "MINE.ELF"; },
                    "save state belongs to a different game (GAME.ELF != MINE.ELF)"},
        RefusalCase{"records_of_another_game",
                    [](SaveStateFile& file, PS2Runtime&) {
                      // The file header keeps its game name; only the last mention inside the RT00
                      // record changes. Both names have 8 characters, so no length or later field
                      // moves.
                      std::vector<uint8_t>& data = editableChunk(file, saveStateTag("RT00"))->data;
                      const std::string name = "GAME.ELF";
                      const auto at = std::find_end(data.begin(), data.end(), name.begin(), name.end());
                      ASSERT_NE(at, data.end());
                      std::copy_n("OTHR.ELF", name.size(), at);
                    },
                    "save state belongs to a different game (OTHR.ELF != GAME.ELF)"},
        RefusalCase{"another_entry", [](SaveStateFile& file, PS2Runtime&) { file.header.elfEntry = 0x200000; },
                    "save state ELF entry point mismatch"},
        RefusalCase{"no_kernel_chunk",
                    [](SaveStateFile& file, PS2Runtime&) {
                      std::erase_if(file.chunks, [](const SaveStateChunk& c) { return c.tag == saveStateTag("KERN"); });
                    },
                    "save state is missing required subsystem chunks"},
        RefusalCase{"heap_block_count_65537",
                    [](SaveStateFile& file, PS2Runtime&) {
                      std::vector<uint8_t>& data = editableChunk(file, saveStateTag("RT00"))->data;
                      const uint32_t count = 65537;
                      // The offset is 8 + 1648 + 12 + 17 = 1685, which isn't a multiple of four,
                      // so the count goes in through memcpy and not through a uint32_t pointer.
                      std::memcpy(data.data() + kHeapBlockCountOffset, &count, sizeof(count));
                    },
                    "corrupt RT00 guest heap header"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Every unit before the failing one has already been restored; the machine
// as it stood before the load comes back instead.
class LateLoadFailure : public MachineStateTest, public testing::WithParamInterface<uint32_t> {};

TEST_P(LateLoadFailure, PutsBackTheMachineAsItWas) {
  paintMemory(1);
  ASSERT_TRUE(save(statePath()));
  // The chunk stays in the file, cut to 8 bytes, so it isn't refused as missing. The tag must be
  // one that a save writes, because editableChunk returns null for a tag it can't find.
  rewriteState(statePath(), [&](SaveStateFile& file) { editableChunk(file, GetParam())->data.resize(8); });
  paintMemory(2);
  // Set after the save, so the file doesn't hold this value; finding it after the load shows that
  // registers are put back as well as memory.
  runtime->mainContext.r[16].u32[0] = 0xBEEF;
  const MemoryImage before = memoryImage();

  std::string error;
  EXPECT_FALSE(load(statePath(), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(memoryImage() == before);
  EXPECT_EQ(runtime->mainContext.r[16].u32[0], 0xBEEFu);
  EXPECT_EQ(runtime->stateLoaded.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Chunks, LateLoadFailure, testing::Values(saveStateTag("KERN"), saveStateTag("EESC")));

TEST_F(MachineStateTest, AnExtensionEntryNoOneClaimsIsSkipped) {
  ASSERT_TRUE(save(statePath()));
  rewriteState(statePath(), [](SaveStateFile& file) {
    // The record holds one entry, a name followed by three bytes of data. The load has to pass
    // over it and still succeed.
    std::vector<uint8_t> record;
    StateWriter writer(record);
    writer.writeValue<uint32_t>(1);
    writer.writeCount(1);
    writer.writeText("no.such.extension");
    writer.writeByteVector({1, 2, 3});
    file.setChunk(saveStateTag("OVLY"), 1, std::move(record));
  });
  std::string error;
  EXPECT_TRUE(load(statePath(), &error)) << error;
}

TEST_F(MachineStateTest, ASaveDuringACardWriteIsRefusedAndWritesNothing) {
  uint8_t* ram = runtime->memory.rdram();
  std::strcpy(reinterpret_cast<char*>(ram + 0x1000), "/DATA");
  R5900Context context;
  ps2_stubs::sceMcInit(ram, &context, runtime.get());
  // Registers 4 to 7 carry the four arguments of the guest call: port 0, slot 0, the address of
  // the name in guest RAM and the mode.
  context.r[4].s64[0] = 0;
  context.r[5].s64[0] = 0;
  context.r[6].s64[0] = 0x1000;
  context.r[7].s64[0] = 0x202;
  ps2_stubs::sceMcOpen(ram, &context, runtime.get());
  // If the open had failed, the save would have no reason to refuse. The card file stays open to
  // the end of the test, and TearDown resets the card through sceMcInit.
  ASSERT_TRUE(mcIsWriteActive());

  std::string error;
  EXPECT_FALSE(save(statePath(), &error));
  EXPECT_EQ(error, "Memory Card or file write in progress");
  EXPECT_FALSE(std::filesystem::exists(statePath()));
}

TEST_F(MachineStateTest, TheKernelRecordRefusesAForeignOrShortRecord) {
  std::vector<uint8_t> record;
  saveKernelStubState(record);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The bad records are copies, so the good one can still be loaded at the end. One differs in its
  // first byte alone, the other lacks just its last byte.
  std::vector<uint8_t> foreign = record;
  foreign[0] = 'X';
  std::vector<uint8_t> cut(record.begin(), record.end() - 1);
  for (const Case& c : {Case{"foreign magic", foreign}, Case{"cut", cut}}) {
    size_t offset = 0;
    EXPECT_FALSE(loadKernelStubState(c.bytes.data(), c.bytes.size(), offset)) << c.name;
    // A refused record leaves the offset alone, while an accepted one moves it by the record's
    // full length.
    EXPECT_EQ(offset, 0u) << c.name;
  }
  size_t offset = 0;
  EXPECT_TRUE(loadKernelStubState(record.data(), record.size(), offset));
  EXPECT_EQ(offset, record.size());
}

}  // namespace
