#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/recompiler/elf_image.h"
#include "tools/recompiler/function_analysis.h"
#include "tools/recompiler/program_description.h"

namespace recompiler {

struct OutputOptions {
  uint32_t unitCount = 8;     // translation units the functions are spread over
  std::string nameSpace;      // empty: the functions are global
  bool countInstructions = false;  // count executed guest instructions (measurement builds)
  bool gameProfile = false;  // a program: also the unit that installs its game profile
};

// File name -> contents of everything one program generates: the
// declarations header, the units of functions and the table unit. The same
// input always gives the same bytes.
using GeneratedFiles = std::map<std::string, std::string>;

// One overlay image with its analysis, registered under its file name.
struct OverlayProgram {
  const ProgramImage* image = nullptr;
  ProgramAnalysis analysis;
  DescribedOverlay description;
};

GeneratedFiles generateProgram(const ProgramImage& image, const ProgramAnalysis& analysis,
                               const OutputOptions& options, const std::vector<OverlayProgram>& overlays = {});

std::string unitFileName(uint32_t index);
// Each overlay's functions and table, in one unit of its own.
std::string overlayFileName(uint32_t index);
inline constexpr const char* kDeclarationsFileName = "guest_functions.h";
inline constexpr const char* kTableFileName = "guest_table.cpp";
inline constexpr const char* kBindingsFileName = "guest_bindings.cpp";
inline constexpr const char* kProfileFileName = "guest_profile.cpp";

// The unit of a program that fills its game profile from the description's
// profile lines (none: the default profile) and installs it before main. A
// profile function is the generated function that starts at its address; an
// address without one is an error naming the address and the line.
std::optional<std::string> gameProfileUnit(const ProgramDescription& description, const ProgramAnalysis& analysis,
                                           const std::vector<OverlayProgram>& overlays, const OutputOptions& options,
                                           std::string* error);

// Writes the files into directory, leaving files whose contents did not
// change untouched so that the build does not recompile them.
bool writeGeneratedFiles(const GeneratedFiles& files, const std::string& directory, std::string* error);

}  // namespace recompiler
