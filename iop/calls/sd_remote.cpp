// The sound library's remote calls on the EE side. A command goes to the
// IOP's sound server when the IOP serves it; block transfers, and whatever
// nobody answers, are modelled here: a block transfer moves 0x400 bytes on at
// each status query, so a looping buffer shows which half is playing.

#include <cstring>

#include "common/guest_address_map.h"
#include "iop/calls/libsd_state.h"
#include "iop/calls/sif_stubs.h"
#include "iop/iop_system.h"
#include "runtime/calling_convention.h"
#include "runtime/ps2_runtime.h"
#include "runtime/stub_reporter.h"

namespace {

using ps2_stubs::argU32;

constexpr uint32_t kSoundServerSid = 0x80000701;
constexpr uint32_t kVoiceTransfer = 0x80D0;
constexpr uint32_t kBlockTransfer = 0x80E0;
constexpr uint32_t kVoiceTransferStatus = 0x80F0;
constexpr uint32_t kBlockTransferStatus = 0x8100;
// Compared with the low two bits of the mode only.
constexpr uint32_t kBlockStopMode = 2;
constexpr uint32_t kBlockLoopBit = 0x10;
constexpr uint32_t kVoiceNoWaitBit = 0x8;
constexpr uint32_t kBlockStep = 0x400;
constexpr uint32_t kQueryLimit = 32;
constexpr uint32_t kSoundAddressMask = 0xFFFFFF;
// This bit lies just above the 24-bit address mask, so it can be added to a status without
// disturbing the address.
constexpr uint32_t kSecondHalfPlaying = 0x1000000;
constexpr uint32_t kRemoteBlockSize = 64;
constexpr uint32_t kStackArgumentOffset = 16;

struct SdCommand {
  uint32_t command = 0;
  uint32_t arguments[5] = {};  // arguments 1 to 5
};

// Main RAM with the address folded to 32 MiB, a byte at a time so that a
// word at the end wraps to the start.
uint32_t readStackWord(const uint8_t* rdram, uint32_t address) {
  if (rdram == nullptr) return 0;
  uint32_t value = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    // The first byte is the lowest: bytes 78 56 34 12 in hex give 0x12345678.
    value |= uint32_t{rdram[(address + i) & guest_map::kMainRamMask]} << (8 * i);
  }
  return value;
}

// a1 the command, a2 and a3 arguments 1 and 2, t0-t2 arguments 3 to 5, each
// taken from the stack when its register holds 0.
SdCommand readCommand(const uint8_t* rdram, const R5900Context* ctx) {
  SdCommand command;
  command.command = argU32(ctx, 1);
  command.arguments[0] = argU32(ctx, 2);
  command.arguments[1] = argU32(ctx, 3);
  const uint32_t sp = ctx->r[ps2_stubs::kRegSp].u32[0];
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t value = argU32(ctx, 4 + i);
    // Arguments 3, 4 and 5 fall back to the words at sp + 16, sp + 20 and sp + 24.
    command.arguments[2 + i] = value != 0 ? value : readStackWord(rdram, sp + kStackArgumentOffset + 4 * i);
  }
  return command;
}

// Packs the current address and the half being played into one word. A looping block at 0x10000 of
// size 0x1000 gives 0x10400 at position 0x400 and 0x1010800 at position 0x800. The test for a half
// of 0 keeps sizes 0 and 1 from always showing the second half.
uint32_t blockStatus(const LibSdBlockTransfer& block) {
  const uint32_t half = block.size / 2;
  const bool secondHalf = block.loop != 0 && half != 0 && block.position >= half;
  return ((block.address + block.position) & kSoundAddressMask) | (secondHalf ? kSecondHalfPlaying : 0);
}

int32_t startBlockTransfer(LibSdBlockTransfer& block, const SdCommand& command) {
  const uint32_t mode = command.arguments[1];
  const uint32_t address = command.arguments[2];
  const uint32_t size = command.arguments[3];
  // Turned away before the first write, so a transfer already running goes on unchanged.
  if (address == 0 || size == 0) return -1;
  // A start of 0 means the beginning of the block.
  const uint32_t start = command.arguments[4] != 0 ? command.arguments[4] : address;
  block.mode = static_cast<uint16_t>(mode);
  block.size = size;
  block.address = address & kSoundAddressMask;
  block.active = 1;
  block.start = start & kSoundAddressMask;
  // The loop flag only decides whether a status can show the second half; the position wraps at
  // the end either way.
  block.loop = (mode & kBlockLoopBit) != 0 ? 1 : 0;
  block.queries = 0;
  // With address 0x20000, size 0x1000 and start 0x20400 the position begins at 0x400. A start
  // below the address wraps to a large offset, 0x1F000 giving 0xFFF000, which fails the size test
  // and begins at 0.
  const uint32_t offset = (block.start - block.address) & kSoundAddressMask;
  block.position = offset < size ? offset : 0;
  return 0;
}

// Models a command on the shared state, holding its mutex throughout. Any command sets the
// initialised flag, even one that the switch does not know and answers with 0.
int32_t answerLocally(const SdCommand& command) {
  std::lock_guard<std::mutex> lock(libSdStateMutex());
  LibSdState& state = libSdState();
  state.initialised = 1;
  // Only the lowest bit picks the channel, which keeps the index within the two transfers of each
  // kind: 2 selects channel 0 and 3 selects channel 1.
  const uint32_t channel = command.arguments[0] & 1;
  const uint32_t mode = command.arguments[1];
  LibSdVoiceTransfer& voice = state.voiceTransfers[channel];
  LibSdBlockTransfer& block = state.blockTransfers[channel];
  switch (command.command) {
    case kVoiceTransfer:
      // Copies arguments 3 to 5, which fill the three words exactly.
      std::memcpy(voice.words, command.arguments + 2, sizeof voice.words);
      voice.mode = static_cast<uint16_t>(mode);
      // A voice transfer is finished as soon as it is asked for, so a status query after it
      // answers 1.
      voice.done = 1;
      // With the no-wait bit the answer is 0, otherwise it is argument 5.
      return (mode & kVoiceNoWaitBit) != 0 ? 0 : static_cast<int32_t>(command.arguments[4]);
    case kBlockTransfer:
      // The higher mode bits are ignored, so 0x2 and 0x12 both stop the transfer.
      if ((mode & 3) == kBlockStopMode) {
        // The status has to be taken before the reset, which clears the address and position it is
        // made from.
        const uint32_t last = blockStatus(block);
        block = LibSdBlockTransfer{};
        return static_cast<int32_t>(last);
      }
      return startBlockTransfer(block, command);
    case kVoiceTransferStatus:
      return voice.done != 0 ? 1 : 0;
    case kBlockTransferStatus:
      if (block.active != 0 && block.size != 0) {
        // The position moves before it is reported. A block of size 0x1000 begun at 0 answers with
        // 0x400, 0x800, 0xC00 and then 0 again, so when looping the second and third queries show
        // the second half.
        block.position = (block.position + kBlockStep) % block.size;
        if (block.queries < kQueryLimit) ++block.queries;
      }
      return static_cast<int32_t>(blockStatus(block));
    default:
      return 0;
  }
}

// The command as an RPC to the sound server; false when it was not sent or
// nobody answered it.
bool answerThroughIop(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, const SdCommand& command,
                      int32_t& result) {
  // Block transfers and their status queries stay local even when the server exists, because their
  // position is kept in the local state.
  if (runtime == nullptr || command.command == kBlockTransfer || command.command == kBlockTransferStatus ||
      !runtime->hasIopRpcServer(kSoundServerSid)) {
    return false;
  }
  // The RPC names its buffers by guest address, so the command and the answer need blocks in guest
  // memory.
  const uint32_t send = runtime->guestMalloc(kRemoteBlockSize, kRemoteBlockSize);
  const uint32_t receive = runtime->guestMalloc(kRemoteBlockSize, kRemoteBlockSize);
  uint8_t* sendBytes = send != 0 ? resolveGuestPointer(rdram, send, kRemoteBlockSize) : nullptr;
  uint8_t* receiveBytes = receive != 0 ? resolveGuestPointer(rdram, receive, kRemoteBlockSize) : nullptr;
  // Every return after the allocations has to run this first, or the guest heap loses both blocks.
  const auto release = [&] {
    runtime->guestFree(receive);
    runtime->guestFree(send);
  };
  if (sendBytes == nullptr || receiveBytes == nullptr) {
    release();
    return false;
  }
  // Word 0 is the command and words 1 to 5 are its arguments.
  const uint32_t words[8] = {command.command,      command.arguments[0], command.arguments[1], command.arguments[2],
                             command.arguments[3], command.arguments[4], 0,                    0};
  std::memcpy(sendBytes, words, sizeof words);
  // Zeroed first, so a server that handles the call without writing an answer yields 0 instead of
  // old memory.
  std::memset(receiveBytes, 0, kRemoteBlockSize);
  zuno::iop::IopRpcRequest request;
  request.sid = kSoundServerSid;
  request.rpc = command.command;
  request.sendAddress = send;
  request.sendSize = kRemoteBlockSize;
  request.receiveAddress = receive;
  request.receiveSize = kRemoteBlockSize;
  zuno::iop::IopRpcReply reply;
  runtime->callIopRpc(reply, rdram, ctx, request);
  uint32_t answer = 0;
  // The answer is copied out before the release, as the block may be reused once it is freed.
  std::memcpy(&answer, receiveBytes, sizeof answer);
  release();
  // An unhandled call leaves result alone, and sceSdRemote then turns to the local model.
  if (reply.handled == 0) return false;
  result = static_cast<int32_t>(answer);
  return true;
}

}  // namespace

namespace ps2_stubs {

void sceSdRemote(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const SdCommand command = readCommand(rdram, ctx);
  int32_t result = 0;
  // When the IOP answers, answerLocally does not run, so the voice transfer it would have noted is
  // not recorded here.
  if (!answerThroughIop(rdram, ctx, runtime, command, result)) result = answerLocally(command);
  setResultS32(ctx, result);
}

void sceSdRemoteInit(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  {
    std::lock_guard<std::mutex> lock(libSdStateMutex());
    // Both steps share one lock, so no other thread sees the state reset but not yet initialised.
    // Unlike the flag set by a remote command, this also drops the transfers in progress.
    libSdState() = LibSdState{};
    libSdState().initialised = 1;
  }
  setResultS32(ctx, 0);
}

void sceSdCallBack(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceSdCallBack", rdram, ctx, runtime);
}

void sceSdTransToIOP(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceSdTransToIOP", rdram, ctx, runtime);
}

}  // namespace ps2_stubs
