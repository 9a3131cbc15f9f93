#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "tools/recompiler/elf_image.h"
#include "tools/recompiler/function_analysis.h"

namespace recompiler {

struct OutputOptions {
  uint32_t unitCount = 8;     // translation units the functions are spread over
  std::string nameSpace;      // empty: the functions are global
  bool countInstructions = false;  // count executed guest instructions (measurement builds)
};

// File name -> contents of everything one program generates: the
// declarations header, the units of functions and the table unit. The same
// input always gives the same bytes.
using GeneratedFiles = std::map<std::string, std::string>;

GeneratedFiles generateProgram(const ProgramImage& image, const ProgramAnalysis& analysis,
                               const OutputOptions& options);

std::string unitFileName(uint32_t index);
inline constexpr const char* kDeclarationsFileName = "guest_functions.h";
inline constexpr const char* kTableFileName = "guest_table.cpp";
inline constexpr const char* kBindingsFileName = "guest_bindings.cpp";

// Writes the files into directory, leaving files whose contents did not
// change untouched so that the build does not recompile them.
bool writeGeneratedFiles(const GeneratedFiles& files, const std::string& directory, std::string* error);

}  // namespace recompiler
