#include <unistd.h>

#include <array>

#include "platform/platform.h"

namespace platform {

std::filesystem::path executablePath() {
  std::array<char, 4096> buffer{};
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length < 1 || static_cast<size_t>(length) >= buffer.size()) return {};
  return std::filesystem::path(std::string(buffer.data(), static_cast<size_t>(length)));
}

}  // namespace platform
