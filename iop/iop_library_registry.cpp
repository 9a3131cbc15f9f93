/*
 * Answers two questions about IOP libraries: which library and export an import stub names, and
 * which guest function a registered export table offers. Stub resolution walks backwards through
 * IOP memory to the import table's header and keeps the answer in a cache slot, checked against
 * two generation counters. Registration copies an export table into a map keyed by masked table
 * address, and queries search that copy by name and version. reset and a successful loadState
 * replace the map and empty the cache; saved records hold the map alone.
 */
#include "iop/iop_library_registry.h"

#include <string>

#include "common/ascii_text.h"
#include "iop/iop_record_io.h"

namespace zuno::iop {
namespace {

constexpr uint32_t kImportTableMagic = 0x41E00000;
constexpr uint32_t kExportTableMagic = 0x41C00000;
constexpr uint32_t kImportHeaderSize = 20;
constexpr uint32_t kExportHeaderSize = 20;
constexpr uint32_t kLibraryNameSize = 8;
// The header lies at most just under 64 KiB before the stub.
constexpr uint32_t kSearchWindow = 0xFFEC;
// Both limits end at 0x200000: a 20-byte header fits after 0x1FFFEC, and the mode field, ending at
// byte 12, after 0x1FFFF4.
constexpr uint32_t kHighestExportTable = 0x1FFFEC;
constexpr uint32_t kHighestModeTable = 0x1FFFF4;
constexpr size_t kMaximumFunctions = 1024;
constexpr uint16_t kModeBits = 0x0006;
constexpr int32_t kErrorNoLibrary = -213;
constexpr int32_t kErrorNullTable = -214;

constexpr uint32_t kRecordVersion = 1;
constexpr size_t kMaximumSavedLibraries = 4096;
constexpr size_t kMaximumSavedName = 256;
constexpr size_t kMaximumSavedFunctions = 4096;

// The order mirrors IopLibraryId, since index i becomes id i + 1: loadcore at index 2 gives 3.
// Entries stay lower case, as only the searched name is lowered.
constexpr std::string_view kLibraryNames[] = {"sysmem",  "cdvdman", "loadcore", "thbase", "thsemap", "thevent",
                                              "sifcmd",  "intrman", "secrman",  "modload", "ioman",  "sifman",
                                              "vblank",  "timrman", "dmacman",  "stdio",   "sysclib", "heaplib"};

// Bits 2 to 12 pick one of 2048 slots, so stubs 0x2000 apart share one: 0x10344 and 0x12344 both
// use 0xD1.
size_t cacheIndex(uint32_t stubAddress) { return stubAddress >> 2 & 0x7FF; }

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && toLowerAscii(std::string(a)) == toLowerAscii(std::string(b));
}

uint16_t major(uint16_t version) { return version >> 8; }

// Serves writer and reader alike, which keeps their field order the same. The count is checked
// against its limit before the resize sizes the vector by it.
template <typename Io>
bool transferEntry(Io& io, uint32_t& key, IopLibraryEntry& entry) {
  uint32_t count = static_cast<uint32_t>(entry.functions.size());
  if (!io.field(key) || !io.field(entry.tableAddress) || !io.field(entry.version) ||
      !io.text(entry.name, kMaximumSavedName) || !io.count(count, kMaximumSavedFunctions)) {
    return false;
  }
  entry.functions.resize(count);
  for (uint32_t& function : entry.functions) {
    if (!io.field(function)) return false;
  }
  return true;
}

}  // namespace

// Up to eight bytes, ending at the first zero byte.
std::string readLibraryName(IopMemory& memory, uint32_t address) {
  std::string name;
  for (uint32_t i = 0; i < kLibraryNameSize; ++i) {
    const char byte = static_cast<char>(memory.read8(address + i));
    if (byte == 0) break;
    name.push_back(byte);
  }
  return name;
}

IopLibraryId libraryIdForName(std::string_view name) {
  const std::string lowered = toLowerAscii(std::string(name));
  for (size_t i = 0; i < std::size(kLibraryNames); ++i) {
    if (lowered == kLibraryNames[i]) return static_cast<IopLibraryId>(i + 1);
  }
  return IopLibraryId::other;
}

// Tries word-aligned addresses from the stub downwards as the table's first stub, looking for the
// magic 20 bytes before each. A stub at 0x1024 with a header at 0x1000 gives 0x1014: the distance
// 0x10 is a multiple of 8, and the pairs at 0x1014, 0x101C and 0x1024 must each hold a nonzero
// word.
uint32_t IopLibraryRegistry::findFirstStub(uint32_t stubAddress) {
  // Either branch gives at least 20, so first - 20 cannot wrap; a stub below 20 skips the loop and
  // yields 0.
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
    // A failed search leaves the slot alone and is not remembered, so the next call searches
    // again.
    if (first == 0) return false;
    const uint32_t header = first - kImportHeaderSize;
    memory.markCodeRange(header, address + 8);
    const std::string name = readLibraryName(memory, header + 12);
    // Read after markCodeRange, so that a generation change made by the marking would not leave
    // this entry stale at once.
    entry.memoryGeneration = memory.codeGeneration();
    entry.registryGeneration = generation;
    entry.stubAddress = address;
    entry.secondWord = secondWord;
    entry.exportNumber = static_cast<uint16_t>(secondWord);
    entry.version = memory.read16(header + 8);
    entry.nameLength = static_cast<uint8_t>(name.copy(entry.name, sizeof entry.name));
    entry.library = libraryIdForName(name);
  }
  out.name = std::string_view(entry.name, entry.nameLength);
  out.exportNumber = entry.exportNumber;
  out.version = entry.version;
  out.library = entry.library;
  return true;
}

bool IopLibraryRegistry::registerLibrary(uint32_t tableAddress) {
  const uint32_t table = tableAddress & kIopPhysicalMask;
  if (table > kHighestExportTable || memory.read32(table) != kExportTableMagic) return false;
  IopLibraryEntry entry{table, memory.read16(table + 8), readLibraryName(memory, table + 12), {}};
  // A zero word or the end of RAM ends the list. 1024 functions and then a zero are accepted; one
  // more function rejects the table, and an earlier registration here survives because the map is
  // written last.
  for (uint32_t slot = table + kExportHeaderSize; slot + 4 <= kIopRamSize; slot += 4) {
    const uint32_t function = memory.read32(slot);
    if (function == 0) break;
    if (entry.functions.size() == kMaximumFunctions) return false;
    entry.functions.push_back(function);
  }
  entries[table] = std::move(entry);
  return true;
}

bool IopLibraryRegistry::releaseLibrary(uint32_t tableAddress) {
  return entries.erase(tableAddress & kIopPhysicalMask) != 0;
}

// The map runs in ascending table address, so the strict comparison keeps the lowest table among
// equal versions. The pointer refers into the map and ends with its entry.
const IopLibraryEntry* IopLibraryRegistry::findLibrary(std::string_view name, uint16_t version,
                                                       bool matchMajor) const {
  const IopLibraryEntry* best = nullptr;
  for (const auto& [table, entry] : entries) {
    if (!sameName(entry.name, name) || (matchMajor && major(entry.version) != major(version))) continue;
    if (best == nullptr || entry.version > best->version) best = &entry;
  }
  return best;
}

uint32_t IopLibraryRegistry::queryLibraryTable(std::string_view name, uint32_t versionKey) const {
  const IopLibraryEntry* entry =
      findLibrary(name, static_cast<uint16_t>(versionKey), (versionKey & kMatchMajorVersion) != 0);
  return entry == nullptr ? 0 : entry->tableAddress;
}

// The key's low 16 bits are the version and bit 16 asks for a major match: 0x10102 accepts 0x01xx
// versions, 0x0102 accepts every version.
uint32_t IopLibraryRegistry::lookupExport(std::string_view name, uint16_t exportNumber, uint32_t versionKey) const {
  const IopLibraryEntry* entry =
      findLibrary(name, static_cast<uint16_t>(versionKey), (versionKey & kMatchMajorVersion) != 0);
  if (entry == nullptr || exportNumber >= entry->functions.size()) return 0;
  return entry->functions[exportNumber];
}

int32_t IopLibraryRegistry::setLibraryMode(uint32_t tableAddress, uint32_t mode) {
  if (tableAddress == 0) return kErrorNullTable;
  const uint32_t table = tableAddress & kIopPhysicalMask;
  if (table > kHighestModeTable) return kErrorNoLibrary;
  if (!entries.contains(table) && memory.read32(table) != kExportTableMagic) return kErrorNoLibrary;
  const uint16_t field = memory.read16(table + 10);
  // Field 0x0009 with mode 3 becomes 0x000B: only bits 1 and 2 come from mode.
  memory.write16(table + 10, static_cast<uint16_t>((field & ~kModeBits) | (mode & kModeBits)));
  return 0;
}

void IopLibraryRegistry::emptyCache() {
  importCache.fill(CacheEntry{});
  ++generation;
}

void IopLibraryRegistry::reset() {
  entries.clear();
  emptyCache();
}

void IopLibraryRegistry::saveState(std::vector<uint8_t>& out) const {
  IopRecordWriter io(out);
  io.field(kRecordVersion);
  io.field(static_cast<uint32_t>(entries.size()));
  for (const auto& [table, entry] : entries) {
    uint32_t key = table;
    IopLibraryEntry copy = entry;
    transferEntry(io, key, copy);
  }
}

bool IopLibraryRegistry::loadState(const uint8_t* data, size_t size, size_t& cursor) {
  IopRecordReader io(data, size, cursor);
  uint32_t version = 0;
  uint32_t count = 0;
  if (!io.field(version) || version != kRecordVersion || !io.count(count, kMaximumSavedLibraries)) return false;
  // Entries collect in a separate map, so a failed read leaves the registered libraries and the
  // cache as they were. A repeated key keeps its first entry.
  std::map<uint32_t, IopLibraryEntry> loaded;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t key = 0;
    IopLibraryEntry entry;
    if (!transferEntry(io, key, entry)) return false;
    loaded.emplace(key, std::move(entry));
  }
  entries.swap(loaded);
  emptyCache();
  cursor = io.position();
  return true;
}

}  // namespace zuno::iop
