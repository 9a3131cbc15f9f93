/*
 * Loads a guest-named ELF from the host's disk into guest memory for the SIF load calls, and holds
 * the guest string, byte and path helpers that go with it. A load reads the name from guest
 * memory, turns it into a host path inside a root folder and opens the file. It then checks and
 * places the segments, copies them, looks up gp and writes the result record. Failures inside the
 * loader travel back as a reason string, null meaning success, until loadElfForSif reports them
 * and returns -1. The stubs at the end unpack arguments and store v0.
 */
#include "iop/calls/sif_elf_loading.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <istream>
#include <optional>

#include "common/guest_address_map.h"
#include "common/host_paths.h"
#include "iop/iop_path.h"
#include "platform/platform.h"
#include "runtime/guest_c_string.h"
#include "runtime/ps2_memory.h"
#include "runtime/ps2_runtime.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kGuestNameLimit = 252;
constexpr size_t kElfHeaderSize = 52;
constexpr size_t kProgramHeaderSize = 32;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint32_t kLoadSegment = 1;
constexpr uint32_t kRegisterInfoSegment = 0x70000000;
constexpr uint32_t kRegisterInfoSection = 0x70000006;
constexpr size_t kRegisterInfoSize = 24;
constexpr int kFailureMessageLimit = 16;
constexpr int kRefusedPathMessageLimit = 32;
constexpr int kV0 = 2;
constexpr int kA0 = 4;
constexpr int kA1 = 5;
constexpr int kA2 = 6;
constexpr int kGp = 28;
constexpr int kSp = 29;

uint16_t read16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

uint32_t read32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void write32(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The register is 128 bits wide: -1 fills the low 64 with ones, and the upper 64 are cleared so no
// stale data is left there.
void setResult(R5900Context* ctx, int32_t value) {
  ctx->r[kV0].s64[0] = value;
  ctx->r[kV0].u64[1] = 0;
}

uint32_t argument(const R5900Context* ctx, int reg) { return ctx->r[reg].u32[0]; }

fs::path currentFolderOr(const fs::path& fallback) {
  std::error_code error;
  fs::path current = fs::current_path(error);
  return error || current.empty() ? fallback : current;
}

fs::path firstNonEmpty(const fs::path& first, const fs::path& second) { return first.empty() ? second : first; }

// The guest part is already normalised by the path parser.
std::string joinInsideRoot(const fs::path& base, const std::string& guestPart) {
  const std::optional<fs::path> joined = containedHostPath(base, guestPart);
  return joined ? joined->lexically_normal().string() : std::string();
}

struct SifElfHeader {
  uint32_t entry;
  uint32_t programHeaderOffset;
  uint32_t sectionHeaderOffset;
  uint16_t programHeaderEntrySize;
  uint16_t programHeaderCount;
  uint16_t sectionHeaderEntrySize;
  uint16_t sectionHeaderCount;
};

bool readAt(std::istream& file, uint64_t offset, void* destination, size_t size) {
  // A short read leaves the stream's fail bits set, and seekg would then do nothing, so they are
  // cleared before each seek. This lets a caller go on after a failed read, as registerInfoGp
  // does.
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset));
  return static_cast<bool>(file.read(static_cast<char*>(destination), static_cast<std::streamsize>(size)));
}

// The gp value of the MIPS register information, 0 when there is none.
uint32_t registerInfoGp(std::istream& file, const SifElfHeader& header) {
  uint8_t info[kRegisterInfoSize];
  // Program headers are tried first, section headers second. A table that cannot be read ends only
  // its own loop, and an entry whose 24 bytes cannot be read is passed over.
  for (uint32_t i = 0; i < header.programHeaderCount; ++i) {
    uint8_t entry[kProgramHeaderSize];
    if (!readAt(file, uint64_t{header.programHeaderOffset} + uint64_t{i} * header.programHeaderEntrySize, entry,
                sizeof entry)) {
      break;
    }
    if (read32(entry) != kRegisterInfoSegment || read32(entry + 16) < kRegisterInfoSize) continue;
    // Program header words 4 and 16 are file offset and file size; gp is the last word of the
    // 24-byte record, at 20.
    if (readAt(file, read32(entry + 4), info, sizeof info)) return read32(info + 20);
  }
  for (uint32_t i = 0; i < header.sectionHeaderCount; ++i) {
    uint8_t entry[kSectionHeaderSize];
    if (!readAt(file, uint64_t{header.sectionHeaderOffset} + uint64_t{i} * header.sectionHeaderEntrySize, entry,
                sizeof entry)) {
      break;
    }
    // A section header has its type at 4, its file offset at 16 and its size at 20, unlike a
    // program header.
    if (read32(entry + 4) != kRegisterInfoSection || read32(entry + 20) < kRegisterInfoSize) continue;
    if (readAt(file, read32(entry + 16), info, sizeof info)) return read32(info + 20);
  }
  return 0;
}

struct SifSegment {
  uint32_t offset;
  uint32_t virtualAddress;
  uint32_t fileSize;
  uint32_t memorySize;
};

struct PlacedSifSegment {
  SifSegment segment;
  uint8_t* destination;
};

// Null with the reason set when the segment has no place in guest memory.
uint8_t* segmentDestination(uint8_t* rdram, PS2Memory& memory, const SifSegment& segment, const char*& reason) {
  if (isScratchpadAddress(segment.virtualAddress)) {
    // The mask turns the address into an offset in the window. For a 0x4000-byte scratchpad, a
    // segment at offset 0x3FF0 with memorySize 0x20 would end at 0x4010 and is refused.
    const uint64_t offset = segment.virtualAddress & (guest_map::kScratchpadSize - 1);
    if (offset + segment.memorySize > guest_map::kScratchpadSize || memory.scratchpad() == nullptr) {
      reason = "ELF scratchpad segment out of range";
      return nullptr;
    }
    return memory.scratchpad() + offset;
  }
  uint32_t offset = 0;
  // translateAddress must run first because it fills offset. The sum is taken in 64 bits, so a
  // huge memorySize cannot wrap to a small end and pass.
  if (!memory.translateAddress(segment.virtualAddress, offset) ||
      uint64_t{offset} + segment.memorySize > guest_map::kMainRamSize || rdram == nullptr) {
    reason = "ELF RDRAM segment out of range";
    return nullptr;
  }
  return rdram + offset;
}

uint64_t fileSizeOf(std::istream& file) {
  file.clear();
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  // tellg gives -1 on failure; as size 0 this makes every segment with file bytes fail the payload
  // check.
  return size < 0 ? 0 : static_cast<uint64_t>(size);
}

// Every segment is placed and checked before the first byte is written, so a
// bad segment anywhere leaves guest memory as it was.
const char* placeSifSegments(std::istream& file, uint8_t* rdram, PS2Memory& memory, const SifElfHeader& header,
                             std::vector<PlacedSifSegment>& placed) {
  const uint64_t fileSize = fileSizeOf(file);
  // Entries shorter than a program header would overlap, and segments that
  // together need more than guest memory can only overlap too: either would
  // let a small file make the loader write the same memory without end.
  if (header.programHeaderCount != 0 && header.programHeaderEntrySize < kProgramHeaderSize) {
    return "failed to read ELF program headers";
  }
  uint64_t placedBytes = 0;
  for (uint32_t i = 0; i < header.programHeaderCount; ++i) {
    uint8_t entry[kProgramHeaderSize];
    if (!readAt(file, uint64_t{header.programHeaderOffset} + uint64_t{i} * header.programHeaderEntrySize, entry,
                sizeof entry)) {
      return "failed to read ELF program headers";
    }
    const SifSegment segment{read32(entry + 4), read32(entry + 8), read32(entry + 16), read32(entry + 20)};
    // Skipped before the checks, so a note or an empty segment may carry any address or size
    // without failing the load.
    if (read32(entry) != kLoadSegment || segment.memorySize == 0) continue;
    // Guarantees that the zero fill in loadSifElfFile, memorySize - fileSize, cannot underflow.
    if (segment.fileSize > segment.memorySize) return "ELF segment filesz > memsz";
    const char* reason = nullptr;
    uint8_t* destination = segmentDestination(rdram, memory, segment, reason);
    if (destination == nullptr) return reason;
    // Compared with the real file length now, since a short read found during copying would come
    // after memory was changed.
    if (uint64_t{segment.offset} + segment.fileSize > fileSize) return "failed to read ELF segment payload";
    placedBytes += segment.memorySize;
    if (placedBytes > guest_map::kMainRamSize + guest_map::kScratchpadSize) return "ELF RDRAM segment out of range";
    placed.push_back({segment, destination});
  }
  return placed.empty() ? "ELF has no loadable segments" : nullptr;
}

// Loads the segments; the reason of the first failure, or null.
const char* loadSifElfFile(std::istream& file, uint8_t* rdram, PS2Memory& memory, SifElfHeader& header) {
  uint8_t bytes[kElfHeaderSize];
  if (!readAt(file, 0, bytes, sizeof bytes)) return "failed to read ELF header";
  // The magic, then e_type 2 (executable) at 16 and e_machine 8 (MIPS) at 18.
  if (bytes[0] != 0x7F || bytes[1] != 'E' || bytes[2] != 'L' || bytes[3] != 'F' || read16(bytes + 16) != 2 ||
      read16(bytes + 18) != 8) {
    return "not a MIPS executable ELF";
  }
  header = {read32(bytes + 24), read32(bytes + 28), read32(bytes + 32), read16(bytes + 42),
            read16(bytes + 44), read16(bytes + 46), read16(bytes + 48)};
  std::vector<PlacedSifSegment> placed;
  if (const char* reason = placeSifSegments(file, rdram, memory, header, placed)) return reason;
  for (const PlacedSifSegment& place : placed) {
    const SifSegment& segment = place.segment;
    if (!readAt(file, segment.offset, place.destination, segment.fileSize)) return "failed to read ELF segment payload";
    // Clears the part with no file bytes, such as .bss: fileSize 0x100 and memorySize 0x180 zero
    // the last 0x80 bytes. A segment with fileSize 0 is cleared whole.
    std::memset(place.destination + segment.fileSize, 0, segment.memorySize - segment.fileSize);
  }
  return nullptr;
}

void reportSifElfFailure(const std::string& name, const std::string& hostPath, const char* reason) {
  static std::atomic<int> reported{0};
  // fetch_add returns the count before this call, so values 0 to 15 print and the 17th failure
  // onwards is silent.
  if (reported.fetch_add(1) >= kFailureMessageLimit) return;
  std::fprintf(stderr, "[SifLoadElfPart] failed path=\"%s\" host=\"%s\" reason=%s\n", name.c_str(), hostPath.c_str(),
               reason);
}

}  // namespace

std::string readRdramCString(const uint8_t* rdram, uint32_t address, size_t maxLength) {
  if (rdram == nullptr) return {};
  return readCappedCString(address, maxLength, [rdram](uint32_t at, uint8_t& out) {
    out = rdram[at & guest_map::kMainRamMask];
    return true;
  });
}

bool copyGuestBytes(const uint8_t* rdram, uint32_t address, uint32_t length, uint32_t maxLength,
                    std::vector<uint8_t>& out) {
  out.clear();
  // Comes before the address test, so an empty block at address 0 counts as success; a module load
  // without arguments can pass just that.
  if (length == 0) return true;
  // The limit is tested before resize, so a guest length cannot ask for more memory than the
  // caller allows.
  if (rdram == nullptr || address == 0 || length > maxLength) return false;
  out.resize(length);
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t* source = resolveGuestPointer(const_cast<uint8_t*>(rdram), address + i);
    if (source == nullptr) {
      out.clear();
      return false;
    }
    out[i] = *source;
  }
  return true;
}

std::string resolveSifHostPath(std::string_view guestPath) {
  if (guestPath.empty()) return {};
  const zuno::iop::IopPath parsed = zuno::iop::parseIopPath(guestPath);
  const RuntimeIoPaths& paths = runtimeIoPaths();
  switch (parsed.device) {
    // The configured root wins, then the ELF's folder, then the current folder. cdrom follows the
    // same order with its own root.
    case zuno::iop::IopDevice::host:
      return joinInsideRoot(firstNonEmpty(paths.hostRoot, firstNonEmpty(paths.elfDirectory, currentFolderOr("."))),
                            parsed.path);
    case zuno::iop::IopDevice::cdrom:
      return joinInsideRoot(firstNonEmpty(paths.cdRoot, firstNonEmpty(paths.elfDirectory, currentFolderOr("."))),
                            parsed.path);
    case zuno::iop::IopDevice::mc: {
      // Without a card root, the base is an mc0 folder below the ELF's folder or the current one;
      // if the current folder is unknown too, it is the relative path mc0.
      const fs::path base = !paths.mcRoot.empty()         ? paths.mcRoot
                            : !paths.elfDirectory.empty() ? paths.elfDirectory / "mc0"
                                                          : currentFolderOr("") / "mc0";
      return joinInsideRoot(base, parsed.path);
    }
    case zuno::iop::IopDevice::native: {
      static std::atomic<int> reported{0};
      if (reported.fetch_add(1, std::memory_order_relaxed) < kRefusedPathMessageLimit) {
        std::fprintf(stderr, "[io] refused guest path '%s': host drive paths lie outside the guest's folders\n",
                     parsed.path.c_str());
      }
      return {};
    }
    case zuno::iop::IopDevice::rom:
    case zuno::iop::IopDevice::none:
      break;
  }
  return {};
}

// Runs the whole load and gives -1 at the first step that fails. An empty name or host path prints
// nothing here; failures to open or load the file are reported with their reason.
int32_t loadElfForSif(uint8_t* rdram, R5900Context* caller, PS2Memory& memory, uint32_t nameAddress, const std::string&,
                      uint32_t resultAddress) {
  if (rdram == nullptr || caller == nullptr) return -1;
  const std::string name = readRdramCString(rdram, nameAddress, kGuestNameLimit);
  if (name.empty()) return -1;
  const std::string hostPath = resolveSifHostPath(name);
  if (hostPath.empty()) return -1;

  platform::RegularFileStream file(hostPath);
  if (!file.isOpen()) {
    const platform::FileOpenFailure& failure = file.failure();
    const std::string reason = failure.notRegularFile ? "failed to open ELF: " + failure.reason : "failed to open ELF";
    reportSifElfFailure(name, hostPath, reason.c_str());
    return -1;
  }
  SifElfHeader header{};
  const char* reason = loadSifElfFile(file, rdram, memory, header);
  if (reason != nullptr) {
    reportSifElfFailure(name, hostPath, reason);
    return -1;
  }
  uint32_t gp = registerInfoGp(file, header);
  // A missing gp and a stored 0 look the same here: in both cases the caller's own gp goes in the
  // record.
  if (gp == 0) gp = caller->r[kGp].u32[0];
  // Address 0 means the caller wants no record, and the load still succeeds. Otherwise all 16
  // bytes must resolve together, since they are written through one host pointer.
  if (resultAddress != 0) {
    uint8_t* record = resolveGuestPointer(rdram, resultAddress, 16);
    if (record == nullptr) return -1;
    write32(record, header.entry);
    write32(record + 4, gp);
    write32(record + 8, caller->r[kSp].u32[0]);
    write32(record + 12, 0);
  }
  return 0;
}

namespace ps2_stubs {

void sceSifLoadElfPart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  std::string section = readRdramCString(rdram, argument(ctx, kA1), kGuestNameLimit);
  if (section.empty()) section = "all";
  const int32_t result =
      runtime == nullptr ? -1
                         : loadElfForSif(rdram, ctx, runtime->memory, argument(ctx, kA0), section, argument(ctx, kA2));
  setResult(ctx, result);
}

// The result record's address is in a1 here, as there is no section name before it;
// sceSifLoadElfPart takes it from a2.
void sceSifLoadElf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const int32_t result =
      runtime == nullptr ? -1
                         : loadElfForSif(rdram, ctx, runtime->memory, argument(ctx, kA0), "all", argument(ctx, kA1));
  setResult(ctx, result);
}

}  // namespace ps2_stubs
