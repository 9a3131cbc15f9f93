/*
 * Tests the way settings travel: text is parsed into a PersistentSettings record, loading exports
 * that record to environment variables, and saving formats a record back into a file. Parsing
 * starts from the record's defaults, so a refused line shows as an unchanged field and, where a
 * list is passed, as a problem entry. The environment is shared by the whole process, so tests
 * that depend on it hold a ScopedEnvironment and put the variables in a known state before the
 * call under test. Tests that need real files use a TemporaryFolder of their own.
 */
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/settings_file.h"
#include "tests/host/test_files.h"
#include "tests/platform/account_entries.h"
#include "tests/platform/ended_process.h"
#include "tests/platform/file_nodes.h"
#include "tests/platform/scoped_environment.h"
#include "tests/platform/scoped_file_size_limit.h"
#include "tests/platform/unreadable_files.h"

namespace {

// The variables a load may fill, cleared together before each export test. A name left out here
// would keep a value from the shell that runs the tests, and as an export leaves non-empty values
// alone, that value would pass for the exported one.
const std::vector<const char*> kExportedVariables = {
    "VORLANE_ASPECT",          "VORLANE_HUD_ASPECT",     "VORLANE_GS_BACKEND",        "VORLANE_GS_SCALE",
    "VORLANE_GS_MSAA",
    "VORLANE_VK_MIPMAPS",      "VORLANE_VK_ANISO",       "VORLANE_DISPLAY_FILTER",    "VORLANE_FRAME_INTERP",
    "VORLANE_SHARPNESS",       "VORLANE_DITHER",         "VORLANE_GAMMA",             "VORLANE_POST_FX",
    "VORLANE_PAUSE_UNFOCUSED", "VORLANE_FAST_FORWARD_SPEED", "VORLANE_MAX_FPS",       "VORLANE_VSYNC",
    "VORLANE_VSYNC_HZ",        "VORLANE_FULLSCREEN",     "VORLANE_WINDOW_SIZE",       "VORLANE_TEXTURE_PACK",
    "VORLANE_VOLUME",          "VORLANE_MUTE",           "VORLANE_MUTE_UNFOCUSED",    "VORLANE_CONTROL_PRESET",
    "VORLANE_RUMBLE",          "VORLANE_MOUSE_CAMERA",   "VORLANE_MOUSE_SENSITIVITY", "VORLANE_MOUSE_INVERT_Y",
    "VORLANE_DEADZONE",
};

// Parses into a fresh record, so whatever the text does not set validly keeps its default. No
// problem list is passed, so refused lines leave no other trace.
PersistentSettings parsed(const std::string& text) {
  PersistentSettings settings;
  parseSettingsText(text, settings);
  return settings;
}

TEST(SettingsFileReading, KeysSectionsCommentsAndValues) {
  struct Case {
    const char* text;
    // A predicate and not a whole expected record, since a row checks only the fields its text is
    // about.
    std::function<bool(const PersistentSettings&)> holds;
    const char* what;
  };
  // Where a row expects 60, 28, 4, 16 or "4:3" after bad input, that is the field's default.
  // Accepted fps values are not one continuous range: 0 is taken, 14 is refused. Floats and ints
  // differ on purpose in the table: gamma=2 is clamped to 1.3, while sharpness=150 is dropped and
  // leaves 28.
  const Case cases[] = {
      {"FPS = 45\n", [](const PersistentSettings& s) { return s.fps == 45; }, "key before any section"},
      {"[audio]\n  fps=45  \r\n", [](const PersistentSettings& s) { return s.fps == 45; }, "key in another section"},
      {"fps=14\nfps=1001\n", [](const PersistentSettings& s) { return s.fps == 60; }, "fps outside its range"},
      {"fps=0\n", [](const PersistentSettings& s) { return s.fps == 0; }, "fps 0 is uncapped"},
      {"fps=30\nfps=bad\nfps=40\n", [](const PersistentSettings& s) { return s.fps == 40; }, "last accepted wins"},
      {"gamma=2\nsharpness=150\n",
       [](const PersistentSettings& s) { return s.gamma == 1.3f && s.sharpness == 28; }, "floats clamp, ints reject"},
      {"aspect=16:9 ; wide\n", [](const PersistentSettings& s) { return s.aspect == "4:3"; }, "no inline comments"},
      {"aspect=16:9\nhud_aspect=STRETCH\n",
       [](const PersistentSettings& s) { return s.aspect == "16:9" && s.hud_aspect == "stretch"; }, "keywords"},
      {"window_size=1920 X 1080\n", [](const PersistentSettings& s) { return s.window_size == "1920x1080"; },
       "window size normalised"},
      {"msaa=3\naniso=3\n", [](const PersistentSettings& s) { return s.msaa == 4 && s.aniso == 16; }, "value sets"},
      {"msaa=2\naniso=8\n", [](const PersistentSettings& s) { return s.msaa == 2 && s.aniso == 8; }, "value sets"},
      {"mipmaps=perhaps\nvsync=off\n",
       [](const PersistentSettings& s) { return s.mipmaps && !s.vsync; }, "unknown bool word keeps the field"},
      {"frame_interp=TRUE\npost_fx=CRT\n",
       [](const PersistentSettings& s) { return s.frame_interp == "60" && s.post_fx == "crt"; }, "frame_interp"},
      {"frame_interp=false\n", [](const PersistentSettings& s) { return s.frame_interp == "off"; }, "frame_interp"},
      {"deadzone=-1\nmouse_sensitivity=9\n",
       [](const PersistentSettings& s) { return s.deadzone == 0.0f && s.mouse_sensitivity == 5.0f; }, "input floats"},
      {"# fps=45\n; fps=45\n  # fps=45\nfps\n=45\nfps=\n",
       [](const PersistentSettings& s) { return s.fps == 60; }, "comments and broken lines"},
      {"texture_pack= /packs/My Pack \n", [](const PersistentSettings& s) { return s.texture_pack == "/packs/My Pack"; },
       "paths trimmed, case kept"},
      {"texture_pack=/a\x1b[2Jb\n", [](const PersistentSettings& s) { return s.texture_pack.empty(); },
       "control characters refused in a path"},
      {"[Controls]\nUp = W,Up\nfps=30\n",
       [](const PersistentSettings& s) {
         // Inside [controls] even a known key is a binding: "fps" lands in the map and the frame
         // limit stays 60. Keys are lower-cased ("Up" becomes "up"), values keep their case.
         return s.fps == 60 && s.controls.size() == 2 && s.controls.at("up") == "W,Up" && s.controls.at("fps") == "30";
       },
       "everything in controls goes into the map"},
      {"[controls]\ncross=A\ncross=B\n[display\nsquare=S\n[input]\nfps=50\n",
       [](const PersistentSettings& s) {
         // "[display" does not end the controls section, so square still becomes a binding. The
         // well-formed [input] does end it, and fps=50 reaches the field. Of the two cross lines
         // the later one wins.
         return s.controls.at("cross") == "B" && s.controls.at("square") == "S" && s.fps == 50;
       },
       "a section without ']' keeps the previous one"},
      {"[controls] trailing\nx=1\n[]\nfps=33\n",
       [](const PersistentSettings& s) { return s.controls.at("x") == "1" && s.fps == 33; }, "text after ']'"},
      {"gs_backend=Vulkan\n", [](const PersistentSettings& s) { return s.gs_backend == "vulkan"; }, "renderer"},
      {"gs_backend=sw\n", [](const PersistentSettings& s) { return s.gs_backend == "auto"; },
       "renderer spellings of the environment are refused"},
  };
  for (const Case& row : cases) {
    EXPECT_TRUE(row.holds(parsed(row.text))) << row.what << ": " << row.text;
  }
}

TEST(SettingsFileReading, EveryRefusedLineIsNotedWithItsNumberAndKey) {
  const std::string text =
      "# a comment\n"
      "[display]\n"
      "msaa=3\n"
      "fps=banana\n"
      "fps 45\n"
      "mipmaps=perhaps\n"
      "fsp=45\n"
      "volume=\n"
      "=4\n"
      "[audio\n"
      "volume=40\n"
      "[controls]\n"
      "up=W\n";
  PersistentSettings settings;
  std::vector<SettingsLineProblem> problems;
  parseSettingsText(text, settings, &problems);
  const std::vector<std::pair<size_t, std::string>> expected = {{3, "msaa"}, {4, "fps"}, {5, ""}, {6, "mipmaps"},
                                                                {7, "fsp"},  {8, "volume"}, {9, ""}, {10, ""}};
  // Fatal on a mismatch, because the loop and the message checks below index into problems.
  ASSERT_EQ(problems.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(problems[i].line, expected[i].first) << i;
    EXPECT_EQ(problems[i].key, expected[i].second) << i;
  }
  EXPECT_EQ(settings.volume, 40) << "the rest of the file still loads";
  EXPECT_EQ(settings.controls.at("up"), "W");
  EXPECT_EQ(settings.msaa, 4);
  EXPECT_EQ(settingsProblemLine("/home/u/settings.ini", problems[0]),
            "[settings] /home/u/settings.ini line 3: key \"msaa\" ignored: its value \"3\" is not accepted");
  EXPECT_EQ(settingsProblemLine("/home/u/settings.ini", problems[2]),
            "[settings] /home/u/settings.ini line 5: line ignored: no \"=\" in \"fps 45\"");
  EXPECT_EQ(settingsProblemLine("s.ini", problems[4]), "[settings] s.ini line 7: key \"fsp\" ignored: no such key");
}

TEST(SettingsFileReading, AWrittenFileHasNothingToRefuse) {
  PersistentSettings settings;
  // Controls, window size and texture pack are left out of the file when they are empty, so they
  // are filled here to have their lines read back as well.
  settings.controls = {{"up", "W,Up"}};
  settings.window_size = "1920x1080";
  settings.texture_pack = "/packs/hd";
  std::vector<SettingsLineProblem> problems;
  PersistentSettings reread;
  parseSettingsText(formatSettingsText(settings), reread, &problems);
  // The streamed message is evaluated only when the check fails, so front() is not reached on an
  // empty list.
  EXPECT_TRUE(problems.empty()) << problems.front().key;
}

TEST(SettingsFileExport, ReportsEachRefusedLineOnceAndLoadsTheRest) {
  TemporaryFolder folder;
  writeTextFile(folder / "settings.ini", "msaa=3\nfps=45\n");
  ScopedEnvironment environment(kExportedVariables);
  environment.unsetAll();
  std::ostringstream report;
  ASSERT_TRUE(loadPersistentSettings(folder / "settings.ini", report));
  // The whole report is compared, which also proves that the accepted fps line adds nothing to it.
  EXPECT_EQ(report.str(), "[settings] " + (folder / "settings.ini").string() +
                              " line 1: key \"msaa\" ignored: its value \"3\" is not accepted\n");
  EXPECT_EQ(environmentValue("VORLANE_MAX_FPS"), "45");
  // The refused msaa=3 left the default in the record, and that default is what gets exported.
  EXPECT_EQ(environmentValue("VORLANE_GS_MSAA"), "4");
}

// Some editors begin a UTF-8 file with a byte-order mark; the first line
// after it is read as any other.
TEST(SettingsFileReading, AByteOrderMarkAtTheStartIsSkipped) {
  // The literal before "fps" is split because a hex escape swallows every hex digit that follows:
  // unsplit, the "f" would become part of \xBF. The first text puts the mark before a header; were
  // it not skipped, [controls] would go unrecognised and the binding would be lost.
  for (const std::string& text : {std::string("\xEF\xBB\xBF[controls]\nup=W,Up\n"),
                                  std::string("\xEF\xBB\xBF""fps=45\n[controls]\nup=W,Up\n")}) {
    std::vector<SettingsLineProblem> problems;
    PersistentSettings settings;
    parseSettingsText(text, settings, &problems);
    EXPECT_TRUE(problems.empty()) << problems.front().line << " " << problems.front().reason;
    EXPECT_EQ(settings.controls, (std::map<std::string, std::string>{{"up", "W,Up"}}));
  }
  EXPECT_EQ(parsed("\xEF\xBB\xBF""fps=45\n").fps, 45);
  std::vector<SettingsLineProblem> problems;
  PersistentSettings settings;
  parseSettingsText("fps=45\n\xEF\xBB\xBF""volume=40\n", settings, &problems);
  EXPECT_EQ(problems.size(), 1u) << "only at the start is it a mark";
}

// A file of junk names its first lines and then how many more there were.
TEST(SettingsFileExport, ReportsAtMostSixteenRefusedLinesAndCountsTheRest) {
  // The report holds 16 lines in full. 16 junk lines fit exactly and get no count line, 17 give 16
  // plus "1 more", and 6000 leave 6000 - 16 = 5984.
  const struct {
    size_t junkLines;
    std::string lastLine;  // empty: no count line
  } cases[] = {{16, ""}, {17, ": 1 more lines ignored"}, {6000, ": 5984 more lines ignored"}};
  for (const auto& row : cases) {
    TemporaryFolder folder;
    std::string text;
    for (size_t line = 0; line < row.junkLines; ++line) text += "junk line\n";
    // A valid line behind all the junk shows that the limit applies to reporting and not to
    // reading.
    text += "fps=45\n";
    writeTextFile(folder / "settings.ini", text);
    ScopedEnvironment environment(kExportedVariables);
    environment.unsetAll();
    std::ostringstream report;
    ASSERT_TRUE(loadPersistentSettings(folder / "settings.ini", report));
    std::vector<std::string> lines;
    std::istringstream reported(report.str());
    for (std::string line; std::getline(reported, line);) lines.push_back(line);
    const std::string prefix = "[settings] " + (folder / "settings.ini").string();
    // Fatal on a mismatch, as the checks below index the first 16 lines and use back().
    ASSERT_EQ(lines.size(), row.lastLine.empty() ? 16u : 17u) << report.str();
    for (size_t line = 0; line < 16; ++line) {
      // rfind with position 0 can match only at the very start, so a result of 0 means that the
      // line begins with this prefix.
      EXPECT_EQ(lines[line].rfind(prefix + " line " + std::to_string(line + 1) + ": ", 0), 0u) << lines[line];
    }
    if (!row.lastLine.empty()) {
      EXPECT_EQ(lines.back(), prefix + row.lastLine);
    }
    EXPECT_EQ(environmentValue("VORLANE_MAX_FPS"), "45") << "the rest is still read";
  }
}

TEST(SettingsFileReading, MissingFileIsFalseAndEmptyFileIsTrue) {
  TemporaryFolder folder;
  PersistentSettings settings;
  // The result tells a missing file from one that sets nothing: an empty file still counts as
  // read.
  EXPECT_FALSE(readSettingsFile(folder / "missing.ini", settings));
  writeTextFile(folder / "empty.ini", "");
  EXPECT_TRUE(readSettingsFile(folder / "empty.ini", settings));
}

TEST(SettingsFileReading, StopsAtTheSizeLimit) {
  TemporaryFolder folder;
  std::string text = "volume=40\n";
  // Each filler line is 2 + 1021 + 1 = 1024 bytes and a comment, so it changes no field. From the
  // 10 bytes of the volume line, 1024 fillers bring the text to 1048586 bytes, just over 1 MiB, so
  // the fps line lies wholly beyond the limit.
  const std::string filler = "# " + std::string(1021, '-') + "\n";
  while (text.size() <= (1u << 20)) text += filler;
  text += "fps=45\n";
  writeTextFile(folder / "settings.ini", text);

  PersistentSettings settings;
  // Reaching the limit is not a failure: the call succeeds with what came before it, and fps keeps
  // its default of 60.
  ASSERT_TRUE(readSettingsFile(folder / "settings.ini", settings));
  EXPECT_EQ(settings.volume, 40);
  EXPECT_EQ(settings.fps, 60);
}

TEST(SettingsFileExport, FillsOnlyUnsetOrEmptyVariables) {
  TemporaryFolder folder;
  writeTextFile(folder / "settings.ini", "fps=45\n");
  ScopedEnvironment environment(kExportedVariables);
  environment.unsetAll();
  // Two kinds of preset: a non-empty value wins over the record, so 80 stays although the record
  // holds 100, while a variable set to the empty string counts as unset and receives "4:3".
  environment.set("VORLANE_VOLUME", "80");
  environment.set("VORLANE_ASPECT", "");

  std::ostringstream report;
  ASSERT_TRUE(loadPersistentSettings(folder / "settings.ini", report));
  EXPECT_EQ(report.str(), "");
  EXPECT_EQ(environmentValue("VORLANE_MAX_FPS"), "45");
  EXPECT_EQ(environmentValue("VORLANE_VOLUME"), "80");
  EXPECT_EQ(environmentValue("VORLANE_ASPECT"), "4:3");

  // The file sets only fps, yet the other fields are exported too, with their defaults. Bools are
  // written as 1 or 0 and floats with two decimals, so a changed default or format shows up here.
  const std::pair<const char*, const char*> fresh[] = {
      {"VORLANE_HUD_ASPECT", "4:3"},   {"VORLANE_GS_BACKEND", "auto"},       {"VORLANE_GS_SCALE", "2"},           {"VORLANE_GS_MSAA", "4"},
      {"VORLANE_VK_MIPMAPS", "1"},     {"VORLANE_VK_ANISO", "16"},          {"VORLANE_DISPLAY_FILTER", "sharp"},
      {"VORLANE_FRAME_INTERP", "off"}, {"VORLANE_SHARPNESS", "28"},         {"VORLANE_DITHER", "1"},
      {"VORLANE_GAMMA", "1.00"},       {"VORLANE_POST_FX", "off"},          {"VORLANE_PAUSE_UNFOCUSED", "0"},
      {"VORLANE_FAST_FORWARD_SPEED", "2"}, {"VORLANE_VSYNC", "1"},          {"VORLANE_VSYNC_HZ", "60"},
      {"VORLANE_FULLSCREEN", "0"},     {"VORLANE_MUTE", "0"},               {"VORLANE_MUTE_UNFOCUSED", "0"},
      {"VORLANE_CONTROL_PRESET", "classic"}, {"VORLANE_RUMBLE", "1"},       {"VORLANE_MOUSE_CAMERA", "0"},
      {"VORLANE_MOUSE_SENSITIVITY", "1.00"}, {"VORLANE_MOUSE_INVERT_Y", "0"}, {"VORLANE_DEADZONE", "0.12"},
  };
  for (const auto& [variable, value] : fresh) EXPECT_EQ(environmentValue(variable), value) << variable;
  // These two are empty by default, and an empty field leaves its variable unset instead of
  // exporting an empty string.
  EXPECT_EQ(environmentValue("VORLANE_WINDOW_SIZE"), std::nullopt);
  EXPECT_EQ(environmentValue("VORLANE_TEXTURE_PACK"), std::nullopt);
}

TEST(SettingsFileExport, MissingFileExportsNothing) {
  TemporaryFolder folder;
  ScopedEnvironment environment(kExportedVariables);
  environment.unsetAll();
  std::ostringstream report;
  // A missing file is silent, unlike one that is there but unusable, and not even the defaults are
  // exported.
  EXPECT_FALSE(loadPersistentSettings(folder / "settings.ini", report));
  EXPECT_EQ(report.str(), "");
  EXPECT_EQ(environmentValue("VORLANE_MAX_FPS"), std::nullopt);
}

// Builds the whole report expected for a path that exists but cannot be used. Both tests below
// compare against it, so a change of wording is made here once.
std::string ignoredLine(const std::filesystem::path& path, const std::string& reason) {
  return "[settings] " + path.string() + " ignored: " + reason + "; settings changed in this run are not saved\n";
}

// The start reads the file first of all: a FIFO there (which waits for a
// writer), a socket, a device or a folder is named and left as it is, and
// the run saves no settings.
TEST(SettingsFileExport, ANodeThatIsNoFileIsNamedAndExportsNothing) {
  TemporaryFolder folder;
  ScopedEnvironment environment(kExportedVariables);
  environment.unsetAll();
  // Loading sets this variable itself and it is not among the exported ones, so it needs its own
  // scope. It is cleared for each node, so the "1" checked below must come from that node's load.
  ScopedEnvironment saving({"VORLANE_NO_SAVE_SETTINGS"});
  for (const FileNode node : kFileNodes) {
    saving.unsetAll();
    const std::filesystem::path path = folder / fileNodeName(node);
    std::string why;
    ASSERT_TRUE(makeFileNode(path, node, true, why)) << why;
    // Taken before the load and compared after the refused save, to show that neither call
    // replaced the node with a regular file.
    const std::filesystem::file_type type = fileNodeType(path);
    std::ostringstream report;
    EXPECT_FALSE(loadPersistentSettings(path, report));
    EXPECT_EQ(report.str(), ignoredLine(path, std::string("it is ") + fileNodeKind(node) + ", not a regular file"));
    EXPECT_EQ(environmentValue("VORLANE_NO_SAVE_SETTINGS"), "1");
    EXPECT_FALSE(savePersistentSettings(path, PersistentSettings{})) << "nor is it replaced";
    EXPECT_EQ(fileNodeType(path), type);
  }
  // Checked once after the loop: had any of the nodes led to an export, the variable would still
  // be set here.
  EXPECT_EQ(environmentValue("VORLANE_MAX_FPS"), std::nullopt);
}

// A file that is there and cannot be read holds the user's settings all the
// same: it is named, the run starts from the defaults and saves nothing over
// it, even where the user's shell turned saving on.
TEST(SettingsFileExport, AFileThatCannotBeReadIsNamedAndTheRunSavesNothing) {
  ScopedEnvironment environment(kExportedVariables);
  environment.unsetAll();
  ScopedEnvironment saving({"VORLANE_NO_SAVE_SETTINGS"});
  for (const UnreadableFile& unreadable : kUnreadableFiles) {
    SCOPED_TRACE(unreadable.kind);
    TemporaryFolder folder;
    const std::filesystem::path path = folder / "settings.ini";
    // Where make() reports that this kind could not be set up, the row is skipped and the others
    // still run.
    if (!unreadable.make(path)) continue;
    // The load must replace this "0" with "1", contrary to the exported variables, where a
    // non-empty value is kept.
    saving.set("VORLANE_NO_SAVE_SETTINGS", "0");
    std::ostringstream report;
    EXPECT_FALSE(loadPersistentSettings(path, report));
    EXPECT_EQ(report.str(), ignoredLine(path, unreadable.reason));
    EXPECT_EQ(environmentValue("VORLANE_NO_SAVE_SETTINGS"), "1");
    EXPECT_EQ(environmentValue("VORLANE_MAX_FPS"), std::nullopt);
  }
}

TEST(SettingsFilePath, ExplicitPathThenUserDataFolder) {
  struct Case {
    const char* settingsPath;
    const char* localAppData;
    const char* home;
    const char* expected;  // null: in the data folder of the account's home
  };
  // The rows go down the order of precedence: the explicit path, then LOCALAPPDATA, then HOME. An
  // empty VORLANE_SETTINGS_PATH counts as unset, so the second row falls through to "/appdata".
  // With no variable set at all, the home of the user's account decides.
  const Case cases[] = {
      {"/tmp/custom.ini", "/appdata", "/home/u", "/tmp/custom.ini"},
      {"", "/appdata", "/home/u", "/appdata/vorlane-recomp/settings.ini"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share/vorlane-recomp/settings.ini"},
      {nullptr, nullptr, nullptr, nullptr},
  };
  for (const Case& row : cases) {
    // XDG_DATA_HOME is set by no row; it is listed so that a value from the shell is cleared and
    // cannot displace the .local/share folder that the HOME row expects.
    ScopedEnvironment environment{"VORLANE_SETTINGS_PATH", "LOCALAPPDATA", "XDG_DATA_HOME", "HOME"};
    environment.unsetAll();
    if (row.settingsPath) environment.set("VORLANE_SETTINGS_PATH", row.settingsPath);
    if (row.localAppData) environment.set("LOCALAPPDATA", row.localAppData);
    if (row.home) environment.set("HOME", row.home);
    const std::filesystem::path expected =
        row.expected ? std::filesystem::path(row.expected) : accountDataFolder() / "settings.ini";
    EXPECT_EQ(settingsFilePath(), expected);
  }
}

class SettingsFilePathWithoutHome : public WithoutHomeTest<> {};

// Never a file in the working folder: without a home no settings are kept.
TEST_F(SettingsFilePathWithoutHome, IsNone) {
  ScopedEnvironment environment{"VORLANE_SETTINGS_PATH"};
  environment.unsetAll();
  // An empty path is how "no settings file" is expressed. Load and save both accept it and return
  // false, and the load reports nothing, so callers can pass it on unchecked.
  EXPECT_EQ(settingsFilePath(), std::filesystem::path());
  std::ostringstream report;
  EXPECT_FALSE(loadPersistentSettings(settingsFilePath(), report));
  EXPECT_EQ(report.str(), "");
  EXPECT_FALSE(savePersistentSettings(settingsFilePath(), PersistentSettings{}));
}

TEST(SettingsFilePath, HeadlessRunsReadTheFileOnlyWhenItIsNamed) {
  struct Case {
    const char* headless;
    const char* settingsPath;
    bool expected;
  };
  // "0" and an empty value both mean not headless. In a headless run an empty settings path does
  // not count as naming a file.
  const Case cases[] = {
      {"1", nullptr, false}, {"1", "", false}, {"1", "/tmp/s.ini", true},
      {"0", nullptr, true},  {"", nullptr, true}, {nullptr, nullptr, true},
  };
  for (const Case& row : cases) {
    ScopedEnvironment environment{"VORLANE_HEADLESS", "VORLANE_SETTINGS_PATH"};
    environment.unsetAll();
    if (row.headless) environment.set("VORLANE_HEADLESS", row.headless);
    if (row.settingsPath) environment.set("VORLANE_SETTINGS_PATH", row.settingsPath);
    EXPECT_EQ(shouldReadSettingsFile(), row.expected)
        << (row.headless ? row.headless : "<unset>") << " / " << (row.settingsPath ? row.settingsPath : "<unset>");
  }
}

TEST(SettingsFileWriting, RegeneratesTheWholeLayout) {
  PersistentSettings settings;
  settings.aspect = "16:9";
  settings.window_size = "1920x1080";
  settings.texture_pack = "/packs/hd";
  settings.gamma = 1.1f;
  // Blanks and capitals are cleaned up on writing as well as on reading: this comes out as "auto".
  settings.frame_interp = " AUTO ";
  // Bindings with an empty key or an empty value are dropped. The rest follow the order of the
  // map's keys, so cross is written before up.
  settings.controls = {{"up", "W,Up"}, {"cross", "Space"}, {"", "X"}, {"square", ""}};
  // Comparing the full text fixes the order of sections and keys, the blank lines between them and
  // the two-decimal floats (1.1 becomes 1.10). A new setting or a changed default has to be added
  // here too.
  EXPECT_EQ(formatSettingsText(settings),
            "# vorlane-recomp persistent settings (CLI flags override these values)\n"
            "[display]\n"
            "aspect=16:9\n"
            "hud_aspect=4:3\n"
            "gs_backend=auto\n"
            "gs_scale=2\n"
            "msaa=4\n"
            "mipmaps=1\n"
            "aniso=16\n"
            "filter=sharp\n"
            "frame_interp=auto\n"
            "sharpness=28\n"
            "dither=1\n"
            "gamma=1.10\n"
            "post_fx=off\n"
            "pause_unfocused=0\n"
            "fast_forward_speed=2\n"
            "fps=60\n"
            "vsync=1\n"
            "vsync_hz=60\n"
            "fullscreen=0\n"
            "window_size=1920x1080\n"
            "texture_pack=/packs/hd\n"
            "\n"
            "[audio]\n"
            "volume=100\n"
            "muted=0\n"
            "mute_unfocused=0\n"
            "\n"
            "[input]\n"
            "control_preset=classic\n"
            "rumble=1\n"
            "mouse_camera=0\n"
            "mouse_sensitivity=1.00\n"
            "mouse_invert_y=0\n"
            "deadzone=0.12\n"
            "\n"
            "[controls]\n"
            "cross=Space\n"
            "up=W,Up\n");
}

TEST(SettingsFileWriting, NormalisesOutOfRangeFields) {
  PersistentSettings settings;
  // Bad values are repaired in two ways. Fields with separate allowed values go back to the
  // default (msaa 3 to 4, fps 5 to 60), while ranges clamp to the nearer end (gs_scale 9 to 4,
  // volume 300 to 100). The reader is stricter with ints: it drops an out-of-range sharpness,
  // where the writer turns -4 into 0.
  settings.msaa = 3;
  settings.aniso = 3;
  settings.fps = 5;
  settings.gs_scale = 9;
  settings.sharpness = -4;
  settings.vsync_hz = 500;
  settings.volume = 300;
  settings.fast_forward_speed = 7;
  // NaN compares false with any bound, so plain clamping cannot be relied on to remove it. Both
  // fields must still come out as numbers: gamma as 1.00, mouse_sensitivity as 0.10.
  settings.gamma = std::numeric_limits<float>::quiet_NaN();
  settings.mouse_sensitivity = std::numeric_limits<float>::quiet_NaN();
  settings.deadzone = 0.9f;
  // The preset is matched with its case, so "KBM" is written as classic, whereas "Vibrant " is
  // trimmed and lower-cased to a known effect.
  settings.control_preset = "KBM";
  settings.post_fx = "Vibrant ";
  settings.window_size = "100x100";
  settings.texture_pack = "";
  const std::string text = formatSettingsText(settings);
  // The newline on both sides makes each search match a whole line, so neither a longer key nor a
  // longer value can satisfy it.
  for (const char* line : {"\nmsaa=4\n", "\naniso=16\n", "\nfps=60\n", "\ngs_scale=4\n", "\nsharpness=0\n",
                           "\nvsync_hz=120\n", "\nvolume=100\n", "\nfast_forward_speed=2\n", "\ngamma=1.00\n",
                           "\nmouse_sensitivity=0.10\n", "\ndeadzone=0.50\n", "\ncontrol_preset=classic\n",
                           "\npost_fx=vibrant\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // Fields without a usable value are left out altogether, and with no bindings the section header
  // goes too.
  EXPECT_EQ(text.find("window_size="), std::string::npos);
  EXPECT_EQ(text.find("texture_pack="), std::string::npos);
  EXPECT_EQ(text.find("[controls]"), std::string::npos);
}

// Free text that goes back into the file must not be able to add lines to it.
TEST(SettingsFileWriting, FreeTextCannotInjectLines) {
  PersistentSettings settings;
  // Written as it is, this would put "fps=15" on a line of its own inside [display].
  settings.texture_pack = "/packs\nfps=15";
  // Each of the first four would read back as something else: a line break starts a new line,
  // "a=b" with value "c" would become key "a" with value "b=c", "[display]" looks like a header
  // and "#x" like a comment. Only the plain binding may survive.
  settings.controls = {{"up", "W\nfps=15"}, {"a=b", "c"}, {"[display]", "x"}, {"#x", "y"}, {"down", "S"}};
  const PersistentSettings reread = parsed(formatSettingsText(settings));
  EXPECT_EQ(reread.fps, 60);
  EXPECT_EQ(reread.texture_pack, "");
  EXPECT_EQ(reread.controls, (std::map<std::string, std::string>{{"down", "S"}}));
}

TEST(SettingsFileWriting, SavedFileReadsBackTheSameRecord) {
  TemporaryFolder folder;
  // Neither parent folder exists yet, so the save has to create both.
  const std::filesystem::path path = folder / "nested" / "deeper" / "settings.ini";
  PersistentSettings settings;
  settings.aspect = "21:9";
  settings.fps = 0;
  settings.fullscreen = true;
  settings.window_size = "3440x1440";
  settings.mouse_sensitivity = 2.5f;
  settings.deadzone = 0.25f;
  settings.control_preset = "kbm";
  settings.controls = {{"triangle", "E,Mouse4"}};
  ASSERT_TRUE(savePersistentSettings(path, settings));
  // The folder holds the settings file alone, so no temporary file remains after a successful
  // save.
  EXPECT_EQ(folderEntries(path.parent_path()), std::vector<std::string>{"settings.ini"});

  PersistentSettings reread;
  ASSERT_TRUE(readSettingsFile(path, reread));
  // The records are compared through their formatted text, which covers what the file can carry,
  // in the precision it is written with.
  EXPECT_EQ(formatSettingsText(reread), formatSettingsText(settings));
}

// Bindings the reader could not give back as they are are left out whole, so
// the next save writes the same file.
TEST(SettingsFileWriting, SaveLoadSaveGivesTheSameFile) {
  // Read back, the break in the first value would split the line, " up" and "W " would lose their
  // blank and "Up" its capital. The last row puts an empty key beside a good binding, which must
  // not be dropped with it.
  const std::map<std::string, std::string> cases[] = {
      {{"up", "W\nfps=15"}},
      {{" up", "W"}},
      {{"Up", "W"}},
      {{"up", "W "}},
      {{"up", "W"}, {"", "S"}},
  };
  for (const auto& controls : cases) {
    SCOPED_TRACE(controls.begin()->first);
    TemporaryFolder folder;
    const std::filesystem::path path = folder / "settings.ini";
    PersistentSettings settings;
    settings.controls = controls;
    ASSERT_TRUE(savePersistentSettings(path, settings));
    const std::string first = readTextFile(path);
    PersistentSettings reread;
    ASSERT_TRUE(readSettingsFile(path, reread));
    ASSERT_TRUE(savePersistentSettings(path, reread));
    // The second save starts from the reread record, so anything the reader altered would show as
    // a difference between the two files.
    EXPECT_EQ(readTextFile(path), first);
  }
}

TEST(SettingsFileWriting, AFileTooLargeToReadBackIsNeverWritten) {
  TemporaryFolder folder;
  const std::filesystem::path path = folder / "settings.ini";
  writeTextFile(path, "fps=45\n");
  PersistentSettings settings;
  // Most lines take 33 bytes (a name of 11, "=", 20 letters and a line break), so 40000 of them
  // come to about 1.3 million bytes, over the 1 MiB that is read back.
  for (int i = 0; i < 40000; ++i) settings.controls["action" + std::to_string(i)] = std::string(20, 'k');
  EXPECT_FALSE(savePersistentSettings(path, settings));
  EXPECT_EQ(readTextFile(path), "fps=45\n");
  EXPECT_FALSE(savePersistentSettings(folder / "new" / "settings.ini", settings));
  // The size has to be checked before the parent folder is created, otherwise a refused save would
  // leave an empty folder behind.
  EXPECT_FALSE(std::filesystem::exists(folder / "new"));
}

TEST(SettingsFileWriting, FailedSaveKeepsTheOldFileAndRemovesTheTemporaryFile) {
  TemporaryFolder folder;
  const std::filesystem::path path = folder / "settings.ini";
  const std::string old = "fps=45\n";
  writeTextFile(path, old);
  PersistentSettings settings;
  // Starts as true, so that the false expected below can only come from the save.
  bool saved = true;
  {
    // The first comment line of the file is already longer than 64 bytes, so the write fails part
    // way. The inner block ends the limit before the checks run.
    ScopedFileSizeLimit limit(64);
    saved = savePersistentSettings(path, settings);
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(readTextFile(path), old);
  // The old file is the only entry, so the partly written temporary file was removed.
  EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"settings.ini"});
}

// Saves killed part way leave "settings.ini.<pid>-<n>.tmp" files: at start
// those of ended processes go, a running process's save and other files stay.
TEST(SettingsFileWriting, LeftoversOfEndedProcessesAreRemovedAtStart) {
  TemporaryFolder folder;
  ScopedEnvironment environment{"VORLANE_SETTINGS_PATH"};
  // The cleanup takes no argument, so the variable is what directs it to this folder.
  environment.set("VORLANE_SETTINGS_PATH", (folder / "settings.ini").string());
  const std::string ended = std::to_string(endedProcessId());
  // The parent of the test process serves as a process that is still running and is not the test
  // itself.
  const std::string running = std::to_string(::getppid());
  // The "notes.ini" name carries the ended process's id too, so the id alone must not be enough
  // for removal: the name has to begin with that of the settings file.
  for (const std::string& name : {std::string("settings.ini"), "settings.ini." + ended + "-0.tmp",
                                  "settings.ini." + running + "-1.tmp", "notes.ini." + ended + "-0.tmp"}) {
    writeTextFile(folder / name, "x");
  }
  removeSettingsTemporariesOfEndedProcesses();
  EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"notes.ini." + ended + "-0.tmp", "settings.ini",
                                                                    "settings.ini." + running + "-1.tmp"}));
}

TEST(SettingsFileWriting, ParentThatCannotBeCreatedFails) {
  TemporaryFolder folder;
  // A regular file stands where the parent folder would have to be, so creating the folder fails.
  // The save must return false and leave that file's content alone.
  writeTextFile(folder / "blocker", "a file, not a folder");
  EXPECT_FALSE(savePersistentSettings(folder / "blocker" / "settings.ini", PersistentSettings{}));
  EXPECT_EQ(readTextFile(folder / "blocker"), "a file, not a folder");
}

}  // namespace
