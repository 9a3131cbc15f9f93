/*
 * Calls the EE side of the SIF command layer as a guest would and checks its answers, guest
 * memory, IOP memory and saved state. Arguments go in through run(), while dispatch() plays the
 * part of a command arriving from the IOP. Handlers are only queued on the scheduler at first;
 * they run when a test lets vertical blanks pass, and recordCommand then notes what they were
 * given. The layer's state outlives a single test, so SetUp resets it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "common/state_reader.h"
#include "iop/calls/sif_stubs.h"
#include "stubs/ps2_stubs.h"
#include "tests/kernel/scripted_guest_threads.h"

namespace {

constexpr uint32_t kHandler = kCodeStart + 0x100;
constexpr uint32_t kDmacHandler = kCodeStart + 0x200;
constexpr uint32_t kDescriptors = 0x200000;
constexpr uint32_t kSource = 0x210000;
constexpr uint32_t kRecord = 0x220000;
constexpr uint32_t kDestination = 0x230000;
// An address in IOP RAM, unlike the EE addresses above.
constexpr uint32_t kIopBuffer = 0x100000;

// At file level because recordCommand is a plain function with no fixture to write to; SetUp
// empties both.
std::vector<std::vector<uint8_t>> handledPackets;
std::vector<uint32_t> handledData;

// Stands in for guest code at kHandler: the packet's address comes in a0 and the registered data
// in a1. The packet's first byte is its size, which tells how much to copy. Setting pc to ra is
// the guest's return.
void recordCommand(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t packet = ctx->r[kA0].u32[0];
  uint8_t size = rdram[packet];
  handledPackets.emplace_back(rdram + packet, rdram + packet + size);
  handledData.push_back(ctx->r[kA0 + 1].u32[0]);
  ctx->pc = ctx->r[kRa].u32[0];
}

class SifCommandTest : public ScriptedThreadTest {
 protected:
  void SetUp() override {
    ScriptedThreadTest::SetUp();
    ps2_stubs::resetSifCmdState();
    ctx.reset();
    ctx.r[kSp].u64[0] = 0x240000;
    handledPackets.clear();
    handledData.clear();
  }

  // Sets only the registers it is given values for. The context lives through the whole test, so
  // the others keep what earlier calls left in them.
  int64_t run(GuestFunction function, std::initializer_list<uint32_t> args) {
    uint32_t index = 0;
    for (const uint32_t value : args) ctx.r[kA0 + index++].u64[0] = value;
    function(rdram, &ctx, runtime.get());
    return ctx.r[kV0].s64[0];
  }
  void setWords(uint32_t address, std::initializer_list<uint32_t> words) {
    for (const uint32_t value : words) {
      std::memcpy(rdram + address, &value, 4);
      address += 4;
    }
  }
  // The length goes both into the packet's first byte and into the call, so it must be 1 to 255.
  // The other bytes are 0x33, for the handler's copy to be checked against.
  bool dispatch(uint32_t id, size_t length) {
    std::vector<uint8_t> packet(length, 0x33);
    packet[0] = static_cast<uint8_t>(length);
    return ps2_stubs::dispatchSifCommand(rdram, runtime.get(), id, packet.data(), length);
  }

  R5900Context ctx;
};

TEST_F(SifCommandTest, CommandsOf16To112BytesReachTheirHandlerLater) {
  table.set(kHandler, recordCommand);
  EXPECT_EQ(run(ps2_stubs::sceSifAddCmdHandler, {0x12, kHandler, 0xDA7A}), 0);
  // A command registered with handler 0 is refused just like 0x14, which is never registered.
  EXPECT_EQ(run(ps2_stubs::sceSifAddCmdHandler, {0x13, 0, 0}), 0);
  const struct {
    uint32_t id;
    size_t length;
    bool delivered;
  } rows[] = {{0x12, 15, false}, {0x12, 16, true}, {0x12, 112, true}, {0x12, 113, false},
              {0x13, 16, false}, {0x14, 16, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.length);
    EXPECT_EQ(dispatch(row.id, row.length), row.delivered);
  }
  EXPECT_EQ(scheduler->pendingInvocationCount(), 2u) << "nothing runs inside the send";

  runForVsyncs(1);
  ASSERT_EQ(handledPackets.size(), 2u);
  EXPECT_EQ(handledPackets[0].size(), 16u);
  EXPECT_EQ(handledPackets[1].size(), 112u);
  EXPECT_EQ(handledPackets[1][111], 0x33) << "the whole packet, header included";
  EXPECT_EQ(handledData, (std::vector<uint32_t>{0xDA7A, 0xDA7A}));

  run(ps2_stubs::sceSifRemoveCmdHandler, {0x12});
  EXPECT_FALSE(dispatch(0x12, 16));
}

TEST_F(SifCommandTest, RegistersAndSoftwareRegistersAreApartAndResetToTheirStart) {
  EXPECT_EQ(run(ps2_syscalls::SifGetReg, {4}), 0x20000);
  EXPECT_EQ(run(ps2_syscalls::SifGetReg, {0x80000001}), 0);
  EXPECT_EQ(run(ps2_syscalls::SifGetReg, {2}), 0);
  // Setting a register answers its former value: 0, then 5. Software register 2 still reads 0
  // after that, and setting it to 9 leaves the other register 2 at 7.
  EXPECT_EQ(run(ps2_syscalls::SifSetReg, {2, 5}), 0);
  EXPECT_EQ(run(ps2_syscalls::SifSetReg, {2, 7}), 5);
  EXPECT_EQ(run(ps2_stubs::sceSifGetSreg, {2}), 0);
  EXPECT_EQ(run(ps2_stubs::sceSifSetSreg, {2, 9}), 0);
  EXPECT_EQ(run(ps2_syscalls::SifGetReg, {2}), 7);
  EXPECT_EQ(run(ps2_stubs::sceSifSetCmdBuffer, {0x1000}), 0);
  EXPECT_EQ(run(ps2_stubs::sifGetCmdBuffer, {}), 0x1000);
  EXPECT_EQ(run(ps2_stubs::sceSifSetSysCmdBuffer, {0x2000}), 0);
  EXPECT_EQ(run(ps2_stubs::sceSifSetSysCmdBuffer, {0x3000}), 0x2000);

  EXPECT_EQ(run(ps2_stubs::sceSifExitCmd, {}), 0);
  EXPECT_EQ(run(ps2_syscalls::SifGetReg, {2}), 0);
  EXPECT_EQ(run(ps2_syscalls::SifGetReg, {4}), 0x20000);
  EXPECT_EQ(run(ps2_stubs::sceSifGetSreg, {2}), 0);
  EXPECT_EQ(run(ps2_stubs::sifGetCmdBuffer, {}), 0);
}

TEST_F(SifCommandTest, SifSetDmaChecksEveryDescriptorFirstAndNumbersItsTransfers) {
  // The handler only has to exist: no vertical blank passes in this test, so each interrupt raised
  // stays countable as a pending invocation.
  table.set(kDmacHandler, sleepForever);
  ASSERT_GT(scheduler->addHandler(EeScheduler::kDmacTable, 5, kDmacHandler, false, 0, 0, 0), 0);
  std::memset(rdram + kSource, 0x44, 32);
  EXPECT_EQ(run(ps2_syscalls::SifSetDma, {kDescriptors, 0}), 0);
  EXPECT_EQ(run(ps2_syscalls::SifSetDma, {kDescriptors, 33}), 0);
  EXPECT_EQ(run(ps2_syscalls::SifSetDma, {0, 1}), 0);

  // Four words per descriptor: source, destination, size and mode. The second ends at 0x1FFFF8 +
  // 16 = 0x200008, beyond the 2 MB of IOP RAM. The first is good, so finding its target untouched
  // shows that all are checked before any is copied.
  setWords(kDescriptors, {kSource, kIopBuffer, 16, 0, kSource, 0x1FFFF8, 16, 0});
  EXPECT_EQ(run(ps2_syscalls::SifSetDma, {kDescriptors, 2}), 0) << "the second leaves IOP RAM";
  uint8_t iop[16] = {};
  ASSERT_TRUE(runtime->readIopMemory(kIopBuffer, iop, 16));
  EXPECT_EQ(iop[0], 0) << "neither was transferred";
  EXPECT_EQ(scheduler->pendingInvocationCount(), 0u);

  // A size of 0 is accepted, and the two descriptors together raise one interrupt, not two.
  setWords(kDescriptors, {kSource, kIopBuffer, 16, 0, kSource, kIopBuffer + 0x100, 0, 0});
  const int64_t first = run(ps2_syscalls::SifSetDma, {kDescriptors, 2});
  EXPECT_GT(first, 0);
  ASSERT_TRUE(runtime->readIopMemory(kIopBuffer, iop, 16));
  EXPECT_EQ(iop[15], 0x44);
  EXPECT_EQ(scheduler->pendingInvocationCount(), 1u) << "DMAC channel 5 is raised";

  ps2_stubs::resetSifCmdState();
  setWords(kDescriptors, {kSource, kIopBuffer, 0, 0});
  EXPECT_EQ(run(ps2_syscalls::SifSetDma, {kDescriptors, 1}), first + 1) << "ids go on across a reset";
  // The reset left the earlier interrupt queued, so this one makes two.
  EXPECT_EQ(scheduler->pendingInvocationCount(), 2u);
  EXPECT_EQ(run(ps2_syscalls::SifDmaStat, {static_cast<uint32_t>(first)}), -1);
}

// The SIF command section read back field by field, its maps sorted.
struct CommandSectionView {
  // Sections are compared through this view because the saved order of map entries may differ
  // between two saves of the same state.
  uint32_t version = 0;
  uint32_t dmaId = 0;
  std::map<uint32_t, uint32_t> registers;
  std::map<uint32_t, uint32_t> softwareRegisters;
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> handlers;
  uint32_t userBuffer = 0;
  uint32_t systemBuffer = 0;
  bool initialised = false;
  bool operator==(const CommandSectionView&) const = default;
};

// Reads the version, the DMA id, two counted tables of key and value, a counted table of id,
// handler and data, the two buffers and the flag. The loops stop at the first failed read, and
// nothing may remain at the end.
CommandSectionView viewCommandSection(const std::vector<uint8_t>& bytes) {
  StateReader reader(bytes.data(), bytes.size());
  CommandSectionView view;
  uint32_t count = 0;
  reader.readU32(view.version);
  reader.readU32(view.dmaId);
  for (std::map<uint32_t, uint32_t>* registers : {&view.registers, &view.softwareRegisters}) {
    reader.readU32(count);
    for (uint32_t i = 0, key = 0, value = 0; i < count && reader.readU32(key) && reader.readU32(value); ++i) {
      (*registers)[key] = value;
    }
  }
  reader.readU32(count);
  for (uint32_t i = 0, id = 0, handler = 0, data = 0;
       i < count && reader.readU32(id) && reader.readU32(handler) && reader.readU32(data); ++i) {
    view.handlers[id] = {handler, data};
  }
  reader.readU32(view.userBuffer);
  reader.readU32(view.systemBuffer);
  EXPECT_TRUE(reader.readBool(view.initialised));
  EXPECT_EQ(reader.remaining(), 0u);
  return view;
}

TEST_F(SifCommandTest, TheCommandSectionPutsBackTheLayerAndADmaIdOfZeroAsOne) {
  std::vector<uint8_t> fresh;
  ps2_stubs::saveSifCmdState(fresh);
  size_t offset = 0;
  ASSERT_TRUE(ps2_stubs::loadSifCmdState(fresh.data(), fresh.size(), offset));
  std::vector<uint8_t> again;
  ps2_stubs::saveSifCmdState(again);
  EXPECT_EQ(viewCommandSection(again), viewCommandSection(fresh)) << "a round trip changes nothing but map order";

  run(ps2_syscalls::SifSetReg, {2, 5});
  run(ps2_stubs::sceSifSetSreg, {3, 9});
  run(ps2_stubs::sceSifAddCmdHandler, {0x12, kHandler, 0xDA7A});
  run(ps2_stubs::sceSifSetCmdBuffer, {0x1000});
  run(ps2_stubs::sceSifSetSysCmdBuffer, {0x2000});
  run(ps2_stubs::sceSifInitCmd, {});
  std::vector<uint8_t> section;
  ps2_stubs::saveSifCmdState(section);
  const CommandSectionView saved = viewCommandSection(section);
  EXPECT_EQ(saved.handlers.at(0x12), std::make_pair(kHandler, 0xDA7Au));
  EXPECT_TRUE(saved.initialised);

  // Four ways to spoil a section: another version, a flag byte that is neither 0 nor 1, a missing
  // last byte, and a count of 4097 at byte 8, where the first register table begins after the
  // version and the DMA id.
  std::vector<uint8_t> badVersion = section;
  badVersion[0] = 2;
  std::vector<uint8_t> badFlag = section;
  badFlag.back() = 2;
  const std::vector<uint8_t> cut(section.begin(), section.end() - 1);
  std::vector<uint8_t> tooMany = section;
  const uint32_t registers = 4097;
  std::memcpy(tooMany.data() + 8, &registers, 4);
  // Register 2 is 5 in every spoiled section and 0 after this reset, so a refused load that had
  // applied part of its data would show below.
  ps2_stubs::resetSifCmdState();
  const std::vector<uint8_t>* const refused[] = {&badVersion, &badFlag, &cut, &tooMany};
  for (const std::vector<uint8_t>* bad : refused) {
    offset = 0;
    EXPECT_FALSE(ps2_stubs::loadSifCmdState(bad->data(), bad->size(), offset));
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(run(ps2_syscalls::SifGetReg, {2}), 0) << "nothing changed";
  }

  // Bytes 4 to 7 hold the DMA id counter. An id of 0 would look like SifSetDma's refusal, so the
  // load must not bring it back.
  std::memset(section.data() + 4, 0, 4);
  offset = 0;
  ASSERT_TRUE(ps2_stubs::loadSifCmdState(section.data(), section.size(), offset));
  EXPECT_EQ(offset, section.size());
  EXPECT_EQ(run(ps2_syscalls::SifGetReg, {2}), 5);
  EXPECT_EQ(run(ps2_stubs::sceSifGetSreg, {3}), 9);
  EXPECT_EQ(run(ps2_stubs::sifGetCmdBuffer, {}), 0x1000);
  // Setting the buffer answers the former one, which serves here to read it.
  EXPECT_EQ(run(ps2_stubs::sceSifSetSysCmdBuffer, {0}), 0x2000);
  // The section holds only the handler's guest address; the function behind that address is put in
  // the table by the test.
  table.set(kHandler, recordCommand);
  EXPECT_TRUE(dispatch(0x12, 16)) << "the handler is back";
  setWords(kDescriptors, {kSource, kIopBuffer, 0, 0});
  EXPECT_EQ(run(ps2_syscalls::SifSetDma, {kDescriptors, 1}), 1) << "a saved id counter of 0 comes back as 1";
}

TEST_F(SifCommandTest, GetOtherDataCopiesFromIopRamWithinItsSizeLimit) {
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(runtime->writeIopMemory(kIopBuffer, bytes, sizeof bytes));
  EXPECT_EQ(run(ps2_stubs::sceSifGetOtherData, {kRecord, kIopBuffer, kDestination, 8}), 0);
  EXPECT_EQ(rdram[kDestination + 7], 8);
  uint32_t record[3];
  // The call notes source, destination and size in the record, from byte 16 on.
  std::memcpy(record, rdram + kRecord + 16, sizeof record);
  EXPECT_EQ(record[0], kIopBuffer);
  EXPECT_EQ(record[1], kDestination);
  EXPECT_EQ(record[2], 8u);

  ::testing::internal::CaptureStderr();
  // A size of 0xFFFFFFFF answers 0 without copying or printing. 0x2000000 is just within the size
  // limit and fails silently, while 0x2000001 is the first to be reported, so exactly one line is
  // expected.
  EXPECT_EQ(run(ps2_stubs::sceSifGetOtherData, {kRecord, kIopBuffer, kDestination, 0xFFFFFFFF}), 0);
  EXPECT_EQ(run(ps2_stubs::sceSifGetOtherData, {kRecord, kIopBuffer, kDestination, 0x2000000}), -1);
  EXPECT_EQ(run(ps2_stubs::sceSifGetOtherData, {kRecord, kIopBuffer, kDestination, 0x2000001}), -1);
  EXPECT_EQ(run(ps2_stubs::sceSifGetOtherData, {kRecord, kIopBuffer, 0x40000000, 8}), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "sceSifGetOtherData rejected oversized transfer size=0x2000001\n");
}

// The cap counts the run's lines, and other tests of this program send a few
// commands too: fewer than the cap.
TEST_F(SifCommandTest, SendCmdStillAnswersOneAndNamesTheDroppedCommandsUpToItsCap) {
  // Clears the two words at sp + 16, where stack arguments start, so the sends ask for no extra
  // data.
  setWords(0x240000 + 16, {0, 0});
  ::testing::internal::CaptureStderr();
  for (uint32_t id = 0; id < 100; ++id) {
    EXPECT_EQ(run(ps2_stubs::sceSifSendCmd, {0x80000000 + id, kSource, 16, 0}), 1);
  }
  const std::string printed = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  for (size_t start = 0, end = 0; (end = printed.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(printed.substr(start, end - start));
  }
  // At most 32 commands are named, plus the closing notice. Both checks are fatal because the
  // lines are indexed below.
  ASSERT_GE(lines.size(), 2u);
  ASSERT_LE(lines.size(), 33u);
  EXPECT_EQ(lines[0], "[sceSifSendCmd] command 0x80000000 dropped: the IOP side takes no commands from the EE");
  EXPECT_EQ(lines[1], "[sceSifSendCmd] command 0x80000001 dropped: the IOP side takes no commands from the EE");
  EXPECT_EQ(lines.back(), "[sceSifSendCmd] 32 lines printed; further ones are suppressed");
}

TEST_F(SifCommandTest, GuestRangesAndTheIopHeapCalls) {
  // Pairs around each limit: 0x3FFFFFF0 + 16 ends exactly at 0x40000000 and one byte more is
  // refused, as with the 16 KB scratchpad at 0x70000000. The range from 0xFFFFFFFF would wrap past
  // the top of the address space.
  const struct {
    uint32_t address;
    uint32_t size;
    bool valid;
  } rows[] = {{0x100000, 0, true},          {0x3FFFFFF0, 16, true},  {0x3FFFFFF0, 17, false},
              {0xBFFFFFFF, 1, true},        {0xFFFFFFFF, 2, false},  {0x70000000, 0x4000, true},
              {0x70000000, 0x4001, false},  {0x50000000, 1, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.address);
    EXPECT_EQ(isGuestRangeValid(rdram, row.address, row.size), row.valid);
  }

  const int64_t block = run(ps2_stubs::sceSifAllocSysMemory, {0xFFFF, 100, 0x1234});
  EXPECT_GE(block, 0x120000);
  EXPECT_EQ(block % 64, 0);
  // The first block is still held, so this one must lie above it.
  EXPECT_GT(run(ps2_stubs::sceSifAllocIopHeap, {32}), block);
  EXPECT_EQ(run(ps2_stubs::sceSifFreeIopHeap, {static_cast<uint32_t>(block)}), 0);
  EXPECT_EQ(run(ps2_stubs::sceSifFreeIopHeap, {static_cast<uint32_t>(block)}), -1);
  EXPECT_EQ(run(ps2_stubs::sifRebootIop, {}), 1);
  EXPECT_EQ(run(ps2_stubs::sceSifAllocIopHeap, {32}), 0x120000) << "the reboot emptied the heap";
  // The 32-bit argument comes back sign-extended to 64 bits.
  EXPECT_EQ(run(ps2_stubs::sifReturnSecondArg, {1, 0xFFFFFFFE}), -2);
}

}  // namespace
