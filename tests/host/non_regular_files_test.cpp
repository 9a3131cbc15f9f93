// The main program with a FIFO, a socket, a folder or a device node where it
// expects a file or folder of its own: the boot ELF, the demo's card file,
// the card's folder, a save-state slot, which the run loads and then saves,
// the name a frame dump is about to take and that of the sound's WAV dump.
// Each is refused in one line that names it, nothing waits on it, the
// refused ELF ends the run with status 1 and every other run goes on to its
// end, and the node and the files beside it stay as they were.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/host/demo_folder.h"
#include "tests/host/test_files.h"
#include "tests/platform/file_nodes.h"
#include "tests/platform/generous_wait.h"
#include "tests/platform/text_occurrences.h"

namespace fs = std::filesystem;

namespace {

enum class Place { bootElf, cardFile, cardFolder, stateSlot, frameDump, wavDump };

const char* placeName(Place place) {
  switch (place) {
    case Place::bootElf: return "boot_elf";
    case Place::cardFile: return "card_file";
    case Place::cardFolder: return "card_folder";
    case Place::stateSlot: return "state_slot";
    case Place::frameDump: return "frame_dump";
    case Place::wavDump: return "wav_dump";
  }
  return "";
}

void PrintTo(Place place, std::ostream* out) { *out << placeName(place); }

constexpr int kVsyncs = 180;

class NonRegularFiles : public ::testing::TestWithParam<std::tuple<Place, FileNode>> {
 protected:
  Place place() const { return std::get<0>(GetParam()); }
  FileNode node() const { return std::get<1>(GetParam()); }
  std::string kind() const { return fileNodeKind(node()); }

  fs::path nodePath() const {
    switch (place()) {
      case Place::bootElf: return demo.gameFolder() / "node.elf";
      case Place::cardFile: return demo.framesFile();
      case Place::cardFolder: return demo.cardFolder(0);
      case Place::stateSlot: return demo.stateFolder() / "slot1.ps2state";
      case Place::frameDump: return demo.root() / "frames" / "frame_000060.png";
      case Place::wavDump: return demo.root() / "sound" / "dump.wav";
    }
    return {};
  }

  // The files that lie beside the node, which the run must leave alone.
  void placeNeighbours() {
    const fs::path card = place() == Place::cardFolder ? demo.cardFolder(1) : demo.cardFolder(0);
    fs::create_directories(card / "HALVORSUND-DEMO");
    fs::create_directories(card / "SAVE");
    writeTextFile(card / "HALVORSUND-DEMO" / "OTHER", "another file of the demo's folder");
    writeTextFile(card / "SAVE" / "DATA", "a save of another game");
    fs::create_directories(demo.stateFolder());
    writeTextFile(demo.stateFolder() / "slot2.ps2state", "the old file of another slot");
    fs::create_directories(nodePath().parent_path());
  }

  // The lines that refuse the node, as the program writes them.
  std::vector<std::string> expectedLines() const {
    const std::string path = nodePath().string();
    const std::string notAFile = "it is " + kind() + ", not a regular file";
    switch (place()) {
      case Place::bootElf: return {"Failed to load ELF file: " + path + ": " + notAFile + "\n"};
      case Place::cardFile: return {"[MC] Error: cannot open '" + path + "': " + notAFile + "\n"};
      case Place::cardFolder:
        return {"[MC] Memory card 1 cannot be kept in " + path + ": it is " + kind() + ", not a folder\n"};
      case Place::stateSlot: {
        const std::string saveError = node() == FileNode::folder
                                          ? "failed to atomically rename temporary save state file"
                                          : "save state path refused: " + notAFile;
        return {"[savestate] load failed (" + path + "): save state file refused: " + notAFile + "\n",
                "[savestate] save failed (" + path + "): " + saveError + "\n"};
      }
      case Place::frameDump: return {"[image] '" + path + "' not written: " + notAFile + "\n"};
      case Place::wavDump: return {"[spu2] WAV dump '" + path + "' not written: " + notAFile + "\n"};
    }
    return {};
  }

  ProgramRun run() const {
    std::map<std::string, std::string> variables = {{"VORLANE_MAX_VSYNCS", std::to_string(kVsyncs)}};
    if (place() == Place::stateSlot) {
      variables["VORLANE_SAVESTATE_TEST_PATH"] = nodePath().string();
      variables["VORLANE_AUTOTEST_LOADSTATE_VSYNC"] = "30";
      variables["VORLANE_AUTOTEST_SAVESTATE_VSYNC"] = "60";
    }
    if (place() == Place::frameDump) {
      variables["VORLANE_SCREENSHOT_DIR"] = nodePath().parent_path().string();
      variables["VORLANE_SCREENSHOT_VSYNC_EVERY"] = "60";
    }
    if (place() == Place::wavDump) variables["VORLANE_AUDIO_DUMP_WAV"] = (nodePath().parent_path() / "dump").string();
    return demo.run({}, variables, place() == Place::bootElf ? nodePath() : fs::path());
  }

  DemoFolder demo;
};

TEST_P(NonRegularFiles, AreRefusedInOneLineAndLeftAsTheyWere) {
  placeNeighbours();
  std::string why;
  // A link out of the card is refused as one, so only a device node tests the card's paths.
  const bool linksAllowed = place() != Place::cardFile && place() != Place::cardFolder;
  if (!makeFileNode(nodePath(), node(), linksAllowed, why)) GTEST_SKIP() << "no " << kind() << " here: " << why;
  if (node() == FileNode::folder) writeTextFile(nodePath() / "inside", "what the folder holds");
  const std::map<std::string, std::string> before = folderTree(demo.root());
  const fs::file_type type = fileNodeType(nodePath());

  const auto started = std::chrono::steady_clock::now();
  ProgramProcess program(run());
  ASSERT_TRUE(program.running());
  const std::vector<std::string> lines = expectedLines();
  for (const std::string& line : lines) {
    program.readUntil(line, kGenerousWait);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "refused " << seconds << " s after the start: " << line;
    RecordProperty("refusal seconds", std::to_string(seconds));
  }
  const int status = program.finish(kGenerousWait);
  const std::string& output = program.output();
  ASSERT_NE(status, -1) << "still running after a minute\n" << output;
  for (const std::string& line : lines) EXPECT_EQ(occurrences(output, line), 1u) << line << output;
  if (place() == Place::bootElf) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << output;
  } else {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << output;
    EXPECT_EQ(occurrences(output, "[autotest] Reached VORLANE_MAX_VSYNCS=" + std::to_string(kVsyncs)), 1u) << output;
  }

  EXPECT_EQ(fileNodeType(nodePath()), type) << "the node stays";
  EXPECT_TRUE(folderTree(demo.workingFolder()).empty()) << "nothing lands in the working folder";
  std::map<std::string, std::string> after = folderTree(demo.root());
  for (const auto& [name, contents] : before) {
    const auto found = after.find(name);
    ASSERT_NE(found, after.end()) << name << " is gone";
    EXPECT_EQ(found->second, contents) << name << " changed";
  }
}

// Every place with every node that is not what the place should hold (a
// folder is what a card folder is).
std::vector<std::tuple<Place, FileNode>> misplacedNodes() {
  std::vector<std::tuple<Place, FileNode>> cases;
  for (const Place place :
       {Place::bootElf, Place::cardFile, Place::cardFolder, Place::stateSlot, Place::frameDump, Place::wavDump}) {
    for (const FileNode node : kFileNodes) {
      if (place != Place::cardFolder || node != FileNode::folder) cases.emplace_back(place, node);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(PlacesAndKinds, NonRegularFiles, ::testing::ValuesIn(misplacedNodes()),
                         [](const auto& info) {
                           return std::string(placeName(std::get<0>(info.param))) + "_" +
                                  fileNodeName(std::get<1>(info.param));
                         });

}  // namespace
