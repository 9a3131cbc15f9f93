#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/recompiler/elf_image.h"
#include "tools/recompiler/function_analysis.h"
#include "tools/recompiler/output_writer.h"

namespace {

constexpr const char* kUsage =
    "usage: halvorsund-recompiler --elf <file> --output <folder> [--units <count>] [--namespace <name>]"
    " [--count-instructions]\n";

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
  std::string output;
  recompiler::OutputOptions options;
};

bool parseArguments(int argc, char** argv, Arguments& arguments) {
  for (int index = 1; index < argc; ++index) {
    const std::string_view option = argv[index];
    if (option == "--count-instructions") {
      arguments.options.countInstructions = true;
      continue;
    }
    if (index + 1 >= argc) {
      std::fprintf(stderr, "missing value after %s\n", argv[index]);
      return false;
    }
    const char* value = argv[++index];
    if (option == "--elf") {
      arguments.elf = value;
    } else if (option == "--output") {
      arguments.output = value;
    } else if (option == "--namespace") {
      if (!isIdentifier(value)) {
        std::fprintf(stderr, "--namespace takes a C++ identifier, not '%s'\n", value);
        return false;
      }
      arguments.options.nameSpace = value;
    } else if (option == "--units") {
      char* end = nullptr;
      const unsigned long count = std::strtoul(value, &end, 10);
      if (*value == '\0' || *end != '\0' || count == 0 || count > 4096) {
        std::fprintf(stderr, "--units takes a count from 1 to 4096, not '%s'\n", value);
        return false;
      }
      arguments.options.unitCount = static_cast<uint32_t>(count);
    } else {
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
  const recompiler::ProgramAnalysis analysis = recompiler::analyzeProgram(*image);
  const recompiler::GeneratedFiles files = recompiler::generateProgram(*image, analysis, arguments.options);
  if (!recompiler::writeGeneratedFiles(files, arguments.output, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
