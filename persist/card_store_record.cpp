// The card store inside a save state. A restored write goes on in a copy of
// its temporary file and is committed when the guest closes it; loading never
// commits, backs up or replaces a card file.

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/state_reader.h"
#include "common/state_writer.h"
#include "persist/card_paths.h"
#include "persist/card_store.h"
#include "persist/card_writes.h"
#include "persist/memory_card.h"

namespace fs = std::filesystem;

namespace {

// Version written by mcSaveState. Loading takes version 1 as well, whose file entries end after
// the position.
constexpr uint32_t kRecordVersion = 2;
constexpr size_t kMaxCurrentDirLength = 1024;
constexpr size_t kMaxPathLength = 4096;
// The furthest position reopenEach seeks to, 2^31 - 1.
constexpr int64_t kMaxRestoredPosition = 0x7FFFFFFF;

// One open file as the record describes it, kept apart from McOpenFile so that the whole record
// can be checked before any file is opened.
struct SavedFile {
  uint32_t handle = 0;
  int32_t port = 0;
  int32_t mode = 0;
  std::string hostPath;
  int64_t position = 0;
  bool atomicWrite = false;
  bool commitOnClose = false;
  std::string tempPath;
};

// The parsed record, filled completely before the live store is changed.
struct SavedStore {
  int32_t nextFd = 1;
  int32_t lastCmd = 0;
  bool resultPending = false;
  int32_t lastResult = 0;
  int32_t cvCursor = 0;
  McPortState ports[2];
  std::vector<SavedFile> files;
};

using OpenFileTable = std::unordered_map<uint32_t, McOpenFile>;

// ftello answers -1 on failure. That becomes 0, because readFile rejects a record with a negative
// position.
int64_t positionOf(std::FILE* file) {
  const off_t position = file == nullptr ? 0 : ftello(file);
  return position > 0 ? position : 0;
}

// The order of the reads must match the order of the writes in mcSaveState.
bool readFile(StateReader& reader, uint32_t version, SavedFile& file) {
  if (!reader.readU32(file.handle) || !reader.readI32(file.port) || !reader.readI32(file.mode) ||
      !reader.readText(file.hostPath, kMaxPathLength) || !reader.readValue(file.position) || file.position < 0) {
    return false;
  }
  // A version 1 entry keeps the defaults for the write fields, so reopen opens its card file
  // directly.
  if (version < 2) return true;
  return reader.readBool(file.atomicWrite) && reader.readBool(file.commitOnClose) &&
         reader.readText(file.tempPath, kMaxPathLength);
}

bool readStore(StateReader& reader, SavedStore& saved) {
  uint32_t version = 0;
  if (!reader.readU32(version) || (version != 1 && version != 2)) return false;
  if (!reader.readI32(saved.nextFd) || !reader.readI32(saved.lastCmd) || !reader.readBool(saved.resultPending) ||
      !reader.readI32(saved.lastResult) || !reader.readI32(saved.cvCursor)) {
    return false;
  }
  for (McPortState& port : saved.ports) {
    if (!reader.readText(port.currentDir, kMaxCurrentDirLength) || !reader.readBool(port.formatted)) return false;
  }
  uint32_t count = 0;
  // The limit goes in with the read, ahead of the resize that allocates the list.
  if (!reader.readCount(count, kMcMaxOpenFiles)) return false;
  saved.files.resize(count);
  for (SavedFile& file : saved.files) {
    if (!readFile(reader, version, file)) return false;
  }
  return true;
}

// Every file lies in its own port's card, and no handle comes twice.
bool filesBelongToTheirCards(const SavedStore& saved) {
  std::unordered_set<uint32_t> handles;
  for (const SavedFile& file : saved.files) {
    if (file.port != 0 && file.port != 1) return false;
    // A repeated handle would make two entries share one slot of the table, the later overwriting
    // the earlier.
    if (!handles.insert(file.handle).second) return false;
    // The paths come from the record, so they are measured against the card folders in use now. A
    // state whose open files lie in some other folder is refused.
    if (!mcIsInsideCard(file.port, file.hostPath)) return false;
    if (!file.tempPath.empty() && !mcIsInsideCard(file.port, file.tempPath)) return false;
  }
  return true;
}

// Links are not followed: a link at the name does not count as a regular file.
bool isRegularFile(const std::string& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::regular;
}

// A restored write goes on in a temporary file of this process: the saved
// one may be another process's, which is never written, renamed or removed
// here. It starts as a copy of the saved temporary file, or of the card file
// when that is gone.
std::FILE* reopenWrite(const SavedFile& file, McOpenFile& entry) {
  platform::HeldTemporaryFile temporary = mcCreateTempFile(file.hostPath);
  if (!temporary) return nullptr;
  const std::string& source = isRegularFile(file.tempPath) ? file.tempPath : file.hostPath;
  // When neither the saved temporary file nor the card file exists, there is nothing to copy and
  // the write goes on without a seed.
  if (mcPathExists(source)) mcSeedTempFile(source, temporary.path());
  // "r+b" keeps the bytes just copied in; a "w" mode would empty the file.
  std::FILE* stream = mcOpenHostFile(temporary.path(), "r+b");
  if (stream == nullptr) {
    mcRemoveQuietly(temporary.path());
    return nullptr;
  }
  // The path is taken before the hold is moved away. Until here the entry has no temporary path,
  // so after an earlier failure there is nothing left for dropTemporaries to remove.
  entry.tempPath = temporary.path();
  // The hold passes to the entry, so that it lasts beyond this function for as long as the write
  // is open.
  entry.temporaryHold = std::move(temporary);
  return stream;
}

std::FILE* reopen(const SavedFile& file, McOpenFile& entry) {
  if (file.atomicWrite && !file.tempPath.empty()) return reopenWrite(file, entry);
  // Without a temporary path the card file itself is opened. "r+b" neither creates nor empties it,
  // so a missing file makes the load fail.
  const bool writable = file.atomicWrite || (file.mode & kMcOpenWrite) != 0;
  return mcOpenHostFile(file.hostPath, writable ? "r+b" : "rb");
}

// Temporary files made for a load that does not go through.
void dropTemporaries(OpenFileTable& table) {
  for (auto& [handle, entry] : table) {
    entry.file.reset();
    // Unlike replaceLiveFiles, this does not ask for atomicWrite: reopenEach sets that flag only
    // after the seek, so an entry whose seek failed has a temporary file but not yet the flag.
    if (!entry.tempPath.empty()) mcRemoveQuietly(entry.tempPath);
  }
  table.clear();
}

bool reopenEach(const SavedStore& saved, OpenFileTable& table) {
  for (const SavedFile& file : saved.files) {
    // The entry joins the table before its file is opened, so that a failure at any later step
    // leaves it where dropTemporaries finds it.
    McOpenFile& entry = table[file.handle];
    entry.file.reset(reopen(file, entry));
    if (!entry.file) return false;
    // Position 0 needs no seek, as a newly opened stream starts there.
    if (file.position >= 1 && file.position <= kMaxRestoredPosition &&
        fseeko(entry.file.get(), static_cast<off_t>(file.position), SEEK_SET) != 0) {
      return false;
    }
    entry.port = file.port;
    entry.mode = file.mode;
    entry.hostPath = file.hostPath;
    entry.atomicWrite = file.atomicWrite;
    entry.commitOnClose = file.commitOnClose;
  }
  return true;
}

// All files or none: one that cannot be reopened undoes those before it.
bool reopenAll(const SavedStore& saved, OpenFileTable& table) {
  if (reopenEach(saved, table)) return true;
  dropTemporaries(table);
  return false;
}

// The live writes end without a commit; their temporary files are this
// process's own, and a restored write that continues one has its copy.
void replaceLiveFiles(McStore& store, OpenFileTable& restored) {
  for (auto& [handle, entry] : store.openFiles) {
    entry.file.reset();
    if (entry.atomicWrite && !entry.tempPath.empty()) mcRemoveQuietly(entry.tempPath);
  }
  store.openFiles = std::move(restored);
}

}  // namespace

// The lock is held throughout, so the record shows one moment of the store. It holds the paths and
// positions of open files, not their contents, and its order is the one readStore expects.
void mcSaveState(std::vector<uint8_t>& out) {
  McStore& store = mcStore();
  std::lock_guard lock(store.mutex);
  StateWriter writer(out);
  writer.writeValue(kRecordVersion);
  writer.writeValue(store.nextFd);
  writer.writeValue(store.lastCmd);
  writer.writeBool(store.resultPending);
  writer.writeValue(store.lastResult);
  writer.writeValue(store.cvCursor);
  for (const McPortState& port : store.ports) {
    writer.writeText(port.currentDir);
    writer.writeBool(port.formatted);
  }
  writer.writeCount(store.openFiles.size());
  for (const auto& [handle, entry] : store.openFiles) {
    writer.writeValue(handle);
    writer.writeValue(entry.port);
    writer.writeValue(entry.mode);
    writer.writeText(entry.hostPath.string());
    writer.writeValue(positionOf(entry.file.get()));
    writer.writeBool(entry.atomicWrite);
    writer.writeBool(entry.commitOnClose);
    writer.writeText(entry.tempPath.string());
  }
}

// Parses, checks and reopens everything first and replaces the live files last, so a record
// refused on the way leaves the guest's open files as they were. The offset moves past the record
// only on success.
bool mcLoadState(const uint8_t* data, size_t size, size_t& offset) {
  StateReader reader(data, size, offset);
  SavedStore saved;
  if (!readStore(reader, saved) || !filesBelongToTheirCards(saved)) return false;
  OpenFileTable restored;
  // This must come before replaceLiveFiles: a restored write may copy from the temporary file of a
  // live one, which replaceLiveFiles removes.
  if (!reopenAll(saved, restored)) return false;

  McStore& store = mcStore();
  std::lock_guard lock(store.mutex);
  replaceLiveFiles(store, restored);
  for (int port = 0; port < 2; ++port) store.ports[port] = saved.ports[port];
  // The handle counter starts at 1, so a saved 0 or negative value is raised to 1.
  store.nextFd = saved.nextFd < 1 ? 1 : saved.nextFd;
  store.lastCmd = saved.lastCmd;
  store.resultPending = saved.resultPending;
  store.lastResult = saved.lastResult;
  store.cvCursor = saved.cvCursor;
  offset = reader.position;
  return true;
}
