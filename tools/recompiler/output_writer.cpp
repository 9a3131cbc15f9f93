#include "tools/recompiler/output_writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "tools/recompiler/cpp_emitter.h"
#include "tools/recompiler/function_walker.h"

namespace recompiler {

namespace {

std::string hexAddress(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string hex(uint32_t value) { return hexAddress(value) + "u"; }

std::string openNamespace(const OutputOptions& options) {
  return options.nameSpace.empty() ? "" : "namespace " + options.nameSpace + " {\n\n";
}

std::string closeNamespace(const OutputOptions& options) {
  return options.nameSpace.empty() ? "" : "\n}  // namespace " + options.nameSpace + "\n";
}

std::string declarationsHeader(const ProgramAnalysis& analysis, const OutputOptions& options) {
  std::string text =
      "// Generated from a guest ELF; do not edit.\n"
      "#pragma once\n\n"
      "#include \"runtime/generated_code.h\"\n\n" +
      openNamespace(options);
  text += "inline constexpr uint32_t kGuestTableStart = " + hex(analysis.tableBounds.start) + ";\n";
  text += "inline constexpr uint32_t kGuestTableEnd = " + hex(analysis.tableBounds.end) + ";\n\n";
  for (const GuestFunctionPlan& function : analysis.functions) {
    text += "void " + guestFunctionName(function.start) + "(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);\n";
  }
  for (const BindingWrapper& wrapper : analysis.wrappers) {
    text += "void " + guestFunctionName(wrapper.address) + "(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);\n";
  }
  text += "\n// Makes this program's table the main dispatch table; done once before main.\n";
  text += "void registerGuestTable();\n";
  return text + closeNamespace(options);
}

// Every entry inside the table, in ascending order, with the address that
// names its host function.
std::map<uint32_t, uint32_t> registeredEntries(const ProgramAnalysis& analysis) {
  std::map<uint32_t, uint32_t> entries;
  for (const GuestFunctionPlan& function : analysis.functions) {
    for (uint32_t entry : function.entryPoints) {
      entries[entry] = function.start;
    }
  }
  for (const BindingWrapper& wrapper : analysis.wrappers) {
    for (uint32_t entry : wrapper.entries) {
      entries[entry] = wrapper.address;
    }
  }
  std::erase_if(entries, [&](const auto& item) { return !analysis.tableBounds.contains(item.first); });
  return entries;
}

// The replacement's declaration, in its own namespace outside the program's;
// the description only lets namespace-qualified names through.
std::string replacementDeclaration(const std::string& qualified) {
  const std::string name = qualified.rfind("::", 0) == 0 ? qualified.substr(2) : qualified;
  const size_t separator = name.rfind("::");
  const std::string signature = "(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);";
  return "namespace " + name.substr(0, separator) + " {\nvoid " + name.substr(separator + 2) + signature +
         "\n}\n";
}

// Each wrapper hands the call on with pc already at the return address.
std::string bindingsUnit(const ProgramAnalysis& analysis, const OutputOptions& options) {
  std::string text =
      "// Generated from a guest ELF; do not edit.\n"
      "#include \"guest_functions.h\"\n\n";
  for (const BindingWrapper& wrapper : analysis.wrappers) {
    text += replacementDeclaration(wrapper.replacement);
  }
  text += "\n" + openNamespace(options);
  for (const BindingWrapper& wrapper : analysis.wrappers) {
    const std::string callee = wrapper.replacement.rfind("::", 0) == 0 ? wrapper.replacement : "::" + wrapper.replacement;
    text += "void " + guestFunctionName(wrapper.address) +
            "(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {\n"
            "  ctx->pc = ctx->r[31].u32[0];\n"
            "  " + callee + "(rdram, ctx, runtime);\n"
            "}\n\n";
  }
  return text + closeNamespace(options);
}

std::string tableUnit(const ProgramAnalysis& analysis, const OutputOptions& options) {
  const uint32_t slotCount = (analysis.tableBounds.end - analysis.tableBounds.start) / 4;
  std::string text =
      "// Generated from a guest ELF; do not edit.\n"
      "#include \"guest_functions.h\"\n"
      "#include \"runtime/dispatch_table.h\"\n\n" +
      openNamespace(options) +
      "namespace {\n\n";
  text += "GuestFunction slots[" + std::to_string(slotCount == 0 ? 1 : slotCount) + "];\n\n";
  text += "}  // namespace\n\n";
  text += "void registerGuestTable() {\n";
  for (const auto& [entry, function] : registeredEntries(analysis)) {
    text += "  slots[" + std::to_string((entry - analysis.tableBounds.start) / 4) + "] = " +
            guestFunctionName(function) + ";\n";
  }
  text += "  MainDispatchTable table;\n";
  text += "  table.start = kGuestTableStart;\n";
  text += "  table.end = kGuestTableEnd;\n";
  text += "  table.slotCount = " + std::to_string(slotCount) + "u;\n";
  text += "  table.slots = slots;\n";
  text += "  registerMainDispatchTable(table);\n";
  text += "}\n\n";
  text += "namespace {\n\n";
  text += "[[maybe_unused]] const bool registered = (registerGuestTable(), true);\n\n";
  text += "}  // namespace\n";
  return text + closeNamespace(options);
}

// Each overlay's functions live in a namespace of their own: overlays share
// their load address, so their function names collide.
std::string overlayNamespace(uint32_t index) {
  char text[32];
  std::snprintf(text, sizeof text, "overlay_%03u", index);
  return text;
}

std::string overlayUnit(const OverlayProgram& overlay, uint32_t index, const OutputOptions& options) {
  const ProgramAnalysis& analysis = overlay.analysis;
  const AddressRange text = overlay.description.text;
  const uint32_t slotCount = (text.end - text.start) / 4;
  CppEmitter emitter(options.countInstructions);
  for (const GuestFunctionPlan& function : analysis.functions) {
    walkFunction(*overlay.image, analysis, function, emitter);
  }
  const std::string nameSpace = overlayNamespace(index);
  std::string unit =
      "// Generated from a guest overlay; do not edit.\n"
      "#include \"runtime/generated_code.h\"\n"
      "#include \"runtime/overlay_registry.h\"\n\n"
      "using namespace guest_code;\n\n" +
      openNamespace(options) + "namespace " + nameSpace + " {\n\n" + emitter.takeText();
  unit += "GuestFunction slots[" + std::to_string(slotCount) + "];\n\n";
  unit += "void registerTable() {\n";
  for (const GuestFunctionPlan& function : analysis.functions) {
    for (uint32_t entry : function.entryPoints) {
      if (text.contains(entry)) {
        unit += "  slots[" + std::to_string((entry - text.start) / 4) + "] = " + guestFunctionName(function.start) +
                 ";\n";
      }
    }
  }
  unit += "  GuestOverlayTable table;\n";
  unit += "  table.name = \"" + overlay.description.name + "\";\n";
  unit += "  table.loadAddress = " + hex(overlay.description.loadAddress) + ";\n";
  unit += "  table.textStart = " + hex(text.start) + ";\n";
  unit += "  table.textEnd = " + hex(text.end) + ";\n";
  unit += "  table.slotCount = " + std::to_string(slotCount) + "u;\n";
  unit += "  table.table = slots;\n";
  unit += "  registerOverlay(table);\n";
  unit += "}\n\n";
  unit += "[[maybe_unused]] const bool registered = (registerTable(), true);\n\n";
  unit += "}  // namespace " + nameSpace + "\n";
  return unit + closeNamespace(options);
}

std::string profileNumber(int64_t value) {
  return value < 0 ? std::to_string(value) : hex(static_cast<uint32_t>(value));
}

// The host functions that profile function lines name, with the
// declarations of those that live in overlay units.
struct ProfileFunctions {
  const ProgramDescription& description;
  const ProgramAnalysis& analysis;
  const std::vector<OverlayProgram>& overlays;
  std::set<std::string> overlayDeclarations;

  // Null (with the error) when no generated function starts at the address.
  std::optional<std::string> name(const DescribedProfileField& field, std::string* error) {
    const std::string where = description.fileName + ":" + std::to_string(field.line) + ": profile " + field.name;
    const std::string function = guestFunctionName(field.address);
    if (field.overlay.empty()) {
      if (!analysis.isFunctionStart(field.address)) {
        *error = where + ": no generated function starts at " + hexAddress(field.address);
        return std::nullopt;
      }
      return function;
    }
    const auto overlay = std::find_if(overlays.begin(), overlays.end(), [&](const OverlayProgram& candidate) {
      return candidate.description.name == field.overlay;
    });
    if (overlay == overlays.end()) {
      *error = where + ": overlay " + field.overlay + " is not described";
      return std::nullopt;
    }
    if (!overlay->analysis.isFunctionStart(field.address)) {
      *error = where + ": no generated function starts at " + hexAddress(field.address) + " in " + field.overlay;
      return std::nullopt;
    }
    const std::string nameSpace = overlayNamespace(static_cast<uint32_t>(overlay - overlays.begin()));
    overlayDeclarations.insert("namespace " + nameSpace + " { void " + function +
                               "(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime); }\n");
    return nameSpace + "::" + function;
  }
};

// The assignments of one profile line; the comment points compile errors
// (an unknown field, a value of the wrong kind) back at the line.
std::optional<std::string> profileAssignments(const DescribedProfileField& field, ProfileFunctions& functions,
                                              std::string* error) {
  const std::string origin = "  // " + std::filesystem::path(functions.description.fileName).filename().string() +
                             ":" + std::to_string(field.line) + "\n";
  const std::string target = "  profile." + field.name;
  switch (field.kind) {
    case DescribedProfileField::Kind::Text:
      return target + " = \"" + field.text + "\";" + origin;
    case DescribedProfileField::Kind::Function: {
      const std::optional<std::string> function = functions.name(field, error);
      if (!function) {
        return std::nullopt;
      }
      return target + " = " + *function + ";" + origin;
    }
    case DescribedProfileField::Kind::Numbers:
      break;
  }
  if (field.numbers.size() == 1) {
    return target + " = " + profileNumber(field.numbers[0]) + ";" + origin;
  }
  const std::string count = std::to_string(field.numbers.size());
  std::string text = "  static_assert(std::extent_v<decltype(GameProfile::" + field.name + ")> == " + count +
                     ", \"" + field.name + " takes " + count + " values\");" + origin;
  for (size_t index = 0; index < field.numbers.size(); ++index) {
    text += target + "[" + std::to_string(index) + "] = " + profileNumber(field.numbers[index]) + ";\n";
  }
  return text;
}

}  // namespace

std::optional<std::string> gameProfileUnit(const ProgramDescription& description, const ProgramAnalysis& analysis,
                                           const std::vector<OverlayProgram>& overlays, const OutputOptions& options,
                                           std::string* error) {
  ProfileFunctions functions{description, analysis, overlays, {}};
  std::string body;
  for (const DescribedProfileField& field : description.profile) {
    const std::optional<std::string> assignments = profileAssignments(field, functions, error);
    if (!assignments) {
      return std::nullopt;
    }
    body += *assignments;
  }
  std::string declarations;
  for (const std::string& declaration : functions.overlayDeclarations) {
    declarations += declaration;
  }
  return "// Generated from a guest ELF and its description; do not edit.\n"
         "#include <type_traits>\n\n"
         "#include \"guest_functions.h\"\n"
         "#include \"host/game_profile.h\"\n\n" +
         openNamespace(options) + declarations +
         "\nnamespace {\n\n"
         "// The program's game profile, installed during static initialisation.\n"
         "void initGameProfile() {\n"
         "  GameProfile profile;\n" +
         body +
         "  installGameProfile(profile);\n"
         "}\n\n"
         "[[maybe_unused]] const bool installed = (initGameProfile(), true);\n\n"
         "}  // namespace\n" +
         closeNamespace(options);
}

std::string overlayFileName(uint32_t index) {
  char text[32];
  std::snprintf(text, sizeof text, "guest_overlay_%03u.cpp", index);
  return text;
}

std::string unitFileName(uint32_t index) {
  char text[32];
  std::snprintf(text, sizeof text, "guest_unit_%03u.cpp", index);
  return text;
}

GeneratedFiles generateProgram(const ProgramImage& image, const ProgramAnalysis& analysis,
                               const OutputOptions& options, const std::vector<OverlayProgram>& overlays) {
  GeneratedFiles files;
  for (uint32_t index = 0; index < overlays.size(); ++index) {
    files[overlayFileName(index)] = overlayUnit(overlays[index], index, options);
  }
  files[kDeclarationsFileName] = declarationsHeader(analysis, options);
  files[kTableFileName] = tableUnit(analysis, options);
  files[kBindingsFileName] = bindingsUnit(analysis, options);
  const uint32_t unitCount = options.unitCount == 0 ? 1 : options.unitCount;
  const size_t functionCount = analysis.functions.size();
  for (uint32_t unit = 0; unit < unitCount; ++unit) {
    // Contiguous slices of nearly equal size keep neighbouring functions together.
    const size_t first = functionCount * unit / unitCount;
    const size_t last = functionCount * (unit + 1) / unitCount;
    CppEmitter emitter(options.countInstructions);
    for (size_t index = first; index < last; ++index) {
      walkFunction(image, analysis, analysis.functions[index], emitter);
    }
    files[unitFileName(unit)] =
        "// Generated from a guest ELF; do not edit.\n"
        "#include \"guest_functions.h\"\n\n"
        "using namespace guest_code;\n\n" +
        openNamespace(options) + emitter.takeText() + closeNamespace(options);
  }
  return files;
}

bool writeGeneratedFiles(const GeneratedFiles& files, const std::string& directory, std::string* error) {
  std::error_code code;
  std::filesystem::create_directories(directory, code);
  if (code) {
    *error = "cannot create output folder " + directory + ": " + code.message();
    return false;
  }
  for (const auto& [name, contents] : files) {
    const std::filesystem::path path = std::filesystem::path(directory) / name;
    std::ifstream existing(path, std::ios::binary);
    if (existing) {
      const std::string old((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>());
      if (old == contents) {
        continue;
      }
    }
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << contents;
    if (!stream) {
      *error = "cannot write " + path.string();
      return false;
    }
  }
  return true;
}

}  // namespace recompiler
