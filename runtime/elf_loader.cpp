// Loading the boot ELF. The code of the ELF already exists as generated
// functions; loading provides its bytes in guest memory and the starting state.

#include "runtime/elf_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/env_flags.h"
#include "common/host_paths.h"
#include "platform/platform.h"
#include "runtime/ps2_runtime.h"

namespace fs = std::filesystem;

namespace {

// A shorter file is refused before parsing, so checkHeader can read its fixed offsets without
// bounds checks.
constexpr size_t kElfHeaderSize = 52;
// Smallest table entry accepted. Larger entries are stepped over by their stated size, but only
// these first 32 bytes are read.
constexpr uint16_t kProgramHeaderSize = 32;
constexpr uint32_t kLoadSegment = 1;
constexpr uint32_t kExecutableFlag = 1;
// Floor for ramEnd: an ELF that loads only into the scratchpad still gets a heap start computed
// from 1 MiB.
constexpr uint32_t kFirstLoadAddress = 0x100000;

struct ElfHeader {
  uint32_t entry;
  uint32_t programHeaderOffset;
  uint16_t programHeaderEntrySize;
  uint16_t programHeaderCount;
};

struct ProgramHeader {
  uint32_t type;
  uint32_t offset;
  uint32_t virtualAddress;
  uint32_t fileSize;
  uint32_t memorySize;
  uint32_t flags;
};

// One loadable segment after every check, with its place in guest memory.
struct PlacedSegment {
  // Position in the program-header table, not in the placed list, so messages name the right entry
  // when others were skipped.
  size_t index;
  ProgramHeader header;
  // Points into the runtime's own memory; nothing here frees it.
  uint8_t* destination;
  bool inScratchpad;
  uint32_t offset;  // inside its region
};

uint16_t read16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// Each byte is widened before shifting, because a top byte of 0x80 or more shifted as an int would
// reach the sign bit.
uint32_t read32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Sixteen digits and the terminator fit in the buffer. Callers add the 0x prefix.
std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

// The checks of the file header, in the order their messages are given.
std::optional<ElfHeader> checkHeader(const uint8_t* bytes, uint64_t fileSize, std::string& why) {
  if (bytes[0] != 0x7F || bytes[1] != 'E' || bytes[2] != 'L' || bytes[3] != 'F') {
    why = "Invalid ELF magic number";
    return std::nullopt;
  }
  // Byte 4 is the class (1 is 32-bit) and byte 5 the byte order (1 is little-endian). This comes
  // before any read16 or read32, which assume that order.
  if (bytes[4] != 1 || bytes[5] != 1) {
    why = "Unsupported ELF format (expected 32-bit little-endian).";
    return std::nullopt;
  }
  // Machine 8 is MIPS and type 2 is a fixed-address executable, so relocatable and shared objects
  // are refused too.
  if (read16(bytes + 18) != 8 || read16(bytes + 16) != 2) {
    why = "Not a MIPS executable ELF file";
    return std::nullopt;
  }
  const ElfHeader header{read32(bytes + 24), read32(bytes + 28), read16(bytes + 42), read16(bytes + 44)};
  // The entry size matters only when there are entries. A header with none passes here and is
  // refused by placeSegments for having nothing to load.
  if (header.programHeaderCount != 0 && header.programHeaderEntrySize < kProgramHeaderSize) {
    why = "Unsupported ELF program-header entry size: " + std::to_string(header.programHeaderEntrySize);
    return std::nullopt;
  }
  // Computed in 64 bits so a huge offset cannot wrap below the file size. With offset 52 and two
  // 32-byte entries the table ends at 116.
  const uint64_t tableEnd =
      uint64_t{header.programHeaderOffset} + uint64_t{header.programHeaderEntrySize} * header.programHeaderCount;
  if (tableEnd > fileSize) {
    why = "ELF program-header table is out of range.";
    return std::nullopt;
  }
  return header;
}

// Carries one load through its two steps: placeSegments first, then copySegments, which trusts the
// list the first step built. The public results describe the image only after copySegments
// succeeds.
class ElfLoad {
 public:
  ElfLoad(PS2Runtime& runtime, std::istream& file, uint64_t fileSize)
      : runtime(runtime), file(file), fileSize(fileSize) {}

  // Every segment is checked before the first byte is copied, so a rejected
  // ELF leaves guest memory as it was.
  bool placeSegments(const ElfHeader& header) {
    for (size_t i = 0; i < header.programHeaderCount; ++i) {
      std::optional<ProgramHeader> segment = readProgramHeader(header, i);
      if (!segment) return false;
      // Other segment types and empty segments are skipped before their offsets and addresses are
      // checked, so odd values in them do not reject the ELF.
      if (segment->type != kLoadSegment || segment->memorySize == 0) continue;
      if (!placeSegment(i, *segment)) return false;
    }
    if (placed.empty()) {
      why = "ELF contains no loadable PT_LOAD segments.";
      return false;
    }
    return true;
  }

  // Copies in table order, so where segments overlap the later one wins. A failed read stops here
  // with the earlier segments already in guest memory.
  bool copySegments() {
    for (const PlacedSegment& segment : placed) {
      // Drops error bits left by an earlier read, since a stream in a failed state would refuse
      // the seek and the read.
      file.clear();
      file.seekg(static_cast<std::streamoff>(segment.header.offset));
      file.read(reinterpret_cast<char*>(segment.destination), segment.header.fileSize);
      if (!file) {
        why = "Failed to read ELF segment " + std::to_string(segment.index) + " payload.";
        return false;
      }
      // Zeroes the part the file does not supply: filesz 0x300 and memsz 0x500 clear 0x200 bytes.
      // placeSegment refused filesz > memsz, so the subtraction cannot wrap.
      std::fill_n(segment.destination + segment.header.fileSize, segment.header.memorySize - segment.header.fileSize,
                  0);
      noteLoaded(segment);
    }
    return true;
  }

  // Highest end of any main-RAM segment as an offset into RAM, unlike lowest and highestEnd, which
  // are virtual addresses.
  uint32_t ramEnd = kFirstLoadAddress;
  std::optional<uint64_t> lowest;
  std::string why;  // set when a step fails
  uint64_t highestEnd = 0;

 private:
  std::optional<ProgramHeader> readProgramHeader(const ElfHeader& header, size_t index) {
    const uint64_t start = uint64_t{header.programHeaderOffset} + uint64_t{header.programHeaderEntrySize} * index;
    if (start + kProgramHeaderSize > fileSize) {
      why = "ELF program header " + std::to_string(index) + " is out of range.";
      return std::nullopt;
    }
    uint8_t bytes[kProgramHeaderSize];
    file.clear();
    file.seekg(static_cast<std::streamoff>(start));
    if (!file.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
      why = "Failed to read ELF program header " + std::to_string(index);
      return std::nullopt;
    }
    // The physical address at byte 12 is passed over; placement goes by the virtual address alone.
    return ProgramHeader{read32(bytes),      read32(bytes + 4),  read32(bytes + 8),
                         read32(bytes + 16), read32(bytes + 20), read32(bytes + 24)};
  }

  // Checks one segment and records where it goes, without touching guest memory. The order
  // matters: the file bounds and the translated offset are settled before a host pointer is
  // formed.
  bool placeSegment(size_t index, const ProgramHeader& segment) {
    const std::string name = "ELF segment " + std::to_string(index);
    if (segment.fileSize > segment.memorySize) {
      why = name + " has filesz > memsz.";
      return false;
    }
    // The 64-bit sum keeps offset 0xFFFFFFF0 plus size 0x20 at 0x100000010 instead of wrapping to
    // 0x10 and passing.
    if (uint64_t{segment.offset} + segment.fileSize > fileSize) {
      why = name + " exceeds file bounds.";
      return false;
    }
    uint32_t offset = 0;
    // A translation failure becomes an ordinary refusal, so loadELF reports it like the others
    // rather than letting the exception out.
    try {
      offset = runtime.memory.translateAddressOrThrow(segment.virtualAddress);
    } catch (const std::exception& error) {
      why = "Failed to translate " + name + " virtual address 0x" + hex(segment.virtualAddress) + ": " + error.what();
      return false;
    }
    // Taken from the virtual address, because the translated offset alone does not tell which
    // region it belongs to.
    const bool inScratchpad = isScratchpadAddress(segment.virtualAddress);
    const uint64_t regionSize = inScratchpad ? guest_map::kScratchpadSize : guest_map::kMainRamSize;
    // Only the first address was translated; this keeps the segment's whole memory size, zeroed
    // tail included, inside the same region.
    if (uint64_t{offset} + segment.memorySize > regionSize) {
      why = name + " exceeds " + (inScratchpad ? "scratchpad" : "RDRAM") + " bounds (vaddr=0x" +
            hex(segment.virtualAddress) + " memsz=0x" + hex(segment.memorySize) + ").";
      return false;
    }
    uint8_t* region = inScratchpad ? runtime.memory.scratchpad() : runtime.memory.rdram();
    if (region == nullptr || (!inScratchpad && runtime.memory.rdramSize() < regionSize)) {
      why = name + " has no destination memory backing.";
      return false;
    }
    // Segments that together need more than guest memory can only overlap,
    // and a small file could then make the copy write the same memory
    // without end.
    placedBytes += segment.memorySize;
    if (placedBytes > guest_map::kMainRamSize + guest_map::kScratchpadSize) {
      why = name + " overlaps earlier segments: together they need more than guest memory.";
      return false;
    }
    placed.push_back({index, segment, region + offset, inScratchpad, offset});
    return true;
  }

  void noteLoaded(const PlacedSegment& segment) {
    const ProgramHeader& header = segment.header;
    // The 32-bit sum cannot overflow, as placeSegment held it within main RAM. Scratchpad offsets
    // are left out because they say nothing about where the heap may start.
    if (!segment.inScratchpad) ramEnd = std::max(ramEnd, segment.offset + header.memorySize);
    // Ends at the file bytes, so the zero-filled tail is not registered as code. The 64-bit end is
    // compared before it is narrowed to 32 bits.
    const uint64_t codeEnd = uint64_t{header.virtualAddress} + header.fileSize;
    if ((header.flags & kExecutableFlag) != 0 && header.fileSize != 0 && codeEnd <= 0xFFFFFFFFu) {
      runtime.memory.registerCodeRegion(header.virtualAddress, static_cast<uint32_t>(codeEnd));
    }
    lowest = std::min<uint64_t>(lowest.value_or(header.virtualAddress), header.virtualAddress);
    // Clamped so that the end, and the image size loadELF derives from it, fit in 32 bits.
    highestEnd = std::max<uint64_t>(
        highestEnd, std::min<uint64_t>(uint64_t{header.virtualAddress} + header.memorySize, 0xFFFFFFFFu));
  }

  PS2Runtime& runtime;
  std::istream& file;
  uint64_t fileSize;
  std::vector<PlacedSegment> placed;
  uint64_t placedBytes = 0;
};

// Accepts both separator styles on every host; a path without one is returned whole.
std::string lastPathComponent(const std::string& path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// The error_code overload makes a missing or unreadable path count as false instead of throwing.
bool isRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool isDirectory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// A variable set to an empty string counts as unset. The pointer belongs to the environment and
// must not be freed.
const char* nonEmptyEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The card folder "mc0" next to the ELF folder when it exists, else inside it.
fs::path cardBesideElf(const fs::path& elfDirectory, const fs::path& usableParent) {
  if (!usableParent.empty() && isDirectory(usableParent / "mc0")) return usableParent / "mc0";
  return elfDirectory / "mc0";
}

bool holdsEntries(const fs::path& folder) {
  std::error_code error;
  // The error is tested last because is_empty returns false when it fails, which alone would read
  // as a folder with entries.
  return fs::is_directory(folder, error) && !fs::is_empty(folder, error) && !error;
}

// Either card of the pair, "mc0" and its sibling "mc1", holds something.
bool holdsCard(const fs::path& portZero) {
  return holdsEntries(portZero) || holdsEntries(portZero.parent_path() / "mc1");
}

// Cards live in the user's data folder, one pair per game beside its save
// states, so that they outlive the folder the game was built or unpacked in.
// A card that earlier runs kept beside the ELF is used where the data folder
// has none yet; it is never moved or replaced. Only without a data folder do
// new cards go beside the ELF.
fs::path chooseMemoryCardRoot(const RuntimeIoPaths& paths, const fs::path& usableParent) {
  // The variable wins outright, without a check that the folder exists.
  if (const char* configured = nonEmptyEnvironment("VORLANE_MC0_DIR")) return configured;
  const fs::path beside = cardBesideElf(paths.elfDirectory, usableParent);
  const fs::path dataFolder = platform::userDataFolder();
  if (dataFolder.empty()) return beside;
  // Keyed by the ELF's file name, so games whose ELF files share a name share a card pair.
  const fs::path inData = dataFolder / "memcards" / sanitizeGameId(paths.elfPath.filename().string()) / "mc0";
  // The data folder wins when it has a card or when neither place has one; only a card found
  // solely beside the ELF falls through.
  if (holdsCard(inData) || !holdsCard(beside)) return inData;
  // Compared with the root now in force, so configuring the same ELF a second time need not repeat
  // the message.
  if (normalizeHostPath(beside) != runtimeIoPaths().mcRoot) {
    std::fprintf(stderr, "[MC] Using the memory cards found beside the game in %s (new cards are kept in %s)\n",
                 normalizeHostPath(beside.parent_path()).c_str(), normalizeHostPath(inData.parent_path()).c_str());
  }
  return beside;
}

// The image takes the folder's name, not the ELF's: for games/demo it tries games/demo/demo.iso,
// then games/demo.iso. An empty result means none was found.
fs::path findDiscImage(const fs::path& elfDirectory, const fs::path& usableParent) {
  const std::string imageName = elfDirectory.filename().string() + ".iso";
  for (const fs::path& folder : {elfDirectory, usableParent}) {
    // Without a usable parent, the joined name would be looked up in the working directory.
    if (folder.empty()) continue;
    if (isRegularFile(folder / imageName)) return folder / imageName;
  }
  return {};
}

}  // namespace

void configureRuntimeIoPathsForElf(const std::string& path) {
  // Starts from the current paths, so whatever this ELF does not decide is carried over.
  RuntimeIoPaths paths = runtimeIoPaths();
  paths.elfPath = normalizeHostPath(path);
  if (!paths.elfPath.empty()) paths.elfDirectory = paths.elfPath.parent_path();
  if (!paths.elfDirectory.empty()) {
    paths.hostRoot = paths.elfDirectory;
    paths.cdRoot = paths.elfDirectory;
  }
  const fs::path parent = paths.elfDirectory.parent_path();
  // The parent of a root folder is the root itself, which would only repeat the same search; an
  // empty path stands for no parent.
  const fs::path usableParent = !parent.empty() && parent != paths.elfDirectory ? parent : fs::path();
  // Needs the ELF path and folder set above, and must precede setRuntimeIoPaths because it
  // compares against the previous card root.
  paths.mcRoot = chooseMemoryCardRoot(paths, usableParent);

  const char* configuredImage = nonEmptyEnvironment("VORLANE_ISO_PATH");
  if (configuredImage != nullptr && isRegularFile(configuredImage)) {
    paths.cdImage = configuredImage;
  } else if (paths.cdImage.empty()) {
    // Reached only while no image is set, so one chosen earlier is kept.
    paths.cdImage = findDiscImage(paths.elfDirectory, usableParent);
  }
  if (isDiagnosticOutputOn()) {
    std::fprintf(stderr, "[io] Configured MC0 root: %s\n", normalizeHostPath(paths.mcRoot).c_str());
    if (!paths.cdImage.empty()) {
      std::fprintf(stderr, "[io] Configured CD image: %s\n", normalizeHostPath(paths.cdImage).c_str());
    }
  }
  setRuntimeIoPaths(paths);
}

// Refusals return false and give the reason through error, or on stderr when error is null. The
// host paths are configured first and stay so even if the ELF is then refused.
bool PS2Runtime::loadELF(const std::string& path, std::string* error) {
  const auto refuse = [error, &path](const std::string& why) {
    if (error != nullptr) {
      *error = why;
    } else {
      std::fprintf(stderr, "Failed to load ELF file: %s: %s\n", path.c_str(), why.c_str());
    }
    return false;
  };
  configureRuntimeIoPathsForElf(path);
  platform::RegularFileStream file(path);
  if (!file.isOpen()) return refuse(file.failure().reason);
  file.seekg(0, std::ios::end);
  const std::streamoff endPosition = file.tellg();
  // A failed tellg gives -1, which becomes size 0 and is refused as too small.
  const uint64_t fileSize = endPosition < 0 ? 0 : static_cast<uint64_t>(endPosition);
  if (fileSize < kElfHeaderSize) return refuse("the file is too small for an ELF header");
  uint8_t headerBytes[kElfHeaderSize];
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(headerBytes), sizeof headerBytes)) {
    return refuse("its ELF header cannot be read");
  }
  std::string why;
  const std::optional<ElfHeader> header = checkHeader(headerBytes, fileSize, why);
  if (!header) return refuse(why);

  ElfLoad load(*this, file, fileSize);
  if (!load.placeSegments(*header)) return refuse(load.why);
  // The entry point is taken over only after every segment has passed its checks.
  elfEntry = header->entry;
  mainContext.pc = header->entry;
  debugPc = header->entry;
  if (!load.copySegments()) return refuse(load.why);

  // Leaves 4096 bytes after the image and rounds up to 16: ramEnd 0x234567 gives 0x235567, then
  // 0x235570. Above 0x1FFF000 that gap would pass the end of the 32 MiB RAM, so the stack top is
  // used instead.
  const uint64_t heapStart =
      ((load.ramEnd > 0x1FFF000 ? uint64_t{kGuestStackTop} : load.ramEnd + 4096ull) + 15) & ~15ull;
  {
    std::lock_guard<std::mutex> guard(heapMutex);
    // A heap that is already initialized keeps its bounds. Otherwise the base is capped at the
    // limit, which leaves an empty heap when the image reaches that far.
    if (heapInitialized == 0) {
      const auto base = static_cast<uint32_t>(std::min<uint64_t>(heapStart, kGuestHeapLimit));
      heapBase = base;
      heapHighWater = base;
      heapConfiguredBase = base;
      heapEnd = kGuestHeapLimit;
    }
  }
  {
    std::lock_guard<std::mutex> guard(stackMutex);
    // The stack may normally grow down to the heap limit. An image reaching past that limit raises
    // the floor to its own end, but never above the stack top.
    stackFloor = heapStart <= kGuestHeapLimit ? kGuestHeapLimit
                                              : static_cast<uint32_t>(std::min<uint64_t>(heapStart, kGuestStackTop));
    stackTop = kGuestStackTop;
  }
  const uint32_t base = load.lowest ? static_cast<uint32_t>(*load.lowest) : kFirstLoadAddress;
  // The size spans from the lowest to the highest address, gaps included: 0x100000 to 0x201000
  // gives 0x101000. The comparison keeps the subtraction from wrapping.
  loadedImages.push_back({lastPathComponent(path), base, load.highestEnd > base ? load.highestEnd - base : 0, 1});
  romFiles.configureForElf();
  // Comes after the last possible refusal, so a rejected ELF does not reset the IOP.
  resetIop();
  return true;
}
