#include "iop/iop_path.h"

#include <gtest/gtest.h>

namespace {

using zuno::iop::IopDevice;

TEST(ParseIopPath, SplitsDeviceAndNormalisedPath) {
  const struct {
    const char* text;
    IopDevice device;
    const char* deviceName;
    const char* path;
    const char* moduleName;
  } cases[] = {
      {"cdrom0:\\MODULES\\MCSERV.IRX;1", IopDevice::cdrom, "cdrom0", "MODULES/MCSERV.IRX", "mcserv"},
      {"CDROM0:\\\\A\\\\B.IRX;12", IopDevice::cdrom, "cdrom0", "A//B.IRX", "b"},
      {"host:", IopDevice::host, "host", "", ""},
      {"HOST0:/x/y", IopDevice::host, "host0", "x/y", "y"},
      {"mc0:/SAVE;", IopDevice::mc, "mc0", "SAVE;", "save;"},
      {"mc0:a;b", IopDevice::mc, "mc0", "a;b", "a;b"},
      {"rom0:SIO2MAN", IopDevice::rom, "rom0", "SIO2MAN", "sio2man"},
      {"c:\\game\\m.irx", IopDevice::native, "native", "c:\\game\\m.irx", "m"},
      {"mcserv", IopDevice::cdrom, "cdrom0", "mcserv", "mcserv"},
      {"cdrom:.irx", IopDevice::cdrom, "cdrom", ".irx", ".irx"},
      {"a.IRX", IopDevice::cdrom, "cdrom0", "a.IRX", "a"},
      {"mc1:/x", IopDevice::none, "", "", ""},
      {"", IopDevice::none, "", "", ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    const zuno::iop::IopPath parsed = zuno::iop::parseIopPath(row.text);
    EXPECT_EQ(parsed.device, row.device);
    EXPECT_EQ(parsed.deviceName, row.deviceName);
    EXPECT_EQ(parsed.path, row.path);
    EXPECT_EQ(zuno::iop::moduleNameFromPath(row.text), row.moduleName);
  }
}

}  // namespace
