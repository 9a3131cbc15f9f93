#pragma once
// How IOP modules reach each other's functions. Import stubs: which library
// and export a "jr ra; addiu zero, zero, n" pair stands for, found through its
// import table's header and kept in a cache that memory's code generation and
// the registry's own generation validate. Export tables: the libraries guest
// modules registered, with loadcore's calls on them.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "iop/iop_cpu_state.h"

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
// A library name of a table header: up to eight bytes, ending at a zero byte.
std::string readLibraryName(IopMemory& memory, uint32_t address);

struct IopImportRef {
  std::string_view name;  // valid until the next resolution
  uint16_t exportNumber = 0;
  uint16_t version = 0;
  IopLibraryId library = IopLibraryId::none;
};

inline constexpr uint32_t kImportStubReturn = 0x03E00008;  // jr ra
inline constexpr uint32_t kImportStubExportMask = 0xFFFF0000;
inline constexpr uint32_t kImportStubExport = 0x24000000;  // addiu zero, zero, n

// A version key with this bit asks for the same major version.
inline constexpr uint32_t kMatchMajorVersion = 0x10000;

struct IopLibraryEntry {
  uint32_t tableAddress = 0;
  uint16_t version = 0;
  std::string name;
  std::vector<uint32_t> functions;
};

class IopLibraryRegistry {
 public:
  explicit IopLibraryRegistry(IopMemory& memory) : memory(memory) {}

  // False when no import table leads to the stub: it is then ordinary code.
  bool resolveImportStub(uint32_t stubAddress, uint32_t secondWord, IopImportRef& out);

  // An export table in IOP memory, replacing one registered at the address.
  bool registerLibrary(uint32_t tableAddress);
  bool releaseLibrary(uint32_t tableAddress);
  // The highest version of the name in any case, the lowest table among
  // equals; with matchMajor only the requested major version counts.
  const IopLibraryEntry* findLibrary(std::string_view name, uint16_t version, bool matchMajor) const;
  uint32_t queryLibraryTable(std::string_view name, uint32_t versionKey) const;
  // The guest function behind an export, or 0.
  uint32_t lookupExport(std::string_view name, uint16_t exportNumber, uint32_t versionKey) const;
  // Replaces bits 1 and 2 of the table's mode field; 0 or an IOP error.
  int32_t setLibraryMode(uint32_t tableAddress, uint32_t mode);

  void reset();
  void saveState(std::vector<uint8_t>& out) const;
  // Replaces the libraries only when the whole record reads.
  bool loadState(const uint8_t* data, size_t size, size_t& cursor);

  const std::map<uint32_t, IopLibraryEntry>& libraries() const { return entries; }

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

  void emptyCache();

  IopMemory& memory;
  std::map<uint32_t, IopLibraryEntry> entries;  // by masked table address
  std::array<CacheEntry, 2048> importCache{};
  uint64_t generation = 1;
};

// loadcore's exports on the registry.
class IopLoadcoreModule {
 public:
  IopLoadcoreModule(IopMemory& memory, IopLibraryRegistry& registry) : memory(memory), registry(registry) {}
  bool call(uint16_t exportNumber, IopCpuState& cpu);

 private:
  IopMemory& memory;
  IopLibraryRegistry& registry;
};

}  // namespace zuno::iop
