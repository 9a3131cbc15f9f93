/*
 * Parses the line-based description that steers a recompilation. Each line is cut into words, its
 * first word selects the parser for a table, bind, overlay or profile directive, and that parser
 * checks its arguments and stores the result in the shared ProgramDescription. Parsers report only
 * what is wrong; parseProgramDescription puts the file name and line number in front and stops at
 * the first bad line. Several values later become generated C++ source, so their spelling is
 * restricted here.
 */
#include "tools/recompiler/program_description.h"

#include <cctype>
#include <charconv>
#include <regex>
#include <sstream>
#include <vector>

#include "tools/recompiler/input_file.h"

namespace recompiler {

namespace {

// The largest table the runtime is asked to hold: one slot per word of the
// 32 MiB of main RAM.
constexpr uint64_t kMaximumTableSpan = 0x02000000;
// Upper limit for an overlay's text end, which is exclusive and may therefore equal it.
constexpr uint64_t kMainRamSize = 0x02000000;

// The whole word must be one unsigned 32-bit number: "0x10" gives 16 and "010" gives decimal 10,
// while "12ab", "-4" and "0x100000000" fail.
std::optional<uint32_t> parseAddress(const std::string& text) {
  // from_chars does not accept a 0x prefix, so it is recognised and skipped by hand. A bare "0x"
  // is too short to count as hexadecimal and then fails as decimal at the x.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* begin = text.data() + (hex ? 2 : 0);
  const char* end = text.data() + text.size();
  uint32_t value = 0;
  const auto [last, code] = std::from_chars(begin, end, value, hex ? 16 : 10);
  if (code != std::errc() || last != end || begin == end) {
    return std::nullopt;
  }
  return value;
}

// Everything from the first '#' on is dropped, so no argument can contain that character.
// Splitting on whitespace never yields an empty word, which lets callers look at a word's first
// character without a check.
std::vector<std::string> words(const std::string& line) {
  std::istringstream stream(line.substr(0, line.find('#')));
  std::vector<std::string> result;
  for (std::string word; stream >> word;) {
    result.push_back(word);
  }
  return result;
}

bool parseTable(const std::vector<std::string>& arguments, ProgramDescription& description, std::string* problem) {
  if (arguments.size() != 3) {
    *problem = "table takes a start and an end address";
    return false;
  }
  const std::optional<uint32_t> start = parseAddress(arguments[1]);
  const std::optional<uint32_t> end = parseAddress(arguments[2]);
  if (!start || !end) {
    *problem = "table addresses must be decimal or 0x-prefixed hexadecimal numbers";
    return false;
  }
  // Dispatch slots are indexed by (address - start) / 4, hence the aligned bounds. The order test
  // comes before the subtraction, which would otherwise go below zero. 0x00100000 to 0x02100000 is
  // exactly the largest span allowed.
  if ((*start & 3) != 0 || (*end & 3) != 0 || *start >= *end || uint64_t{*end} - *start > kMaximumTableSpan) {
    *problem = "table needs word-aligned bounds with start below end, at most 32 MiB apart";
    return false;
  }
  description.tableBounds = AddressRange{*start, *end};
  return true;
}

// The name lands in generated C++, so only plain identifiers qualified by a
// namespace pass (host replacements never live in the global namespace).
bool isQualifiedName(const std::string& text) {
  static const std::regex kQualified(R"(^(::)?[A-Za-z_]\w*(::[A-Za-z_]\w*)+$)");
  return std::regex_match(text, kQualified);
}

bool parseBind(const std::vector<std::string>& arguments, uint32_t line, ProgramDescription& description,
               std::string* problem) {
  if (arguments.size() != 3) {
    *problem = "bind takes a symbol or address and a host replacement";
    return false;
  }
  DescribedBinding binding;
  binding.line = line;
  const std::string& guest = arguments[1];
  // A symbol cannot begin with a digit, so the first character decides how the word is read.
  // Exactly one of address and symbol ends up set; a symbol is stored as written.
  if (std::isdigit(static_cast<unsigned char>(guest[0])) != 0) {
    binding.address = parseAddress(guest);
    if (!binding.address || (*binding.address & 3) != 0) {
      *problem = "bind needs a word-aligned decimal or 0x-prefixed hexadecimal address, not '" + guest + "'";
      return false;
    }
  } else {
    binding.symbol = guest;
  }
  if (!isQualifiedName(arguments[2])) {
    *problem = "bind needs a namespace-qualified C++ function name such as ps2_stubs::printf, not '" + arguments[2] + "'";
    return false;
  }
  binding.replacement = arguments[2];
  description.bindings.push_back(std::move(binding));
  return true;
}

// Overlay names select files given on the command line; they never name a
// folder.
bool isPlainFileName(const std::string& text) {
  // The first character can be neither a dot nor a dash, and separators are not in the set. The
  // extra search also refuses names such as "a..b". The restriction also matters because the name
  // is written into a string literal in the overlay's generated unit.
  static const std::regex kPlain(R"(^[A-Za-z0-9_][A-Za-z0-9_.-]*$)");
  return std::regex_match(text, kPlain) && text.find("..") == std::string::npos;
}

bool parseOverlay(const std::vector<std::string>& arguments, uint32_t line, ProgramDescription& description,
                  std::string* problem) {
  if (arguments.size() != 5) {
    *problem = "overlay takes a file name, a load address and the text start and end";
    return false;
  }
  if (!isPlainFileName(arguments[1])) {
    *problem = "overlay needs a plain file name, not '" + arguments[1] + "'";
    return false;
  }
  const std::optional<uint32_t> load = parseAddress(arguments[2]);
  const std::optional<uint32_t> start = parseAddress(arguments[3]);
  const std::optional<uint32_t> end = parseAddress(arguments[4]);
  if (!load || !start || !end) {
    *problem = "overlay addresses must be decimal or 0x-prefixed hexadecimal numbers";
    return false;
  }
  // Or-ing the bounds tests the alignment of both at once. The rest enforces load <= start < end
  // <= 32 MiB; since start lies below end, the generated slot array has at least one element.
  if (((*start | *end) & 3) != 0 || *load > *start || *start >= *end || *end > kMainRamSize) {
    *problem = "overlay needs word-aligned text bounds inside main RAM, at or above the load address";
    return false;
  }
  // Names must be unique because they are the key for pairing overlays with files and for finding
  // the overlay of a profile function. Overlays may still share a load address.
  for (const DescribedOverlay& other : description.overlays) {
    if (other.name == arguments[1]) {
      *problem = "overlay " + arguments[1] + " is described twice";
      return false;
    }
  }
  description.overlays.push_back({line, arguments[1], *load, AddressRange{*start, *end}});
  return true;
}

// A 32-bit value as written: unsigned decimal or hexadecimal, or a negative
// decimal that fits a signed word.
std::optional<int64_t> parseProfileNumber(const std::string& text) {
  // A lone "-" goes to parseAddress too, which rejects it.
  if (text.size() < 2 || text[0] != '-') {
    return parseAddress(text);
  }
  const std::optional<uint32_t> magnitude = parseAddress(text.substr(1));
  // Ruling out a leading zero keeps negative hexadecimal such as "-0x10" out, along with "-0". The
  // limit is 2^31, so "-2147483648" passes and "-2147483649" does not.
  if (!magnitude || text[1] == '0' || *magnitude > uint32_t{1} << 31) {
    return std::nullopt;
  }
  // Widened before negating, as a uint32_t would wrap instead of turning negative.
  return -int64_t{*magnitude};
}

// Checks only the spelling of a profile field. The name is written out as a member of the
// generated profile, so whether the field exists shows when that unit is compiled.
bool isIdentifier(const std::string& text) {
  static const std::regex kIdentifier(R"(^[A-Za-z_]\w*$)");
  return std::regex_match(text, kIdentifier);
}

// Texts land in a C++ string literal: plain words only.
bool isPlainWord(const std::string& text) {
  static const std::regex kWord(R"(^[A-Za-z0-9_.-]+$)");
  return std::regex_match(text, kWord);
}

// The words are "profile", field, "function", an optional overlay name and the address, so the
// address is last in both forms. Whether the overlay is described and a function starts there is
// settled during generation, which lets a profile line precede its overlay line.
bool parseProfileFunction(const std::vector<std::string>& arguments, DescribedProfileField& field,
                          std::string* problem) {
  if (arguments.size() != 4 && arguments.size() != 5) {
    *problem = "profile " + field.name + " function takes an address, after an overlay name for overlay code";
    return false;
  }
  if (arguments.size() == 5) {
    if (!isPlainFileName(arguments[3])) {
      *problem = "profile " + field.name + " needs a plain overlay file name, not '" + arguments[3] + "'";
      return false;
    }
    field.overlay = arguments[3];
  }
  const std::optional<uint32_t> address = parseAddress(arguments.back());
  if (!address || (*address & 3) != 0) {
    *problem = "profile " + field.name + " needs a word-aligned function address, not '" + arguments.back() + "'";
    return false;
  }
  field.kind = DescribedProfileField::Kind::Function;
  field.address = *address;
  return true;
}

// The word after the field name picks the kind; anything but "function" or "text" must be a
// number. parseProfile has already made sure that this word exists, so the number list is never
// empty on success. One number becomes a plain assignment, while several fill an array whose
// length must match their count.
bool parseProfileValues(const std::vector<std::string>& arguments, DescribedProfileField& field,
                        std::string* problem) {
  if (arguments[2] == "function") {
    return parseProfileFunction(arguments, field, problem);
  }
  if (arguments[2] == "text") {
    if (arguments.size() != 4 || !isPlainWord(arguments[3])) {
      *problem = "profile " + field.name + " text takes one word of letters, digits, '_', '.' or '-'";
      return false;
    }
    field.kind = DescribedProfileField::Kind::Text;
    field.text = arguments[3];
    return true;
  }
  for (size_t index = 2; index < arguments.size(); ++index) {
    const std::optional<int64_t> number = parseProfileNumber(arguments[index]);
    if (!number) {
      *problem = "profile " + field.name + " needs 32-bit decimal or 0x-prefixed hexadecimal numbers, not '" +
                 arguments[index] + "'";
      return false;
    }
    field.numbers.push_back(*number);
  }
  return true;
}

bool parseProfile(const std::vector<std::string>& arguments, uint32_t line, ProgramDescription& description,
                  std::string* problem) {
  if (arguments.size() < 3) {
    *problem = "profile takes a field name and its value";
    return false;
  }
  if (!isIdentifier(arguments[1])) {
    *problem = "profile needs a field name, not '" + arguments[1] + "'";
    return false;
  }
  for (const DescribedProfileField& other : description.profile) {
    if (other.name == arguments[1]) {
      *problem = "profile " + arguments[1] + " is given twice";
      return false;
    }
  }
  DescribedProfileField field;
  field.line = line;
  field.name = arguments[1];
  if (!parseProfileValues(arguments, field, problem)) {
    return false;
  }
  // Added only once the values have parsed, so the description never holds a half-filled field.
  description.profile.push_back(std::move(field));
  return true;
}

}  // namespace

// Directives may come in any order. Text with nothing but blanks and comments gives a valid
// description with no bindings, overlays or profile fields.
std::optional<ProgramDescription> parseProgramDescription(const std::string& text, const std::string& fileName,
                                                          std::string* error) {
  ProgramDescription description;
  description.fileName = fileName;
  std::istringstream stream(text);
  uint32_t lineNumber = 0;
  for (std::string line; std::getline(stream, line);) {
    // Counted before blank and comment lines are skipped, so that reported numbers match the file,
    // starting at 1.
    ++lineNumber;
    const std::vector<std::string> arguments = words(line);
    if (arguments.empty()) {
      continue;
    }
    std::string problem;
    bool ok = false;
    if (arguments[0] == "table") {
      ok = parseTable(arguments, description, &problem);
    } else if (arguments[0] == "bind") {
      ok = parseBind(arguments, lineNumber, description, &problem);
    } else if (arguments[0] == "overlay") {
      ok = parseOverlay(arguments, lineNumber, description, &problem);
    } else if (arguments[0] == "profile") {
      ok = parseProfile(arguments, lineNumber, description, &problem);
    } else {
      problem = "unknown directive '" + arguments[0] + "'";
    }
    if (!ok) {
      *error = fileName + ":" + std::to_string(lineNumber) + ": " + problem;
      return std::nullopt;
    }
  }
  return description;
}

std::optional<ProgramDescription> loadProgramDescription(const std::string& path, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!readInputFile(path, "description file", bytes, error)) {
    return std::nullopt;
  }
  // The path doubles as the description's file name, so both parse errors and later ones that
  // quote a line show it as the user gave it.
  return parseProgramDescription(std::string(bytes.begin(), bytes.end()), path, error);
}

}  // namespace recompiler
