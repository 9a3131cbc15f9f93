#pragma once
// Section headers of a module image and the relocations that move it to
// where it was placed in IOP RAM.

#include <cstdint>
#include <span>
#include <vector>

#include "iop/iop_memory.h"

namespace zuno::iop {

struct IrxSection {
  uint32_t type;
  uint32_t flags;
  uint32_t address;
  uint32_t offset;
  uint32_t size;
  uint32_t link;
  uint32_t info;
  uint32_t addressAlign;
  uint32_t entrySize;
};

// Empty unless the whole table lies inside the image.
std::vector<IrxSection> readIrxSections(std::span<const uint8_t> image);

// Allocated and not empty: a section the image places in IOP RAM.
bool isLoadedSection(const IrxSection& section);

// Where a relocation's symbol value comes from: an IOP module's symbols are
// its base, a relocatable object's symbols lie in their sections as placed,
// and any other image's symbols move by the placement delta.
enum class IrxImageKind : uint8_t { linked, relocatableObject, iopModule };
IrxImageKind irxImageKind(uint16_t elfType);

// Where an image lies in IOP RAM.
struct IrxImageRange {
  uint32_t base = 0;
  uint32_t size = 0;
};

struct IrxRelocationOutcome {
  bool typesSupported = true;  // false: an entry had an unsupported type
  uint32_t outsideImage = 0;   // entries whose word lies outside the image
  uint64_t firstOutsideTarget = 0;
};

// Patches the placed image. Only the relocations of loaded sections apply:
// the others (debug information) name no word in IOP RAM. An entry of an
// unsupported type, or one whose word lies outside the image's own range, is
// left alone: a module must not reach into the memory of another module or
// of the heap.
IrxRelocationOutcome applyIrxRelocations(std::span<const uint8_t> image, const std::vector<IrxSection>& sections,
                                         uint32_t delta, IrxImageRange placed, IrxImageKind kind, IopMemory& memory);

}  // namespace zuno::iop
