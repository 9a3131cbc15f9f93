/*
 * Runs tables of environment values through the flag readers: checkFlag puts each text, or no
 * variable at all, in place and compares the reader's answer.
 */
#include "common/env_flags.h"

#include <gtest/gtest.h>

#include "tests/platform/scoped_environment.h"

namespace {

struct FlagCase {
  const char* value;  // nullptr: unset
  bool expected;
};

void checkFlag(const char* variable, bool (*read)(), std::initializer_list<FlagCase> cases) {
  for (const FlagCase& row : cases) {
    ScopedEnvironment environment{variable};
    if (row.value) {
      environment.set(variable, row.value);
    } else {
      environment.unset(variable);
    }
    EXPECT_EQ(read(), row.expected) << variable << " with '" << (row.value ? row.value : "<unset>") << "'";
  }
}

TEST(EnvFlag, OnlyALeadingZeroOrNothingCountsAsOff) {
  // The first character decides: "0abc" is off, yet "false" and " 0" are on.
  checkFlag("VORLANE_HEADLESS", [] { return envFlag("VORLANE_HEADLESS"); },
            {{nullptr, false}, {"", false}, {"0", false}, {"00", false}, {"0abc", false}, {"1", true},
             {"yes", true}, {"false", true}, {"no", true}, {" 0", true}});
}

TEST(EnvFlag, DerivedFlags) {
  checkFlag("VORLANE_HEADLESS", isHeadless, {{"1", true}, {"0", false}});
  checkFlag("VORLANE_PROFILE", isProfilingEnabled, {{"1", true}, {nullptr, false}});
  ScopedEnvironment environment{"VORLANE_PROFILE", "VORLANE_VERBOSE_LOGS"};
  // Either variable turns diagnostic output on by itself, so VORLANE_PROFILE has to be gone before
  // the "0" row can be off.
  environment.unsetAll();
  checkFlag("VORLANE_VERBOSE_LOGS", isDiagnosticOutputOn, {{"1", true}, {"0", false}});
  environment.set("VORLANE_PROFILE", "1");
  EXPECT_TRUE(isDiagnosticOutputOn());
}

}  // namespace
