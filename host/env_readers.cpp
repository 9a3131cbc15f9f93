/*
 * Reads the host's settings from environment variables, one function per setting. Small helpers
 * fetch the text, lower-case or compact it, and the setting functions match it against word lists
 * or pass it to the shared parsers. Apart from the two save switches, which envFlag reads, an
 * empty variable counts as unset and gives the setting's default.
 */
#include "host/env_readers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

#include "common/env_flags.h"

namespace {

constexpr size_t kMaxCompactLength = 31;
constexpr float kDefaultDeadzone = 0.12f;

// The variable's text; nothing when it is unset or empty.
std::optional<std::string> environmentText(const char* name) {
  const char* value = std::getenv(name);
  // Treating empty as unset also guarantees callers at least one character, which vsyncFromEnv
  // relies on when it reads the first.
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> loweredEnvironmentText(const char* name) {
  std::optional<std::string> text = environmentText(name);
  if (text) *text = lowerCaseSetting(*text);
  return text;
}

// White space dropped and the rest lower-cased; nothing beyond 31 characters.
std::optional<std::string> compactEnvironmentText(const char* name) {
  std::optional<std::string> text = environmentText(name);
  if (!text) return std::nullopt;
  std::string compact;
  for (char c : *text) {
    if (isSettingWhiteSpace(c)) continue;
    // A 32nd character rejects the whole text; cutting it short could turn a longer word into a
    // match. White space does not count towards the limit, and a text of nothing else gives an
    // empty string, which matches no name.
    if (compact.size() == kMaxCompactLength) return std::nullopt;
    compact.push_back(c);
  }
  return lowerCaseSetting(compact);
}

bool isOneOf(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (text == word) return true;
  }
  return false;
}

bool boolFromEnv(const char* name, bool defaultValue) {
  const std::optional<std::string> text = environmentText(name);
  return text ? parseBoolSetting(*text, defaultValue) : defaultValue;
}

int intFromEnv(const char* name, int minimum, int maximum, int defaultValue) {
  const std::optional<std::string> text = environmentText(name);
  int value = defaultValue;
  // The parsed value is used only on success, so it does not matter what a failed parse leaves in
  // it.
  if (text && parseIntSetting(*text, minimum, maximum, value)) return value;
  return defaultValue;
}

}  // namespace

bool isSettingsSaveDisabled() { return envFlag("VORLANE_HEADLESS") || envFlag("VORLANE_NO_SAVE_SETTINGS"); }

bool vsyncFromEnv() {
  const std::optional<std::string> text = environmentText("VORLANE_VSYNC");
  if (!text) return true;
  const char first = (*text)[0];
  // strchr would also find the terminating zero, but the first character is never that here. Only
  // this character counts, so "0", "false" and "No" all turn vsync off.
  if (std::strchr("0fFnN", first) != nullptr) return false;
  // "on" and "off" share their first letter, so the second decides; a lone "o" leaves vsync on.
  const bool startsOff = (first == 'o' || first == 'O') && text->size() >= 2 && ((*text)[1] == 'f' || (*text)[1] == 'F');
  return !startsOff;
}

AspectMode aspectModeFromEnv() {
  const std::optional<std::string> text = loweredEnvironmentText("VORLANE_ASPECT");
  if (!text) return kAspect4x3;
  if (isOneOf(*text, {"16:10", "16x10"})) return kAspect16x10;
  if (isOneOf(*text, {"16:9", "16x9", "wide"})) return kAspect16x9;
  if (isOneOf(*text, {"21:9", "21x9", "ultrawide", "3440x1440", "3440:1440"})) return kAspect21x9;
  if (isOneOf(*text, {"auto", "fill"})) return kAspectAuto;
  return kAspect4x3;
}

bool hudAspect4x3FromEnv() {
  const std::optional<std::string> text = loweredEnvironmentText("VORLANE_HUD_ASPECT");
  // Only the listed words turn the correction off; unknown text keeps it on.
  return !text || !isOneOf(*text, {"stretch", "fill", "0", "off", "false"});
}

bool mipmapsFromEnv() {
  const std::optional<std::string> text = loweredEnvironmentText("VORLANE_VK_MIPMAPS");
  return !text || !isOneOf(*text, {"0", "off", "false", "no"});
}

HostDisplayFilterMode displayFilterFromEnv() {
  const std::optional<std::string> text = loweredEnvironmentText("VORLANE_DISPLAY_FILTER");
  if (!text) return kFilterSharp;
  if (isOneOf(*text, {"nearest", "point", "0"})) return kFilterNearest;
  if (isOneOf(*text, {"bilinear", "linear", "1"})) return kFilterBilinear;
  return kFilterSharp;
}

FrameInterpMode frameInterpModeFromEnv() {
  const std::optional<std::string> text = environmentText("VORLANE_FRAME_INTERP");
  return text ? parseFrameInterpMode(text->data(), text->size()) : kFrameInterpOff;
}

int sharpnessFromEnv() { return intFromEnv("VORLANE_SHARPNESS", 0, 100, 28); }

bool ditherFromEnv() { return boolFromEnv("VORLANE_DITHER", true); }

float gammaFromEnv() {
  const std::optional<std::string> text = environmentText("VORLANE_GAMMA");
  float gamma = 1.0f;
  if (text && parseFloatSetting(*text, 0.8f, 1.3f, gamma)) return gamma;
  return 1.0f;
}

PostFxMode postFxFromEnv() {
  // Compacting lets "Scan Lines" match "scanlines".
  const std::optional<std::string> text = compactEnvironmentText("VORLANE_POST_FX");
  if (!text) return kPostFxOff;
  if (isOneOf(*text, {"crt", "scanlines"})) return kPostFxCrt;
  if (*text == "vibrant") return kPostFxVibrant;
  return kPostFxOff;
}

bool pauseUnfocusedFromEnv() { return boolFromEnv("VORLANE_PAUSE_UNFOCUSED", false); }

int fastForwardSpeedFromEnv() { return intFromEnv("VORLANE_FAST_FORWARD_SPEED", 2, 3, 2); }

int volumeFromEnv() { return intFromEnv("VORLANE_VOLUME", 0, 100, 100); }

bool mutedFromEnv() { return boolFromEnv("VORLANE_MUTE", false); }

bool muteUnfocusedFromEnv() { return boolFromEnv("VORLANE_MUTE_UNFOCUSED", false); }

bool kbmControlPresetFromEnv() {
  const std::optional<std::string> text = loweredEnvironmentText("VORLANE_CONTROL_PRESET");
  return text && isOneOf(*text, {"kbm", "modern", "modern_kbm"});
}

// Unknown text is treated like an unset variable and leaves the choice on auto.
GsBackendChoice gsBackendFromEnv() {
  const std::optional<std::string> text = loweredEnvironmentText("VORLANE_GS_BACKEND");
  if (!text) return kGsBackendAuto;
  if (isOneOf(*text, {"cpu", "sw", "software", "0"})) return kGsBackendCpu;
  if (isOneOf(*text, {"vulkan", "vk"})) return kGsBackendVulkan;
  return kGsBackendAuto;
}

float stickDeadzoneFromEnv() {
  const char* text = std::getenv("VORLANE_DEADZONE");
  if (text == nullptr || text[0] == '\0') return kDefaultDeadzone;
  // strtof sets errno on a range error but does not clear it on success, so an old error would
  // otherwise reject a good value.
  errno = 0;
  char* end = nullptr;
  const float value = std::strtof(text, &end);
  // Text without a leading number is rejected, while "0.2abc" is read as 0.2. NaN must be caught
  // here, as clamp would let it through.
  if (errno != 0 || end == text || !std::isfinite(value)) return kDefaultDeadzone;
  // Finite values out of range are pulled in, not rejected: 0.9 gives 0.5 and -1 gives 0.
  return std::clamp(value, 0.0f, 0.5f);
}
