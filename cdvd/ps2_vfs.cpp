/*
 * Keeps the guest's open files behind descriptors and turns device paths into host files or memory
 * copies of ROM files. An open parses the path, picks a root by device, confines the result to
 * that root, opens the file, and only then takes the lock to enter it in the table. Reads, writes,
 * seeks and closes look up the descriptor under the same lock. Saving records path, flags and
 * position of the open files; loading reopens them from these and swaps in the new table once all
 * of it is restored.
 */
#include "cdvd/ps2_vfs.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <system_error>

#include "cdvd/rom0_files.h"
#include "common/host_paths.h"
#include "common/state_reader.h"
#include "iop/iop_path.h"

namespace fs = std::filesystem;
using zuno::iop::IopDevice;

namespace {

constexpr uint32_t kStateVersion = 1;
// Upper bounds for what a load accepts, checked before memory is set aside for the value in
// question.
constexpr uint32_t kMaxSavedEntries = 4096;
constexpr uint32_t kMaxDeviceName = 256;
constexpr uint32_t kMaxGuestPath = 4096;
constexpr int32_t kFirstDescriptor = 3;
// The last descriptor is never handed out, so the next one always fits.
constexpr int32_t kDescriptorLimit = std::numeric_limits<int32_t>::max();

bool hasWriteAccess(int32_t flags) { return (flags & kFioWrite) != 0; }

// The result points into `roots` and lives no longer than it does. Null means that the device has
// no host folder.
const fs::path* rootFor(IopDevice device, const VfsRoots& roots) {
  switch (device) {
    case IopDevice::host: return &roots.hostRoot;
    case IopDevice::cdrom: return &roots.cdRoot;
    case IopDevice::mc: return &roots.mcRoot;
    default: return nullptr;
  }
}

bool resolveParsed(const zuno::iop::IopPath& parsed, const VfsRoots& roots, fs::path& out,
                   PathLetterCase discLetterCase = PathLetterCase::exact) {
  out.clear();
  // A host drive path would reach any file of the host: only paths below
  // one of the three roots are served.
  const fs::path* root = rootFor(parsed.device, roots);
  // An empty root counts as not configured, and paths on that device are refused.
  if (root == nullptr || root->empty()) return false;
  // The root may hold links of its own; only links that lead out are refused.
  const PathLetterCase letterCase = parsed.device == IopDevice::cdrom ? discLetterCase : PathLetterCase::exact;
  std::optional<fs::path> contained = containedHostPath(*root, parsed.path, letterCase);
  if (!contained) return false;
  out = std::move(*contained);
  return true;
}

// The low two bits choose the access: 1 reads, 2 writes, 3 does both. Flags 0x0602 (write, create,
// truncate) give "wb". Flags 0x0203 (read, write, create) give "r+b", which fails on a missing
// file; PS2Vfs::open then makes a second attempt with "w+b".
const char* openMode(int32_t flags) {
  const int32_t access = flags & 3;
  const bool append = (flags & kFioAppend) != 0;
  const bool create = (flags & kFioCreate) != 0;
  const bool truncate = (flags & kFioTruncate) != 0;
  if (access == 3) {
    if (truncate) return "w+b";
    if (append) return "a+b";
    return "r+b";
  }
  if (access == 2) {
    if (append) return "ab";
    if (create || truncate) return "wb";
    // Without create, truncate or append the file must exist and keep its content: "wb" would
    // empty it, and both "wb" and "ab" would create a missing one.
    return "r+b";
  }
  return "rb";
}

// The open file gets its own copy of the bytes, so it stays usable when the registry is filled
// anew.
std::unique_ptr<IPS2OpenFile> openRomFile(const std::string& name, const RomFileRegistry& rom) {
  std::vector<uint8_t> bytes;
  if (!rom.lookup(name.data(), name.size(), bytes)) return nullptr;
  return std::make_unique<MemoryOpenFile>(std::move(bytes));
}

std::unique_ptr<IPS2OpenFile> openHostFile(const fs::path& path, const char* mode) {
  std::FILE* file = openGuestHostFile(path, mode);
  if (file == nullptr) return nullptr;
  return std::make_unique<HostOpenFile>(file);
}

struct SavedEntry {
  int32_t fd = 0;
  std::string device;
  std::string guestPath;
  int32_t flags = 0;
  int64_t position = 0;
};

bool readString(StateReader& reader, uint32_t maxLength, std::string& out) {
  uint32_t length = 0;
  // The length is held against the bytes that remain before the resize, so a length beyond the
  // data fails without a large allocation.
  if (!reader.readU32(length) || length > maxLength || length > reader.remaining()) return false;
  out.resize(length);
  return reader.readBytes(reinterpret_cast<uint8_t*>(out.data()), length);
}

bool readSavedEntry(StateReader& reader, SavedEntry& entry) {
  uint64_t position = 0;
  // The fields are read in the order in which saveState writes them; a change on one side needs
  // the same change on the other, and a new kStateVersion.
  if (!reader.readI32(entry.fd) || !readString(reader, kMaxDeviceName, entry.device) ||
      !readString(reader, kMaxGuestPath, entry.guestPath) || !reader.readI32(entry.flags) ||
      !reader.readU64(position)) {
    return false;
  }
  entry.position = static_cast<int64_t>(position);
  // The position is stored unsigned, so a value with the top bit set comes out negative here and
  // is refused.
  return entry.position >= 0;
}

std::unique_ptr<IPS2OpenFile> reopenSaved(const SavedEntry& saved, const zuno::iop::IopPath& parsed,
                                          const VfsRoots& roots, const RomFileRegistry& rom) {
  if (parsed.device == IopDevice::rom) return openRomFile(parsed.path, rom);
  fs::path hostPath;
  if (!resolveParsed(parsed, roots, hostPath)) return nullptr;
  // The mode that the saved flags would give is not used again, since "wb" would empty a file the
  // guest has already written to. "r+b" keeps the content; "w+b" follows only when that fails and
  // the create flag is set.
  if (!hasWriteAccess(saved.flags)) return openHostFile(hostPath, "rb");
  std::unique_ptr<IPS2OpenFile> file = openHostFile(hostPath, "r+b");
  if (!file && (saved.flags & kFioCreate) != 0) file = openHostFile(hostPath, "w+b");
  return file;
}

// Lowest byte first, whatever the byte order of the host: 0x0200 is stored as 00 02 00 00.
void appendU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void appendU64(std::vector<uint8_t>& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void appendString(std::vector<uint8_t>& out, const std::string& text) {
  appendU32(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

bool PS2Vfs::resolveHostPath(std::string_view guestPath, const VfsRoots& roots, fs::path& out,
                             PathLetterCase discLetterCase) {
  out.clear();
  const zuno::iop::IopPath parsed = zuno::iop::parseIopPath(guestPath);
  // ROM files come from the registry as bytes and have no host path to give.
  if (parsed.device == IopDevice::none || parsed.device == IopDevice::rom) return false;
  return resolveParsed(parsed, roots, out, discLetterCase);
}

int32_t PS2Vfs::open(std::string_view guestPath, int32_t openFlags, const VfsRoots& roots,
                     const RomFileRegistry& rom) {
  const zuno::iop::IopPath parsed = zuno::iop::parseIopPath(guestPath);
  if (parsed.device == IopDevice::none) return -1;
  std::unique_ptr<IPS2OpenFile> file;
  if (parsed.device == IopDevice::rom) {
    // ROM files can only be read: flags 0x0001 pass, while 0x0003 and 0x0201 are refused.
    if ((openFlags & 3) != kFioRead || (openFlags & (kFioCreate | kFioTruncate)) != 0) return -1;
    file = openRomFile(parsed.path, rom);
  } else {
    fs::path hostPath;
    if (!resolveParsed(parsed, roots, hostPath)) return -1;
    std::error_code error;
    const fs::file_status status = fs::status(hostPath, error);
    // A missing file is no error yet, as this call may be about to create it. Other status errors
    // end the open.
    if (error && error != std::errc::no_such_file_or_directory) return -1;
    const bool exists = !error && fs::exists(status);
    // The exclusive flag counts only together with create; both on an existing file refuse the
    // open before its content can be touched.
    const int32_t createExclusive = kFioCreate | kFioExclusive;
    if (exists && (openFlags & createExclusive) == createExclusive) return -1;
    file = openHostFile(hostPath, openMode(openFlags));
    const bool plainReadWriteCreate = (openFlags & 3) == 3 && (openFlags & kFioCreate) != 0 &&
                                      (openFlags & (kFioAppend | kFioTruncate)) == 0;
    // The `exists` test matters: "w+b" on a file that is there but could not be opened with "r+b"
    // might empty it.
    if (!file && !exists && plainReadWriteCreate) file = openHostFile(hostPath, "w+b");
  }
  if (!file) return -1;

  // The host file is opened before the lock is taken, so a slow open does not hold up calls on
  // other descriptors.
  std::lock_guard lock(mutex);
  const int32_t fd = std::max(nextFd, kFirstDescriptor);
  if (fd == kDescriptorLimit) return -1;
  // The counter only moves up here, and close does not give numbers back: after opening and
  // closing 3, the next open gets 4, and a stale 3 does not reach the new file.
  nextFd = fd + 1;
  entries.emplace(fd, VfsFileEntry{std::move(file), parsed.deviceName, std::string(guestPath), openFlags});
  return fd;
}

int32_t PS2Vfs::close(int32_t fd) {
  std::lock_guard lock(mutex);
  // Erasing the entry destroys its file object, which closes a host stream. A second close of the
  // same descriptor finds nothing and gives -1.
  return entries.erase(fd) == 0 ? -1 : 0;
}

int64_t PS2Vfs::read(int32_t fd, void* destination, uint64_t count) {
  // Held for the whole transfer, not just the lookup: a close on another thread cannot destroy the
  // file midway, and two calls cannot move its position at once.
  std::lock_guard lock(mutex);
  const auto found = entries.find(fd);
  return found == entries.end() ? -1 : found->second.file->read(destination, count);
}

int64_t PS2Vfs::write(int32_t fd, const void* source, uint64_t count) {
  std::lock_guard lock(mutex);
  const auto found = entries.find(fd);
  return found == entries.end() ? -1 : found->second.file->write(source, count);
}

int64_t PS2Vfs::seek(int32_t fd, int64_t offset, int whence) {
  std::lock_guard lock(mutex);
  const auto found = entries.find(fd);
  return found == entries.end() ? -1 : found->second.file->seek(offset, whence);
}

std::vector<VfsOpenFileInfo> PS2Vfs::listOpenFiles() {
  std::lock_guard lock(mutex);
  std::vector<VfsOpenFileInfo> rows;
  rows.reserve(entries.size());
  // The rows are copies, usable after the lock is gone, in the hash map's order, which is not
  // sorted.
  for (const auto& [fd, entry] : entries) rows.push_back({fd, entry.device, entry.guestPath});
  return rows;
}

bool PS2Vfs::hasWritableFileOpen() {
  std::lock_guard lock(mutex);
  for (const auto& [fd, entry] : entries) {
    // Goes by the flags given at open, whether or not anything has been written since.
    if (hasWriteAccess(entry.openFlags)) return true;
  }
  return false;
}

void PS2Vfs::saveState(std::vector<uint8_t>& out) {
  appendU32(out, kStateVersion);
  std::lock_guard lock(mutex);
  appendU32(out, static_cast<uint32_t>(nextFd));
  appendU32(out, static_cast<uint32_t>(entries.size()));
  // By descriptor, so that the same table always saves the same bytes.
  std::vector<const std::pair<const int32_t, VfsFileEntry>*> ordered;
  ordered.reserve(entries.size());
  // These pointers lead into the table itself and hold only because the lock is kept until the
  // last entry is written.
  for (const auto& slot : entries) ordered.push_back(&slot);
  std::sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* slot : ordered) {
    const auto& [fd, entry] = *slot;
    appendU32(out, static_cast<uint32_t>(fd));
    appendString(out, entry.device);
    appendString(out, entry.guestPath);
    appendU32(out, static_cast<uint32_t>(entry.openFlags));
    // A position that cannot be told is stored as 0, because readSavedEntry would refuse a
    // negative one and with it the whole state.
    const int64_t position = entry.file ? entry.file->tell() : 0;
    appendU64(out, static_cast<uint64_t>(position < 0 ? 0 : position));
  }
}

bool PS2Vfs::loadState(const uint8_t* data, size_t size, size_t& cursor, const VfsRoots& roots,
                       const RomFileRegistry& rom) {
  StateReader reader(data, size, cursor);
  uint32_t version = 0;
  int32_t savedNextFd = 0;
  uint32_t count = 0;
  if (!reader.readU32(version) || version != kStateVersion || !reader.readI32(savedNextFd) ||
      !reader.readU32(count) || count > kMaxSavedEntries) {
    return false;
  }
  std::vector<SavedEntry> saved(count);
  // All entries are read before the first file is opened, so cut-off data fails without creating
  // or opening any host file.
  for (SavedEntry& entry : saved) {
    if (!readSavedEntry(reader, entry)) return false;
  }

  std::unordered_map<int32_t, VfsFileEntry> restored;
  for (const SavedEntry& entry : saved) {
    const zuno::iop::IopPath parsed = zuno::iop::parseIopPath(entry.guestPath);
    if (parsed.device == IopDevice::none) return false;
    std::unique_ptr<IPS2OpenFile> file = reopenSaved(entry, parsed, roots, rom);
    if (!file) return false;
    // A newly opened file already stands at 0. A seek that fails, as past the end of a memory
    // file, gives up the whole load.
    if (entry.position >= 1 && file->seek(entry.position, 0) < 0) return false;
    // If two saved entries share a descriptor, emplace keeps the first, and the file of the second
    // is closed.
    restored.emplace(entry.fd, VfsFileEntry{std::move(file), entry.device.empty() ? parsed.deviceName : entry.device,
                                            entry.guestPath, entry.flags});
  }

  // A saved counter at or below a restored descriptor would hand that
  // descriptor out a second time.
  int32_t restoredNextFd = std::max(savedNextFd, kFirstDescriptor);
  for (const auto& [fd, entry] : restored) {
    // A saved counter of 4 with a restored descriptor 7 becomes 8. At the limit it stays put,
    // since adding 1 would overflow, and later opens are refused.
    if (fd >= restoredNextFd) restoredNextFd = fd == kDescriptorLimit ? fd : fd + 1;
  }
  // Declared outside the locked block so that the old files are closed after the lock is released.
  std::unordered_map<int32_t, VfsFileEntry> previous;
  {
    std::lock_guard lock(mutex);
    previous.swap(entries);
    entries.swap(restored);
    nextFd = restoredNextFd;
  }
  // Written back only on success, so a failed load leaves the caller's cursor where it was.
  cursor = reader.position;
  return true;
}
