#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/runtime_initialize.h"

// How a setting's text becomes a value. The command line, "settings.ini" and
// the environment readers share these rules.

enum HostDisplayFilterMode : int32_t { kFilterSharp = 0, kFilterBilinear = 1, kFilterNearest = 2 };
enum FrameInterpMode : int32_t { kFrameInterpOff = 0, kFrameInterpOn = 1, kFrameInterpAuto = 2 };
enum PostFxMode : int32_t { kPostFxOff = 0, kPostFxCrt = 1, kPostFxVibrant = 2 };

// Space, tab, line feed, vertical tab, form feed and carriage return.
bool isSettingWhiteSpace(char c);
std::string trimSetting(std::string_view text);
std::string lowerCaseSetting(std::string_view text);

// "1", "true", "yes", "on" / "0", "false", "no", "off" (trimmed, any case);
// anything else gives the default.
bool parseBoolSetting(std::string_view text, bool defaultValue);

// A trimmed base-10 integer inside [minimum, maximum]; out is written only on success.
bool parseIntSetting(std::string_view text, int minimum, int maximum, int& out);

// A trimmed whole number of at least 1 in decimal digits alone (no sign, no
// exponent), at most 2^64 - 1; out is written only on success.
bool parseCountSetting(std::string_view text, uint64_t& out);

// A trimmed finite float, clamped into [minimum, maximum]; out is written only on success.
bool parseFloatSetting(std::string_view text, float minimum, float maximum, float& out);

// "WxH" or "W:H" with width 640..7680 and height 480..4320; both outputs are
// written only on success.
bool parseWindowSize(std::string_view text, int& width, int& height);
std::string formatWindowSize(int width, int height);

FrameInterpMode parseFrameInterpMode(const char* text, size_t length);
// The "settings.ini" text of a mode: "60", "auto" or "off".
const char* frameInterpModeSettingValue(FrameInterpMode mode);
