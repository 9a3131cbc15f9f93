/*
 * Checks what each settings reader returns for unset, accepted and unrecognised values of its
 * environment variable. Readers that yield a whole number, a flag or a mode share one table, whose
 * rows are run by a common helper that sets the variable and calls the reader. The settings-save
 * switch depends on two variables and gamma is a float, so they have tests of their own. Variables
 * are changed through ScopedEnvironment.
 */
#include <vector>

#include <gtest/gtest.h>

#include "host/env_readers.h"
#include "tests/platform/scoped_environment.h"

namespace {

struct ValueCase {
  const char* value;  // nullptr: unset
  int expected;
};

// The reader is a plain function pointer. Lambdas without captures convert to it and cast flags
// and modes to int, while readers that already return int are listed directly.
struct ReaderTable {
  const char* name;
  const char* variable;
  int (*read)();
  std::vector<ValueCase> cases;
};

void checkReader(const ReaderTable& table) {
  for (const ValueCase& row : table.cases) {
    // Made anew for each row, so no row depends on the value set by the one before.
    ScopedEnvironment environment{table.variable};
    if (row.value) {
      environment.set(table.variable, row.value);
    } else {
      environment.unset(table.variable);
    }
    // The reader is called only now, after the variable is in place, and the message names the
    // reader and value, as many rows share this line.
    EXPECT_EQ(table.read(), row.expected) << table.name << " with '" << (row.value ? row.value : "<unset>") << "'";
  }
}

TEST(EnvFlag, SettingsSaveIsOffHeadlessOrOnRequest) {
  ScopedEnvironment environment{"VORLANE_HEADLESS", "VORLANE_NO_SAVE_SETTINGS"};
  // Clears whatever the shell that started the tests had set, so the first check sees the true
  // default.
  environment.unsetAll();
  EXPECT_FALSE(isSettingsSaveDisabled());
  // The value counts, not mere presence: 0 leaves saving on.
  environment.set("VORLANE_NO_SAVE_SETTINGS", "0");
  EXPECT_FALSE(isSettingsSaveDisabled());
  environment.set("VORLANE_NO_SAVE_SETTINGS", "1");
  EXPECT_TRUE(isSettingsSaveDisabled());
  // Removed so that the headless variable alone must account for the last result.
  environment.unset("VORLANE_NO_SAVE_SETTINGS");
  environment.set("VORLANE_HEADLESS", "true");
  EXPECT_TRUE(isSettingsSaveDisabled());
}

TEST(EnvReaders, DefaultsAndAcceptedSpellings) {
  // Expected numbers are the enum or flag values cast to int. Unrecognised text gives the default,
  // which is on for some switches (vsync, mipmaps, dither) and off for others (mute, pause).
  // Numbers out of range also fall back instead of clamping: sharpness 101 gives 28, not 100.
  // Spaces are not treated alike: " auto " works for frame interpolation, but " 16:9" and " kbm"
  // are not recognised. For vsync the prefix "OF" is enough to switch it off, while "o" is not.
  const ReaderTable tables[] = {
      {"vsyncFromEnv", "VORLANE_VSYNC", [] { return int(vsyncFromEnv()); },
       {{nullptr, 1}, {"", 1}, {"0", 0}, {"false", 0}, {"no", 0}, {"Off", 0}, {"OF", 0}, {"on", 1}, {"1", 1},
        {"yes", 1}, {"o", 1}}},
      {"aspectModeFromEnv", "VORLANE_ASPECT", [] { return int(aspectModeFromEnv()); },
       {{nullptr, 0}, {"4:3", 0}, {"16:10", 1}, {"16x10", 1}, {"16:9", 2}, {"16x9", 2}, {"WIDE", 2}, {" 16:9", 0},
        {"21:9", 3}, {"21x9", 3}, {"ultrawide", 3}, {"3440x1440", 3}, {"3440:1440", 3}, {"auto", 4}, {"Fill", 4},
        {"bogus", 0}}},
      {"hudAspect4x3FromEnv", "VORLANE_HUD_ASPECT", [] { return int(hudAspect4x3FromEnv()); },
       {{nullptr, 1}, {"stretch", 0}, {"FILL", 0}, {"0", 0}, {"off", 0}, {"false", 0}, {"4:3", 1}, {"no", 1}}},
      {"mipmapsFromEnv", "VORLANE_VK_MIPMAPS", [] { return int(mipmapsFromEnv()); },
       {{nullptr, 1}, {"0", 0}, {"OFF", 0}, {"false", 0}, {"no", 0}, {"1", 1}, {"maybe", 1}}},
      {"displayFilterFromEnv", "VORLANE_DISPLAY_FILTER", [] { return int(displayFilterFromEnv()); },
       {{nullptr, 0}, {"nearest", 2}, {"Point", 2}, {"0", 2}, {"bilinear", 1}, {"linear", 1}, {"1", 1},
        {"sharp", 0}, {"other", 0}}},
      {"frameInterpModeFromEnv", "VORLANE_FRAME_INTERP", [] { return int(frameInterpModeFromEnv()); },
       {{nullptr, 0}, {" auto ", 2}, {"on", 1}, {"off", 0}}},
      {"sharpnessFromEnv", "VORLANE_SHARPNESS", sharpnessFromEnv,
       {{nullptr, 28}, {"0", 0}, {" 100 ", 100}, {"101", 28}, {"-1", 28}, {"50%", 28}}},
      {"ditherFromEnv", "VORLANE_DITHER", [] { return int(ditherFromEnv()); },
       {{nullptr, 1}, {"no", 0}, {"bogus", 1}}},
      {"postFxFromEnv", "VORLANE_POST_FX", [] { return int(postFxFromEnv()); },
       {{nullptr, 0}, {"crt", 1}, {"c r t", 1}, {"Scanlines", 1}, {"vibrant", 2}, {"off", 0}}},
      {"pauseUnfocusedFromEnv", "VORLANE_PAUSE_UNFOCUSED", [] { return int(pauseUnfocusedFromEnv()); },
       {{nullptr, 0}, {"yes", 1}, {"bogus", 0}}},
      {"fastForwardSpeedFromEnv", "VORLANE_FAST_FORWARD_SPEED", fastForwardSpeedFromEnv,
       {{nullptr, 2}, {"3", 3}, {"2", 2}, {"4", 2}, {"1", 2}}},
      {"volumeFromEnv", "VORLANE_VOLUME", volumeFromEnv,
       {{nullptr, 100}, {"0", 0}, {"55", 55}, {"101", 100}, {"loud", 100}}},
      {"mutedFromEnv", "VORLANE_MUTE", [] { return int(mutedFromEnv()); }, {{nullptr, 0}, {"on", 1}, {"x", 0}}},
      {"muteUnfocusedFromEnv", "VORLANE_MUTE_UNFOCUSED", [] { return int(muteUnfocusedFromEnv()); },
       {{nullptr, 0}, {"1", 1}, {"x", 0}}},
      {"kbmControlPresetFromEnv", "VORLANE_CONTROL_PRESET", [] { return int(kbmControlPresetFromEnv()); },
       {{nullptr, 0}, {"kbm", 1}, {"Modern", 1}, {"modern_kbm", 1}, {"classic", 0}, {" kbm", 0}}},
      {"gsBackendFromEnv", "VORLANE_GS_BACKEND", [] { return int(gsBackendFromEnv()); },
       {{nullptr, 0}, {"cpu", 2}, {"SW", 2}, {"software", 2}, {"0", 2}, {"vulkan", 1}, {"vk", 1}, {"auto", 0},
        {"gl", 0}}},
  };
  for (const ReaderTable& table : tables) checkReader(table);
}

TEST(EnvReaders, GammaClampsAndFallsBack) {
  struct Case {
    const char* value;
    float expected;
  };
  // Unlike the whole-number readers, gamma clamps to 0.8 through 1.3: 5 gives 1.3 and 0.1 gives
  // 0.8. The text "nan" must give 1.0 like any word that is no number; a NaN let through would
  // fail, since it equals nothing.
  const Case cases[] = {{nullptr, 1.0f}, {"1.1", 1.1f}, {"5", 1.3f}, {"0.1", 0.8f}, {"nan", 1.0f}, {"dim", 1.0f}};
  for (const Case& row : cases) {
    ScopedEnvironment environment{"VORLANE_GAMMA"};
    if (row.value) {
      environment.set("VORLANE_GAMMA", row.value);
    } else {
      environment.unset("VORLANE_GAMMA");
    }
    // An exact comparison, so "1.1" has to come out as the same float as the literal 1.1f.
    EXPECT_EQ(gammaFromEnv(), row.expected) << (row.value ? row.value : "<unset>");
  }
}

}  // namespace
