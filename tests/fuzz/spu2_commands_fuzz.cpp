// What the IOP does to the SPU2, as a list of commands: register writes and
// reads, DMA between IOP memory and either core at any address and length,
// and elapsed cycles, after which the host pulls the mixed frames.
#include <cstring>

#include "audio/spu2.h"
#include "tests/fuzz/fuzz_driver.h"

namespace {

constexpr uint32_t kIopRamBytes = 2 * 1024 * 1024;
constexpr size_t kCommandBytes = 8;

uint32_t word(const uint8_t* at) {
  uint32_t value = 0;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

// A command: kind, then 3 bytes and a word of operands.
void runCommand(Spu2& spu2, std::vector<uint8_t>& iopRam, const uint8_t* command) {
  const uint32_t operand = word(command + 4);
  const auto offset = static_cast<uint32_t>(command[1] | command[2] << 8);
  switch (command[0] % 4) {
    case 0: spu2.writeRegister(offset, static_cast<uint16_t>(operand)); break;
    case 1: spu2.readRegister(offset); break;
    case 2: spu2.advanceCycles(uint64_t{operand & 0xFFFF} * 768); break;
    default:
      spu2.dmaTransfer(command[1] & 1, iopRam.data(), kIopRamBytes, operand, uint32_t{command[3]} << 8 | command[2],
                       (command[1] & 2) != 0);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t>* iopRam = [] {
    auto* ram = new std::vector<uint8_t>(kIopRamBytes);
    for (size_t i = 0; i < ram->size(); ++i) (*ram)[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    return ram;
  }();
  Spu2 spu2;
  for (size_t at = 0; at + kCommandBytes <= size; at += kCommandBytes) runCommand(spu2, *iopRam, data + at);
  std::vector<Spu2StereoFrame> frames(1024);
  spu2.pullFrames(frames.data(), frames.size());
  return 0;
}
