#pragma once
// A program run the way a user starts it, for tests: its standard output
// (and, when asked, its standard error) on a pipe the test reads, the test's
// own VORLANE_ variables left out of its environment and the case's set in
// place of the test's own, in a working folder of the case's choice.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

struct ProgramRun {
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::string> variables;  // "NAME=value"
  bool standardErrorToo = false;
  std::filesystem::path workingFolder;  // the test's own when empty
};

class ProgramProcess {
 public:
  explicit ProgramProcess(const ProgramRun& run) {
    std::vector<std::string> variables = run.variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string inherited(*entry);
      if (inherited.rfind("VORLANE_", 0) != 0 && !setsVariable(run.variables, inherited)) {
        variables.push_back(inherited);
      }
    }
    int ends[2];
    if (pipe(ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    if (run.standardErrorToo) {
      posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    if (!run.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.workingFolder.c_str());
    std::vector<std::string> words = {run.program};
    words.insert(words.end(), run.arguments.begin(), run.arguments.end());
    const std::vector<char*> argumentPointers = pointersOf(words);
    const std::vector<char*> environmentPointers = pointersOf(variables);
    if (posix_spawn(&pid_, run.program.c_str(), &actions, nullptr, argumentPointers.data(),
                    environmentPointers.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    output_ = ends[0];
  }

  ~ProgramProcess() {
    kill();
    if (output_ >= 0) close(output_);
  }

  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  bool running() const { return pid_ > 0; }

  // Everything read so far.
  const std::string& output() const { return seen_; }

  // Reads until the output holds text, the pipe closes or the time runs out.
  const std::string& readUntil(const std::string& text, std::chrono::milliseconds limit) {
    readFor(limit, [&] { return seen_.find(text) != std::string::npos; });
    return seen_;
  }

  // Reads until the program closes its output, then waits for it: the status
  // waitpid gave, or -1 when it still ran after the time and was killed.
  int finish(std::chrono::milliseconds limit) {
    if (!readFor(limit, [] { return false; })) {
      kill();
      return -1;
    }
    return reap();
  }

  void sendSignal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);
  }

  // Stops the process and returns once it no longer runs; false when it
  // has ended instead.
  bool freeze() {
    if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0) return false;
    int status = 0;
    return waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
  }

  void resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
  }

  // SIGKILL, and the status the process ended with.
  int kill() {
    if (pid_ <= 0) return 0;
    ::kill(pid_, SIGKILL);
    return reap();
  }

 private:
  // True once the pipe closed.
  template <typename Done>
  bool readFor(std::chrono::milliseconds limit, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{output_, POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      char buffer[4096];
      const ssize_t count = read(output_, buffer, sizeof buffer);
      if (count <= 0) return true;
      seen_.append(buffer, static_cast<size_t>(count));
    }
    return false;
  }

  // Whether one of the "NAME=value" entries names the variable of the entry given.
  static bool setsVariable(const std::vector<std::string>& entries, const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    for (const std::string& set : entries) {
      if (set.rfind(name, 0) == 0) return true;
    }
    return false;
  }

  static std::vector<char*> pointersOf(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
  }

  int reap() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  pid_t pid_ = -1;
  int output_ = -1;
  std::string seen_;
};
