/*
 * Formats a guest printf string in one pass, using the host's snprintf for each conversion. Plain
 * text is copied up to the next '%'; conversionAt then parses the specification, and
 * formatConversion takes the argument from PrintfArguments, builds a host specification with
 * bounded width and precision and appends the result. Arguments are taken strictly in order, so a
 * conversion that took too many or too few slots would shift all later ones. Unknown or cut-off
 * conversions are copied out as written.
 */
#include "common/printf_format.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Only LL and J change how an argument is read. The others are recognised so that the conversion
// letter behind them is found.
enum class LengthKind { None, H, HH, L, LL, J, Z, T, LongDouble };

enum class ConversionClass { Floating, Signed, Unsigned, Character, String, Pointer, Count, Literal };

ConversionClass classify(char letter) {
  switch (letter) {
    case 'a': case 'A': case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
      return ConversionClass::Floating;
    case 'd': case 'i':
      return ConversionClass::Signed;
    case 'o': case 'u': case 'x': case 'X':
      return ConversionClass::Unsigned;
    case 'c':
      return ConversionClass::Character;
    case 's':
      return ConversionClass::String;
    case 'p':
      return ConversionClass::Pointer;
    case 'n':
      return ConversionClass::Count;
    default:
      return ConversionClass::Literal;
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits, saturating at the field limit instead of overflowing.
int32_t parseDecimal(std::string_view format, size_t& at) {
  int32_t value = 0;
  while (at < format.size() && isDigit(format[at])) {
    // Further digits cannot lower a value that has reached the limit, yet they are still consumed,
    // so the walk resumes behind the whole number. With no digits at all the result is 0.
    value = std::min(value * 10 + (format[at] - '0'), kMaxFormatField);
    ++at;
  }
  return value;
}

LengthKind parseLength(std::string_view format, size_t& at) {
  const std::string_view rest = format.substr(at);
  struct Modifier {
    std::string_view text;
    LengthKind kind;
  };
  // The first match wins, so "hh" must stand before "h" and "ll" before "l"; otherwise "%lld"
  // would leave an "l" behind as the conversion letter.
  static constexpr Modifier kModifiers[] = {
      {"hh", LengthKind::HH}, {"h", LengthKind::H}, {"ll", LengthKind::LL}, {"l", LengthKind::L},
      {"j", LengthKind::J},   {"z", LengthKind::Z}, {"t", LengthKind::T},   {"L", LengthKind::LongDouble}};
  for (const Modifier& modifier : kModifiers) {
    if (rest.starts_with(modifier.text)) {
      at += modifier.text.size();
      return modifier.kind;
    }
  }
  return LengthKind::None;
}

// Measures with a first snprintf, then writes into a buffer of that length. Returns false with out
// unchanged when the host rejects the conversion, so that the caller can append a plainer form.
// The type of value must match the length and letter in spec.
template <typename T>
bool appendHostFormatted(std::string& out, const std::string& spec, T value) {
  const int length = std::snprintf(nullptr, 0, spec.c_str(), value);
  if (length < 0) return false;
  // The extra byte holds the terminator snprintf writes; it is not appended.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), spec.c_str(), value);
  // Appending by length keeps a zero byte that "%c" produced, where a C-string append would stop
  // at it.
  out.append(text.data(), static_cast<size_t>(length));
  return true;
}

std::string unsignedFallback(uint64_t value, char letter) {
  const char* spec = letter == 'o' ? "%llo" : letter == 'x' ? "%llx" : letter == 'X' ? "%llX" : "%llu";
  // The longest case, a 64-bit value in octal, needs 22 digits and the terminator.
  char text[32];
  std::snprintf(text, sizeof(text), spec, static_cast<unsigned long long>(value));
  return text;
}

struct Conversion {
  FormatSpec spec;
  LengthKind length = LengthKind::None;
  char letter = 0;
};

// Walks one format string. run moves the output away, so an object serves a single run; it borrows
// both the format and the argument source.
class FormatWalk {
 public:
  FormatWalk(std::string_view format, PrintfArguments& args) : format_(format), args_(args) {
    out_.reserve(format.size() + 32);
  }

  std::string run() {
    size_t at = 0;
    while (at < format_.size()) {
      const size_t percent = format_.find('%', at);
      if (percent == std::string_view::npos) {
        out_.append(format_.substr(at));
        break;
      }
      out_.append(format_.substr(at, percent - at));
      at = conversionAt(percent);
    }
    return std::move(out_);
  }

 private:
  // Handles the conversion starting at `percent`; returns where the walk goes on.
  size_t conversionAt(size_t percent) {
    size_t at = percent + 1;
    // Only an adjacent "%%" prints a percent sign. In "%5%" the second '%' is an unknown letter,
    // so the text is copied as written.
    if (at < format_.size() && format_[at] == '%') {
      out_.push_back('%');
      return at + 1;
    }
    Conversion conversion;
    parseSpec(at, conversion);
    // The format ended before a letter, as in "100%" or "%-5", so the rest is printed as it
    // stands.
    if (at >= format_.size()) {
      out_.append(format_.substr(percent));
      return format_.size();
    }
    conversion.letter = format_[at++];
    if (classify(conversion.letter) == ConversionClass::Literal) {
      out_.append(format_.substr(percent, at - percent));
    } else {
      formatConversion(conversion);
    }
    return at;
  }

  // Reads flags, width, precision and length in that fixed order and leaves at on the conversion
  // letter. A '*' takes its slot here, before the value itself is read: "%*.*f" uses width,
  // precision, then the double.
  void parseSpec(size_t& at, Conversion& conversion) {
    FormatSpec& spec = conversion.spec;
    while (at < format_.size() && std::string_view("-+ #0").find(format_[at]) != std::string_view::npos) {
      spec.flags.push_back(format_[at++]);
    }
    if (at < format_.size() && format_[at] == '*') {
      spec.widthGiven = true;
      // A negative width is kept with its sign; buildHostFormatSpec turns it into left alignment.
      spec.width = static_cast<int32_t>(args_.next32());
      ++at;
    } else if (at < format_.size() && isDigit(format_[at])) {
      spec.widthGiven = true;
      spec.width = parseDecimal(format_, at);
    }
    if (at < format_.size() && format_[at] == '.') {
      spec.precisionGiven = true;
      ++at;
      if (at < format_.size() && format_[at] == '*') {
        spec.precision = static_cast<int32_t>(args_.next32());
        ++at;
      } else {
        // A lone "." has no digits and gives precision 0, so "%.f" prints no decimals.
        spec.precision = parseDecimal(format_, at);
      }
    }
    conversion.length = parseLength(format_, at);
  }

  void formatConversion(const Conversion& conversion) {
    const FormatSpec& spec = conversion.spec;
    const char letter = conversion.letter;
    // A value with any other length, "l" included, is read from one 32-bit slot.
    const bool wide = conversion.length == LengthKind::LL || conversion.length == LengthKind::J;
    switch (classify(letter)) {
      case ConversionClass::Floating: {
        double value;
        const uint64_t bits = args_.next64();
        // Copies the bit pattern; a numeric conversion from the integer would change the value.
        std::memcpy(&value, &bits, sizeof(value));
        // The value is a double whatever the guest's length says; "L" would
        // make the host read a long double that was never passed.
        if (!appendHostFormatted(out_, buildHostFormatSpec(spec, letter, nullptr), value)) {
          appendHostFormatted(out_, "%f", value);
        }
        break;
      }
      case ConversionClass::Signed: {
        // The step through int32_t extends the sign: slot 0xFFFFFFFF prints as -1, not 4294967295.
        // The host always receives a long long, which is why its specification says "ll" whatever
        // the guest wrote.
        const long long value = wide ? static_cast<long long>(args_.next64())
                                     : static_cast<long long>(static_cast<int32_t>(args_.next32()));
        if (!appendHostFormatted(out_, buildHostFormatSpec(spec, letter, "ll"), value)) {
          out_.append(std::to_string(value));
        }
        break;
      }
      case ConversionClass::Unsigned: {
        // A 32-bit slot is extended with zeros, so 0xFFFFFFFF prints as 4294967295 with "%u".
        const unsigned long long value = wide ? args_.next64() : args_.next32();
        if (!appendHostFormatted(out_, buildHostFormatSpec(spec, letter, "ll"), value)) {
          out_.append(unsignedFallback(value, letter));
        }
        break;
      }
      case ConversionClass::Character: {
        // Only the low byte counts: slot 0x141 prints 'A'.
        const int value = static_cast<uint8_t>(args_.next32());
        if (!appendHostFormatted(out_, buildHostFormatSpec(spec, letter, nullptr), value)) {
          out_.push_back(static_cast<char>(value));
        }
        break;
      }
      case ConversionClass::String: {
        const uint32_t address = args_.next32();
        // Address 0 is never looked up. The local copy keeps the characters alive while the host
        // formats them, and width and precision apply to "(null)" too.
        const std::string text = address == 0 ? std::string("(null)") : args_.text(address);
        if (!appendHostFormatted(out_, buildHostFormatSpec(spec, letter, nullptr), text.c_str())) {
          out_.append(text);
        }
        break;
      }
      case ConversionClass::Pointer: {
        const uint64_t value = args_.next32();
        // The guest address becomes a host pointer only to be printed; it is never dereferenced.
        if (!appendHostFormatted(out_, buildHostFormatSpec(spec, letter, nullptr),
                                 reinterpret_cast<void*>(static_cast<uintptr_t>(value)))) {
          out_.append("0x" + unsignedFallback(value, 'x'));
        }
        break;
      }
      case ConversionClass::Count:
        // Nothing is stored in guest memory; the slot is used up all the same.
        args_.next32();
        break;
      case ConversionClass::Literal:
        break;
    }
  }

  std::string_view format_;
  PrintfArguments& args_;
  std::string out_;
};

}  // namespace

std::string buildHostFormatSpec(const FormatSpec& spec, char conversion, const char* lengthText) {
  std::string text = "%";
  // A negative width means left alignment, so -8 yields "%-8". The flag is not added twice.
  if (spec.widthGiven && spec.width < 0 && spec.flags.find('-') == std::string::npos) text.push_back('-');
  text.append(spec.flags);
  if (spec.widthGiven) {
    // Widened first because the magnitude of the lowest int32_t does not fit in an int32_t.
    const int64_t width = std::llabs(static_cast<int64_t>(spec.width));
    text.append(std::to_string(std::min<int64_t>(width, kMaxFormatField)));
  }
  if (spec.precisionGiven) {
    text.push_back('.');
    text.append(std::to_string(std::clamp<int32_t>(spec.precision, 0, kMaxFormatField)));
  }
  if (lengthText != nullptr) text.append(lengthText);
  text.push_back(conversion);
  return text;
}

std::string formatPrintf(std::string_view format, PrintfArguments& arguments) {
  return FormatWalk(format, arguments).run();
}
