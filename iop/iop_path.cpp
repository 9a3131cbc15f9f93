/*
 * Splits a guest path into a device, its name and the path below it, and derives module names from
 * the result. parseIopPath picks the device from a prefix table, falls back to drive paths and
 * bare names, and passes what is left through normalizeIopPath. moduleNameFromIopPath then reduces
 * that path to a lower-case file name. No state is kept between calls.
 */
#include "iop/iop_path.h"

#include <array>
#include <cctype>

namespace zuno::iop {
namespace {

struct DevicePrefix {
  std::string_view prefix;
  IopDevice device;
  const char* name;
};

// The colon belongs to the prefix, so "host:" cannot match "host0:x" and the order of the entries
// does not matter.
constexpr std::array<DevicePrefix, 6> kPrefixes{{
    {"host0:", IopDevice::host, "host0"},
    {"host:", IopDevice::host, "host"},
    {"cdrom0:", IopDevice::cdrom, "cdrom0"},
    {"cdrom:", IopDevice::cdrom, "cdrom"},
    {"mc0:", IopDevice::mc, "mc0"},
    {"rom0:", IopDevice::rom, "rom0"},
}};

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool isDrivePath(std::string_view text) {
  return text.size() > 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
         (text[2] == '/' || text[2] == '\\');
}

}  // namespace

IopPath parseIopPath(std::string_view text) {
  IopPath result;
  if (text.empty()) return result;
  const std::string lower = lowerCase(text);
  size_t prefixLength = 0;
  bool matched = false;
  for (const DevicePrefix& entry : kPrefixes) {
    if (lower.starts_with(entry.prefix)) {
      result.device = entry.device;
      result.deviceName = entry.name;
      prefixLength = entry.prefix.size();
      matched = true;
      break;
    }
  }
  if (!matched) {
    if (isDrivePath(text)) return {IopDevice::native, "native", std::string(text)};
    // An unlisted device such as "mc1:/A" stays at device none with an empty path; text without a
    // colon counts as a disc path.
    if (text.find(':') != std::string_view::npos) return result;
    result.device = IopDevice::cdrom;
    result.deviceName = "cdrom0";
  }
  result.path = std::string(text.substr(prefixLength));
  normalizeIopPath(result.path);
  return result;
}

void normalizeIopPath(std::string& path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const size_t firstKept = path.find_first_not_of('/');
  path.erase(0, firstKept == std::string::npos ? path.size() : firstKept);
  const size_t semicolon = path.rfind(';');
  // A bare ";" at the end stays, and so does a suffix with a non-digit: "A;1" becomes "A", "A;1b"
  // is unchanged.
  if (semicolon == std::string::npos || semicolon + 1 == path.size()) return;
  for (size_t i = semicolon + 1; i < path.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(path[i]))) return;
  }
  path.resize(semicolon);
}

std::string moduleNameFromIopPath(const IopPath& path) {
  if (path.device == IopDevice::none) return {};
  std::string name = path.path;
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (const size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  name = lowerCase(name);
  // A file named just ".irx" keeps its name instead of becoming empty.
  if (name.size() > 4 && name.ends_with(".irx")) name.resize(name.size() - 4);
  return name;
}

std::string moduleNameFromPath(std::string_view text) { return moduleNameFromIopPath(parseIopPath(text)); }

}  // namespace zuno::iop
