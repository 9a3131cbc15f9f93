// Feeds each seed file named on the command line (or found below a named
// folder) to the driver's entry point once, as the fuzzer's first pass does.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_driver.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> seedFiles(const char* argument) {
  std::vector<fs::path> files;
  if (fs::is_directory(argument)) {
    for (const auto& entry : fs::recursive_directory_iterator(argument)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  } else {
    files.emplace_back(argument);
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool runSeed(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  size_t passed = 0;
  size_t failed = 0;
  for (int i = 1; i < argc; ++i) {
    for (const fs::path& seed : seedFiles(argv[i])) {
      if (runSeed(seed)) {
        ++passed;
      } else {
        std::fprintf(stderr, "cannot read seed %s\n", seed.c_str());
        ++failed;
      }
    }
  }
  std::printf("%zu passed, %zu failed\n", passed, failed);
  return failed == 0 && passed > 0 ? 0 : 1;
}
