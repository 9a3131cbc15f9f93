/*
 * A write passes through here in two halves that share one McOpenFile entry. mcOpenForWrite
 * creates a temporary file, seeds it when the old contents are kept, and leaves its path, its hold
 * and commitOnClose in the entry. mcCloseEntry reads that state back and either drops the
 * temporary or, under the card folder's lock, backs up and replaces the card file. Renames onto an
 * existing file use the same lock, checks, backup and replace.
 */
#include "persist/card_writes.h"

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/capped_lines.h"
#include "persist/memory_card.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMaxTemporaryNumber = 1023;

bool isRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The stream is opened on the temporary file, which already holds the copied contents when
// keepsContents is true. A "w" mode would empty that copy, so even a write-only open gets "r+b"
// then.
const char* writeModeFor(int32_t flags, bool keepsContents) {
  const bool readable = (flags & kMcOpenRead) != 0;
  if (!keepsContents) return readable ? "w+b" : "wb";
  if ((flags & kMcOpenAppend) != 0) return readable ? "a+b" : "ab";
  return "r+b";
}

// The temporary file goes away whatever happened; the card file is untouched.
int32_t dropTemporary(McOpenFile& entry, bool streamOk) {
  mcRemoveQuietly(entry.tempPath);
  entry.temporaryHold.release();
  entry.tempPath.clear();
  entry.atomicWrite = false;
  // An entry with nothing to commit arrives with streamOk true, so closing it reports 0 although
  // its temporary is discarded.
  return streamOk ? 0 : kMcRefused;
}

// A guest that retries a refused file must not flood the log.
constexpr uint32_t kOversizeReportLimit = 32;

}  // namespace

std::FILE* mcOpenHostFile(const fs::path& path, const char* mode, platform::FileOpenFailure* failure) {
  return platform::openRegularFile(path, mode, failure);
}

// Create, append or truncate is enough without the write bit: read plus create counts as a write.
bool mcOpensForWrite(int32_t flags) {
  const int32_t access = flags & (kMcOpenRead | kMcOpenWrite);
  return access == kMcOpenWrite || access == (kMcOpenRead | kMcOpenWrite) ||
         (flags & (kMcOpenAppend | kMcOpenCreate | kMcOpenTruncate)) != 0;
}

platform::HeldTemporaryFile mcCreateTempFile(const fs::path& cardFile) {
  for (uint32_t number = 0; number <= kMaxTemporaryNumber; ++number) {
    platform::HeldTemporaryFile temporary =
        platform::HeldTemporaryFile::create(platform::processTemporaryPath(cardFile, number, kMcTemporarySuffix));
    // Only a name already taken moves on to the next number. Another error would meet the
    // following names too, so it ends the search with the empty result.
    if (temporary || errno != EEXIST) return temporary;
  }
  return {};
}

bool mcFitsOnCard(const fs::path& file) {
  std::error_code error;
  const uintmax_t size = fs::file_size(file, error);
  // A size that cannot be read counts as fitting, which lets the first write of a card file that
  // does not exist yet be committed.
  if (error || size <= kMcCardCapacityBytes) return true;
  static CappedLines reports(kOversizeReportLimit);
  if (reports.take()) {
    std::fprintf(stderr, "[MC] Error: refused '%s': %ju bytes, more than the %ju a card holds\n", file.c_str(),
                 size, static_cast<uintmax_t>(kMcCardCapacityBytes));
  }
  return false;
}

bool mcSeedTempFile(const fs::path& source, const fs::path& temporary, platform::FileOpenFailure* failure) {
  if (!mcFitsOnCard(source)) return false;
  std::FILE* target = mcOpenHostFile(temporary, "wb", failure);
  if (target == nullptr) return false;
  const bool copied = platform::copyRegularFile(source, target, failure);
  // fclose comes first in the condition so the stream is closed even after a failed copy. Its
  // result counts because buffered bytes may reach the disk only there.
  return std::fclose(target) == 0 && copied;
}

// Sets neither atomicWrite nor the entry's file. mcCloseEntry takes the commit path only with
// atomicWrite set, so that is left to the caller along with the returned stream.
std::FILE* mcOpenForWrite(const fs::path& cardFile, int32_t flags, McOpenFile& entry,
                          platform::FileOpenFailure* failure) {
  platform::HeldTemporaryFile temporary = mcCreateTempFile(cardFile);
  if (!temporary) return nullptr;
  const bool keepsContents = mcPathExists(cardFile) && (flags & kMcOpenTruncate) == 0;
  if (keepsContents && !mcSeedTempFile(cardFile, temporary.path(), failure)) {
    mcRemoveQuietly(temporary.path());
    return nullptr;
  }
  std::FILE* stream = mcOpenHostFile(temporary.path(), writeModeFor(flags, keepsContents));
  if (stream == nullptr) {
    mcRemoveQuietly(temporary.path());
    return nullptr;
  }
  // The path is copied before the hold is moved from, as the moved-from object need not still have
  // it.
  entry.tempPath = temporary.path();
  entry.temporaryHold = std::move(temporary);
  // Opening with truncate and closing at once commits an empty file. With kept contents, closing
  // discards the temporary unless commitOnClose has been set meanwhile.
  entry.commitOnClose = !keepsContents;
  return stream;
}

void mcNameRefusedEntry(const fs::path& host, const std::string& reason) {
  // Both naming functions share this set, so a path reported by one stays silent in the other.
  if (mcStore().refusedEntries.insert(host).second) {
    std::fprintf(stderr, "[MC] Error: cannot open '%s': %s\n", host.c_str(), reason.c_str());
  }
}

void mcNameUnreadableFile(const fs::path& host, const std::string& reason) {
  if (mcStore().refusedEntries.insert(host).second) {
    std::fprintf(stderr, "[MC] Error: cannot read '%s': %s; the card keeps it as it is\n", host.c_str(),
                 reason.c_str());
  }
}

bool mcKeepsUnreadableFile(const fs::path& host) {
  const std::optional<platform::FileOpenFailure> unreadable = platform::unreadableFile(host);
  if (!unreadable) return false;
  if (unreadable->notRegularFile) {
    mcNameRefusedEntry(host, unreadable->reason);
  } else {
    mcNameUnreadableFile(host, unreadable->reason);
  }
  return true;
}

int32_t mcCloseEntry(McOpenFile& entry) {
  if (!entry.atomicWrite) {
    if (!entry.file) return 0;
    return std::fclose(entry.file.release()) == 0 ? 0 : kMcRefused;
  }
  bool streamOk = true;
  if (entry.file) {
    // The flush hands the C library's buffer to the system before the sync, which could not cover
    // those bytes otherwise. The stream is closed even if the flush failed.
    const bool flushed = std::fflush(entry.file.get()) == 0;
    if (flushed) platform::syncFileToDisk(entry.file.get());
    const bool closed = std::fclose(entry.file.release()) == 0;
    streamOk = flushed && closed;
  }
  streamOk = streamOk && !entry.failed;
  if (!entry.commitOnClose || !streamOk) return dropTemporary(entry, streamOk);
  if (!mcFitsOnCard(entry.hostPath)) return dropTemporary(entry, false);
  // Another process writing this card waits until the backup and the replace
  // are both done, so each backup holds the version its replace ends.
  const platform::FolderLock cardLock(mcCardRoot(entry.port));
  // Checked under the lock, just before the replace, because the file may have changed since the
  // open.
  if (cardLock.held() && mcKeepsUnreadableFile(entry.hostPath)) return dropTemporary(entry, false);
  // Stays false when the lock was not obtained, so that case ends like a failed move: the
  // temporary is dropped and the write refused.
  bool replaced = false;
  if (cardLock.held()) {
    mcBackupFile(entry.port, entry.hostPath);
    replaced = mcReplaceFile(entry.tempPath, entry.hostPath);
  }
  if (!replaced) {
    std::fprintf(stderr, "[MC] Error: atomic replace failed for '%s'\n", entry.hostPath.c_str());
    return dropTemporary(entry, false);
  }
  // The move used up the temporary's name, so the entry forgets it. A second close then finds no
  // stream and returns 0.
  entry.temporaryHold.release();
  entry.tempPath.clear();
  entry.atomicWrite = false;
  entry.commitOnClose = false;
  return 0;
}

bool mcReplaceFile(const fs::path& from, const fs::path& to) {
  // What took the card file's place since it was opened (a FIFO, a device)
  // is left as it is.
  return platform::nonRegularFileReason(to).empty() && platform::moveFileDurably(from, to);
}

// Takes the store mutex itself instead of relying on the caller to hold it.
void mcRemoveTemporariesOfEndedProcesses() {
  std::lock_guard lock(mcStore().mutex);
  const auto anyCardFile = [](std::string_view) { return true; };
  for (const int port : {0, 1}) {
    const fs::path card = mcCardRoot(port);
    if (!mcIsFolder(card)) continue;
    // The walk below yields only what lies inside the card folder, so the folder itself is swept
    // here.
    platform::removeTemporariesOfEndedProcesses(card, kMcTemporarySuffix, anyCardFile);
    std::error_code error;
    for (fs::recursive_directory_iterator it(card, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
      // Linked folders are skipped, which keeps the sweep from deleting files outside the card.
      if (it->is_directory(error) && !it->is_symlink(error)) {
        platform::removeTemporariesOfEndedProcesses(it->path(), kMcTemporarySuffix, anyCardFile);
      }
    }
  }
}

int32_t mcRenameFile(int port, const fs::path& from, const fs::path& to) {
  if (!mcPathExists(from) || !mcPathExists(to.parent_path())) return kMcNoEntry;
  const fs::path source = from.lexically_normal();
  const fs::path target = to.lexically_normal();
  // Compared after normalizing, so "A/../B" and "B" in the same folder are one path and nothing is
  // touched.
  if (source == target) return 0;
  const platform::FolderLock cardLock(mcCardRoot(port));
  if (!cardLock.held()) return kMcRefused;
  std::error_code error;
  // Two names for one host file, such as hard links, go to the plain rename: there is no separate
  // file to back up.
  if (mcPathExists(target) && !fs::equivalent(source, target, error)) {
    // Only a regular file may replace a regular file; a folder on either side is refused.
    if (!isRegularFile(source) || !isRegularFile(target) || !mcFitsOnCard(target)) return kMcRefused;
    if (mcKeepsUnreadableFile(target)) return kMcRefused;
    mcBackupFile(port, target);
    return mcReplaceFile(source, target) ? 0 : kMcRefused;
  }
  // Reached for folders as well as files. A successful rename clears any error left by the
  // comparison above.
  fs::rename(source, target, error);
  return error ? kMcRefused : 0;
}

bool mcPathExists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

bool mcIsFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

void mcRemoveQuietly(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
}
