/*
 * Loads, exports and saves the user's settings as text. Loading reads a bounded amount of the
 * file, splits it into lines, looks each key up in a table of readers that fill a
 * PersistentSettings record, and then copies that record into environment variables that are unset
 * or empty. Refused lines are collected with their numbers and do not stop the rest. Saving goes
 * the other way: a writer builds the whole text in memory from the record, and the file is
 * replaced in one step. The reader table and the section writers share key names and ranges, so a
 * change to one usually needs the same change in the other.
 */
#include "host/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string_view>
#include <system_error>

#include "common/env_flags.h"
#include "host/setting_values.h"
#include "platform/platform.h"

namespace {

// A real settings file is a few kilobytes; anything past this is not ours.
constexpr size_t kMaxSettingsFileBytes = 1 << 20;

// A file of junk must not bury the start's other lines.
constexpr size_t kProblemLinesPerFile = 16;

// Editors on some systems begin a UTF-8 file with it.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The comparison is exact and case-sensitive, so callers lower-case the text first.
bool isOneOf(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (text == word) return true;
  }
  return false;
}

// Control characters (line breaks above all) would change the file's lines
// when written back, and a NUL would cut the variable short.
bool hasControlCharacter(std::string_view text) {
  for (char c : text) {
    // Where char is signed, the bytes of a non-ASCII UTF-8 character are negative and would pass
    // the "below 0x20" test. The cast keeps a folder name with accents from being refused.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// NaN fails both comparisons and comes back unchanged, so callers deal with it before they clamp.
float clampFloat(float value, float minimum, float maximum) {
  return value > maximum ? maximum : (value < minimum ? minimum : value);
}

int clampInt(int value, int minimum, int maximum) {
  return value > maximum ? maximum : (value < minimum ? minimum : value);
}

// std::to_chars ignores the locale, so the decimal mark is a point on every system. The value is
// rounded: 1.234 becomes "1.23".
std::string fixedTwoDecimals(float value) {
  // The longest finite float has 39 digits before the point; with sign, point and two decimals
  // that is 43 characters, so the buffer cannot run out.
  char buffer[64];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  // to_chars writes no terminating NUL; the end of the text comes from result.ptr.
  return std::string(buffer, result.ptr);
}

const char* boolText(bool value) { return value ? "1" : "0"; }

// Reading --------------------------------------------------------------------

// False when the value is refused; the field then keeps what it had.
using KeyReader = bool (*)(const std::string& value, PersistentSettings& settings);

// The readers are lambdas without captures, which convert to plain function pointers.
struct SettingKey {
  const char* key;
  KeyReader read;
};

// Stores the lower-cased word, not the typed one, so "AUTO" in the file ends up as "auto" in the
// record.
bool readKeyword(const std::string& value, std::initializer_list<const char*> words, std::string& field) {
  const std::string lowered = lowerCaseSetting(value);
  if (!isOneOf(lowered, words)) return false;
  field = lowered;
  return true;
}

bool readInt(const std::string& value, int minimum, int maximum, int32_t& field) {
  // Parsing goes into a local first, so a refused value cannot disturb the field.
  int number = 0;
  if (!parseIntSetting(value, minimum, maximum, number)) return false;
  field = number;
  return true;
}

// The range alone is not enough here: msaa=3 lies inside 1 to 4 but is not in the list, so it is
// refused and the field stays as it was.
bool readIntFromSet(const std::string& value, int minimum, int maximum, std::initializer_list<int> allowed,
                    int32_t& field) {
  int number = 0;
  if (!parseIntSetting(value, minimum, maximum, number)) return false;
  for (int candidate : allowed) {
    if (number == candidate) {
      field = number;
      return true;
    }
  }
  return false;
}

// Unlike the integer readers, this one does not refuse a number outside the range:
// parseFloatSetting clamps it, so gamma=2.0 is accepted and stored as 1.3. Text that is not a
// finite number is still refused.
bool readFloat(const std::string& value, float minimum, float maximum, float& field) {
  float number = 0.0f;
  if (!parseFloatSetting(value, minimum, maximum, number)) return false;
  field = number;
  return true;
}

// A word that is neither true nor false leaves the field as it was.
bool readBool(const std::string& value, bool& field) {
  // An unknown word returns whichever default it was given, so two calls with opposite defaults
  // disagree. A known word such as "yes" gives true both times and passes.
  if (parseBoolSetting(value, true) != parseBoolSetting(value, false)) return false;
  field = parseBoolSetting(value, field);
  return true;
}

// Besides the three stored spellings it takes some switch words and maps them, so "TRUE" is stored
// as "60" and "0" as "off". The record therefore never receives a switch word from here.
bool readFrameInterp(const std::string& value, std::string& field) {
  const std::string lowered = lowerCaseSetting(value);
  if (isOneOf(lowered, {"off", "60", "auto"})) {
    field = lowered;
  } else if (isOneOf(lowered, {"0", "false"})) {
    field = "off";
  } else if (isOneOf(lowered, {"1", "true", "on"})) {
    field = "60";
  } else {
    return false;
  }
  return true;
}

// Keys must be written in lower case here, because the parser lower-cases the key before the
// lookup. The section is not part of the match: "volume" is accepted under any heading except
// [controls]. A new setting also needs a line in a section writer to survive a save, and an entry
// in kExportedSettings to reach the environment.
const SettingKey kSettingKeys[] = {
    {"aspect", [](const std::string& v, PersistentSettings& s) { return readKeyword(v, {"4:3", "16:10", "16:9", "21:9", "auto"}, s.aspect); }},
    {"hud_aspect", [](const std::string& v, PersistentSettings& s) { return readKeyword(v, {"4:3", "stretch"}, s.hud_aspect); }},
    {"gs_backend", [](const std::string& v, PersistentSettings& s) { return readKeyword(v, {"auto", "vulkan", "cpu"}, s.gs_backend); }},
    {"gs_scale", [](const std::string& v, PersistentSettings& s) { return readInt(v, 1, 4, s.gs_scale); }},
    {"msaa", [](const std::string& v, PersistentSettings& s) { return readIntFromSet(v, 1, 4, {1, 2, 4}, s.msaa); }},
    {"mipmaps", [](const std::string& v, PersistentSettings& s) { return readBool(v, s.mipmaps); }},
    {"aniso", [](const std::string& v, PersistentSettings& s) { return readIntFromSet(v, 1, 16, {1, 2, 4, 8, 16}, s.aniso); }},
    {"filter", [](const std::string& v, PersistentSettings& s) { return readKeyword(v, {"sharp", "bilinear", "nearest"}, s.filter); }},
    {"fps",
     [](const std::string& v, PersistentSettings& s) {
       int number = 0;
       // The range check admits 0 to 1000 and the second test takes out 1 to 14, so 0 and 15 are
       // accepted while 10 is refused.
       if (!parseIntSetting(v, 0, 1000, number) || (number != 0 && number < 15)) return false;
       s.fps = number;
       return true;
     }},
    {"vsync", [](const std::string& v, PersistentSettings& s) { return readBool(v, s.vsync); }},
    {"vsync_hz", [](const std::string& v, PersistentSettings& s) { return readInt(v, 30, 120, s.vsync_hz); }},
    {"fullscreen", [](const std::string& v, PersistentSettings& s) { return readBool(v, s.fullscreen); }},
    {"window_size",
     [](const std::string& v, PersistentSettings& s) {
       int width = 0;
       int height = 0;
       if (!parseWindowSize(v, width, height)) return false;
       // The text is rebuilt from the parsed numbers, so a size typed with either separator is
       // stored in one spelling.
       s.window_size = formatWindowSize(width, height);
       return true;
     }},
    {"texture_pack",
     [](const std::string& v, PersistentSettings& s) {
       // The value is kept as typed, letter case included, since it is not a keyword.
       if (hasControlCharacter(v)) return false;
       s.texture_pack = v;
       return true;
     }},
    {"frame_interp", [](const std::string& v, PersistentSettings& s) { return readFrameInterp(v, s.frame_interp); }},
    {"sharpness", [](const std::string& v, PersistentSettings& s) { return readInt(v, 0, 100, s.sharpness); }},
    {"dither", [](const std::string& v, PersistentSettings& s) { return readBool(v, s.dither); }},
    {"gamma", [](const std::string& v, PersistentSettings& s) { return readFloat(v, 0.8f, 1.3f, s.gamma); }},
    {"post_fx", [](const std::string& v, PersistentSettings& s) { return readKeyword(v, {"off", "crt", "vibrant"}, s.post_fx); }},
    {"pause_unfocused", [](const std::string& v, PersistentSettings& s) { return readBool(v, s.pause_unfocused); }},
    {"fast_forward_speed", [](const std::string& v, PersistentSettings& s) { return readInt(v, 2, 3, s.fast_forward_speed); }},
    {"volume", [](const std::string& v, PersistentSettings& s) { return readInt(v, 0, 100, s.volume); }},
    {"muted", [](const std::string& v, PersistentSettings& s) { return readBool(v, s.muted); }},
    {"mute_unfocused", [](const std::string& v, PersistentSettings& s) { return readBool(v, s.mute_unfocused); }},
    {"rumble", [](const std::string& v, PersistentSettings& s) { return readBool(v, s.rumble); }},
    {"mouse_camera", [](const std::string& v, PersistentSettings& s) { return readBool(v, s.mouse_camera); }},
    {"mouse_sensitivity", [](const std::string& v, PersistentSettings& s) { return readFloat(v, 0.1f, 5.0f, s.mouse_sensitivity); }},
    {"mouse_invert_y", [](const std::string& v, PersistentSettings& s) { return readBool(v, s.mouse_invert_y); }},
    {"deadzone", [](const std::string& v, PersistentSettings& s) { return readFloat(v, 0.0f, 0.5f, s.deadzone); }},
    {"control_preset", [](const std::string& v, PersistentSettings& s) { return readKeyword(v, {"classic", "kbm"}, s.control_preset); }},
};

// A bad value and an unknown key are kept apart so that the report can tell a wrong value from a
// misspelt key.
enum class KeyOutcome { accepted, valueRefused, unknownKey };

// With "msaa=3" the entry is found and its reader says no, which gives valueRefused; "mssa=4"
// matches no entry and gives unknownKey.
KeyOutcome applyKey(const std::string& key, const std::string& value, PersistentSettings& settings) {
  for (const SettingKey& entry : kSettingKeys) {
    if (key == entry.key) return entry.read(value, settings) ? KeyOutcome::accepted : KeyOutcome::valueRefused;
  }
  return KeyOutcome::unknownKey;
}

// What must outlast a single line: the section in force, the line's number and where refusals go.
// The section is empty until the first heading, and keys are accepted there too.
struct LineReader {
  std::string section;
  size_t number = 0;
  std::vector<SettingsLineProblem>* problems = nullptr;

  void refuse(std::string key, std::string reason) {
    // Callers that pass no list still get the accepted values; the refusals are simply dropped.
    if (problems != nullptr) problems->push_back({number, std::move(key), std::move(reason)});
  }
};

void parseSettingsLine(std::string_view rawLine, LineReader& reader, PersistentSettings& settings) {
  // Trimming also takes off the carriage return that a file with Windows line ends leaves before
  // each "\n".
  const std::string line = trimSetting(rawLine);
  // A comment mark counts only at the start of a line. In "aspect=4:3 # wide" the value is "4:3 #
  // wide", which is refused.
  if (line.empty() || line[0] == '#' || line[0] == ';') return;
  if (line[0] == '[') {
    const size_t close = line.find(']');
    if (close == std::string::npos) return reader.refuse("", "no \"]\" after the section name");
    // The name runs from after "[" up to the first "]", so "[ Audio ] x" has its "]" at index 8,
    // takes the 7 characters between and gives "audio". Text after the bracket is ignored.
    reader.section = lowerCaseSetting(trimSetting(std::string_view(line).substr(1, close - 1)));
    return;
  }
  // Only the first "=" splits the line, so a value may contain more of them: "texture_pack=a=b"
  // has the value "a=b".
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return reader.refuse("", "no \"=\" in \"" + line + "\"");
  const std::string key = lowerCaseSetting(trimSetting(std::string_view(line).substr(0, equals)));
  const std::string value = trimSetting(std::string_view(line).substr(equals + 1));
  if (key.empty()) return reader.refuse("", "no key before \"=\"");
  // The writer leaves out empty window_size and texture_pack values for this reason: their lines
  // would be refused here.
  if (value.empty()) return reader.refuse(key, "it has no value");
  // Bindings skip the key table, so any non-empty name is taken and its value is not checked here.
  // The value keeps its letter case, and a repeated name keeps the last value.
  if (reader.section == "controls") {
    settings.controls[key] = value;
    return;
  }
  // A repeated key is applied again, so the last accepted value wins; a refused repeat leaves the
  // earlier one in place.
  switch (applyKey(key, value, settings)) {
    case KeyOutcome::accepted: break;
    case KeyOutcome::valueRefused: reader.refuse(key, "its value \"" + value + "\" is not accepted"); break;
    case KeyOutcome::unknownKey: reader.refuse(key, "no such key"); break;
  }
}

// Reads at most kMaxSettingsFileBytes; a line cut by that limit is dropped.
// A read that fails part way is a file that could not be read, not a short one.
bool readBoundedText(const std::filesystem::path& path, std::string& text, platform::FileOpenFailure& failure) {
  platform::RegularFileStream file(path);
  if (!file.isOpen()) {
    failure = file.failure();
    return false;
  }
  // The buffer gets its full size first because read() writes straight into it; it is cut to the
  // bytes that arrived further down.
  text.resize(kMaxSettingsFileBytes);
  // Cleared so that the reason given for a failed read is not left over from an earlier call. If
  // the failure sets no errno, EIO stands in.
  errno = 0;
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Only bad() means a device error. A file shorter than the buffer sets the end and fail bits on
  // this read, and that is the usual case.
  if (file.bad()) {
    failure.reason = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  text.resize(static_cast<size_t>(file.gcount()));
  // A full buffer alone does not prove that the file goes on; peek() tells a file of exactly the
  // limit, which is kept whole, from a longer one.
  if (text.size() == kMaxSettingsFileBytes && file.peek() != std::char_traits<char>::eof()) {
    // A cut line could still look valid: "volume=100" cut to "volume=1" would be accepted as
    // another volume. Everything after the last line break goes, and without any break nothing is
    // left.
    const size_t lastBreak = text.rfind('\n');
    text.resize(lastBreak == std::string::npos ? 0 : lastBreak + 1);
  }
  return true;
}

// Export ----------------------------------------------------------------------

struct ExportedSetting {
  // The text function may return an empty string, which means that there is nothing to export.
  const char* variable;
  std::string (*text)(const PersistentSettings& settings);
};

// Switches go out as "1" or "0" and fractions with two decimals. The bindings in controls have no
// entry, so exporting leaves them out.
const ExportedSetting kExportedSettings[] = {
    {"VORLANE_ASPECT", [](const PersistentSettings& s) { return s.aspect; }},
    {"VORLANE_HUD_ASPECT", [](const PersistentSettings& s) { return s.hud_aspect; }},
    {"VORLANE_GS_BACKEND", [](const PersistentSettings& s) { return s.gs_backend; }},
    {"VORLANE_GS_SCALE", [](const PersistentSettings& s) { return std::to_string(s.gs_scale); }},
    {"VORLANE_GS_MSAA", [](const PersistentSettings& s) { return std::to_string(s.msaa); }},
    {"VORLANE_VK_MIPMAPS", [](const PersistentSettings& s) { return std::string(boolText(s.mipmaps)); }},
    {"VORLANE_VK_ANISO", [](const PersistentSettings& s) { return std::to_string(s.aniso); }},
    {"VORLANE_DISPLAY_FILTER", [](const PersistentSettings& s) { return s.filter; }},
    {"VORLANE_FRAME_INTERP", [](const PersistentSettings& s) { return s.frame_interp; }},
    {"VORLANE_SHARPNESS", [](const PersistentSettings& s) { return std::to_string(clampInt(s.sharpness, 0, 100)); }},
    {"VORLANE_DITHER", [](const PersistentSettings& s) { return std::string(boolText(s.dither)); }},
    {"VORLANE_GAMMA",
     [](const PersistentSettings& s) {
       // The finite test comes first because NaN would pass through the clamp. It also sends an
       // infinite gamma to 1.0 instead of to the nearest bound.
       return fixedTwoDecimals(std::isfinite(s.gamma) ? clampFloat(s.gamma, 0.8f, 1.3f) : 1.0f);
     }},
    {"VORLANE_POST_FX", [](const PersistentSettings& s) { return s.post_fx; }},
    {"VORLANE_PAUSE_UNFOCUSED", [](const PersistentSettings& s) { return std::string(boolText(s.pause_unfocused)); }},
    {"VORLANE_FAST_FORWARD_SPEED", [](const PersistentSettings& s) { return std::string(s.fast_forward_speed == 3 ? "3" : "2"); }},
    {"VORLANE_MAX_FPS", [](const PersistentSettings& s) { return std::to_string(s.fps); }},
    {"VORLANE_VSYNC", [](const PersistentSettings& s) { return std::string(boolText(s.vsync)); }},
    {"VORLANE_VSYNC_HZ", [](const PersistentSettings& s) { return std::to_string(s.vsync_hz); }},
    {"VORLANE_FULLSCREEN", [](const PersistentSettings& s) { return std::string(boolText(s.fullscreen)); }},
    {"VORLANE_WINDOW_SIZE", [](const PersistentSettings& s) { return s.window_size; }},
    {"VORLANE_TEXTURE_PACK", [](const PersistentSettings& s) { return s.texture_pack; }},
    {"VORLANE_VOLUME", [](const PersistentSettings& s) { return std::to_string(clampInt(s.volume, 0, 100)); }},
    {"VORLANE_MUTE", [](const PersistentSettings& s) { return std::string(boolText(s.muted)); }},
    {"VORLANE_MUTE_UNFOCUSED", [](const PersistentSettings& s) { return std::string(boolText(s.mute_unfocused)); }},
    {"VORLANE_CONTROL_PRESET", [](const PersistentSettings& s) { return s.control_preset; }},
    {"VORLANE_RUMBLE", [](const PersistentSettings& s) { return std::string(boolText(s.rumble)); }},
    {"VORLANE_MOUSE_CAMERA", [](const PersistentSettings& s) { return std::string(boolText(s.mouse_camera)); }},
    {"VORLANE_MOUSE_SENSITIVITY", [](const PersistentSettings& s) { return fixedTwoDecimals(s.mouse_sensitivity); }},
    {"VORLANE_MOUSE_INVERT_Y", [](const PersistentSettings& s) { return std::string(boolText(s.mouse_invert_y)); }},
    {"VORLANE_DEADZONE", [](const PersistentSettings& s) { return fixedTwoDecimals(s.deadzone); }},
};

bool isUnsetOrEmpty(const char* variable) {
  const char* value = std::getenv(variable);
  // A variable set to nothing counts as unset, so the file's value still applies to it.
  return value == nullptr || value[0] == '\0';
}

// A file that is there and cannot be read still holds the user's settings:
// the run starts from the defaults and never writes over it.
void keepChangesToThisRun(const std::filesystem::path& path, const std::string& reason, std::ostream& report) {
  report << "[settings] " << path.string() << " ignored: " << reason
         << "; settings changed in this run are not saved" << std::endl;
  platform::setEnvironmentVariable("VORLANE_NO_SAVE_SETTINGS", "1");
}

void exportSettings(const PersistentSettings& settings) {
  for (const ExportedSetting& exported : kExportedSettings) {
    // The choice is made for each variable on its own: one that is already set keeps its value,
    // and the others still take theirs from the record.
    if (!isUnsetOrEmpty(exported.variable)) continue;
    const std::string text = exported.text(settings);
    // Without a window size or texture pack the variable is left alone instead of being set to an
    // empty text.
    if (!text.empty()) platform::setEnvironmentVariable(exported.variable, text);
  }
}

// Writing ----------------------------------------------------------------------

class SettingsWriter {
 public:
  // Every line ends with a break, the last one included. Text is only gathered in memory, which
  // lets a save check its size before touching the file.
  void line(std::string_view text) {
    text_.append(text);
    text_.push_back('\n');
  }
  void pair(std::string_view key, std::string_view value) {
    text_.append(key);
    text_.push_back('=');
    line(value);
  }
  void pair(std::string_view key, int value) { pair(key, std::to_string(value)); }
  // The string_view conversion is needed: a plain const char* converts to bool more readily than
  // to string_view, so the call would pick this same overload and recurse without end.
  void pair(std::string_view key, bool value) { pair(key, std::string_view(boolText(value))); }
  // It has its own name because a float passed to pair() would be ambiguous between the int and
  // bool overloads.
  void pairFixed(std::string_view key, float value) { pair(key, fixedTwoDecimals(value)); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The fallback need not be listed in kept, as it comes out either way. With {"vulkan", "cpu"} and
// "auto", " CPU " gives "cpu", while both "auto" and an unknown word give "auto".
std::string normalisedKeyword(const std::string& value, std::initializer_list<const char*> kept, const char* fallback) {
  const std::string lowered = lowerCaseSetting(trimSetting(value));
  return isOneOf(lowered, kept) ? lowered : std::string(fallback);
}

bool isOneOfInts(int value, std::initializer_list<int> allowed) {
  for (int candidate : allowed) {
    if (value == candidate) return true;
  }
  return false;
}

// NaN fails every comparison, so it takes the lower bound here.
float clampOrMinimum(float value, float minimum, float maximum) {
  // Infinities need no test of their own: they compare normally and land on a bound, so an
  // infinite mouse_sensitivity is written as 5.00.
  return std::isnan(value) ? minimum : clampFloat(value, minimum, maximum);
}

// A pair must read back as the same pair: no line breaks, no "=" or leading
// section or comment mark in the key, nothing the reader would trim or
// lower-case.
bool isWritableControl(const std::string& key, const std::string& value) {
  // The empty test must stay first, since the next line looks at key[0].
  if (key.empty() || value.empty() || hasControlCharacter(key) || hasControlCharacter(value)) return false;
  if (key.find('=') != std::string::npos || key[0] == '[' || key[0] == '#' || key[0] == ';') return false;
  // Each side is compared with what the reader would make of it. A key "Jump" would come back as
  // "jump", so it is left out; a value is only trimmed by the reader, so its capitals are fine.
  return key == lowerCaseSetting(trimSetting(key)) && value == trimSetting(value);
}

// Numbers are brought into the ranges the key table accepts before they are written, so that the
// next load does not refuse them.
void writeDisplaySection(SettingsWriter& out, const PersistentSettings& s) {
  // Only the name "controls" changes how the parser treats lines. The other headings group keys
  // for people, though any heading also ends a [controls] section.
  out.line("[display]");
  out.pair("aspect", s.aspect);
  out.pair("hud_aspect", s.hud_aspect);
  out.pair("gs_backend", normalisedKeyword(s.gs_backend, {"vulkan", "cpu"}, "auto"));
  out.pair("gs_scale", clampInt(s.gs_scale, 1, 4));
  // A count outside the list falls back to the record's default, not to the nearest allowed one: 3
  // is written as 4, and an aniso of 3 as 16.
  out.pair("msaa", isOneOfInts(s.msaa, {1, 2, 4}) ? s.msaa : 4);
  out.pair("mipmaps", s.mipmaps);
  out.pair("aniso", isOneOfInts(s.aniso, {1, 2, 4, 8, 16}) ? s.aniso : 16);
  out.pair("filter", s.filter);
  out.pair("frame_interp", normalisedKeyword(s.frame_interp, {"60", "auto"}, "off"));
  out.pair("sharpness", clampInt(s.sharpness, 0, 100));
  out.pair("dither", s.dither);
  out.pairFixed("gamma", std::isfinite(s.gamma) ? clampFloat(s.gamma, 0.8f, 1.3f) : 1.0f);
  out.pair("post_fx", normalisedKeyword(s.post_fx, {"crt", "vibrant"}, "off"));
  out.pair("pause_unfocused", s.pause_unfocused);
  out.pair("fast_forward_speed", s.fast_forward_speed == 3 ? 3 : 2);
  // Same rule as the reader of "fps": 0 or 15 to 1000. Both 10 and 2000 are written as 60.
  out.pair("fps", (s.fps == 0 || (s.fps >= 15 && s.fps <= 1000)) ? s.fps : 60);
  out.pair("vsync", s.vsync);
  out.pair("vsync_hz", clampInt(s.vsync_hz, 30, 120));
  out.pair("fullscreen", s.fullscreen);
  int width = 0;
  int height = 0;
  // The parse serves only as a check, and its numbers are not used; the text goes out as the
  // record holds it.
  if (!s.window_size.empty() && parseWindowSize(s.window_size, width, height)) out.pair("window_size", s.window_size);
  if (!s.texture_pack.empty() && !hasControlCharacter(s.texture_pack)) out.pair("texture_pack", s.texture_pack);
}

void writeAudioSection(SettingsWriter& out, const PersistentSettings& s) {
  out.line("");
  out.line("[audio]");
  out.pair("volume", clampInt(s.volume, 0, 100));
  out.pair("muted", s.muted);
  out.pair("mute_unfocused", s.mute_unfocused);
}

void writeInputSection(SettingsWriter& out, const PersistentSettings& s) {
  out.line("");
  out.line("[input]");
  // Without the string_view the literal would choose the bool overload of pair() and the line
  // would read "control_preset=1".
  out.pair("control_preset", std::string_view(s.control_preset == "kbm" ? "kbm" : "classic"));
  out.pair("rumble", s.rumble);
  out.pair("mouse_camera", s.mouse_camera);
  out.pairFixed("mouse_sensitivity", clampOrMinimum(s.mouse_sensitivity, 0.1f, 5.0f));
  out.pair("mouse_invert_y", s.mouse_invert_y);
  out.pairFixed("deadzone", clampOrMinimum(s.deadzone, 0.0f, 0.5f));
}

// An empty section would read back as no bindings, so it is not written.
void writeControlsSection(SettingsWriter& out, const PersistentSettings& s) {
  bool started = false;
  // The map is ordered by key, so bindings appear in the same order on every save.
  for (const auto& [key, value] : s.controls) {
    if (!isWritableControl(key, value)) continue;
    // The heading waits for the first pair that can be written, so a map holding only unwritable
    // pairs leaves no empty section behind.
    if (!started) {
      out.line("");
      out.line("[controls]");
      started = true;
    }
    out.pair(key, value);
  }
}

}  // namespace

std::filesystem::path settingsFilePath() {
  const char* explicitPath = std::getenv("VORLANE_SETTINGS_PATH");
  if (explicitPath != nullptr && explicitPath[0] != '\0') return std::filesystem::path(explicitPath);
  const std::filesystem::path folder = platform::userDataFolder();
  if (!folder.empty()) return folder / "settings.ini";
  return {};
}

void removeSettingsTemporariesOfEndedProcesses() {
  const std::filesystem::path path = settingsFilePath();
  if (path.empty()) return;
  const std::string name = path.filename().string();
  // A bare file name has an empty parent path, so the current folder is named explicitly for the
  // search.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // The test accepts a temporary only when its target has exactly the settings file's name, so
  // those of other files in the folder do not match.
  platform::removeTemporariesOfEndedProcesses(folder, ".tmp", [&](std::string_view target) { return target == name; });
}

bool shouldReadSettingsFile() { return !isHeadless() || !isUnsetOrEmpty("VORLANE_SETTINGS_PATH"); }

void parseSettingsText(std::string_view text, PersistentSettings& settings,
                       std::vector<SettingsLineProblem>* problems) {
  LineReader reader;
  reader.problems = problems;
  // Trimming does not remove the mark, so left in place it would hide the first character: a
  // leading "#" or "[" would not be recognised and the line would be refused.
  if (text.starts_with(kUtf8ByteOrderMark)) text.remove_prefix(kUtf8ByteOrderMark.size());
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // Counted before parsing and for blank and comment lines too, so the numbers start at 1 and
    // match those of a text editor.
    ++reader.number;
    parseSettingsLine(text.substr(0, end), reader, settings);
    // A last line without a break is still parsed: find() gives npos, substr() takes the rest, and
    // all of it is removed here, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

bool readSettingsFile(const std::filesystem::path& path, PersistentSettings& settings,
                      std::vector<SettingsLineProblem>* problems, platform::FileOpenFailure* failure) {
  std::string text;
  platform::FileOpenFailure openFailure;
  // Parsing starts only after the whole read has succeeded, so a failure leaves settings and
  // problems untouched.
  if (!readBoundedText(path, text, openFailure)) {
    if (failure != nullptr) *failure = openFailure;
    return false;
  }
  parseSettingsText(text, settings, problems);
  return true;
}

std::string settingsProblemLine(const std::filesystem::path& path, const SettingsLineProblem& problem) {
  const std::string what = problem.key.empty() ? std::string("line") : "key \"" + problem.key + "\"";
  return "[settings] " + path.string() + " line " + std::to_string(problem.line) + ": " + what + " ignored: " +
         problem.reason;
}

bool loadPersistentSettings(const std::filesystem::path& path, std::ostream& report) {
  if (path.empty()) return false;
  // The record starts from the defaults, and all of it is exported. A file holding only
  // "volume=50" therefore also sets the other variables that are unset, such as a maximum frame
  // rate of "60".
  PersistentSettings settings;
  std::vector<SettingsLineProblem> problems;
  platform::FileOpenFailure failure;
  if (!readSettingsFile(path, settings, &problems, &failure)) {
    // A missing file is no problem: nothing is reported and saving stays on.
    if (!failure.missing) keepChangesToThisRun(path, failure.reason, report);
    return false;
  }
  // With 20 refused lines, 16 are printed and the summary names the remaining 4.
  const size_t printed = std::min(problems.size(), kProblemLinesPerFile);
  for (size_t index = 0; index < printed; ++index) report << settingsProblemLine(path, problems[index]) << '\n';
  if (problems.size() > printed) {
    report << "[settings] " << path.string() << ": " << problems.size() - printed << " more lines ignored\n";
  }
  report << std::flush;
  exportSettings(settings);
  return true;
}

// The text comes from the record alone, so remarks and unknown keys in the file being replaced are
// not carried over. The first line starts with "#", which the reader skips.
std::string formatSettingsText(const PersistentSettings& settings) {
  SettingsWriter out;
  out.line("# vorlane-recomp persistent settings (CLI flags override these values)");
  writeDisplaySection(out, settings);
  writeAudioSection(out, settings);
  writeInputSection(out, settings);
  writeControlsSection(out, settings);
  return out.text();
}

bool savePersistentSettings(const std::filesystem::path& path, const PersistentSettings& settings) {
  if (path.empty()) return false;
  // What the reader would cut off would be lost on the next start.
  const std::string text = formatSettingsText(settings);
  // A text of exactly the limit is allowed, matching readBoundedText, which keeps such a file
  // whole.
  if (text.size() > kMaxSettingsFileBytes) return false;
  if (path.has_parent_path()) {
    // The error_code overload reports a failure here instead of throwing; a folder that already
    // exists is not an error.
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return false;
  }
  // Only a file is replaced: a FIFO, device, socket or folder stays as it is.
  return platform::replaceRegularFileAtomically(path, text);
}
