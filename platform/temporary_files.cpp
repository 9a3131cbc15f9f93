#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace platform {
namespace {

bool parseNumber(std::string_view text, long long& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

// At start nothing of this process is being written yet, so a file with its
// own id was left by an earlier process that had the same id.
bool hasProcessEnded(long long pid) {
  if (pid <= 0 || pid > INT32_MAX) return false;
  if (pid == ::getpid()) return true;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool isRegularFile(const std::filesystem::directory_entry& entry) {
  std::error_code error;
  return entry.symlink_status(error).type() == std::filesystem::file_type::regular;
}

}  // namespace

std::filesystem::path processTemporaryPath(const std::filesystem::path& target, uint32_t number,
                                           std::string_view suffix) {
  return target.string() + "." + std::to_string(::getpid()) + "-" + std::to_string(number) + std::string(suffix);
}

std::optional<TemporaryFileName> parseProcessTemporaryName(std::string_view name, std::string_view suffix) {
  if (!name.ends_with(suffix)) return std::nullopt;
  name.remove_suffix(suffix.size());
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view owner = name.substr(dot + 1);
  const size_t dash = owner.find('-');
  long long pid = 0;
  long long number = 0;
  if (dash == std::string_view::npos || !parseNumber(owner.substr(0, dash), pid) ||
      !parseNumber(owner.substr(dash + 1), number) || pid <= 0 || number < 0) {
    return std::nullopt;
  }
  return TemporaryFileName{std::string(name.substr(0, dot)), pid};
}

size_t removeTemporariesOfEndedProcesses(const std::filesystem::path& folder, std::string_view suffix,
                                         const std::function<bool(std::string_view target)>& isOwnTarget) {
  size_t removed = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    const std::optional<TemporaryFileName> parsed = parseProcessTemporaryName(name, suffix);
    if (!parsed || !isOwnTarget(parsed->target) || !hasProcessEnded(parsed->pid) || !isRegularFile(entry)) continue;
    std::error_code ignored;
    if (std::filesystem::remove(entry.path(), ignored)) ++removed;
  }
  return removed;
}

}  // namespace platform
