// The start of the main program at its edges: a boot ELF that is refused is
// said in one line and leaves the data folder as it was; an --iso that names
// nothing and a data folder that cannot be used are each said in one line,
// and the run goes on;
// a limit the program cannot use ends the start in one line with status 1;
// a frame-dump folder that cannot hold files is said once and the run goes
// on; a card folder of the user's that is refused gets nothing beside it;
// a stop signal at any moment of the start, also while it waits on a file
// that never answers, ends the program at once with status 0 and leaves no
// folder it made.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "tests/host/demo_folder.h"
#include "tests/host/test_files.h"
#include "tests/platform/account_entries.h"
#include "tests/platform/file_nodes.h"
#include "tests/platform/generous_wait.h"
#include "tests/platform/private_mounts.h"
#include "tests/platform/text_occurrences.h"

namespace fs = std::filesystem;

namespace {

bool exitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

const std::string kReachedTheEnd = "[autotest] Reached VORLANE_MAX_VSYNCS=60, stopping cleanly.\n";

class ProgramStart : public ::testing::Test {
 protected:
  // The read-only and full data folders are file systems of the test's own.
  static void SetUpTestSuite() { namespaceReady_ = enterPrivateMountNamespace(namespaceWhy_); }

  // The run's status and everything it wrote, or -1 when it still ran after
  // the generous wait.
  static int finish(ProgramProcess& program) {
    EXPECT_TRUE(program.running());
    return program.finish(kGenerousWait);
  }

  static inline bool namespaceReady_ = false;
  static inline std::string namespaceWhy_;
  DemoFolder demo;
};

TEST_F(ProgramStart, ARefusedBootElfLeavesTheDataFolderAsItWas) {
  const fs::path garbage = demo.gameFolder() / "garbage.elf";
  writeTextFile(garbage, "not an ELF");
  const fs::path fifo = demo.gameFolder() / "fifo.elf";
  std::string why;
  ASSERT_TRUE(makeFileNode(fifo, FileNode::fifo, false, why)) << why;
  for (const bool dataFolderExists : {false, true}) {
    if (dataFolderExists) {
      fs::create_directories(demo.dataFolder() / "memcards" / "other_game" / "mc0");
      writeTextFile(demo.dataFolder() / "memcards" / "other_game" / "mc0" / "SAVE", "another game's card");
      fs::create_directories(demo.dataFolder() / "savestates" / "other_game");
      writeTextFile(demo.dataFolder() / "savestates" / "other_game" / "slot1.ps2state", "another game's state");
    }
    const fs::path missing = demo.gameFolder() / "missing.elf";
    const struct {
      fs::path elf;
      std::string reason;
    } refusals[] = {
        {garbage, "the file is too small for an ELF header"},
        {fifo, "it is a FIFO, not a regular file"},
        {missing, "No such file or directory"},
    };
    for (const auto& [elf, reason] : refusals) {
      SCOPED_TRACE(elf.filename().string() + (dataFolderExists ? " with a data folder" : " without one"));
      const std::map<std::string, std::string> before = folderTree(demo.dataHome());
      ProgramProcess program(demo.run({}, {}, elf));
      const int status = finish(program);
      EXPECT_TRUE(exitedWith(status, 1)) << status << "\n" << program.output();
      EXPECT_EQ(occurrences(program.output(), elf.string()), 1u) << "one line, naming it once\n" << program.output();
      EXPECT_NE(program.output().find("Failed to load ELF file: " + elf.string() + ": " + reason + "\n"),
                std::string::npos)
          << program.output();
      EXPECT_EQ(folderTree(demo.dataHome()), before);
      EXPECT_EQ(fs::exists(demo.dataHome()), dataFolderExists);
    }
  }
}

TEST_F(ProgramStart, AnIsoThatCannotBeReadIsSaidInOneLineAndTheRunGoesOn) {
  const fs::path fifo = demo.root() / "fifo.iso";
  std::string why;
  ASSERT_TRUE(makeFileNode(fifo, FileNode::fifo, false, why)) << why;
  const struct {
    fs::path image;
    std::string reason;
  } cases[] = {
      {"/no/such.iso", "No such file or directory"},
      {fifo, "it is a FIFO, not a regular file"},
      {demo.root(), "it is a folder, not a regular file"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.image.string());
    ProgramProcess program(demo.run({"--iso", row.image.string()}, {{"VORLANE_MAX_VSYNCS", "60"}}));
    const int status = finish(program);
    const std::string& output = program.output();
    EXPECT_TRUE(exitedWith(status, 0)) << status << "\n" << output;
    EXPECT_EQ(occurrences(output, "[io] Cannot read the disc image " + row.image.string() + ": " + row.reason + "\n"),
              1u)
        << output;
    EXPECT_EQ(occurrences(output, kReachedTheEnd), 1u) << output;
  }
}

enum class DataFolderFault { notCreatable, readOnly, full };

TEST_F(ProgramStart, AnUnusableDataFolderIsSaidInOneLineAndTheRunGoesOn) {
  for (const DataFolderFault fault : {DataFolderFault::notCreatable, DataFolderFault::readOnly, DataFolderFault::full}) {
    fs::path dataHome = demo.dataHome();
    std::string reason;
    std::unique_ptr<ScopedTmpfs> disk;
    if (fault == DataFolderFault::notCreatable) {
      dataHome = demo.root() / "a_file";
      writeTextFile(dataHome, "a file where the data folder's parent should be");
      reason = dataHome.string() + " is a file, not a folder";
    } else {
      if (!namespaceReady_) {
        std::cout << "no read-only or full data folder: no mount namespace here: " << namespaceWhy_ << "\n";
        continue;
      }
      disk = std::make_unique<ScopedTmpfs>(demo.root() / "disk", 64 * 1024);
      ASSERT_TRUE(disk->mounted()) << disk->why();
      dataHome = disk->folder();
      const bool refusing = fault == DataFolderFault::full ? disk->fill() : disk->makeReadOnly();
      ASSERT_TRUE(refusing) << disk->why();
      reason = fault == DataFolderFault::full ? "No space left on device" : "Read-only file system";
    }
    SCOPED_TRACE(reason);
    const std::string dataFolder = (dataHome / "vorlane-recomp").string();
    ProgramProcess program(demo.run(
        {}, {{"VORLANE_MAX_VSYNCS", "60"}, {"XDG_DATA_HOME", dataHome.string()}, {"LOCALAPPDATA", dataHome.string()}}));
    const int status = finish(program);
    const std::string& output = program.output();
    EXPECT_TRUE(exitedWith(status, 0)) << status << "\n" << output;
    EXPECT_EQ(occurrences(output, "[io] Cannot keep files in the data folder " + dataFolder + ": " + reason + "\n"), 1u)
        << output;
    EXPECT_EQ(occurrences(output, "[MC] Memory card"), 0u) << "the cards in it need no line of their own\n" << output;
    EXPECT_EQ(occurrences(output, kReachedTheEnd), 1u) << output;
  }
}

// A run meant to stop that would not is worse than none: a limit that is not
// a whole number of at least 1 ends the start at once, before anything is
// made, in one line.
TEST_F(ProgramStart, ALimitThatCannotBeUsedEndsTheStartInOneLine) {
  for (const char* limit : {"VORLANE_MAX_VSYNCS", "VORLANE_MAX_FRAMES"}) {
    for (const char* value : {"abc", "0", "-1", "1e3"}) {
      SCOPED_TRACE(std::string(limit) + "=" + value);
      const auto started = std::chrono::steady_clock::now();
      ProgramProcess program(demo.run({}, {{limit, value}}));
      const int status = finish(program);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      std::cout << limit << "=" << value << " ended the start in " << seconds << " s\n";
      RecordProperty(std::string(limit) + "=" + value + " seconds", std::to_string(seconds));
      const std::string& output = program.output();
      EXPECT_TRUE(exitedWith(status, 1)) << status << "\n" << output;
      EXPECT_EQ(occurrences(output, std::string("[autotest] ") + limit + "='" + value +
                                        "' is not a whole number of at least 1: the run does not start, as it would "
                                        "not stop\n"),
                1u)
          << output;
      EXPECT_EQ(occurrences(output, "[autotest]"), 1u) << output;
      EXPECT_EQ(output.find("demo:"), std::string::npos) << "the game never ran\n" << output;
      EXPECT_FALSE(fs::exists(demo.dataHome())) << "nothing was made";
    }
  }
}

enum class DumpFolderFault { file, fifo, belowAFile, modeZero, readOnly, full };

// The dumps are what an unattended run is for: a folder that cannot hold
// them is named at the first dump, once, and the run goes on to its end.
TEST_F(ProgramStart, AFrameDumpFolderThatCannotHoldFilesIsSaidOnceAndTheRunGoesOn) {
  for (const DumpFolderFault fault : {DumpFolderFault::file, DumpFolderFault::fifo, DumpFolderFault::belowAFile,
                                      DumpFolderFault::modeZero, DumpFolderFault::readOnly, DumpFolderFault::full}) {
    fs::path folder = demo.root() / ("frames_" + std::to_string(static_cast<int>(fault)));
    std::string reason;
    std::unique_ptr<ScopedTmpfs> disk;
    std::string why;
    switch (fault) {
      case DumpFolderFault::file:
        writeTextFile(folder, "the user's file");
        reason = "it is a file, not a folder";
        break;
      case DumpFolderFault::fifo:
        ASSERT_TRUE(makeFileNode(folder, FileNode::fifo, false, why)) << why;
        reason = "it is a FIFO, not a folder";
        break;
      case DumpFolderFault::belowAFile:
        writeTextFile(folder, "the user's file");
        reason = folder.string() + " is a file, not a folder";
        folder /= "frames";
        break;
      case DumpFolderFault::modeZero:
        fs::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 0), 0);
        reason = "Permission denied";
        break;
      case DumpFolderFault::readOnly:
      case DumpFolderFault::full:
        if (!namespaceReady_) {
          std::cout << "no read-only or full dump folder: no mount namespace here: " << namespaceWhy_ << "\n";
          continue;
        }
        disk = std::make_unique<ScopedTmpfs>(folder, 64 * 1024);
        ASSERT_TRUE(disk->mounted()) << disk->why();
        ASSERT_TRUE(fault == DumpFolderFault::full ? disk->fill() : disk->makeReadOnly()) << disk->why();
        reason = fault == DumpFolderFault::full ? "No space left on device" : "Read-only file system";
        break;
    }
    SCOPED_TRACE(reason);
    ProgramRun run = demo.run({}, {{"VORLANE_MAX_VSYNCS", "60"},
                                   {"VORLANE_SCREENSHOT_DIR", folder.string()},
                                   {"VORLANE_SCREENSHOT_VSYNC_EVERY", "20"}});
    if (fault == DumpFolderFault::modeZero) run = withoutRootsOverride(run);
    ProgramProcess program(run);
    const int status = finish(program);
    if (fault == DumpFolderFault::modeZero) ::chmod(folder.c_str(), 0700);
    const std::string& output = program.output();
    EXPECT_TRUE(exitedWith(status, 0)) << status << "\n" << output;
    EXPECT_EQ(occurrences(output, "[autotest] Frame dumps cannot be kept in " + folder.string() + ": " + reason + "\n"),
              1u)
        << output;
    EXPECT_EQ(occurrences(output, "saveFailed=frame_0000"), 3u) << "every dump is still reported\n" << output;
    EXPECT_EQ(occurrences(output, kReachedTheEnd), 1u) << output;
  }
}

// A VORLANE_MC0_DIR naming the user's file is refused in one line, and the
// second card, whose folder would lie beside it, is not made there either.
TEST_F(ProgramStart, ACardFolderOfTheUsersThatIsRefusedGetsNothingBesideIt) {
  const fs::path place = demo.root() / "place";
  const fs::path cards = place / "cards";
  fs::create_directories(place);
  writeTextFile(cards, "the user's file");
  ProgramProcess program(demo.run({}, {{"VORLANE_MAX_VSYNCS", "60"}, {"VORLANE_MC0_DIR", cards.string()}}));
  const int status = finish(program);
  const std::string& output = program.output();
  EXPECT_TRUE(exitedWith(status, 0)) << status << "\n" << output;
  EXPECT_EQ(
      occurrences(output, "[MC] Memory card 1 cannot be kept in " + cards.string() + ": it is a file, not a folder\n"),
      1u)
      << output;
  EXPECT_EQ(occurrences(output, "[MC]"), 1u) << output;
  EXPECT_EQ(folderTree(place), (std::map<std::string, std::string>{{"cards", "file:the user's file"}}));
}

// The file waits for ever once opened, so the signal comes while the start
// waits on it: the settings are read before anything is made, the boot ELF
// once the card folders are there. The folders the start made go with it:
// the card folders in the data folder and, for a user without a home, the
// run's own folder in the temporary folder.
TEST_F(ProgramStart, AStopSignalWhileTheStartWaitsOnAFileThatNeverAnswersEndsItWithStatusZero) {
  const fs::path settings = demo.root() / "settings.ini";
  writeTextFile(settings, "[display]\n");
  const fs::path temporary = demo.root() / "temp";
  fs::create_directories(temporary);
  std::unique_ptr<ScopedAccounts> noAccount;
  if (namespaceReady_) noAccount = std::make_unique<ScopedAccounts>(demo.root() / "accounts", "");
  for (const bool withHome : {true, false}) {
    if (!withHome && (noAccount == nullptr || !noAccount->active())) {
      std::cout << "no user without a home here: " << (noAccount ? noAccount->why() : namespaceWhy_) << "\n";
      continue;
    }
    std::map<std::string, std::string> variables = {{"VORLANE_SETTINGS_PATH", settings.string()},
                                                    {"LD_PRELOAD", SLOW_FILE_PRELOAD},
                                                    {"TEMP", temporary.string()}};
    if (!withHome) variables.insert({{"HOME", ""}, {"XDG_DATA_HOME", ""}, {"LOCALAPPDATA", ""}});
    for (const fs::path& slowFile : {settings, demo.elf()}) {
      for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(slowFile.filename().string() + (signalNumber == SIGTERM ? " SIGTERM" : " SIGINT") +
                     (withHome ? "" : " without a home"));
        variables["HALVORSUND_SLOW_FILE"] = slowFile.string();
        ProgramProcess program(demo.run({}, variables));
        ASSERT_TRUE(program.running());
        const std::string& output = program.readUntil("[slow-file] waiting\n", kGenerousWait);
        ASSERT_NE(output.find("[slow-file] waiting\n"), std::string::npos) << output;
        program.sendSignal(signalNumber);
        const int status = finish(program);
        ASSERT_NE(status, -1) << "the signal was swallowed\n" << program.output();
        EXPECT_TRUE(exitedWith(status, 0)) << status << "\n" << program.output();
        EXPECT_FALSE(fs::exists(demo.dataHome())) << program.output();
        EXPECT_EQ(folderTree(temporary), (std::map<std::string, std::string>{})) << program.output();
      }
    }
  }
}

// The preloaded initialiser runs before the program's own and stalls there:
// the handler is already in place, so the signal ends the start as at any
// later moment, not by the signal's default action.
TEST_F(ProgramStart, AStopSignalBeforeTheProgramsOwnInitialisersEndsItWithStatusZero) {
  for (const int signalNumber : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signalNumber == SIGTERM ? "SIGTERM" : "SIGINT");
    ProgramProcess program(demo.run({}, {{"LD_PRELOAD", SLOW_FILE_PRELOAD}, {"HALVORSUND_SLOW_START", "1"}}));
    ASSERT_TRUE(program.running());
    const std::string& output = program.readUntil("[slow-start] waiting\n", kGenerousWait);
    ASSERT_NE(output.find("[slow-start] waiting\n"), std::string::npos) << output;
    program.sendSignal(signalNumber);
    const int status = finish(program);
    ASSERT_NE(status, -1) << "the signal was swallowed\n" << program.output();
    EXPECT_TRUE(exitedWith(status, 0)) << status << "\n" << program.output();
  }
}

}  // namespace
