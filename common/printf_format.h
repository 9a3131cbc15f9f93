#pragma once
// The printf conversion walk shared by the EE's and the IOP's formatting
// replacements: it parses a guest format and formats each conversion with the
// host C library, taking the arguments from a source that knows its processor's
// calling convention.

#include <cstdint>
#include <string>
#include <string_view>

class PrintfArguments {
 public:
  virtual ~PrintfArguments() = default;
  // The next int, unsigned, char or pointer argument.
  virtual uint32_t next32() = 0;
  // The next long long, intmax_t or double (its bits) argument.
  virtual uint64_t next64() = 0;
  // The text of a %s argument, address not 0, read with the source's own cap.
  virtual std::string text(uint32_t address) = 0;
};

// One conversion as parsed from the guest format.
struct FormatSpec {
  std::string flags;
  bool widthGiven = false;
  int32_t width = 0;
  bool precisionGiven = false;
  int32_t precision = 0;
};

// Widths and precisions beyond this are cut, so a guest format cannot make
// the host build gigabytes of padding.
inline constexpr int32_t kMaxFormatField = 4096;

// The host conversion text: "%", flags, width, precision, length, letter. A
// negative width becomes left alignment, a negative precision 0.
std::string buildHostFormatSpec(const FormatSpec& spec, char conversion, const char* lengthText);

// %n stores nothing but uses its argument up.
std::string formatPrintf(std::string_view format, PrintfArguments& arguments);
