#pragma once
// The real program on the save-state guest run, started the way the tests
// start it: headless at full speed on the CPU renderer, with a memory card
// folder of the run's own and its standard error kept in a file.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern char** environ;

inline std::string stateRunFileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Where a run starts: the ELF it boots, its working folder (the test's own
// when empty), and whether it is handed a card folder of its own beside its
// standard error; without one the program chooses, as for a user.
struct StateRunPlace {
  std::filesystem::path elf = PROGRAM_ELF;
  std::filesystem::path workingFolder;
  bool cardFolderOfItsOwn = true;
};

// Runs the program with these variables on top of the environment and
// returns its standard error; the run must end with status 0.
inline std::string runStateProgram(const std::filesystem::path& folder, const std::string& name,
                                   const std::map<std::string, std::string>& variables,
                                   const StateRunPlace& place = {}) {
  std::map<std::string, std::string> merged = {
      {"VORLANE_HEADLESS", "1"}, {"VORLANE_TURBO", "1"}, {"VORLANE_GS_BACKEND", "cpu"}};
  if (place.cardFolderOfItsOwn) merged["VORLANE_MC0_DIR"] = (folder / (name + "_mc")).string();
  merged.insert(variables.begin(), variables.end());
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (!merged.count(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  for (const auto& [key, value] : merged) entries.push_back(key + "=" + value);
  std::vector<char*> environment;
  for (std::string& entry : entries) environment.push_back(entry.data());
  environment.push_back(nullptr);

  const std::filesystem::path errors = folder / (name + ".stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!place.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, place.workingFolder.c_str());
  std::string program = PROGRAM;
  std::string elf = place.elf.string();
  char* arguments[] = {program.data(), elf.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  int status = 0;
  waitpid(child, &status, 0);
  const std::string output = stateRunFileText(errors);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ":\n" << output;
  return output;
}
