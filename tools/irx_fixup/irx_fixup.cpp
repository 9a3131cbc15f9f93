// Turns an R3000 ELF linked at 0 with --emit-relocs into an IRX module: the
// IOP module type, a filled module header, no relocations of sections that
// are not loaded, and every relocation against symbol 0, so that the loader's
// symbol value (the module base) moves each word from its link-time value.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kIopModuleType = 0xFF80;
constexpr uint32_t kModuleHeaderSegment = 0x70000080;
// The six words that fillModuleHeader() writes.
constexpr uint32_t kModuleHeaderSize = 24;
constexpr uint32_t kRelocations = 9;
constexpr uint32_t kRelocationsWithAddend = 4;
constexpr uint32_t kSymbolTable = 2;
constexpr uint32_t kNoBits = 8;
constexpr uint32_t kAllocated = 0x2;
constexpr uint32_t kExecutable = 0x4;
// The relocation types the IOP loader applies.
constexpr uint32_t kHighestLoaderRelocation = 6;

// Owns the bytes of the ELF. Reads and writes go through need(), so a bad offset in the file ends
// in an exception and not in an access outside the vector.
class Image {
 public:
  explicit Image(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}

  // Assembles the value byte by byte, lowest first, so neither the host's byte order nor alignment
  // matters. The size may be at most 4.
  uint32_t read(uint64_t offset, uint32_t size) const {
    need(offset, size);
    uint32_t value = 0;
    for (uint32_t i = 0; i < size; ++i) value |= uint32_t{bytes[offset + i]} << 8 * i;
    return value;
  }
  void write(uint64_t offset, uint32_t size, uint32_t value) {
    need(offset, size);
    for (uint32_t i = 0; i < size; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> 8 * i);
  }
  // Reads up to the zero byte. A string without one runs into the end of the image and throws.
  std::string text(uint64_t offset) const {
    std::string result;
    while (read(offset + result.size(), 1) != 0) result.push_back(static_cast<char>(bytes[offset + result.size()]));
    return result;
  }
  const std::vector<uint8_t>& data() const { return bytes; }

 private:
  void need(uint64_t offset, uint32_t size) const {
    // The 64-bit offset keeps the sum from wrapping for offsets built from 32-bit file fields.
    if (offset + size > bytes.size()) throw std::runtime_error("the ELF is truncated");
  }

  std::vector<uint8_t> bytes;
};

struct Section {
  // File offset of the section header itself, which rewriteRelocations() needs to change the type
  // in place. The other fields are copies and do not follow later writes to the image.
  uint64_t header;
  uint32_t type;
  uint32_t flags;
  uint32_t offset;
  uint32_t size;
  uint32_t link;
  uint32_t info;
  uint32_t entrySize;
};

std::vector<Section> sections(const Image& image) {
  const uint32_t table = image.read(32, 4);
  const uint32_t entrySize = image.read(46, 2);
  const uint32_t count = image.read(48, 2);
  // 40 bytes reach to the end of the last field read below, at 36. Longer entries are accepted,
  // since the loop steps by the size the file states.
  if (count != 0 && entrySize < 40) throw std::runtime_error("section headers are too short");
  std::vector<Section> result;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t header = table + uint64_t{i} * entrySize;
    result.push_back({header, image.read(header + 4, 4), image.read(header + 8, 4), image.read(header + 16, 4),
                      image.read(header + 20, 4), image.read(header + 24, 4), image.read(header + 28, 4),
                      image.read(header + 36, 4)});
  }
  return result;
}

// Returns the value of the first symbol with this name, or 0 if there is none, so a module without
// _gp gets 0 in its header.
uint32_t symbolValue(const Image& image, const std::vector<Section>& all, const std::string& wanted) {
  for (const Section& table : all) {
    // The minimum entry size also keeps the loop below from standing still on an entry size of 0.
    if (table.type != kSymbolTable || table.entrySize < 16 || table.link >= all.size()) continue;
    const Section& names = all[table.link];
    for (uint32_t at = 0; at + table.entrySize <= table.size; at += table.entrySize) {
      const uint32_t name = image.read(uint64_t{table.offset} + at, 4);
      if (image.text(uint64_t{names.offset} + name) == wanted) return image.read(uint64_t{table.offset} + at + 4, 4);
    }
  }
  return 0;
}

// Entry, gp and the sizes of code, data and zeroed data.
void fillModuleHeader(Image& image, const std::vector<Section>& all) {
  uint32_t textSize = 0;
  uint32_t dataSize = 0;
  uint32_t bssSize = 0;
  for (const Section& section : all) {
    if ((section.flags & kAllocated) == 0) continue;
    // The test for zeroed data comes first, so such a section never counts as code. Read-only data
    // counts as data: with code 0x100, constants 0x20, data 0x30 and bss 0x40 the totals are
    // 0x100, 0x50 and 0x40.
    uint32_t& total = section.type == kNoBits ? bssSize : (section.flags & kExecutable) != 0 ? textSize : dataSize;
    total += section.size;
  }
  const uint32_t table = image.read(28, 4);
  const uint32_t entrySize = image.read(42, 2);
  const uint32_t count = image.read(44, 2);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t header = table + uint64_t{i} * entrySize;
    if (image.read(header, 4) != kModuleHeaderSegment) continue;
    if (image.read(header + 16, 4) < kModuleHeaderSize) throw std::runtime_error("the module header is too short");
    const uint64_t at = image.read(header + 4, 4);
    const uint32_t words[] = {0, image.read(24, 4), symbolValue(image, all, "_gp"), textSize, dataSize, bssSize};
    for (uint32_t word = 0; word < std::size(words); ++word) image.write(at + word * 4, 4, words[word]);
    // Only the first matching segment is filled.
    return;
  }
  throw std::runtime_error("no module header segment (PHDRS iopmod 0x70000080)");
}

void rewriteRelocations(Image& image, const std::vector<Section>& all) {
  for (const Section& section : all) {
    if (section.type != kRelocations && section.type != kRelocationsWithAddend) continue;
    // The info field is the index of the section the relocations apply to. Type 0 marks the header
    // as unused, so the entries stay in the file but no longer count as relocations.
    if (section.info >= all.size() || (all[section.info].flags & kAllocated) == 0) {
      image.write(section.header + 4, 4, 0);
      continue;
    }
    // The lower bound guarantees that the loop advances even if the file gives an entry size of 0.
    const uint32_t entrySize = std::max<uint32_t>(section.entrySize, section.type == kRelocations ? 8 : 12);
    for (uint32_t at = 0; at + entrySize <= section.size; at += entrySize) {
      const uint64_t info = uint64_t{section.offset} + at + 4;
      const uint32_t type = image.read(info, 4) & 0xFF;
      if (type > kHighestLoaderRelocation) {
        char message[96];
        std::snprintf(message, sizeof message, "relocation type %u at 0x%x is not one the IOP loader applies", type,
                      image.read(info - 4, 4));
        throw std::runtime_error(message);
      }
      // The low byte is the type and the upper 24 bits are the symbol index, so writing the type
      // alone selects symbol 0: 0x00001205 becomes 0x00000005.
      image.write(info, 4, type);
    }
  }
}

void fixUp(Image& image) {
  // Checked before anything else, because the fixed offsets used throughout hold only for this ELF
  // layout. The first word is 7F 45 4C 46, the ELF magic, read as little-endian.
  if (image.read(0, 4) != 0x464C457F || image.read(4, 1) != 1 || image.read(5, 1) != 1 || image.read(18, 2) != 8) {
    throw std::runtime_error("not a 32-bit little-endian MIPS ELF");
  }
  const std::vector<Section> all = sections(image);
  fillModuleHeader(image, all);
  rewriteRelocations(image, all);
  image.write(16, 2, kIopModuleType);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: halvorsund-irx-fixup <linked ELF> <IRX out>\n");
    return 2;
  }
  try {
    std::ifstream input(argv[1], std::ios::binary);
    if (!input) throw std::runtime_error("cannot be read");
    Image image(std::vector<uint8_t>(std::istreambuf_iterator<char>(input), {}));
    // Runs before the output is opened, so an input that is rejected leaves an existing output
    // file untouched.
    fixUp(image);
    std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(image.data().data()), static_cast<std::streamsize>(image.data().size()));
    if (!output) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "halvorsund-irx-fixup: %s: %s\n", argv[1], error.what());
    return 1;
  }
  return 0;
}
