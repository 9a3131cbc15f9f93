/*
 * Encodes the byte-level pieces of an ISO9660 volume and brings names and paths into a form that
 * can be compared. The record writer builds on the both-endian writer; the name and path helpers
 * stand alone. Nothing here keeps state.
 */
#include "iop/iso9660_layout.h"

#include <cctype>
#include <cstring>

#include "common/ascii_text.h"

namespace zuno::iop {

void writeIsoBothEndian32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<uint8_t>(value >> (8 * i));
    at[7 - i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

size_t writeIsoRecord(uint8_t* at, uint32_t lsn, uint32_t size, bool isDirectory, std::string_view name) {
  // The caller must have room for the padded length: a 5-byte name takes 38 bytes, a 6-byte name
  // 40.
  const size_t length = isoRecordLength(name.size());
  std::memset(at, 0, length);
  // The length field is one byte, so a name may hold at most 221 bytes; 222 would need a record of
  // 256.
  at[0] = static_cast<uint8_t>(length);
  writeIsoBothEndian32(at + 2, lsn);
  writeIsoBothEndian32(at + 10, size);
  at[25] = isDirectory ? kIsoDirectoryFlag : 0;
  at[28] = 1;
  at[31] = 1;
  at[32] = static_cast<uint8_t>(name.size());
  std::memcpy(at + 33, name.data(), name.size());
  return length;
}

std::string normalizeIsoName(std::string_view name) {
  const size_t semicolon = name.rfind(';');
  if (semicolon != std::string_view::npos && semicolon + 1 < name.size()) {
    bool digits = true;
    for (size_t i = semicolon + 1; i < name.size(); ++i) {
      digits = digits && std::isdigit(static_cast<unsigned char>(name[i])) != 0;
    }
    if (digits) name = name.substr(0, semicolon);
  }
  return toUpperAscii(std::string(name));
}

std::optional<std::vector<std::string>> discPathElements(std::string_view path) {
  std::vector<std::string> elements;
  for (const std::string_view element : splitAtEvery(path, '/')) {
    if (element.empty() || element == ".") continue;
    if (element == ".." || element.find(':') != std::string_view::npos) return std::nullopt;
    elements.emplace_back(element);
  }
  return elements;
}

}  // namespace zuno::iop
