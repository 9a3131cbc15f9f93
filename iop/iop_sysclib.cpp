// sysclib: the kernel's C library of memory and string functions, working on
// IOP RAM. A range that leaves RAM makes the call do nothing and answer 0, so
// a wild length can neither write past RAM nor fill the register store.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/printf_format.h"
#include "iop/iop_system_libraries.h"

namespace zuno::iop {
namespace {

// String scans stop here; searches that reach it find nothing.
constexpr uint32_t kScanLimit = 0x100000;
// Sets, needles, formats and numbers are read up to this many characters.
constexpr uint32_t kShortStringLimit = 4096;
// setjmp keeps ra, sp, fp, s0-s7 and gp.
constexpr uint32_t kJumpBufferWords = 12;
constexpr uint32_t kFp = 30;
constexpr uint32_t kS0 = 16;

bool inRam(uint32_t address, uint64_t length) {
  const uint32_t physical = address & kIopPhysicalMask;
  return length == 0 || (physical < kIopRamSize && length <= kIopRamSize - physical);
}

// A string as it lies in RAM: its bytes up to the terminator, the limit or
// the end of RAM, whichever comes first.
struct RamString {
  std::string_view text;
  bool terminated = false;
};

RamString ramString(const IopMemory& memory, uint32_t address, uint32_t limit) {
  const uint32_t physical = address & kIopPhysicalMask;
  if (physical >= kIopRamSize) return {};
  const auto* start = reinterpret_cast<const char*>(memory.ram()) + physical;
  const size_t room = std::min<size_t>(limit, kIopRamSize - physical);
  const void* terminator = std::memchr(start, 0, room);
  if (terminator == nullptr) return {{start, room}, false};
  return {{start, static_cast<size_t>(static_cast<const char*>(terminator) - start)}, true};
}

// The bytes a comparison reads: the text and its terminator when it has one.
size_t comparedLength(const RamString& string) { return string.text.size() + (string.terminated ? 1 : 0); }

uint32_t compareStrings(const RamString& a, const RamString& b, uint64_t limit) {
  const uint64_t length = std::min<uint64_t>({uint64_t{comparedLength(a)}, uint64_t{comparedLength(b)}, limit});
  for (uint64_t i = 0; i < length; ++i) {
    const auto left = static_cast<uint8_t>(i < a.text.size() ? a.text[i] : 0);
    const auto right = static_cast<uint8_t>(i < b.text.size() ? b.text[i] : 0);
    if (left != right) return static_cast<uint32_t>(left - right);
    if (left == 0) break;
  }
  return 0;
}

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }
uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c; }

// o32 variable arguments: a0-a3, then the caller's stack from sp + 16; or the
// words a va_list points at. A 64-bit value starts on an 8-byte boundary.
class IopVariableArguments final : public PrintfArguments {
 public:
  IopVariableArguments(IopMemory& memory, const IopCpuState* registers, uint32_t base, uint32_t offset)
      : memory(memory), registers(registers), base(base), offset(offset) {}

  uint32_t next32() override {
    const uint32_t value = word(offset);
    offset += 4;
    return value;
  }
  uint64_t next64() override {
    offset = (offset + 7) & ~7u;
    const uint64_t value = word(offset) | uint64_t{word(offset + 4)} << 32;
    offset += 8;
    return value;
  }
  std::string text(uint32_t address) override {
    return std::string(ramString(memory, address, kShortStringLimit).text);
  }

 private:
  uint32_t word(uint32_t at) const {
    if (registers != nullptr && at < 16) return registers->gpr[kA0 + at / 4];
    return memory.read32(base + at);
  }

  IopMemory& memory;
  const IopCpuState* registers;
  uint32_t base;
  uint32_t offset;
};

class SysclibCall {
 public:
  SysclibCall(IopMemory& memory, IopCpuState& cpu)
      : memory(memory), cpu(cpu), a0(cpu.gpr[kA0]), a1(cpu.gpr[kA1]), a2(cpu.gpr[kA2]) {}

  bool run(uint16_t exportNumber);

 private:
  uint8_t* bytes(uint32_t address) { return memory.ram() + (address & kIopPhysicalMask); }

  uint32_t setJump();
  uint32_t longJump();
  uint32_t findByte();
  uint32_t compareBytes();
  uint32_t copyForward();
  uint32_t moveBytes(uint32_t destination, uint32_t source, uint32_t result);
  uint32_t fillBytes(uint32_t destination, uint8_t value, uint32_t length, uint32_t result);
  uint32_t writeString(uint32_t destination, std::string_view text, uint32_t result);
  uint32_t format(PrintfArguments& arguments);
  uint32_t append(uint64_t limit);
  uint32_t findInString(bool last);
  uint32_t copyString();
  uint32_t copyStringPadded();
  uint32_t spanOf(bool inSet);
  uint32_t findAnyOf();
  uint32_t findSubstring();
  uint32_t convertNumber(bool isSigned);
  uint32_t copyWords();
  uint32_t fillWords();

  IopMemory& memory;
  IopCpuState& cpu;
  uint32_t a0;
  uint32_t a1;
  uint32_t a2;
};

bool SysclibCall::run(uint16_t exportNumber) {
  uint32_t& v0 = cpu.gpr[kV0];
  switch (exportNumber) {
    case 4:
      v0 = setJump();
      return true;
    case 5:
      v0 = longJump();
      return true;
    case 6:
      v0 = upper(static_cast<uint8_t>(a0));
      return true;
    case 7:
      v0 = lower(static_cast<uint8_t>(a0));
      return true;
    case 10:
      v0 = findByte();
      return true;
    case 11:
    case 15:
      v0 = compareBytes();
      return true;
    case 12:
      v0 = copyForward();
      return true;
    case 13:
      v0 = moveBytes(a0, a1, a0);
      return true;
    case 14:
      v0 = fillBytes(a0, static_cast<uint8_t>(a1), a2, a0);
      return true;
    case 16:
      v0 = moveBytes(a1, a0, 0);
      return true;
    case 17:
      v0 = fillBytes(a0, 0, a1, 0);
      return true;
    case 19: {
      IopVariableArguments arguments(memory, &cpu, cpu.gpr[kSp], 8);
      v0 = format(arguments);
      return true;
    }
    case 42: {
      IopVariableArguments arguments(memory, nullptr, 0, a2);
      v0 = format(arguments);
      return true;
    }
    case 20:
      v0 = append(kScanLimit);
      return true;
    case 21:
    case 25:
      v0 = findInString(false);
      return true;
    case 22:
      v0 = compareStrings(ramString(memory, a0, kScanLimit), ramString(memory, a1, kScanLimit), kScanLimit);
      return true;
    case 23:
      v0 = copyString();
      return true;
    case 24:
      v0 = spanOf(false);
      return true;
    case 26:
    case 32:
      v0 = findInString(true);
      return true;
    case 27:
      v0 = static_cast<uint32_t>(ramString(memory, a0, kScanLimit).text.size());
      return true;
    case 28:
      v0 = append(a2);
      return true;
    case 29:
      v0 = compareStrings(ramString(memory, a0, kScanLimit), ramString(memory, a1, kScanLimit), a2);
      return true;
    case 30:
      v0 = copyStringPadded();
      return true;
    case 31:
      v0 = findAnyOf();
      return true;
    case 33:
      v0 = spanOf(true);
      return true;
    case 34:
      v0 = findSubstring();
      return true;
    case 36:
      v0 = convertNumber(true);
      return true;
    case 38:
      v0 = convertNumber(false);
      return true;
    case 40:
      v0 = copyWords();
      return true;
    case 41:
      v0 = fillWords();
      return true;
    case 8:
    case 9:
    case 18:
    case 35:
    case 37:
    case 43:
      v0 = 0;
      return true;
    default:
      return false;
  }
}

// The registers a callee keeps, so that longjmp can return from this setjmp
// a second time.
uint32_t SysclibCall::setJump() {
  if (!inRam(a0, kJumpBufferWords * 4)) return 0;
  uint32_t words[kJumpBufferWords] = {cpu.gpr[kRa], cpu.gpr[kSp], cpu.gpr[kFp]};
  for (uint32_t i = 0; i < 8; ++i) words[3 + i] = cpu.gpr[kS0 + i];
  words[11] = cpu.gpr[kGp];
  memory.writeBlock(a0, words, sizeof words);
  return 0;
}

// Returns to the setjmp's caller with the registers it kept.
uint32_t SysclibCall::longJump() {
  const uint32_t result = a1 == 0 ? 1 : a1;
  if (!inRam(a0, kJumpBufferWords * 4)) return result;
  uint32_t words[kJumpBufferWords];
  memory.readBlock(a0, words, sizeof words);
  cpu.gpr[kRa] = words[0];
  cpu.gpr[kSp] = words[1];
  cpu.gpr[kFp] = words[2];
  for (uint32_t i = 0; i < 8; ++i) cpu.gpr[kS0 + i] = words[3 + i];
  cpu.gpr[kGp] = words[11];
  return result;
}

uint32_t SysclibCall::findByte() {
  if (a2 == 0 || !inRam(a0, a2)) return 0;
  const void* found = std::memchr(bytes(a0), static_cast<uint8_t>(a1), a2);
  return found == nullptr ? 0 : a0 + static_cast<uint32_t>(static_cast<const uint8_t*>(found) - bytes(a0));
}

uint32_t SysclibCall::compareBytes() {
  if (!inRam(a0, a2) || !inRam(a1, a2)) return 0;
  const uint8_t* left = bytes(a0);
  const uint8_t* right = bytes(a1);
  for (uint32_t i = 0; i < a2; ++i) {
    if (left[i] != right[i]) return static_cast<uint32_t>(left[i] - right[i]);
  }
  return 0;
}

// One byte at a time from the lowest address up: a destination just above
// its source repeats the leading bytes.
uint32_t SysclibCall::copyForward() {
  if (!inRam(a0, a2) || !inRam(a1, a2)) return 0;
  const uint32_t destination = a0 & kIopPhysicalMask;
  const uint32_t source = a1 & kIopPhysicalMask;
  for (uint32_t i = 0; i < a2; ++i) memory.storeRam(destination + i, memory.ram()[source + i]);
  return a0;
}

uint32_t SysclibCall::moveBytes(uint32_t destination, uint32_t source, uint32_t result) {
  if (!inRam(destination, a2) || !inRam(source, a2)) return 0;
  const std::vector<uint8_t> copy(bytes(source), bytes(source) + a2);
  memory.writeBlock(destination, copy.data(), copy.size());
  return result;
}

uint32_t SysclibCall::fillBytes(uint32_t destination, uint8_t value, uint32_t length, uint32_t result) {
  if (!inRam(destination, length)) return 0;
  const std::vector<uint8_t> fill(length, value);
  memory.writeBlock(destination, fill.data(), fill.size());
  return result;
}

// The text and its terminator.
uint32_t SysclibCall::writeString(uint32_t destination, std::string_view text, uint32_t result) {
  if (!inRam(destination, uint64_t{text.size()} + 1)) return 0;
  memory.writeBlock(destination, text.data(), text.size());
  memory.writeBlock(destination + static_cast<uint32_t>(text.size()), "", 1);
  return result;
}

uint32_t SysclibCall::format(PrintfArguments& arguments) {
  const std::string text = formatPrintf(ramString(memory, a1, kShortStringLimit).text, arguments);
  return writeString(a0, text, static_cast<uint32_t>(text.size()));
}

// Source bytes up to its terminator, at most limit of them, after the end of
// the destination string, then a terminator.
uint32_t SysclibCall::append(uint64_t limit) {
  const RamString destination = ramString(memory, a0, kScanLimit);
  const RamString source = ramString(memory, a1, kScanLimit);
  const std::string_view text = source.text.substr(0, std::min<uint64_t>(limit, source.text.size()));
  return writeString(a0 + static_cast<uint32_t>(destination.text.size()), text, a0);
}

// The byte 0 finds the terminator.
uint32_t SysclibCall::findInString(bool last) {
  const RamString string = ramString(memory, a0, kScanLimit);
  const char wanted = static_cast<char>(a1);
  if (wanted == 0) return string.terminated ? a0 + static_cast<uint32_t>(string.text.size()) : 0;
  const size_t at = last ? string.text.rfind(wanted) : string.text.find(wanted);
  return at == std::string_view::npos ? 0 : a0 + static_cast<uint32_t>(at);
}

uint32_t SysclibCall::copyString() { return writeString(a0, ramString(memory, a1, kScanLimit).text, a0); }

// At most n bytes; past the source's terminator the rest of the n are zero.
uint32_t SysclibCall::copyStringPadded() {
  if (!inRam(a0, a2)) return 0;
  const std::string_view text = ramString(memory, a1, std::min(a2, kIopRamSize)).text;
  std::vector<uint8_t> copy(a2, 0);
  std::copy(text.begin(), text.end(), copy.begin());
  memory.writeBlock(a0, copy.data(), copy.size());
  return a0;
}

// The length of the leading part made of bytes in the set, or of bytes not
// in it.
uint32_t SysclibCall::spanOf(bool inSet) {
  const std::string_view string = ramString(memory, a0, kScanLimit).text;
  const std::string_view set = ramString(memory, a1, kShortStringLimit).text;
  const size_t end = inSet ? string.find_first_not_of(set) : string.find_first_of(set);
  return static_cast<uint32_t>(end == std::string_view::npos ? string.size() : end);
}

uint32_t SysclibCall::findAnyOf() {
  const std::string_view string = ramString(memory, a0, kScanLimit).text;
  const std::string_view set = ramString(memory, a1, kShortStringLimit).text;
  const size_t at = set.empty() ? std::string_view::npos : string.find_first_of(set);
  return at == std::string_view::npos ? 0 : a0 + static_cast<uint32_t>(at);
}

uint32_t SysclibCall::findSubstring() {
  const std::string_view needle = ramString(memory, a1, kShortStringLimit).text;
  if (needle.empty()) return a0;
  const size_t at = ramString(memory, a0, kScanLimit).text.find(needle);
  return at == std::string_view::npos ? 0 : a0 + static_cast<uint32_t>(at);
}

// strtol and strtoul as on a 32-bit long: out-of-range values saturate, and
// an unsigned conversion of a negative number wraps.
uint32_t SysclibCall::convertNumber(bool isSigned) {
  const std::string text(ramString(memory, a0, kShortStringLimit).text);
  const auto base = static_cast<int>(a2);
  char* end = nullptr;
  errno = 0;
  uint32_t value = 0;
  if (isSigned) {
    const long long parsed = std::strtoll(text.c_str(), &end, base);
    value = static_cast<uint32_t>(static_cast<int32_t>(std::clamp<long long>(parsed, INT32_MIN, INT32_MAX)));
  } else {
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, base);
    const size_t digits = text.find_first_not_of(" \t\n\v\f\r");
    const bool negative = digits != std::string::npos && text[digits] == '-';
    const unsigned long long magnitude = negative ? 0 - parsed : parsed;
    if (errno == ERANGE || magnitude > UINT32_MAX) {
      value = UINT32_MAX;
    } else {
      value = static_cast<uint32_t>(negative ? 0 - magnitude : magnitude);
    }
  }
  const auto consumed = static_cast<uint32_t>(end - text.c_str());
  const uint32_t endPointer = a0 + consumed;
  if (a1 != 0 && inRam(a1, 4)) memory.writeBlock(a1, &endPointer, 4);
  return value;
}

uint32_t SysclibCall::copyWords() {
  const uint64_t length = uint64_t{a2} * 4;
  if (!inRam(a0, length) || !inRam(a1, length)) return 0;
  for (uint32_t i = 0; i < a2; ++i) memory.write32(a0 + i * 4, memory.read32(a1 + i * 4));
  return a0;
}

uint32_t SysclibCall::fillWords() {
  if (!inRam(a0, uint64_t{a2} * 4)) return 0;
  for (uint32_t i = 0; i < a2; ++i) memory.write32(a0 + i * 4, a1);
  return a0;
}

}  // namespace

bool IopSysclibModule::call(uint16_t exportNumber, IopCpuState& cpu) {
  return SysclibCall(memory, cpu).run(exportNumber);
}

}  // namespace zuno::iop
