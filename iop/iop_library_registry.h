#pragma once
// Import stubs: which library and export a "jr ra; addiu zero, zero, n" pair
// stands for, found through its import table's header and kept in a cache
// that memory's code generation and the registry's own generation validate.

#include <array>
#include <cstdint>
#include <string_view>

#include "iop/iop_memory.h"

namespace zuno::iop {

enum class IopLibraryId : uint8_t {
  none = 0,
  sysmem = 1,
  cdvdman = 2,
  loadcore = 3,
  thbase = 4,
  thsemap = 5,
  thevent = 6,
  sifcmd = 7,
  intrman = 8,
  secrman = 9,
  modload = 10,
  ioman = 11,
  sifman = 12,
  vblank = 13,
  timrman = 14,
  dmacman = 15,
  stdio = 16,
  sysclib = 17,
  heaplib = 18,
  other = 19,
};

// Any letter case, exact length; other for names not listed.
IopLibraryId libraryIdForName(std::string_view name);

struct IopImportRef {
  std::string_view name;  // valid until the next resolution
  uint16_t exportNumber = 0;
  uint16_t version = 0;
  IopLibraryId library = IopLibraryId::none;
};

inline constexpr uint32_t kImportStubReturn = 0x03E00008;  // jr ra
inline constexpr uint32_t kImportStubExportMask = 0xFFFF0000;
inline constexpr uint32_t kImportStubExport = 0x24000000;  // addiu zero, zero, n

class IopLibraryRegistry {
 public:
  explicit IopLibraryRegistry(IopMemory& memory) : memory(memory) {}

  // False when no import table leads to the stub: it is then ordinary code.
  bool resolveImportStub(uint32_t stubAddress, uint32_t secondWord, IopImportRef& out);
  void reset();

 private:
  struct CacheEntry {
    uint64_t memoryGeneration = 0;
    uint64_t registryGeneration = 0;
    uint32_t stubAddress = 0xFFFFFFFF;
    uint32_t secondWord = 0;
    uint16_t exportNumber = 0;
    uint16_t version = 0;
    IopLibraryId library = IopLibraryId::none;
    uint8_t nameLength = 0;
    char name[8] = {};
  };

  // The first stub of the table that holds the stub, or 0.
  uint32_t findFirstStub(uint32_t stubAddress);

  IopMemory& memory;
  std::array<CacheEntry, 2048> importCache{};
  uint64_t generation = 1;
};

}  // namespace zuno::iop
