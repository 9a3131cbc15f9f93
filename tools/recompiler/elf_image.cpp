#include "tools/recompiler/elf_image.h"

#include <algorithm>
#include <cstring>

#include "tools/recompiler/input_file.h"

namespace recompiler {

namespace {

constexpr uint16_t kMachineMips = 8;
constexpr uint32_t kProgramLoad = 1;
constexpr uint32_t kProgramExecutable = 1;
constexpr uint32_t kSectionSymbolTable = 2;
constexpr uint32_t kSectionNoBits = 8;
constexpr uint32_t kSectionAlloc = 2;
constexpr uint32_t kSectionExecutable = 4;
constexpr uint8_t kSymbolFunction = 2;
constexpr uint64_t kAddressSpace = 0x100000000ull;

// Bounded little-endian reads over the file; every read says whether it fit.
class FileCursor {
 public:
  explicit FileCursor(const std::vector<uint8_t>& file) : file_(file) {}

  bool fits(uint64_t offset, uint64_t size) const { return offset <= file_.size() && size <= file_.size() - offset; }

  uint32_t u32(uint64_t offset) const {
    uint32_t value = 0;
    std::memcpy(&value, file_.data() + offset, 4);
    return value;
  }
  uint16_t u16(uint64_t offset) const {
    uint16_t value = 0;
    std::memcpy(&value, file_.data() + offset, 2);
    return value;
  }
  uint8_t u8(uint64_t offset) const { return file_[offset]; }
  const std::vector<uint8_t>& file() const { return file_; }

 private:
  const std::vector<uint8_t>& file_;
};

struct SectionHeader {
  uint32_t name = 0;
  uint32_t type = 0;
  uint32_t flags = 0;
  uint32_t address = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t link = 0;
  uint32_t entrySize = 0;
};

bool fail(std::string* error, const std::string& message) {
  if (error != nullptr) {
    *error = message;
  }
  return false;
}

bool readSegments(const FileCursor& cursor, ProgramImage& image, std::string* error) {
  const uint32_t tableOffset = cursor.u32(28);
  const uint16_t entrySize = cursor.u16(42);
  const uint16_t count = cursor.u16(44);
  if (count == 0) {
    return fail(error, "ELF has no program headers");
  }
  if (entrySize < 32 || !cursor.fits(tableOffset, uint64_t{entrySize} * count)) {
    return fail(error, "ELF program header table lies outside the file");
  }
  for (uint32_t index = 0; index < count; ++index) {
    const uint64_t at = tableOffset + uint64_t{index} * entrySize;
    if (cursor.u32(at) != kProgramLoad) {
      continue;
    }
    const uint32_t offset = cursor.u32(at + 4);
    const uint32_t address = cursor.u32(at + 8);
    const uint32_t fileSize = cursor.u32(at + 16);
    const uint32_t memorySize = cursor.u32(at + 20);
    if (fileSize > memorySize || !cursor.fits(offset, fileSize) || uint64_t{address} + memorySize > kAddressSpace) {
      return fail(error, "ELF segment " + std::to_string(index) + " does not fit the file or the address space");
    }
    LoadedSegment segment;
    segment.address = address;
    segment.memorySize = memorySize;
    segment.executable = (cursor.u32(at + 24) & kProgramExecutable) != 0;
    segment.bytes.assign(cursor.file().begin() + offset, cursor.file().begin() + offset + fileSize);
    image.segments.push_back(std::move(segment));
  }
  if (image.segments.empty()) {
    return fail(error, "ELF has no loadable segment");
  }
  return true;
}

std::vector<SectionHeader> readSectionHeaders(const FileCursor& cursor, std::string* error, bool* ok) {
  std::vector<SectionHeader> sections;
  *ok = true;
  const uint32_t tableOffset = cursor.u32(32);
  const uint16_t entrySize = cursor.u16(46);
  const uint16_t count = cursor.u16(48);
  if (tableOffset == 0 || count == 0) {
    return sections;
  }
  if (entrySize < 40 || !cursor.fits(tableOffset, uint64_t{entrySize} * count)) {
    *ok = fail(error, "ELF section header table lies outside the file");
    return sections;
  }
  for (uint32_t index = 0; index < count; ++index) {
    const uint64_t at = tableOffset + uint64_t{index} * entrySize;
    SectionHeader section;
    section.name = cursor.u32(at);
    section.type = cursor.u32(at + 4);
    section.flags = cursor.u32(at + 8);
    section.address = cursor.u32(at + 12);
    section.offset = cursor.u32(at + 16);
    section.size = cursor.u32(at + 20);
    section.link = cursor.u32(at + 24);
    section.entrySize = cursor.u32(at + 36);
    if (section.type != kSectionNoBits && section.size != 0 && !cursor.fits(section.offset, section.size)) {
      *ok = fail(error, "ELF section " + std::to_string(index) + " lies outside the file");
      return {};
    }
    sections.push_back(section);
  }
  return sections;
}

std::string readString(const FileCursor& cursor, const SectionHeader& table, uint32_t offset) {
  if (offset >= table.size) {
    return {};
  }
  const uint8_t* begin = cursor.file().data() + table.offset + offset;
  const uint8_t* end = cursor.file().data() + table.offset + table.size;
  const uint8_t* terminator = std::find(begin, end, uint8_t{0});
  return std::string(begin, terminator);
}

bool readSymbols(const FileCursor& cursor, const std::vector<SectionHeader>& sections, ProgramImage& image,
                 std::string* error) {
  for (const SectionHeader& table : sections) {
    if (table.type != kSectionSymbolTable) {
      continue;
    }
    if (table.link >= sections.size() || sections[table.link].type == kSectionNoBits) {
      return fail(error, "ELF symbol table has no string table");
    }
    const SectionHeader& strings = sections[table.link];
    const uint32_t entrySize = table.entrySize == 0 ? 16 : table.entrySize;
    if (entrySize < 16) {
      return fail(error, "ELF symbol entries are too small");
    }
    for (uint64_t at = table.offset; at + entrySize <= uint64_t{table.offset} + table.size; at += entrySize) {
      ElfSymbol symbol;
      symbol.name = readString(cursor, strings, cursor.u32(at));
      symbol.address = cursor.u32(at + 4);
      symbol.size = cursor.u32(at + 8);
      symbol.isFunction = (cursor.u8(at + 12) & 0xF) == kSymbolFunction;
      if (!symbol.name.empty()) {
        image.symbols.push_back(std::move(symbol));
      }
    }
  }
  return true;
}

bool insideLoadedBytes(const ProgramImage& image, uint32_t start, uint32_t end) {
  return std::any_of(image.segments.begin(), image.segments.end(), [&](const LoadedSegment& segment) {
    return start >= segment.address && uint64_t{end} <= uint64_t{segment.address} + segment.bytes.size();
  });
}

void addCodeRange(ProgramImage& image, uint64_t start, uint64_t end) {
  const uint32_t alignedStart = static_cast<uint32_t>((start + 3) & ~uint64_t{3});
  const uint32_t alignedEnd = static_cast<uint32_t>(end & ~uint64_t{3});
  if (alignedStart < alignedEnd) {
    image.codeRanges.push_back({alignedStart, alignedEnd});
  }
}

bool collectCodeRanges(const std::vector<SectionHeader>& sections, ProgramImage& image, std::string* error) {
  for (const SectionHeader& section : sections) {
    const bool code = (section.flags & kSectionAlloc) && (section.flags & kSectionExecutable);
    if (!code || section.type == kSectionNoBits || section.size == 0) {
      continue;
    }
    if (uint64_t{section.address} + section.size > kAddressSpace ||
        !insideLoadedBytes(image, section.address, section.address + section.size)) {
      return fail(error, "ELF code section lies outside its loadable segments");
    }
    addCodeRange(image, section.address, uint64_t{section.address} + section.size);
  }
  if (image.codeRanges.empty()) {
    for (const LoadedSegment& segment : image.segments) {
      if (segment.executable) {
        addCodeRange(image, segment.address, uint64_t{segment.address} + segment.bytes.size());
      }
    }
  }
  std::sort(image.codeRanges.begin(), image.codeRanges.end(),
            [](const AddressRange& a, const AddressRange& b) { return a.start < b.start; });
  for (size_t index = 1; index < image.codeRanges.size(); ++index) {
    if (image.codeRanges[index].start < image.codeRanges[index - 1].end) {
      return fail(error, "ELF code sections overlap");
    }
  }
  if (image.codeRanges.empty()) {
    return fail(error, "ELF has no code");
  }
  return true;
}

}  // namespace

std::optional<uint32_t> ProgramImage::readWord(uint32_t address) const {
  for (const LoadedSegment& segment : segments) {
    if (address < segment.address) {
      continue;
    }
    const uint64_t offset = uint64_t{address} - segment.address;
    if (offset + 4 <= segment.bytes.size()) {
      uint32_t word = 0;
      std::memcpy(&word, segment.bytes.data() + offset, 4);
      return word;
    }
    if (offset + 4 <= segment.memorySize) {
      return 0u;
    }
  }
  return std::nullopt;
}

bool ProgramImage::isCode(uint32_t address) const {
  return std::any_of(codeRanges.begin(), codeRanges.end(),
                     [address](const AddressRange& range) { return range.contains(address); });
}

const ElfSymbol* ProgramImage::findSymbol(const std::string& name) const {
  for (const ElfSymbol& symbol : symbols) {
    if (symbol.name == name) {
      return &symbol;
    }
  }
  return nullptr;
}

std::optional<ProgramImage> parseElfImage(const std::vector<uint8_t>& file, std::string* error) {
  const FileCursor cursor(file);
  if (!cursor.fits(0, 52) || file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' || file[3] != 'F') {
    fail(error, "not an ELF file");
    return std::nullopt;
  }
  if (file[4] != 1 || file[5] != 1 || cursor.u16(18) != kMachineMips) {
    fail(error, "not a 32-bit little-endian MIPS ELF");
    return std::nullopt;
  }
  ProgramImage image;
  image.entry = cursor.u32(24);
  bool sectionsOk = true;
  if (!readSegments(cursor, image, error)) {
    return std::nullopt;
  }
  const std::vector<SectionHeader> sections = readSectionHeaders(cursor, error, &sectionsOk);
  if (!sectionsOk || !readSymbols(cursor, sections, image, error) || !collectCodeRanges(sections, image, error)) {
    return std::nullopt;
  }
  return image;
}

std::optional<ProgramImage> loadElfImage(const std::string& path, std::string* error) {
  std::vector<uint8_t> file;
  if (!readInputFile(path, "ELF file", file, error)) {
    return std::nullopt;
  }
  std::optional<ProgramImage> image = parseElfImage(file, error);
  if (!image && error != nullptr) {
    *error = path + ": " + *error;
  }
  return image;
}

}  // namespace recompiler
