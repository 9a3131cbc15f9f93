/*
 * Takes the recompiler's passes one by one: reading ELF files, decoding instruction words,
 * splitting code into functions with entry points, and writing the C++ units with their dispatch
 * table. Bad input must give an empty result and a one-line error. The analysis and output tests
 * find addresses by symbol in the edge-case image, so its functions may move, but offsets such as
 * caller + 16 tie the tests to the instruction layout inside them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "tests/tools/recompiler/edge_cases_image.h"
#include "tools/recompiler/cpp_emitter.h"
#include "tools/recompiler/elf_image.h"
#include "tools/recompiler/function_analysis.h"
#include "tools/recompiler/instruction.h"
#include "tools/recompiler/output_writer.h"
#include "tools/recompiler/overlay_image.h"
#include "tools/recompiler/program_description.h"
#include "tools/recompiler/replacement_bindings.h"

namespace recompiler {
namespace {

// A file that cannot be opened gives an empty vector, so callers have to check the size before
// reading fields.
std::vector<uint8_t> readFile(const char* path) {
  std::ifstream stream(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// Neither helper checks bounds: offset + 4 must lie within the file. Copying bytes allows offsets
// that are not aligned, and uses the host's byte order.
void putWord(std::vector<uint8_t>& file, size_t offset, uint32_t value) { std::memcpy(&file[offset], &value, 4); }
uint32_t getWord(const std::vector<uint8_t>& file, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, &file[offset], 4);
  return value;
}

TEST(ElfImage, RejectsMalformedFilesWithOneLine) {
  const std::vector<uint8_t> valid = readFile(EDGE_CASES_ELF);
  // A 32-bit ELF header is 52 bytes long, so this also covers the fixed offsets used below. Offset
  // 28 holds the file position of the program headers, and offset 32 that of the section headers.
  ASSERT_GT(valid.size(), 52u);
  const uint32_t programHeaders = getWord(valid, 28);
  const struct {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture anything and receive the position of
    // the program headers as an argument.
    void (*corrupt)(std::vector<uint8_t>&, uint32_t programHeaders);
  } cases[] = {
      {"truncated header", [](std::vector<uint8_t>& file, uint32_t) { file.resize(40); }},
      {"64-bit class", [](std::vector<uint8_t>& file, uint32_t) { file[4] = 2; }},
      {"other machine", [](std::vector<uint8_t>& file, uint32_t) { file[18] = 3; }},
      {"program headers past the end", [](std::vector<uint8_t>& file, uint32_t) { putWord(file, 28, 0xFFFFFFF0u); }},
      {"segment past the end",
       [](std::vector<uint8_t>& file, uint32_t at) {
         // Walks the 32-byte program headers to the first loadable segment, type 1, and damages
         // only that one.
         for (uint32_t header = at; header + 32 <= file.size(); header += 32) {
           if (getWord(file, header) == 1) {
             // This is the segment's file offset. It is close enough to 2^32 that a 32-bit sum
             // with the size could wrap: 0xFFFFFF00 + 0x200 gives 0x100, which would look like a
             // position inside the file.
             putWord(file, header + 4, 0xFFFFFF00u);
             return;
           }
         }
       }},
      {"segment wrapping the address space",
       [](std::vector<uint8_t>& file, uint32_t at) {
         for (uint32_t header = at; header + 32 <= file.size(); header += 32) {
           if (getWord(file, header) == 1) {
             // This is the segment's virtual address. Only 0x1000 bytes remain below 2^32, so a
             // longer segment would continue at address 0.
             putWord(file, header + 8, 0xFFFFF000u);
             return;
           }
         }
       }},
      {"section headers past the end", [](std::vector<uint8_t>& file, uint32_t) { putWord(file, 32, 0xFFFFFF00u); }},
  };
  for (const auto& entry : cases) {
    // Each case starts from a fresh copy, so a refusal can come only from its own damage.
    std::vector<uint8_t> file = valid;
    entry.corrupt(file, programHeaders);
    std::string error;
    EXPECT_FALSE(parseElfImage(file, &error).has_value()) << entry.what;
    EXPECT_FALSE(error.empty()) << entry.what;
    EXPECT_EQ(error.find('\n'), std::string::npos) << entry.what;
  }
}

TEST(ElfImage, ReadsCodeSymbolsAndEntry) {
  const ProgramImage image = edgeCasesImage();
  EXPECT_EQ(image.entry, symbolAddress(image, "_start"));
  EXPECT_TRUE(image.isCode(symbolAddress(image, "edge_leaf")));
  // A data symbol: it can be read as a word although it does not count as code.
  EXPECT_FALSE(image.isCode(symbolAddress(image, "edge_saved_ra")));
  EXPECT_EQ(image.readWord(symbolAddress(image, "edge_saved_ra")), 0x6000u);
  EXPECT_FALSE(image.readWord(0xFFFFFFF0u).has_value());
}

// Every input of the generator that is a folder, a device or missing ends
// in one line naming the path, never in an exception.
TEST(InputFiles, FoldersAndDevicesAreRefusedWithOneLineNamingThePath) {
  const std::string folder = std::filesystem::temp_directory_path().string();
  // Opening /dev/null succeeds and reading it gives no bytes, so a loader that checks only whether
  // the file opened would take it for an empty one.
  const std::string device = "/dev/null";
  const std::string missing = folder + "/halvorsund-no-such-input";
  const auto expectOneLineNaming = [](const std::string& error, const std::string& path, const char* what) {
    EXPECT_NE(error.find(path), std::string::npos) << what << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << what;
  };
  for (const std::string& path : {folder, device, missing}) {
    std::string error;
    EXPECT_FALSE(loadElfImage(path, &error).has_value()) << path;
    expectOneLineNaming(error, path, "ELF");
    // The same string serves all four loaders. Without clearing it, a loader that failed silently
    // would pass on the message of the one before.
    error.clear();
    EXPECT_FALSE(loadOverlayImage(path, DescribedOverlay{1, "demo.prg", 0x3F8F00, {0x3F8F00, 0x3F9000}},
                                  "game.txt", &error)
                     .has_value())
        << path;
    expectOneLineNaming(error, path, "overlay");
    error.clear();
    EXPECT_FALSE(loadProgramDescription(path, &error).has_value()) << path;
    expectOneLineNaming(error, path, "description");
    error.clear();
    ReplacementRegistry registry;
    EXPECT_FALSE(loadReplacementHeader(path, registry, &error)) << path;
    expectOneLineNaming(error, path, "replacement header");
  }
  std::string error;
  loadElfImage(folder, &error);
  // The other checks look only for the path; this one fixes the full wording for a folder.
  EXPECT_EQ(error, "cannot read ELF file " + folder + ": it is a folder");
}

TEST(InstructionTable, NamesWordsItDoesNotTranslate) {
  const struct {
    uint32_t word;
    uint32_t address;
    const char* message;
  } cases[] = {
      {0x4C4C554E, 0x205C48, "Unhandled opcode: 0x13 at 0x205C48 raw=0x4C4C554E"},
      {0x00000001, 0x205D74, "Unhandled SPECIAL instruction: 0x1 at 0x205D74 raw=0x00000001"},
      {0x49497350, 0x205CC0, "Unhandled COP2 format: 0xA at 0x205CC0 raw=0x49497350"},
      {0x41E00000, 0x100000, "Unhandled COP0 instruction format: 0xF at 0x100000 raw=0x41E00000"},
      {0x4200000A, 0x100004, "Unhandled COP0 CO-OP: 0xA at 0x100004 raw=0x4200000A"},
  };
  for (const auto& entry : cases) {
    const Instruction instruction = decodeInstruction(entry.word, entry.address);
    EXPECT_EQ(instruction.row, nullptr);
    EXPECT_EQ(instruction.unhandledMessage, entry.message);
  }
  // Two words that the table does cover, so the cases above cannot pass by having no row for
  // anything.
  EXPECT_NE(decodeInstruction(0x42000038, 0).row, nullptr) << "ei";
  EXPECT_NE(decodeInstruction(0x46002024, 0).row, nullptr) << "cvt.w.s";
}

TEST(FunctionAnalysis, EntryPointsFollowCallsLoopsAndIndirectJumps) {
  const ProgramImage image = edgeCasesImage();
  const ProgramAnalysis analysis = analyzeProgram(image);
  const auto entriesOf = [&](const char* name) {
    const GuestFunctionPlan* function = analysis.functionContaining(symbolAddress(image, name));
    EXPECT_NE(function, nullptr) << name;
    return function != nullptr ? function->entryPoints : std::vector<uint32_t>{};
  };
  const uint32_t caller = symbolAddress(image, "edge_caller");
  const uint32_t loop = symbolAddress(image, "edge_loop");
  EXPECT_EQ(entriesOf("edge_leaf"), std::vector<uint32_t>{symbolAddress(image, "edge_leaf")});
  // The second entry, four instructions in, is where the function resumes after its call returns.
  EXPECT_EQ(entriesOf("edge_caller"), (std::vector<uint32_t>{caller, caller + 16}));
  // The loop's branch goes back to its second instruction, which therefore needs an entry of its
  // own.
  EXPECT_EQ(entriesOf("edge_loop"), (std::vector<uint32_t>{loop, loop + 4}));
  // The targets of this jump are not known in advance, so each instruction has to be enterable.
  EXPECT_TRUE(analysis.functionContaining(symbolAddress(image, "edge_indirect"))->everyInstruction);
  const GuestFunctionPlan* switching = analysis.functionContaining(symbolAddress(image, "edge_switch"));
  ASSERT_NE(switching, nullptr);
  EXPECT_FALSE(switching->everyInstruction) << "its jump table was resolved";
  ASSERT_EQ(switching->jumpTables.size(), 1u);
  // The case bodies begin 36 bytes, or nine instructions, into the function and are two
  // instructions long, hence the steps of 8.
  const uint32_t cases = switching->start + 36;
  EXPECT_EQ(switching->jumpTables.begin()->second, (std::vector<uint32_t>{cases, cases + 8, cases + 16}));
  EXPECT_FALSE(analysis.functionContaining(caller)->everyInstruction);
  EXPECT_EQ(analysis.tableBounds.start, image.codeRanges.front().start);
}

TEST(FunctionAnalysis, StrippedImagesSplitAtCallTargetsAndAfterReturns) {
  ProgramImage image = edgeCasesImage();
  // The names are copied before the image loses them: the analysis must work without symbols,
  // while the checks still need to know where each function really starts.
  const std::vector<ElfSymbol> symbols = image.symbols;
  image.symbols.clear();
  const ProgramAnalysis analysis = analyzeProgram(image);
  for (const char* name : {"_start", "main", "edge_fall_through", "edge_leaf", "edge_caller", "edge_reload_ra", "edge_likely",
                           "edge_nop_slot", "edge_loop", "edge_indirect"}) {
    const auto symbol = std::find_if(symbols.begin(), symbols.end(), [&](const ElfSymbol& s) { return s.name == name; });
    ASSERT_NE(symbol, symbols.end()) << name;
    EXPECT_TRUE(analysis.isFunctionStart(symbol->address)) << name;
  }
}

TEST(OutputWriter, SameInputGivesTheSameFilesSpreadOverTheUnits) {
  const ProgramImage image = edgeCasesImage();
  const ProgramAnalysis analysis = analyzeProgram(image);
  OutputOptions options;
  options.unitCount = 3;
  const GeneratedFiles first = generateProgram(image, analysis, options);
  EXPECT_EQ(first, generateProgram(image, analysis, options));
  // Three units and three files shared by the whole program.
  EXPECT_EQ(first.size(), 6u);
  for (const GuestFunctionPlan& function : analysis.functions) {
    const std::string definition = "void " + guestFunctionName(function.start) + "(";
    int definitions = 0;
    for (uint32_t unit = 0; unit < options.unitCount; ++unit) {
      const std::string& text = first.at(unitFileName(unit));
      // Restarts one character after each match and counts across all units, so a function written
      // twice, in one unit or in two, is caught as well as one left out.
      for (size_t at = text.find(definition); at != std::string::npos; at = text.find(definition, at + 1)) {
        ++definitions;
      }
    }
    EXPECT_EQ(definitions, 1) << guestFunctionName(function.start);
  }
}

TEST(ProgramDescription, ReadsTableBoundsAndNamesTheBadLine) {
  std::string error;
  const std::optional<ProgramDescription> description =
      parseProgramDescription("# the main program\n\ntable 0x100008 0x36CFE4  # as shipped\n", "game.desc", &error);
  ASSERT_TRUE(description.has_value()) << error;
  ASSERT_TRUE(description->tableBounds.has_value());
  EXPECT_EQ(description->tableBounds->start, 0x100008u);
  EXPECT_EQ(description->tableBounds->end, 0x36CFE4u);

  // Two messages are told apart: "table addresses" for a word that is not a 32-bit number,
  // including one with trailing letters, and "table needs" for readable numbers that break the
  // bounds rules, such as the unaligned 0x100002 or an end below the start.
  const struct {
    const char* text;
    const char* expectedStart;
  } bad[] = {
      {"tabel 0x100000 0x200000\n", "game.desc:1: unknown directive 'tabel'"},
      {"\ntable 0x100000\n", "game.desc:2: table takes"},
      {"table 0x100002 0x200000\n", "game.desc:1: table needs"},
      {"table 0x200000 0x100000\n", "game.desc:1: table needs"},
      {"table 0x0 0xFFFFFFFC\n", "game.desc:1: table needs"},
      {"table 0x100000 0x1000000000\n", "game.desc:1: table addresses"},
      {"table 0x10zz 0x2000\n", "game.desc:1: table addresses"},
  };
  for (const auto& entry : bad) {
    error.clear();
    EXPECT_FALSE(parseProgramDescription(entry.text, "game.desc", &error).has_value()) << entry.text;
    EXPECT_EQ(error.rfind(entry.expectedStart, 0), 0u) << error;
  }
}

TEST(OutputWriter, EntriesOutsideDescribedTableBoundsAreLeftOut) {
  const ProgramImage image = edgeCasesImage();
  const uint32_t leaf = symbolAddress(image, "edge_leaf");
  // The bounds begin one word after edge_leaf, so its entry lies just outside them.
  const ProgramAnalysis analysis = analyzeProgram(image, AddressRange{leaf + 4, image.codeRanges.back().end});
  const GeneratedFiles files = generateProgram(image, analysis, OutputOptions{});
  const std::string& table = files.at(kTableFileName);
  EXPECT_EQ(table.find("= " + guestFunctionName(leaf) + ";"), std::string::npos);
  // An entry inside the bounds is still there, so the check above does not pass merely because the
  // table is empty.
  EXPECT_NE(table.find("= " + guestFunctionName(symbolAddress(image, "edge_caller")) + ";"), std::string::npos);
}

}  // namespace
}  // namespace recompiler
