/*
 * Round-trips process-wide emulator state through byte sections and checks that damaged sections
 * are refused. Most tests fill the shared RPC, path and module tables with known values, save
 * them, change the live state or edit the bytes, then load and compare. The state outlives each
 * test, so a test that needs known tables must set them first. Some tests edit the bytes at fixed
 * offsets, which hold only for a fixture with exactly one server and one client.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "iop/calls/libsd_state.h"
#include "iop/calls/path_resolver_state.h"
#include "iop/calls/sif_elf_loading.h"
#include "iop/calls/sif_rpc_state.h"
#include "kernel/calls/osd_config.h"
#include "kernel/calls/sif_state_records.h"

namespace {

// Replaces the server, client and module maps instead of adding to them, so entries from an
// earlier test can't shift the section's layout. Two calls with different arguments give states
// that can be told apart after a load. Each mutex is released before the next is taken.
void setKernelState(uint32_t sid, const char* device) {
  {
    SifRpcState& state = sifRpcState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.initialized = true;
    state.servers = {{sid, SifRpcServerEntry{sid, 0x120000}}};
    state.clients = {{0x130000, SifRpcClientEntry{1, 3, sid}}};
  }
  {
    std::lock_guard<std::mutex> lock(pathResolverMutex());
    pathResolverState().cwdDevice = device;
  }
  IopModuleTable& table = iopModuleTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.byId = {{4, IopModuleRecord{4, "cdrom0:\\MODULES\\SIO2MAN.IRX;1", "modules/sio2man.irx", 1, 1}}};
  // One above the only id in the table, 4.
  table.nextId = 5;
}

TEST(KernelSections, TheKernelSectionPutsBackItsStatesAndEmptiesTheEventRing) {
  setKernelState(0x80000001, "cdrom0");
  ps2_syscalls::setOsdConfigState({1, 0x1234, 0x5678});
  std::vector<uint8_t> section;
  ps2_syscalls::saveSyscallState(section);

  setKernelState(0x80000002, "host0");
  ps2_syscalls::setOsdConfigState({0, 0, 0});
  // Leaves an event for the load to wipe; without it the check that nextSeq is 0 would not show
  // that the load resets it.
  ps2_syscalls::recordSifRpcEvent(SifRpcEvent{});
  size_t offset = 0;
  ASSERT_TRUE(ps2_syscalls::loadSyscallState(section.data(), section.size(), offset));
  EXPECT_EQ(offset, section.size());

  {
    SifRpcState& state = sifRpcState();
    std::lock_guard<std::mutex> lock(state.mutex);
    EXPECT_EQ(state.servers.count(0x80000001), 1u);
    EXPECT_EQ(state.clients.at(0x130000).sid, 0x80000001u);
    EXPECT_TRUE(state.clients.at(0x130000).busy());
    EXPECT_EQ(state.nextSeq, 0u);
  }
  EXPECT_EQ(pathResolverState().cwdDevice, "cdrom0");
  EXPECT_EQ(ps2_syscalls::osdConfigState().configurationWord, 0x1234u);
  EXPECT_EQ(iopModuleTable().byId.at(4).key, "modules/sio2man.irx");
}

TEST(KernelSections, ABadSectionChangesNothing) {
  setKernelState(0x80000001, "cdrom0");
  std::vector<uint8_t> section;
  ps2_syscalls::saveSyscallState(section);
  // Version, the RPC flag and four words, the server count and one server,
  // the client count and the client's address: then its busy byte.
  constexpr size_t kBusyOffset = 4 + 1 + 16 + 4 + 12 + 4 + 4;
  ASSERT_EQ(section[kBusyOffset], 1);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> badBusy = section;
  badBusy[kBusyOffset] = 2;
  std::vector<uint8_t> badVersion = section;
  badVersion[0] = 2;
  // One byte short, so the data runs out only at the very end, after everything before it could
  // already have been read.
  const std::vector<uint8_t> cut(section.begin(), section.end() - 1);
  // The live state must differ from the saved one here; otherwise a load that failed after
  // applying part of the section would go unnoticed.
  setKernelState(0x80000002, "host0");
  for (const Case& c : {Case{"busy byte 2", badBusy}, Case{"version 2", badVersion}, Case{"cut", cut}}) {
    size_t offset = 0;
    EXPECT_FALSE(ps2_syscalls::loadSyscallState(c.bytes.data(), c.bytes.size(), offset)) << c.name;
    EXPECT_EQ(offset, 0u) << c.name;
    EXPECT_EQ(pathResolverState().cwdDevice, "host0") << c.name;
    EXPECT_EQ(sifRpcState().servers.count(0x80000002), 1u) << c.name;
  }
}

// Version, the RPC flag and four words, one server, one client: then the
// first reserved record's flag, word and entry count.
constexpr size_t kReservedCountOffset = 4 + 1 + 16 + 4 + 12 + 4 + 13 + 1 + 4;

// Also checks the offset rule on every call: a good load consumes the whole section, a refused one
// leaves the offset at 0. EXPECT is used because gtest's ASSERT macros can't return from a
// function that has a result.
bool loads(const std::vector<uint8_t>& section) {
  size_t offset = 0;
  const bool loaded = ps2_syscalls::loadSyscallState(section.data(), section.size(), offset);
  EXPECT_EQ(offset, loaded ? section.size() : 0u);
  return loaded;
}

TEST(KernelSections, EveryCountAndLengthHasItsBound) {
  const struct {
    uint32_t servers;
    size_t deviceLength;
    bool loads;
  } rows[] = {{4096, 6, true}, {4097, 6, false}, {1, 256, true}, {1, 257, false}};
  for (const auto& row : rows) {
    setKernelState(0x80000001, "cdrom0");
    {
      SifRpcState& state = sifRpcState();
      std::lock_guard<std::mutex> lock(state.mutex);
      state.servers.clear();
      for (uint32_t sid = 0; sid < row.servers; ++sid) state.servers[sid] = SifRpcServerEntry{sid, 0x120000};
    }
    {
      std::lock_guard<std::mutex> lock(pathResolverMutex());
      pathResolverState().cwdDevice = std::string(row.deviceLength, 'd');
    }
    std::vector<uint8_t> section;
    // Saving happens after the scoped locks above have ended, since a std::mutex must not be
    // locked again by the thread that holds it.
    ps2_syscalls::saveSyscallState(section);
    EXPECT_EQ(loads(section), row.loads) << row.servers << " servers, a " << row.deviceLength << "-byte device";
  }
}

TEST(KernelSections, TheReservedRecordsComeBackByteForByteAndStopAt256Entries) {
  setKernelState(0x80000001, "cdrom0");
  std::vector<uint8_t> section;
  ps2_syscalls::saveSyscallState(section);
  const auto withEntries = [&](uint32_t count) {
    // Keeps the 54 bytes before the first reserved record; its flag (1 byte) and word (4 bytes)
    // are rewritten below.
    std::vector<uint8_t> bytes(section.begin(), section.begin() + kReservedCountOffset - 5);
    bytes.push_back(1);
    for (const uint32_t word : {0xC0FFEEu, count}) bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&word),
                                                                reinterpret_cast<const uint8_t*>(&word) + 4);
    for (uint32_t key = 0; key < count; ++key) {
      // An entry is 5 bytes, a one-byte key and a four-byte value. Keys 0 to 255 are distinct;
      // with a count of 257 the last key wraps to 0.
      bytes.push_back(static_cast<uint8_t>(key));
      const uint32_t value = key * 3;
      bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&value), reinterpret_cast<const uint8_t*>(&value) + 4);
    }
    // Resumes at byte 63, just past the old count. No old entries need skipping because that count
    // is 0.
    bytes.insert(bytes.end(), section.begin() + kReservedCountOffset + 4, section.end());
    return bytes;
  };
  ASSERT_EQ(section[kReservedCountOffset], 0) << "empty at start";
  const std::vector<uint8_t> full = withEntries(256);
  EXPECT_FALSE(loads(withEntries(257)));
  ASSERT_TRUE(loads(full));
  // A successful load leaves the 256 entries in the shared state after this test ends.
  std::vector<uint8_t> again;
  ps2_syscalls::saveSyscallState(again);
  EXPECT_EQ(again, full) << "nothing at run time touches them";
}

TEST(KernelSections, ASaveAfterALoadIsTheSameAndTheNextEventIsTheFirst) {
  setKernelState(0x80000001, "cdrom0");
  std::vector<uint8_t> first;
  ps2_syscalls::saveSyscallState(first);
  ps2_syscalls::recordSifRpcEvent(SifRpcEvent{});
  ASSERT_TRUE(loads(first));
  std::vector<uint8_t> second;
  ps2_syscalls::saveSyscallState(second);
  EXPECT_EQ(second, first);
  SifRpcState& state = sifRpcState();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    EXPECT_EQ(state.nextSeq, 0u);
    // A sequence number of 0 marks an unused slot, which is why real events start at 1.
    for (const SifRpcEvent& event : state.events) EXPECT_EQ(event.seq, 0u) << "the ring is empty";
  }
  ps2_syscalls::recordSifRpcEvent(SifRpcEvent{});
  std::lock_guard<std::mutex> lock(state.mutex);
  // The first event after a load gets number 1 and lands in slot 1, not slot 0.
  EXPECT_EQ(state.events[1].seq, 1u);
}

TEST(KernelSections, TheSoundLibrarySectionIs83BytesAndRefusesABadFlag) {
  std::vector<uint8_t> section;
  ps2_stubs::saveLibSdState(section);
  ASSERT_EQ(section.size(), 83u);
  size_t offset = 0;
  EXPECT_TRUE(ps2_stubs::loadLibSdState(section.data(), section.size(), offset));
  EXPECT_EQ(offset, 83u);
  section[4] = 2;
  // The successful load moved the offset to 83, so it has to go back to the start before the
  // second attempt.
  offset = 0;
  EXPECT_FALSE(ps2_stubs::loadLibSdState(section.data(), section.size(), offset));
  EXPECT_EQ(offset, 0u);
}

}  // namespace
