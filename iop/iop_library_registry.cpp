#include "iop/iop_library_registry.h"

#include <string>

#include "common/ascii_text.h"

namespace zuno::iop {
namespace {

constexpr uint32_t kImportTableMagic = 0x41E00000;
constexpr uint32_t kImportHeaderSize = 20;
// The header lies at most just under 64 KiB before the stub.
constexpr uint32_t kSearchWindow = 0xFFEC;

constexpr std::string_view kLibraryNames[] = {"sysmem",  "cdvdman", "loadcore", "thbase", "thsemap", "thevent",
                                              "sifcmd",  "intrman", "secrman",  "modload", "ioman",  "sifman",
                                              "vblank",  "timrman", "dmacman",  "stdio",   "sysclib", "heaplib"};

size_t cacheIndex(uint32_t stubAddress) { return stubAddress >> 2 & 0x7FF; }

}  // namespace

IopLibraryId libraryIdForName(std::string_view name) {
  const std::string lowered = toLowerAscii(std::string(name));
  for (size_t i = 0; i < std::size(kLibraryNames); ++i) {
    if (lowered == kLibraryNames[i]) return static_cast<IopLibraryId>(i + 1);
  }
  return IopLibraryId::other;
}

uint32_t IopLibraryRegistry::findFirstStub(uint32_t stubAddress) {
  const uint32_t limit = stubAddress <= 0x10000 ? kImportHeaderSize : stubAddress - kSearchWindow;
  for (uint32_t first = stubAddress & ~3u; first >= limit; first -= 4) {
    if (memory.read32(first - kImportHeaderSize) != kImportTableMagic) continue;
    if ((stubAddress - first) % 8 != 0) continue;
    bool reachesStub = true;
    for (uint32_t stub = first; stub <= stubAddress && reachesStub; stub += 8) {
      reachesStub = stub + 8 <= kIopRamSize && (memory.read32(stub) != 0 || memory.read32(stub + 4) != 0);
    }
    if (reachesStub) return first;
  }
  return 0;
}

bool IopLibraryRegistry::resolveImportStub(uint32_t stubAddress, uint32_t secondWord, IopImportRef& out) {
  const uint32_t address = stubAddress & kIopPhysicalMask;
  CacheEntry& entry = importCache[cacheIndex(address)];
  const bool hit = entry.stubAddress == address && entry.memoryGeneration == memory.codeGeneration() &&
                   entry.registryGeneration == generation && entry.secondWord == secondWord;
  if (!hit) {
    const uint32_t first = findFirstStub(address);
    if (first == 0) return false;
    const uint32_t header = first - kImportHeaderSize;
    memory.markCodeRange(header, address + 8);
    entry.memoryGeneration = memory.codeGeneration();
    entry.registryGeneration = generation;
    entry.stubAddress = address;
    entry.secondWord = secondWord;
    entry.exportNumber = static_cast<uint16_t>(secondWord);
    entry.version = memory.read16(header + 8);
    entry.nameLength = 0;
    for (uint32_t i = 0; i < sizeof entry.name; ++i) {
      entry.name[i] = static_cast<char>(memory.read8(header + 12 + i));
      if (entry.name[i] == 0 && entry.nameLength == 0) entry.nameLength = static_cast<uint8_t>(i + 1);
    }
    entry.nameLength = entry.nameLength == 0 ? sizeof entry.name : entry.nameLength - 1;
    entry.library = libraryIdForName(std::string_view(entry.name, entry.nameLength));
  }
  out.name = std::string_view(entry.name, entry.nameLength);
  out.exportNumber = entry.exportNumber;
  out.version = entry.version;
  out.library = entry.library;
  return true;
}

void IopLibraryRegistry::reset() {
  importCache.fill(CacheEntry{});
  ++generation;
}

}  // namespace zuno::iop
