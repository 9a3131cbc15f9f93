#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/recompiler/elf_image.h"

namespace recompiler {

// What a program's description file tells the generator beyond the ELF.
// Lines are "<directive> <arguments>", '#' starts a comment:
//   table <start> <end>             the main dispatch table's bounds (end exclusive)
//   bind <symbol|address> <name>    the guest entry runs the host replacement
//                                   <name> (a qualified C++ name) instead of
//                                   its translation
//   overlay <file name> <load> <text start> <text end>
//                                   an overlay image loaded at <load>, whose
//                                   table covers [text start, text end)
struct DescribedBinding {
  uint32_t line = 0;
  std::string symbol;              // empty when bound by address
  std::optional<uint32_t> address;
  std::string replacement;
};

struct DescribedOverlay {
  uint32_t line = 0;
  std::string name;  // a plain file name
  uint32_t loadAddress = 0;
  AddressRange text;
};

struct ProgramDescription {
  std::string fileName;
  std::optional<AddressRange> tableBounds;
  std::vector<DescribedBinding> bindings;  // in file order
  std::vector<DescribedOverlay> overlays;  // in file order
};

// Parses description text; errors name the file and the line.
std::optional<ProgramDescription> parseProgramDescription(const std::string& text, const std::string& fileName,
                                                          std::string* error);

std::optional<ProgramDescription> loadProgramDescription(const std::string& path, std::string* error);

}  // namespace recompiler
