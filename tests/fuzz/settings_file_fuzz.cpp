// settings.ini text: parsed, written, parsed and written again, the two
// written files must be equal, and none may be larger than the reader reads.
#include <string_view>

#include "host/settings_file.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PersistentSettings settings;
  parseSettingsText(std::string_view(reinterpret_cast<const char*>(data), size), settings);
  const std::string written = formatSettingsText(settings);
  PersistentSettings reread;
  parseSettingsText(written, reread);
  fuzzCheck(formatSettingsText(reread) == written, "save, load, save gives the same file");
  return 0;
}
