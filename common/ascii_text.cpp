/*
 * Converts ASCII case on a by-value copy, and splits text into views that borrow the caller's
 * buffer.
 */
#include "common/ascii_text.h"

#include <algorithm>

std::string toLowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string toUpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::vector<std::string_view> splitAtEvery(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  // The bound is inclusive so that a trailing separator still yields a last empty piece: for "a,"
  // start reaches 2, pushes "" and then ends the loop at 3.
  while (start <= text.size()) {
    const size_t end = std::min(text.find(separator, start), text.size());
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}
