#include "iop/irx_loader.h"

#include <algorithm>

#include "iop/irx_relocation.h"

namespace zuno::iop {
namespace {

constexpr size_t kElfHeaderSize = 52;
constexpr size_t kProgramHeaderSize = 32;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint32_t kLoadSegment = 1;
constexpr uint32_t kSectionNoBits = 8;
constexpr uint32_t kIopModuleInfo = 0x70000080;
constexpr uint32_t kMipsRegisterInfo = 0x70000000;
constexpr uint32_t kRegisterInfoSection = 0x70000006;
constexpr uint32_t kSectionAllocated = 2;
constexpr uint16_t kExecutable = 2;

uint16_t read16(std::span<const uint8_t> bytes, uint64_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

uint32_t read32(std::span<const uint8_t> bytes, uint64_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

bool isMipsElfHeader(std::span<const uint8_t> header) {
  return header.size() >= kElfHeaderSize && header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' &&
         header[3] == 'F' && header[4] == 1 && header[5] == 1 && read16(header, 18) == 8 &&
         read16(header, 40) >= kElfHeaderSize;
}

struct TableShape {
  uint64_t offset;
  uint64_t entrySize;
  uint64_t count;
  uint64_t end() const { return offset + entrySize * count; }
};

TableShape programHeaders(std::span<const uint8_t> header) {
  return {read32(header, 28), read16(header, 42), read16(header, 44)};
}

TableShape sectionHeaders(std::span<const uint8_t> header) {
  return {read32(header, 32), read16(header, 46), read16(header, 48)};
}

bool tableInside(const TableShape& table, uint64_t minimumEntry, uint64_t imageSize) {
  return table.count > 0 && table.entrySize >= minimumEntry && table.end() <= imageSize;
}

// The bytes every header and payload of the image reaches.
uint64_t imageExtent(std::span<const uint8_t> image) {
  uint64_t needed = kElfHeaderSize;
  const TableShape sections = sectionHeaders(image);
  if (tableInside(sections, kSectionHeaderSize, image.size())) {
    for (uint64_t i = 0; i < sections.count; ++i) {
      const uint64_t entry = sections.offset + i * sections.entrySize;
      if (read32(image, entry + 4) == kSectionNoBits) continue;
      needed = std::max(needed, uint64_t{read32(image, entry + 16)} + read32(image, entry + 20));
    }
  }
  const TableShape segments = programHeaders(image);
  if (tableInside(segments, kProgramHeaderSize, image.size())) {
    for (uint64_t i = 0; i < segments.count; ++i) {
      const uint64_t entry = segments.offset + i * segments.entrySize;
      needed = std::max(needed, uint64_t{read32(image, entry + 4)} + read32(image, entry + 16));
    }
  }
  return needed;
}

struct Segment {
  uint32_t type;
  uint32_t offset;
  uint32_t virtualAddress;
  uint32_t fileSize;
  uint32_t memorySize;
};

std::vector<Segment> readSegments(std::span<const uint8_t> image) {
  std::vector<Segment> segments;
  const TableShape table = programHeaders(image);
  if (!tableInside(table, kProgramHeaderSize, image.size())) return segments;
  for (uint64_t i = 0; i < table.count; ++i) {
    const uint64_t entry = table.offset + i * table.entrySize;
    segments.push_back({read32(image, entry), read32(image, entry + 4), read32(image, entry + 8),
                        read32(image, entry + 16), read32(image, entry + 20)});
  }
  return segments;
}

bool copySegment(std::span<const uint8_t> image, const Segment& segment, uint64_t delta, IopMemory& memory) {
  if (uint64_t{segment.offset} + segment.fileSize > image.size() || segment.fileSize > segment.memorySize) {
    return false;
  }
  const uint64_t target = (uint64_t{segment.virtualAddress} + delta) & 0xFFFFFFFFu;
  if (target + segment.memorySize > kIopRamSize) return false;
  const auto address = static_cast<uint32_t>(target);
  return memory.writeBlock(address, image.data() + segment.offset, segment.fileSize) &&
         memory.zeroBlock(address + segment.fileSize, segment.memorySize - segment.fileSize);
}

void findEntryAndGp(std::span<const uint8_t> image, const std::vector<Segment>& segments,
                    const std::vector<IrxSection>& sections, uint32_t delta, IrxLoadResult& result) {
  result.entry = read32(image, 24) + delta;
  for (const Segment& segment : segments) {
    if (segment.type != kIopModuleInfo || segment.fileSize < 12) continue;
    if (uint64_t{segment.offset} + segment.fileSize > image.size()) continue;
    result.entry = read32(image, segment.offset + 4) + delta;
    if (const uint32_t gp = read32(image, segment.offset + 8); gp != 0) result.gp = gp + delta;
    break;
  }
  if (result.gp != 0) return;
  for (const Segment& segment : segments) {
    if (segment.type != kMipsRegisterInfo || segment.fileSize < 24) continue;
    if (uint64_t{segment.offset} + segment.fileSize > image.size()) continue;
    if (const uint32_t gp = read32(image, segment.offset + 20); gp != 0) result.gp = gp + delta;
    break;
  }
  if (result.gp != 0) return;
  for (const IrxSection& section : sections) {
    if (section.type != kRegisterInfoSection || section.size < 24) continue;
    if (uint64_t{section.offset} + section.size > image.size()) continue;
    if (const uint32_t gp = read32(image, section.offset + 20); gp != 0) result.gp = gp + delta;
    break;
  }
}

bool isAllocated(const IrxSection& section) { return (section.flags & kSectionAllocated) != 0 && section.size != 0; }

// An object without segments: its allocated sections go to their own
// addresses, or one after another from the base when they have none.
bool copySections(std::span<const uint8_t> image, std::vector<IrxSection>& sections, uint32_t base, uint32_t delta,
                  IopMemory& memory) {
  uint64_t running = base;
  for (IrxSection& section : sections) {
    if (!isAllocated(section)) continue;
    uint64_t target = 0;
    if (section.address == 0) {
      const uint64_t alignment = std::max<uint32_t>(section.addressAlign, 4);
      target = (running + alignment - 1) / alignment * alignment;
      section.address = static_cast<uint32_t>(target - delta);
      running = target + section.size;
    } else {
      target = (uint64_t{section.address} + delta) & 0xFFFFFFFFu;
    }
    if (target + section.size > kIopRamSize) return false;
    const auto address = static_cast<uint32_t>(target);
    if (section.type == kSectionNoBits) {
      if (!memory.zeroBlock(address, section.size)) return false;
    } else if (uint64_t{section.offset} + section.size > image.size() ||
               !memory.writeBlock(address, image.data() + section.offset, section.size)) {
      return false;
    }
  }
  return true;
}

// An executable's range [low, low + size) is free when it lies above the
// modules placed so far, below the stacks at the top of RAM and clear of
// every heap block. Nothing changes when it is not.
bool reserveFixedRange(IopMemory& memory, uint64_t low, uint64_t size, uint32_t& cursor) {
  const uint64_t end = low + size;
  if (low < cursor || end > kIopHeapEnd) return false;
  if (end > kIopHeapStart) {
    const uint64_t inHeap = std::max<uint64_t>(low, kIopHeapStart);
    if (memory.allocate(static_cast<uint32_t>(end - inHeap), 4, static_cast<uint32_t>(inHeap)) == 0) return false;
  }
  if (low < kIopHeapStart) cursor = static_cast<uint32_t>(std::min<uint64_t>(end, kIopHeapStart));
  return true;
}

}  // namespace

bool readIrxImageFromEe(IopHost& host, uint32_t address, std::vector<uint8_t>& out) {
  out.assign(kElfHeaderSize, 0);
  if (!host.readEeMemory(address, out.data(), out.size()) || !isMipsElfHeader(out)) return false;
  uint64_t needed = std::max({uint64_t{kElfHeaderSize}, programHeaders(out).end(), sectionHeaders(out).end()});
  for (int pass = 0; pass < 2; ++pass) {
    if (needed > kIrxImageLimit) return false;
    out.assign(needed, 0);
    if (!host.readEeMemory(address, out.data(), out.size())) return false;
    needed = std::max(needed, imageExtent(out));
    if (needed == out.size()) return true;
  }
  return false;
}

bool readIrxImageFromHostFile(IopHost& host, std::string_view guestPath, std::vector<uint8_t>& out) {
  out.clear();
  const std::string hostPath = host.resolveGuestPath(guestPath);
  if (hostPath.empty()) return false;
  const uint64_t handle = host.openHostFile(hostPath);
  if (handle == 0) return false;
  uint64_t size = 0;
  bool ok = host.hostFileSize(handle, &size) && size >= 1 && size <= kIrxImageLimit;
  if (ok) {
    out.resize(size);
    size_t got = 0;
    ok = host.readHostFile(handle, 0, out.data(), out.size(), &got) && got == size;
  }
  host.closeHostFile(handle);
  if (!ok) out.clear();
  return ok;
}

IrxLoadResult loadIrxImage(std::span<const uint8_t> image, IopMemory& memory, uint32_t loadCursor) {
  IrxLoadResult result;
  result.nextLoadAddress = loadCursor;
  if (image.size() < kElfHeaderSize) return result;
  if (!isMipsElfHeader(image)) {
    result.status = IrxLoadStatus::notMipsElf;
    return result;
  }
  const std::vector<Segment> segments = readSegments(image);
  uint64_t low = 0xFFFFFFFF;
  uint64_t high = 0;
  for (const Segment& segment : segments) {
    if (segment.type != kLoadSegment || segment.memorySize == 0) continue;
    low = std::min<uint64_t>(low, segment.virtualAddress);
    high = std::max<uint64_t>(high, uint64_t{segment.virtualAddress} + segment.memorySize);
  }
  std::vector<IrxSection> sections = readIrxSections(image);
  const bool segmented = high != 0;
  if (!segmented) {
    for (const IrxSection& section : sections) {
      if (!isAllocated(section)) continue;
      low = std::min<uint64_t>(low, section.address);
      high = std::max<uint64_t>(high, uint64_t{section.address} + section.size);
    }
  }
  if (low == 0xFFFFFFFF) low = 0;
  const uint64_t size = high > low ? (high - low + 255) / 256 * 256 : 0x1000;
  uint64_t base = low;
  if (read16(image, 16) == kExecutable) {
    if (!reserveFixedRange(memory, low, size, result.nextLoadAddress)) {
      result.status = IrxLoadStatus::fixedRangeTaken;
      result.base = static_cast<uint32_t>(low);
      result.size = static_cast<uint32_t>(size);
      return result;
    }
  } else {
    base = (uint64_t{loadCursor} + 255) / 256 * 256;
    if (base + size > kIopHeapStart - 1) {
      result.status = IrxLoadStatus::arenaExhausted;
      return result;
    }
    result.nextLoadAddress = static_cast<uint32_t>(base + size);
  }
  const auto delta = static_cast<uint32_t>(base - low);
  if (segmented) {
    for (const Segment& segment : segments) {
      if (segment.type != kLoadSegment || segment.memorySize == 0) continue;
      if (!copySegment(image, segment, delta, memory)) return result;
    }
  } else if (!copySections(image, sections, static_cast<uint32_t>(base), delta, memory)) {
    return result;
  }
  result.relocationsOk =
      applyIrxRelocations(image, sections, delta, static_cast<uint32_t>(base), irxImageKind(read16(image, 16)), memory);
  findEntryAndGp(image, segments, sections, delta, result);
  result.status = IrxLoadStatus::loaded;
  result.base = static_cast<uint32_t>(base);
  result.size = static_cast<uint32_t>(size);
  return result;
}

}  // namespace zuno::iop
