// The bus record: interrupt controller, pending DMA completion, register
// stores, heap, the SPU2's record, then RAM, its shadow and the scratchpad.

#include <algorithm>

#include "common/state_reader.h"
#include "common/state_writer.h"
#include "iop/iop_memory.h"

namespace zuno::iop {
namespace {

constexpr uint32_t kRecordVersion = 1;
constexpr size_t kMaximumHeapBlocks = 0x10000;
// RAM, shadow and scratchpad close the record with a fixed size of 0x400400 bytes, which lets
// loadState check their presence before it touches anything.
constexpr size_t kTrailingArrays = size_t{kIopRamSize} * 2 + kIopScratchpadSize;

// Sorted, non-overlapping and inside the heap, as the allocator keeps them.
bool isValidHeap(const std::vector<IopHeapBlock>& blocks) {
  uint64_t previousEnd = kIopHeapStart;
  for (const IopHeapBlock& block : blocks) {
    // The sum is 64-bit because address and size come from the record: 0xFFFFFFF0 plus 0x20 would
    // wrap to 0x10 and pass as a low end.
    const uint64_t end = uint64_t{block.address} + block.size;
    // Blocks may touch: one at 0x120000 of size 0x100 can be followed by one at 0x120100.
    if (block.size == 0 || block.address < previousEnd || end > kIopHeapEnd) return false;
    previousEnd = end;
  }
  return true;
}

}  // namespace

// The write order is the format, and loadState reads in the same order; changing a field here
// means changing it there and raising kRecordVersion. Code-page marks and the generation are left
// out.
void IopMemory::saveState(std::vector<uint8_t>& out) {
  StateWriter writer(out);
  writer.writeValue(kRecordVersion);
  writer.writeValue(top);
  writer.writeValue(iStat);
  writer.writeValue(iMask);
  writer.writeValue(iCtrl);
  writer.writeBool(dmaCompletion.pending);
  writer.writeValue(dmaCompletion.interrupt);
  writer.writeValue(dmaCompletion.delay);
  writer.writeBytes(reinterpret_cast<const uint8_t*>(arrays->hwRegisters), sizeof arrays->hwRegisters);
  writer.writeBytes(reinterpret_cast<const uint8_t*>(arrays->sifRegisters), sizeof arrays->sifRegisters);
  writer.writeCount(sparseRegisters.size());
  for (const auto& [address, value] : sparseRegisters) {
    writer.writeValue(address);
    writer.writeValue(value);
  }
  writer.writeCount(heapBlocks.size());
  for (const IopHeapBlock& block : heapBlocks) {
    writer.writeValue(block.address);
    writer.writeValue(block.size);
  }
  // The SPU2 record is built separately so that its length can precede it.
  std::vector<uint8_t> spu2Record;
  spu2.saveState(spu2Record);
  writer.writeByteVector(spu2Record);
  writer.writeBytes(ramBytes, kIopRamSize);
  writer.writeBytes(shadowBytes, kIopRamSize);
  writer.writeBytes(arrays->scratchpad, kIopScratchpadSize);
}

bool IopMemory::loadState(const uint8_t* data, size_t size, size_t& cursor) {
  // Fields are read into locals, and the bus's own members are assigned only once the last check
  // has passed.
  StateReader reader(data, size, cursor);
  uint32_t version = 0;
  uint32_t heapTopValue = 0;
  uint32_t status = 0;
  uint32_t mask = 0;
  uint32_t control = 0;
  uint8_t pending = 0;
  IopDmaCompletion completion;
  if (!reader.readU32(version) || version != kRecordVersion || !reader.readU32(heapTopValue) ||
      !reader.readU32(status) || !reader.readU32(mask) || !reader.readU32(control) || !reader.readU8(pending) ||
      !reader.readU32(completion.interrupt) || !reader.readU64(completion.delay)) {
    return false;
  }
  completion.pending = pending != 0;
  // The register arrays stay in the input for now; only their positions are kept, to be copied
  // after validation.
  const size_t hardwareAt = reader.position;
  const size_t sifAt = hardwareAt + kIopHardwareSize;
  if (reader.remaining() < size_t{kIopHardwareSize} + kIopSifSize) return false;
  reader.position += kIopHardwareSize + kIopSifSize;

  uint32_t sparseCount = 0;
  if (!reader.readCount(sparseCount, kIopSparseRegisterLimit)) return false;
  std::map<uint32_t, uint32_t> sparse;
  for (uint32_t i = 0; i < sparseCount; ++i) {
    uint32_t address = 0;
    uint32_t value = 0;
    if (!reader.readU32(address) || !reader.readU32(value)) return false;
    // A repeated address keeps its last value.
    sparse[address] = value;
  }
  uint32_t blockCount = 0;
  if (!reader.readCount(blockCount, kMaximumHeapBlocks)) return false;
  std::vector<IopHeapBlock> blocks(blockCount);
  for (IopHeapBlock& block : blocks) {
    if (!reader.readU32(block.address) || !reader.readU32(block.size)) return false;
  }
  if (!isValidHeap(blocks)) return false;

  uint32_t spu2Length = 0;
  // The length is compared first, so the subtraction after it cannot wrap.
  if (!reader.readU32(spu2Length) || reader.remaining() < spu2Length ||
      reader.remaining() - spu2Length < kTrailingArrays) {
    return false;
  }
  const size_t spu2End = reader.position + spu2Length;
  size_t spu2Cursor = reader.position;
  // Passing spu2End as the size keeps the SPU2 from reading on into the RAM image, and its record
  // must fill its length exactly. This runs after all other checks because it loads into the live
  // SPU2.
  if (!spu2.loadState(data, spu2End, spu2Cursor) || spu2Cursor != spu2End) return false;

  const uint8_t* arraysAt = data + spu2End;
  std::memcpy(ramBytes, arraysAt, kIopRamSize);
  std::memcpy(shadowBytes, arraysAt + kIopRamSize, kIopRamSize);
  std::memcpy(arrays->scratchpad, arraysAt + size_t{kIopRamSize} * 2, kIopScratchpadSize);
  std::memcpy(arrays->hwRegisters, data + hardwareAt, kIopHardwareSize);
  std::memcpy(arrays->sifRegisters, data + sifAt, kIopSifSize);
  sparseRegisters.swap(sparse);
  sparseFullReported = false;
  heapBlocks.swap(blocks);
  top = heapTopValue;
  iStat = status;
  iMask = mask;
  // Keeps bit 0 alone, as a guest store to the control register does.
  iCtrl = control & 1;
  dmaCompletion = completion;
  // RAM was replaced beneath any translated code, so the marks go and the generation changes.
  discardCodePages();
  cursor = spu2End + kTrailingArrays;
  return true;
}

}  // namespace zuno::iop
