#pragma once

#include <cstddef>
#include <cstdint>

// Builds the crash report lines without the C library's formatting: the
// report is written from a signal handler, where printf and malloc are off
// limits. Everything here is async-signal-safe.
namespace platform::crash {

constexpr unsigned maxStackFrames = 24;

struct ReportLine {
  char text[768];
  std::size_t length = 0;

  void append(const char* part);
  // Upper-case hex digits, zero-padded to at least minDigits.
  void appendHex(std::uint64_t value, unsigned minDigits = 1);
  void appendPointer(std::uintptr_t value);
  void appendTwoDigits(unsigned value);
};

// Where an address lies: the containing module and, when known, the symbol.
struct AddressOrigin {
  const char* modulePath = nullptr;
  std::uintptr_t moduleBase = 0;
  const char* symbolName = nullptr;
  std::uintptr_t symbolAddress = 0;
};

AddressOrigin originOf(std::uintptr_t address);

struct FaultDescription {
  const char* titleWord;
  int signalNumber;
  std::uintptr_t instructionAddress;
  bool hasDataAddress;
  bool writing;
  std::uintptr_t dataAddress;
};

ReportLine exceptionLine(const FaultDescription& fault, const AddressOrigin& origin);
ReportLine accessLine(const FaultDescription& fault);
ReportLine frameLine(unsigned index, std::uintptr_t address, const AddressOrigin& origin);

void writeToStandardError(const ReportLine& line);

}  // namespace platform::crash
