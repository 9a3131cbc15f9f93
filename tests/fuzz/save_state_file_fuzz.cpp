// A save-state file: the full reader and the slot browser's summary reader
// take any bytes; a file the reader accepts writes back into a file that
// reads again and writes the same bytes.
#include <fstream>
#include <iterator>

#include "persist/save_state.h"
#include "persist/save_state_summary.h"
#include "tests/fuzz/fuzz_driver.h"

namespace {

std::vector<uint8_t> bytesOf(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzInputFile input("slot.state");
  const std::filesystem::path& path = input.write(data, size);
  readSaveStateSummary(path, true);

  SaveStateFile file;
  if (!readSaveStateFile(path, file)) return 0;
  const std::filesystem::path first = input.folder() / "first.state";
  const std::filesystem::path second = input.folder() / "second.state";
  fuzzCheck(writeSaveStateFile(first, file), "an accepted file writes back");
  SaveStateFile reread;
  fuzzCheck(readSaveStateFile(first, reread), "a written file reads again");
  fuzzCheck(writeSaveStateFile(second, reread), "a reread file writes back");
  fuzzCheck(bytesOf(first) == bytesOf(second), "a reread file writes the same bytes");
  return 0;
}
