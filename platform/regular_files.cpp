#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace platform {
namespace {

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISREG(mode)) return "a file";
  return "of no known kind";
}

std::string notRegularReason(mode_t mode) { return std::string("it is ") + kindOf(mode) + ", not a regular file"; }

// The open(2) flags of an fopen mode; nothing for a mode fopen would refuse.
std::optional<int> openFlagsOf(const char* mode) {
  if (mode == nullptr) return std::nullopt;
  int flags = 0;
  switch (mode[0]) {
    case 'r': flags = 0; break;
    case 'w': flags = O_CREAT | O_TRUNC; break;
    case 'a': flags = O_CREAT | O_APPEND; break;
    default: return std::nullopt;
  }
  const bool both = std::strchr(mode, '+') != nullptr;
  flags |= both ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
  if (std::strchr(mode, 'x') != nullptr) flags |= O_EXCL;
  return flags;
}

bool failNotRegular(FileOpenFailure* failure, mode_t mode) {
  if (failure != nullptr) *failure = {true, false, notRegularReason(mode)};
  return false;
}

bool failWithError(FileOpenFailure* failure, int error) {
  if (failure != nullptr) *failure = {false, error == ENOENT, std::strerror(error)};
  return false;
}

// What is there is looked at before anything is opened, so that no device
// sees an open it might act on; a missing file is for the open to report.
bool mayOpen(const std::filesystem::path& path, FileOpenFailure* failure) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    return S_ISREG(status.st_mode) || failNotRegular(failure, status.st_mode);
  }
  return errno == ENOENT || failWithError(failure, errno);
}

// Opening never waits, whatever the path names by the time it is opened (a
// FIFO waits for a writer, a device for its hardware); the check after the
// open sees what was opened, and only a regular file is kept, blocking again.
int openWithoutWaiting(const std::filesystem::path& path, int flags, FileOpenFailure* failure) {
  const int descriptor = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    const int error = errno;
    // A FIFO without a reader, or a socket, that took the file's place
    // refuses the open (ENXIO): what is there now tells the reason.
    if (mayOpen(path, failure)) failWithError(failure, error);
    return -1;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    const int error = errno;
    ::close(descriptor);
    failWithError(failure, error);
    return -1;
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(descriptor);
    failNotRegular(failure, status.st_mode);
    return -1;
  }
  ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return descriptor;
}

int openRegularDescriptor(const std::filesystem::path& path, const char* mode, FileOpenFailure* failure) {
  const std::optional<int> flags = openFlagsOf(mode);
  if (!flags) {
    failWithError(failure, EINVAL);
    return -1;
  }
  if (!mayOpen(path, failure)) return -1;
  return openWithoutWaiting(path, *flags, failure);
}

// Hands every block the file holds to take, in order; false with *failure
// filled in when the file cannot be opened or a read fails.
template <typename Take>
bool readThrough(const std::filesystem::path& path, FileOpenFailure* failure, Take take) {
  const int descriptor = openRegularDescriptor(path, "rb", failure);
  if (descriptor < 0) return false;
  char block[65536];
  ssize_t got = 0;
  while ((got = ::read(descriptor, block, sizeof(block))) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) take(block, static_cast<size_t>(got));
  }
  const int error = errno;
  ::close(descriptor);
  return got == 0 || failWithError(failure, error);
}

}  // namespace

std::string nonRegularFileReason(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return {};
  return notRegularReason(status.st_mode);
}

std::string unusableFolderReason(const std::filesystem::path& folder) {
  std::filesystem::path existing = folder.empty() ? std::filesystem::path(".") : folder;
  struct stat status {};
  while (::stat(existing.c_str(), &status) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return std::strerror(errno);
    const std::filesystem::path parent = existing.has_parent_path() ? existing.parent_path() : ".";
    if (parent == existing) return std::strerror(ENOENT);
    existing = parent;
  }
  if (!S_ISDIR(status.st_mode)) {
    const std::string what = existing == folder ? std::string("it") : existing.string();
    return what + " is " + kindOf(status.st_mode) + ", not a folder";
  }
  if (::access(existing.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  struct statvfs space {};
  if (::statvfs(existing.c_str(), &space) == 0 && space.f_bavail == 0) return std::strerror(ENOSPC);
  return {};
}

std::FILE* openRegularFile(const std::filesystem::path& path, const char* mode, FileOpenFailure* failure) {
  const int descriptor = openRegularDescriptor(path, mode, failure);
  if (descriptor < 0) return nullptr;
  std::FILE* file = ::fdopen(descriptor, mode);
  if (file == nullptr) {
    failWithError(failure, errno);
    ::close(descriptor);
  }
  return file;
}

bool copyRegularFile(const std::filesystem::path& source, std::FILE* target, FileOpenFailure* failure) {
  int writeError = 0;
  const auto write = [&](const char* block, size_t size) {
    errno = 0;
    if (writeError == 0 && std::fwrite(block, 1, size, target) != size) writeError = errno != 0 ? errno : EIO;
  };
  if (!readThrough(source, failure, write)) return false;
  errno = 0;
  if (writeError == 0 && std::fflush(target) != 0) writeError = errno != 0 ? errno : EIO;
  return writeError == 0 || failWithError(failure, writeError);
}

std::optional<FileOpenFailure> unreadableFile(const std::filesystem::path& path) {
  // Nothing at all is there, not even a link: a missing folder on the way
  // or a file in a folder's place (ENOTDIR) holds no file either.
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR)) return std::nullopt;
  FileOpenFailure failure;
  if (readThrough(path, &failure, [](const char*, size_t) {}) || failure.missing) return std::nullopt;
  return failure;
}

bool readRegularFile(const std::filesystem::path& path, std::string& contents, FileOpenFailure* failure) {
  contents.clear();
  const auto keep = [&contents](const char* block, size_t size) { contents.append(block, size); };
  const bool read = readThrough(path, failure, keep);
  if (!read) contents.clear();
  return read;
}

RegularFileStream::RegularFileStream(const std::filesystem::path& path) : std::istream(nullptr) {
  const int descriptor = openRegularDescriptor(path, "rb", &failure_);
  if (descriptor < 0) return;
  // The buffer owns the descriptor and closes it.
  buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(descriptor, std::ios::in | std::ios::binary);
  rdbuf(buffer_.get());
}

RegularFileStream::~RegularFileStream() = default;

}  // namespace platform
