#pragma once
// The table of files the guest has open through its file calls, and the
// mapping from guest device paths to host files.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/host_paths.h"

class RomFileRegistry;

// One open guest file; results are byte counts or positions, -1 on failure.
class IPS2OpenFile {
 public:
  virtual ~IPS2OpenFile() = default;
  virtual int64_t read(void* destination, uint64_t count) = 0;
  virtual int64_t write(const void* source, uint64_t count) = 0;
  // whence: 0 from the start, 1 from the current position, 2 from the end.
  virtual int64_t seek(int64_t offset, int whence) = 0;
  virtual int64_t tell() = 0;
};

// The host file behind a guest path, opened with an fopen mode. A FIFO,
// socket, device or folder there is refused without being waited on, and
// named on standard error, for the first refusals of a run.
std::FILE* openGuestHostFile(const std::filesystem::path& path, const char* mode);

class HostOpenFile final : public IPS2OpenFile {
 public:
  explicit HostOpenFile(std::FILE* file) : file(file) {}
  ~HostOpenFile() override;
  HostOpenFile(const HostOpenFile&) = delete;
  HostOpenFile& operator=(const HostOpenFile&) = delete;

  int64_t read(void* destination, uint64_t count) override;
  int64_t write(const void* source, uint64_t count) override;
  int64_t seek(int64_t offset, int whence) override;
  int64_t tell() override;

 private:
  std::FILE* file = nullptr;
};

// A read-only file over its own copy of the bytes.
class MemoryOpenFile final : public IPS2OpenFile {
 public:
  explicit MemoryOpenFile(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}

  int64_t read(void* destination, uint64_t count) override;
  int64_t write(const void* source, uint64_t count) override;
  int64_t seek(int64_t offset, int whence) override;
  int64_t tell() override { return position; }

 private:
  std::vector<uint8_t> bytes;
  int64_t position = 0;
};

// Guest open flags.
inline constexpr int32_t kFioRead = 0x0001;
inline constexpr int32_t kFioWrite = 0x0002;
inline constexpr int32_t kFioAppend = 0x0100;
inline constexpr int32_t kFioCreate = 0x0200;
inline constexpr int32_t kFioTruncate = 0x0400;
inline constexpr int32_t kFioExclusive = 0x0800;

struct VfsFileEntry {
  std::unique_ptr<IPS2OpenFile> file;
  std::string device;
  std::string guestPath;
  int32_t openFlags = 0;
};

struct VfsOpenFileInfo {
  int32_t fd = 0;
  std::string device;
  std::string path;
};

// The three host folders behind "host0:"/"host:", "cdrom0:"/"cdrom:"/bare
// paths and "mc0:", copied from the runtime's paths at the time of a call.
struct VfsRoots {
  std::filesystem::path hostRoot;
  std::filesystem::path cdRoot;
  std::filesystem::path mcRoot;
};

class PS2Vfs {
 public:
  // The descriptor (3 or more), or -1.
  int32_t open(std::string_view guestPath, int32_t openFlags, const VfsRoots& roots, const RomFileRegistry& rom);
  int32_t close(int32_t fd);
  int64_t read(int32_t fd, void* destination, uint64_t count);
  int64_t write(int32_t fd, const void* source, uint64_t count);
  int64_t seek(int32_t fd, int64_t offset, int whence);

  std::vector<VfsOpenFileInfo> listOpenFiles();
  bool hasWritableFileOpen();

  // The "VFS0" save-state payload.
  void saveState(std::vector<uint8_t>& out);
  // Replaces the whole table, or changes nothing and returns false.
  bool loadState(const uint8_t* data, size_t size, size_t& cursor, const VfsRoots& roots, const RomFileRegistry& rom);

  // The host file behind a guest path; touches no table state. The disc
  // letter case applies to "cdrom0:" paths only.
  static bool resolveHostPath(std::string_view guestPath, const VfsRoots& roots, std::filesystem::path& out,
                              PathLetterCase discLetterCase = PathLetterCase::exact);

 private:
  std::mutex mutex;
  std::unordered_map<int32_t, VfsFileEntry> entries;
  int32_t nextFd = 3;
};
