#pragma once
// What every fuzz driver shares: the libFuzzer entry point each one defines,
// the checks that turn a broken promise into a crash the fuzzer reports, and
// a file for the loaders that read from a path.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/platform/scoped_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Aborts with the promise that failed; the fuzzer keeps the input.
inline void fuzzCheck(bool holds, const char* promise) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", promise);
  std::abort();
}

// A file in a folder of the process's own, rewritten with each input.
class FuzzInputFile {
 public:
  explicit FuzzInputFile(const char* name) : path_(folder_ / name) {}

  const std::filesystem::path& write(const uint8_t* data, size_t size) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path_;
  }
  const TemporaryFolder& folder() const { return folder_; }

 private:
  TemporaryFolder folder_;
  std::filesystem::path path_;
};

// A record loader and its saver over a fresh unit: load(bytes, size, saved)
// loads and, when it accepted the bytes, saves the unit into *saved.
// Whatever a load accepts must save into a record that loads again and saves
// the same bytes: the two sides cannot drift.
template <typename LoadAndSave>
void checkRecordRoundTrip(const uint8_t* data, size_t size, LoadAndSave loadAndSave) {
  std::vector<uint8_t> first;
  if (!loadAndSave(data, size, first)) return;
  std::vector<uint8_t> second;
  fuzzCheck(loadAndSave(first.data(), first.size(), second), "a saved record loads again");
  fuzzCheck(first == second, "a reloaded record saves the same bytes");
}
