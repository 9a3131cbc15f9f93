// The test IRX modules give the same results, lines and IOP cycle counts
// with the code translator on and off.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_iop_host.h"
#include "iop_code/export_client.h"
#include "iop_code/export_library.h"
#include "iop_code/kernel_tour.h"
#include "tests/runtime/elf_test_image.h"
#include "translation_switch.h"

namespace {

using namespace zuno::iop;
namespace tour = iop_code::kernel_tour;

constexpr uint64_t kEePerIop = 8;

// Everything one run yields for comparison; codePages alone is expected to differ between the two
// modes.
struct ModuleRun {
  std::vector<int32_t> startResults;
  std::vector<uint32_t> words;  // the tour's results after each advance, then the client's
  std::vector<std::string> lines;
  uint64_t clock = 0;
  uint64_t instructions = 0;
  uint32_t codePages = 0;  // pages marked as holding translated code or import stubs
};

// Host and emulator are created anew for each run, so nothing carries over from one mode to the
// other. Loads and advances come in a fixed order, which makes clock and instruction count
// comparable.
ModuleRun runModules(bool translate) {
  FakeIopHost host;
  host.files["cdrom0:\\TOUR.IRX;1"] = readFile(tour::kPath);
  host.files["host0:LIBRARY.IRX"] = readFile(iop_code::export_library::kPath);
  host.files["host0:CLIENT.IRX"] = readFile(iop_code::export_client::kPath);
  auto emulator = makeEmulator(host, translate);
  ModuleRun run;
  const uint8_t arguments[] = {'t', 'o', 'u', 'r'};
  run.startResults.push_back(emulator->loadModule("cdrom0:\\TOUR.IRX;1", arguments, 4).startResult);
  // The tour is the first module loaded and has id 1; its results are found relative to the base
  // it was loaded at.
  const uint32_t results = emulator->modules.at(1).base + tour::tour_results;
  // Four advances with five words read after each give 20 words, and the client's result is added
  // as the last.
  for (const uint64_t iopCycles : {1000, 40000, 574000, 2000}) {
    emulator->advanceEeCycles(iopCycles * kEePerIop);
    for (uint32_t offset = 0; offset < 20; offset += 4) run.words.push_back(emulator->memory.read32(results + offset));
  }
  run.startResults.push_back(emulator->loadModule("host0:LIBRARY.IRX", nullptr, 0).startResult);
  const IopModuleLoadResult client = emulator->loadModule("host0:CLIENT.IRX", nullptr, 0);
  run.startResults.push_back(client.startResult);
  run.words.push_back(
      emulator->memory.read32(emulator->modules.at(client.moduleId).base + iop_code::export_client::client_result));
  for (const FakeIopHost::Line& line : host.lines) run.lines.push_back(line.text);
  run.clock = emulator->clock;
  run.instructions = emulator->instructionsExecuted;
  // Steps through RAM one code page at a time and counts the marked ones.
  for (uint32_t offset = 0; offset < kIopRamSize; offset += 1u << kIopCodePageShift) {
    if (emulator->memory.isCodePage(offset)) ++run.codePages;
  }
  return run;
}

TEST(JitModules, TranslationChangesNeitherResultsNorCycleCounts) {
  const ModuleRun interpreted = runModules(false);
  const ModuleRun translated = runModules(true);
  EXPECT_EQ(translated.startResults, interpreted.startResults);
  EXPECT_EQ(translated.words, interpreted.words);
  EXPECT_EQ(translated.lines, interpreted.lines);
  EXPECT_EQ(translated.clock, interpreted.clock);
  EXPECT_EQ(translated.instructions, interpreted.instructions);
  // Index 15 is the first word after the fourth advance: 3 * 5 + 0.
  EXPECT_EQ(interpreted.words[15], 3u) << "the tour reached its last stage";
  // 42 + 100 + 1 = 143, which guards against two runs that agree on a wrong result.
  EXPECT_EQ(interpreted.words.back(), 6u * 7 + 100 + 1);
  // Import stubs mark pages without translation too, so the count is compared with the interpreted
  // run and not with zero.
  EXPECT_GT(translated.codePages, interpreted.codePages) << "blocks were translated";
}

}  // namespace
