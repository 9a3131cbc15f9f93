#pragma once
// The lines of one message a run prints: only the first limit of them, and,
// where the message asks for it, one last line saying that further ones are
// suppressed.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class CappedLines {
 public:
  explicit CappedLines(uint32_t limit) : limit(limit) {}
  CappedLines(const CappedLines&) = delete;
  CappedLines& operator=(const CappedLines&) = delete;

  // True for the first limit lines.
  bool take() { return countLine() <= limit; }

  // The line's number from 1 for the first limit lines, 0 after them.
  uint32_t takeNumbered() {
    const uint64_t number = countLine();
    return number <= limit ? static_cast<uint32_t>(number) : 0;
  }

  // The text to print for one more line of the message: the line itself for
  // the first limit, then once the notice that further lines of the tag are
  // suppressed, then nothing.
  std::optional<std::string> admit(std::string_view tag, std::string_view line) {
    const uint64_t number = countLine();
    if (number <= limit) return std::string(line);
    if (number == uint64_t{limit} + 1) {
      return std::string(tag) + " " + std::to_string(limit) + " lines printed; further ones are suppressed";
    }
    return std::nullopt;
  }

 private:
  // This line's number from 1; the count stops once it passed the notice.
  uint64_t countLine() {
    std::lock_guard<std::mutex> guard(mutex);
    if (seen <= uint64_t{limit} + 1) ++seen;
    return seen;
  }

  std::mutex mutex;
  uint64_t seen = 0;
  const uint32_t limit;
};
