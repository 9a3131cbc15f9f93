#pragma once
// What the IOP's disc module and the virtual disc share of the ISO9660 form:
// the sector size, both-endian fields, directory records, the name rule of
// every comparison, and the elements of a disc path.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuno::iop {

inline constexpr uint32_t kIsoSectorSize = 2048;
inline constexpr uint32_t kIsoDescriptorSector = 16;
inline constexpr uint8_t kIsoDirectoryFlag = 0x02;

inline uint32_t readIsoLe32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The value little-endian, then big-endian: eight bytes.
void writeIsoBothEndian32(uint8_t* at, uint32_t value);

// 33 bytes and the name, padded to an even length.
inline size_t isoRecordLength(size_t nameLength) { return 33 + nameLength + (nameLength % 2 == 0 ? 1 : 0); }

// Writes one directory record; its length.
size_t writeIsoRecord(uint8_t* at, uint32_t lsn, uint32_t size, bool isDirectory, std::string_view name);

// A ";<digits>" version suffix cut, then upper case: "system.cnf;1" and
// "SYSTEM.CNF" compare equal, "A;1A" and "A;" keep their semicolon.
std::string normalizeIsoName(std::string_view name);

// The elements of a path below the disc's root, split at '/' without empty
// and "." elements; nothing when an element is ".." or holds a drive colon,
// so no disc path climbs above the root.
std::optional<std::vector<std::string>> discPathElements(std::string_view path);

}  // namespace zuno::iop
