/*
 * Builds the sorted list of guest entries and the host replacements that run in their place.
 * Scanning the replacement headers fills a registry of qualified names, which has to happen before
 * the bindings are resolved. resolveBindings then collects entries in a map keyed by address,
 * first from the program description and afterwards from ELF function names found in the registry.
 * Because the map keeps the first value for an address, the description wins over a name match.
 * Failures leave a message in the caller's error string and return false or nullopt.
 */
#include "tools/recompiler/replacement_bindings.h"

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "tools/recompiler/input_file.h"

namespace recompiler {

namespace {

std::string plainName(const std::string& qualified) {
  const size_t separator = qualified.rfind("::");
  return separator == std::string::npos ? qualified : qualified.substr(separator + 2);
}

// The prefix is written as text, so only the digits turn uppercase: 0x1ab0 prints as 0x1AB0.
std::string hexText(uint32_t value) {
  std::ostringstream text;
  text << "0x" << std::uppercase << std::hex << value;
  return text.str();
}

void addName(ReplacementRegistry& registry, const std::string& qualified) {
  if (std::find(registry.qualifiedNames.begin(), registry.qualifiedNames.end(), qualified) ==
      registry.qualifiedNames.end()) {
    registry.qualifiedNames.push_back(qualified);
  }
}

}  // namespace

// When two namespaces hold the same plain name, the one registered first wins, so the order in
// which headers are loaded matters.
std::optional<std::string> ReplacementRegistry::byPlainName(const std::string& name) const {
  for (const std::string& qualified : qualifiedNames) {
    if (plainName(qualified) == name) {
      return qualified;
    }
  }
  return std::nullopt;
}

// Each line is matched by itself, so a declaration has to fit on one line. A namespace ends only
// at a closing brace followed by a "// namespace" comment, and declarations outside a namespace
// are ignored.
void scanReplacementHeader(const std::string& text, ReplacementRegistry& registry) {
  static const std::regex kNamespace(R"(^\s*namespace\s+([A-Za-z_]\w*)\s*\{)");
  static const std::regex kNamespaceEnd(R"(^\s*\}\s*//\s*namespace)");
  static const std::regex kStubMacro(R"(^\s*PS2_STUB\(\s*([A-Za-z_]\w*)\s*\)\s*;)");
  static const std::regex kDeclaration(
      R"(^\s*void\s+([A-Za-z_]\w*)\s*\(\s*uint8_t\s*\*\s*\w*\s*,\s*R5900Context\s*\*\s*\w*\s*,\s*PS2Runtime\s*\*\s*\w*\s*\)\s*;)");
  std::istringstream stream(text);
  std::string nameSpace;
  std::smatch match;
  for (std::string line; std::getline(stream, line);) {
    if (std::regex_search(line, match, kNamespace)) {
      nameSpace = match[1];
    } else if (std::regex_search(line, kNamespaceEnd)) {
      nameSpace.clear();
    } else if (!nameSpace.empty() &&
               (std::regex_search(line, match, kStubMacro) || std::regex_search(line, match, kDeclaration))) {
      addName(registry, nameSpace + "::" + std::string(match[1]));
    }
  }
}

bool loadReplacementHeader(const std::string& path, ReplacementRegistry& registry, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!readInputFile(path, "replacement header", bytes, error)) {
    return false;
  }
  scanReplacementHeader(std::string(bytes.begin(), bytes.end()), registry);
  return true;
}

std::optional<std::vector<BindingRequest>> resolveBindings(const ProgramImage& image,
                                                           const ProgramDescription& description,
                                                           const ReplacementRegistry& registry, std::string* error) {
  std::map<uint32_t, std::string> bound;
  for (const DescribedBinding& binding : description.bindings) {
    uint32_t entry = 0;
    if (binding.address) {
      entry = *binding.address;
    } else {
      const ElfSymbol* symbol = image.findSymbol(binding.symbol);
      if (symbol == nullptr) {
        *error = description.fileName + ":" + std::to_string(binding.line) + ": the ELF has no symbol '" +
                 binding.symbol + "'";
        return std::nullopt;
      }
      entry = symbol->address;
    }
    // Alignment is tested first, so a misaligned entry never reaches the map: 0x100002 & 3 is 2.
    // emplace reports false for an address already present, even if both bindings name the same
    // replacement.
    const char* problem = (entry & 3) != 0                                  ? " is not word-aligned"
                          : !bound.emplace(entry, binding.replacement).second ? " is bound twice"
                                                                              : nullptr;
    if (problem != nullptr) {
      *error = description.fileName + ":" + std::to_string(binding.line) + ": entry " + hexText(entry) + problem;
      return std::nullopt;
    }
  }
  for (const ElfSymbol& symbol : image.symbols) {
    // Unsuitable symbols are passed over without an error, unlike a bad entry in the description.
    if (!symbol.isFunction || (symbol.address & 3) != 0 || !image.isCode(symbol.address)) {
      continue;
    }
    if (std::optional<std::string> replacement = registry.byPlainName(symbol.name)) {
      // emplace leaves an existing entry alone, which keeps the description's choice and, for two
      // matching symbols at one address, the earlier symbol's.
      bound.emplace(symbol.address, *replacement);
    }
  }
  std::vector<BindingRequest> result;
  for (const auto& [entry, replacement] : bound) {
    result.push_back({entry, replacement});
  }
  return result;
}

}  // namespace recompiler
