/*
 * Owns the single card store and the operations on it as a whole: dropping open files, resetting,
 * and reporting to the host. The discards and the reset rely on the caller's lock, while the
 * snapshot and the write query lock the mutex themselves. As that mutex is not recursive, neither
 * of these two may be called with it held.
 */
#include "persist/card_store.h"

#include <algorithm>
#include <string>

#include "persist/card_paths.h"
#include "persist/card_writes.h"
#include "persist/memory_card.h"

namespace {

template <typename Selects>
void discardFiles(Selects selects) {
  auto& files = mcStore().openFiles;
  for (auto it = files.begin(); it != files.end();) {
    if (!selects(it->second)) {
      ++it;
      continue;
    }
    McOpenFile& entry = it->second;
    // The stream is closed before its temporary file is removed, so no buffered bytes are written
    // after the removal.
    entry.file.reset();
    if (entry.atomicWrite && !entry.tempPath.empty()) mcRemoveQuietly(entry.tempPath);
    it = files.erase(it);
  }
}

}  // namespace

McStore& mcStore() {
  static McStore store;
  return store;
}

void mcDiscardAllFiles() {
  discardFiles([](const McOpenFile&) { return true; });
}

void mcDiscardPortFiles(int port) {
  discardFiles([port](const McOpenFile& entry) { return entry.port == port; });
}

void mcResetStore(bool keepFormatted) {
  McStore& store = mcStore();
  mcDiscardAllFiles();
  store.nextFd = 1;
  store.lastCmd = 0;
  store.lastResult = 0;
  store.resultPending = false;
  // Each port returns to "/". The last backup stamp is not reset, so later backup stamps still
  // rise.
  for (McPortState& port : store.ports) port = McPortState{std::string(1, '/'), keepFormatted ? port.formatted : true};
}

McStatusSnapshot mcStatusSnapshot() {
  McStore& store = mcStore();
  std::lock_guard lock(store.mutex);
  McStatusSnapshot snapshot;
  snapshot.nextFd = store.nextFd;
  snapshot.lastCmd = store.lastCmd;
  snapshot.lastResult = store.lastResult;
  snapshot.cvCursor = store.cvCursor;
  for (int port = 0; port < 2; ++port) {
    snapshot.ports[port] = {port, store.ports[port].currentDir, store.ports[port].formatted, mcCardRoot(port)};
  }
  for (const auto& [handle, entry] : store.openFiles) {
    snapshot.openFiles.push_back({static_cast<int32_t>(handle), entry.port, entry.hostPath});
  }
  // The table is unordered; sorting by handle gives a steady list.
  std::sort(snapshot.openFiles.begin(), snapshot.openFiles.end(),
            [](const McOpenFileStatus& a, const McOpenFileStatus& b) { return a.handle < b.handle; });
  return snapshot;
}

bool mcIsWriteActive() {
  McStore& store = mcStore();
  std::lock_guard lock(store.mutex);
  return std::any_of(store.openFiles.begin(), store.openFiles.end(), [](const auto& item) {
    // Opening for read and write (mode 3) counts as a write.
    return item.second.atomicWrite || (item.second.mode & kMcOpenWrite) != 0;
  });
}
