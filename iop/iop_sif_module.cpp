// sifcmd and sifman, and the guest IOP RPC servers they register.

#include "iop/iop_sif_module.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "iop/iop_record_io.h"

namespace zuno::iop {
namespace {

constexpr uint32_t kPacketMinimum = 16;
constexpr uint32_t kPacketMaximum = 112;
// After this id counting starts again at 1, which leaves 0 free to mean a refused transfer.
constexpr uint32_t kLastTransferId = 0x7FFFFFFF;
constexpr uint32_t kDescriptorLimit = 32;
constexpr uint32_t kDescriptorBytes = 16;
constexpr uint32_t kRecordVersion = 1;
constexpr size_t kServerLimit = 4096;

struct DmaDescriptor {
  uint32_t source;
  uint32_t destination;
  int32_t size;
  uint32_t attributes;
};
// transferToEe reads guest memory straight into an array of these, so the layout must stay at four
// packed words.
static_assert(sizeof(DmaDescriptor) == kDescriptorBytes);

// The order of the fields is the record layout for saving and loading alike; changing it makes
// records of the same version unreadable.
template <typename Io>
bool transferServer(Io& io, uint32_t& key, IopRpcServer& server) {
  return io.field(key) && io.field(server.sid) && io.field(server.serverData) && io.field(server.function) &&
         io.field(server.gp) && io.field(server.buffer) && io.field(server.secondFunction) &&
         io.field(server.secondBuffer) && io.field(server.queue);
}

}  // namespace

bool IopSifModule::callSifcmd(uint16_t exportNumber, IopCpuState& cpu) {
  if (exportNumber < 4 || exportNumber > 29) return false;
  uint32_t& v0 = cpu.gpr[kV0];
  switch (exportNumber) {
    case 12:
    case 13:
      v0 = sendCommand(cpu);
      break;
    case 17:
      registerServer(cpu);
      v0 = cpu.gpr[kA0];
      break;
    case 19:
      v0 = cpu.gpr[kA0];
      break;
    case 22:
      // The loop would serve the queue; servers are called directly instead.
      threads.sleepCurrent(cpu);
      v0 = 0;
      break;
    case 24: {
      // The map is keyed by SID but the guest passes its server data address, so the entry has to
      // be searched for. At most one server goes, the one with the lowest SID that matches.
      const auto server = std::find_if(servers.begin(), servers.end(), [&](const auto& entry) {
        return entry.second.serverData == cpu.gpr[kA0];
      });
      if (server != servers.end()) servers.erase(server);
      v0 = 0;
      break;
    }
    default:
      v0 = 0;
      break;
  }
  return true;
}

bool IopSifModule::callSifman(uint16_t exportNumber, IopCpuState& cpu) {
  uint32_t& v0 = cpu.gpr[kV0];
  switch (exportNumber) {
    case 4:
    case 5:
      sifInitialised = true;
      v0 = 0;
      break;
    case 7:
      v0 = transferToEe(cpu.gpr[kA0], cpu.gpr[kA1]);
      break;
    case 8:
      // The argument is not looked at: transferToEe has finished copying before it hands out an
      // id, so nothing is left in progress.
      v0 = static_cast<uint32_t>(-1);
      break;
    case 29:
      v0 = sifInitialised ? 1 : 0;
      break;
    default:
      v0 = 0;
      break;
  }
  return true;
}

uint32_t IopSifModule::stackArgument(const IopCpuState& cpu, uint32_t index) {
  // The o32 convention reserves 16 bytes at sp for a0-a3, so index 0 is the fifth argument at sp +
  // 16 and index 1 the sixth at sp + 20.
  return memory.read32(cpu.gpr[kSp] + 16 + 4 * index);
}

uint32_t IopSifModule::takeTransferId() {
  const uint32_t id = nextTransferId;
  nextTransferId = id >= kLastTransferId ? 1 : id + 1;
  return id;
}

// Only bytes the IOP stored or allocated go out: a packet or extra data in
// memory nobody wrote is refused.
uint32_t IopSifModule::sendCommand(const IopCpuState& cpu) {
  const uint32_t commandId = cpu.gpr[kA0];
  const uint32_t packet = cpu.gpr[kA1];
  const uint32_t packetSize = cpu.gpr[kA2];
  const uint32_t extraSource = cpu.gpr[kA3];
  const uint32_t extraDestination = stackArgument(cpu, 0);
  const int32_t extraArgument = static_cast<int32_t>(stackArgument(cpu, 1));
  // The lower bound leaves room for the 12 header bytes written below, the upper one keeps the
  // packet inside the fixed array. A refusal answers 0, which is not a transfer id.
  if (packet == 0 || packetSize < kPacketMinimum || packetSize > kPacketMaximum) return 0;
  std::array<uint8_t, kPacketMaximum> bytes{};
  if (!memory.isWritten(packet, packetSize) || !memory.readBlock(packet, bytes.data(), packetSize)) return 0;
  // A negative size counts as no extra data.
  const uint32_t extraSize = extraArgument > 0 ? static_cast<uint32_t>(extraArgument) : 0;
  // The extra data reaches EE memory before the command is sent, so it is already there when the
  // command is handled. If it cannot be copied, no command goes out.
  if (extraSize > 0) {
    if (extraSource == 0 || extraDestination == 0 || !memory.isWritten(extraSource, extraSize)) return 0;
    std::vector<uint8_t> extra(extraSize);
    if (!memory.readBlock(extraSource, extra.data(), extraSize) ||
        !host.writeEeMemory(extraDestination, extra.data(), extraSize)) {
      return 0;
    }
  }
  // The packet size fills the low byte and the extra size starts at bit 8: 32 packet bytes with
  // 256 extra bytes give 0x10020. The header replaces the first 12 bytes of the host's copy only;
  // the guest's packet is not changed.
  const uint32_t header[3] = {packetSize | extraSize << 8, extraDestination, commandId};
  std::memcpy(bytes.data(), header, sizeof header);
  host.sendSifCommand(commandId, bytes.data(), packetSize);
  return takeTransferId();
}

void IopSifModule::registerServer(const IopCpuState& cpu) {
  const uint32_t serverData = cpu.gpr[kA0];
  const uint32_t sid = cpu.gpr[kA1];
  const uint32_t function = cpu.gpr[kA2];
  const uint32_t buffer = cpu.gpr[kA3];
  // A second registration of a SID replaces the first. The caller's gp is kept because
  // callRpcServer later runs the function with it.
  servers[sid] = {sid,    serverData, function, cpu.gpr[kGp], buffer, stackArgument(cpu, 0), stackArgument(cpu, 1),
                  stackArgument(cpu, 2)};
  // Without server data the SID is still registered; only the copy in guest memory is left out.
  if (serverData == 0) return;
  memory.write32(serverData + 32, sid);
  memory.write32(serverData + 40, function);
  memory.write32(serverData + 44, buffer);
}

// Every destination is read once before anything is written, so a bad one
// refuses the whole transfer.
uint32_t IopSifModule::transferToEe(uint32_t descriptorAddress, uint32_t count) {
  if (descriptorAddress == 0 || count == 0 || count > kDescriptorLimit) return 0;
  std::array<DmaDescriptor, kDescriptorLimit> descriptors{};
  if (!memory.readBlock(descriptorAddress, descriptors.data(), count * kDescriptorBytes)) return 0;
  std::vector<DmaDescriptor> transfers;
  uint32_t largest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const DmaDescriptor& descriptor = descriptors[i];
    // An empty or negative entry is skipped and does not fail the transfer; if all are skipped, an
    // id is still returned.
    if (descriptor.size <= 0) continue;
    const auto size = static_cast<uint32_t>(descriptor.size);
    if (!memory.isWritten(descriptor.source, size)) return 0;
    transfers.push_back(descriptor);
    largest = std::max(largest, size);
  }
  std::vector<uint8_t> scratch(largest);
  for (const DmaDescriptor& transfer : transfers) {
    if (!host.readEeMemory(transfer.destination, scratch.data(), static_cast<uint32_t>(transfer.size))) return 0;
  }
  // Copies run in descriptor order, so where destinations overlap the later descriptor wins.
  for (const DmaDescriptor& transfer : transfers) {
    const auto size = static_cast<uint32_t>(transfer.size);
    if (!memory.readBlock(transfer.source, scratch.data(), size) ||
        !host.writeEeMemory(transfer.destination, scratch.data(), size)) {
      return 0;
    }
  }
  return takeTransferId();
}

IopRpcReply IopSifModule::callRpcServer(const IopRpcRequest& request, detail::IopGuestExecutor& executor) {
  IopRpcReply reply;
  const auto found = servers.find(request.sid);
  if (found == servers.end() || found->second.function == 0) return reply;
  // Taken as a copy: the guest function may itself register or remove servers through callSifcmd,
  // which could change or erase the map entry while it is still needed.
  const IopRpcServer server = found->second;
  const uint32_t buffer = server.buffer & kIopPhysicalMask;
  if (request.sendSize != 0 && buffer != 0) {
    // Arguments are cut at the end of IOP RAM; a buffer outside RAM has no room and receives
    // nothing.
    const uint32_t room = buffer < kIopRamSize ? kIopRamSize - buffer : 0;
    std::vector<uint8_t> sent(std::min(request.sendSize, room));
    if (host.readEeMemory(request.sendAddress, sent.data(), sent.size())) {
      memory.writeBlock(buffer, sent.data(), sent.size());
    }
  }
  // The arguments must be in the buffer before this runs. The function gets the buffer address as
  // it was registered; the masked one is for access from the host.
  uint32_t replyAddress = executor.callFunction(server.function, request.rpc, server.buffer, request.sendSize, 0,
                                                server.gp);
  // A function that returns 0 has its reply taken from the registered buffer.
  if (replyAddress == 0) replyAddress = server.buffer;
  replyAddress &= kIopPhysicalMask;
  if (request.receiveAddress != 0 && request.receiveSize != 0 && replyAddress != 0 && replyAddress < kIopRamSize) {
    const uint32_t copied = std::min(request.receiveSize, kIopRamSize - replyAddress);
    host.writeEeMemory(request.receiveAddress, memory.ram() + replyAddress, copied);
    // The EE range is filled to its full size: a reply 16 bytes before the end of RAM with 64
    // requested copies 16 bytes and zeroes 48.
    if (copied < request.receiveSize) {
      host.zeroEeMemory(request.receiveAddress + copied, request.receiveSize - copied);
    }
  }
  reply.handled = 1;
  reply.receiveAddress = request.receiveAddress;
  reply.signalIfNoWait = 1;
  reply.signalSema = 1;
  reply.guestServerRan = 1;
  return reply;
}

void IopSifModule::reset() {
  servers.clear();
  nextTransferId = 1;
  sifInitialised = false;
}

void IopSifModule::saveState(std::vector<uint8_t>& out) const {
  IopRecordWriter io(out);
  io.field(kRecordVersion);
  io.field(nextTransferId);
  io.flag(sifInitialised);
  io.field(static_cast<uint32_t>(servers.size()));
  for (const auto& [sid, server] : servers) {
    // transferServer takes references it can write through, as loading needs, so the const map
    // entry is copied first.
    uint32_t key = sid;
    IopRpcServer copy = server;
    transferServer(io, key, copy);
  }
}

bool IopSifModule::loadState(const uint8_t* data, size_t size, size_t& cursor) {
  IopRecordReader io(data, size, cursor);
  uint32_t version = 0;
  uint32_t transferId = 0;
  uint8_t initialised = 0;
  uint32_t count = 0;
  if (!io.field(version) || version != kRecordVersion || !io.field(transferId) || !io.field(initialised) ||
      !io.count(count, kServerLimit)) {
    return false;
  }
  // Servers gather in a local map, and the members and the caller's cursor change only after the
  // last read, so a failed load leaves them as they were.
  std::map<uint32_t, IopRpcServer> loaded;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t key = 0;
    IopRpcServer server;
    if (!transferServer(io, key, server)) return false;
    loaded[key] = server;
  }
  servers.swap(loaded);
  // A stored 0 would make the next successful transfer look refused.
  nextTransferId = transferId == 0 ? 1 : transferId;
  sifInitialised = initialised != 0;
  cursor = io.position();
  return true;
}

}  // namespace zuno::iop
