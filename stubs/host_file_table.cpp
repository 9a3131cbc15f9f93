/*
 * Keeps host streams under guest handles and moves that table in and out of save states. Saving
 * writes the handle, path, mode and position of each stream under the table lock. Restoring reads
 * the whole record first, then opens the files into private maps, and swaps these into the shared
 * table once everything has succeeded. The guest-facing flush finds its stream through the same
 * table, while the ioctl stub does not touch the table at all.
 */
#include "stubs/host_file_table.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/host_paths.h"
#include "common/state_reader.h"
#include "common/state_writer.h"
#include "kernel/r5900_context.h"
#include "platform/platform.h"
#include "runtime/calling_convention.h"
#include "runtime/guest_access.h"
#include "stubs/ps2_stubs.h"

namespace ps2_stubs {

namespace {

constexpr uint32_t kRecordVersion = 1;
constexpr size_t kMaxEntries = 4096;
constexpr size_t kMaxPathLength = 4096;
constexpr size_t kMaxModeLength = 64;
// The largest position that fits a 32-bit long, the type fseek takes on some platforms.
constexpr int64_t kMaxRestoredPosition = 0x7FFFFFFF;
constexpr uint32_t kIoctlClearWord = 1;

struct SavedEntry {
  uint32_t handle = 0;
  std::string path;
  std::string mode;
  int64_t position = 0;
};

struct SavedTable {
  uint32_t nextHandle = 1;
  std::vector<SavedEntry> entries;
};

// The field order must match the one saveHostFileTable writes. A negative position makes the entry
// invalid.
bool readEntry(StateReader& reader, SavedEntry& entry) {
  return reader.readU32(entry.handle) && reader.readText(entry.path, kMaxPathLength) &&
         reader.readText(entry.mode, kMaxModeLength) && reader.readValue(entry.position) && entry.position >= 0;
}

bool readTable(StateReader& reader, SavedTable& table) {
  uint32_t version = 0;
  uint32_t count = 0;
  if (!reader.readU32(version) || !reader.readU32(table.nextHandle) || !reader.readU32(count)) return false;
  // The count is checked before the resize, so a damaged record cannot ask for a huge allocation.
  if (version != kRecordVersion || count > kMaxEntries) return false;
  table.entries.resize(count);
  for (SavedEntry& entry : table.entries) {
    if (!readEntry(reader, entry)) return false;
  }
  return true;
}

// Reopens without losing content. A file saved with mode "wb" is tried as "r+b" first, because
// "w+b" would empty it; "w+b" is the fallback when that open fails, for example because the file
// is gone. The saved path must still resolve inside the host root.
std::FILE* reopen(const SavedEntry& entry) {
  if (entry.path.empty()) return nullptr;
  const std::optional<std::filesystem::path> path = savedHostPathInsideRoot(runtimeIoPaths().hostRoot, entry.path);
  if (!path) return nullptr;
  const bool writable = entry.mode.find_first_of("wa+") != std::string::npos;
  if (!writable) return platform::openRegularFile(*path, "rb");
  std::FILE* file = platform::openRegularFile(*path, "r+b");
  return file != nullptr ? file : platform::openRegularFile(*path, "w+b");
}

bool openEntry(const SavedEntry& entry, HostFileStreams& streams, HostFileInfos& infos) {
  std::FILE* file = reopen(entry);
  if (file == nullptr) return false;
  // A position of 0 needs no seek, since a freshly opened stream already stands there.
  if (entry.position >= 1 && entry.position <= kMaxRestoredPosition &&
      std::fseek(file, static_cast<long>(entry.position), SEEK_SET) != 0) {
    std::fclose(file);
    return false;
  }
  // A handle saved twice cannot come from a real table.
  if (!streams.emplace(entry.handle, file).second) {
    // This stream never entered the map, so the caller's closeAll would not reach it and it must
    // be closed here.
    std::fclose(file);
    return false;
  }
  infos[entry.handle] = HostFileInfo{entry.path, entry.mode};
  return true;
}

// ftell returns -1 on failure. That is saved as 0, because readEntry rejects negative positions.
int64_t positionOf(std::FILE* file) {
  const long position = std::ftell(file);
  return position > 0 ? position : 0;
}

}  // namespace

HostFileTable::~HostFileTable() { closeAll(streams, infos); }

std::FILE* HostFileTable::lookup(uint32_t handle) {
  if (handle == 0) return nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  const auto found = streams.find(handle);
  return found == streams.end() ? nullptr : found->second;
}

// Takes no lock itself, so restoreHostFileTable can use it on its private maps and, with the mutex
// held, on the shared ones.
void HostFileTable::closeAll(HostFileStreams& streams, HostFileInfos& infos) {
  for (auto& [handle, file] : streams) {
    if (file != nullptr) std::fclose(file);
  }
  streams.clear();
  infos.clear();
}

HostFileTable& hostFileTable() {
  static HostFileTable table;
  return table;
}

void fflush(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const uint32_t handle = argU32(ctx, 0);
  // Handle 0 stands for a null stream, which in C flushes every open output stream of the process.
  if (handle == 0) {
    setResultS32(ctx, std::fflush(nullptr) == 0 ? 0 : -1);
    return;
  }
  std::FILE* file = hostFileTable().lookup(handle);
  if (file == nullptr) {
    std::fprintf(stderr, "fflush error: Invalid file handle 0x%x\n", handle);
    setResultS32(ctx, -1);
    return;
  }
  setResultS32(ctx, std::fflush(file) == 0 ? 0 : -1);
}

void fileIoctlStub(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t address = argU32(ctx, 2);
  // Other requests, and a null address, are answered with success and change nothing. The one
  // handled request zeroes a 32-bit guest word.
  if (argU32(ctx, 1) != kIoctlClearWord || address == 0) {
    setResultS32(ctx, 0);
    return;
  }
  uint8_t* host = guestBytes(rdram, address, 4);
  if (host == nullptr) {
    setResultS32(ctx, -1);
    return;
  }
  std::memset(host, 0, 4);
  setResultS32(ctx, 0);
}

void saveHostFileTable(std::vector<uint8_t>& out) {
  StateWriter writer(out);
  writer.writeValue(kRecordVersion);
  HostFileTable& table = hostFileTable();
  // Held to the end, so the count written below matches the entries that follow it.
  std::lock_guard<std::mutex> lock(table.mutex);
  writer.writeValue(table.nextHandle);
  writer.writeCount(table.streams.size());
  for (const auto& [handle, file] : table.streams) {
    const auto info = table.infos.find(handle);
    writer.writeValue(handle);
    writer.writeText(info == table.infos.end() ? std::string() : info->second.path);
    writer.writeText(info == table.infos.end() ? std::string() : info->second.mode);
    writer.writeValue(file == nullptr ? int64_t{0} : positionOf(file));
  }
}

// Works as all or nothing: on failure the streams opened so far are closed, and both the live
// table and the caller's offset stay as they were.
bool restoreHostFileTable(const uint8_t* data, size_t size, size_t& offset) {
  StateReader reader(data, size, offset);
  SavedTable saved;
  if (!readTable(reader, saved)) return false;
  HostFileStreams streams;
  HostFileInfos infos;
  for (const SavedEntry& entry : saved.entries) {
    if (!openEntry(entry, streams, infos)) {
      HostFileTable::closeAll(streams, infos);
      return false;
    }
  }
  HostFileTable& table = hostFileTable();
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    HostFileTable::closeAll(table.streams, table.infos);
    table.streams = std::move(streams);
    table.infos = std::move(infos);
    // Handle 0 means "no file" to lookup, so it must not become the next handle.
    table.nextHandle = saved.nextHandle == 0 ? 1 : saved.nextHandle;
  }
  offset = reader.position;
  return true;
}

}  // namespace ps2_stubs
