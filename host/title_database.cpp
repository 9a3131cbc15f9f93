#include "host/title_database.h"

#include <array>

namespace {

// The shipped rows: the game this build runs, under its boot file's key and
// under the serial spelling of the same identifier.
constexpr std::array<KnownTitleRow, 2> kShippedTitles{{
    {"KOVA04E", "Pellowmire (Europe)"},
    {"KOVA-04E", "Pellowmire (Europe)"},
}};

const KnownTitleTable shippedTable{kShippedTitles};

}  // namespace

KnownTitleTable::KnownTitleTable(std::span<const KnownTitleRow> rows) {
  for (const KnownTitleRow& row : rows) titles.emplace(row.key, row.title);
}

const char* KnownTitleTable::find(std::string_view key) const {
  const auto found = titles.find(std::string(key));
  return found == titles.end() ? nullptr : found->second.c_str();
}

std::string titleKeyFromElfName(std::string_view fileName) {
  std::string key(fileName);
  if (const size_t underscore = key.find('_'); underscore != std::string::npos) key[underscore] = '-';
  if (const size_t dot = key.find('.'); dot != std::string::npos) key.erase(dot, 1);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

const char* lookupKnownTitle(std::string_view key) { return shippedTable.find(key); }
