// Backups of card files: a copy of each version a write or a rename is about
// to replace, in the card's ".backups" folder under the file's own folder
// path, named after the file with a local-time stamp; the five newest stay.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>
#include <vector>

#include "common/host_paths.h"
#include "persist/card_paths.h"
#include "persist/card_writes.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kBackupsKept = 5;
constexpr int kStampCandidates = 1000;
constexpr size_t kStampLength = 19;
// "." + stamp + ".bak"
constexpr size_t kBackupNameExtra = 1 + kStampLength + 4;

bool hasContents(const fs::path& file) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return false;
  const uintmax_t size = fs::file_size(file, error);
  return !error && size != 0;
}

uint64_t wallClockMilliseconds() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::string stampText(uint64_t milliseconds) {
  const auto seconds = static_cast<std::time_t>(milliseconds / 1000);
  const auto rest = static_cast<unsigned>(milliseconds % 1000);
  char text[64];
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) {
    std::snprintf(text, sizeof(text), "00000000_000000_%03u", rest);
  } else {
    std::snprintf(text, sizeof(text), "%04d%02d%02d_%02d%02d%02d_%03u", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, rest);
  }
  return text;
}

// A link left at a name counts as taken, so that nothing is written through it.
bool isFreeName(const fs::path& candidate) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(candidate, error);
  return status.type() == fs::file_type::not_found;
}

fs::path chooseBackupPath(const fs::path& folder, const std::string& name) {
  uint64_t milliseconds = std::max(wallClockMilliseconds(), mcStore().lastBackupStampMs + 1);
  fs::path candidate;
  for (int attempt = 0; attempt < kStampCandidates; ++attempt, ++milliseconds) {
    candidate = folder / (name + "." + stampText(milliseconds) + ".bak");
    if (isFreeName(candidate)) {
      mcStore().lastBackupStampMs = milliseconds;
      return candidate;
    }
  }
  mcStore().lastBackupStampMs = milliseconds;
  return candidate;
}

bool isStamp(std::string_view stamp) {
  for (size_t i = 0; i < stamp.size(); ++i) {
    const bool separator = i == 8 || i == 15;
    if (separator ? stamp[i] != '_' : (stamp[i] < '0' || stamp[i] > '9')) return false;
  }
  return true;
}

bool isBackupOf(const std::string& entry, const std::string& name) {
  return entry.size() == name.size() + kBackupNameExtra && entry.starts_with(name + ".") && entry.ends_with(".bak") &&
         isStamp(std::string_view(entry).substr(name.size() + 1, kStampLength));
}

void pruneBackups(const fs::path& folder, const std::string& name) {
  std::error_code error;
  fs::directory_iterator listing(folder, error);
  if (error) return;
  std::vector<fs::path> backups;
  for (const fs::directory_entry& entry : listing) {
    std::error_code typeError;
    if (entry.is_regular_file(typeError) && isBackupOf(entry.path().filename().string(), name)) {
      backups.push_back(entry.path());
    }
  }
  if (backups.size() <= kBackupsKept) return;
  // Stamps sort by time, fall-back stamps first.
  std::sort(backups.begin(), backups.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  for (size_t i = 0; i + kBackupsKept < backups.size(); ++i) {
    std::error_code removeError;
    if (!fs::remove(backups[i], removeError) && removeError) {
      std::fprintf(stderr, "[MC] Warning: failed to prune old backup '%s': %s\n", backups[i].c_str(),
                   removeError.message().c_str());
    }
  }
}

// The copy never waits on what the card file's name holds by the time it is
// opened, and a copy that fails half way is removed.
bool copyIntoNewFile(const fs::path& source, const fs::path& copy, platform::FileOpenFailure& failure) {
  std::FILE* target = mcOpenHostFile(copy, "wbx", &failure);
  if (target == nullptr) return false;
  const bool copied = platform::copyRegularFile(source, target, &failure);
  const bool closed = std::fclose(target) == 0;
  if (copied && closed) return true;
  if (copied) failure.reason = std::strerror(EIO);
  mcRemoveQuietly(copy);
  return false;
}

}  // namespace

void mcBackupFile(int port, const fs::path& cardFile) {
  if (!hasContents(cardFile) || !mcIsInsideCard(port, cardFile)) return;
  const fs::path card = normalizeHostPath(mcCardRoot(port));
  const fs::path relative = normalizeHostPath(cardFile).lexically_relative(card);
  const std::string name = relative.filename().string();
  if (name.empty()) return;
  fs::path folder = card / ".backups";
  if (!relative.parent_path().empty() && relative.parent_path() != ".") folder /= relative.parent_path();
  folder = folder.lexically_normal();
  // A ".backups" link must not carry copies out of the card.
  if (!mcIsInsideCard(port, folder)) return;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "[MC] Warning: failed to create backup dir '%s': %s\n", folder.c_str(),
                 error.message().c_str());
    return;
  }
  const fs::path backup = chooseBackupPath(folder, name);
  mcRemoveQuietly(backup);
  platform::FileOpenFailure failure;
  if (!copyIntoNewFile(cardFile, backup, failure)) {
    std::fprintf(stderr, "[MC] Warning: failed to back up '%s' to '%s': %s\n", cardFile.c_str(), backup.c_str(),
                 failure.reason.c_str());
    return;
  }
  pruneBackups(folder, name);
}
