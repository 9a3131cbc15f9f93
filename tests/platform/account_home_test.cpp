// The home folder of a user without HOME comes from the account database,
// here a passwd file of the test's own, bound over the system's in a mount
// namespace of the test's own.

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "tests/platform/account_entries.h"
#include "tests/platform/private_mounts.h"
#include "tests/platform/scoped_environment.h"

namespace {

class AccountHome : public ::testing::Test {
 protected:
  // Entering the namespace has to happen before the process starts a thread, so it is done once
  // here. The answer and its reason stay in statics for SetUp, which skips the test when there is
  // none.
  static void SetUpTestSuite() { namespaceReady_ = enterPrivateMountNamespace(namespaceWhy_); }

  void SetUp() override {
    if (!namespaceReady_) GTEST_SKIP() << "no mount namespace here: " << namespaceWhy_;
    environment.unsetAll();
  }

  static inline bool namespaceReady_ = false;
  static inline std::string namespaceWhy_;
  ScopedEnvironment environment{"HOME", "XDG_DATA_HOME", "LOCALAPPDATA"};
  TemporaryFolder folder;
};

TEST_F(AccountHome, WithoutHomeTheAccountEntryGivesTheFolder) {
  // The lookup goes by user id, so an entry one above it must not match: run as 1000, the file
  // holds only 1001.
  const std::string otherUser = "other:x:" + std::to_string(::getuid() + 1) + ":0:Other:/srv/other:/bin/sh\n";
  const struct {
    const char* label;
    std::string passwd;
    const char* home;  // HOME, unset when null
    const char* expected;
  } cases[] = {
      {"the account's home", ScopedAccounts::accountLine("/srv/player"), nullptr, "/srv/player"},
      {"a relative HOME counts as unset", ScopedAccounts::accountLine("/srv/player"), "here", "/srv/player"},
      {"HOME comes first", ScopedAccounts::accountLine("/srv/player"), "/home/set", "/home/set"},
      {"a relative account home", ScopedAccounts::accountLine("srv/player"), nullptr, ""},
      {"an account without a home", ScopedAccounts::accountLine(""), nullptr, ""},
      {"no entry for this user", otherUser, nullptr, ""},
      {"no entries at all", "", nullptr, ""},
  };
  int number = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    // A folder for each row, and binds that end with the loop body, so the next row mounts over
    // the system's files and not over this row's.
    const ScopedAccounts accounts(folder / ("case" + std::to_string(number++)), row.passwd);
    ASSERT_TRUE(accounts.active()) << accounts.why();
    if (row.home) {
      environment.set("HOME", row.home);
    } else {
      // Undoes what an earlier row set: the rows after "/home/set" would otherwise still find
      // HOME.
      environment.unset("HOME");
    }
    const std::filesystem::path expected(row.expected);
    EXPECT_EQ(platform::homeFolder(), expected);
    // With no home the data folder must be empty too, not the relative
    // ".local/share/vorlane-recomp" that joining onto an empty path gives.
    EXPECT_EQ(platform::userDataFolder(),
              expected.empty() ? expected : expected / ".local" / "share" / "vorlane-recomp");
  }
}

}  // namespace
