// The memory-card server: each RPC function becomes one call of the EE's
// memory-card library through the host, with its words taken from a short
// or a long request record in the send buffer, and the card store's result
// written back as one word.

#include <array>
#include <cstdio>
#include <mutex>

#include "iop/iop_service.h"

namespace zuno::iop::detail {
namespace {

// Both sizes follow from the offsets below: 32 plus 16 head bytes make 48, and 20 plus a 1024-byte
// name area makes 1044.
constexpr uint32_t kShortRecordSize = 48;
constexpr uint32_t kLongRecordSize = 1044;
constexpr uint32_t kWriteHeadLimit = 16;
constexpr uint32_t kShortHeadOffset = 32;
constexpr uint32_t kLongNameOffset = 20;
constexpr uint32_t kMkdirFlag = 0x40;
constexpr uint32_t kExtendedSideArea = 192;
constexpr uint32_t kBasicSideArea = 64;
constexpr uint32_t kExtendedInfoOffset = 0x90;
constexpr int32_t kBadRequest = -5;
constexpr uint32_t kUnknownLogLimit = 32;

enum class McOperation : uint32_t {
  init = 0,
  getInfo = 1,
  open = 2,
  close = 3,
  seek = 4,
  read = 5,
  write = 6,
  flush = 7,
  chdir = 8,
  setFileInfo = 10,
  remove = 11,
  format = 12,
  unformat = 13,
  mkdir = 14,
};

// What an RPC function does; the two directory listings and the two fixed
// answers make no card call.
enum class McFunction { init, getInfo, open, close, seek, read, write, flush, chdir, list, setFileInfo, remove,
                        format, unformat, answer1024, answer0, unknown };

enum class McRecord { none, shortForm, longForm };

// Every row needs a nonzero extended number, because findFunction tests only the basic one for
// absence.
struct McFunctionRow {
  uint32_t extended;  // 0: none
  uint32_t basic;     // 0: none
  McFunction function;
  McRecord record;
};

constexpr std::array<McFunctionRow, 16> kFunctions{{
    {254, 0x70, McFunction::init, McRecord::none},
    {1, 0x78, McFunction::getInfo, McRecord::shortForm},
    {2, 0x71, McFunction::open, McRecord::longForm},
    {3, 0x72, McFunction::close, McRecord::shortForm},
    {4, 0x75, McFunction::seek, McRecord::shortForm},
    {5, 0x73, McFunction::read, McRecord::shortForm},
    {6, 0x74, McFunction::write, McRecord::shortForm},
    {10, 0x7A, McFunction::flush, McRecord::shortForm},
    {12, 0x7B, McFunction::chdir, McRecord::longForm},
    {13, 0x76, McFunction::list, McRecord::longForm},
    {14, 0x7C, McFunction::setFileInfo, McRecord::longForm},
    {15, 0x79, McFunction::remove, McRecord::longForm},
    {16, 0x77, McFunction::format, McRecord::shortForm},
    {17, 0x80, McFunction::unformat, McRecord::shortForm},
    {18, 0, McFunction::answer1024, McRecord::longForm},
    {20, 0, McFunction::answer0, McRecord::shortForm},
}};

// basic tells which of the two numbers matched; it decides the length of the init reply and the
// size and addresses of the side area. The default stands for an unknown function.
struct McCall {
  McFunctionRow row{0, 0, McFunction::unknown, McRecord::none};
  bool basic = false;
};

// Number 2 finds open as extended, and 0x71 finds it as basic. The zero test keeps function 0 from
// matching the rows that have no basic number.
McCall findFunction(uint32_t number) {
  for (const McFunctionRow& row : kFunctions) {
    if (row.extended == number) return {row, false};
    if (row.basic != 0 && row.basic == number) return {row, true};
  }
  return {};
}

// Builds a little-endian word byte by byte, so the record needs no alignment: 78 56 34 12 gives
// 0x12345678.
uint32_t wordAt(const uint8_t* record, uint32_t offset) {
  return uint32_t(record[offset]) | uint32_t(record[offset + 1]) << 8 | uint32_t(record[offset + 2]) << 16 |
         uint32_t(record[offset + 3]) << 24;
}

// Sizes with the top bit set count as negative: 0xFFFFFFFF becomes 0, 0x7FFFFFFF stays.
uint32_t sizeOrZero(uint32_t size) { return static_cast<int32_t>(size) < 0 ? 0 : size; }

// handleRpc maps the function number to a row, answer fetches the record in that row's form, and
// runShort or runLong turns its words into card calls. The mutex guards only unknownLogs and is
// released before the host is called.
class McservService final : public IopService {
 public:
  explicit McservService(IopHost& host) : host(host) {}

  std::string_view name() const override { return "MCSERV"; }
  std::span<const uint32_t> sids() const override { return kSids; }
  std::span<const std::string_view> moduleNames() const override { return kModuleNames; }

  void reset() override {
    {
      std::lock_guard<std::mutex> guard(mutex);
      unknownLogs = 0;
    }
    card(McOperation::init, {});
  }

  // Each request is marked handled, even when the answer is an error, which travels in the first
  // reply word. Init is split off because it reads no record and can answer with three words.
  IopRpcReply handleRpc(const IopRpcRequest& request) override {
    IopRpcReply reply;
    reply.handled = 1;
    reply.receiveAddress = request.receiveAddress;
    const McCall call = findFunction(request.rpc);
    if (call.row.function == McFunction::init) {
      answerInit(request, call.basic ? 1 : 3);
      return reply;
    }
    writeWords(request, {static_cast<uint32_t>(answer(request, call))}, 1);
    return reply;
  }

  void appendCounters(std::vector<IopServiceCounter>& counters) override {
    std::lock_guard<std::mutex> guard(mutex);
    counters.push_back({"unknown_rpc_logs", unknownLogs, false});
  }

 private:
  static constexpr std::array<uint32_t, 2> kSids{0x80000400, 0x80000480};
  static constexpr std::array<std::string_view, 2> kModuleNames{"mcserv", "xmcserv"};

  // An empty argument list gives five zeros, and a negative host result reaches the caller
  // unchanged.
  int32_t card(McOperation operation, std::array<uint32_t, 5> arguments) {
    MemoryCardRequest request;
    request.operation = static_cast<uint32_t>(operation);
    std::copy(arguments.begin(), arguments.end(), request.arguments);
    return host.memoryCardCall(request);
  }

  // The first count words, as many as the receive buffer holds, unless the
  // receive buffer is absent or would pass the end of the address space.
  void writeWords(const IopRpcRequest& request, std::array<uint32_t, 3> words, uint32_t count) {
    // A 10-byte buffer with three words asked for holds two, so 8 bytes are written.
    count = std::min(count, request.receiveSize / 4);
    if (request.receiveAddress == 0 || count == 0) return;
    // The 64-bit sum finds the last byte without wrapping: one word at 0xFFFFFFFC ends at
    // 0xFFFFFFFF and is written, while two words there are dropped entirely.
    if (uint64_t{request.receiveAddress} + count * 4 - 1 > 0xFFFFFFFFu) return;
    host.writeEeMemory(request.receiveAddress, words.data(), count * 4);
  }

  void answerInit(const IopRpcRequest& request, uint32_t count) {
    const int32_t result = card(McOperation::init, {});
    writeWords(request, {static_cast<uint32_t>(result), 0x205, 0x206}, count);
  }

  bool readRecord(const IopRpcRequest& request, uint8_t* record, uint32_t size) {
    return request.sendAddress != 0 && request.sendSize >= size &&
           host.readEeMemory(request.sendAddress, record, size);
  }

  int32_t answer(const IopRpcRequest& request, const McCall& call) {
    if (call.row.function == McFunction::unknown) {
      logUnknown(request);
      return kBadRequest;
    }
    // Only the bytes of the chosen form are filled, so runShort must stay within the first 48.
    uint8_t record[kLongRecordSize];
    const bool longForm = call.row.record == McRecord::longForm;
    if (!readRecord(request, record, longForm ? kLongRecordSize : kShortRecordSize)) return kBadRequest;
    // The long form passes on the EE address of the name inside the send buffer, not the local
    // copy.
    return longForm ? runLong(request.sendAddress + kLongNameOffset, call, record) : runShort(request, call, record);
  }

  // The words sit at the same offsets for each short function, but the one at 20 has two uses: the
  // origin for seek and the count of leading bytes for write.
  int32_t runShort(const IopRpcRequest& request, const McCall& call, const uint8_t* record) {
    const uint32_t descriptor = wordAt(record, 0);
    const uint32_t port = wordAt(record, 4);
    const uint32_t slot = wordAt(record, 8);
    const uint32_t size = wordAt(record, 12);
    const uint32_t offset = wordAt(record, 16);
    const uint32_t originOrHead = wordAt(record, 20);
    const uint32_t buffer = wordAt(record, 24);
    const uint32_t sideArea = wordAt(record, 28);
    const uint32_t sideAreaSize = call.basic ? kBasicSideArea : kExtendedSideArea;
    switch (call.row.function) {
      case McFunction::getInfo: {
        if (sideArea == 0) return card(McOperation::getInfo, {port, slot, 0, 0, 0});
        // Cleared before the card call, so nothing that call stores there is wiped. For a side
        // area at 0x100000 the extended form passes 0x100000, 0x100004 and 0x100090; the basic
        // form passes 0 as the third.
        host.zeroEeMemory(sideArea, sideAreaSize);
        const uint32_t third = call.basic ? 0 : sideArea + kExtendedInfoOffset;
        return card(McOperation::getInfo, {port, slot, sideArea, sideArea + 4, third});
      }
      case McFunction::close:
        return card(McOperation::close, {descriptor, 0, 0, 0, 0});
      case McFunction::seek:
        return card(McOperation::seek, {descriptor, offset, originOrHead, 0, 0});
      case McFunction::read:
        // The side area is only cleared here; its address is not handed to the card call.
        if (sideArea != 0) host.zeroEeMemory(sideArea, sideAreaSize);
        return card(McOperation::read, {descriptor, buffer, sizeOrZero(size), 0, 0});
      case McFunction::write:
        return write(request.sendAddress + kShortHeadOffset, descriptor, buffer, sizeOrZero(size), originOrHead);
      case McFunction::flush:
        return card(McOperation::flush, {descriptor, 0, 0, 0, 0});
      case McFunction::format:
        return card(McOperation::format, {port, slot, 0, 0, 0});
      case McFunction::unformat:
        return card(McOperation::unformat, {port, slot, 0, 0, 0});
      default:  // function 20
        return 0;
    }
  }

  // A write whose first bytes travel inside the request: those first, then
  // the rest from the guest buffer.
  int32_t write(uint32_t headAddress, uint32_t descriptor, uint32_t buffer, uint32_t size, uint32_t headCount) {
    // With a count of 0 or above 16 no head bytes are taken from the request, and only the guest
    // buffer is written.
    if (headCount == 0 || headCount > kWriteHeadLimit) {
      return card(McOperation::write, {descriptor, buffer, size, 0, 0});
    }
    // With headCount 4 and size 100, two full writes answer 104. A failed first write prevents the
    // second, while a failed second one is answered alone although the head bytes were already
    // written.
    const int32_t head = card(McOperation::write, {descriptor, headAddress, headCount, 0, 0});
    if (head < 0) return head;
    const int32_t rest = card(McOperation::write, {descriptor, buffer, size, 0, 0});
    return rest < 0 ? rest : head + rest;
  }

  int32_t runLong(uint32_t nameAddress, const McCall& call, const uint8_t* record) {
    const uint32_t port = wordAt(record, 0);
    const uint32_t slot = wordAt(record, 4);
    const uint32_t flags = wordAt(record, 8);
    const uint32_t output = wordAt(record, 16);
    switch (call.row.function) {
      case McFunction::open:
        // Flag 0x40 turns open into mkdir, and the remaining flag bits are then not passed on.
        if ((flags & kMkdirFlag) != 0) return card(McOperation::mkdir, {port, slot, nameAddress, 0, 0});
        return card(McOperation::open, {port, slot, nameAddress, flags, 0});
      case McFunction::chdir:
        return card(McOperation::chdir, {port, slot, nameAddress, output, 0});
      case McFunction::setFileInfo:
        return card(McOperation::setFileInfo, {port, slot, nameAddress, output, flags});
      case McFunction::remove:
        return card(McOperation::remove, {port, slot, nameAddress, 0, 0});
      case McFunction::answer1024:
        return 1024;
      default:  // the directory listings
        return 0;
    }
  }

  void logUnknown(const IopRpcRequest& request) {
    {
      // The lock ends with this block, so host.log runs without it. The counter stops at 32, and
      // appendCounters reports no more than that until reset clears it.
      std::lock_guard<std::mutex> guard(mutex);
      if (unknownLogs >= kUnknownLogLimit) return;
      ++unknownLogs;
    }
    char line[128];
    std::snprintf(line, sizeof line, "MCSERV unknown RPC sid=0x%x function=0x%x send=0x%x size=0x%x", request.sid,
                  request.rpc, request.sendAddress, request.sendSize);
    host.log(2, line);
  }

  IopHost& host;
  std::mutex mutex;
  uint32_t unknownLogs = 0;
};

}  // namespace

// The service keeps a reference to host, which must outlive it.
std::unique_ptr<IopService> makeMcservService(IopHost& host) { return std::make_unique<McservService>(host); }

}  // namespace zuno::iop::detail
