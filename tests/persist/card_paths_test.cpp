/*
 * Checks how a port and a guest path become a host path, and which paths are refused. Most cases
 * compare path text only, so their files need not exist; the test for links builds real folders,
 * since links must be resolved there. Tests that depend on a port's current folder set it directly
 * in the card store, and hold the store's mutex while they normalise a path or resolve a rename in
 * their loops.
 */
#include "persist/card_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "persist/card_store.h"
#include "tests/persist/card_fixture.h"

namespace {

namespace fs = std::filesystem;

class CardPathsTest : public CardTest {
 protected:
  void setCurrentDir(int port, const std::string& folder) {
    // The lock ends with this call, so a test can take the mutex again in its own loop.
    std::lock_guard lock(mcStore().mutex);
    mcStore().ports[port].currentDir = folder;
  }
};

TEST_F(CardPathsTest, PortOneIsASiblingOfPortZero) {
  struct Case {
    const char* root;
    int port;
    const char* expected;
  };
  // A last component mc0, in either case, is replaced by mc and the port number; another name gets
  // a suffix, so Cards on port 3 becomes Cards_slot3. Port -1 is treated as port 0.
  const Case cases[] = {
      {"/cards/mc0", 0, "/cards/mc0"},     {"/cards/mc0", 1, "/cards/mc1"},
      {"/cards/MC0", 1, "/cards/mc1"},     {"/cards/Cards", 1, "/cards/Cards_slot1"},
      {"/cards/Cards", 3, "/cards/Cards_slot3"}, {"/cards/x/../mc0", -1, "/cards/mc0"},
      {"/cards/mc0/", 1, "/cards/mc0/mc1"},
  };
  for (const Case& c : cases) {
    runtimeIoPaths().mcRoot = c.root;
    EXPECT_EQ(mcCardRoot(c.port), fs::path(c.expected)) << c.root << " port " << c.port;
  }
}

TEST_F(CardPathsTest, EmptyRootsFallBackToTheElfThenTheWorkingFolder) {
  // The ELF folder is consulted only once mcRoot is empty, and the working folder once both are.
  // TearDown restores both paths.
  runtimeIoPaths().mcRoot.clear();
  runtimeIoPaths().elfDirectory = "/games/elf";
  EXPECT_EQ(mcCardRoot(0), fs::path("/games/elf/mc0"));
  runtimeIoPaths().elfDirectory.clear();
  EXPECT_EQ(mcCardRoot(0), (fs::current_path() / "mc0").lexically_normal());
  EXPECT_EQ(mcCardRoot(1), (fs::current_path() / "mc1").lexically_normal());
}

TEST_F(CardPathsTest, GuestPathsNormaliseFromThePortsCurrentFolder) {
  setCurrentDir(0, "/SAVE");
  struct Case {
    int port;
    const char* path;
    const char* expected;
  };
  // Port 0 starts from /SAVE, so ../X climbs to /X; the other ports start from the root, where
  // further climbing has no effect. A card prefix is dropped without changing the port: MC1:/A on
  // port 0 is still /A. Backslashes separate like slashes, repeated separators count once, and
  // three dots are an ordinary name.
  const Case cases[] = {
      {0, "DATA", "/SAVE/DATA"},   {0, "../X", "/X"},         {0, "/A/./B/../C", "/A/C"},
      {0, "mc0:\\A\\B", "/A/B"},   {0, "MC1:/A", "/A"},       {0, "", "/SAVE"},
      {0, "...", "/SAVE/..."},     {0, "a//b\\\\c", "/SAVE/a/b/c"}, {1, "..", "/"},
      {1, "../../X", "/X"},        {2, "X", "/X"},            {-1, "X", "/X"},
  };
  for (const Case& c : cases) {
    std::lock_guard lock(mcStore().mutex);
    EXPECT_EQ(mcNormalizeGuestPath(c.port, c.path), c.expected) << c.port << " " << c.path;
  }
}

TEST_F(CardPathsTest, HostPathsStayInTheCardWhateverTheComponentsHold) {
  EXPECT_EQ(mcHostPath(0, "/"), card);
  EXPECT_EQ(mcHostPath(0, "/SAVE/DATA"), card / "SAVE" / "DATA");
  // The drive-like component stays an ordinary folder name and does not replace the card root.
  EXPECT_EQ(mcHostPath(0, "/C:/x"), card / "C:" / "x");
  EXPECT_EQ(mcHostPath(1, "/A"), folder->path() / "mc1" / "A");
}

TEST_F(CardPathsTest, InternalNamesAreTheBackupFolderAndTemporaryFiles) {
  struct Case {
    const char* name;
    bool internal;
  };
  // Case is ignored. The backup folder must match as a whole name, the temporary ending only at
  // the end and with its dot.
  const Case cases[] = {
      {".backups", true}, {".BACKUPS", true},   {"a.Ps2Tmp", true}, {".ps2tmp", true},
      {"ps2tmp", false},  {".backups2", false}, {"backups", false}, {"DATA", false},
  };
  for (const Case& c : cases) EXPECT_EQ(mcIsInternalName(c.name), c.internal) << c.name;
  // One internal component anywhere hides the whole path, even when the last name is ordinary.
  EXPECT_TRUE(mcIsHiddenPath("SAVE/.backups/x"));
  EXPECT_TRUE(mcIsHiddenPath("SAVE/DATA.ps2tmp"));
  EXPECT_FALSE(mcIsHiddenPath("SAVE/DATA"));
}

TEST_F(CardPathsTest, InsideTheCardMeansStrictlyBelowItWithLinksResolved) {
  fs::create_directories(card / "IN");
  fs::create_directories(folder->path() / "outside");
  fs::create_directory_symlink(folder->path() / "outside", card / "OUT");
  fs::create_directory_symlink(card / "IN", card / "ALIAS");
  struct Case {
    fs::path path;
    bool inside;
  };
  // The folder mc0x begins with the same text as mc0 but is its sibling, so comparing string
  // prefixes would wrongly accept it. A path that does not exist yet can be inside, and a link
  // counts by where it leads: OUT leaves the card, ALIAS does not.
  const Case cases[] = {
      {card, false},
      {card / "..", false},
      {card / ".." / "mc0x", false},
      {card / "A", true},
      {card / "IN" / ".." / "B", true},
      {card / "OUT" / "f", false},
      {card / "ALIAS" / "f", true},
  };
  for (const Case& c : cases) EXPECT_EQ(mcIsInsideCard(0, c.path), c.inside) << c.path;
  EXPECT_FALSE(mcCardEntry(0, "/OUT/f").has_value());
  // The card root is a valid entry here, although the stricter check above does not count it as
  // inside.
  EXPECT_EQ(mcCardEntry(0, "/"), card);
}

TEST_F(CardPathsTest, RenameTargetsStayOnTheSameCard) {
  setCurrentDir(0, "/SAVE");
  const fs::path old = card / "SAVE" / "OLD";
  struct Case {
    const char* newName;
    std::optional<fs::path> target;
  };
  // A colon is allowed only in the card prefix, so A:B is refused with or without one. A parent
  // step is refused even where the result would stay on the card, as in /X/../Y, while a single
  // dot between names is dropped.
  const Case cases[] = {
      {"NEW", card / "SAVE" / "NEW"},
      {"mc0:/Y", card / "Y"},
      {"SUB/NEW", card / "SAVE" / "SUB" / "NEW"},
      {"/X/./Y", card / "X" / "Y"},
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"A:B", std::nullopt},
      {"/X/../Y", std::nullopt},
      {"/", std::nullopt},
      {"mc0:/A:B", std::nullopt},
  };
  for (const Case& c : cases) {
    std::lock_guard lock(mcStore().mutex);
    // Declared anew for each row, so a path left by an earlier row cannot satisfy the comparison.
    fs::path target;
    const bool allowed = mcResolveRenameTarget(0, old, c.newName, target);
    EXPECT_EQ(allowed, c.target.has_value()) << c.newName;
    if (allowed && c.target) {
      EXPECT_EQ(target, *c.target) << c.newName;
    }
  }
  fs::path target;
  EXPECT_FALSE(mcResolveRenameTarget(0, card, "NEW", target)) << "the card folder itself is no entry";
}

}  // namespace
