#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/recompiler/elf_image.h"

namespace recompiler {

// What a program's description file tells the generator beyond the ELF.
// Lines are "<directive> <arguments>", '#' starts a comment:
//   table <start> <end>   the main dispatch table's bounds (end exclusive)
struct ProgramDescription {
  std::optional<AddressRange> tableBounds;
};

// Parses description text; errors name the file and the line.
std::optional<ProgramDescription> parseProgramDescription(const std::string& text, const std::string& fileName,
                                                          std::string* error);

std::optional<ProgramDescription> loadProgramDescription(const std::string& path, std::string* error);

}  // namespace recompiler
