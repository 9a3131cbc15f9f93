#include "persist/card_writes.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxTemporaryNumber = 1023;

bool isTemporaryOfOpenWrite(const fs::path& candidate) {
  const auto& files = mcStore().openFiles;
  return std::any_of(files.begin(), files.end(), [&](const auto& item) {
    return item.second.atomicWrite && item.second.tempPath == candidate;
  });
}

bool isRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

const char* writeModeFor(int32_t flags, bool keepsContents) {
  const bool readable = (flags & kMcOpenRead) != 0;
  if (!keepsContents) return readable ? "w+b" : "wb";
  if ((flags & kMcOpenAppend) != 0) return readable ? "a+b" : "ab";
  return "r+b";
}

// The temporary file goes away whatever happened; the card file is untouched.
int32_t dropTemporary(McOpenFile& entry, bool streamOk) {
  mcRemoveQuietly(entry.tempPath);
  entry.tempPath.clear();
  entry.atomicWrite = false;
  return streamOk ? 0 : kMcRefused;
}

}  // namespace

std::FILE* mcOpenHostFile(const fs::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool mcOpensForWrite(int32_t flags) {
  const int32_t access = flags & (kMcOpenRead | kMcOpenWrite);
  return access == kMcOpenWrite || access == (kMcOpenRead | kMcOpenWrite) ||
         (flags & (kMcOpenAppend | kMcOpenCreate | kMcOpenTruncate)) != 0;
}

fs::path mcUniqueTempPath(const fs::path& cardFile) {
  const fs::path first = cardFile.string() + ".ps2tmp";
  if (!isTemporaryOfOpenWrite(first)) return first;
  for (int number = 1; number <= kMaxTemporaryNumber; ++number) {
    const fs::path candidate = cardFile.string() + "." + std::to_string(number) + ".ps2tmp";
    if (!isTemporaryOfOpenWrite(candidate)) return candidate;
  }
  return first;
}

std::FILE* mcOpenForWrite(const fs::path& cardFile, int32_t flags, fs::path& tempPath, bool& commitOnClose) {
  const fs::path temporary = mcUniqueTempPath(cardFile);
  // A stale file at the temporary name is replaced, and a link left there
  // must not be written through.
  mcRemoveQuietly(temporary);
  const bool keepsContents = mcPathExists(cardFile) && (flags & kMcOpenTruncate) == 0;
  if (keepsContents) {
    std::error_code error;
    fs::copy_file(cardFile, temporary, fs::copy_options::overwrite_existing, error);
    if (error) {
      mcRemoveQuietly(temporary);
      return nullptr;
    }
  }
  std::FILE* stream = mcOpenHostFile(temporary, writeModeFor(flags, keepsContents));
  if (stream == nullptr) {
    mcRemoveQuietly(temporary);
    return nullptr;
  }
  tempPath = temporary;
  commitOnClose = !keepsContents;
  return stream;
}

int32_t mcCloseEntry(McOpenFile& entry) {
  if (!entry.atomicWrite) {
    if (!entry.file) return 0;
    return std::fclose(entry.file.release()) == 0 ? 0 : kMcRefused;
  }
  bool streamOk = true;
  if (entry.file) {
    const bool flushed = std::fflush(entry.file.get()) == 0;
    if (flushed) platform::syncFileToDisk(entry.file.get());
    const bool closed = std::fclose(entry.file.release()) == 0;
    streamOk = flushed && closed;
  }
  streamOk = streamOk && !entry.failed;
  if (!entry.commitOnClose || !streamOk) return dropTemporary(entry, streamOk);
  mcBackupFile(entry.port, entry.hostPath);
  if (!mcReplaceFile(entry.tempPath, entry.hostPath)) {
    std::fprintf(stderr, "[MC] Error: atomic replace failed for '%s'\n", entry.hostPath.c_str());
    return dropTemporary(entry, false);
  }
  entry.tempPath.clear();
  entry.atomicWrite = false;
  entry.commitOnClose = false;
  return 0;
}

bool mcReplaceFile(const fs::path& from, const fs::path& to) { return platform::moveFileDurably(from, to); }

int32_t mcRenameFile(int port, const fs::path& from, const fs::path& to) {
  if (!mcPathExists(from) || !mcPathExists(to.parent_path())) return kMcNoEntry;
  const fs::path source = from.lexically_normal();
  const fs::path target = to.lexically_normal();
  if (source == target) return 0;
  std::error_code error;
  if (mcPathExists(target) && !fs::equivalent(source, target, error)) {
    if (!isRegularFile(source) || !isRegularFile(target)) return kMcRefused;
    mcBackupFile(port, target);
    return mcReplaceFile(source, target) ? 0 : kMcRefused;
  }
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
