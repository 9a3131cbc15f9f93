/*
 * Presents a host folder as a read-only ISO9660 volume. Building scans the folder into a flat list
 * of nodes, gives every node its sectors, and only then writes the descriptors and directory
 * extents, because those records quote the LSNs and sizes found by the layout. Reads are answered
 * from the in-memory sectors first, then from the host file whose extent holds the LSN, and
 * otherwise with zeros inside the volume. Nodes refer to each other by index into the list, with
 * the root at index 0.
 */
#include "iop/virtual_disc.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "common/ascii_text.h"
#include "iop/iso9660_layout.h"

namespace fs = std::filesystem;

namespace zuno::iop {
namespace {

constexpr uint32_t kTerminatorSector = 17;
constexpr uint32_t kFirstDirectorySector = 20;
constexpr uint32_t kMinimumSectorCount = 32;
// The cut comes before ";1" is added, so a name can reach 202 bytes; its record of 236 bytes still
// fits the one-byte record length.
constexpr size_t kMaximumIsoName = 200;
constexpr uint32_t kLargestFileSize = 0xFFFFFFFF;
// Deeper than any real disc; a folder below this stays empty, so a crafted
// tree cannot exhaust the stack.
constexpr uint32_t kMaximumFolderDepth = 64;

constexpr char kSystemIdentifier[] = "ZUNORECOMP";
constexpr char kVolumeIdentifier[] = "ZUNO VIRTUAL DISC";
constexpr size_t kIdentifierLength = 32;

// Where a record of this length starts when the previous one ended at
// position: a record never crosses a sector boundary.
uint64_t recordStart(uint64_t position, size_t length) {
  const uint64_t used = position % kIsoSectorSize;
  // With 2000 bytes used, a 60-byte record would end at 2060, so it starts at 2048 instead. A
  // record that ends exactly at 2048 stays where it is.
  return used + length > kIsoSectorSize ? position - used + kIsoSectorSize : position;
}

uint64_t sectorsFor(uint64_t bytes) { return (bytes + kIsoSectorSize - 1) / kIsoSectorSize; }

void writeIdentifier(uint8_t* at, const char* text) {
  std::memset(at, ' ', kIdentifierLength);
  // The text must not exceed kIdentifierLength; its terminating zero is not copied, so the padding
  // stays spaces.
  std::memcpy(at, text, std::strlen(text));
}

struct ListedEntry {
  fs::path path;
  std::string isoName;
};

// The folder's files and folders, links left out; an error while listing
// ends the list where it stands.
std::vector<ListedEntry> listFolder(const fs::path& folder) {
  std::vector<ListedEntry> entries;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code typeError;
    const fs::file_status status = it->symlink_status(typeError);
    if (typeError || fs::is_symlink(status)) continue;
    const bool directory = fs::is_directory(status);
    if (!directory && !fs::is_regular_file(status)) continue;
    entries.push_back({it->path(), isoNameForHostEntry(it->path(), directory)});
  }
  // Equal disc names keep the order of their host names.
  std::sort(entries.begin(), entries.end(), [](const ListedEntry& a, const ListedEntry& b) {
    // A directory iterator promises no order, so sorting is what makes the node order, and with it
    // every LSN, repeatable for the same folder.
    return a.isoName != b.isoName ? a.isoName < b.isoName : a.path < b.path;
  });
  return entries;
}

}  // namespace

std::string isoNameForHostEntry(const fs::path& path, bool isDirectory) {
  std::string name = path.filename().string();
  for (char& c : name) {
    // This works byte by byte: a letter that takes two bytes in UTF-8 becomes two underscores.
    if (static_cast<unsigned char>(c) >= 0x80) c = '_';
  }
  name = toUpperAscii(std::move(name));
  if (name.size() > kMaximumIsoName) name.resize(kMaximumIsoName);
  if (!isDirectory && name.find(';') == std::string::npos) name += ";1";
  return name;
}

bool VirtualDisc::build() {
  if (discBuildTried) return discBuildOk;
  discBuildTried = true;
  const fs::path folder = host.hostPath(IopHostPathKind::cdRoot);
  std::error_code error;
  if (folder.empty() || !fs::is_directory(folder, error)) return false;
  // The root must be node 0 and its own parent: the volume descriptor reads index 0, and the
  // root's parent record then points back to the root.
  discNodes.push_back({folder.string(), {}, 0, true, 0, 0, 0, 0, {}});
  scanFolder(0, folder, 0);
  if (!layOut()) {
    // The layout sets the sector buffer and the sector count only after its last check, so on
    // failure just these two lists hold partial results.
    discNodes.clear();
    fileExtents.clear();
    return false;
  }
  writeDescriptors();
  for (const VirtualDiscNode& node : discNodes) {
    if (node.isDirectory) writeDirectory(node);
  }
  discBuildOk = true;
  return true;
}

void VirtualDisc::scanFolder(uint64_t parent, const fs::path& folder, uint32_t depth) {
  if (depth >= kMaximumFolderDepth) {
    if (!depthReported) {
      depthReported = true;
      host.log(2, "virtual disc: a folder nested deeper than 64 levels stays empty: " + folder.string());
    }
    return;
  }
  for (const ListedEntry& entry : listFolder(folder)) {
    std::error_code error;
    // The entry is examined again because the host folder can change between listing and this
    // point; whatever can no longer be read is left out.
    const fs::file_status status = fs::status(entry.path, error);
    if (error) continue;
    const bool directory = fs::is_directory(status);
    if (!directory && !fs::is_regular_file(status)) continue;
    uint32_t size = 0;
    if (!directory) {
      const uint64_t hostSize = fs::file_size(entry.path, error);
      if (error) continue;
      size = static_cast<uint32_t>(std::min<uint64_t>(hostSize, kLargestFileSize));
    }
    const uint64_t index = discNodes.size();
    discNodes.push_back({entry.path.string(), isoNameForHostEntry(entry.path, directory), parent, directory, 0, size, 0,
                         0, {}});
    // The parent is reached by index, not through a kept reference, because adding nodes here or
    // in the recursion can move the vector's storage.
    discNodes[parent].children.push_back(index);
    if (directory) scanFolder(index, entry.path, depth + 1);
  }
}

// Extent sizes and LSNs: folders from LSN 20 in node order, then files; false
// when the volume would pass the last 32-bit LSN.
bool VirtualDisc::layOut() {
  uint64_t next = kFirstDirectorySector;
  for (VirtualDiscNode& node : discNodes) {
    if (!node.isDirectory) continue;
    uint64_t position = 0;
    // This must advance exactly as the append step of writeDirectory does, or records would run
    // past the extent. With 48-byte child records, 41 fit behind the first two entries, ending at
    // 2036, and the next starts at 2048.
    const auto place = [&position](size_t nameLength) {
      const size_t length = isoRecordLength(nameLength);
      position = recordStart(position, length) + length;
    };
    // The folder's own record and its parent's each have a one-byte name and take 34 bytes.
    place(1);
    place(1);
    for (const uint64_t child : node.children) place(discNodes[child].isoName.size());
    const uint64_t sectors = std::max<uint64_t>(sectorsFor(position), 1);
    // The second test keeps the extent's byte size within 32 bits: at most 2097151 sectors.
    if (next + sectors > UINT32_MAX || sectors > UINT32_MAX / kIsoSectorSize) return false;
    node.lsn = static_cast<uint32_t>(next);
    node.sectors = static_cast<uint32_t>(sectors);
    node.size = node.sectors * kIsoSectorSize;
    next += sectors;
  }
  const uint64_t firstFileSector = next;
  for (uint64_t index = 0; index < discNodes.size(); ++index) {
    VirtualDiscNode& node = discNodes[index];
    if (node.isDirectory) continue;
    const uint64_t sectors = sectorsFor(node.size);
    if (next + sectors > UINT32_MAX) return false;
    node.lsn = static_cast<uint32_t>(next);
    node.sectors = static_cast<uint32_t>(sectors);
    next += sectors;
    // An empty file takes no sectors and shares its LSN with whatever follows. Leaving it out
    // keeps the LSNs in this list strictly increasing, as the binary search in fileAt needs.
    if (sectors != 0) fileExtents.push_back(index);
  }
  discSectorCount = static_cast<uint32_t>(std::max<uint64_t>(next, kMinimumSectorCount));
  // A lone root folder of one sector puts the first file sector at 21, so five sectors are kept.
  // The zero fill also supplies the unused sectors and the gaps behind directory records.
  discSectors.assign((firstFileSector - kIsoDescriptorSector) * kIsoSectorSize, 0);
  return true;
}

void VirtualDisc::writeDescriptors() {
  uint8_t* descriptor = discSectors.data();
  descriptor[0] = 1;
  std::memcpy(descriptor + 1, "CD001", 5);
  descriptor[6] = 1;
  writeIdentifier(descriptor + 8, kSystemIdentifier);
  writeIdentifier(descriptor + 40, kVolumeIdentifier);
  writeIsoBothEndian32(descriptor + 80, discSectorCount);
  static constexpr uint8_t kOneBothEndian16[] = {1, 0, 0, 1};
  // 2048 is 0x0800: low byte first, then high byte first.
  static constexpr uint8_t kSectorSizeBothEndian16[] = {0x00, 0x08, 0x08, 0x00};
  std::memcpy(descriptor + 120, kOneBothEndian16, 4);
  std::memcpy(descriptor + 124, kOneBothEndian16, 4);
  std::memcpy(descriptor + 128, kSectorSizeBothEndian16, 4);
  const VirtualDiscNode& root = discNodes[0];
  // The explicit length matters: a string_view made from the literal alone would end at the zero
  // byte and be empty.
  writeIsoRecord(descriptor + 156, root.lsn, root.size, true, std::string_view("\0", 1));
  descriptor[881] = 1;

  uint8_t* terminator = discSectors.data() + (kTerminatorSector - kIsoDescriptorSector) * kIsoSectorSize;
  terminator[0] = 255;
  std::memcpy(terminator + 1, "CD001", 5);
  terminator[6] = 1;
}

void VirtualDisc::writeDirectory(const VirtualDiscNode& directory) {
  // The buffer begins at LSN 16, so the root at LSN 20 starts at byte 8192.
  uint8_t* extent = discSectors.data() + uint64_t{directory.lsn - kIsoDescriptorSector} * kIsoSectorSize;
  uint64_t position = 0;
  const auto append = [&](const VirtualDiscNode& node, std::string_view name) {
    position = recordStart(position, isoRecordLength(name.size()));
    position += writeIsoRecord(extent + position, node.lsn, node.size, node.isDirectory, name);
  };
  append(directory, std::string_view("\0", 1));
  append(discNodes[directory.parent], std::string_view("\1", 1));
  for (const uint64_t child : directory.children) append(discNodes[child], discNodes[child].isoName);
}

VirtualDiscNode* VirtualDisc::fileAt(uint32_t lsn) {
  // The search finds the first file that starts after the LSN; the one before it is the only
  // candidate. With files at 21 (two sectors) and 23 (one sector), LSN 22 hits the first, while 24
  // lies past the second and gives null.
  const auto after = std::upper_bound(fileExtents.begin(), fileExtents.end(), lsn,
                                      [this](uint32_t value, uint64_t index) { return value < discNodes[index].lsn; });
  if (after == fileExtents.begin()) return nullptr;
  VirtualDiscNode& node = discNodes[*std::prev(after)];
  return lsn - node.lsn < node.sectors ? &node : nullptr;
}

bool VirtualDisc::readSector(uint32_t lsn, uint8_t* destination) {
  if (!discBuildOk) return false;
  const uint64_t keptSectors = discSectors.size() / kIsoSectorSize;
  if (lsn >= kIsoDescriptorSector && lsn - kIsoDescriptorSector < keptSectors) {
    std::memcpy(destination, discSectors.data() + uint64_t{lsn - kIsoDescriptorSector} * kIsoSectorSize,
                kIsoSectorSize);
    return true;
  }
  // Clearing first gives a file's short last sector its zero tail, and makes LSNs below 16 and the
  // padding up to the minimum volume size read as zeros.
  std::memset(destination, 0, kIsoSectorSize);
  VirtualDiscNode* file = fileAt(lsn);
  if (file == nullptr) return lsn < discSectorCount;
  // Zero means not opened yet. A failed open leaves it at zero, so the next read of this file
  // tries again.
  if (file->hostHandle == 0) {
    file->hostHandle = host.openHostFile(file->hostPath);
    if (file->hostHandle == 0) return false;
  }
  const uint64_t offset = uint64_t{lsn - file->lsn} * kIsoSectorSize;
  // The third sector of a 5000-byte file starts at 4096 and holds 904 bytes; the other 1144 stay
  // zero.
  const size_t length = static_cast<size_t>(std::min<uint64_t>(file->size - offset, kIsoSectorSize));
  size_t got = 0;
  // Sizes date from the build, so a host file that has shrunk since then gives a short read and
  // the sector fails.
  return host.readHostFile(file->hostHandle, offset, destination, length, &got) && got == length;
}

void VirtualDisc::discard() {
  for (VirtualDiscNode& node : discNodes) {
    if (node.hostHandle != 0) host.closeHostFile(node.hostHandle);
  }
  discNodes.clear();
  discSectors.clear();
  fileExtents.clear();
  discSectorCount = 0;
  discBuildTried = false;
  discBuildOk = false;
}

}  // namespace zuno::iop
