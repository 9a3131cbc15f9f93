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
//   profile <field> <number>...     a field of the game profile: one number,
//                                   or one per element of an array field
//   profile <field> text <word>     a text field
//   profile <field> function [<overlay>] <address>
//                                   the generated function that starts at
//                                   <address>, in the main program or in the
//                                   named overlay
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

struct DescribedProfileField {
  enum class Kind : uint8_t { Numbers, Text, Function };
  uint32_t line = 0;
  std::string name;
  Kind kind = Kind::Numbers;
  std::vector<int64_t> numbers;  // 32-bit values, negative ones signed
  std::string text;
  std::string overlay;  // a function's overlay; empty for the main program
  uint32_t address = 0;
};

struct ProgramDescription {
  std::string fileName;
  std::optional<AddressRange> tableBounds;
  std::vector<DescribedBinding> bindings;  // in file order
  std::vector<DescribedOverlay> overlays;  // in file order
  std::vector<DescribedProfileField> profile;  // in file order
};

// Parses description text; errors name the file and the line.
std::optional<ProgramDescription> parseProgramDescription(const std::string& text, const std::string& fileName,
                                                          std::string* error);

std::optional<ProgramDescription> loadProgramDescription(const std::string& path, std::string* error);

}  // namespace recompiler
