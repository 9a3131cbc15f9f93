#pragma once
// How many times a part stands in a text, as a test counts the lines a run
// printed of one kind.

#include <cstddef>
#include <string>

inline size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}
