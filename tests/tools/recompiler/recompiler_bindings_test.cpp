/*
 * Follows a program description from its text to generated C++: parsing binds, overlays and
 * profile fields, building overlay images, collecting replacement functions from a header,
 * resolving binds to entry addresses and emitting wrappers in place of translations. Inputs are
 * short texts and the edge-case image, except in two tests that load GAME_DESCRIPTION and hold
 * copies of its values, so an edit to that description has to be repeated here. Refusals are
 * compared by the start of the error, where the file name and line number stand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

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

// For texts that must parse. A refusal is recorded but does not stop the calling test, which goes
// on with an empty description; callers therefore assert the size of a list before they index into
// it.
ProgramDescription describe(const std::string& text) {
  std::string error;
  std::optional<ProgramDescription> description = parseProgramDescription(text, "game.desc", &error);
  EXPECT_TRUE(description.has_value()) << error;
  return description.value_or(ProgramDescription{});
}

struct RefusedDescription {
  const char* text;
  const char* expectedStart;  // the error, naming the file and line
};

void expectRefused(std::initializer_list<RefusedDescription> cases) {
  for (const RefusedDescription& entry : cases) {
    std::string error;
    EXPECT_FALSE(parseProgramDescription(entry.text, "game.desc", &error).has_value()) << entry.text;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The tail of a message can be reworded without touching the cases, but its line number
    // and opening words cannot.
    EXPECT_EQ(error.rfind(entry.expectedStart, 0), 0u) << error;
  }
}

// The text of one generated function, from its definition to its closing brace.
std::string functionText(const GeneratedFiles& files, uint32_t address) {
  // The opening parenthesis ends the name, so a longer name that begins with the same characters
  // is not taken for this one.
  const std::string definition = "void " + guestFunctionName(address) + "(";
  for (const auto& [name, text] : files) {
    const size_t start = text.find(definition);
    // A prototype begins with the same text as a definition, so a match in the declarations file
    // does not count and the search moves on to the next file.
    if (start != std::string::npos && name != kDeclarationsFileName) {
      // Relies on the emitter putting the function's last brace alone at the start of a line,
      // while inner braces are indented. The cut falls before that line, so the returned text ends
      // with the last statement and has no final newline or brace.
      return text.substr(start, text.find("\n}\n", start) - start);
    }
  }
  // An address that has no definition gives an empty text, so a later comparison or search fails
  // in the test that asked for it.
  return {};
}

TEST(ProgramDescription, ReadsBindingsByAddressAndBySymbol) {
  const ProgramDescription description =
      describe("bind 0x10C298 ps2_syscalls::returnZero\nbind edge_leaf ps2_stubs::printf  # by name\n");
  ASSERT_EQ(description.bindings.size(), 2u);
  EXPECT_EQ(description.bindings[0].address, 0x10C298u);
  EXPECT_EQ(description.bindings[0].replacement, "ps2_syscalls::returnZero");
  EXPECT_EQ(description.bindings[1].symbol, "edge_leaf");
  // Lines count from 1. The number is kept with the bind because some errors, such as an unknown
  // symbol, can be found only later, when resolveBindings has an image to look in.
  EXPECT_EQ(description.bindings[1].line, 2u);

  // An address must fit 32 bits and be a multiple of 4: 0x10C29A leaves a remainder of 2, and
  // 0x1FFFFFFFF is too wide, with the same message for both. The replacement is copied into the
  // generated source as the name of a call, so nothing but a namespace and an identifier may pass;
  // the text with parentheses and a semicolon would otherwise become code.
  expectRefused({
      {"bind 0x10C298\n", "game.desc:1: bind takes"},
      {"\nbind 0x10C29A ps2_stubs::free\n", "game.desc:2: bind needs a word-aligned"},
      {"bind 0x1FFFFFFFF ps2_stubs::free\n", "game.desc:1: bind needs a word-aligned"},
      {"bind main ps2_stubs::free();system(\"x\")\n", "game.desc:1: bind needs a namespace-qualified"},
      {"bind main ps2_stubs::\n", "game.desc:1: bind needs a namespace-qualified"},
      {"bind main free\n", "game.desc:1: bind needs a namespace-qualified"},
  });
}

TEST(ProgramDescription, ReadsOverlaysAndRefusesFoldersAndBadBounds) {
  // The operands after the name are the load address, the start of the text and its end. Here the
  // text starts 0x80 bytes after the load address, which leaves room for a header.
  const ProgramDescription description = describe("overlay gcmn.prg 0x3F8F00 0x3F8F80 0x699BCC\n");
  ASSERT_EQ(description.overlays.size(), 1u);
  EXPECT_EQ(description.overlays[0].name, "gcmn.prg");
  EXPECT_EQ(description.overlays[0].loadAddress, 0x3F8F00u);
  EXPECT_EQ(description.overlays[0].text.end, 0x699BCCu);

  expectRefused({
      {"overlay demo.prg 0x3F8F00 0x3F8F80\n", "game.desc:1: overlay takes"},
      {"overlay ../demo.prg 0x3F8F00 0x3F8F80 0x3F9000\n", "game.desc:1: overlay needs a plain file name"},
      {"overlay /tmp/demo.prg 0x3F8F00 0x3F8F80 0x3F9000\n", "game.desc:1: overlay needs a plain file name"},
      {"overlay demo.prg 0x3F8F00 0x3F8F00 0x3F8F00\n", "game.desc:1: overlay needs word-aligned"},
      {"overlay demo.prg 0x3F9000 0x3F8F80 0x3F9100\n", "game.desc:1: overlay needs word-aligned"},
      {"overlay demo.prg 0x3F8F00 0x3F8F80 0x2000004\n", "game.desc:1: overlay needs word-aligned"},
      {"overlay a.prg 0 4 8\noverlay a.prg 0 4 8\n", "game.desc:2: overlay a.prg is described twice"},
  });
}

TEST(ProgramDescription, TheShippedGameDescriptionReads) {
  std::string error;
  const std::optional<ProgramDescription> description = loadProgramDescription(GAME_DESCRIPTION, &error);
  ASSERT_TRUE(description.has_value()) << error;
  EXPECT_EQ(description->tableBounds->start, 0x100008u);
  EXPECT_EQ(description->tableBounds->end, 0x36CFE4u);
  EXPECT_EQ(description->overlays.size(), 4u);
  // Counts the entries bound to the function that returns zero. Adding or removing such a bind in
  // the shipped description changes the 36 below.
  const auto zeroEntries = std::count_if(description->bindings.begin(), description->bindings.end(),
                                         [](const DescribedBinding& b) { return b.replacement == "ps2_syscalls::returnZero"; });
  EXPECT_EQ(zeroEntries, 36);
}

TEST(ProgramDescription, ReadsProfileNumbersTextsAndFunctions) {
  using Kind = DescribedProfileField::Kind;
  // The word after the field name picks the kind: "text" and "function" announce theirs, and
  // anything else is read as a list of numbers.
  const ProgramDescription description = describe(
      "profile elementContextGpOffset -29080\n"
      "profile anchorX1Kinds 0x524680 5\n"
      "profile titleWord text PELLOWMIRE\n"
      "profile projectionFunction function 0x1021D0\n"
      "profile objectXFunction function gcmn.prg 0x51EDB0  # in the overlay\n");
  ASSERT_EQ(description.profile.size(), 5u);
  // The 64-bit element type holds negative offsets as well as addresses above 0x7FFFFFFF, neither
  // of which has to wrap.
  EXPECT_EQ(description.profile[0].numbers, std::vector<int64_t>{-29080});
  EXPECT_EQ(description.profile[1].numbers, (std::vector<int64_t>{0x524680, 5}));
  EXPECT_EQ(description.profile[2].kind, Kind::Text);
  EXPECT_EQ(description.profile[2].text, "PELLOWMIRE");
  EXPECT_EQ(description.profile[3].kind, Kind::Function);
  // An empty overlay name means that the line gave only an address, as the fourth line does.
  EXPECT_EQ(description.profile[3].overlay, "");
  EXPECT_EQ(description.profile[3].address, 0x1021D0u);
  EXPECT_EQ(description.profile[4].overlay, "gcmn.prg");
  EXPECT_EQ(description.profile[4].line, 5u);

  // Numbers may be negative in decimal but not in hexadecimal. The limits are tested one step
  // outside: 0x100000000 is one more than 32 bits can hold, and -2147483649 is one less than the
  // smallest signed 32-bit value. Field names must look like identifiers, so a leading digit or a
  // dot is refused, and a text may not contain a quotation mark.
  expectRefused({
      {"profile titleWord\n", "game.desc:1: profile takes"},
      {"profile 9lives 1\n", "game.desc:1: profile needs a field name"},
      {"profile a.b 1\n", "game.desc:1: profile needs a field name"},
      {"profile x 1\nprofile x 2\n", "game.desc:2: profile x is given twice"},
      {"profile x 0x100000000\n", "game.desc:1: profile x needs 32-bit"},
      {"profile x -2147483649\n", "game.desc:1: profile x needs 32-bit"},
      {"profile x -0x10\n", "game.desc:1: profile x needs 32-bit"},
      {"profile x text\n", "game.desc:1: profile x text takes one word"},
      {"profile x text a\"b\n", "game.desc:1: profile x text takes one word"},
      {"profile x function\n", "game.desc:1: profile x function takes"},
      {"profile x function 0x1021D2\n", "game.desc:1: profile x needs a word-aligned"},
      {"profile x function ../gcmn.prg 0x1021D0\n", "game.desc:1: profile x needs a plain overlay"},
  });
}

// A profile line's value as the description writes it: addresses in
// hexadecimal, offsets, registers and negative values in decimal.
std::string profileValueText(const DescribedProfileField& field) {
  // Values from 0x10000 up count as addresses, so 0x524680 prints as "0x524680" while 708 and
  // -29080 stay decimal. The rule looks only at size: an address below 0x10000 would print in
  // decimal too.
  const auto number = [](int64_t value) {
    // The longest result is a 64-bit decimal with its sign, 20 characters, which with the
    // terminator fits in 24.
    char text[24];
    std::snprintf(text, sizeof text, value >= 0x10000 ? "0x%llX" : "%lld", static_cast<long long>(value));
    return std::string(text);
  };
  // Numbers leaves the switch and is handled below it. With no default label, compilers that check
  // switches over enumerations can report a kind that is added later and not handled here.
  switch (field.kind) {
    case DescribedProfileField::Kind::Text:
      return "text " + field.text;
    case DescribedProfileField::Kind::Function:
      // With an overlay this gives "function gcmn.prg 0x51EDB0", and without one "function
      // 0x1021D0", with no doubled space.
      return "function " + (field.overlay.empty() ? "" : field.overlay + " ") + number(field.address);
    case DescribedProfileField::Kind::Numbers:
      break;
  }
  std::string text;
  // The separator goes before each value except the first, so two kinds come out as "0x524680
  // 0x5246E4".
  for (const int64_t value : field.numbers) text += (text.empty() ? "" : " ") + number(value);
  return text;
}

// The game's own values, as its profile gives them.
TEST(ProgramDescription, TheShippedGameDescriptionCarriesTheGameProfile) {
  std::string error;
  const std::optional<ProgramDescription> description = loadProgramDescription(GAME_DESCRIPTION, &error);
  ASSERT_TRUE(description.has_value()) << error;
  std::map<std::string, std::string> values;
  // Keying by name loses nothing, because the parser refuses a field that is given twice.
  for (const DescribedProfileField& field : description->profile) values[field.name] = profileValueText(field);
  // Whole maps are compared, so a field that is missing, added or changed fails the test, while
  // the order of the lines in the description does not matter. The order of values inside one
  // field does matter.
  const std::map<std::string, std::string> expected = {
      {"titleWord", "text PELLOWMIRE"},
      {"screenWidthAddress", "0x2B67E8"},
      {"projectionPc", "0x1021D0"},
      {"projectionFunction", "function 0x1021D0"},
      {"analogStickPc", "0x102620"},
      {"iopHeapFreePc", "0x11EC80"},
      {"iopHeapFreeAltPc", "0x11ECF8"},
      {"softDoubleAddPc", "0x128930"},
      {"softDoubleSubPc", "0x128988"},
      {"softDoubleToUInt64Pc", "0x128130"},
      {"softFloatToUInt64Pc", "0x128248"},
      {"viewSetupStart", "0x104E40"},
      {"viewSetupEnd", "0x105260"},
      {"viewSetupFunction", "function 0x104E40"},
      {"viewScaleStart", "0"},
      {"viewScaleEnd", "0"},
      {"elementDrawStart", "0x15A510"},
      {"elementDrawEnd", "0x15B700"},
      {"elementDrawFunction", "function 0x15A510"},
      {"elementContextGpOffset", "-29080"},
      {"elementReturnAddressSpOffset", "128"},
      {"elementCallerRa", "0x15A4F4"},
      {"elementKindSpOffsetAtEntry", "0"},
      {"elementKindSpOffsetInBody", "144"},
      {"excludedKind1", "0x52166C"},
      {"excludedKind2", "0x5BDA04"},
      {"ownXCallerRa", "0x51E82C"},
      {"ownXCallerRa2", "0x15C4A4"},
      {"ownXCallerKind", "0x51E80C"},
      {"ownXKindSpOffsetAtEntry", "16"},
      {"ownXKindSpOffsetInBody", "160"},
      {"anchorX1Start", "0x51E090"},
      {"anchorX1End", "0x51E1D0"},
      {"anchorX1Function", "function gcmn.prg 0x51E090"},
      {"anchorX2Start", "0x51DF40"},
      {"anchorX2End", "0x51E090"},
      {"anchorX2Function", "function gcmn.prg 0x51DF40"},
      {"anchorX2ResultRegAtEntry", "5"},
      {"anchorX2ResultRegInBody", "20"},
      {"anchorX1CallerRa", "0x524468"},
      {"anchorX1Kinds", "0x524680 0x5246E4"},
      {"anchorX2CallerRa", "0x5229A4"},
      {"anchorX2Kinds", "0x522ABC 0x522AF0 0x522B24 0x522B54"},
      {"ownXKinds", "0x522C74 0x522D38 0x522ED8"},
      {"ownXPlus25CallerRa", "0x524A2C"},
      {"ownXPlus33Kind", "0x524AE0"},
      {"drawNestingPc", "0x51E490"},
      {"drawNestingFunction", "function gcmn.prg 0x51E490"},
      {"objectXPc", "0x51EDB0"},
      {"objectXFunction", "function gcmn.prg 0x51EDB0"},
      {"objectXFieldOffset", "708"},
      {"viewScaleXOffset", "560"},
      {"viewPairBOffset", "568"},
      {"viewPositionOffset", "576"},
      {"viewSizeOffset", "584"},
      {"viewPixelScaleOffset", "400"},
      {"viewPixelOffsetOffset", "448"},
      {"elementFlagsOffset", "4"},
      {"elementXAdjustOffset", "52"},
      {"elementXOffset", "64"},
      {"elementWidthOffset", "72"},
      {"elementCountAOffset", "80"},
      {"elementCountBOffset", "84"},
      {"elementContextOffset", "168"},
      {"elementTextureOffset", "176"},
      {"contextViewOffset", "44"},
      {"anchorX1ResultRegAtEntry", "5"},
      {"anchorX1ResultRegInBody", "16"},
      {"elementRegInBody", "21"},
      {"elementContextRegInBody", "19"},
      {"mpegStreamWord", "0x1717BC"},
      {"mpegObjectTable", "0x171800"},
      {"mpegObjects", "0x171A50 0x171C58 0x171CC0 0x171D28 0x171D90 0x171AB8 0x171B20 0x171B88 0x171BF0"},
      {"mpegResetFlag", "0x171904"},
      {"mpegObjectSlots", "0x171800 0x17180C 0x171818 0x171804 0x171810 0x17181C"},
      {"mpegWorkFunction1C", "0x1209F8"},
      {"mpegWorkFunction24", "0x120A08"},
  };
  EXPECT_EQ(values, expected);
}

TEST(OverlayImage, MustReachItsTextEndAndFitInMainRam) {
  // The first member is the description line that errors quote. A file of 0x100 bytes loaded at
  // 0x1000 ends at 0x1100, exactly at the end of the text, which is the shortest file that can
  // pass.
  DescribedOverlay overlay{3, "demo.prg", 0x1000, AddressRange{0x1080, 0x1100}};
  std::string error;
  const std::optional<ProgramImage> image = overlayImage(std::vector<uint8_t>(0x100, 0), overlay, "game.desc", &error);
  ASSERT_TRUE(image.has_value()) << error;
  EXPECT_TRUE(image->isCode(0x1080));
  EXPECT_FALSE(image->isCode(0x107C)) << "the header is not code";

  // Four bytes fewer put the end at 0x10FC, one word short of the described text end.
  EXPECT_FALSE(overlayImage(std::vector<uint8_t>(0xFC, 0), overlay, "game.desc", &error).has_value());
  EXPECT_EQ(error.rfind("game.desc:3: overlay demo.prg ends at 0x10FC", 0), 0u) << error;
  // The text itself still lies inside RAM here. It is the file that does not fit: 0x01FFFF80 +
  // 0x100 = 0x02000080, which is 0x80 bytes past the 32 MiB limit.
  overlay.loadAddress = 0x01FFFF80;
  overlay.text = AddressRange{0x01FFFF80, 0x01FFFFC0};
  EXPECT_FALSE(overlayImage(std::vector<uint8_t>(0x100, 0), overlay, "game.desc", &error).has_value());
  EXPECT_NE(error.find("does not fit in main RAM"), std::string::npos) << error;
}

TEST(ReplacementRegistry, TakesGuestFunctionShapedDeclarationsWithTheirNamespace) {
  ReplacementRegistry registry;
  // Three declarations qualify: one made through the PS2_STUB macro, one written out, and one with
  // unnamed parameters. The others are near misses that must be skipped: a function outside a
  // namespace, one with an extra leading parameter, one that returns bool, and the macro's own
  // definition, which must not yield an entry called "name".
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
  // Looking up a plain name gives back the qualified one, which is how a symbol without a
  // namespace can find its replacement.
  EXPECT_EQ(registry.byPlainName("returnZero"), "ps2_syscalls::returnZero");
  EXPECT_FALSE(registry.byPlainName("dispatch").has_value());
}

TEST(ReplacementBindings, DescriptionFirstThenSymbolNamesAndErrorsNameTheLine) {
  const ProgramImage image = edgeCasesImage();
  ReplacementRegistry registry;
  // Both names equal symbols of the image, so each would be bound without any help from the
  // description. The description's own targets, other and far, are not registered and are accepted
  // all the same.
  registry.qualifiedNames = {"ps2_stubs::edge_leaf", "ps2_stubs::edge_loop"};
  std::string error;
  const auto bindings =
      resolveBindings(image, describe("bind edge_loop ps2_stubs::other\nbind 0x200000 ps2_stubs::far\n"), registry,
                      &error);
  ASSERT_TRUE(bindings.has_value()) << error;
  // Returns "(none)" for an unbound entry, so a failed comparison prints something readable and
  // the end iterator is not dereferenced.
  const auto replacementAt = [&](uint32_t entry) {
    const auto found = std::find_if(bindings->begin(), bindings->end(),
                                    [&](const BindingRequest& binding) { return binding.entry == entry; });
    return found != bindings->end() ? found->replacement : std::string("(none)");
  };
  EXPECT_EQ(replacementAt(symbolAddress(image, "edge_leaf")), "ps2_stubs::edge_leaf");
  EXPECT_EQ(replacementAt(symbolAddress(image, "edge_loop")), "ps2_stubs::other") << "the description wins";
  EXPECT_EQ(replacementAt(0x200000), "ps2_stubs::far");

  // In the second case both lines name the same entry and the later one is reported. The expected
  // text stops after "0x" because the address depends on where the image places edge_leaf.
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
  // The two binds share a replacement and are passed with the loop first, so the checks on the
  // wrapper's address cannot pass merely by taking the first bind, unless the loop also lies
  // lower.
  const ProgramAnalysis analysis =
      analyzeProgram(image, std::nullopt, {{loop, "ps2_syscalls::returnZero"}, {leaf, "ps2_syscalls::returnZero"}});
  EXPECT_FALSE(analysis.isFunctionStart(leaf));
  // The whole body of a bound function drops out of the plan, not just its first instruction.
  EXPECT_EQ(analysis.functionContaining(leaf + 4), nullptr);
  ASSERT_EQ(analysis.wrappers.size(), 1u);
  // A shared wrapper is named after its lowest bound address, whatever the order of the binds, and
  // hostFunctionAt leads each of those entries to it.
  EXPECT_EQ(analysis.wrappers[0].address, std::min(leaf, loop));
  EXPECT_EQ(analysis.hostFunctionAt(loop), std::min(leaf, loop));

  OutputOptions options;
  options.nameSpace = "game";
  const GeneratedFiles files = generateProgram(image, analysis, options);
  const std::string wrapper = guestFunctionName(std::min(leaf, loop));
  // The wrapper's text can be found only under the address it is named after. It sets pc to
  // register 31, the guest return address, before the call, so the guest goes back to its caller
  // unless the replacement sets pc itself. The leading :: makes the name resolve from the global
  // scope, outside the generated code's own namespace.
  EXPECT_EQ(functionText(files, wrapper == guestFunctionName(leaf) ? leaf : loop),
            "void " + wrapper +
                "(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {\n"
                "  ctx->pc = ctx->r[31].u32[0];\n"
                "  ::ps2_syscalls::returnZero(rdram, ctx, runtime);");
  EXPECT_NE(files.at(kBindingsFileName).find("namespace ps2_syscalls {\nvoid returnZero("), std::string::npos);
  const std::string& table = files.at(kTableFileName);
  // The table has one slot for each 4-byte instruction word, counted from the start of its bounds:
  // an entry 0x20 bytes in would use slot 8. Both bound entries must hold the same wrapper.
  for (uint32_t entry : {leaf, loop}) {
    EXPECT_NE(table.find("slots[" + std::to_string((entry - analysis.tableBounds.start) / 4) + "] = " + wrapper + ";"),
              std::string::npos);
  }
  // The search text stops at the closing bracket, so an assignment of any function to this slot
  // would be noticed.
  EXPECT_EQ(table.find("slots[" + std::to_string((loop + 4 - analysis.tableBounds.start) / 4) + "]"),
            std::string::npos)
      << "the loop's inner entry is gone with its translation";
  // A jump to a bound entry calls the wrapper directly.
  EXPECT_NE(functionText(files, tail).find("  " + wrapper + "(rdram, ctx, runtime);\n  return;"), std::string::npos);
}

}  // namespace
}  // namespace recompiler
