#pragma once
// PS2 device paths as the guest writes them: "cdrom0:\A\B.IRX;1", "host0:x",
// "mc0:/SAVE", "rom0:SIO2MAN", bare names and host drive paths.

#include <cstdint>
#include <string>
#include <string_view>

namespace zuno::iop {

enum class IopDevice : uint32_t { none = 0, host = 1, cdrom = 2, mc = 3, rom = 4, native = 5 };

struct IopPath {
  IopDevice device = IopDevice::none;
  std::string deviceName;  // "host0", "host", "cdrom0", "cdrom", "mc0", "rom0", "native"
  std::string path;        // below the device, normalised except for native
};

IopPath parseIopPath(std::string_view text);
// Backslashes become "/", leading "/" go, an ISO9660 ";<digits>" suffix is cut.
void normalizeIopPath(std::string& path);
// Lower-case file name without folder and ".irx"; empty for device none.
std::string moduleNameFromIopPath(const IopPath& path);
std::string moduleNameFromPath(std::string_view text);

}  // namespace zuno::iop
