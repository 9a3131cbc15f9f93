/*
 * Checks that a path names a regular file and reads it whole into memory. readInputFile runs the
 * check of inputFileSize before it opens anything, and both report failure as false plus a
 * message.
 */
#include "tools/recompiler/input_file.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace recompiler {

namespace {

// Returns false in every case so that callers can report and return in one statement; a null error
// drops the message.
bool fail(std::string* error, const std::string& message) {
  if (error != nullptr) {
    *error = message;
  }
  return false;
}

// Lets unique_ptr close the file on every return path.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool inputFileSize(const std::string& path, const std::string& kind, uint64_t& size, std::string* error) {
  std::error_code code;
  const std::filesystem::file_status status = std::filesystem::status(path, code);
  // A missing file and a failed query give the same message.
  if (code || !std::filesystem::exists(status)) {
    return fail(error, "cannot open " + kind + " " + path);
  }
  if (std::filesystem::is_directory(status)) {
    return fail(error, "cannot read " + kind + " " + path + ": it is a folder");
  }
  if (!std::filesystem::is_regular_file(status)) {
    return fail(error, "cannot read " + kind + " " + path + ": it is not a regular file");
  }
  // On failure file_size returns the largest value, so size is meaningful only when the function
  // returns true.
  size = std::filesystem::file_size(path, code);
  if (code) {
    return fail(error, "cannot read " + kind + " " + path + ": " + code.message());
  }
  return true;
}

bool readInputFile(const std::string& path, const std::string& kind, std::vector<uint8_t>& bytes, std::string* error) {
  uint64_t size = 0;
  if (!inputFileSize(path, kind, size, error)) {
    return false;
  }
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    return fail(error, "cannot open " + kind + " " + path);
  }
  // The size is only a first guess: the file is read to its end.
  bytes.clear();
  bytes.reserve(size);
  uint8_t block[1 << 16];
  for (;;) {
    const size_t got = std::fread(block, 1, sizeof block, file.get());
    bytes.insert(bytes.end(), block, block + got);
    // A short block means end of file or an error. A file of exactly 65536 bytes needs a second
    // read, which returns 0.
    if (got < sizeof block) {
      break;
    }
  }
  // fread does not tell the two apart, so ferror must. After an error bytes still holds what was
  // read up to then.
  if (std::ferror(file.get())) {
    return fail(error, "cannot read " + kind + " " + path);
  }
  return true;
}

}  // namespace recompiler
