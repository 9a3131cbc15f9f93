#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>
#include <utility>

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

void closeKeepingErrno(int descriptor) {
  const int saved = errno;
  ::close(descriptor);
  errno = saved;
}

// Holders share the lock, so that a file two holders continue stays held
// while either lives; the sweep asks for it alone.
bool hold(int descriptor) {
  while (::flock(descriptor, LOCK_SH) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Created by its name and held at once: a sweep that comes in between still
// finds the writer's id running, unless it looks from another pid namespace.
int createHeld(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0) return -1;
  if (!hold(descriptor)) {
    ::unlink(path.c_str());
    closeKeepingErrno(descriptor);
    return -1;
  }
  return descriptor;
}

// Removes the file when no holder is left: only a file nobody holds gives
// the sweep its lock alone. The name must still lead to the file that was
// locked. Anything that stops the test leaves the file where it is.
bool removeUnlessHeld(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat opened {};
  struct stat named {};
  const bool unheld = ::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) &&
                      ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
                      named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
  const bool removed = unheld && ::unlink(path.c_str()) == 0;
  ::close(descriptor);
  return removed;
}

}  // namespace

HeldTemporaryFile HeldTemporaryFile::create(const std::filesystem::path& path) {
  HeldTemporaryFile file;
  file.descriptor_ = createHeld(path);
  if (file.descriptor_ >= 0) file.path_ = path;
  return file;
}

HeldTemporaryFile::~HeldTemporaryFile() { release(); }

HeldTemporaryFile::HeldTemporaryFile(HeldTemporaryFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

HeldTemporaryFile& HeldTemporaryFile::operator=(HeldTemporaryFile&& other) noexcept {
  if (this != &other) {
    release();
    descriptor_ = std::exchange(other.descriptor_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

void HeldTemporaryFile::release() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  path_.clear();
}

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
    if (removeUnlessHeld(entry.path())) ++removed;
  }
  return removed;
}

}  // namespace platform
