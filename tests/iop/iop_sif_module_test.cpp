#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "fake_iop_host.h"
#include "iop/iop_emulator_impl.h"
#include "library_call.h"

namespace {

using namespace zuno::iop;
using Impl = detail::IopEmulator::Impl;

constexpr uint32_t kEeBase = 0x200000;
constexpr uint32_t kPacket = 0x30000;
constexpr uint32_t kExtra = 0x31000;
constexpr uint32_t kServerCode = 0x32000;
constexpr uint32_t kServerBuffer = 0x33000;
constexpr uint32_t kServerData = 0x34000;
constexpr uint32_t kDescriptors = 0x35000;

// sw a0, 0(a1); jr ra; or v0, zero, zero: keeps the RPC number in the
// buffer and answers from the buffer.
constexpr uint32_t kServerWords[] = {0xACA40000, 0x03E00008, 0x00001025};

class SifModuleTest : public ::testing::Test {
 protected:
  SifModuleTest() : emulator(std::make_unique<Impl>(host)) {
    host.eeBase = kEeBase;
    host.eeMemory.assign(0x1000, 0xEE);
  }

  IopSifModule& sif() { return emulator->sifModule; }
  void fill(uint32_t address, uint32_t length, uint8_t value) {
    const std::vector<uint8_t> bytes(length, value);
    ASSERT_TRUE(emulator->memory.writeBlock(address, bytes.data(), length));
  }
  void setStackArguments(std::initializer_list<uint32_t> words) {
    uint32_t address = kCallerStack + 16;
    for (const uint32_t word : words) {
      emulator->memory.write32(address, word);
      address += 4;
    }
  }
  uint32_t sifcmd(uint16_t exportNumber, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    IopCpuState cpu = libraryCall(a0, a1, a2, a3);
    EXPECT_TRUE(sif().callSifcmd(exportNumber, cpu));
    return cpu.gpr[kV0];
  }
  uint32_t sifman(uint16_t exportNumber, uint32_t a0 = 0, uint32_t a1 = 0) {
    IopCpuState cpu = libraryCall(a0, a1);
    EXPECT_TRUE(sif().callSifman(exportNumber, cpu));
    return cpu.gpr[kV0];
  }
  uint32_t send(uint32_t packet, uint32_t size) { return sifcmd(12, 0x42, packet, size); }
  uint32_t eeWord(uint32_t address) const {
    uint32_t value;
    std::memcpy(&value, host.eeMemory.data() + (address - kEeBase), 4);
    return value;
  }
  void addServer(uint32_t sid, uint32_t buffer) {
    emulator->memory.writeBlock(kServerCode, kServerWords, sizeof kServerWords);
    setStackArguments({0, 0, 0});
    EXPECT_EQ(sifcmd(17, kServerData, sid, kServerCode, buffer), kServerData);
  }

  FakeIopHost host;
  std::unique_ptr<Impl> emulator;
};

TEST_F(SifModuleTest, PacketsOf16To112WrittenBytesAreSent) {
  const struct {
    uint32_t packet;
    uint32_t size;
    bool sent;
  } rows[] = {{kPacket, 15, false}, {kPacket, 16, true}, {kPacket, 112, true}, {kPacket, 113, false},
              {0, 16, false},       {kPacket + 0x800, 16, false}};
  fill(kPacket, 113, 0x11);
  setStackArguments({0, 0});
  uint32_t expectedId = 1;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    host.commands.clear();
    EXPECT_EQ(send(row.packet, row.size), row.sent ? expectedId : 0) << "ids are consecutive";
    ASSERT_EQ(host.commands.size(), row.sent ? 1u : 0u) << "RAM nobody stored to is not sent";
    if (!row.sent) continue;
    ++expectedId;
    const std::vector<uint8_t>& packet = host.commands[0].packet;
    ASSERT_EQ(packet.size(), row.size);
    uint32_t header[3];
    std::memcpy(header, packet.data(), sizeof header);
    EXPECT_EQ(header[0], row.size);
    EXPECT_EQ(header[2], 0x42u);
    EXPECT_EQ(packet[12], 0x11) << "the rest is the IOP's own";
  }

  const uint32_t block = emulator->memory.allocate(64, 16);
  EXPECT_NE(send(block, 32), 0u) << "an allocated block counts as written";
}

TEST_F(SifModuleTest, ExtraDataGoesToEeMemoryFirst) {
  fill(kPacket, 16, 0);
  fill(kExtra, 8, 0x5A);
  setStackArguments({kEeBase + 0x10, 8});
  EXPECT_EQ(sifcmd(13, 7, kPacket, 16, kExtra), 1u);
  EXPECT_EQ(eeWord(kEeBase + 0x10), 0x5A5A5A5Au);
  uint32_t header[2];
  std::memcpy(header, host.commands[0].packet.data(), sizeof header);
  EXPECT_EQ(header[0], 16u | 8u << 8);
  EXPECT_EQ(header[1], kEeBase + 0x10);

  const struct {
    uint32_t source;
    uint32_t destination;
  } refused[] = {{0, kEeBase}, {kExtra, 0}, {kExtra + 0x100, kEeBase}, {kExtra, 0x100}};
  for (const auto& row : refused) {
    setStackArguments({row.destination, 8});
    EXPECT_EQ(sifcmd(12, 7, kPacket, 16, row.source), 0u);
  }
  EXPECT_EQ(host.commands.size(), 1u);
}

TEST_F(SifModuleTest, TransferIdsRunTo0x7fffffffAndWrapTo1) {
  std::vector<uint8_t> record;
  sif().saveState(record);
  const uint32_t last = 0x7FFFFFFF;
  std::memcpy(record.data() + 4, &last, 4);
  size_t cursor = 0;
  ASSERT_TRUE(sif().loadState(record.data(), record.size(), cursor));
  fill(kPacket, 16, 0);
  setStackArguments({0, 0});
  EXPECT_EQ(send(kPacket, 16), 0x7FFFFFFFu);
  EXPECT_EQ(send(kPacket, 16), 1u);
}

TEST_F(SifModuleTest, SifmanDmaChecksEverythingBeforeItCopies) {
  fill(0x36000, 16, 0xAB);
  fill(0x37000, 4, 0xCD);
  const auto descriptors = [&](std::vector<std::array<uint32_t, 4>> rows) {
    std::vector<uint32_t> words;
    for (const auto& row : rows) words.insert(words.end(), row.begin(), row.end());
    emulator->memory.writeBlock(kDescriptors, words.data(), words.size() * 4);
    return static_cast<uint32_t>(rows.size());
  };
  EXPECT_EQ(sifman(7, kDescriptors, 0), 0u);
  EXPECT_EQ(sifman(7, kDescriptors, 33), 0u);
  EXPECT_EQ(sifman(7, 0, 1), 0u);

  uint32_t count = descriptors({{0x36000, kEeBase, 16, 0}, {0x38000, kEeBase + 0x20, 4, 0}});
  EXPECT_EQ(sifman(7, kDescriptors, count), 0u) << "the second source was never written";
  count = descriptors({{0x36000, kEeBase, 16, 0}, {0x37000, 0x100, 4, 0}});
  EXPECT_EQ(sifman(7, kDescriptors, count), 0u) << "the second destination is not EE memory";
  EXPECT_EQ(eeWord(kEeBase), 0xEEEEEEEEu) << "nothing moved";

  count = descriptors({{0x36000, kEeBase, 16, 0}, {0x99999, kEeBase, 0, 0}, {0x37000, kEeBase + 0x20, 4, 0}});
  EXPECT_EQ(sifman(7, kDescriptors, count), 1u);
  EXPECT_EQ(eeWord(kEeBase + 12), 0xABABABABu);
  EXPECT_EQ(eeWord(kEeBase + 0x20), 0xCDCDCDCDu);
}

TEST_F(SifModuleTest, SifmanAnswersEveryExport) {
  EXPECT_EQ(sifman(29), 0u);
  EXPECT_EQ(sifman(5), 0u);
  EXPECT_EQ(sifman(29), 1u);
  EXPECT_EQ(sifman(8), 0xFFFFFFFFu);
  EXPECT_EQ(sifman(77), 0u);
  emulator->reset();
  EXPECT_EQ(sifman(29), 0u);

  IopCpuState cpu = libraryCall(0);
  EXPECT_FALSE(sif().callSifcmd(3, cpu));
  EXPECT_FALSE(sif().callSifcmd(30, cpu));
  EXPECT_EQ(sifcmd(19, 0x1234), 0x1234u);
  EXPECT_EQ(sifcmd(25, 0x1234), 0u);
}

TEST_F(SifModuleTest, TheLastRegistrationOfASidServesItsCalls) {
  addServer(0x80000001, 0x33800);
  addServer(0x80000001, kServerBuffer);
  ASSERT_EQ(sif().rpcServers().size(), 1u);
  EXPECT_EQ(sif().rpcServers().at(0x80000001).gp, kCallerGp);
  EXPECT_EQ(emulator->memory.read32(kServerData + 32), 0x80000001u);
  EXPECT_EQ(emulator->memory.read32(kServerData + 40), kServerCode);
  EXPECT_EQ(emulator->memory.read32(kServerData + 44), kServerBuffer);

  const uint32_t sent[2] = {0, 0x600D};
  std::memcpy(host.eeMemory.data() + 0x100, sent, sizeof sent);
  IopRpcRequest request;
  request.sid = 0x80000001;
  request.rpc = 9;
  request.sendAddress = kEeBase + 0x100;
  request.sendSize = 8;
  request.receiveAddress = kEeBase + 0x200;
  request.receiveSize = 8;
  const IopRpcReply reply = sif().callRpcServer(request, *emulator);
  EXPECT_EQ(reply.handled, 1);
  EXPECT_EQ(reply.signalSema, 1);
  EXPECT_EQ(reply.signalIfNoWait, 1);
  EXPECT_EQ(reply.guestServerRan, 1);
  EXPECT_EQ(reply.receiveAddress, kEeBase + 0x200);
  EXPECT_EQ(eeWord(kEeBase + 0x200), 9u) << "a0 is the RPC number";
  EXPECT_EQ(eeWord(kEeBase + 0x204), 0x600Du) << "the send data reached the server's buffer";

  request.sid = 0x80000002;
  EXPECT_EQ(sif().callRpcServer(request, *emulator).handled, 0);
  sifcmd(24, kServerData);
  request.sid = 0x80000001;
  EXPECT_EQ(sif().callRpcServer(request, *emulator).handled, 0) << "removed";
}

TEST_F(SifModuleTest, AReplyNearTheEndOfRamIsCompletedWithZeros) {
  const uint32_t buffer = kIopRamSize - 8;
  addServer(0x80000003, buffer);
  IopRpcRequest request;
  request.sid = 0x80000003;
  request.rpc = 4;
  request.receiveAddress = kEeBase;
  request.receiveSize = 16;
  EXPECT_EQ(sif().callRpcServer(request, *emulator).handled, 1);
  EXPECT_EQ(eeWord(kEeBase), 4u);
  EXPECT_EQ(eeWord(kEeBase + 8), 0u);
  EXPECT_EQ(eeWord(kEeBase + 12), 0u);
  EXPECT_EQ(eeWord(kEeBase + 16), 0xEEEEEEEEu);
}

TEST_F(SifModuleTest, TheRecordKeepsServersAndRefusesABadOne) {
  addServer(0x80000001, kServerBuffer);
  sifman(4);
  std::vector<uint8_t> record;
  sif().saveState(record);
  emulator->reset();
  size_t cursor = 0;
  ASSERT_TRUE(sif().loadState(record.data(), record.size(), cursor));
  EXPECT_EQ(cursor, record.size());
  EXPECT_EQ(sif().rpcServers().at(0x80000001).buffer, kServerBuffer);
  EXPECT_EQ(sifman(29), 1u);

  emulator->reset();
  for (const size_t cut : {size_t{1}, size_t{36}}) {
    cursor = 0;
    EXPECT_FALSE(sif().loadState(record.data(), record.size() - cut, cursor));
    EXPECT_EQ(cursor, 0u);
  }
  std::vector<uint8_t> crowded = record;
  const uint32_t tooMany = 4097;
  std::memcpy(crowded.data() + 9, &tooMany, 4);
  EXPECT_FALSE(sif().loadState(crowded.data(), crowded.size(), cursor));
  EXPECT_TRUE(sif().rpcServers().empty());
}

}  // namespace
