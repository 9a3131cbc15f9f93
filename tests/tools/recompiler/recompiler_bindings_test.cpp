#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/tools/recompiler/edge_cases_image.h"
#include "tools/recompiler/cpp_emitter.h"
#include "tools/recompiler/elf_image.h"
#include "tools/recompiler/function_analysis.h"
#include "tools/recompiler/output_writer.h"
#include "tools/recompiler/overlay_image.h"
#include "tools/recompiler/program_description.h"
#include "tools/recompiler/replacement_bindings.h"

namespace recompiler {
namespace {

ProgramDescription describe(const std::string& text) {
  std::string error;
  std::optional<ProgramDescription> description = parseProgramDescription(text, "game.desc", &error);
  EXPECT_TRUE(description.has_value()) << error;
  return description.value_or(ProgramDescription{});
}

// The text of one generated function, from its definition to its closing brace.
std::string functionText(const GeneratedFiles& files, uint32_t address) {
  const std::string definition = "void " + guestFunctionName(address) + "(";
  for (const auto& [name, text] : files) {
    const size_t start = text.find(definition);
    if (start != std::string::npos && name != kDeclarationsFileName) {
      return text.substr(start, text.find("\n}\n", start) - start);
    }
  }
  return {};
}

TEST(ProgramDescription, ReadsBindingsByAddressAndBySymbol) {
  const ProgramDescription description =
      describe("bind 0x10C298 ps2_syscalls::returnZero\nbind edge_leaf ps2_stubs::printf  # by name\n");
  ASSERT_EQ(description.bindings.size(), 2u);
  EXPECT_EQ(description.bindings[0].address, 0x10C298u);
  EXPECT_EQ(description.bindings[0].replacement, "ps2_syscalls::returnZero");
  EXPECT_EQ(description.bindings[1].symbol, "edge_leaf");
  EXPECT_EQ(description.bindings[1].line, 2u);

  const struct {
    const char* text;
    const char* expectedStart;
  } bad[] = {
      {"bind 0x10C298\n", "game.desc:1: bind takes"},
      {"\nbind 0x10C29A ps2_stubs::free\n", "game.desc:2: bind needs a word-aligned"},
      {"bind 0x1FFFFFFFF ps2_stubs::free\n", "game.desc:1: bind needs a word-aligned"},
      {"bind main ps2_stubs::free();system(\"x\")\n", "game.desc:1: bind needs a namespace-qualified"},
      {"bind main ps2_stubs::\n", "game.desc:1: bind needs a namespace-qualified"},
      {"bind main free\n", "game.desc:1: bind needs a namespace-qualified"},
  };
  for (const auto& entry : bad) {
    std::string error;
    EXPECT_FALSE(parseProgramDescription(entry.text, "game.desc", &error).has_value()) << entry.text;
    EXPECT_EQ(error.rfind(entry.expectedStart, 0), 0u) << error;
  }
}

TEST(ProgramDescription, ReadsOverlaysAndRefusesFoldersAndBadBounds) {
  const ProgramDescription description = describe("overlay gcmn.prg 0x3F8F00 0x3F8F80 0x699BCC\n");
  ASSERT_EQ(description.overlays.size(), 1u);
  EXPECT_EQ(description.overlays[0].name, "gcmn.prg");
  EXPECT_EQ(description.overlays[0].loadAddress, 0x3F8F00u);
  EXPECT_EQ(description.overlays[0].text.end, 0x699BCCu);

  const struct {
    const char* text;
    const char* expectedStart;
  } bad[] = {
      {"overlay demo.prg 0x3F8F00 0x3F8F80\n", "game.desc:1: overlay takes"},
      {"overlay ../demo.prg 0x3F8F00 0x3F8F80 0x3F9000\n", "game.desc:1: overlay needs a plain file name"},
      {"overlay /tmp/demo.prg 0x3F8F00 0x3F8F80 0x3F9000\n", "game.desc:1: overlay needs a plain file name"},
      {"overlay demo.prg 0x3F8F00 0x3F8F00 0x3F8F00\n", "game.desc:1: overlay needs word-aligned"},
      {"overlay demo.prg 0x3F9000 0x3F8F80 0x3F9100\n", "game.desc:1: overlay needs word-aligned"},
      {"overlay demo.prg 0x3F8F00 0x3F8F80 0x2000004\n", "game.desc:1: overlay needs word-aligned"},
      {"overlay a.prg 0 4 8\noverlay a.prg 0 4 8\n", "game.desc:2: overlay a.prg is described twice"},
  };
  for (const auto& entry : bad) {
    std::string error;
    EXPECT_FALSE(parseProgramDescription(entry.text, "game.desc", &error).has_value()) << entry.text;
    EXPECT_EQ(error.rfind(entry.expectedStart, 0), 0u) << error;
  }
}

TEST(ProgramDescription, TheShippedGameDescriptionReads) {
  std::string error;
  const std::optional<ProgramDescription> description = loadProgramDescription(GAME_DESCRIPTION, &error);
  ASSERT_TRUE(description.has_value()) << error;
  EXPECT_EQ(description->tableBounds->start, 0x100008u);
  EXPECT_EQ(description->tableBounds->end, 0x36CFE4u);
  EXPECT_EQ(description->overlays.size(), 4u);
  const auto zeroEntries = std::count_if(description->bindings.begin(), description->bindings.end(),
                                         [](const DescribedBinding& b) { return b.replacement == "ps2_syscalls::returnZero"; });
  EXPECT_EQ(zeroEntries, 36);
}

TEST(OverlayImage, MustReachItsTextEndAndFitInMainRam) {
  DescribedOverlay overlay{3, "demo.prg", 0x1000, AddressRange{0x1080, 0x1100}};
  std::string error;
  const std::optional<ProgramImage> image = overlayImage(std::vector<uint8_t>(0x100, 0), overlay, "game.desc", &error);
  ASSERT_TRUE(image.has_value()) << error;
  EXPECT_TRUE(image->isCode(0x1080));
  EXPECT_FALSE(image->isCode(0x107C)) << "the header is not code";

  EXPECT_FALSE(overlayImage(std::vector<uint8_t>(0xFC, 0), overlay, "game.desc", &error).has_value());
  EXPECT_EQ(error.rfind("game.desc:3: overlay demo.prg ends at 0x10FC", 0), 0u) << error;
  overlay.loadAddress = 0x01FFFF80;
  overlay.text = AddressRange{0x01FFFF80, 0x01FFFFC0};
  EXPECT_FALSE(overlayImage(std::vector<uint8_t>(0x100, 0), overlay, "game.desc", &error).has_value());
  EXPECT_NE(error.find("does not fit in main RAM"), std::string::npos) << error;
}

TEST(ReplacementRegistry, TakesGuestFunctionShapedDeclarationsWithTheirNamespace) {
  ReplacementRegistry registry;
  scanReplacementHeader(
      "void outside(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);\n"
      "namespace ps2_stubs {\n"
      "#define PS2_STUB(name) void name(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime)\n"
      "PS2_STUB(printf);\n"
      "void reportUnimplementedStub(const char* name, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);\n"
      "void sceGsSyncV(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);\n"
      "bool dispatch(int32_t number, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);\n"
      "}  // namespace ps2_stubs\n"
      "namespace ps2_syscalls {\n"
      "void returnZero(uint8_t*, R5900Context*, PS2Runtime*);\n"
      "}  // namespace ps2_syscalls\n",
      registry);
  EXPECT_EQ(registry.qualifiedNames,
            (std::vector<std::string>{"ps2_stubs::printf", "ps2_stubs::sceGsSyncV", "ps2_syscalls::returnZero"}));
  EXPECT_EQ(registry.byPlainName("returnZero"), "ps2_syscalls::returnZero");
  EXPECT_FALSE(registry.byPlainName("dispatch").has_value());
}

TEST(ReplacementBindings, DescriptionFirstThenSymbolNamesAndErrorsNameTheLine) {
  const ProgramImage image = edgeCasesImage();
  ReplacementRegistry registry;
  registry.qualifiedNames = {"ps2_stubs::edge_leaf", "ps2_stubs::edge_loop"};
  std::string error;
  const auto bindings =
      resolveBindings(image, describe("bind edge_loop ps2_stubs::other\nbind 0x200000 ps2_stubs::far\n"), registry,
                      &error);
  ASSERT_TRUE(bindings.has_value()) << error;
  const auto replacementAt = [&](uint32_t entry) {
    const auto found = std::find_if(bindings->begin(), bindings->end(),
                                    [&](const BindingRequest& binding) { return binding.entry == entry; });
    return found != bindings->end() ? found->replacement : std::string("(none)");
  };
  EXPECT_EQ(replacementAt(symbolAddress(image, "edge_leaf")), "ps2_stubs::edge_leaf");
  EXPECT_EQ(replacementAt(symbolAddress(image, "edge_loop")), "ps2_stubs::other") << "the description wins";
  EXPECT_EQ(replacementAt(0x200000), "ps2_stubs::far");

  const struct {
    const char* text;
    const char* message;
  } bad[] = {
      {"\nbind no_such_symbol ps2_stubs::free\n", "game.desc:2: the ELF has no symbol 'no_such_symbol'"},
      {"bind edge_leaf ps2_stubs::a\nbind edge_leaf ps2_stubs::b\n", "game.desc:2: entry 0x"},
  };
  for (const auto& entry : bad) {
    error.clear();
    EXPECT_FALSE(resolveBindings(image, describe(entry.text), registry, &error).has_value());
    EXPECT_EQ(error.rfind(entry.message, 0), 0u) << error;
  }
}

TEST(BindingWrappers, BoundFunctionsAreNotTranslatedAndShareOneWrapper) {
  const ProgramImage image = edgeCasesImage();
  const uint32_t leaf = symbolAddress(image, "edge_leaf");
  const uint32_t loop = symbolAddress(image, "edge_loop");
  const uint32_t tail = symbolAddress(image, "edge_tail_call");
  const ProgramAnalysis analysis =
      analyzeProgram(image, std::nullopt, {{loop, "ps2_syscalls::returnZero"}, {leaf, "ps2_syscalls::returnZero"}});
  EXPECT_FALSE(analysis.isFunctionStart(leaf));
  EXPECT_EQ(analysis.functionContaining(leaf + 4), nullptr);
  ASSERT_EQ(analysis.wrappers.size(), 1u);
  EXPECT_EQ(analysis.wrappers[0].address, std::min(leaf, loop));
  EXPECT_EQ(analysis.hostFunctionAt(loop), std::min(leaf, loop));

  OutputOptions options;
  options.nameSpace = "game";
  const GeneratedFiles files = generateProgram(image, analysis, options);
  const std::string wrapper = guestFunctionName(std::min(leaf, loop));
  EXPECT_EQ(functionText(files, wrapper == guestFunctionName(leaf) ? leaf : loop),
            "void " + wrapper +
                "(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {\n"
                "  ctx->pc = ctx->r[31].u32[0];\n"
                "  ::ps2_syscalls::returnZero(rdram, ctx, runtime);");
  EXPECT_NE(files.at(kBindingsFileName).find("namespace ps2_syscalls {\nvoid returnZero("), std::string::npos);
  const std::string& table = files.at(kTableFileName);
  for (uint32_t entry : {leaf, loop}) {
    EXPECT_NE(table.find("slots[" + std::to_string((entry - analysis.tableBounds.start) / 4) + "] = " + wrapper + ";"),
              std::string::npos);
  }
  EXPECT_EQ(table.find("slots[" + std::to_string((loop + 4 - analysis.tableBounds.start) / 4) + "]"),
            std::string::npos)
      << "the loop's inner entry is gone with its translation";
  // A jump to a bound entry calls the wrapper directly.
  EXPECT_NE(functionText(files, tail).find("  " + wrapper + "(rdram, ctx, runtime);\n  return;"), std::string::npos);
}

}  // namespace
}  // namespace recompiler
