#pragma once
// The disc the IOP reads when no image is configured: an ISO9660 volume laid
// out over the disc folder. Built once, on the first request that needs it:
// the volume descriptors and directory sectors are kept in memory, file
// sectors are read from the host files through the host interface, each
// file's handle kept open once used.
//
// Layout: LSN 16 the primary volume descriptor, 17 the terminator, from 20
// one directory extent per folder in pre-order, then one extent per file in
// the same order, at least 32 sectors in all.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "iop/iop_host.h"

namespace zuno::iop {

struct VirtualDiscNode {
  std::string hostPath;
  std::string isoName;  // empty for the root
  uint64_t parent = 0;  // the root is its own parent
  bool isDirectory = false;
  uint32_t lsn = 0;
  uint32_t size = 0;  // a file's host size (0xFFFFFFFF from 4 GiB), a folder's extent
  uint32_t sectors = 0;
  uint64_t hostHandle = 0;
  std::vector<uint64_t> children;  // in ISO-name order
};

// The disc name of a host entry: bytes from 0x80 become "_", the rest upper
// case, at most 200 bytes, and a file without ';' gets ";1".
std::string isoNameForHostEntry(const std::filesystem::path& path, bool isDirectory);

class VirtualDisc {
 public:
  explicit VirtualDisc(IopHost& host) : host(host) {}
  ~VirtualDisc() { discard(); }
  VirtualDisc(const VirtualDisc&) = delete;
  VirtualDisc& operator=(const VirtualDisc&) = delete;

  // Builds from the disc folder the first time; later calls answer the kept
  // outcome until the disc is discarded.
  bool build();
  // One 2048-byte sector; false past the volume or when its file cannot be
  // read whole.
  bool readSector(uint32_t lsn, uint8_t* destination);
  // Closes the file handles and forgets the layout: the next request builds
  // again from the folder as it is then.
  void discard();

  const std::vector<VirtualDiscNode>& nodes() const { return discNodes; }
  uint32_t sectorCount() const { return discSectorCount; }

 private:
  void scanFolder(uint64_t parent, const std::filesystem::path& folder, uint32_t depth);
  bool layOut();
  void writeDescriptors();
  void writeDirectory(const VirtualDiscNode& directory);
  // The file whose extent holds the LSN, or null.
  VirtualDiscNode* fileAt(uint32_t lsn);

  IopHost& host;
  bool discBuildTried = false;
  bool discBuildOk = false;
  uint32_t discSectorCount = 0;
  std::vector<VirtualDiscNode> discNodes;
  // LSN 16 up to the first file extent: descriptors, two empty sectors and
  // the directory extents.
  std::vector<uint8_t> discSectors;
  // Files with at least one sector, in LSN order.
  std::vector<uint64_t> fileExtents;
  bool depthReported = false;
};

}  // namespace zuno::iop
