/*
 * Reduces the guest's spellings of a disc path to one form and builds lookup keys from it.
 * normalizeCdPath takes off the device, the edges and the version but keeps letter case.
 * cdLoosePathKeyFromRelative works on its result and then folds letter case, and in the file name
 * leading zeros too. No state is kept between calls.
 */
#include "cdvd/disc_paths.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string withSlashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Copies other characters as they are and keeps the last digit of a run even if it is zero:
// "a007b10" becomes "a7b10" and "000" becomes "0".
std::string withoutLeadingZeros(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (!isDigit(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    size_t end = i;
    while (end < text.size() && isDigit(text[end])) ++end;
    size_t first = i;
    while (first + 1 < end && text[first] == '0') ++first;
    out.append(text, first, end - first);
    i = end;
  }
  return out;
}

std::string looseNameKey(const std::string& name) {
  return withoutLeadingZeros(toLowerAscii(stripIsoVersionSuffix(withSlashes(name))));
}

}  // namespace

std::string stripIsoVersionSuffix(std::string text) {
  const size_t semicolon = text.find(';');
  // A bare ";" at the end has to be caught here, because all_of accepts an empty range and would
  // let it be cut.
  if (semicolon == std::string::npos || semicolon + 1 == text.size()) return text;
  if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(semicolon) + 1, text.end(), isDigit)) return text;
  text.resize(semicolon);
  return text;
}

std::string normalizeCdPath(std::string text) {
  text = withSlashes(std::move(text));
  const std::string lower = toLowerAscii(text);
  if (lower.rfind("cdrom0:", 0) == 0) {
    text.erase(0, 7);
  } else if (lower.rfind("cdrom:", 0) == 0) {
    text.erase(0, 6);
  }
  size_t start = 0;
  while (start < text.size() && text[start] == '/') ++start;
  while (start < text.size() && isBlank(text[start])) ++start;
  size_t end = text.size();
  while (end > start && isBlank(text[end - 1])) --end;
  return stripIsoVersionSuffix(text.substr(start, end - start));
}

std::string cdLoosePathKeyFromRelative(const std::filesystem::path& relative) {
  const std::string normal = normalizeCdPath(relative.generic_string());
  if (normal.empty()) throw std::invalid_argument("cdLoosePathKeyFromRelative: normalized path is empty");
  const size_t slash = normal.find_last_of('/');
  if (slash == std::string::npos) return looseNameKey(normal);
  // Folder names keep their zeros, only the file name loses them: "DATA01/FILE001.BIN;1" gives
  // "data01/file1.bin".
  std::string folder = normal.substr(0, slash);
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  const std::string name = looseNameKey(normal.substr(slash + 1));
  return folder.empty() ? name : toLowerAscii(withSlashes(folder)) + "/" + name;
}
