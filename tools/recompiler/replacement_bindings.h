#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/recompiler/elf_image.h"
#include "tools/recompiler/function_analysis.h"
#include "tools/recompiler/program_description.h"

namespace recompiler {

// The host replacements a build offers, by qualified name
// ("ps2_stubs::printf"), read from the replacements' own headers.
struct ReplacementRegistry {
  std::vector<std::string> qualifiedNames;  // in header order, distinct

  // The replacement an ELF symbol of this plain name binds to, if any.
  std::optional<std::string> byPlainName(const std::string& name) const;
};

// Collects every function of the guest-function shape declared in a header:
// "PS2_STUB(name);" or "void name(uint8_t* ..., R5900Context* ..., PS2Runtime* ...);",
// inside a namespace, qualified by it.
void scanReplacementHeader(const std::string& text, ReplacementRegistry& registry);
bool loadReplacementHeader(const std::string& path, ReplacementRegistry& registry, std::string* error);

// The description's bindings with their symbols looked up, then every
// function symbol named like a registered replacement that the description
// does not bind otherwise. Sorted by entry. An unknown symbol or an entry
// bound twice is an error naming the description's file and line.
std::optional<std::vector<BindingRequest>> resolveBindings(const ProgramImage& image,
                                                           const ProgramDescription& description,
                                                           const ReplacementRegistry& registry, std::string* error);

}  // namespace recompiler
