/*
 * Finds the host file and sector range behind a guest's disc path and remembers the pair, so later
 * calls and sector reads agree on it. cdResolveFile first asks the registered files, then looks
 * for the name in the disc folder: as given, ignoring case, and last through a loose index of the
 * folder. A host file must exist; the image's ISO 9660 directory, when it lists the name, supplies
 * the sectors, otherwise made-up sector numbers are handed out. Both indexes are built on first
 * use and rebuilt when their folder or image path changes.
 */
#include "cdvd/disc_index.h"

#include <iostream>
#include <map>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "cdvd/disc_drive.h"
#include "common/env_flags.h"
#include "common/host_paths.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Checked before the buffer is allocated, so a damaged length cannot ask for gigabytes.
constexpr uint32_t kMaxDirectorySize = 0x400000;
// Deeper than any real disc; a damaged image that loops ends here.
constexpr int kMaxDirectoryDepth = 64;

uint32_t readLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool isRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// Each sector of the image belongs to at most one directory: extents that
// overlap one already walked would let a small image make the walk read the
// same bytes thousands of times.
class WalkedSectors {
 public:
  // Stored extents never overlap, so checking the neighbour on each side is enough. With 2048-byte
  // sectors, 2049 bytes at sector 20 claim 20 and 21; a later claim at 21 fails, one at 22 passes.
  bool claim(uint32_t lbn, uint32_t size) {
    const uint64_t end = uint64_t{lbn} + (uint64_t{size} + kCdSectorSize - 1) / kCdSectorSize;
    const auto next = extents.lower_bound(lbn);
    if (next != extents.end() && next->first < end) return false;
    if (next != extents.begin() && std::prev(next)->second > lbn) return false;
    extents.emplace_hint(next, lbn, end);
    return true;
  }

 private:
  std::map<uint64_t, uint64_t> extents;  // first sector to one past the last
};

struct IsoWalk {
  std::istream& image;
  CdDiscIndex& index;
  WalkedSectors walked;
};

// A record's name must lie inside the record itself, which lies inside the
// directory; "." and ".." are the names 0 and 1.
bool isNamedEntry(const uint8_t* record) {
  const uint8_t length = record[0];
  const uint8_t nameLength = record[32];
  // The name starts at byte 33, so a 40-byte record holds at most 7 name bytes.
  if (nameLength == 0 || 33u + nameLength > length) return false;
  return !(nameLength == 1 && (record[33] == 0 || record[33] == 1));
}

void walkDirectory(IsoWalk& walk, uint32_t lbn, uint32_t size, const std::string& prefix, int depth) {
  if (size < 1 || size > kMaxDirectorySize || depth > kMaxDirectoryDepth) return;
  if (!walk.walked.claim(lbn, size)) return;
  std::vector<uint8_t> buffer(size, 0);
  walk.image.seekg(static_cast<std::streamoff>(static_cast<uint64_t>(lbn) * kCdSectorSize));
  walk.image.read(reinterpret_cast<char*>(buffer.data()), size);
  if (!walk.image) return;
  size_t d = 0;
  while (d < size) {
    const uint8_t length = buffer[d];
    // Records do not cross sectors; a zero length is padding up to the next one. With 2048-byte
    // sectors, offset 2000 moves on to 2048.
    if (length == 0) {
      d = (d / kCdSectorSize) * kCdSectorSize + kCdSectorSize;
      continue;
    }
    // The 33 fixed bytes must be there before the fields are read. A length from 1 to 32 still
    // moves the loop on, but isNamedEntry refuses it.
    if (size - d < 33 || d + length > size) return;
    const uint32_t extent = readLe32(&buffer[d + 2]);
    const uint32_t dataLength = readLe32(&buffer[d + 10]);
    const uint8_t flags = buffer[d + 25];
    const uint8_t nameLength = buffer[d + 32];
    if (isNamedEntry(&buffer[d])) {
      std::string name(reinterpret_cast<const char*>(&buffer[d + 33]), nameLength);
      name = toLowerAscii(name.substr(0, name.find(';')));
      const std::string path = prefix.empty() ? name : prefix + "/" + name;
      if ((flags & 0x02) != 0) {
        walkDirectory(walk, extent, dataLength, path, depth + 1);
      } else {
        walk.index.isoPathIndex[path] = {extent, dataLength};
        // The first file with a given bare name keeps it, while the full-path line above lets a
        // later duplicate win.
        walk.index.isoLeafIndex.emplace(name, CdIsoEntry{extent, dataLength});
      }
    }
    d += length;
  }
}

void buildIsoIndex(CdDiscIndex& index, const fs::path& imagePath) {
  index.isoPathIndex.clear();
  index.isoLeafIndex.clear();
  index.isoIndexImage = imagePath.wstring();
  // Set before reading, so an unreadable image gives an empty index that is kept instead of being
  // retried on every lookup.
  index.isoIndexBuilt = true;
  platform::RegularFileStream image(imagePath);
  uint8_t descriptor[kCdSectorSize] = {};
  image.seekg(16 * kCdSectorSize);
  image.read(reinterpret_cast<char*>(descriptor), sizeof(descriptor));
  if (!image || descriptor[0] != 1 || std::string(reinterpret_cast<const char*>(descriptor + 1), 5) != "CD001") {
    return;
  }
  IsoWalk walk{image, index, {}};
  // The root directory's record sits at byte 156 of the primary volume descriptor in sector 16;
  // 158 and 166 are its extent and length, at the same offsets 2 and 10 as in walkDirectory.
  walkDirectory(walk, readLe32(descriptor + 158), readLe32(descriptor + 166), "", 0);
  if (isDiagnosticOutputOn()) {
    std::cerr << "[ISO9660] Indexed " << index.isoPathIndex.size() << " files from " << imagePath.string()
              << std::endl;
  }
}

std::string fileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::wstring lookupLoose(const fs::path& root, const std::string& normal) {
  CdDiscIndex& index = cdDiscIndex();
  cdBuildLooseIndex(root);
  // The bare name is tried before the path, so a file in another folder can answer; an empty
  // result means none.
  const auto leaf = index.looseLeafIndex.find(toLowerAscii(fileNamePart(normal)));
  if (leaf != index.looseLeafIndex.end()) return leaf->second;
  try {
    const auto keyed = index.looseIndex.find(cdLoosePathKeyFromRelative(normal));
    if (keyed != index.looseIndex.end()) return keyed->second;
  } catch (const std::invalid_argument&) {
  }
  return {};
}

bool findHostFile(const std::string& name, fs::path& out) {
  const fs::path root = cdResolveRoot();
  const std::string normal = normalizeCdPath(name);
  // The guest's name must not lead out of the disc folder.
  const std::optional<fs::path> direct = containedHostPath(root, normal);
  if (!direct) return false;
  if (isRegularFile(*direct)) {
    out = *direct;
    return true;
  }
  if (const std::optional<fs::path> found = existingHostPathIgnoringCase(root, normal); found && isRegularFile(*found)) {
    out = *found;
    return true;
  }
  const std::wstring loose = lookupLoose(root, normal);
  if (loose.empty()) return false;
  out = loose;
  return true;
}

}  // namespace

CdDiscIndex& cdDiscIndex() {
  static CdDiscIndex index;
  return index;
}

std::mutex& cdRegisteredFilesMutex() {
  static std::mutex mutex;
  return mutex;
}

void cdBuildLooseIndex(const fs::path& root) {
  CdDiscIndex& index = cdDiscIndex();
  if (index.looseIndexBuilt && index.looseIndexRoot == root.wstring()) return;
  std::lock_guard lock(cdRegisteredFilesMutex());
  index.looseLeafIndex.clear();
  index.looseIndex.clear();
  index.looseIndexRoot = root.wstring();
  index.looseIndexBuilt = true;
  std::error_code error;
  if (!fs::exists(root, error)) return;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
  // A listing that fails part way keeps what was indexed so far.
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Kept apart from the loop's error code so that one unreadable entry is skipped without ending
    // the walk.
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const fs::path& file = it->path();
    // Links may lead out of the folder; such files are left out.
    if (!staysInsideRoot(root, file)) continue;
    index.looseLeafIndex.emplace(toLowerAscii(file.filename().string()), file.wstring());
    const fs::path relative = fs::relative(fs::canonical(file, typeError), fs::canonical(root, typeError), typeError);
    if (typeError) continue;
    try {
      index.looseIndex.emplace(cdLoosePathKeyFromRelative(relative), file.wstring());
    } catch (const std::invalid_argument&) {
    }
  }
}

std::optional<CdIsoEntry> cdIsoLookup(const fs::path& image, const std::string& discPath) {
  if (image.empty()) return std::nullopt;
  CdDiscIndex& index = cdDiscIndex();
  if (!index.isoIndexBuilt || index.isoIndexImage != image.wstring()) buildIsoIndex(index, image);
  // walkDirectory stores lower-case paths with forward slashes and no version, so "data\a.bin;1"
  // has to become "data/a.bin" to match.
  std::string key = toLowerAscii(normalizeCdPath(discPath));
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  while (!key.empty() && key.front() == '/') key.erase(0, 1);
  key = key.substr(0, key.find(';'));
  const auto full = index.isoPathIndex.find(key);
  if (full != index.isoPathIndex.end()) return full->second;
  const auto leaf = index.isoLeafIndex.find(fileNamePart(key));
  if (leaf != index.isoLeafIndex.end()) return leaf->second;
  return std::nullopt;
}

bool cdResolveFile(const std::string& name, CdRegisteredFile& out) {
  CdDiscIndex& index = cdDiscIndex();
  CdDriveState& drive = cdDriveState();
  const std::string key = toLowerAscii(normalizeCdPath(name));
  // Failure is the default; only the two successful returns set it back to 0.
  drive.lastError = -1;
  if (key.empty()) return false;
  const auto known = index.registeredFiles.find(key);
  if (known != index.registeredFiles.end()) {
    out = known->second;
    drive.lastError = 0;
    return true;
  }
  fs::path hostFile;
  if (!findHostFile(name, hostFile)) return false;
  std::error_code error;
  const uint64_t hostSize = fs::file_size(hostFile, error);
  if (error) return false;
  CdRegisteredFile file;
  file.hostPath = hostFile.wstring();
  const std::optional<CdIsoEntry> entry = cdIsoLookup(runtimeIoPaths().cdImage, name);
  // Taken only now: findHostFile may build the loose index, which locks the same non-recursive
  // mutex, so locking earlier would deadlock.
  std::lock_guard lock(cdRegisteredFilesMutex());
  if (entry) {
    file.baseLbn = entry->lbn;
    file.sizeBytes = entry->size;
    // Rounded up, and an empty file still takes one sector so that a lookup by its LBN finds it.
    file.sectors = entry->size == 0 ? 1 : static_cast<uint32_t>((uint64_t{entry->size} + kCdSectorSize - 1) / kCdSectorSize);
  } else {
    const uint64_t sectors = hostSize == 0 ? 1 : (hostSize + kCdSectorSize - 1) / kCdSectorSize;
    // Pseudo LBNs stop before the counter would wrap.
    if (sectors > 0xFFFFFFFFull - 1 - index.nextPseudoLbn) return false;
    file.baseLbn = index.nextPseudoLbn;
    // The size saturates at 0xFFFFFFFF, while sectors still counts the whole file.
    file.sizeBytes = hostSize >= 0x100000000ull ? 0xFFFFFFFFu : static_cast<uint32_t>(hostSize);
    file.sectors = static_cast<uint32_t>(sectors);
    // One number stays unused between files: 3 sectors at 1000 cover 1000 to 1002, and the next
    // file begins at 1004.
    index.nextPseudoLbn += file.sectors + 1;
  }
  index.registeredFiles.emplace(key, file);
  out = file;
  drive.lastError = 0;
  return true;
}
