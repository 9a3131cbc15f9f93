/*
 * Reads section headers and patches a copied module's words in IOP RAM for the place it was given.
 * applyIrxRelocations picks the relocation sections whose target is loaded and passes them, in
 * table order, to one Relocator. For each entry that class works out the word to patch and the
 * symbol's placed value, then changes the word by relocation type. High halves wait in shared
 * state until a low half with the same symbol arrives, so the order of entries matters and one
 * Relocator must serve the whole image.
 */
#include "iop/irx_relocation.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace zuno::iop {
namespace {

constexpr uint32_t kSymbolTable = 2;
constexpr uint32_t kSectionAllocated = 2;
constexpr uint32_t kRelocationsWithAddend = 4;
constexpr uint32_t kRelocations = 9;
constexpr uint64_t kSectionHeaderSize = 40;
constexpr uint32_t kSymbolSize = 16;

enum RelocationType : uint32_t { none = 0, mips16 = 1, mips32 = 2, rel32 = 3, mips26 = 4, hi16 = 5, lo16 = 6 };

uint32_t read32(std::span<const uint8_t> bytes, uint64_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

uint16_t read16(std::span<const uint8_t> bytes, uint64_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// The sum is 64 bits wide, so a large offset plus size cannot wrap round and pass.
bool inside(const IrxSection& section, uint64_t imageSize) {
  return uint64_t{section.offset} + section.size <= imageSize;
}

struct Symbol {
  uint32_t value;
  uint16_t sectionIndex;
};

// The symbols a relocation section names, read from the image on demand.
class SymbolTable {
 public:
  // A bad link, a wrong type or a table outside the image leaves count at 0. Lookups then fail the
  // size() test and the entry uses its default symbol value.
  SymbolTable(std::span<const uint8_t> image, const std::vector<IrxSection>& sections,
              const IrxSection& relocations) {
    if (relocations.link >= sections.size()) return;
    const IrxSection& table = sections[relocations.link];
    if (table.type != kSymbolTable || table.entrySize < kSymbolSize || !inside(table, image.size())) return;
    entries = image.subspan(table.offset, table.size);
    entrySize = table.entrySize;
    count = table.size / table.entrySize;
  }

  uint64_t size() const { return count; }
  // The index must be below size(). The value is at byte 4 and the section index at byte 14 of an
  // entry.
  Symbol operator[](uint64_t index) const {
    const uint64_t entry = index * entrySize;
    return {read32(entries, entry + 4), read16(entries, entry + 14)};
  }

 private:
  std::span<const uint8_t> entries;
  uint64_t entrySize = 0;
  uint64_t count = 0;
};

// A high half that cannot be patched yet, since its carry depends on the low half still to come.
struct PendingHigh {
  uint32_t address;
  uint32_t symbolValue;
};

class Relocator {
 public:
  Relocator(IopMemory& memory, uint32_t delta, IrxImageRange placed, IrxImageKind kind)
      : memory(memory),
        delta(delta),
        base(placed.base),
        imageEnd(uint64_t{placed.base} + placed.size),
        kind(kind),
        iopRelocatable(kind == IrxImageKind::iopModule) {}

  // relocations.info must be a valid section index; relocatesLoadedSection checks that before the
  // call.
  void applySection(std::span<const uint8_t> image, const std::vector<IrxSection>& sections,
                    const IrxSection& relocations) {
    const bool withAddend = relocations.type == kRelocationsWithAddend;
    // A stated size that is too small, even 0, is raised to the real entry size, so the division
    // below is sound: 24 bytes of plain entries with size 0 give 3 entries.
    const uint32_t entrySize = std::max<uint32_t>(relocations.entrySize, withAddend ? 12 : 8);
    if (!inside(relocations, image.size()) || relocations.size < entrySize) return;
    const SymbolTable symbols(image, sections, relocations);
    const IrxSection& target = sections[relocations.info];
    for (uint64_t i = 0; i < relocations.size / entrySize; ++i) {
      const uint64_t entry = relocations.offset + i * entrySize;
      const uint32_t info = read32(image, entry + 4);
      // The low 8 bits are the type and the rest the symbol: 0x506 is type 6 for symbol 5.
      const uint32_t symbolIndex = info >> 8;
      // In an iopModule, symbol 0 stands for the image base; in other kinds it is looked up like
      // the rest, and an index without a symbol counts as 0.
      uint32_t symbolValue = iopRelocatable ? base : 0;
      if (symbolIndex < symbols.size() && (!iopRelocatable || symbolIndex != 0)) {
        symbolValue = placedValue(symbols[symbolIndex], sections);
      }
      const uint64_t offset = read32(image, entry);
      // An iopModule's offsets count from the image base, others from their target section. Offset
      // 8 in a section with address 0x124 and delta 0x10000 patches 0x1012C.
      const uint64_t patched = iopRelocatable ? offset + base : offset + target.address + delta;
      const std::optional<uint32_t> addend =
          withAddend ? std::optional<uint32_t>(read32(image, entry + 8)) : std::nullopt;
      apply(info & 0xFF, patched, symbolValue, symbolIndex, addend);
    }
  }

  IrxRelocationOutcome outcome;

 private:
  // An undefined symbol keeps its value. In a relocatableObject the value is an offset in its
  // section, so 0x10 in a section at 0x124 with delta 0x10000 becomes 0x10134; in other kinds it
  // is already an address and only moves by delta.
  uint32_t placedValue(const Symbol& symbol, const std::vector<IrxSection>& sections) const {
    if (symbol.sectionIndex == 0) return symbol.value;
    if (kind != IrxImageKind::relocatableObject) return symbol.value + delta;
    // Special indices (absolute, common) name no section.
    if (symbol.sectionIndex >= sections.size()) return symbol.value;
    return symbol.value + sections[symbol.sectionIndex].address + delta;
  }

  void apply(uint32_t type, uint64_t patched, uint32_t symbolValue, uint32_t symbolIndex,
             std::optional<uint32_t> addend) {
    if (type == none) return;
    // The whole word must lie in the image, so a bad entry cannot change another module. Such
    // entries are counted, and only the first address is kept.
    if (patched < base || patched + 4 > imageEnd) {
      if (outcome.outsideImage++ == 0) outcome.firstOutsideTarget = patched;
      return;
    }
    const auto address = static_cast<uint32_t>(patched);
    uint32_t word = readWord(address);
    // Without an explicit addend, the word in RAM holds it.
    const uint32_t value = addend.value_or(word);
    switch (type) {
      case mips16:
        word = (word & 0xFFFF0000u) | ((symbolValue + value) & 0xFFFFu);
        break;
      case mips32:
      case rel32:
        word = symbolValue + value;
        break;
      case mips26:
        // The field holds a word address, and the top six bits are the opcode. With symbol value
        // 0x10000, 0x0C000010 becomes 0x0C004010, which now reaches 0x10040.
        word = (word & 0xFC000000u) | (((word & 0x03FFFFFFu) + symbolValue / 4) & 0x03FFFFFFu);
        break;
      case hi16:
        pendingHighs[symbolIndex].push_back({address, symbolValue});
        return;
      case lo16:
        // Has to come before the low half is patched: the carry is worked out from the original
        // immediate, and the patched one would count the symbol twice.
        resolveHighs(symbolIndex, word);
        word = (word & 0xFFFF0000u) | ((word + symbolValue) & 0xFFFFu);
        break;
      default:
        outcome.typesSupported = false;
        return;
    }
    writeWord(address, word);
  }

  // A HI16 carries the part of S + the low immediate above bit 15, rounded.
  void resolveHighs(uint32_t symbolIndex, uint32_t lowWord) {
    const auto pending = pendingHighs.find(symbolIndex);
    if (pending == pendingHighs.end()) return;
    // The processor sign-extends the low immediate, so the sum must treat it as signed too.
    const auto low = static_cast<int32_t>(static_cast<int16_t>(lowWord & 0xFFFFu));
    for (const PendingHigh& high : pending->second) {
      uint32_t highWord = readWord(high.address);
      // Adding 0x8000 makes up for a low half that will read as negative. For symbol value 0x18000
      // and zero immediates, full is 0x20000 and the high half 2; the low half 0x8000 then
      // subtracts 0x8000, giving 0x18000.
      const uint32_t full = ((highWord & 0xFFFFu) << 16) + high.symbolValue + static_cast<uint32_t>(low) + 0x8000u;
      highWord = (highWord & 0xFFFF0000u) | ((full >> 16) & 0xFFFFu);
      writeWord(high.address, highWord);
    }
    // Further low halves for this symbol must not patch the same high halves again, which would
    // add the symbol value twice.
    pendingHighs.erase(pending);
  }

  uint32_t readWord(uint32_t address) const {
    uint8_t bytes[4] = {};
    memory.readBlock(address, bytes, 4);
    return read32(bytes, 0);
  }

  void writeWord(uint32_t address, uint32_t word) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                              static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
    memory.writeBlock(address, bytes, 4);
  }

  IopMemory& memory;
  uint32_t delta;
  uint32_t base;
  uint64_t imageEnd;
  IrxImageKind kind;
  bool iopRelocatable;
  // By symbol index, in the order met; lives across relocation sections.
  std::unordered_map<uint32_t, std::vector<PendingHigh>> pendingHighs;
};

// A section that is not loaded (debug information) has no place in IOP RAM:
// the words its entries name would land on the module's own code.
bool relocatesLoadedSection(const IrxSection& relocations, const std::vector<IrxSection>& sections) {
  return relocations.info < sections.size() && isLoadedSection(sections[relocations.info]);
}

}  // namespace

// Returns nothing when the table is missing or reaches past the image. Otherwise each header is
// kept, even empty ones, so that link, info and symbol section indices can be used directly on the
// list.
std::vector<IrxSection> readIrxSections(std::span<const uint8_t> image) {
  std::vector<IrxSection> sections;
  if (image.size() < 52) return sections;
  const uint64_t offset = read32(image, 32);
  const uint64_t entrySize = read16(image, 46);
  const uint64_t count = read16(image, 48);
  if (count == 0 || entrySize < kSectionHeaderSize || offset + entrySize * count > image.size()) return sections;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t entry = offset + i * entrySize;
    sections.push_back({read32(image, entry + 4), read32(image, entry + 8), read32(image, entry + 12),
                        read32(image, entry + 16), read32(image, entry + 20), read32(image, entry + 24),
                        read32(image, entry + 28), read32(image, entry + 32), read32(image, entry + 36)});
  }
  return sections;
}

// The loader and the relocations share this test, so a section is patched only if it also takes
// part in placement.
bool isLoadedSection(const IrxSection& section) {
  return (section.flags & kSectionAllocated) != 0 && section.size != 0;
}

// Decides how offsets and symbol values are read. Types other than those named, executables among
// them, count as linked.
IrxImageKind irxImageKind(uint16_t elfType) {
  switch (elfType) {
    case 1:
      return IrxImageKind::relocatableObject;
    case 0xFF80:
    case 0xFF81:
      return IrxImageKind::iopModule;
    default:
      return IrxImageKind::linked;
  }
}

IrxRelocationOutcome applyIrxRelocations(std::span<const uint8_t> image, const std::vector<IrxSection>& sections,
                                         uint32_t delta, IrxImageRange placed, IrxImageKind kind, IopMemory& memory) {
  Relocator relocator(memory, delta, placed, kind);
  for (const IrxSection& section : sections) {
    if (section.type != kRelocations && section.type != kRelocationsWithAddend) continue;
    if (!relocatesLoadedSection(section, sections)) continue;
    relocator.applySection(image, sections, section);
  }
  return relocator.outcome;
}

}  // namespace zuno::iop
