/*
 * Fetches an ELF module image from EE memory or a host file and places it in IOP RAM. loadIrxImage
 * reads the segments and sections, reduces them to one address span, picks a base, copies,
 * relocates and then works out entry and gp. One 32-bit delta, the base minus the span's low
 * address, ties these steps together: added to an address of the image it gives the address in
 * RAM. The order matters, since relocation patches words already copied and needs the section
 * addresses the layout filled in. No state is kept between calls: the caller passes the cursor and
 * the modules placed, and takes the new cursor from the result.
 */
#include "iop/irx_loader.h"

#include <algorithm>
#include <optional>

#include "iop/irx_relocation.h"

namespace zuno::iop {
namespace {

constexpr size_t kElfHeaderSize = 52;
constexpr size_t kProgramHeaderSize = 32;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint32_t kLoadSegment = 1;
constexpr uint32_t kSectionNoBits = 8;
constexpr uint32_t kIopModuleInfo = 0x70000080;
// Register information has one type number as a segment and another as a section, so
// findEntryAndGp looks for each in its own list.
constexpr uint32_t kMipsRegisterInfo = 0x70000000;
constexpr uint32_t kRegisterInfoSection = 0x70000006;
constexpr uint16_t kExecutable = 2;

uint16_t read16(std::span<const uint8_t> bytes, uint64_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Does no bounds check: the caller must know that offset + 4 lies inside bytes. The casts come
// before the shifts so that a top byte of 0x80 or more is not shifted into the sign bit of an int.
uint32_t read32(std::span<const uint8_t> bytes, uint64_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// Accepts 32-bit (byte 4), little-endian (byte 5) ELF for machine 8, MIPS, whose stated header
// size is at least 52. The size test comes first because the later reads rely on it.
bool isMipsElfHeader(std::span<const uint8_t> header) {
  return header.size() >= kElfHeaderSize && header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' &&
         header[3] == 'F' && header[4] == 1 && header[5] == 1 && read16(header, 18) == 8 &&
         read16(header, 40) >= kElfHeaderSize;
}

// Where a header table lies in the image. The fields are 64 bits wide so that end() cannot wrap,
// whatever 32-bit offset and 16-bit size and count the header states.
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

// An entry may be larger than the minimum, so callers step by entrySize and not by the struct
// size. An absent table (count 0) counts as not inside.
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
      // A no-bits section takes room in memory but none in the image, so its size must not raise
      // the extent.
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

// Gives an empty list when the table is absent or reaches past the image; loading then falls back
// to the sections. The payload ranges are not checked here but where they are used.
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
  // Refuses a payload that runs past the image, or one larger than its memory size, which would
  // make the zero-fill length below wrap.
  if (uint64_t{segment.offset} + segment.fileSize > image.size() || segment.fileSize > segment.memorySize) {
    return false;
  }
  // The mask lets a wrapped delta work as a subtraction: address 0x400000 going to 0x10000 has
  // delta 0xFFC10000, the sum is 0x100010000, and its low 32 bits are 0x10000.
  const uint64_t target = (uint64_t{segment.virtualAddress} + delta) & 0xFFFFFFFFu;
  if (target + segment.memorySize > kIopRamSize) return false;
  const auto address = static_cast<uint32_t>(target);
  // The memory beyond the file bytes is the segment's zero-initialised data.
  return memory.writeBlock(address, image.data() + segment.offset, segment.fileSize) &&
         memory.zeroBlock(address + segment.fileSize, segment.memorySize - segment.fileSize);
}

// The header's entry is the default, and the first usable module-info segment overrides it. For gp
// the order is module info, register-info segment, register-info section; a stored 0 means not
// given and lets the search go on to the next source. Both values are moved by delta.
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

// Works for any nonzero alignment, not just powers of two: 0x10001 with 256 gives 0x10100, and an
// exact multiple stays as it is.
constexpr uint64_t roundUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Where an object without segments puts its allocated sections when its
// lowest address goes to base: each keeps its distance from that address,
// and those without an address follow one another from the base. The
// sections without one get their placed address minus delta; the result is
// the end of the highest placed section.
uint64_t layOutSections(std::vector<IrxSection>& sections, uint64_t low, uint64_t base, uint32_t delta) {
  uint64_t running = base;
  uint64_t end = base;
  for (IrxSection& section : sections) {
    if (!isLoadedSection(section)) continue;
    uint64_t target = 0;
    if (section.address == 0) {
      // The minimum of 4 keeps sections word-aligned and also keeps an alignment of 0 from
      // becoming a division by zero.
      target = roundUp(running, std::max<uint32_t>(section.addressAlign, 4));
      // Storing the address without delta lets copySections and the relocations add delta to
      // placed and pre-addressed sections alike. With base and delta 0x10000, a first section of
      // 0x123 bytes gets address 0 and the next, aligned to 4, goes to 0x10124 and stores 0x124.
      section.address = static_cast<uint32_t>(target - delta);
      running = target + section.size;
    } else {
      target = section.address - low + base;
    }
    end = std::max(end, target + section.size);
  }
  return end;
}

// Copies the sections as layOutSections placed them.
bool copySections(std::span<const uint8_t> image, const std::vector<IrxSection>& sections, uint32_t delta,
                  IopMemory& memory) {
  for (const IrxSection& section : sections) {
    if (!isLoadedSection(section)) continue;
    const uint64_t target = (uint64_t{section.address} + delta) & 0xFFFFFFFFu;
    if (target + section.size > kIopRamSize) return false;
    const auto address = static_cast<uint32_t>(target);
    // No-bits sections have no bytes in the image, so their offset is not checked and their range
    // is cleared instead.
    if (section.type == kSectionNoBits) {
      if (!memory.zeroBlock(address, section.size)) return false;
    } else if (uint64_t{section.offset} + section.size > image.size() ||
               !memory.writeBlock(address, image.data() + section.offset, section.size)) {
      return false;
    }
  }
  return true;
}

// The lowest and highest address the image asks for: its loadable segments,
// or, without any, its allocated sections.
struct ImageSpan {
  uint64_t low = 0xFFFFFFFF;
  uint64_t high = 0;
  bool segmented = false;
};

ImageSpan imageSpan(const std::vector<Segment>& segments, const std::vector<IrxSection>& sections) {
  ImageSpan span;
  for (const Segment& segment : segments) {
    // Other segment types, such as module info, are read from the image but take no IOP memory.
    if (segment.type != kLoadSegment || segment.memorySize == 0) continue;
    span.low = std::min<uint64_t>(span.low, segment.virtualAddress);
    span.high = std::max<uint64_t>(span.high, uint64_t{segment.virtualAddress} + segment.memorySize);
  }
  span.segmented = span.high != 0;
  if (!span.segmented) {
    for (const IrxSection& section : sections) {
      if (!isLoadedSection(section)) continue;
      span.low = std::min<uint64_t>(span.low, section.address);
      span.high = std::max<uint64_t>(span.high, uint64_t{section.address} + section.size);
    }
  }
  // With nothing to load, low still holds its start value; 0 makes the span empty at address 0.
  if (span.low == 0xFFFFFFFF) span.low = 0;
  return span;
}

// The image placed with its lowest address at base: the sections as laid
// out there, and its size in IOP memory, a multiple of 256.
struct Layout {
  std::vector<IrxSection> sections;
  uint64_t size = 0;
};

Layout layOut(const ImageSpan& span, const std::vector<IrxSection>& sections, uint64_t base) {
  // Each call starts from a fresh copy. layOutSections fills in missing addresses, and a retry at
  // another base would otherwise take those of the previous try as given by the image.
  Layout layout{sections, 0};
  uint64_t extent = span.high > span.low ? span.high - span.low : 0;
  if (!span.segmented) {
    const auto delta = static_cast<uint32_t>(base - span.low);
    extent = layOutSections(layout.sections, span.low, base, delta) - base;
  }
  // A span of 0x1234 bytes becomes 0x1300. An image with nothing to load still takes 0x1000 bytes,
  // so its range is never empty.
  layout.size = extent != 0 ? roundUp(extent, 256) : 0x1000;
  return layout;
}

// Both ranges are half open, so a module ending at 0x10100 does not overlap one that starts there.
bool overlaps(uint64_t start, uint64_t size, const IrxImageRange& range) {
  return start < uint64_t{range.base} + range.size && range.base < start + size;
}

const IrxImageRange* firstOverlap(uint64_t start, uint64_t size, std::span<const IrxImageRange> placed) {
  for (const IrxImageRange& range : placed) {
    if (overlaps(start, size, range)) return &range;
  }
  return nullptr;
}

// A relocatable image goes to the lowest multiple of 256 at or above the
// cursor where it clears every module placed, below the heap; nullopt when
// there is none.
std::optional<uint64_t> findArenaPlace(const ImageSpan& span, const std::vector<IrxSection>& sections,
                                       uint32_t cursor, std::span<const IrxImageRange> placed, Layout& layout) {
  uint64_t base = roundUp(cursor, 256);
  for (;;) {
    // The layout is redone for each base, because aligning the sections can change the total size.
    // On success the caller's layout belongs to the base returned.
    layout = layOut(span, sections, base);
    if (base + layout.size > kIopHeapStart - 1) return std::nullopt;
    const IrxImageRange* taken = firstOverlap(base, layout.size, placed);
    if (taken == nullptr) return base;
    // Skips past the module in the way: one at 0x10000 with size 0x1300 moves the base to 0x11300.
    // An overlapping range ends above the current base, so the base grows each round and the loop
    // ends.
    base = roundUp(uint64_t{taken->base} + taken->size, 256);
  }
}

// An executable's range [low, low + size) is free when it lies at or above
// the cursor, clear of every module placed, below the stacks at the top of
// RAM and clear of every heap block. The part in the heap is reserved as a
// heap block, whose address is returned (0 when the range lies below the
// heap); nullopt and nothing changed when the range is not free.
std::optional<uint32_t> reserveFixedRange(IopMemory& memory, uint64_t low, uint64_t size, uint32_t cursor,
                                          std::span<const IrxImageRange> placed) {
  const uint64_t end = low + size;
  if (low < cursor || end > kIopHeapEnd || firstOverlap(low, size, placed) != nullptr) return std::nullopt;
  // This 0 is a success without a heap block, unlike nullopt.
  if (end <= kIopHeapStart) return 0u;
  // A range that begins below the heap is reserved only from the heap's start; the part below is
  // guarded by the cursor and the placed modules.
  const auto inHeap = static_cast<uint32_t>(std::max<uint64_t>(low, kIopHeapStart));
  const uint32_t block = memory.allocate(static_cast<uint32_t>(end - inHeap), 4, inHeap);
  if (block == 0) return std::nullopt;
  return block;
}

// Copies either the segments or the sections, as imageSpan chose, never both. It stops at the
// first failure and does not undo what was already written.
bool copyImage(std::span<const uint8_t> image, const std::vector<Segment>& segments, const ImageSpan& span,
               const std::vector<IrxSection>& sections, uint32_t delta, IopMemory& memory) {
  if (!span.segmented) return copySections(image, sections, delta, memory);
  for (const Segment& segment : segments) {
    if (segment.type != kLoadSegment || segment.memorySize == 0) continue;
    if (!copySegment(image, segment, delta, memory)) return false;
  }
  return true;
}

}  // namespace

// The image's length in EE memory is not given, so it is found by reading. The header tells where
// the tables end, and the tables tell where the payloads end.
bool readIrxImageFromEe(IopHost& host, uint32_t address, std::vector<uint8_t>& out) {
  out.assign(kElfHeaderSize, 0);
  if (!host.readEeMemory(address, out.data(), out.size()) || !isMipsElfHeader(out)) return false;
  uint64_t needed = std::max({uint64_t{kElfHeaderSize}, programHeaders(out).end(), sectionHeaders(out).end()});
  // The first pass reads far enough for the tables, the second for the payloads. With one program
  // header ending at byte 84 and its payload at 0x80 to 0x1080, the first pass reads 84 bytes and
  // the second 4224. An image still asking for more after that is refused.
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
  // Empty files and those above the limit are refused before the buffer is sized.
  bool ok = host.hostFileSize(handle, &size) && size >= 1 && size <= kIrxImageLimit;
  if (ok) {
    out.resize(size);
    size_t got = 0;
    ok = host.readHostFile(handle, 0, out.data(), out.size(), &got) && got == size;
  }
  // Reached after success and failure alike once the file is open, so the handle is closed either
  // way. A short read counts as failure and leaves out empty.
  host.closeHostFile(handle);
  if (!ok) out.clear();
  return ok;
}

IrxLoadResult loadIrxImage(std::span<const uint8_t> image, IopMemory& memory, uint32_t loadCursor,
                           std::span<const IrxImageRange> placedModules) {
  IrxLoadResult result;
  result.nextLoadAddress = loadCursor;
  // A result starts as badImage, which is what an image too short for a header reports; notMipsElf
  // is kept for a full header of the wrong kind.
  if (image.size() < kElfHeaderSize) return result;
  if (!isMipsElfHeader(image)) {
    result.status = IrxLoadStatus::notMipsElf;
    return result;
  }
  const std::vector<Segment> segments = readSegments(image);
  const std::vector<IrxSection> sections = readIrxSections(image);
  const ImageSpan span = imageSpan(segments, sections);
  Layout layout;
  uint64_t base = span.low;
  uint32_t reservedBlock = 0;
  if (read16(image, 16) == kExecutable) {
    // An executable is laid out at its own low address, so delta is 0 below and its addresses stay
    // unchanged.
    layout = layOut(span, sections, base);
    const std::optional<uint32_t> block =
        reserveFixedRange(memory, span.low, layout.size, loadCursor, placedModules);
    if (!block) {
      result.status = IrxLoadStatus::fixedRangeTaken;
      result.base = static_cast<uint32_t>(span.low);
      result.size = layout.size;
      return result;
    }
    reservedBlock = *block;
  } else {
    const std::optional<uint64_t> place = findArenaPlace(span, sections, loadCursor, placedModules, layout);
    if (!place) {
      result.status = IrxLoadStatus::arenaExhausted;
      return result;
    }
    base = *place;
    result.nextLoadAddress = static_cast<uint32_t>(base + layout.size);
  }
  // May wrap when the base is below the image's low address; later 32-bit additions wrap back.
  const auto delta = static_cast<uint32_t>(base - span.low);
  if (!copyImage(image, segments, span, layout.sections, delta, memory)) {
    // A refused executable gives its range back; a relocatable image's space
    // stays behind the cursor.
    if (reservedBlock != 0) memory.free(reservedBlock);
    return result;
  }
  const IrxImageRange placed{static_cast<uint32_t>(base), static_cast<uint32_t>(layout.size)};
  // Must run after the copy, because it changes words in RAM, and with layout.sections, whose
  // missing addresses are filled in. Unsupported or outside entries are reported in the result but
  // do not fail the load.
  const IrxRelocationOutcome relocations =
      applyIrxRelocations(image, layout.sections, delta, placed, irxImageKind(read16(image, 16)), memory);
  result.relocationsOk = relocations.typesSupported;
  result.relocationsOutsideImage = relocations.outsideImage;
  result.firstOutsideTarget = relocations.firstOutsideTarget;
  findEntryAndGp(image, segments, layout.sections, delta, result);
  result.status = IrxLoadStatus::loaded;
  result.base = static_cast<uint32_t>(base);
  result.size = layout.size;
  return result;
}

}  // namespace zuno::iop
