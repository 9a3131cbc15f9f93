#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The command line: the strongest source of settings. Every accepted option
// becomes an environment variable that overwrites what the environment and
// "settings.ini" put there.

struct EnvironmentAssignment {
  std::string name;
  std::string value;
};

enum class CommandLineOutcome { Run, Help, Rejected };

struct CommandLineResult {
  CommandLineOutcome outcome = CommandLineOutcome::Run;
  std::string elfArgument;  // the positional argument, empty when none
  // In argument order, also those accepted before a rejected argument.
  std::vector<EnvironmentAssignment> assignments;
  std::string errorLine;  // the one "[cli] " line of a rejection, without newline
};

// Reads argv[1..argc-1]; touches nothing outside the result.
CommandLineResult parseCommandLine(int argc, const char* const* argv);

// Writes the result's assignments into the environment, in order.
void applyCommandLine(const CommandLineResult& result);

// Prints what help or a rejection asks for and returns the status the process
// ends with; nothing when the program goes on.
std::optional<int> reportCommandLine(const CommandLineResult& result, std::ostream& out, std::ostream& err);

// Parses, applies and reports; ends the process at once for help or a bad
// argument. Returns the positional ELF argument.
std::string handleCommandLineOrExit(int argc, const char* const* argv);
