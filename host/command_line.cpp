/*
 * Turns argv into environment assignments and an optional ELF path, driven by two tables: switches
 * that stand alone and options that take a value. parseCommandLine looks each argument up in both,
 * has checkValue judge and normalise the value, and only collects what it finds.
 * handleCommandLineOrExit then writes the assignments to the environment, prints help or the
 * error, and either ends the process or returns the ELF path. A new option is normally just a new
 * table row; its names must be unique, since the first match wins.
 */
#include "host/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string_view>
#include <vector>

#include "host/setting_values.h"
#include "host/usage_text.h"
#include "platform/platform.h"

namespace {

// An argument that takes no value. It must match whole, so "--vsync=1" is no switch and ends as an
// unknown option.
struct Switch {
  std::string_view argument;
  const char* variable;
  const char* value;
};

// Opposite switches share a variable and both land in the assignments, so the later one on the
// command line decides.
constexpr Switch kSwitches[] = {
    {"--vsync", "VORLANE_VSYNC", "1"},
    {"--no-vsync", "VORLANE_VSYNC", "0"},
    {"--fullscreen", "VORLANE_FULLSCREEN", "1"},
    {"--no-fullscreen", "VORLANE_FULLSCREEN", "0"},
    {"--turbo", "VORLANE_TURBO", "1"},
    {"--dither", "VORLANE_DITHER", "1"},
    {"--no-dither", "VORLANE_DITHER", "0"},
    {"--pause-unfocused", "VORLANE_PAUSE_UNFOCUSED", "1"},
    {"--no-pause-unfocused", "VORLANE_PAUSE_UNFOCUSED", "0"},
    {"--mipmaps", "VORLANE_VK_MIPMAPS", "1"},
    {"--no-mipmaps", "VORLANE_VK_MIPMAPS", "0"},
    {"--mute", "VORLANE_MUTE", "1"},
    {"--no-mute", "VORLANE_MUTE", "0"},
    {"--mute-unfocused", "VORLANE_MUTE_UNFOCUSED", "1"},
    {"--no-mute-unfocused", "VORLANE_MUTE_UNFOCUSED", "0"},
    {"--rumble", "VORLANE_RUMBLE", "1"},
    {"--no-rumble", "VORLANE_RUMBLE", "0"},
    {"--mouse-camera", "VORLANE_MOUSE_CAMERA", "1"},
    {"--no-mouse-camera", "VORLANE_MOUSE_CAMERA", "0"},
    {"--mouse-invert-y", "VORLANE_MOUSE_INVERT_Y", "1"},
    {"--no-mouse-invert-y", "VORLANE_MOUSE_INVERT_Y", "0"},
    {"--no-save-settings", "VORLANE_NO_SAVE_SETTINGS", "1"},
    {"--debug-ui", "ZUNO_DEBUG_UI", "1"},
};

// Selects the check in checkValue and, with it, which fields of a ValueOption are read; Path also
// changes the wording for a missing value.
enum class ValueKind { Digits, Keyword, Float, WindowSize, Path };

// Several accepted words may share one written form: "on", "1" and "true" all store "60" for
// --frame-interp. The accepted word is compared with the lowered value, so a capital letter in it
// would keep it from matching.
struct Keyword {
  std::string_view accepted;  // lower-case
  std::string_view written;
};

// The builder functions below fill this by position, so a field added or moved here must be added
// or moved in each of them.
struct ValueOption {
  std::vector<std::string_view> names;
  const char* variable;
  ValueKind kind;
  bool (*acceptsNumber)(long number);  // digits
  std::vector<Keyword> keywords;       // keywords
  float minimum;                       // floats
  float maximum;
  // "(expected ...)" after a missing value; for paths the noun of the message.
  std::string_view missingHint;
  // "(expected ...)" after a rejected value; floats print their bounds instead.
  std::string_view invalidHint;
};

// Zero stands apart from the range: 0 and 15 pass, 14 does not. The limits in these checks are
// repeated as text in the hints of the table, so change both together.
bool fpsValue(long n) { return n == 0 || (n >= 15 && n <= 1000); }
bool msaaValue(long n) { return n == 1 || n == 2 || n == 4; }
bool vsyncHzValue(long n) { return n >= 30 && n <= 120; }
bool gsScaleValue(long n) { return n >= 1 && n <= 4; }
bool percentValue(long n) { return n >= 0 && n <= 100; }
bool fastForwardValue(long n) { return n == 2 || n == 3; }
bool anisoValue(long n) { return n == 1 || n == 2 || n == 4 || n == 8 || n == 16; }

ValueOption digits(std::vector<std::string_view> names, const char* variable, bool (*accepts)(long),
                   std::string_view hint) {
  return {names, variable, ValueKind::Digits, accepts, {}, 0, 0, hint, hint};
}

ValueOption keyword(std::vector<std::string_view> names, const char* variable,
                    std::vector<Keyword> keywords, std::string_view hint) {
  return {names, variable, ValueKind::Keyword, nullptr, keywords, 0, 0, hint, hint};
}

// The hint for a rejected value stays empty because floatHint builds it from the bounds.
ValueOption floating(std::vector<std::string_view> names, const char* variable, float minimum,
                     float maximum, std::string_view missingHint) {
  return {names, variable, ValueKind::Float, nullptr, {}, minimum, maximum, missingHint, {}};
}

ValueOption windowSize(std::vector<std::string_view> names, const char* variable, std::string_view missingHint,
                       std::string_view invalidHint) {
  return {names, variable, ValueKind::WindowSize, nullptr, {}, 0, 0, missingHint, invalidHint};
}

// The noun is put into the message as it is: "directory path" gives "[cli] Missing directory path
// for --mc0".
ValueOption path(std::vector<std::string_view> names, const char* variable, std::string_view noun) {
  return {names, variable, ValueKind::Path, nullptr, {}, 0, 0, noun, {}};
}

// The rows hold vectors, so the table is built during static initialisation; parsing must not be
// called from another file's static initialiser, which might run first.
const ValueOption kValueOptions[] = {
    digits({"--fps", "--max-fps"}, "VORLANE_MAX_FPS", fpsValue, "(expected 0 or 15..1000)"),
    keyword({"--filter"}, "VORLANE_DISPLAY_FILTER",
            {{"sharp", "sharp"}, {"bilinear", "bilinear"}, {"nearest", "nearest"}},
            "(expected sharp, bilinear, or nearest)"),
    digits({"--msaa"}, "VORLANE_GS_MSAA", msaaValue, "(expected 1, 2, or 4)"),
    keyword({"--aspect"}, "VORLANE_ASPECT",
            {{"4:3", "4:3"}, {"16:10", "16:10"}, {"16:9", "16:9"}, {"21:9", "21:9"}, {"auto", "auto"}},
            "(expected 4:3, 16:10, 16:9, 21:9, or auto)"),
    windowSize({"--window-size", "--resolution", "--res"}, "VORLANE_WINDOW_SIZE",
               "(expected WxH, e.g. 3440x1440 or 1920x1080)",
               "(expected WxH with width 640..7680 and height 480..4320, e.g. 3440x1440 or 1920x1080)"),
    digits({"--vsync-hz"}, "VORLANE_VSYNC_HZ", vsyncHzValue, "(expected 30..120)"),
    keyword({"--gs"}, "VORLANE_GS_BACKEND", {{"auto", "auto"}, {"vulkan", "vulkan"}, {"cpu", "cpu"}},
            "(expected auto, vulkan, or cpu)"),
    digits({"--gs-scale"}, "VORLANE_GS_SCALE", gsScaleValue, "(expected 1..4)"),
    keyword({"--hud-aspect"}, "VORLANE_HUD_ASPECT", {{"4:3", "4:3"}, {"stretch", "stretch"}},
            "(expected 4:3 or stretch)"),
    keyword({"--frame-interp"}, "VORLANE_FRAME_INTERP",
            {{"off", "off"}, {"0", "off"}, {"false", "off"}, {"60", "60"}, {"on", "60"}, {"1", "60"},
             {"true", "60"}, {"auto", "auto"}},
            "(expected off, 60, on, or auto)"),
    digits({"--sharpness"}, "VORLANE_SHARPNESS", percentValue, "(expected 0..100)"),
    floating({"--gamma"}, "VORLANE_GAMMA", 0.8f, 1.3f, "(expected 0.80..1.30)"),
    keyword({"--post-fx"}, "VORLANE_POST_FX", {{"off", "off"}, {"crt", "crt"}, {"vibrant", "vibrant"}},
            "(expected off, crt, or vibrant)"),
    digits({"--fast-forward-speed"}, "VORLANE_FAST_FORWARD_SPEED", fastForwardValue, "(expected 2 or 3)"),
    digits({"--aniso"}, "VORLANE_VK_ANISO", anisoValue, "(expected 1, 2, 4, 8, or 16)"),
    path({"--texture-pack"}, "VORLANE_TEXTURE_PACK", "directory path"),
    path({"--dump-textures"}, "VORLANE_DUMP_TEXTURES", "directory path"),
    digits({"--volume"}, "VORLANE_VOLUME", percentValue, "(expected 0..100)"),
    keyword({"--control-preset"}, "VORLANE_CONTROL_PRESET", {{"classic", "classic"}, {"kbm", "kbm"}},
            "(expected classic or kbm)"),
    floating({"--mouse-sensitivity"}, "VORLANE_MOUSE_SENSITIVITY", 0.1f, 5.0f, "(expected 0.1..5.0)"),
    floating({"--deadzone"}, "VORLANE_DEADZONE", 0.0f, 0.5f, "(expected 0.0..0.5)"),
    path({"--mc0"}, "VORLANE_MC0_DIR", "directory path"),
    path({"--iso"}, "VORLANE_ISO_PATH", "file path"),
};

// One option as it appeared: its name as typed and its value.
struct OptionUse {
  // Refers to a row of kValueOptions, which lasts for the whole program, so a use can be returned
  // by value.
  const ValueOption& option;
  std::string_view name;
  // Views the text in argv, which must outlive this use; checkValue copies what is kept into a
  // string.
  std::string_view value;
  bool inlineForm;  // written as name=value
};

// Accepts plain decimal digits only. strtol alone would skip leading white space and take a sign,
// so both are refused first; "0x10" and "60fps" fail because characters are left over after the
// number.
bool parseDigits(std::string_view value, long& number) {
  if (value.empty() || value[0] == '+' || value[0] == '-') return false;
  for (char c : value) {
    if (isSettingWhiteSpace(c)) return false;
  }
  const std::string text(value);
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  number = std::strtol(text.c_str(), &end, 10);
  return errno != ERANGE && end != text.c_str() && *end == '\0';
}

// For example: "[cli] Invalid value for --msaa: '3' (expected 1, 2, or 4)".
std::string invalidLine(std::string_view prefix, const OptionUse& use, std::string_view hint) {
  std::string line = "[cli] ";
  line.append(prefix).append(" value for ").append(use.name).append(": '").append(use.value).append("' ");
  return line.append(hint);
}

// The bounds as a stream prints a float by default: 0.8, 5, 0.
std::string floatHint(const ValueOption& option) {
  std::ostringstream hint;
  hint << "(expected " << option.minimum << ".." << option.maximum << ")";
  return hint.str();
}

// Checks one value; on success sets written, else returns the error line.
std::optional<std::string> checkValue(const OptionUse& use, std::string& written) {
  const ValueOption& option = use.option;
  switch (option.kind) {
    case ValueKind::Digits: {
      long number = 0;
      // The range check runs only once the text has parsed, as number means nothing before that.
      if (!parseDigits(use.value, number) || !option.acceptsNumber(number)) {
        return invalidLine("Invalid", use, option.invalidHint);
      }
      // The text is stored as typed, not reprinted from the number: "060" passes for --fps and is
      // written as "060".
      written = std::string(use.value);
      return std::nullopt;
    }
    case ValueKind::Keyword: {
      const std::string lowered = lowerCaseSetting(use.value);
      for (const Keyword& keyword : option.keywords) {
        if (lowered == keyword.accepted) {
          written = std::string(keyword.written);
          return std::nullopt;
        }
      }
      return invalidLine("Invalid", use, option.invalidHint);
    }
    case ValueKind::Float: {
      float checked = 0.0f;
      if (use.value.empty() || !parseFloatSetting(use.value, option.minimum, option.maximum, checked)) {
        return invalidLine("Invalid", use, floatHint(option));
      }
      // The text is read again to judge the range here, with a margin of 0.000001 on both sides to
      // absorb rounding. A value beyond it gets its own word, "Out-of-range", in place of
      // "Invalid".
      const double value = std::strtof(std::string(use.value).c_str(), nullptr);
      if (value < option.minimum - 0.000001 || value > option.maximum + 0.000001) {
        return invalidLine("Out-of-range", use, floatHint(option));
      }
      written = std::string(use.value);
      return std::nullopt;
    }
    case ValueKind::WindowSize: {
      int width = 0;
      int height = 0;
      if (!parseWindowSize(use.value, width, height)) return invalidLine("Invalid", use, option.invalidHint);
      // Written anew from the parsed numbers, so the variable holds one uniform form however the
      // size was typed.
      written = formatWindowSize(width, height);
      return std::nullopt;
    }
    // Only emptiness is checked; whether the file or directory exists is not looked at here. The
    // two messages mirror what was typed: "--iso=" reports an empty file path, "--iso" followed by
    // an empty argument a missing one.
    case ValueKind::Path:
      if (use.value.empty()) {
        if (use.inlineForm) {
          return "[cli] Empty " + std::string(option.missingHint) + " for " + std::string(use.name) + "=";
        }
        return "[cli] Missing " + std::string(option.missingHint) + " for " + std::string(use.name);
      }
      written = std::string(use.value);
      return std::nullopt;
  }
  // Every kind returns inside the switch; this serves only a value outside the enum.
  return std::nullopt;
}

// A path's hint is a noun and goes in mid-sentence, while the others are a bracketed phrase at the
// end: "[cli] Missing value for --msaa (expected 1, 2, or 4)".
std::string missingValueLine(const ValueOption& option, std::string_view name) {
  if (option.kind == ValueKind::Path) {
    return "[cli] Missing " + std::string(option.missingHint) + " for " + std::string(name);
  }
  return "[cli] Missing value for " + std::string(name) + " " + std::string(option.missingHint);
}

const Switch* findSwitch(std::string_view argument) {
  for (const Switch& candidate : kSwitches) {
    if (argument == candidate.argument) return &candidate;
  }
  return nullptr;
}

// The option and the name it was typed with, for "name" or "name=value".
std::optional<OptionUse> findValueOption(std::string_view argument) {
  for (const ValueOption& option : kValueOptions) {
    for (std::string_view name : option.names) {
      if (argument == name) return OptionUse{option, name, {}, false};
      // The size test keeps the index in range, and the '=' test stops a name from matching a
      // longer one: in "--resolution=1920x1080", "--res" is followed by 'o' and fails. For
      // "--fps=60" the '=' is at 5 and the value starts at 6; "--fps=" leaves an empty value for
      // checkValue.
      if (argument.size() > name.size() && argument.substr(0, name.size()) == name && argument[name.size()] == '=') {
        return OptionUse{option, name, argument.substr(name.size() + 1), true};
      }
    }
  }
  return std::nullopt;
}

// Takes the result by value and changes only the outcome and the error line, so the assignments
// gathered so far survive.
CommandLineResult rejected(CommandLineResult result, std::string line) {
  result.outcome = CommandLineOutcome::Rejected;
  result.errorLine = std::move(line);
  return result;
}

}  // namespace

// Stops at the first help or bad argument, so order matters: "--help --bogus" shows help, "--bogus
// --help" is rejected.
CommandLineResult parseCommandLine(int argc, const char* const* argv) {
  CommandLineResult result;
  bool haveElf = false;
  for (int index = 1; index < argc; ++index) {
    if (argv[index] == nullptr) continue;
    const std::string_view argument = argv[index];
    // Must come before the test of the first character below, which needs at least one.
    if (argument.empty()) return rejected(std::move(result), "[cli] Empty argument is not a valid option or ELF path");
    if (argument == "-h" || argument == "--help") {
      result.outcome = CommandLineOutcome::Help;
      return result;
    }
    if (const Switch* found = findSwitch(argument)) {
      result.assignments.push_back({found->variable, found->value});
      continue;
    }
    if (std::optional<OptionUse> use = findValueOption(argument)) {
      if (!use->inlineForm) {
        if (index + 1 >= argc || argv[index + 1] == nullptr) {
          return rejected(std::move(result), missingValueLine(use->option, use->name));
        }
        // The next argument is taken whatever it looks like, so "--iso --mute" sets the path to
        // "--mute". Advancing the index keeps the loop from reading it a second time.
        use->value = argv[++index];
      }
      std::string written;
      if (std::optional<std::string> error = checkValue(*use, written)) return rejected(std::move(result), *error);
      result.assignments.push_back({use->option.variable, std::move(written)});
      continue;
    }
    // Tested after both tables, so anything left with a dash is unknown, a lone "-" included. An
    // ELF whose name starts with a dash has to be given with a folder, as in "./-name".
    if (argument[0] == '-') return rejected(std::move(result), "[cli] Unknown option: " + std::string(argument));
    if (haveElf) {
      return rejected(std::move(result), "[cli] Unexpected extra positional argument: " + std::string(argument));
    }
    result.elfArgument = std::string(argument);
    haveElf = true;
  }
  return result;
}

// Does not look at the outcome: options accepted before a help request or a bad argument are
// written too. With "--vsync --no-vsync" the variable ends as "0".
void applyCommandLine(const CommandLineResult& result) {
  for (const EnvironmentAssignment& assignment : result.assignments) {
    platform::setEnvironmentVariable(assignment.name, assignment.value);
  }
}

// Help goes to out with status 0; a rejection goes to err with status 1, its error line ahead of
// the usage text.
std::optional<int> reportCommandLine(const CommandLineResult& result, std::ostream& out, std::ostream& err) {
  switch (result.outcome) {
    case CommandLineOutcome::Run:
      return std::nullopt;
    case CommandLineOutcome::Help:
      printUsage(out);
      return 0;
    case CommandLineOutcome::Rejected:
      err << result.errorLine << '\n' << std::flush;
      printUsage(err);
      return 1;
  }
  return std::nullopt;
}

std::string handleCommandLineOrExit(int argc, const char* const* argv) {
  const CommandLineResult result = parseCommandLine(argc, argv);
  applyCommandLine(result);
  if (std::optional<int> status = reportCommandLine(result, std::cout, std::cerr)) {
    // _Exit runs no destructors or exit handlers and need not flush anything, so it is done by
    // hand. The C++ streams go first because they may pass their text on to the C buffers, which
    // are emptied after them.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(*status);
  }
  // Empty when no path was given, which resolveBootElfPath takes as the sign to search for the
  // default file.
  return result.elfArgument;
}
