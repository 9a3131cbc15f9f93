#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace recompiler {

// A half-open range of guest addresses [start, end).
struct AddressRange {
  uint32_t start = 0;
  uint32_t end = 0;
  bool contains(uint32_t address) const { return address >= start && address < end; }
};

struct ElfSymbol {
  std::string name;
  uint32_t address = 0;
  uint32_t size = 0;
  bool isFunction = false;
};

// The bytes of one loadable segment as they lie in guest memory; the part
// beyond the file image (bss) reads as zero.
struct LoadedSegment {
  uint32_t address = 0;
  uint32_t memorySize = 0;
  std::vector<uint8_t> bytes;
  bool executable = false;
};

// Everything the generator reads from a 32-bit little-endian MIPS ELF:
// loadable segments, code ranges, symbols and the entry point.
struct ProgramImage {
  uint32_t entry = 0;
  std::vector<LoadedSegment> segments;
  std::vector<AddressRange> codeRanges;  // sorted, non-overlapping
  std::vector<ElfSymbol> symbols;        // in file order

  std::optional<uint32_t> readWord(uint32_t address) const;
  bool isCode(uint32_t address) const;
  const ElfSymbol* findSymbol(const std::string& name) const;
};

// Parses an ELF image held in memory. Every size, offset and count is checked
// against the file; a malformed file gives a one-line error in *error.
std::optional<ProgramImage> parseElfImage(const std::vector<uint8_t>& file, std::string* error);

// Reads and parses the ELF at path.
std::optional<ProgramImage> loadElfImage(const std::string& path, std::string* error);

}  // namespace recompiler
