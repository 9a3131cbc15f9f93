#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "iop/libsd_state.h"
#include "iop/path_resolver_state.h"
#include "iop/sif_rpc_state.h"
#include "iop/sif_state_records.h"
#include "kernel/osd_config.h"
#include "runtime/sif_elf_loading.h"

namespace {

void setKernelState(uint32_t sid, const char* device) {
  {
    SifRpcState& state = sifRpcState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.initialized = true;
    state.servers = {{sid, SifRpcServerEntry{sid, 0x120000}}};
    state.clients = {{0x130000, SifRpcClientEntry{true, 3, sid}}};
  }
  {
    std::lock_guard<std::mutex> lock(pathResolverMutex());
    pathResolverState().cwdDevice = device;
  }
  IopModuleTable& table = iopModuleTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.byId = {{4, IopModuleRecord{4, "cdrom0:\\MODULES\\SIO2MAN.IRX;1", "modules/sio2man.irx", 1, 1}}};
  table.nextId = 5;
}

TEST(KernelSections, TheKernelSectionPutsBackItsStatesAndEmptiesTheEventRing) {
  setKernelState(0x80000001, "cdrom0");
  ps2_syscalls::setOsdConfigState({1, 0x1234, 0x5678});
  std::vector<uint8_t> section;
  ps2_syscalls::saveSyscallState(section);

  setKernelState(0x80000002, "host0");
  ps2_syscalls::setOsdConfigState({0, 0, 0});
  ps2_syscalls::recordSifRpcEvent(SifRpcEvent{});
  size_t offset = 0;
  ASSERT_TRUE(ps2_syscalls::loadSyscallState(section.data(), section.size(), offset));
  EXPECT_EQ(offset, section.size());

  {
    SifRpcState& state = sifRpcState();
    std::lock_guard<std::mutex> lock(state.mutex);
    EXPECT_EQ(state.servers.count(0x80000001), 1u);
    EXPECT_EQ(state.clients.at(0x130000).sid, 0x80000001u);
    EXPECT_TRUE(state.clients.at(0x130000).busy);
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
  const std::vector<uint8_t> cut(section.begin(), section.end() - 1);
  setKernelState(0x80000002, "host0");
  for (const Case& c : {Case{"busy byte 2", badBusy}, Case{"version 2", badVersion}, Case{"cut", cut}}) {
    size_t offset = 0;
    EXPECT_FALSE(ps2_syscalls::loadSyscallState(c.bytes.data(), c.bytes.size(), offset)) << c.name;
    EXPECT_EQ(offset, 0u) << c.name;
    EXPECT_EQ(pathResolverState().cwdDevice, "host0") << c.name;
    EXPECT_EQ(sifRpcState().servers.count(0x80000002), 1u) << c.name;
  }
}

TEST(KernelSections, TheSoundLibrarySectionIs83BytesAndRefusesABadFlag) {
  std::vector<uint8_t> section;
  ps2_stubs::saveLibSdState(section);
  ASSERT_EQ(section.size(), 83u);
  size_t offset = 0;
  EXPECT_TRUE(ps2_stubs::loadLibSdState(section.data(), section.size(), offset));
  EXPECT_EQ(offset, 83u);
  section[4] = 2;
  offset = 0;
  EXPECT_FALSE(ps2_stubs::loadLibSdState(section.data(), section.size(), offset));
  EXPECT_EQ(offset, 0u);
}

}  // namespace
