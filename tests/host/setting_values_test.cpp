/*
 * Table tests for the parsers that turn setting text into a bool, an int, a count, a float, a
 * window size or a frame interpolation mode. Rows pair an input with its result; an empty optional
 * or a zero width stands for a refused text. Parsers that report acceptance write through an
 * output parameter, so their loops fill it with a marker value first: an accepted text must
 * replace it and a refused one must leave it untouched. The bool and mode parsers cannot report
 * failure and return the caller's default or the off mode instead.
 */
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "host/setting_values.h"

namespace {

TEST(ParseBoolSetting, KnownWordsInAnyCaseElseTheDefault) {
  struct Case {
    const char* text;
    bool defaultValue;
    bool expected;
  };
  // Known words are paired with the opposite default, so returning the default by mistake fails
  // the row. "2" comes with both defaults to show that an unknown word yields whichever was
  // passed.
  const Case cases[] = {
      {"1", false, true},      {" Yes \t", false, true}, {"TRUE", false, true},  {"on", false, true},
      {"0", true, false},      {"false", true, false},   {"No", true, false},    {"\rOFF\n", true, false},
      {"2", true, true},       {"2", false, false},      {"", true, true},       {"y", false, false},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(parseBoolSetting(row.text, row.defaultValue), row.expected) << "'" << row.text << "'";
  }
}

TEST(ParseIntSetting, AcceptsOnlyWholeNumbersInRange) {
  struct Case {
    const char* text;
    std::optional<int> expected;
  };
  // The loop passes the range -2 to 10, both ends included: 10 is accepted, 11 is refused and not
  // clamped. The eleven-digit number overflows a 32-bit int and the twenty-digit one a 64-bit
  // integer; neither may wrap into range.
  const Case cases[] = {
      {"3", 3},        {" +3 ", 3},      {"-2", -2},     {"10", 10},
      {"", {}},        {"  ", {}},       {"3.0", {}},    {"3x", {}},
      {"x3", {}},      {"11", {}},       {"-3", {}},     {"99999999999", {}},
      {"99999999999999999999", {}},
  };
  for (const Case& row : cases) {
    int out = 1234;
    const bool accepted = parseIntSetting(row.text, -2, 10, out);
    EXPECT_EQ(accepted, row.expected.has_value()) << "'" << row.text << "'";
    EXPECT_EQ(out, row.expected.value_or(1234)) << "'" << row.text << "'";
  }
}

TEST(ParseCountSetting, AcceptsOnlyWholeNumbersOfAtLeastOne) {
  struct Case {
    const char* text;
    std::optional<uint64_t> expected;
  };
  // The largest 64-bit value is accepted and the next one refused, so overflow must not wrap to 0.
  // A plus sign is refused here, although parseIntSetting takes " +3 ".
  const Case cases[] = {
      {"1", 1},         {" 120\t", 120}, {"007", 7},   {"18446744073709551615", 18446744073709551615ull},
      {"0", {}},        {"-1", {}},       {"+3", {}},   {"1e3", {}},
      {"12abc", {}},    {"abc", {}},      {"", {}},     {"3 4", {}},
      {"18446744073709551616", {}},       {"/tmp/x", {}},
  };
  for (const Case& row : cases) {
    uint64_t out = 1234;
    const bool accepted = parseCountSetting(row.text, out);
    EXPECT_EQ(accepted, row.expected.has_value()) << "'" << row.text << "'";
    EXPECT_EQ(out, row.expected.value_or(1234)) << "'" << row.text << "'";
  }
}

TEST(ParseFloatSetting, ClampsFiniteNumbersAndRejectsTheRest) {
  struct Case {
    const char* text;
    std::optional<float> expected;
  };
  // With the range 0.8 to 1.3, "2" becomes 1.3 and "-5" becomes 0.8. "1e40" exceeds what a float
  // can hold, so it is refused like "inf" and not clamped.
  const Case cases[] = {
      {"1.1", 1.1f}, {" 1.0 ", 1.0f}, {"2", 1.3f},    {"0", 0.8f},  {"-5", 0.8f},
      {"", {}},      {"inf", {}},     {"nan", {}},    {"1.0f", {}}, {"1e40", {}},
      {"abc", {}},   {"1,2", {}},
  };
  for (const Case& row : cases) {
    float out = 42.0f;
    const bool accepted = parseFloatSetting(row.text, 0.8f, 1.3f, out);
    EXPECT_EQ(accepted, row.expected.has_value()) << "'" << row.text << "'";
    EXPECT_EQ(out, row.expected.value_or(42.0f)) << "'" << row.text << "'";
  }
}

TEST(ParseWindowSize, SeparatorsBlanksAndLimits) {
  struct Case {
    const char* text;
    int width;  // 0 when rejected
    int height;
  };
  // The corners 640x480 and 7680x4320 are accepted, while one pixel beyond a limit (639, 7681,
  // 479) is refused. A second separator is refused too, even of another kind.
  const Case cases[] = {
      {"1920x1080", 1920, 1080}, {"1920X1080", 1920, 1080}, {"1920:1080", 1920, 1080},
      {" 1920 x 1080 ", 1920, 1080}, {"3440x1440", 3440, 1440}, {"640x480", 640, 480},
      {"7680x4320", 7680, 4320},
      {"x1080", 0, 0},     {"1920x", 0, 0},      {"1920x1080x1", 0, 0}, {"1920x10:80", 0, 0},
      {"639x480", 0, 0},   {"7681x4320", 0, 0},  {"640x479", 0, 0},     {"1920", 0, 0},
      {"", 0, 0},
  };
  for (const Case& row : cases) {
    int width = -1;
    int height = -1;
    const bool accepted = parseWindowSize(row.text, width, height);
    EXPECT_EQ(accepted, row.width != 0) << "'" << row.text << "'";
    EXPECT_EQ(width, accepted ? row.width : -1) << "'" << row.text << "'";
    EXPECT_EQ(height, accepted ? row.height : -1) << "'" << row.text << "'";
  }
  EXPECT_EQ(formatWindowSize(1920, 1080), "1920x1080");
}

TEST(ParseFrameInterpMode, DropsBlanksAndGivesUpOnLongText) {
  struct Case {
    std::string text;
    FrameInterpMode expected;
  };
  // The padded row is 28 + 4 + 28 = 60 characters long and still reads as auto. Unknown text such
  // as "120" means off.
  const Case cases[] = {
      {"auto", kFrameInterpAuto},  {" A u T o ", kFrameInterpAuto}, {"60", kFrameInterpOn},
      {"ON", kFrameInterpOn},      {"1", kFrameInterpOn},           {"True", kFrameInterpOn},
      {"off", kFrameInterpOff},    {"", kFrameInterpOff},           {"120", kFrameInterpOff},
      {std::string(28, ' ') + "auto" + std::string(28, ' '), kFrameInterpAuto},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(parseFrameInterpMode(row.text.data(), row.text.size()), row.expected) << "'" << row.text << "'";
  }
  EXPECT_STREQ(frameInterpModeSettingValue(kFrameInterpOn), "60");
  EXPECT_STREQ(frameInterpModeSettingValue(kFrameInterpAuto), "auto");
  EXPECT_STREQ(frameInterpModeSettingValue(static_cast<FrameInterpMode>(7)), "off");
}

}  // namespace
