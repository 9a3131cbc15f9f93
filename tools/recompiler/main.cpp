/*
 * Turns a guest ELF, an optional description file and overlay files into a folder of generated
 * C++. main runs a fixed pipeline: parse the options, load the image and description, resolve the
 * bindings, analyse the program and its overlays, generate the files in memory, then write them.
 * Helpers pass failures back through one shared error string, which main prints to stderr before
 * returning 1. The output folder is not touched until the last step, so an error in any earlier
 * step leaves the previous output as it was.
 */
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tools/recompiler/elf_image.h"
#include "tools/recompiler/function_analysis.h"
#include "tools/recompiler/output_writer.h"
#include "tools/recompiler/overlay_image.h"
#include "tools/recompiler/program_description.h"
#include "tools/recompiler/replacement_bindings.h"

namespace {

// Printed only when --elf or --output is absent after parsing; the other argument errors print a
// line of their own.
constexpr const char* kUsage =
    "usage: halvorsund-recompiler --elf <file> --output <folder> [--description <file>] [--units <count>]"
    " [--namespace <name>] [--replacements <header>]... [--overlay <file>]... [--count-instructions]"
    " [--game-profile]\n";

// Accepts a single unqualified name: "game_1" passes, while "1game", "a::b" and the empty string
// fail. The name is pasted into generated namespace lines. The casts to unsigned char matter
// because the cctype functions are undefined for negative char values.
bool isIdentifier(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) {
    return false;
  }
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
      return false;
    }
  }
  return true;
}

struct Arguments {
  std::string elf;
  std::string description;
  std::string output;
  std::vector<std::string> replacementHeaders;
  std::vector<std::string> overlayFiles;
  recompiler::OutputOptions options;
};

// Options without a value are handled first and continue; whatever remains must be followed by a
// value, which is taken as it stands even if it begins with dashes. A repeated --elf, --output or
// --description keeps the last value, while --replacements and --overlay accumulate in order.
bool parseArguments(int argc, char** argv, Arguments& arguments) {
  for (int index = 1; index < argc; ++index) {
    const std::string_view option = argv[index];
    if (option == "--count-instructions") {
      arguments.options.countInstructions = true;
      continue;
    }
    if (option == "--game-profile") {
      arguments.options.gameProfile = true;
      continue;
    }
    // This runs before the option name is checked, so an unknown option at the very end is
    // reported as missing its value.
    if (index + 1 >= argc) {
      std::fprintf(stderr, "missing value after %s\n", argv[index]);
      return false;
    }
    const char* value = argv[++index];
    if (option == "--elf") {
      arguments.elf = value;
    } else if (option == "--output") {
      arguments.output = value;
    } else if (option == "--description") {
      arguments.description = value;
    } else if (option == "--replacements") {
      arguments.replacementHeaders.push_back(value);
    } else if (option == "--overlay") {
      arguments.overlayFiles.push_back(value);
    } else if (option == "--namespace") {
      if (!isIdentifier(value)) {
        std::fprintf(stderr, "--namespace takes a C++ identifier, not '%s'\n", value);
        return false;
      }
      arguments.options.nameSpace = value;
    } else if (option == "--units") {
      char* end = nullptr;
      const unsigned long count = std::strtoul(value, &end, 10);
      // The first test rejects an empty value and the second trailing characters, as in "8x". A
      // number too large for strtoul comes back as ULONG_MAX and fails the upper limit.
      if (*value == '\0' || *end != '\0' || count == 0 || count > 4096) {
        std::fprintf(stderr, "--units takes a count from 1 to 4096, not '%s'\n", value);
        return false;
      }
      arguments.options.unitCount = static_cast<uint32_t>(count);
    } else {
      // The index has already moved on to the value, so the option's own name is one position
      // back.
      std::fprintf(stderr, "unknown option %s\n", argv[index - 1]);
      return false;
    }
  }
  if (arguments.elf.empty() || arguments.output.empty()) {
    std::fputs(kUsage, stderr);
    return false;
  }
  return true;
}

// Entry points outside the table cannot be registered; the build goes on
// without them and says so once per entry.
void reportEntryOutsideTable(const recompiler::ProgramAnalysis& analysis, uint32_t entry) {
  if (!analysis.tableBounds.contains(entry)) {
    std::fprintf(stderr, "entry point 0x%X lies outside the dispatch table [0x%X, 0x%X) and is not registered\n", entry,
                 analysis.tableBounds.start, analysis.tableBounds.end);
  }
}

// Covers the two sources from which the dispatch table is filled, function entry points and
// wrapper entries. It only prints; generation drops the same entries by the same bounds test.
void reportEntriesOutsideTable(const recompiler::ProgramAnalysis& analysis) {
  for (const recompiler::GuestFunctionPlan& function : analysis.functions) {
    for (uint32_t entry : function.entryPoints) {
      reportEntryOutsideTable(analysis, entry);
    }
  }
  for (const recompiler::BindingWrapper& wrapper : analysis.wrappers) {
    for (uint32_t entry : wrapper.entries) {
      reportEntryOutsideTable(analysis, entry);
    }
  }
}

std::optional<std::vector<recompiler::BindingRequest>> bindingsOf(const recompiler::ProgramImage& image,
                                                                  const recompiler::ProgramDescription& description,
                                                                  const std::vector<std::string>& headers,
                                                                  std::string* error) {
  // One registry collects the replacements of every header before anything is resolved, so a
  // binding may name a function from any of them. Without headers, resolution still runs, against
  // an empty registry.
  recompiler::ReplacementRegistry registry;
  for (const std::string& header : headers) {
    if (!recompiler::loadReplacementHeader(header, registry, error)) {
      return std::nullopt;
    }
  }
  return recompiler::resolveBindings(image, description, registry, error);
}

// Pairs every described overlay with the file of its name; each must have
// exactly one partner.
bool loadOverlays(const recompiler::ProgramDescription& description, const std::vector<std::string>& files,
                  std::vector<recompiler::ProgramImage>& images, std::string* error) {
  // Marks the files that have found an overlay, so that leftovers can be reported once all
  // overlays are paired.
  std::vector<bool> used(files.size(), false);
  for (const recompiler::DescribedOverlay& overlay : description.overlays) {
    // files.size() is never a valid index and so stands for "no match".
    size_t match = files.size();
    for (size_t index = 0; index < files.size(); ++index) {
      // Only the last path component is compared, so the files may lie in different folders. If
      // two share a name, the later one wins and the earlier stays unmarked, which makes the final
      // loop reject it.
      if (std::filesystem::path(files[index]).filename() == overlay.name) {
        match = index;
      }
    }
    if (match == files.size()) {
      *error = description.fileName + ":" + std::to_string(overlay.line) + ": no --overlay file named " + overlay.name;
      return false;
    }
    used[match] = true;
    std::optional<recompiler::ProgramImage> image =
        recompiler::loadOverlayImage(files[match], overlay, description.fileName, error);
    if (!image) {
      return false;
    }
    // Images are appended in description order, whatever the order on the command line; main
    // relies on this when it pairs them by index.
    images.push_back(std::move(*image));
  }
  for (size_t index = 0; index < files.size(); ++index) {
    if (!used[index]) {
      *error = "overlay file " + files[index] + " is not described";
      return false;
    }
  }
  return true;
}

// Only a program installs a game profile; profile lines elsewhere would be
// lost without a word.
bool addGameProfile(const recompiler::ProgramDescription& description, const recompiler::ProgramAnalysis& analysis,
                    const std::vector<recompiler::OverlayProgram>& overlays,
                    const recompiler::OutputOptions& options, recompiler::GeneratedFiles& files, std::string* error) {
  // Without the option, a description free of profile lines is fine, but a single such line is an
  // error. With the option, the unit is generated even when there are no profile lines, and then
  // installs a default profile.
  if (!options.gameProfile) {
    if (description.profile.empty()) {
      return true;
    }
    *error = description.fileName + ":" + std::to_string(description.profile.front().line) +
             ": profile lines need a program built with --game-profile";
    return false;
  }
  const std::optional<std::string> unit = recompiler::gameProfileUnit(description, analysis, overlays, options, error);
  if (!unit) {
    return false;
  }
  files[recompiler::kProfileFileName] = *unit;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (!parseArguments(argc, argv, arguments)) {
    return 1;
  }
  std::string error;
  const std::optional<recompiler::ProgramImage> image = recompiler::loadElfImage(arguments.elf, &error);
  if (!image) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Without --description an empty description stands in, so the steps below can dereference it
  // unconditionally.
  std::optional<recompiler::ProgramDescription> description = recompiler::ProgramDescription{};
  if (!arguments.description.empty()) {
    description = recompiler::loadProgramDescription(arguments.description, &error);
    if (!description) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  // Bindings come before the analysis because analyzeProgram takes them as input and reports their
  // wrappers next to the functions.
  const auto bindings = bindingsOf(*image, *description, arguments.replacementHeaders, &error);
  if (!bindings) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const recompiler::ProgramAnalysis analysis =
      recompiler::analyzeProgram(*image, description->tableBounds, *bindings);
  reportEntriesOutsideTable(analysis);
  std::vector<recompiler::ProgramImage> overlayImages;
  if (!loadOverlays(*description, arguments.overlayFiles, overlayImages, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<recompiler::OverlayProgram> overlays;
  for (size_t index = 0; index < overlayImages.size(); ++index) {
    // Index n refers to the same overlay in both lists because loadOverlays adds exactly one image
    // per described overlay, in order.
    const recompiler::DescribedOverlay& described = description->overlays[index];
    // The program keeps a pointer into overlayImages, so that vector must neither grow nor go away
    // until generation is done. It is complete before this loop starts.
    recompiler::OverlayProgram overlay{&overlayImages[index],
                                       recompiler::analyzeProgram(overlayImages[index], described.text), described};
    overlay.analysis.directTailCalls = false;
    overlays.push_back(std::move(overlay));
  }
  recompiler::GeneratedFiles files = recompiler::generateProgram(*image, analysis, arguments.options, overlays);
  // Runs after generateProgram because it adds its unit to the finished set of files, and before
  // writing so that a bad profile line stops the whole output.
  if (!addGameProfile(*description, analysis, overlays, arguments.options, files, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (!recompiler::writeGeneratedFiles(files, arguments.output, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
