// The "[controls]" section of settings.ini: the bindings it names are
// stored, written back, stored again and written again, the same both times.
#include <map>
#include <string>
#include <string_view>

#include "host/settings_file.h"
#include "input/input_bindings.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PersistentSettings settings;
  parseSettingsText(std::string_view(reinterpret_cast<const char*>(data), size), settings);
  applyControlBindings(settings.controls);
  const std::map<std::string, std::string> written = serializeControlBindings();
  applyControlBindings(written);
  fuzzCheck(serializeControlBindings() == written, "stored bindings write back the same");
  return 0;
}
