// The real program run by a user without HOME or XDG_DATA_HOME, from an empty
// working folder, the game in a folder of its own; the account database is a
// passwd file of the test's own, in a mount namespace of the test's own. The
// card write and the save state go to the data folder of the account's home.
// A user whose account has no home gets a data folder for the run alone, said
// in one line and gone when the run ends; cards an earlier run left beside the
// game are still used there. Neither run leaves anything in the working
// folder or beside the game.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/persist/state_program_run.h"
#include "tests/platform/account_entries.h"
#include "tests/platform/scoped_environment.h"
#include "tests/platform/text_occurrences.h"

namespace fs = std::filesystem;

namespace {

// The card write comes after 4000 blanks; the automated save after it.
const std::map<std::string, std::string> kCardThenState = {{"VORLANE_AUTOTEST_SAVESTATE_VSYNC", "4400"},
                                                           {"VORLANE_MAX_VSYNCS", "4500"}};

// Files below the folder whose names end so.
std::vector<fs::path> filesEndingIn(const fs::path& folder, const std::string& ending) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->path().filename().string().ends_with(ending)) found.push_back(it->path());
  }
  return found;
}

class DataFolderRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { inPrivateMountNamespace(why); }

  void SetUp() override {
    if (!inPrivateMountNamespace(why)) GTEST_SKIP() << "no mount namespace here: " << why;
    environment.unsetAll();
    environment.set("TEMP", temporary().string());
    for (const fs::path& created : {working(), game(), temporary()}) fs::create_directories(created);
    fs::copy_file(PROGRAM_ELF, elf());
  }

  fs::path working() const { return folder / "work"; }
  fs::path game() const { return folder / "game"; }
  fs::path temporary() const { return folder / "temp"; }
  fs::path elf() const { return game() / fs::path(PROGRAM_ELF).filename(); }

  std::string run(const std::string& name) {
    return runStateProgram(folder.path(), name, kCardThenState, {elf(), working(), false});
  }

  // Nothing in the working folder; beside the game only the ELF, and the
  // cards when they were there before.
  void expectNothingLeftAround(const std::vector<std::string>& besideTheGame) {
    EXPECT_TRUE(folderEntries(working()).empty());
    std::vector<std::string> expected = {elf().filename().string()};
    expected.insert(expected.end(), besideTheGame.begin(), besideTheGame.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderEntries(game()), expected);
  }

  static inline std::string why;
  ScopedEnvironment environment{"HOME",          "XDG_DATA_HOME",   "LOCALAPPDATA",          "TEMP", "TMPDIR",
                                "VORLANE_MC0_DIR", "VORLANE_SAVESTATE_DIR", "VORLANE_SETTINGS_PATH"};
  TemporaryFolder folder;
};

TEST_F(DataFolderRun, WithoutHomeTheAccountsHomeHoldsTheCardsAndStates) {
  const fs::path home = folder / "home";
  const ScopedAccounts accounts(folder / "accounts", ScopedAccounts::accountLine(home.string()));
  ASSERT_TRUE(accounts.active()) << accounts.why();
  const std::string output = run("account");
  const fs::path data = home / ".local" / "share" / "vorlane-recomp";
  const std::vector<fs::path> cards = filesEndingIn(data / "memcards", "PROGRESS");
  ASSERT_EQ(cards.size(), 1u) << output;
  EXPECT_EQ(cards[0].parent_path().parent_path().filename(), "mc0");
  EXPECT_EQ(filesEndingIn(data / "savestates", ".ps2state").size(), 1u) << output;
  EXPECT_EQ(output.find("No home folder"), std::string::npos) << output;
  expectNothingLeftAround({});
  EXPECT_TRUE(folderEntries(temporary()).empty());
}

TEST_F(DataFolderRun, AUserWithoutAnyHomeKeepsNothingAndSaysSo) {
  const ScopedAccounts accounts(folder / "accounts", "");
  ASSERT_TRUE(accounts.active()) << accounts.why();
  const std::string line = "[io] No home folder (HOME unset or relative, none in the account entry): settings, "
                           "memory cards and save states of this run are kept in " +
                           temporary().string() + "/vorlane-recomp-";
  const std::string output = run("no_home");
  EXPECT_EQ(occurrences(output, line), 1u) << output;
  EXPECT_EQ(occurrences(output, "No home folder"), 1u) << output;
  EXPECT_NE(output.find("[savestate] saved"), std::string::npos) << "the run saves as any other: " << output;
  EXPECT_TRUE(folderEntries(temporary()).empty()) << "the run's data folder went with it";
  expectNothingLeftAround({});

  fs::create_directories(game() / "mc0" / "OLD");
  std::ofstream(game() / "mc0" / "OLD" / "SAVE") << "kept";
  const std::string withCards = run("no_home_with_cards");
  EXPECT_NE(withCards.find("[MC] Using the memory cards found beside the game in " + game().string()),
            std::string::npos)
      << withCards;
  EXPECT_TRUE(fs::is_regular_file(game() / "mc0" / "RUN" / "PROGRESS")) << withCards;
  EXPECT_EQ(stateRunFileText(game() / "mc0" / "OLD" / "SAVE"), "kept");
  EXPECT_TRUE(folderEntries(temporary()).empty());
  expectNothingLeftAround({"mc0", "mc1"});
}

// Without a home and with a temporary folder that cannot hold the run's own
// folder, the run goes on as with a data folder that cannot hold files: one
// line, the card write and the save fail, and nothing is written beside the
// game, into the working folder or into the temporary folder.
TEST_F(DataFolderRun, AUserWithoutAnyHomeAndNoUsableTemporaryFolderKeepsNothing) {
  const ScopedAccounts accounts(folder / "accounts", "");
  ASSERT_TRUE(accounts.active()) << accounts.why();
  enum class Fault { missing, aFile, readOnly };
  const struct {
    Fault fault;
    std::string reason;
  } cases[] = {
      {Fault::missing, "No such file or directory"},
      {Fault::aFile, "Not a directory"},
      // A read-only file system refuses root as well, whom permission bits
      // would not stop.
      {Fault::readOnly, "Read-only file system"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.reason);
    fs::remove_all(temporary());
    std::unique_ptr<ScopedTmpfs> disk;
    if (row.fault == Fault::aFile) std::ofstream(temporary()) << "a file where the temporary folder should be";
    if (row.fault == Fault::readOnly) {
      disk = std::make_unique<ScopedTmpfs>(temporary(), 64 * 1024);
      ASSERT_TRUE(disk->mounted()) << disk->why();
      ASSERT_TRUE(disk->makeReadOnly()) << disk->why();
    }
    const std::string output = run("no_temporary");
    const std::string line = "[io] No home folder (HOME unset or relative, none in the account entry) and no folder "
                             "can be made in " +
                             temporary().string() + " (" + row.reason +
                             "): settings, memory cards and save states of this run cannot be kept\n";
    EXPECT_EQ(occurrences(output, line), 1u) << output;
    EXPECT_EQ(occurrences(output, "No home folder"), 1u) << output;
    EXPECT_EQ(output.find("[savestate] saved"), std::string::npos) << output;
    expectNothingLeftAround({});
    switch (row.fault) {
      case Fault::missing: EXPECT_FALSE(fs::exists(temporary())); break;
      case Fault::aFile:
        EXPECT_EQ(stateRunFileText(temporary()), "a file where the temporary folder should be");
        break;
      case Fault::readOnly: EXPECT_TRUE(folderEntries(temporary()).empty()); break;
    }
  }
}

}  // namespace
