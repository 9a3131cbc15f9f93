/*
 * Pins down the command line: which argument becomes which environment variable, which input is
 * refused and with what message, and how the help reads. parseCommandLine returns an outcome, a
 * list of assignments, an ELF path and an error line. From that result applyCommandLine sets the
 * environment, and reportCommandLine prints and gives an exit status, or none when the game should
 * run. handleCommandLineOrExit takes the raw arguments and either ends the process or returns the
 * ELF path. Messages and help are compared word for word, so a change to an option's range or
 * wording must be made here too.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/command_line.h"
#include "host/usage_text.h"
#include "tests/platform/account_entries.h"
#include "tests/platform/scoped_environment.h"

namespace {

// Takes the list by value because the program name is put in front, as in a real argv. The vector
// holds only pointers, so the strings behind them must stay alive while the parser reads them.
CommandLineResult parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "vorlane-pellowmire-recomp");
  return parseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

// Labels a failed row with its arguments in quotes, so that an empty argument or a stray space can
// be seen. A null entry is spelled out because adding a null pointer to a std::string is
// undefined.
std::string describe(const std::vector<const char*>& arguments) {
  std::string text;
  for (const char* argument : arguments) text += std::string(" '") + (argument ? argument : "<null>") + "'";
  return text;
}

TEST(CommandLine, EverySwitchWritesItsVariable) {
  struct Case {
    const char* argument;
    const char* variable;
    const char* value;
  };
  // Both halves of an on/off pair write the same variable, as 1 or 0, so an explicit "off" can
  // replace a value that is already set. The switches without a "no" twin here, such as --turbo,
  // only write 1. --no-save-settings also writes 1, since its variable is itself phrased as a
  // negative.
  const Case cases[] = {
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
  for (const Case& row : cases) {
    const CommandLineResult result = parse({row.argument});
    ASSERT_EQ(result.outcome, CommandLineOutcome::Run) << row.argument;
    // This must stop the test on failure, as the lines below index the first assignment.
    ASSERT_EQ(result.assignments.size(), 1u) << row.argument;
    EXPECT_EQ(result.assignments[0].name, row.variable) << row.argument;
    EXPECT_EQ(result.assignments[0].value, row.value) << row.argument;
  }
}

// Each row is tried as "--opt value" and as "--opt=value".
TEST(CommandLine, EveryValueOptionInBothForms) {
  struct Case {
    const char* option;
    const char* value;
    const char* variable;
    const char* written;
  };
  // The last column is the text stored, which need not be the text typed. Keywords are lowered
  // (Bilinear becomes bilinear), sizes are rewritten (" 1920:1080 " becomes 1920x1080) and
  // --frame-interp folds TRUE and on into 60, and 0 into off. A decimal is checked but stored as
  // typed, so " 0.8" keeps its space. Paths keep their case, and "-cards" shows that the argument
  // after a path option is its value even when it starts with a dash.
  const Case cases[] = {
      {"--fps", "0", "VORLANE_MAX_FPS", "0"},
      {"--fps", "1000", "VORLANE_MAX_FPS", "1000"},
      {"--max-fps", "15", "VORLANE_MAX_FPS", "15"},
      {"--filter", "Bilinear", "VORLANE_DISPLAY_FILTER", "bilinear"},
      {"--filter", "nearest", "VORLANE_DISPLAY_FILTER", "nearest"},
      {"--msaa", "2", "VORLANE_GS_MSAA", "2"},
      {"--aspect", "AUTO", "VORLANE_ASPECT", "auto"},
      {"--aspect", "16:10", "VORLANE_ASPECT", "16:10"},
      {"--window-size", "2560x1440", "VORLANE_WINDOW_SIZE", "2560x1440"},
      {"--resolution", " 1920:1080 ", "VORLANE_WINDOW_SIZE", "1920x1080"},
      {"--res", "1920X1080", "VORLANE_WINDOW_SIZE", "1920x1080"},
      {"--vsync-hz", "50", "VORLANE_VSYNC_HZ", "50"},
      {"--gs", "CPU", "VORLANE_GS_BACKEND", "cpu"},
      {"--gs-scale", "4", "VORLANE_GS_SCALE", "4"},
      {"--hud-aspect", "Stretch", "VORLANE_HUD_ASPECT", "stretch"},
      {"--frame-interp", "TRUE", "VORLANE_FRAME_INTERP", "60"},
      {"--frame-interp", "on", "VORLANE_FRAME_INTERP", "60"},
      {"--frame-interp", "0", "VORLANE_FRAME_INTERP", "off"},
      {"--frame-interp", "auto", "VORLANE_FRAME_INTERP", "auto"},
      {"--sharpness", "100", "VORLANE_SHARPNESS", "100"},
      {"--gamma", "1.3", "VORLANE_GAMMA", "1.3"},
      {"--gamma", " 0.8", "VORLANE_GAMMA", " 0.8"},
      {"--post-fx", "crt", "VORLANE_POST_FX", "crt"},
      {"--fast-forward-speed", "3", "VORLANE_FAST_FORWARD_SPEED", "3"},
      {"--aniso", "16", "VORLANE_VK_ANISO", "16"},
      {"--texture-pack", "/packs/HD", "VORLANE_TEXTURE_PACK", "/packs/HD"},
      {"--dump-textures", "dumps", "VORLANE_DUMP_TEXTURES", "dumps"},
      {"--volume", "0", "VORLANE_VOLUME", "0"},
      {"--control-preset", "KBM", "VORLANE_CONTROL_PRESET", "kbm"},
      {"--mouse-sensitivity", "5", "VORLANE_MOUSE_SENSITIVITY", "5"},
      {"--deadzone", "0.0", "VORLANE_DEADZONE", "0.0"},
      {"--mc0", "-cards", "VORLANE_MC0_DIR", "-cards"},
      {"--iso", "disc.iso", "VORLANE_ISO_PATH", "disc.iso"},
  };
  for (const Case& row : cases) {
    // The joined form is passed on as a bare pointer, so this string has to outlive the inner
    // loop.
    const std::string joined = std::string(row.option) + "=" + row.value;
    for (const std::vector<const char*>& arguments : {std::vector<const char*>{row.option, row.value},
                                                      std::vector<const char*>{joined.c_str()}}) {
      const CommandLineResult result = parse(arguments);
      ASSERT_EQ(result.outcome, CommandLineOutcome::Run) << describe(arguments) << ": " << result.errorLine;
      ASSERT_EQ(result.assignments.size(), 1u) << describe(arguments);
      EXPECT_EQ(result.assignments[0].name, row.variable) << describe(arguments);
      EXPECT_EQ(result.assignments[0].value, row.written) << describe(arguments);
      // A value that was not consumed by its option would turn up here as the ELF path.
      EXPECT_TRUE(result.elfArgument.empty()) << describe(arguments);
    }
  }
}

// Covers one bad command line per row and checks the outcome, the exact message, the exit status
// and both output streams. The message names the option as it was typed, so --max-fps is reported
// under that name although it sets the same variable as --fps.
TEST(CommandLine, RejectedArgumentsPrintTheUsageThenOneLineAndEndWithStatusOne) {
  struct Case {
    std::vector<const char*> arguments;
    const char* line;
  };
  // Whole numbers must be plain digits: a sign, a space, an exponent or a number too large for 64
  // bits all get the same "Invalid value" line as a number just outside the range, such as 14 or
  // 1001. Decimals tell the two apart: 1.5 for --gamma is "Out-of-range", while abc and inf are
  // "Invalid". Path options word an empty value by its form, "Empty" after an equals sign and
  // "Missing" as a separate argument.
  const Case cases[] = {
      {{"--fps", "14"}, "[cli] Invalid value for --fps: '14' (expected 0 or 15..1000)"},
      {{"--fps", "1001"}, "[cli] Invalid value for --fps: '1001' (expected 0 or 15..1000)"},
      {{"--fps=+60"}, "[cli] Invalid value for --fps: '+60' (expected 0 or 15..1000)"},
      {{"--fps", "-1"}, "[cli] Invalid value for --fps: '-1' (expected 0 or 15..1000)"},
      {{"--fps", "6e1"}, "[cli] Invalid value for --fps: '6e1' (expected 0 or 15..1000)"},
      {{"--fps", " 60"}, "[cli] Invalid value for --fps: ' 60' (expected 0 or 15..1000)"},
      {{"--max-fps", "60 "}, "[cli] Invalid value for --max-fps: '60 ' (expected 0 or 15..1000)"},
      {{"--fps", "99999999999999999999"}, "[cli] Invalid value for --fps: '99999999999999999999' (expected 0 or 15..1000)"},
      {{"--fps", "--help"}, "[cli] Invalid value for --fps: '--help' (expected 0 or 15..1000)"},
      {{"--fps="}, "[cli] Invalid value for --fps: '' (expected 0 or 15..1000)"},
      {{"--filter", "point"}, "[cli] Invalid value for --filter: 'point' (expected sharp, bilinear, or nearest)"},
      {{"--msaa", "3"}, "[cli] Invalid value for --msaa: '3' (expected 1, 2, or 4)"},
      {{"--aspect", "WIDE"}, "[cli] Invalid value for --aspect: 'WIDE' (expected 4:3, 16:10, 16:9, 21:9, or auto)"},
      {{"--aspect", " 16:9"}, "[cli] Invalid value for --aspect: ' 16:9' (expected 4:3, 16:10, 16:9, 21:9, or auto)"},
      {{"--res", "639x480"},
       "[cli] Invalid value for --res: '639x480' (expected WxH with width 640..7680 and height 480..4320, e.g. "
       "3440x1440 or 1920x1080)"},
      {{"--window-size=1920x1080x2"},
       "[cli] Invalid value for --window-size: '1920x1080x2' (expected WxH with width 640..7680 and height "
       "480..4320, e.g. 3440x1440 or 1920x1080)"},
      {{"--vsync-hz", "29"}, "[cli] Invalid value for --vsync-hz: '29' (expected 30..120)"},
      {{"--gs", "sw"}, "[cli] Invalid value for --gs: 'sw' (expected auto, vulkan, or cpu)"},
      {{"--gs-scale", "5"}, "[cli] Invalid value for --gs-scale: '5' (expected 1..4)"},
      {{"--hud-aspect", "fill"}, "[cli] Invalid value for --hud-aspect: 'fill' (expected 4:3 or stretch)"},
      {{"--frame-interp", "120"}, "[cli] Invalid value for --frame-interp: '120' (expected off, 60, on, or auto)"},
      {{"--sharpness", "101"}, "[cli] Invalid value for --sharpness: '101' (expected 0..100)"},
      {{"--volume", "loud"}, "[cli] Invalid value for --volume: 'loud' (expected 0..100)"},
      {{"--post-fx", "scanlines"}, "[cli] Invalid value for --post-fx: 'scanlines' (expected off, crt, or vibrant)"},
      {{"--fast-forward-speed", "4"}, "[cli] Invalid value for --fast-forward-speed: '4' (expected 2 or 3)"},
      {{"--aniso", "3"}, "[cli] Invalid value for --aniso: '3' (expected 1, 2, 4, 8, or 16)"},
      {{"--control-preset", "modern"}, "[cli] Invalid value for --control-preset: 'modern' (expected classic or kbm)"},
      {{"--gamma", "1.5"}, "[cli] Out-of-range value for --gamma: '1.5' (expected 0.8..1.3)"},
      {{"--gamma", "abc"}, "[cli] Invalid value for --gamma: 'abc' (expected 0.8..1.3)"},
      {{"--gamma", "inf"}, "[cli] Invalid value for --gamma: 'inf' (expected 0.8..1.3)"},
      {{"--mouse-sensitivity", "0.05"}, "[cli] Out-of-range value for --mouse-sensitivity: '0.05' (expected 0.1..5)"},
      {{"--deadzone="}, "[cli] Invalid value for --deadzone: '' (expected 0..0.5)"},
      {{"--deadzone", "-0.1"}, "[cli] Out-of-range value for --deadzone: '-0.1' (expected 0..0.5)"},
      {{"--texture-pack="}, "[cli] Empty directory path for --texture-pack="},
      {{"--texture-pack", ""}, "[cli] Missing directory path for --texture-pack"},
      {{"--dump-textures="}, "[cli] Empty directory path for --dump-textures="},
      {{"--mc0="}, "[cli] Empty directory path for --mc0="},
      {{"--iso="}, "[cli] Empty file path for --iso="},
      {{"--iso", ""}, "[cli] Missing file path for --iso"},
      {{""}, "[cli] Empty argument is not a valid option or ELF path"},
      {{"-"}, "[cli] Unknown option: -"},
      {{"--vsync=1"}, "[cli] Unknown option: --vsync=1"},
      {{"--FPS", "60"}, "[cli] Unknown option: --FPS"},
      {{"a.elf", "b.elf"}, "[cli] Unexpected extra positional argument: b.elf"},
      {{"--bogus", "--help"}, "[cli] Unknown option: --bogus"},
  };
  // The last rows fix how an argument is classified. Option names are case-sensitive, a switch
  // given a value is unknown as a whole (--vsync=1), and a lone dash is an option, not a path.
  // Reading ends at the first error, so --bogus followed by --help is a rejection and not a help
  // request.
  for (const Case& row : cases) {
    const CommandLineResult result = parse(row.arguments);
    EXPECT_EQ(result.outcome, CommandLineOutcome::Rejected) << describe(row.arguments);
    EXPECT_EQ(result.errorLine, row.line) << describe(row.arguments);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(reportCommandLine(result, out, err), 1) << describe(row.arguments);
    // Standard output stays empty on an error, so a caller that captures it never mistakes the
    // usage for program output.
    EXPECT_EQ(out.str(), "");
    std::ostringstream usage;
    // The expected usage is printed here rather than written out, because its last line depends on
    // where this machine keeps the settings file. Both calls see the same environment and so name
    // the same file.
    printUsage(usage);
    EXPECT_EQ(err.str(), std::string(row.line) + "\n" + usage.str())
        << describe(row.arguments) << ": the reason, then the usage";
  }
}

// Each option comes last on the line, with nothing after it to take as its value. That is a
// different case from an empty value, and it has its own message.
TEST(CommandLine, MissingValueOfEveryOption) {
  struct Case {
    const char* option;
    const char* line;
  };
  // The hints are not always those of the "Invalid value" messages. --gamma reads 0.80..1.30 here
  // and 0.8..1.3 there, and the window size options leave out the limits for width and height.
  // Copying a hint from one table to the other would therefore break a row.
  const Case cases[] = {
      {"--fps", "[cli] Missing value for --fps (expected 0 or 15..1000)"},
      {"--max-fps", "[cli] Missing value for --max-fps (expected 0 or 15..1000)"},
      {"--filter", "[cli] Missing value for --filter (expected sharp, bilinear, or nearest)"},
      {"--msaa", "[cli] Missing value for --msaa (expected 1, 2, or 4)"},
      {"--aspect", "[cli] Missing value for --aspect (expected 4:3, 16:10, 16:9, 21:9, or auto)"},
      {"--window-size", "[cli] Missing value for --window-size (expected WxH, e.g. 3440x1440 or 1920x1080)"},
      {"--resolution", "[cli] Missing value for --resolution (expected WxH, e.g. 3440x1440 or 1920x1080)"},
      {"--res", "[cli] Missing value for --res (expected WxH, e.g. 3440x1440 or 1920x1080)"},
      {"--vsync-hz", "[cli] Missing value for --vsync-hz (expected 30..120)"},
      {"--gs", "[cli] Missing value for --gs (expected auto, vulkan, or cpu)"},
      {"--gs-scale", "[cli] Missing value for --gs-scale (expected 1..4)"},
      {"--hud-aspect", "[cli] Missing value for --hud-aspect (expected 4:3 or stretch)"},
      {"--frame-interp", "[cli] Missing value for --frame-interp (expected off, 60, on, or auto)"},
      {"--sharpness", "[cli] Missing value for --sharpness (expected 0..100)"},
      {"--gamma", "[cli] Missing value for --gamma (expected 0.80..1.30)"},
      {"--post-fx", "[cli] Missing value for --post-fx (expected off, crt, or vibrant)"},
      {"--fast-forward-speed", "[cli] Missing value for --fast-forward-speed (expected 2 or 3)"},
      {"--aniso", "[cli] Missing value for --aniso (expected 1, 2, 4, 8, or 16)"},
      {"--volume", "[cli] Missing value for --volume (expected 0..100)"},
      {"--control-preset", "[cli] Missing value for --control-preset (expected classic or kbm)"},
      {"--mouse-sensitivity", "[cli] Missing value for --mouse-sensitivity (expected 0.1..5.0)"},
      {"--deadzone", "[cli] Missing value for --deadzone (expected 0.0..0.5)"},
      {"--texture-pack", "[cli] Missing directory path for --texture-pack"},
      {"--dump-textures", "[cli] Missing directory path for --dump-textures"},
      {"--mc0", "[cli] Missing directory path for --mc0"},
      {"--iso", "[cli] Missing file path for --iso"},
  };
  for (const Case& row : cases) {
    // The valid --vsync in front shows that an error keeps the assignments read before it: exactly
    // one remains, and the failing option adds none.
    const CommandLineResult result = parse({"--vsync", row.option});
    EXPECT_EQ(result.outcome, CommandLineOutcome::Rejected) << row.option;
    EXPECT_EQ(result.errorLine, row.line) << row.option;
    ASSERT_EQ(result.assignments.size(), 1u) << "earlier arguments stay applied";
  }
}

TEST(CommandLine, HelpStopsReadingAndPrintsTheUsageToStandardOutput) {
  // In the last two rows something wrong follows the help switch, an --fps without a value and an
  // unknown option. Neither is reported, because reading ends at the help switch. Help counts only
  // where an option is expected; straight after --fps the word --help is taken as that option's
  // value and refused.
  const std::vector<std::vector<const char*>> helps = {
      {"-h"}, {"--help"}, {"--vsync", "--help", "--fps"}, {"game.elf", "-h", "--bogus"}};
  for (const std::vector<const char*>& arguments : helps) {
    const CommandLineResult result = parse(arguments);
    EXPECT_EQ(result.outcome, CommandLineOutcome::Help) << describe(arguments);
    std::ostringstream out;
    std::ostringstream err;
    // Asking for help is a success, so the status is 0 and the usage goes to standard output, the
    // opposite of a rejection on both counts.
    EXPECT_EQ(reportCommandLine(result, out, err), 0);
    std::ostringstream usage;
    printUsage(usage);
    EXPECT_EQ(out.str(), usage.str());
    EXPECT_EQ(err.str(), "");
  }
}

TEST(CommandLine, PositionalArgumentAndNullEntries) {
  // The null in the middle is skipped and does not end the list, so the ELF path and --turbo after
  // it are still read. The first entry is the program name; if it were read as an argument, the
  // ELF path would be refused as a second positional one.
  const char* arguments[] = {"program", "--gs", "cpu", nullptr, "game/KOVA.04E", "--turbo"};
  const CommandLineResult result = parseCommandLine(6, arguments);
  EXPECT_EQ(result.outcome, CommandLineOutcome::Run);
  EXPECT_EQ(result.elfArgument, "game/KOVA.04E");
  // One assignment comes from --gs and one from --turbo; the ELF path is kept apart from them.
  ASSERT_EQ(result.assignments.size(), 2u);
  std::ostringstream out;
  std::ostringstream err;
  // No status means the program should carry on, which is why nothing may be printed either.
  EXPECT_EQ(reportCommandLine(result, out, err), std::nullopt);
  EXPECT_EQ(out.str() + err.str(), "");
}

TEST(CommandLine, AppliedOptionsOverwriteTheEnvironmentAndTheLaterValueWins) {
  ScopedEnvironment environment{"VORLANE_MAX_FPS", "VORLANE_MUTE"};
  environment.set("VORLANE_MAX_FPS", "30");
  environment.set("VORLANE_MUTE", "1");
  // Both variables start with a value that the command line has to replace. --fps appears twice,
  // in both forms, and ends as 90 rather than 45 or the earlier 30; --no-mute turns the 1 into 0.
  const CommandLineResult result = parse({"--fps", "45", "--no-mute", "--fps=90"});
  applyCommandLine(result);
  EXPECT_EQ(environmentValue("VORLANE_MAX_FPS"), "90");
  EXPECT_EQ(environmentValue("VORLANE_MUTE"), "0");
}

TEST(CommandLineDeathTest, HelpAndRejectionEndTheProcessWithTheirStatus) {
  // This style runs the test binary afresh for each death test instead of only forking it, which
  // keeps threads of the test process from disturbing the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* help[] = {"program", "--help"};
  // EXPECT_EXIT runs the call in a child process, so its exit does not end the test run. What it
  // matches is the child's standard error, where help prints nothing.
  EXPECT_EXIT(handleCommandLineOrExit(2, help), ::testing::ExitedWithCode(0), "");
  const char* bad[] = {"program", "--bogus"};
  // The pattern is anchored at both ends: the error line has to come first, and the usage has to
  // run through to its closing line with nothing after it.
  EXPECT_EXIT(handleCommandLineOrExit(2, bad), ::testing::ExitedWithCode(1),
              "^\\[cli\\] Unknown option: --bogus\n"
              "Usage: vorlane-pellowmire-recomp(.|\n)*\\(CLI flags always override\\)\n$");
  const char* run[] = {"program", "game.elf"};
  // This call runs in the test process itself, so it also proves that a valid command line returns
  // to its caller.
  EXPECT_EQ(handleCommandLineOrExit(2, run), "game.elf");
}

TEST(UsageText, MatchesTheDocumentedLayout) {
  // The full help text, compared character for character. Descriptions start in one column, except
  // where the option text fills its 26 characters, as with --fast-forward-speed <2|3>, and a
  // single space pushes the description one column over. A new or changed option needs its line
  // here as well as its rows in the tables above.
  const std::string expected =
      "Usage: vorlane-pellowmire-recomp [options] [elf_path]\n"
      "Runtime display & timing options:\n"
      "  -h, --help                Show this help message and exit\n"
      "  --fps <N>                 Host display FPS cap (0=uncapped or 15..1000; default: 60)\n"
      "  --max-fps <N>             Alias for --fps\n"
      "  --vsync / --no-vsync      Hint GPU VSync during windowed presentation\n"
      "  --filter <mode>           Display scaling filter: sharp (default), bilinear, or nearest\n"
      "  --frame-interp <mode>     3D GPU motion-compensated frame interpolation: off (default), 60 (or on), auto\n"
      "  --sharpness <0..100>      CAS sharpening strength percentage (default: 28)\n"
      "  --dither / --no-dither    Enable/disable interleaved gradient noise deband dithering (default: on)\n"
      "  --gamma <0.80..1.30>      Display gamma curve adjustment (default: 1.00)\n"
      "  --post-fx <mode>          Post-processing preset: off (default), crt, or vibrant\n"
      "  --pause-unfocused         Pause emulation when game window loses focus (--no-pause-unfocused)\n"
      "  --fast-forward-speed <2|3> Fast-forward multiplier for F4 / ` hold (default: 2)\n"
      "  --gs <backend>            GS rasterizer: auto (default, prefers Vulkan), vulkan, or cpu\n"
      "  --gs-scale <1..4>         Vulkan internal resolution scale (1x..4x, default 2x; scales X for widescreen)\n"
      "  --msaa <1|2|4>            Vulkan hardware MSAA samples (default: 4 when supported by GPU)\n"
      "  --mipmaps / --no-mipmaps  Auto-generated GPU mipmaps + trilinear filtering for 3D textures (default: on)\n"
      "  --aniso <1|2|4|8|16>      Hardware anisotropic filtering for 3D textures (default: 16 when supported)\n"
      "  --texture-pack <dir>      Load upscaled HD PNG texture overrides (<16hex>[_WxH].png) from directory\n"
      "  --dump-textures <dir>     Dump unique decoded PS2 textures as PNGs (<16hex>_WxH.png) to directory\n"
      "  --aspect <mode>           Display aspect ratio: 4:3 (default), 16:10, 16:9, 21:9 (3440x1440), or auto\n"
      "  --hud-aspect <4:3|stretch> 2D HUD/portraits/menus aspect in widescreen (default: 4:3)\n"
      "  --resolution <WxH>        Window/output resolution, e.g. 1920x1080, 2560x1440, or 3440x1440\n"
      "  --window-size <WxH>       Alias for --resolution (--res also accepted)\n"
      "  --fullscreen              Start in native borderless fullscreen (--no-fullscreen to override)\n"
      "  --vsync-hz <N>            Guest VBlank rate in Hz (30..120; 50=PAL native, 60=default smooth)\n"
      "  --turbo                   Run guest execution unthrottled\n"
      "Audio options:\n"
      "  --volume <0..100>         Master audio volume percentage (default: 100)\n"
      "  --mute / --no-mute        Start muted or unmuted (toggle live with F3)\n"
      "  --mute-unfocused          Automatically mute audio when game window loses focus (--no-mute-unfocused)\n"
      "Input & persistence options:\n"
      "  --control-preset <mode>   Keyboard+mouse layout: classic (default) or kbm (LMB=Attack, Wheel=L1/R1, Tab=Map)\n"
      "  --rumble / --no-rumble    Enable/disable XInput gamepad vibration (default: on)\n"
      "  --deadzone <0.0..0.5>     Gamepad radial analog stick deadzone (default: 0.12)\n"
      "  --mouse-camera            Start with captured mouse-look camera (RMB hold always orbits)\n"
      "  --mouse-sensitivity <F>   Mouse-look sensitivity multiplier (0.1..5.0; default: 1.0)\n"
      "  --mouse-invert-y          Invert vertical mouse-look axis (--no-mouse-invert-y to override)\n"
      "  --no-save-settings        Do not write interactive changes to settings.ini\n"
      "  --debug-ui                Enable the ImGui Runtime Debugger overlay (F1 toggles)\n"
      "  --mc0 <dir>               Virtual Memory Card 0 directory for shared TEWL saves\n"
      "  --iso <path>              Explicit PS2 disc ISO image path for CD/DVD streaming\n"
      "Hotkeys in window: F1 Quick Save, Shift+F1 Quick Load, Ctrl+1..5 Select Save Slot,\n"
      "                   F2 Settings Menu (Display, Audio & FX, Controls + Remapper),\n"
      "                   F3 Mute Audio, F4 Toggle Fast-Forward (or hold `), Ctrl+F4 Frame Interp,\n"
      "                   F5 Mouse Camera (or hold RMB), F6 MSAA (1x/2x/4x),\n"
      "                   F7 Aspect (4:3/16:10/16:9/21:9/Auto), F8 GPU Scale (1x..4x),\n"
      "                   F9 FPS Cap, F10 Filter (Sharp/Bilinear/Nearest), F11/Alt+Enter Fullscreen,\n"
      "                   F12 Save Screenshot (PNG)\n"
      "Settings file: /cfg/my settings.ini (CLI flags always override)\n";
  // The settings path is passed in directly here, so this half does not depend on the environment.
  // The space in it shows that the path is printed as it is, without quotes.
  EXPECT_EQ(usageText("/cfg/my settings.ini"), expected);

  ScopedEnvironment environment{"VORLANE_SETTINGS_PATH"};
  // printUsage takes no path and has to find it by itself. Giving the same path through this
  // variable must produce the same text.
  environment.set("VORLANE_SETTINGS_PATH", "/cfg/my settings.ini");
  std::ostringstream printed;
  printUsage(printed);
  EXPECT_EQ(printed.str(), expected);
}

// Without a home no settings file is kept, and the help must not name one in
// the working folder.
class UsageTextWithoutHome : public WithoutHomeTest<> {};

TEST_F(UsageTextWithoutHome, SaysNoSettingsAreKept) {
  ScopedEnvironment environment{"VORLANE_SETTINGS_PATH"};
  // A settings path set in the shell that runs the tests could otherwise give the help a file to
  // name.
  environment.unsetAll();
  std::ostringstream printed;
  printUsage(printed);
  // The leading line break makes this match a whole line and not just the tail of a longer one.
  // The rest of the usage is left to the layout test.
  const std::string last = "\nSettings file: none kept without a home folder (CLI flags always override)\n";
  EXPECT_TRUE(printed.str().ends_with(last)) << printed.str();
}

}  // namespace
