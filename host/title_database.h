#pragma once
// Display titles of known discs, keyed by the identifier in the boot file's
// name (ABCD_123.45 gives ABCD-12345).

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

struct KnownTitleRow {
  const char* key;
  const char* title;
};

// Built once from rows in order; a key seen again keeps its first title.
class KnownTitleTable {
 public:
  explicit KnownTitleTable(std::span<const KnownTitleRow> rows);
  // The title, or null when the key is not known (exact, case-sensitive).
  const char* find(std::string_view key) const;

 private:
  std::unordered_map<std::string, std::string> titles;
};

// First "_" becomes "-", the first "." is removed, ASCII letters upper-cased.
std::string titleKeyFromElfName(std::string_view fileName);

// Looks the key up in the table shipped with the build.
const char* lookupKnownTitle(std::string_view key);
