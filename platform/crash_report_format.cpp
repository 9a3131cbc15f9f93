#include "platform/crash_report_format.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>

namespace platform::crash {

void ReportLine::append(const char* part) {
  while (*part != '\0' && length + 1 < sizeof(text)) text[length++] = *part++;
}

void ReportLine::appendHex(std::uint64_t value, unsigned minDigits) {
  char digits[16];
  unsigned count = 0;
  do {
    digits[count++] = "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (count < minDigits && count < sizeof(digits)) digits[count++] = '0';
  while (count > 0 && length + 1 < sizeof(text)) text[length++] = digits[--count];
}

void ReportLine::appendPointer(std::uintptr_t value) {
  append("0x");
  const std::size_t start = length;
  appendHex(value);
  // Pointers read in lower case, as the C library prints them.
  for (std::size_t i = start; i < length; ++i) {
    if (text[i] >= 'A' && text[i] <= 'F') text[i] = static_cast<char>(text[i] - 'A' + 'a');
  }
}

void ReportLine::appendTwoDigits(unsigned value) {
  if (value >= 100) {
    char digits[10];
    unsigned count = 0;
    while (value != 0) {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    while (count > 0 && length + 1 < sizeof(text)) text[length++] = digits[--count];
    return;
  }
  const char pair[3] = {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10), '\0'};
  append(pair);
}

AddressOrigin originOf(std::uintptr_t address) {
  AddressOrigin origin;
  Dl_info info{};
  if (address == 0 || dladdr(reinterpret_cast<void*>(address), &info) == 0) return origin;
  if (info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
    origin.modulePath = info.dli_fname;
    origin.moduleBase = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  }
  if (info.dli_sname != nullptr && info.dli_saddr != nullptr) {
    origin.symbolName = info.dli_sname;
    origin.symbolAddress = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
  }
  return origin;
}

ReportLine exceptionLine(const FaultDescription& fault, const AddressOrigin& origin) {
  ReportLine line;
  line.append("\n[CRASH][");
  line.append(fault.titleWord);
  line.append("] Exception 0x");
  line.appendHex(static_cast<std::uint64_t>(fault.signalNumber), 8);
  line.append(" at ");
  line.appendPointer(fault.instructionAddress);
  line.append(" (");
  line.append(origin.modulePath != nullptr ? origin.modulePath : "<unknown>");
  line.append(" + 0x");
  line.appendHex(origin.modulePath != nullptr ? fault.instructionAddress - origin.moduleBase : 0);
  line.append(")\n");
  return line;
}

ReportLine accessLine(const FaultDescription& fault) {
  ReportLine line;
  line.append("[CRASH] Access violation ");
  line.append(fault.writing ? "writing" : "reading");
  line.append(" address 0x");
  line.appendHex(fault.dataAddress);
  line.append("\n");
  return line;
}

ReportLine frameLine(unsigned index, std::uintptr_t address, const AddressOrigin& origin) {
  ReportLine line;
  line.append("  #");
  line.appendTwoDigits(index);
  line.append(" ");
  line.appendPointer(address);
  line.append(" ");
  std::uintptr_t offset = 0;
  if (origin.symbolName != nullptr) {
    line.append(origin.symbolName);
    offset = address - origin.symbolAddress;
  } else if (origin.modulePath != nullptr) {
    line.append(origin.modulePath);
    offset = address - origin.moduleBase;
  } else {
    line.append("?");
  }
  line.append(" + 0x");
  line.appendHex(offset);
  line.append("\n");
  return line;
}

void writeToStandardError(const ReportLine& line) {
  std::size_t written = 0;
  while (written < line.length) {
    const ssize_t result = write(STDERR_FILENO, line.text + written, line.length - written);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return;
    written += static_cast<std::size_t>(result);
  }
}

}  // namespace platform::crash
