/*
 * Converts setting text to values and back. The parsers that return bool write their outputs on
 * success only, so a caller can fill in a default first and ignore a failure. The bool and
 * interpolation parsers return a fallback instead.
 */
#include "host/setting_values.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace {

// Bounds the work on a value that should be one short word.
constexpr size_t kMaxCompactLength = 31;

// Changes A to Z alone and ignores the locale, so keywords compare the same on every system.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool isSettingWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string trimSetting(std::string_view text) {
  while (!text.empty() && isSettingWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSettingWhiteSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string lowerCaseSetting(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = lowerAscii(c);
  return lowered;
}

// Unknown or empty text gives the default, so a typing error does not switch a setting off.
bool parseBoolSetting(std::string_view text, bool defaultValue) {
  const std::string word = lowerCaseSetting(trimSetting(text));
  if (word == "1" || word == "true" || word == "yes" || word == "on") return true;
  if (word == "0" || word == "false" || word == "no" || word == "off") return false;
  return defaultValue;
}

bool parseIntSetting(std::string_view text, int minimum, int maximum, int& out) {
  const std::string number = trimSetting(text);
  if (number.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(number.c_str(), &end, 10);
  // Refuses overflow, text without digits and trailing characters: "12px" stops at "p" and fails.
  if (errno == ERANGE || end == number.c_str() || *end != '\0') return false;
  // Compared as long, before the cast, so a large value cannot wrap into the range.
  if (value < minimum || value > maximum) return false;
  out = static_cast<int>(value);
  return true;
}

bool parseCountSetting(std::string_view text, uint64_t& out) {
  const std::string number = trimSetting(text);
  uint64_t value = 0;
  const char* end = number.data() + number.size();
  const bool digitsOnly = !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
  const auto [stop, error] = std::from_chars(number.data(), end, value);
  // The digit check refuses signs and inner spaces; from_chars reports values above the 64-bit
  // range. Zero is refused as well.
  if (!digitsOnly || error != std::errc() || stop != end || value < 1) return false;
  out = value;
  return true;
}

bool parseFloatSetting(std::string_view text, float minimum, float maximum, float& out) {
  const std::string number = trimSetting(text);
  if (number.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const float value = std::strtof(number.c_str(), &end);
  // strtof accepts "inf" and "nan", so finiteness needs its own test.
  if (errno == ERANGE || end == number.c_str() || *end != '\0' || !std::isfinite(value)) return false;
  // Unlike the integer parser, a number out of range is moved to the nearest limit.
  out = value > maximum ? maximum : (value < minimum ? minimum : value);
  return true;
}

bool parseWindowSize(std::string_view text, int& width, int& height) {
  const std::string size = lowerCaseSetting(trimSetting(text));
  size_t separator = size.find('x');
  if (separator == std::string::npos) separator = size.find(':');
  // Both sides need text: "x720" and "1280x" fail here. For "1280x720" the separator is at 4,
  // leaving "1280" and "720".
  if (separator == std::string::npos || separator == 0 || separator + 1 == size.size()) return false;
  const std::string_view after = std::string_view(size).substr(separator + 1);
  // A second separator, as in "640x480x2", makes the whole value invalid.
  if (after.find('x') != std::string_view::npos || after.find(':') != std::string_view::npos) return false;
  int parsedWidth = 0;
  int parsedHeight = 0;
  if (!parseIntSetting(std::string_view(size).substr(0, separator), 640, 7680, parsedWidth)) return false;
  if (!parseIntSetting(after, 480, 4320, parsedHeight)) return false;
  // Stored after both numbers passed, so a bad height leaves the old width in place too.
  width = parsedWidth;
  height = parsedHeight;
  return true;
}

std::string formatWindowSize(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

FrameInterpMode parseFrameInterpMode(const char* text, size_t length) {
  std::string compact;
  for (size_t i = 0; i < length; ++i) {
    // White space is dropped everywhere, not just at the ends, so "6 0" reads as "60".
    if (isSettingWhiteSpace(text[i])) continue;
    // The 32nd character that is not white space ends the scan; no keyword is that long.
    if (compact.size() == kMaxCompactLength) return kFrameInterpOff;
    compact.push_back(lowerAscii(text[i]));
  }
  if (compact == "auto") return kFrameInterpAuto;
  if (compact == "60" || compact == "on" || compact == "1" || compact == "true") return kFrameInterpOn;
  return kFrameInterpOff;
}

// Each result parses back to the same mode through parseFrameInterpMode; an unlisted mode is
// written as "off".
const char* frameInterpModeSettingValue(FrameInterpMode mode) {
  switch (mode) {
    case kFrameInterpOn: return "60";
    case kFrameInterpAuto: return "auto";
    default: return "off";
  }
}
