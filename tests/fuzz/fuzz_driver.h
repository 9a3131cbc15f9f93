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

// The same for a unit object with loadState(data, size, cursor) and
// saveState(out), made fresh for each load.
template <typename Unit, typename Cursor>
void checkUnitRoundTrip(const uint8_t* data, size_t size) {
  checkRecordRoundTrip(data, size, [](const uint8_t* bytes, size_t length, std::vector<uint8_t>& saved) {
    Unit unit;
    Cursor cursor = 0;
    if (!unit.loadState(bytes, length, cursor)) return false;
    unit.saveState(saved);
    return true;
  });
}

// The same for a process-wide unit saved and loaded by two functions.
inline void checkProcessRecordRoundTrip(const uint8_t* data, size_t size,
                                        bool (*load)(const uint8_t*, size_t, size_t&),
                                        void (*save)(std::vector<uint8_t>&)) {
  checkRecordRoundTrip(data, size, [load, save](const uint8_t* bytes, size_t length, std::vector<uint8_t>& saved) {
    size_t cursor = 0;
    if (!load(bytes, length, cursor)) return false;
    save(saved);
    return true;
  });
}
