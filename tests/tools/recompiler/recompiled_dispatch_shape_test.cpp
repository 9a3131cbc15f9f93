/*
 * Checks the text of the generated C++ rather than running it. The fixture loads the guest ELF,
 * analyzes it and generates the output files in memory, each step working on the result of the one
 * before. The tests then look up functions by symbol address and compare the analysis plan, or the
 * text of one function body, with the expected form.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/recompiler/cpp_emitter.h"
#include "tools/recompiler/elf_image.h"
#include "tools/recompiler/function_analysis.h"
#include "tools/recompiler/output_writer.h"

namespace recompiler {
namespace {

// Builds the start of a case line with eight upper-case hex digits, so 0x1000 gives "case
// 0x00001000u: goto". It has to match the generator's spelling exactly.
std::string caseLabel(uint32_t target) {
  char text[32];
  std::snprintf(text, sizeof text, "case 0x%08Xu: goto", target);
  return text;
}

// How the -O2 build of the dispatch program is generated: the switch keeps
// its function in the ordinary form, pointer calls use the every-instruction
// form, and the tail calls become direct host calls.
class DispatchShape : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    std::optional<ProgramImage> loaded = loadElfImage(GUEST_ELF, &error);
    // A fatal failure here keeps gtest from running the test body, so the tests never see an empty
    // image.
    ASSERT_TRUE(loaded.has_value()) << error;
    image = *loaded;
    analysis = analyzeProgram(image);
    files = generateProgram(image, analysis, OutputOptions{});
  }

  uint32_t address(const char* name) const {
    const ElfSymbol* symbol = image.findSymbol(name);
    EXPECT_NE(symbol, nullptr) << name;
    return symbol != nullptr ? symbol->address : 0;
  }

  // Returns the body from its definition up to the first closing brace in column zero, without
  // that brace. The result is empty when no file defines the function, so a caller that expects
  // some text to be absent must first check that it got a body.
  std::string functionText(uint32_t start) const {
    const std::string definition = "void " + guestFunctionName(start) + "(";
    for (const auto& [name, text] : files) {
      const size_t at = text.find(definition);
      if (at != std::string::npos && name != kDeclarationsFileName) {
        return text.substr(at, text.find("\n}\n", at) - at);
      }
    }
    return {};
  }

  ProgramImage image;
  ProgramAnalysis analysis;
  GeneratedFiles files;
};

TEST_F(DispatchShape, TheSwitchJumpsThroughItsResolvedTable) {
  // The lookup takes an address inside a function and returns its plan, whose start then names the
  // generated function.
  const GuestFunctionPlan* switching = analysis.functionContaining(address("opcode_cost"));
  ASSERT_NE(switching, nullptr);
  EXPECT_FALSE(switching->everyInstruction);
  ASSERT_EQ(switching->jumpTables.size(), 1u);
  EXPECT_GE(switching->jumpTables.begin()->second.size(), 10u);
  const std::string text = functionText(switching->start);
  for (uint32_t target : switching->jumpTables.begin()->second) {
    EXPECT_NE(text.find(caseLabel(target)), std::string::npos)
        << "case " << std::hex << target << " continues inside the function";
  }
}

TEST_F(DispatchShape, CallsThroughPointersUseTheEveryInstructionForm) {
  EXPECT_TRUE(analysis.functionContaining(address("apply_twice"))->everyInstruction);
}

TEST_F(DispatchShape, TailCallsBecomeDirectCalls) {
  const std::string chained = functionText(address("chained_cost"));
  ASSERT_FALSE(chained.empty());
  // The call must be followed directly by the return: nothing of the caller may run after a tail
  // call.
  EXPECT_NE(chained.find("  " + guestFunctionName(address("scaled_cost")) + "(rdram, ctx, runtime);\n  return;"),
            std::string::npos)
      << chained;
  EXPECT_EQ(chained.find("transferControl"), std::string::npos);
}

}  // namespace
}  // namespace recompiler
