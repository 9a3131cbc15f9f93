#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace platform {

bool setEnvironmentVariable(std::string_view name, std::string_view value) {
  if (name.empty() || name.find('=') != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos || value.find('\0') != std::string_view::npos) return false;
  return ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) == 0;
}

}  // namespace platform
