/*
 * Lists a card folder into a table of fixed-size records in guest memory. sceMcGetDir gathers the
 * arguments and runs listCard through mcRunCommand; queryFor splits the requested path into a
 * folder and a mask, and the folder's sorted entries are filtered by that mask. The command's
 * result is the number of entries, or an error code.
 */
#include "persist/calls/card_listing.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>

#include "common/ascii_text.h"
#include "persist/calls/mc_stubs.h"
#include "persist/card_paths.h"
#include "persist/card_store.h"
#include "runtime/calling_convention.h"
#include "runtime/guest_access.h"
#include "runtime/guest_c_string.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kGetDirCommand = 13;
constexpr size_t kMaxNameLength = 1024;
constexpr size_t kEntryNameBytes = 31;

McDirEntry entryNamed(const std::string& name, std::time_t time, uint32_t size, uint16_t attributes) {
  McDirEntry entry;
  entry.created = mcToDateTime(time);
  entry.modified = entry.created;
  entry.size = size;
  entry.attributes = attributes;
  // A 40-byte name is cut to its first 31 bytes; no terminator is copied here.
  std::memcpy(entry.name, name.data(), std::min(name.size(), kEntryNameBytes));
  return entry;
}

std::time_t lastWriteSeconds(const fs::directory_entry& entry, std::time_t fallback) {
  std::error_code error;
  const fs::file_time_type written = entry.last_write_time(error);
  if (error) return fallback;
  // The file clock may count from another epoch, so the time is converted to the system clock
  // before its seconds are taken.
  const auto since1970 = std::chrono::file_clock::to_sys(written).time_since_epoch();
  return static_cast<std::time_t>(std::chrono::duration_cast<std::chrono::seconds>(since1970).count());
}

McDirEntry entryFor(const fs::directory_entry& entry, const std::string& name, std::time_t now) {
  std::error_code error;
  const std::time_t time = lastWriteSeconds(entry, now);
  if (entry.is_directory(error)) return entryNamed(name, time, 0, kMcFolderAttributes);
  const uintmax_t size = entry.file_size(error);
  // A size that cannot be read is given as 0xFFFFFFFF. file_size has already run by now, so error
  // holds its outcome.
  return entryNamed(name, time, error ? 0xFFFFFFFFu : static_cast<uint32_t>(size), kMcFileAttributes);
}

std::vector<fs::directory_entry> sortedEntries(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  // A folder that cannot be opened gives an empty list, and an error part-way keeps the entries
  // read so far; neither throws.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(*it);
  }
  std::sort(entries.begin(), entries.end(), mcDirEntryLess);
  return entries;
}

struct ListingQuery {
  std::string folderPart;
  std::string mask;
};

// A mask lists a folder's matching entries; a folder's own name lists its
// contents; any other name lists that one entry.
ListingQuery queryFor(int port, const std::string& path, const std::string& relative) {
  const bool wildcards = path.find_first_of("*?") != std::string::npos;
  std::error_code error;
  ListingQuery query;
  if (!wildcards && fs::is_directory(mcHostPath(port, path), error)) {
    query = {relative, "*"};
  } else {
    const size_t slash = relative.rfind('/');
    query = slash == std::string::npos ? ListingQuery{"", relative}
                                       : ListingQuery{relative.substr(0, slash), relative.substr(slash + 1)};
  }
  if (query.mask.empty()) query.mask = std::string(1, '*');
  return query;
}

struct ListingRequest {
  int32_t port;
  int32_t slot;
  std::string name;
  int32_t maximum;
  uint32_t table;
};

// A name that matches nothing in an existing folder gives 0, not an error; only a missing folder
// or a hidden path gives no entry.
int32_t listCard(uint8_t* rdram, const McStore& store, const ListingRequest& request) {
  if (!mcIsCardSlot(request.port, request.slot)) return kMcNoEntry;
  if (!store.ports[request.port].formatted) return kMcNotFormatted;
  mcMakeCardFolder(request.port);
  std::error_code error;
  const std::string path = mcNormalizeGuestPath(request.port, request.name.empty() ? "." : request.name);
  const std::string relative = path == "/" ? std::string() : path.substr(1);
  if (mcIsHiddenPath(relative)) return kMcNoEntry;
  const ListingQuery query = queryFor(request.port, path, relative);
  const std::optional<fs::path> folder = mcCardEntry(request.port, "/" + query.folderPart);
  if (!folder) return kMcRefused;
  if (!fs::is_directory(*folder, error)) return kMcNoEntry;

  const std::time_t now = std::time(nullptr);
  std::vector<McDirEntry> entries;
  // Added ahead of the sorted entries so that they come first, and only if the mask matches them:
  // "save*" leaves both out.
  mcAddSyntheticEntry(query.mask, now, entries, ".");
  mcAddSyntheticEntry(query.mask, now, entries, "..");
  for (const fs::directory_entry& entry : sortedEntries(*folder)) {
    const std::string name = entry.path().filename().string();
    if (mcIsInternalName(name) || !mcWildcardMatch(query.mask, name)) continue;
    entries.push_back(entryFor(entry, name, now));
  }

  // The two dot entries count towards the maximum: with mask "*", five visible files and a maximum
  // of 4, the guest gets ".", ".." and the first two files. A maximum below 1 gives 0.
  const size_t count = std::min<size_t>(entries.size(), request.maximum < 1 ? 0 : request.maximum);
  // Without a table address the count is still returned, but nothing is copied.
  if (count == 0 || request.table == 0) return static_cast<int32_t>(count);
  const uint32_t bytes = static_cast<uint32_t>(count * sizeof(McDirEntry));
  uint8_t* table = ps2_stubs::guestBytes(rdram, request.table, bytes);
  if (table == nullptr) return kMcRefused;
  std::memcpy(table, entries.data(), bytes);
  return static_cast<int32_t>(count);
}

}  // namespace

// Upper and lower case differ here, unlike in the sort order. The whole name must match, not just
// a part of it.
bool mcWildcardMatch(const std::string& mask, const std::string& name) {
  size_t i = 0;
  size_t j = 0;
  std::optional<size_t> star;
  size_t starStart = 0;
  while (i < name.size()) {
    if (j < mask.size() && (mask[j] == '?' || mask[j] == name[i])) {
      ++i;
      ++j;
    } else if (j < mask.size() && mask[j] == '*') {
      star = j;
      starStart = i;
      ++j;
    } else if (star) {
      // On a mismatch the latest star takes in one more character and matching restarts just after
      // it. With "a*c" and "abcc", the star first covers "b", then "bc", and the final "c"
      // matches.
      i = ++starStart;
      j = *star + 1;
    } else {
      return false;
    }
  }
  while (j < mask.size() && mask[j] == '*') ++j;
  return j == mask.size();
}

McDateTime mcToDateTime(std::time_t seconds) {
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return {};
  McDateTime date;
  date.second = static_cast<uint8_t>(local.tm_sec);
  date.minute = static_cast<uint8_t>(local.tm_min);
  date.hour = static_cast<uint8_t>(local.tm_hour);
  date.day = static_cast<uint8_t>(local.tm_mday);
  // localtime_r counts months from 0 and years from 1900, so January 2024 arrives as 0 and 124 and
  // is stored as 1 and 2024.
  date.month = static_cast<uint8_t>(local.tm_mon + 1);
  date.year = static_cast<uint16_t>(local.tm_year + 1900);
  return date;
}

void mcAddSyntheticEntry(const std::string& mask, std::time_t now, std::vector<McDirEntry>& entries,
                         const std::string& name) {
  if (mcWildcardMatch(mask, name)) entries.push_back(entryNamed(name, now, 0, kMcFolderAttributes));
}

// Names that differ only in ASCII case compare as equal, so the sort does not fix their order
// among themselves.
bool mcDirEntryLess(const fs::directory_entry& left, const fs::directory_entry& right) {
  return toLowerAscii(left.path().filename().string()) < toLowerAscii(right.path().filename().string());
}

namespace ps2_stubs {

void sceMcGetDir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // The name is copied out of guest memory before the command runs. Argument 3 is not used; the
  // maximum and the table address are arguments 4 and 5.
  const ListingRequest request{argS32(ctx, 0), argS32(ctx, 1),
                               readGuestCString(rdram, runtime, argU32(ctx, 2), kMaxNameLength), argS32(ctx, 4),
                               argU32(ctx, 5)};
  mcRunCommand(kGetDirCommand, [&](McStore& store) { return listCard(rdram, store, request); });
  setResultS32(ctx, 0);
}

}  // namespace ps2_stubs
