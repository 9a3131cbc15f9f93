/*
 * Turns a plain description of an ELF into the bytes of a 32-bit file and moves such bytes to and
 * from disk. Tests fill a TestElf, buildElf lays it out, and writeFile stores it where the loader
 * can open it. Values are not checked, so a test can describe a broken file as easily as a valid
 * one.
 */
#pragma once
// Small crafted ELF images for the loader tests, and a place to write them.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

struct TestSegment {
  uint32_t type = 1;
  uint32_t virtualAddress = 0x100000;
  std::vector<uint8_t> bytes;
  // An explicit size of 0 cannot be given while `bytes` is filled, because 0 selects the byte
  // count.
  uint32_t memorySize = 0;  // 0: the byte count
  uint32_t flags = 5;       // read and execute
  // Set to place the header fields as given instead of computing them.
  bool rawOffsets = false;
  // This and `fileSize` are ignored unless `rawOffsets` is set.
  uint32_t offset = 0;
  uint32_t fileSize = 0;
};

struct TestSection {
  uint32_t type = 0;
  uint32_t flags = 0;
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
  uint32_t link = 0;
  uint32_t info = 0;
  uint32_t entrySize = 0;
};

// The defaults describe a 32-bit little-endian MIPS executable whose entry lies 8 bytes into a
// default segment. `encoding` changes only its header byte; numbers are written little-endian
// whatever it says.
struct TestElf {
  uint8_t elfClass = 1;
  uint8_t encoding = 1;
  uint16_t type = 2;
  uint16_t machine = 8;
  uint32_t entry = 0x100008;
  std::vector<TestSegment> segments;
  std::vector<TestSection> sections;
};

// The vector must already reach `offset + width`, as nothing grows here. Higher bytes are dropped:
// 0x12345 with width 2 stores 45 23.
inline void putLittleEndian(std::vector<uint8_t>& bytes, size_t offset, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Header, program headers, then each segment's bytes in order.
inline std::vector<uint8_t> buildElf(const TestElf& elf) {
  const size_t tableSize = size_t{32} * elf.segments.size();
  std::vector<uint8_t> image(52 + tableSize, 0);
  image[0] = 0x7F;
  image[1] = 'E';
  image[2] = 'L';
  image[3] = 'F';
  image[4] = elf.elfClass;
  image[5] = elf.encoding;
  image[6] = 1;
  putLittleEndian(image, 16, elf.type, 2);
  putLittleEndian(image, 18, elf.machine, 2);
  putLittleEndian(image, 24, elf.entry, 4);
  putLittleEndian(image, 28, elf.segments.empty() ? 0 : 52, 4);
  putLittleEndian(image, 40, 52, 2);
  putLittleEndian(image, 42, 32, 2);
  putLittleEndian(image, 44, elf.segments.size(), 2);
  for (size_t i = 0; i < elf.segments.size(); ++i) {
    const TestSegment& segment = elf.segments[i];
    const size_t header = 52 + i * 32;
    // Taken before the bytes are appended, so it is their file offset. With two segments the table
    // ends at 52 + 64 = 116; a first payload of 16 bytes starts there and the second at 132.
    const auto payload = static_cast<uint32_t>(image.size());
    const auto count = static_cast<uint32_t>(segment.bytes.size());
    putLittleEndian(image, header, segment.type, 4);
    putLittleEndian(image, header + 4, segment.rawOffsets ? segment.offset : payload, 4);
    putLittleEndian(image, header + 8, segment.virtualAddress, 4);
    putLittleEndian(image, header + 12, segment.virtualAddress, 4);
    putLittleEndian(image, header + 16, segment.rawOffsets ? segment.fileSize : count, 4);
    putLittleEndian(image, header + 20, segment.memorySize != 0 ? segment.memorySize : count, 4);
    putLittleEndian(image, header + 24, segment.flags, 4);
    image.insert(image.end(), segment.bytes.begin(), segment.bytes.end());
  }
  // Without sections the section fields of the header stay zero.
  if (elf.sections.empty()) return image;
  std::vector<uint32_t> offsets;
  for (const TestSection& section : elf.sections) {
    offsets.push_back(static_cast<uint32_t>(image.size()));
    image.insert(image.end(), section.bytes.begin(), section.bytes.end());
  }
  const size_t table = image.size();
  // The new entries start as zeros, so the fields not written below, the name at 0 and the
  // alignment at 32, remain 0.
  image.resize(table + 40 * elf.sections.size(), 0);
  putLittleEndian(image, 32, table, 4);
  putLittleEndian(image, 46, 40, 2);
  putLittleEndian(image, 48, elf.sections.size(), 2);
  for (size_t i = 0; i < elf.sections.size(); ++i) {
    const TestSection& section = elf.sections[i];
    const size_t header = table + 40 * i;
    putLittleEndian(image, header + 4, section.type, 4);
    putLittleEndian(image, header + 8, section.flags, 4);
    putLittleEndian(image, header + 12, section.address, 4);
    putLittleEndian(image, header + 16, offsets[i], 4);
    putLittleEndian(image, header + 20, section.bytes.size(), 4);
    putLittleEndian(image, header + 24, section.link, 4);
    putLittleEndian(image, header + 28, section.info, 4);
    putLittleEndian(image, header + 36, section.entrySize, 4);
  }
  return image;
}

inline void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the data is written out before the
  // loader opens the file. An existing file is replaced.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, so callers check the size. Stream-buffer
  // iterators keep whitespace bytes.
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}
