#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fake_iop_host.h"
#include "iop/iop_module_registry.h"
#include "iop/iop_service.h"

namespace {

using namespace zuno::iop;

constexpr uint32_t kEeBase = 0x100000;
constexpr uint32_t kSend = kEeBase;
constexpr uint32_t kReceive = kEeBase + 0x800;
constexpr uint32_t kSideArea = kEeBase + 0x900;

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() {
    host.eeBase = kEeBase;
    host.eeMemory.assign(0x1000, 0xEE);
  }

  uint32_t eeWord(uint32_t address) const {
    uint32_t value;
    std::memcpy(&value, host.eeMemory.data() + (address - kEeBase), 4);
    return value;
  }
  void setWords(uint32_t address, std::initializer_list<uint32_t> words) {
    for (const uint32_t word : words) {
      std::memcpy(host.eeMemory.data() + (address - kEeBase), &word, 4);
      address += 4;
    }
  }
  IopRpcRequest request(uint32_t sid, uint32_t rpc, uint32_t sendSize, uint32_t receiveSize) const {
    IopRpcRequest call;
    call.sid = sid;
    call.rpc = rpc;
    call.sendAddress = kSend;
    call.sendSize = sendSize;
    call.receiveAddress = kReceive;
    call.receiveSize = receiveSize;
    return call;
  }
  std::vector<IopServiceCounter> counters(detail::IopService& service) {
    std::vector<IopServiceCounter> rows;
    service.appendCounters(rows);
    return rows;
  }

  FakeIopHost host;
};

using McservTest = ServiceTest;

TEST_F(McservTest, InitAnswersAsManyWordsAsTheReceiveBufferHolds) {
  const struct {
    uint32_t function;
    uint32_t receiveSize;
    std::vector<uint32_t> words;
  } rows[] = {{254, 12, {7, 0x205, 0x206}}, {254, 4, {7}}, {0x70, 12, {7}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.function);
    host.eeMemory.assign(0x1000, 0xEE);
    host.cardResults = {7};
    const auto service = detail::makeMcservService(host);
    const IopRpcReply reply = service->handleRpc(request(0x80000400, row.function, 0, row.receiveSize));
    EXPECT_EQ(reply.handled, 1);
    EXPECT_EQ(reply.receiveAddress, kReceive);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(eeWord(kReceive + 4 * uint32_t(i)), i < row.words.size() ? row.words[i] : 0xEEEEEEEEu) << i;
    }
    EXPECT_EQ(host.cardCalls.back().operation, 0u);
  }
}

TEST_F(McservTest, RecordsBecomeCardCallsWithTheirWords) {
  const auto service = detail::makeMcservService(host);
  // Long record: port, slot, flags, unused, output address, then the name.
  const struct {
    uint32_t function;
    uint32_t flags;
    uint32_t operation;
    std::array<uint32_t, 5> arguments;
  } longRows[] = {
      {2, 0x40, 14, {1, 2, kSend + 20, 0, 0}},
      {2, 0x202, 2, {1, 2, kSend + 20, 0x202, 0}},
      {0x7B, 0, 8, {1, 2, kSend + 20, 0xABC, 0}},
      {14, 5, 10, {1, 2, kSend + 20, 0xABC, 5}},
      {0x79, 0, 11, {1, 2, kSend + 20, 0, 0}},
  };
  for (const auto& row : longRows) {
    SCOPED_TRACE(row.function);
    setWords(kSend, {1, 2, row.flags, 0, 0xABC});
    host.cardCalls.clear();
    service->handleRpc(request(0x80000400, row.function, 1044, 4));
    ASSERT_EQ(host.cardCalls.size(), 1u);
    EXPECT_EQ(host.cardCalls[0].operation, row.operation);
    EXPECT_EQ(std::vector<uint32_t>(host.cardCalls[0].arguments, host.cardCalls[0].arguments + 5),
              std::vector<uint32_t>(row.arguments.begin(), row.arguments.end()));
  }

  // Short record: descriptor, port, slot, size, offset, origin, buffer, side area.
  setWords(kSend, {3, 1, 2, 0xFFFFFFF0u, 0x40, 1, 0x2000, kSideArea});
  const struct {
    uint32_t function;
    uint32_t operation;
    std::array<uint32_t, 5> arguments;
  } shortRows[] = {
      {1, 1, {1, 2, kSideArea, kSideArea + 4, kSideArea + 0x90}},
      {0x78, 1, {1, 2, kSideArea, kSideArea + 4, 0}},
      {4, 4, {3, 0x40, 1, 0, 0}},
      {5, 5, {3, 0x2000, 0, 0, 0}},
      {16, 12, {1, 2, 0, 0, 0}},
  };
  for (const auto& row : shortRows) {
    SCOPED_TRACE(row.function);
    host.cardCalls.clear();
    service->handleRpc(request(0x80000400, row.function, 48, 4));
    ASSERT_EQ(host.cardCalls.size(), 1u);
    EXPECT_EQ(host.cardCalls[0].operation, row.operation);
    EXPECT_EQ(std::vector<uint32_t>(host.cardCalls[0].arguments, host.cardCalls[0].arguments + 5),
              std::vector<uint32_t>(row.arguments.begin(), row.arguments.end()));
  }
  EXPECT_EQ(host.eeMemory[kSideArea - kEeBase + 63], 0) << "the basic form clears 64 bytes";
  EXPECT_EQ(host.eeMemory[kSideArea - kEeBase + 191], 0) << "the extended form 192";
  EXPECT_EQ(host.eeMemory[kSideArea - kEeBase + 192], 0xEE);
}

TEST_F(McservTest, AWriteWithHeadBytesIsSplitAndAnswersTheSum) {
  const auto service = detail::makeMcservService(host);
  setWords(kSend, {3, 0, 0, 100, 0, 3, 0x2000, 0});
  host.cardResults = {3, 100};
  service->handleRpc(request(0x80000400, 6, 48, 4));
  ASSERT_EQ(host.cardCalls.size(), 2u);
  EXPECT_EQ(host.cardCalls[0].arguments[1], kSend + 32) << "the head bytes travel in the request";
  EXPECT_EQ(host.cardCalls[0].arguments[2], 3u);
  EXPECT_EQ(host.cardCalls[1].arguments[1], 0x2000u);
  EXPECT_EQ(host.cardCalls[1].arguments[2], 100u);
  EXPECT_EQ(eeWord(kReceive), 103u);

  host.cardCalls.clear();
  host.cardResults = {-4};
  service->handleRpc(request(0x80000400, 0x74, 48, 4));
  EXPECT_EQ(host.cardCalls.size(), 1u) << "a failed head write ends the call";
  EXPECT_EQ(static_cast<int32_t>(eeWord(kReceive)), -4);
}

TEST_F(McservTest, FixedAnswersShortRecordsAndUnknownFunctions) {
  const auto service = detail::makeMcservService(host);
  const struct {
    uint32_t function;
    uint32_t sendSize;
    int32_t answer;
  } rows[] = {{18, 1044, 1024}, {13, 1044, 0}, {0x76, 1044, 0}, {20, 48, 0}, {18, 1043, -5}, {3, 47, -5}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.function);
    host.cardCalls.clear();
    setWords(kReceive, {0xEEEEEEEE});
    service->handleRpc(request(0x80000400, row.function, row.sendSize, 4));
    EXPECT_TRUE(host.cardCalls.empty());
    EXPECT_EQ(static_cast<int32_t>(eeWord(kReceive)), row.answer);
  }

  for (uint32_t i = 0; i < 33; ++i) service->handleRpc(request(0x80000480, 0x7D, 48, 4));
  EXPECT_EQ(static_cast<int32_t>(eeWord(kReceive)), -5);
  ASSERT_EQ(host.lines.size(), 32u) << "the 33rd unknown function is not logged";
  EXPECT_EQ(host.lines[0].level, 2u);
  EXPECT_EQ(host.lines[0].text, "MCSERV unknown RPC sid=0x80000480 function=0x7d send=0x100000 size=0x30");
  EXPECT_EQ(counters(*service)[0].value, 32u);
  service->reset();
  EXPECT_EQ(counters(*service)[0].value, 0u);
  EXPECT_EQ(host.cardCalls.back().operation, 0u) << "a reset re-initialises the card store";
}

using DbcmanTest = ServiceTest;

TEST_F(DbcmanTest, TheVersionReplyFillsWhatTheReceiveBufferHolds) {
  const auto service = detail::makeDbcmanService(host);
  const struct {
    uint32_t receiveSize;
    uint32_t words;
  } rows[] = {{24, 4}, {8, 2}, {2, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.receiveSize);
    host.eeMemory.assign(0x1000, 0xEE);
    EXPECT_EQ(service->handleRpc(request(0x80001300, 0x80001363, 0, row.receiveSize)).handled, 1);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(eeWord(kReceive + 4 * i), i < row.words ? 0x310 : 0xEEEEEEEE) << i;
  }
  const std::vector<IopServiceCounter> rows2 = counters(*service);
  ASSERT_EQ(rows2.size(), 4u);
  EXPECT_EQ(rows2[0].value, 0x310u);
  EXPECT_TRUE(rows2[0].hexadecimal);
  EXPECT_EQ(rows2[1].value, 3u);
  EXPECT_EQ(rows2[2].value, 1u) << "the 2-byte buffer got nothing";
  ASSERT_EQ(host.lines.size(), 1u) << "only the first query is logged";
  EXPECT_EQ(host.lines[0].text, "[DBCMAN:HLE] check-version reply=0x310");

  EXPECT_EQ(service->handleRpc(request(0x80000400, 0x80001363, 0, 4)).handled, 0) << "another SID";
}

TEST_F(DbcmanTest, OtherFunctionsAreTakenWithoutAnAnswer) {
  const auto service = detail::makeDbcmanService(host);
  for (uint32_t i = 0; i < 33; ++i) EXPECT_EQ(service->handleRpc(request(0x80001300, 5, 16, 4)).handled, 1);
  EXPECT_EQ(eeWord(kReceive), 0xEEEEEEEEu);
  EXPECT_EQ(host.lines.size(), 32u);
  EXPECT_EQ(host.lines[0].text, "[DBCMAN:stub] sid=0x80001300 rpc=0x5 send=0x100000 sendSize=0x10 recv=0x100800 "
                                "recvSize=0x4");
}

TEST_F(ServiceTest, LibSdShowsEachCallToTheSoundObserverAndWritesNothing) {
  const auto service = detail::makeLibSdService(host);
  const IopRpcReply reply = service->handleRpc(request(0x80000701, 0x8010, 64, 64));
  EXPECT_EQ(reply.handled, 1);
  EXPECT_EQ(reply.receiveAddress, kReceive);
  EXPECT_EQ(eeWord(kReceive), 0xEEEEEEEEu);
  ASSERT_EQ(host.soundNotices.size(), 1u);
  EXPECT_EQ(host.soundNotices[0].send, packEeRange(kSend, 64));
  EXPECT_EQ(host.soundNotices[0].receive, packEeRange(kReceive, 64));
  EXPECT_EQ(service->handleRpc(request(0x80000700, 0x8010, 64, 64)).handled, 0);
}

TEST(IopModuleRegistry, ServiceNamesLoadOnlyWhileRegistered) {
  IopModuleRegistry registry;
  const std::array<std::string_view, 2> names{"xmcserv", "dbcmserv"};
  EXPECT_EQ(registry.loadHighLevel("rom0:XMCSERV").moduleId, -1);
  registry.setServiceModules(names);
  EXPECT_EQ(registry.loadHighLevel("rom0:XMCSERV").moduleId, 0x40000000);
  EXPECT_EQ(registry.loadHighLevel("cdrom0:\\MODULES\\DBCMSERV.IRX;1").moduleId, 0x40000001);
  registry.setServiceModules({});
  EXPECT_EQ(registry.loadHighLevel("rom0:DBCMSERV").moduleId, -1);
}

TEST(IopModuleRegistry, APhysicalLoadMakesItsNameLoaded) {
  IopModuleRegistry registry;
  const std::array<std::string_view, 2> mcserv{"mcserv", "xmcserv"};
  EXPECT_TRUE(registry.isAnyModuleLoaded({})) << "a service without module names is always active";
  EXPECT_FALSE(registry.isAnyModuleLoaded(mcserv));
  registry.notePhysicalLoad(5, "host0:MCSERV.IRX");
  EXPECT_TRUE(registry.isAnyModuleLoaded(mcserv));
  registry.reset();
  EXPECT_FALSE(registry.isAnyModuleLoaded(mcserv));
}

TEST(IopModuleRegistry, ABlockRoundTripsAndAnOversizedOneChangesNothing) {
  IopModuleRegistry registry;
  registry.loadHighLevel("rom0:SIO2MAN");
  registry.loadHighLevel("rom0:SIO2MAN");
  registry.notePhysicalLoad(3, "host0:LIBSD.IRX");
  std::vector<uint8_t> block;
  registry.saveState(block);

  IopModuleRegistry restored;
  size_t offset = 0;
  ASSERT_TRUE(restored.loadState(block.data(), block.size(), offset));
  EXPECT_EQ(offset, block.size());
  const std::array<std::string_view, 1> libsd{"libsd"};
  EXPECT_TRUE(restored.isAnyModuleLoaded(libsd));
  EXPECT_EQ(restored.loadHighLevel("rom0:SIO2MAN").moduleId, 0x40000000) << "the name keeps its id";
  EXPECT_EQ(restored.loadHighLevel("rom0:PADMAN").moduleId, 0x40000001) << "and the counter goes on";

  const uint32_t records = 0x4001;
  std::vector<uint8_t> oversized(8 + 4 + records * 13, 0);
  std::copy(block.begin(), block.begin() + 8, oversized.begin());
  std::memcpy(oversized.data() + 8, &records, 4);
  IopModuleRegistry untouched;
  offset = 0;
  EXPECT_FALSE(untouched.loadState(oversized.data(), oversized.size(), offset));
  EXPECT_FALSE(untouched.loadState(block.data(), block.size() - 1, offset));
  EXPECT_EQ(offset, 0u);
  EXPECT_FALSE(untouched.isAnyModuleLoaded(libsd));
}

// A service of fixed SIDs that answers every call it gets.
class FixedService final : public detail::IopService {
 public:
  FixedService(std::vector<uint32_t> sids, std::vector<std::string_view> modules)
      : ownSids(std::move(sids)), modules(std::move(modules)) {}
  std::string_view name() const override { return "fixed"; }
  std::span<const uint32_t> sids() const override { return ownSids; }
  std::span<const std::string_view> moduleNames() const override { return modules; }
  void reset() override {}
  IopRpcReply handleRpc(const IopRpcRequest&) override { return {}; }
  void appendCounters(std::vector<IopServiceCounter>&) override {}

 private:
  std::vector<uint32_t> ownSids;
  std::vector<std::string_view> modules;
};

TEST(IopSidMap, OnlyActiveServicesOwnSidsAndADuplicateEmptiesTheMap) {
  IopModuleRegistry registry;
  detail::IopServiceList services;
  services.push_back(std::make_unique<FixedService>(std::vector<uint32_t>{1, 2}, std::vector<std::string_view>{}));
  services.push_back(
      std::make_unique<FixedService>(std::vector<uint32_t>{0x2A, 3}, std::vector<std::string_view>{"libsd"}));
  detail::IopSidMap map;
  map.rebuild(services, registry);
  EXPECT_EQ(map.owners.size(), 2u) << "the second waits for its module";
  EXPECT_TRUE(map.conflict.empty());

  services.push_back(std::make_unique<FixedService>(std::vector<uint32_t>{0x2A}, std::vector<std::string_view>{}));
  map.rebuild(services, registry);
  EXPECT_EQ(map.owners.size(), 3u) << "0x2a is owned once while the second is inactive";
  registry.loadHighLevel("rom0:LIBSD");
  map.rebuild(services, registry);
  EXPECT_TRUE(map.owners.empty());
  EXPECT_EQ(map.conflict, "duplicate IOP SID 0x2a in core services");
}

}  // namespace
