#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace platform {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { close(); }

  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }

  // A close that fails may have lost buffered data, so it is reported.
  bool close() {
    if (descriptor_ < 0) return true;
    const int result = ::close(descriptor_);
    descriptor_ = -1;
    return result == 0;
  }

 private:
  int descriptor_;
};

bool writeAll(int descriptor, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t written = ::write(descriptor, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    contents.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

constexpr int kTemporaryNameAttempts = 64;

// Every writer creates a temporary file of its own beside the target, so two
// processes or threads saving the same file at once never share one. The
// file is created new: nothing someone left at that name (a symlink above
// all) is followed or reused. It is held until the replace is over, so that
// no other process's start-up sweep takes it for a leftover. Empty when no
// name could be created.
HeldTemporaryFile createTemporaryFile(const std::filesystem::path& target) {
  static std::atomic<uint32_t> sequence{0};
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const uint32_t number = sequence.fetch_add(1, std::memory_order_relaxed);
    HeldTemporaryFile file = HeldTemporaryFile::create(processTemporaryPath(target, number, ".tmp"));
    if (file || errno != EEXIST) return file;
  }
  return {};
}

// Once the sync succeeded the contents are on the disk; the descriptor stays
// open, holding the file, until it has been renamed.
bool writeDurably(const HeldTemporaryFile& file, std::string_view contents) {
  return writeAll(file.descriptor(), contents) && ::fsync(file.descriptor()) == 0;
}

// The rename is durable only once the folder entry itself reaches the disk;
// the new contents are already in place, so a failure here is not reported.
void syncFolder(const std::filesystem::path& folder) {
  const std::string name = folder.empty() ? std::string(".") : folder.string();
  FileDescriptor directory(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.valid()) ::fsync(directory.get());
}

}  // namespace

bool replaceFileAtomically(const std::filesystem::path& target, std::string_view contents) {
  return replaceFileAtomicallyByStep(target, contents) == FileReplaceStep::done;
}

bool replaceRegularFileAtomically(const std::filesystem::path& target, std::string_view contents,
                                  std::string* refusal) {
  // The rename would put the file in place of a FIFO, device or socket
  // there, or of a file whose contents the program never saw.
  if (std::optional<FileOpenFailure> unreadable = unreadableFile(target)) {
    if (refusal != nullptr) *refusal = std::move(unreadable->reason);
    return false;
  }
  return replaceFileAtomically(target, contents);
}

FileReplaceStep replaceFileAtomicallyByStep(const std::filesystem::path& target, std::string_view contents) {
  HeldTemporaryFile file = createTemporaryFile(target);
  if (!file) return FileReplaceStep::createTemporary;
  const std::string temporary = file.path().string();
  if (!writeDurably(file, contents)) {
    ::unlink(temporary.c_str());
    return FileReplaceStep::writeTemporary;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return FileReplaceStep::renameOverTarget;
  }
  file.release();
  syncFolder(target.parent_path());
  return FileReplaceStep::done;
}

bool moveFileDurably(const std::filesystem::path& from, const std::filesystem::path& to) {
  FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.valid() || ::fsync(source.get()) != 0 || !source.close()) return false;
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  syncFolder(to.parent_path());
  return true;
}

bool syncFileToDisk(std::FILE* file) {
  if (file == nullptr) return false;
  const int descriptor = ::fileno(file);
  return descriptor >= 0 && ::fsync(descriptor) == 0;
}

}  // namespace platform
