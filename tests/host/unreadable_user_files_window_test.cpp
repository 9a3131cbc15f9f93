// The demo in a window with a file of the user's that is there and cannot
// be read: the card file the game saves its frame count to every second,
// and the debugger's layout file. A preloaded open or read fails on it (as
// a file another user keeps to himself, or one on a failing disk, also when
// the test runs as root), or a link to itself stands there. The file is
// named in one line and keeps every byte through the run, which ends at its
// limit; the game is told that its save failed.
#include <sys/wait.h>

#include <string>

#include "tests/host/program_window.h"
#include "tests/platform/text_occurrences.h"
#include "tests/platform/unreadable_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kVsyncs = 240;

struct Unreadable {
  const char* name;
  const char* at;      // where the preload makes it fail; none for the link
  const char* reason;  // what the program names
};

void PrintTo(const Unreadable& row, std::ostream* out) { *out << row.name; }

class UnreadableUserFilesWindow : public ProgramWindowTest, public ::testing::WithParamInterface<Unreadable> {
 protected:
  UnreadableUserFilesWindow() : ProgramWindowTest(std::string("unreadable_user_files_") + GetParam().name + "_") {}

  // The file as the user left it, and the variables that make it unreadable.
  ProgramVariables place(const fs::path& path, const std::string& contents) const {
    fs::create_directories(path.parent_path());
    if (GetParam().at == nullptr) {
      fs::create_symlink(path.filename(), path);
      return {};
    }
    writeTextFile(path, contents);
    return {{"LD_PRELOAD", UNREADABLE_FILE_PRELOAD},
            {"HALVORSUND_UNREADABLE_FILE", path.string()},
            {"HALVORSUND_UNREADABLE_AT", GetParam().at}};
  }

  // The run from its window to its limit; false when it did not get there.
  bool runsToItsLimit(RunningProgram& program, const char* shotName) {
    if (!program.started()) return false;
    const Window window = findProgramWindow();
    if (window == 0 || !showsGamePicture(waitFor(window, shotName, showsGamePicture))) return false;
    const int status = program.waitForEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << program.errors();
    EXPECT_EQ(occurrences(program.errors(), "[autotest] Reached VORLANE_MAX_VSYNCS=" + std::to_string(kVsyncs)), 1u)
        << program.errors();
    return true;
  }

  static std::string state(const fs::path& path) {
    return unreadableFileState(path) + (fs::is_symlink(path) ? "" : ": " + readTextFile(path));
  }
};

TEST_P(UnreadableUserFilesWindow, ACardFileIsNamedOnceKeptAndTheGameIsToldItsSaveFailed) {
  TemporaryFolder folder;
  const fs::path card = folder / "cards" / "mc0";
  const fs::path frames = card / "HALVORSUND-DEMO" / "FRAMES";
  ProgramVariables variables = place(frames, "the user's 25-byte save..");
  variables.push_back({"VORLANE_MC0_DIR", card.string()});
  variables.push_back({"VORLANE_MAX_VSYNCS", std::to_string(kVsyncs)});
  variables.push_back({"ZUNO_DEBUG_UI", "0"});
  const std::string before = state(frames);
  RunningProgram program(folder.path(), variables);
  ASSERT_TRUE(runsToItsLimit(program, "card")) << program.errors();

  const std::string line =
      "[MC] Error: cannot read '" + frames.string() + "': " + GetParam().reason + "; the card keeps it as it is\n";
  EXPECT_EQ(occurrences(program.errors(), line), 1u) << program.errors();
  EXPECT_EQ(occurrences(program.errors(), "[MC]") + occurrences(program.errors(), "[io]"), 1u) << program.errors();
  EXPECT_EQ(occurrences(program.output(), "demo: memory card 1 refused the frame count (-5)\n"), 1u)
      << program.output();
  EXPECT_EQ(state(frames), before);
  EXPECT_EQ(folderEntries(frames.parent_path()), std::vector<std::string>{"FRAMES"}) << "no temporary file is left";
  EXPECT_FALSE(fs::exists(card / ".backups"));
}

TEST_P(UnreadableUserFilesWindow, ALayoutFileIsNamedOnceAndKeptThroughADebuggerRun) {
  TemporaryFolder folder;
  const fs::path layout = folder / "vorlane-recomp" / "imgui.ini";
  ProgramVariables variables = place(layout, "[Window][Runtime Debugger]\nPos=12,34\nSize=500,400\n");
  variables.push_back({"VORLANE_MAX_VSYNCS", std::to_string(kVsyncs)});
  const std::string before = state(layout);
  RunningProgram program(folder.path(), variables, {"--debug-ui"});
  ASSERT_TRUE(runsToItsLimit(program, "layout")) << program.errors();

  const std::string line = "[debugger] Layout file '" + layout.string() + "' ignored: " + GetParam().reason +
                           "; the window layout of this run is not saved\n";
  EXPECT_EQ(occurrences(program.errors(), line), 1u) << program.errors();
  EXPECT_EQ(occurrences(program.errors(), "[debugger]"), 1u) << program.errors();
  EXPECT_EQ(state(layout), before);
  for (const std::string& name : folderEntries(layout.parent_path())) {
    EXPECT_FALSE(name.starts_with("imgui.ini.")) << name << " was to replace it";
  }
}

INSTANTIATE_TEST_SUITE_P(Causes, UnreadableUserFilesWindow,
                         ::testing::Values(Unreadable{"open", "open", "Permission denied"},
                                           Unreadable{"read", "read", "Input/output error"},
                                           Unreadable{"link_loop", nullptr, "Too many levels of symbolic links"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
