/*
 * Implements the two kinds of open guest file, one over a host stdio stream and one over bytes in
 * memory, and the opening of host files. Both kinds answer with byte counts or positions and
 * report failure as -1, so the table that owns them need not know which it holds. The objects have
 * no lock of their own; calls on one object must be serialized by the caller.
 */
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "cdvd/ps2_vfs.h"
#include "common/capped_lines.h"
#include "platform/platform.h"

namespace {

// A guest that keeps asking for such a file gets its answer, not a flood.
constexpr uint32_t kRefusalLines = 16;

}  // namespace

std::FILE* openGuestHostFile(const std::filesystem::path& path, const char* mode) {
  platform::FileOpenFailure failure;
  std::FILE* file = platform::openRegularFile(path, mode, &failure);
  if (failure.notRegularFile) {
    static CappedLines lines(kRefusalLines);
    const std::optional<std::string> line =
        lines.admit("[io]", "[io] Cannot open '" + path.string() + "': " + failure.reason);
    if (line) std::fprintf(stderr, "%s\n", line->c_str());
  }
  return file;
}

// The object owns the stream. Copying is deleted because a second copy would close it again.
HostOpenFile::~HostOpenFile() {
  if (file != nullptr) std::fclose(file);
}

int64_t HostOpenFile::read(void* destination, uint64_t count) {
  if ((destination == nullptr && count != 0) || file == nullptr) return -1;
  const size_t moved = std::fread(destination, 1, count, file);
  // A short count alone is no failure: at the end of the file the smaller count is returned. Only
  // the error flag gives -1, and it is cleared so that a later short read is not taken for an
  // error.
  if (moved < count && std::ferror(file)) {
    std::clearerr(file);
    return -1;
  }
  return static_cast<int64_t>(moved);
}

int64_t HostOpenFile::write(const void* source, uint64_t count) {
  if ((source == nullptr && count != 0) || file == nullptr) return -1;
  const size_t moved = std::fwrite(source, 1, count, file);
  if (moved < count && std::ferror(file)) {
    std::clearerr(file);
    return -1;
  }
  return static_cast<int64_t>(moved);
}

int64_t HostOpenFile::seek(int64_t offset, int whence) {
  // fseek takes a long, which is 32 bits wide on some hosts, so larger offsets are refused before
  // the cast.
  if (file == nullptr || offset < std::numeric_limits<int32_t>::min() || offset > std::numeric_limits<int32_t>::max()) {
    return -1;
  }
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
  if (std::fseek(file, static_cast<long>(offset), whence) != 0) return -1;
  return tell();
}

int64_t HostOpenFile::tell() {
  if (file == nullptr) return -1;
  const long position = std::ftell(file);
  if (position < 0 || position > std::numeric_limits<int32_t>::max()) return -1;
  return position;
}

int64_t MemoryOpenFile::read(void* destination, uint64_t count) {
  if (destination == nullptr && count != 0) return -1;
  const uint64_t size = bytes.size();
  const uint64_t start = static_cast<uint64_t>(position);
  // At the end nothing is left. With 10 bytes, position 8 and count 5, two bytes are copied and
  // the position becomes 10.
  const uint64_t available = start >= size ? 0 : size - start;
  const uint64_t moved = count < available ? count : available;
  if (moved != 0) std::memcpy(destination, bytes.data() + start, moved);
  position += static_cast<int64_t>(moved);
  return static_cast<int64_t>(moved);
}

int64_t MemoryOpenFile::write(const void*, uint64_t) { return -1; }

int64_t MemoryOpenFile::seek(int64_t offset, int whence) {
  int64_t base = 0;
  switch (whence) {
    case 0: base = 0; break;
    case 1: base = position; break;
    case 2: base = static_cast<int64_t>(bytes.size()); break;
    default: return -1;
  }
  int64_t target = 0;
  // Signed overflow would be undefined, hence the checked addition. A target equal to the size is
  // accepted, and the next read there gives 0; a refused seek leaves the position as it was.
  if (__builtin_add_overflow(base, offset, &target)) return -1;
  if (target < 0 || target > static_cast<int64_t>(bytes.size())) return -1;
  position = target;
  return position;
}
