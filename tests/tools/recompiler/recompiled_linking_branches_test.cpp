// The linking-branch program's printed lines against the instructions'
// definition: ra becomes the branch's address + 8 whether the branch is taken
// or not, the delay slot sees that ra, and a likely form runs its delay slot
// only when taken.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

// Expected in place of the delay slot's ra when a likely branch falls through and its slot is
// skipped.
constexpr uint32_t kNotRun = 0x5A5A5A5Au;

// How the operand's sign decides the branch; zero counts as NotNegative.
enum class Condition { Always, Never, NotNegative, Negative };

struct Case {
  // Printed at the start of the line and also the stem of the guest label: linkOf appends "_site"
  // to it.
  const char* name;
  int64_t operand;
  Condition condition;
  bool likely;
};

// Models the branch decision apart from the guest code. Operand 0 takes the bgezal forms and not
// the bltzal ones.
bool isTaken(const Case& entry) {
  switch (entry.condition) {
    case Condition::Always: return true;
    case Condition::Never: return false;
    case Condition::NotNegative: return entry.operand >= 0;
    case Condition::Negative: return entry.operand < 0;
  }
  // Reached only for a value outside the four enumerators.
  return false;
}

// The format has to match the guest's output character for character, since whole texts are
// compared. The cast to int lets -5 print as "-5".
std::string line(const char* name, int64_t operand, uint32_t ra, uint32_t delay, const char* path) {
  char text[160];
  std::snprintf(text, sizeof text, "%s %d: ra=0x%08x delay slot ra=0x%08x %s\n", name, static_cast<int>(operand),
                ra, delay, path);
  return text;
}

class RecompiledLinkingBranches : public ::testing::Test {
 protected:
  // The branch and its delay slot take four bytes each, hence + 8 from the branch's label.
  uint32_t linkOf(const std::string& name) const { return harness.symbolAddress(name + "_site") + 8; }

  GuestProgramHarness harness{GUEST_ELF};
};

TEST_F(RecompiledLinkingBranches, PrintWhatTheInstructionsDefine) {
  std::vector<Case> cases = {
      {"bal_forward", 0, Condition::Always, false},
      {"bgezal_zero", 0, Condition::Always, false},
      {"bltzal_zero", 0, Condition::Never, false},
  };
  // Lines are compared in sequence, so the operands and the four forms within each must follow the
  // guest's printing order.
  for (int64_t operand : {5, 0, -5}) {
    cases.push_back({"bgezal_register", operand, Condition::NotNegative, false});
    cases.push_back({"bltzal_register", operand, Condition::Negative, false});
    cases.push_back({"bgezall_register", operand, Condition::NotNegative, true});
    cases.push_back({"bltzall_register", operand, Condition::Negative, true});
  }
  std::string expected;
  for (const Case& entry : cases) {
    const uint32_t link = linkOf(entry.name);
    const bool taken = isTaken(entry);
    // With operand -5, bgezall falls through and expects kNotRun, whereas bltzall is taken and
    // expects the link. The plain forms expect the link either way.
    expected += line(entry.name, entry.operand, link, entry.likely && !taken ? kNotRun : link,
                     taken ? "took the branch" : "fell through");
  }
  const uint32_t subroutineLink = linkOf("bal_subroutine");
  expected += line("bal_subroutine", 0, subroutineLink, subroutineLink, "returned from the subroutine");
  const uint32_t callLink = linkOf("bal_call");
  expected += line("bal_call", 7, callLink, callLink, "called");

  // Capture starts just before the call and ends after it, so only what is printed during the
  // guest's main is compared.
  testing::internal::CaptureStdout();
  harness.call(harness.symbolAddress("main"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
  EXPECT_EQ(harness.context().r[2].u64[0], 0u) << "main returned 0";
}

}  // namespace
