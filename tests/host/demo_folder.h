#pragma once
// The bundled demo, copied with its IOP module into a folder of the test's
// own, run headless on the CPU renderer with its data folder, home and
// working folder there too. Needs GAME_ELF and SOUND_MODULE.

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/host/program_process.h"
#include "tests/host/test_files.h"
#include "tests/platform/scoped_environment.h"

class DemoFolder {
 public:
  DemoFolder() {
    std::filesystem::create_directories(gameFolder());
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(workingFolder());
    std::filesystem::copy_file(GAME_ELF, elf());
    std::filesystem::copy_file(SOUND_MODULE, gameFolder() / "demo_sound.irx");
  }

  const std::filesystem::path& root() const { return root_.path(); }
  std::filesystem::path gameFolder() const { return root() / "game"; }
  std::filesystem::path elf() const { return gameFolder() / "demo.elf"; }
  std::filesystem::path home() const { return root() / "home"; }
  std::filesystem::path workingFolder() const { return root() / "work"; }
  // What XDG_DATA_HOME (and LOCALAPPDATA) name; the program's own folder is below it.
  std::filesystem::path dataHome() const { return root() / "data"; }
  std::filesystem::path dataFolder() const { return dataHome() / "vorlane-recomp"; }
  // Port 0's card is the demo's "memory card 1".
  std::filesystem::path cardFolder(int port) const {
    return dataFolder() / "memcards" / "demo_elf" / (port == 0 ? "mc0" : "mc1");
  }
  std::filesystem::path framesFile() const { return cardFolder(0) / "HALVORSUND-DEMO" / "FRAMES"; }
  std::filesystem::path stateFolder() const { return dataFolder() / "savestates" / "demo_elf"; }

  // A headless run of the ELF given (the demo's copy when empty) with these
  // arguments after it and these variables on top of the folder's own.
  ProgramRun run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& variables,
                 const std::filesystem::path& bootElf = {}) const {
    std::map<std::string, std::string> merged = {{"VORLANE_HEADLESS", "1"},
                                                 {"VORLANE_FAST_HEADLESS", "1"},
                                                 {"VORLANE_GS_BACKEND", "cpu"},
                                                 {"VORLANE_NO_SAVE_SETTINGS", "1"},
                                                 {"HOME", home().string()},
                                                 {"XDG_DATA_HOME", dataHome().string()},
                                                 {"LOCALAPPDATA", dataHome().string()}};
    for (const auto& [name, value] : variables) merged[name] = value;
    std::vector<std::string> entries;
    for (const auto& [name, value] : merged) entries.push_back(name + "=" + value);
    std::vector<std::string> words = {(bootElf.empty() ? elf() : bootElf).string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return ProgramRun{PROGRAM, words, entries, true, workingFolder()};
  }

 private:
  TemporaryFolder root_;
};

// The run as the folder's user meets a folder of mode 000: root reads and
// writes one all the same, so a run as root goes without the two
// capabilities that let it (through setpriv, which util-linux brings).
inline ProgramRun withoutRootsOverride(ProgramRun run) {
  if (::geteuid() != 0) return run;
  run.arguments.insert(run.arguments.begin(), {"--inh-caps=-dac_override,-dac_read_search",
                                               "--bounding-set=-dac_override,-dac_read_search", run.program});
  run.program = "/usr/bin/setpriv";
  return run;
}

// Each entry below the folder, links not followed: a file with its bytes,
// anything else by its kind. Empty for a folder that does not exist.
inline std::map<std::string, std::string> folderTree(const std::filesystem::path& folder) {
  std::map<std::string, std::string> tree;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // Lexically: a link that cannot be followed is named as itself.
    const std::string name = it->path().lexically_relative(folder).string();
    const std::filesystem::file_type type = it->symlink_status(error).type();
    tree[name] = type == std::filesystem::file_type::regular ? "file:" + readTextFile(it->path())
                                                              : "kind " + std::to_string(static_cast<int>(type));
  }
  return tree;
}
