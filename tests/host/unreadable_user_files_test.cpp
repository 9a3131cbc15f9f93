// The demo, headless, with a file of the user's where it keeps its work that
// is there and cannot be read: the card file it saves its frame count to
// every second, or a save-state slot it loads and then saves. A preloaded
// open or read fails on the file (as a file another user keeps to himself,
// or one on a failing disk, also when the test runs as root), or a link to
// itself stands there. Each is named in one line with the reason and kept
// byte for byte, the game is told that its save failed, and the run goes on
// to its limit. Then the card folder itself that cannot be used, and a
// backup that cannot be made of a card file that can be read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/host/demo_folder.h"
#include "tests/host/test_files.h"
#include "tests/platform/generous_wait.h"
#include "tests/platform/text_occurrences.h"

namespace fs = std::filesystem;

namespace {

constexpr int kVsyncs = 180;

// How the file cannot be read.
enum class Unreadable { open, read, linkLoop };

const char* unreadableName(Unreadable how) {
  switch (how) {
    case Unreadable::open: return "open";
    case Unreadable::read: return "read";
    case Unreadable::linkLoop: return "link_loop";
  }
  return "";
}

const char* reasonOf(Unreadable how) {
  switch (how) {
    case Unreadable::open: return "Permission denied";
    case Unreadable::read: return "Input/output error";
    case Unreadable::linkLoop: return "Too many levels of symbolic links";
  }
  return "";
}

enum class Place { cardFile, stateSlot };

const char* placeName(Place place) { return place == Place::cardFile ? "card_file" : "state_slot"; }

void PrintTo(Place place, std::ostream* out) { *out << placeName(place); }
void PrintTo(Unreadable how, std::ostream* out) { *out << unreadableName(how); }

// The user's file: larger than a save-state header, so that a slot's size
// is in range and its read is what fails.
const std::string kUsersBytes = "the user's own save, kept byte for byte" + std::string(300, '.');

// The run as it ended: its status, standard output and error together.
struct Ended {
  int status = -1;
  std::string output;
};

Ended runToTheEnd(const ProgramRun& run) {
  ProgramProcess program(run);
  EXPECT_TRUE(program.running());
  Ended ended;
  ended.status = program.finish(kGenerousWait);
  ended.output = program.output();
  return ended;
}

void expectTheLimitReached(const Ended& ended) {
  EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0) << ended.status << "\n" << ended.output;
  EXPECT_EQ(occurrences(ended.output, "[autotest] Reached VORLANE_MAX_VSYNCS=" + std::to_string(kVsyncs)), 1u)
      << ended.output;
}

// Every entry that was there before is there after, with the same bytes.
void expectKept(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
  for (const auto& [name, contents] : before) {
    const auto found = after.find(name);
    ASSERT_NE(found, after.end()) << name << " is gone";
    EXPECT_EQ(found->second, contents) << name << " changed";
  }
}

class UnreadableUserFiles : public ::testing::TestWithParam<std::tuple<Place, Unreadable>> {
 protected:
  Place place() const { return std::get<0>(GetParam()); }
  Unreadable how() const { return std::get<1>(GetParam()); }

  fs::path filePath() const {
    return place() == Place::cardFile ? demo.framesFile() : demo.stateFolder() / "slot1.ps2state";
  }

  // The file, and the files beside it that the run must leave alone.
  void placeFiles() {
    writeTextFile(demo.cardFolder(0) / "SAVE" / "DATA", "a save of another game");
    fs::create_directories(demo.cardFolder(0) / "HALVORSUND-DEMO");
    fs::create_directories(demo.stateFolder());
    writeTextFile(demo.stateFolder() / "slot2.ps2state", "the old file of another slot");
    if (how() == Unreadable::linkLoop) {
      fs::create_symlink(filePath().filename(), filePath());
    } else {
      writeTextFile(filePath(), kUsersBytes);
    }
  }

  std::map<std::string, std::string> variables() const {
    std::map<std::string, std::string> set = {{"VORLANE_MAX_VSYNCS", std::to_string(kVsyncs)}};
    if (place() == Place::stateSlot) {
      set["VORLANE_SAVESTATE_TEST_PATH"] = filePath().string();
      set["VORLANE_AUTOTEST_LOADSTATE_VSYNC"] = "30";
      set["VORLANE_AUTOTEST_SAVESTATE_VSYNC"] = "60";
    }
    if (how() != Unreadable::linkLoop) {
      set["LD_PRELOAD"] = UNREADABLE_FILE_PRELOAD;
      set["HALVORSUND_UNREADABLE_FILE"] = filePath().string();
      set["HALVORSUND_UNREADABLE_AT"] = how() == Unreadable::open ? "open" : "read";
    }
    return set;
  }

  std::vector<std::string> expectedLines() const {
    const std::string path = filePath().string();
    const std::string reason = reasonOf(how());
    if (place() == Place::cardFile) {
      return {"[MC] Error: cannot read '" + path + "': " + reason + "; the card keeps it as it is\n"};
    }
    const std::string loadFailure =
        how() == Unreadable::read ? "failed to read complete save state file: " : "failed to open save state file: ";
    return {"[savestate] load failed (" + path + "): " + loadFailure + reason + "\n",
            "[savestate] save failed (" + path + "): save state file kept, as it cannot be read: " + reason + "\n"};
  }

  DemoFolder demo;
};

TEST_P(UnreadableUserFiles, AreNamedInOneLineKeptByteForByteAndTheRunGoesOn) {
  placeFiles();
  const std::map<std::string, std::string> before = folderTree(demo.root());
  const Ended ended = runToTheEnd(demo.run({}, variables()));
  expectTheLimitReached(ended);
  for (const std::string& line : expectedLines()) {
    EXPECT_EQ(occurrences(ended.output, line), 1u) << line << ended.output;
  }
  expectKept(before, folderTree(demo.root()));
  EXPECT_EQ(occurrences(ended.output, "[io]"), 0u) << ended.output;
  if (place() == Place::cardFile) {
    EXPECT_EQ(occurrences(ended.output, "[MC]"), 1u) << "one line for one cause\n" << ended.output;
    EXPECT_EQ(occurrences(ended.output, "demo: memory card 1 refused the frame count (-5)\n"), 1u) << ended.output;
    EXPECT_FALSE(fs::exists(demo.cardFolder(0) / ".backups")) << "nothing was committed";
  }
  for (const auto& [name, contents] : folderTree(demo.root())) {
    EXPECT_FALSE(name.ends_with(".ps2tmp") || name.ends_with(".tmp")) << name << " is left";
  }
}

INSTANTIATE_TEST_SUITE_P(PlacesAndCauses, UnreadableUserFiles,
                         ::testing::Combine(::testing::Values(Place::cardFile, Place::stateSlot),
                                            ::testing::Values(Unreadable::open, Unreadable::read,
                                                              Unreadable::linkLoop)),
                         [](const auto& info) {
                           return std::string(placeName(std::get<0>(info.param))) + "_" +
                                  unreadableName(std::get<1>(info.param));
                         });

// The card folders a user may meet: each gives exactly one line in a run,
// however often the game asks the card, and the game is told its save failed.
enum class CardKind { folderLinkLoop, folderOfMode000, framesLinkLoop };

const char* cardKindName(CardKind kind) {
  switch (kind) {
    case CardKind::folderLinkLoop: return "folder_link_loop";
    case CardKind::folderOfMode000: return "folder_of_mode_000";
    case CardKind::framesLinkLoop: return "frames_link_loop";
  }
  return "";
}

void PrintTo(CardKind kind, std::ostream* out) { *out << cardKindName(kind); }

class CardFolderKinds : public ::testing::TestWithParam<CardKind> {
 protected:
  DemoFolder demo;
};

TEST_P(CardFolderKinds, GiveOneLineEachPerRun) {
  const fs::path card = demo.cardFolder(0);
  fs::create_directories(card.parent_path());
  std::string line;
  ProgramRun run = demo.run({}, {{"VORLANE_MAX_VSYNCS", std::to_string(kVsyncs)}});
  switch (GetParam()) {
    case CardKind::folderLinkLoop:
      fs::create_symlink(card.filename(), card);
      line = "[MC] Memory card 1 cannot be kept in " + card.string() + ": Too many levels of symbolic links\n";
      break;
    case CardKind::folderOfMode000:
      if (::geteuid() == 0 && !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to drop root's rights";
      fs::create_directories(card / "HALVORSUND-DEMO");
      writeTextFile(demo.framesFile(), kUsersBytes);
      ASSERT_EQ(::chmod(card.c_str(), 0), 0);
      run = withoutRootsOverride(run);
      line = "[MC] Memory card 1 cannot be kept in " + card.string() + ": Permission denied\n";
      break;
    case CardKind::framesLinkLoop:
      fs::create_directories(demo.framesFile().parent_path());
      fs::create_symlink(demo.framesFile().filename(), demo.framesFile());
      line = "[MC] Error: cannot read '" + demo.framesFile().string() +
             "': Too many levels of symbolic links; the card keeps it as it is\n";
      break;
  }
  const Ended ended = runToTheEnd(run);
  if (GetParam() == CardKind::folderOfMode000) ::chmod(card.c_str(), 0700);
  expectTheLimitReached(ended);
  EXPECT_EQ(occurrences(ended.output, line), 1u) << line << ended.output;
  EXPECT_EQ(occurrences(ended.output, "[MC]") + occurrences(ended.output, "[io]"), 1u) << ended.output;
  EXPECT_EQ(occurrences(ended.output, "demo: memory card 1 refused the frame count (-5)\n"), 1u) << ended.output;
  if (GetParam() == CardKind::folderOfMode000) {
    EXPECT_EQ(readTextFile(demo.framesFile()), kUsersBytes);
  } else {
    EXPECT_TRUE(fs::is_symlink(GetParam() == CardKind::folderLinkLoop ? card : demo.framesFile())) << "the link stays";
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardFolderKinds,
                         ::testing::Values(CardKind::folderLinkLoop, CardKind::folderOfMode000,
                                           CardKind::framesLinkLoop),
                         [](const auto& info) { return std::string(cardKindName(info.param)); });

// The backup is the card's own copy: one that cannot be made (a file where
// the backup folder should be) is said in a line, and the save of a card
// file that can be read is committed all the same.
TEST(CardBackups, ABackupThatCannotBeMadeOfAReadableFileDoesNotStopTheSave) {
  DemoFolder demo;
  fs::create_directories(demo.framesFile().parent_path());
  writeTextFile(demo.framesFile(), kUsersBytes);
  writeTextFile(demo.cardFolder(0) / ".backups", "a file where the backup folder should be");
  const Ended ended = runToTheEnd(demo.run({}, {{"VORLANE_MAX_VSYNCS", std::to_string(kVsyncs)}}));
  expectTheLimitReached(ended);
  EXPECT_NE(ended.output.find("[MC] Warning: failed to create backup dir '" +
                              (demo.cardFolder(0) / ".backups" / "HALVORSUND-DEMO").string() + "': "),
            std::string::npos)
      << ended.output;
  EXPECT_NE(ended.output.find("demo: frame count saved on memory card 1"), std::string::npos) << ended.output;
  const std::string saved = readTextFile(demo.framesFile());
  EXPECT_EQ(saved.size(), 16u) << "the demo's record replaced the old file";
  EXPECT_EQ(saved.substr(0, 4), "FRAM");
}

}  // namespace
