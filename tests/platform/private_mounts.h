#pragma once
// File systems a test mounts for itself: the calling thread enters a mount
// namespace of its own (inside a user namespace of its own when it is not
// root), so that nothing it mounts reaches the rest of the machine. Programs
// it starts afterwards see the same mounts. A machine that allows neither
// namespace makes enterPrivateMountNamespace fail with the reason.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace private_mounts_detail {

inline bool writeProcFile(const char* path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  file.flush();
  return static_cast<bool>(file);
}

inline std::string failure(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

}  // namespace private_mounts_detail

// Call before the test starts any thread: a user namespace is entered only
// by a process with one thread.
inline bool enterPrivateMountNamespace(std::string& why) {
  using namespace private_mounts_detail;
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNS) != 0) {
      why = failure("unshare(CLONE_NEWNS)");
      return false;
    }
  } else {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      why = failure("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
      return false;
    }
    if (!writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      why = "cannot map the user into its namespace";
      return false;
    }
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why = failure("mount --make-rprivate /");
    return false;
  }
  return true;
}

// A tmpfs of its own over a new folder, unmounted when it goes; why() says
// what failed when mounted() is false.
class ScopedTmpfs {
 public:
  ScopedTmpfs(const std::filesystem::path& folder, size_t bytes) : folder_(folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) why_ = private_mounts_detail::failure("mount tmpfs");
  }
  ~ScopedTmpfs() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::filesystem::path& folder() const { return folder_; }

  bool makeReadOnly() {
    if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0) return true;
    why_ = private_mounts_detail::failure("remount read-only");
    return false;
  }

  // Writes a file of zeros until no space is left.
  bool fill() {
    const std::filesystem::path filler = folder_ / "filler";
    const int descriptor = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) return false;
    const std::vector<char> block(4096, 0);
    while (::write(descriptor, block.data(), block.size()) > 0) {
    }
    const bool full = errno == ENOSPC;
    ::close(descriptor);
    return full;
  }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string why_;
};
