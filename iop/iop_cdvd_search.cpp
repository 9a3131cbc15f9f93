// cdvdman's file search: a walk of the image's ISO9660 directories, or of
// the virtual disc's folder tree, one path element at a time.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "iop/iop_cdvdman.h"
#include "iop/iop_path.h"
#include "iop/iso9660_layout.h"

namespace zuno::iop {
namespace {

constexpr size_t kMaximumName = 1024;
// Bounds the buffer that searchImage allocates from a size field in the image: 4 MiB, or 2048
// sectors.
constexpr uint32_t kMaximumDirectorySize = 0x400000;
constexpr size_t kRecordHeader = 33;
constexpr size_t kFileRecordSize = 32;
constexpr size_t kFileRecordName = 16;

// The record of the element in the directory: a file only as the last
// element, else a folder of that name. False at the directory's end or at a
// record that does not fit in it.
bool findRecord(const std::vector<uint8_t>& directory, const std::string& element, bool last,
                IopCdSearchResult& result) {
  // Records lie back to back, each starting with its own length, which is the step to the next
  // one.
  size_t position = 0;
  while (position < directory.size()) {
    const uint8_t length = directory[position];
    if (length == 0) {
      // A zero length means the rest of the sector is padding, since ISO9660 records do not cross
      // sectors: from position 2000 the scan goes on at 2048.
      position = (position / kIsoSectorSize + 1) * kIsoSectorSize;
      continue;
    }
    const size_t left = directory.size() - position;
    if (left < kRecordHeader || left < length) return false;
    const uint8_t* record = directory.data() + position;
    const uint8_t nameLength = record[32];
    // The one-byte names 0 and 1 are the directory itself and its parent in ISO9660, so they are
    // never compared with a path element.
    const bool selfOrParent = nameLength == 1 && (record[33] == 0 || record[33] == 1);
    if (nameLength != 0 && !selfOrParent && kRecordHeader + nameLength <= left) {
      const std::string name = normalizeIsoName({reinterpret_cast<const char*>(record + 33), nameLength});
      const bool isDirectory = (record[25] & kIsoDirectoryFlag) != 0;
      // A file met in the middle of a path does not end the scan, so a folder of the same name
      // further on can still match.
      if (name == element && (last || isDirectory)) {
        result = {readIsoLe32(record + 2), readIsoLe32(record + 10), name, isDirectory};
        return true;
      }
    }
    position += length;
  }
  return false;
}

}  // namespace

// Starts at the root and lets each matched record become the directory to read next. Result is
// written only after the last element matched, so a failed search leaves it alone.
bool IopCdvdman::searchImage(const std::string& imagePath, const std::string& name, IopCdSearchResult& result) {
  const uint64_t handle = imageHandle(imagePath);
  if (handle == 0) return false;
  uint8_t descriptor[kIsoSectorSize];
  size_t got = 0;
  if (!host.readHostFile(handle, uint64_t{kIsoDescriptorSector} * kIsoSectorSize, descriptor, sizeof descriptor, &got) ||
      got != sizeof descriptor || descriptor[0] != 1 || std::memcmp(descriptor + 1, "CD001", 5) != 0) {
    return false;
  }
  const size_t colon = name.find(':');
  // Drops all up to the first colon, whatever the device is called: "cdrom0:\DIR\A.BIN" becomes
  // "/DIR/A.BIN".
  std::string path = colon == std::string::npos ? name : name.substr(colon + 1);
  std::replace(path.begin(), path.end(), '\\', '/');
  const std::optional<std::vector<std::string>> elements = discPathElements(path);
  if (!elements) return false;
  // The root's directory record sits at byte 156 of the volume descriptor, so its extent is at 156
  // + 2 and its size at 156 + 10. With no path elements this root, with an empty name, is the
  // answer.
  IopCdSearchResult found{readIsoLe32(descriptor + 158), readIsoLe32(descriptor + 166), {}, true};
  std::vector<uint8_t> directory;
  for (size_t i = 0; i < elements->size(); ++i) {
    // Checked only for a directory about to be read; the size of the file finally found has no
    // limit here.
    if (found.size < 1 || found.size > kMaximumDirectorySize) return false;
    directory.assign(found.size, 0);
    if (!host.readHostFile(handle, uint64_t{found.lsn} * kIsoSectorSize, directory.data(), directory.size(), &got) ||
        got != directory.size()) {
      return false;
    }
    if (!findRecord(directory, normalizeIsoName((*elements)[i]), i + 1 == elements->size(), found)) return false;
  }
  result = found;
  return true;
}

// Unlike searchImage it accepts only names that parse as the cdrom device. Names are normalised on
// both sides before they are compared.
bool IopCdvdman::searchVirtualDisc(const std::string& name, IopCdSearchResult& result) {
  if (!disc.build()) return false;
  const IopPath parsed = parseIopPath(name);
  if (parsed.device != IopDevice::cdrom) return false;
  const std::optional<std::vector<std::string>> elements = discPathElements(parsed.path);
  if (!elements) return false;
  const std::vector<VirtualDiscNode>& nodes = disc.nodes();
  // Node 0 is where the walk starts, and children hold indices into the same node list.
  uint64_t current = 0;
  for (const std::string& element : *elements) {
    const std::string wanted = normalizeIsoName(element);
    const std::vector<uint64_t>& children = nodes[current].children;
    const auto match = std::find_if(children.begin(), children.end(),
                                    [&](uint64_t child) { return normalizeIsoName(nodes[child].isoName) == wanted; });
    if (match == children.end()) return false;
    current = *match;
  }
  const VirtualDiscNode& node = nodes[current];
  result = {node.lsn, node.size, normalizeIsoName(node.isoName), node.isDirectory};
  return true;
}

bool IopCdvdman::findFile(const std::string& name, IopCdSearchResult& result) {
  const std::string imagePath = host.hostPath(IopHostPathKind::cdImage);
  return imagePath.empty() ? searchVirtualDisc(name, result) : searchImage(imagePath, name, result);
}

// A null address or a failed search returns before anything is written, so the guest's record
// keeps its old contents.
bool IopCdvdman::searchFile(uint32_t recordAddress, uint32_t nameAddress) {
  if (recordAddress == 0 || nameAddress == 0) return false;
  const std::string name = memory.readString(nameAddress, kMaximumName);
  IopCdSearchResult found;
  if (!findFile(name, found)) return false;
  char line[96];
  std::snprintf(line, sizeof line, "' -> lsn=0x%x size=0x%x", found.lsn, found.size);
  host.log(0, "[iop_cdvd:search] path='" + name + line);
  uint8_t record[kFileRecordSize] = {};
  std::memcpy(record, &found.lsn, 4);
  std::memcpy(record + 4, &found.size, 4);
  // A name of 16 characters or more fills the field without a terminator; a shorter one is
  // followed by the zeros the record began with. The folder flag comes after it, at byte 24.
  std::memcpy(record + 8, found.name.data(), std::min(found.name.size(), kFileRecordName));
  record[24] = found.isDirectory ? kIsoDirectoryFlag : 0;
  return memory.writeBlock(recordAddress, record, sizeof record);
}

}  // namespace zuno::iop
