// Save states: the payload block coder beside liblz4 on a captured state of
// the demo and on a 32 MiB buffer made like guest memory (our compressor
// and decoder should each reach at least two thirds of liblz4's speed; the
// decoders are given the same block), and a whole quick save and load of
// the demo (a save should take under 100 ms).

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "common/host_paths.h"
#include "kernel/ee_scheduler.h"
#include "persist/lz4_block.h"
#include "persist/save_state.h"
#include "runtime/dispatch_table.h"
#include "runtime/guest_c_string.h"
#include "stubs/ps2_stubs.h"
#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kRa = 31;
constexpr int kA0 = 4;
constexpr int kSp = 29;

// The demo's last line, once it has shown its first frames.
constexpr char kFinalLinePrefix[] = "demo: %d frames shown";
// Far longer than the demo takes to print it on a busy machine.
constexpr std::chrono::seconds kDemoRunLimit{60};

bool finalLineSeen = false;

// The demo stops itself once it printed its final line.
void printfThenStopAtTheFinalLine(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  ctx->pc = ctx->r[kRa].u32[0];
  const std::string format = readGuestCString(rdram, runtime, ctx->r[kA0].u32[0], 256);
  if (format.rfind(kFinalLinePrefix, 0) == 0) {
    finalLineSeen = true;
    runtime->requestStop();
  }
}

// Runs the scheduler loop until the demo stops itself, or stops it after
// the limit; true when the demo stopped itself.
bool runUntilTheFinalLine(PS2Runtime& runtime) {
  std::mutex mutex;
  std::condition_variable ended;
  bool returned = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!ended.wait_for(lock, kDemoRunLimit, [&] { return returned; })) runtime.requestStop();
  });
  runtime.scheduler()->runLoop();
  {
    std::lock_guard<std::mutex> lock(mutex);
    returned = true;
  }
  ended.notify_all();
  watchdog.join();
  return finalLineSeen;
}

// The demo run until it shows its picture and has printed its final line,
// then stopped; a demo that never gets there ends the program with a message.
class DemoMachine {
 public:
  DemoMachine() : folder_(std::filesystem::temp_directory_path() / ("save_state_bench_" + std::to_string(getpid()))) {
    setenv("VORLANE_TURBO", "1", 1);
    std::filesystem::create_directories(folder_);
    // The demo's IOP module lies beside its ELF, where host0: leads; its
    // memory card goes into the bench's own folder.
    runtimeIoPaths().hostRoot = std::filesystem::path(DEMO_ELF).parent_path();
    runtimeIoPaths().mcRoot = folder_ / "mc0";
    program_ = std::make_unique<GuestProgramHarness>(DEMO_ELF);
    PS2Runtime& runtime = program_->runtime();
    runtime.syncCoreSubsystems();
    MainDispatchTable& table = mainDispatchTable();
    table.slots[(program_->symbolAddress("printf") - table.start) / 4] = printfThenStopAtTheFinalLine;
    bumpDispatchGeneration();
    R5900Context boot;
    boot.resetForBoot();
    boot.pc = program_->symbolAddress("_start");
    boot.r[kSp].u64[0] = GuestProgramHarness::kStackTop;
    runtime.scheduler()->resetAndAttach(program_->rdram(), &boot);
    if (!runUntilTheFinalLine(runtime)) {
      std::fprintf(stderr, "save_state_bench: the demo did not print \"%s\" within %lld s\n", kFinalLinePrefix,
                   static_cast<long long>(kDemoRunLimit.count()));
      std::exit(EXIT_FAILURE);
    }
  }
  ~DemoMachine() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  PS2Runtime& runtime() { return program_->runtime(); }
  std::filesystem::path statePath() const { return folder_ / "quick.ps2state"; }

  // The uncompressed payload of a save of the machine.
  Bytes capturedPayload() {
    SaveStateFile file;
    if (!runtime().saveStateToFile(statePath()) || !readSaveStateFile(statePath(), file)) return {};
    Bytes payload;
    for (const SaveStateChunk& chunk : file.chunks) serializeSaveStateChunk(payload, chunk);
    return payload;
  }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<GuestProgramHarness> program_;
};

DemoMachine& demo() {
  static DemoMachine machine;
  return machine;
}

// Guest memory as a game leaves it: code, textures, tables, packed sound
// data and much that is still zero.
Bytes memoryLikeBuffer() {
  constexpr size_t kSize = 32u << 20;
  Bytes bytes(kSize, 0);
  std::mt19937 random(42);
  size_t at = 0;
  static constexpr uint32_t kOpcodes[] = {0x27BD0000, 0x8FBF0000, 0xAFBF0000, 0x0C000000, 0x24020000,
                                          0x3C040000, 0x00801021, 0x10400000, 0x8C820000, 0x03E00008};
  for (; at < (6u << 20); at += 4) {
    uint32_t word = kOpcodes[random() % std::size(kOpcodes)];
    word |= (random() % 8) << 16 | (random() % 4 == 0 ? random() & 0xFFFF : (random() % 64) * 4);
    std::memcpy(&bytes[at], &word, 4);
  }
  uint32_t texel = 0x80808080;
  for (; at < (14u << 20); at += 4) {
    texel = (texel & 0xFF000000) | ((texel + (random() % 5) * 0x010101 - 0x020202) & 0xFFFFFF);
    std::memcpy(&bytes[at], &texel, 4);
  }
  for (; at < (17u << 20); at += 4) {
    const uint32_t value = random() % 600;
    std::memcpy(&bytes[at], &value, 4);
  }
  for (; at < (20u << 20); ++at) bytes[at] = static_cast<uint8_t>(random());
  return bytes;
}

const Bytes& input(int which) {
  static const Bytes captured = demo().capturedPayload();
  static const Bytes memoryLike = memoryLikeBuffer();
  return which == 0 ? captured : memoryLike;
}

void setLabel(benchmark::State& state) { state.SetLabel(state.range(0) == 0 ? "captured demo state" : "memory-like 32 MiB"); }

void BM_Compress(benchmark::State& state) {
  const Bytes& source = input(static_cast<int>(state.range(0)));
  Bytes block;
  for (auto _ : state) {
    lz4CompressBlock(source.data(), source.size(), block);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
  state.counters["ratio"] = static_cast<double>(source.size()) / static_cast<double>(block.size());
  setLabel(state);
}

void BM_CompressLiblz4(benchmark::State& state) {
  const Bytes& source = input(static_cast<int>(state.range(0)));
  Bytes block(static_cast<size_t>(LZ4_compressBound(static_cast<int>(source.size()))));
  int size = 0;
  for (auto _ : state) {
    size = LZ4_compress_default(reinterpret_cast<const char*>(source.data()), reinterpret_cast<char*>(block.data()),
                                static_cast<int>(source.size()), static_cast<int>(block.size()));
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
  state.counters["ratio"] = static_cast<double>(source.size()) / size;
  setLabel(state);
}

// Both decoders read the block our compressor wrote.
const Bytes& ourBlock(int which) {
  static Bytes blocks[2];
  Bytes& block = blocks[which];
  if (block.empty()) lz4CompressBlock(input(which).data(), input(which).size(), block);
  return block;
}

void BM_Decode(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const Bytes& block = ourBlock(which);
  Bytes out(input(which).size());
  for (auto _ : state) {
    if (!lz4DecompressBlock(block.data(), block.size(), out.data(), out.size())) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
  setLabel(state);
}

void BM_DecodeLiblz4(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const Bytes& block = ourBlock(which);
  Bytes out(input(which).size());
  for (auto _ : state) {
    LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()), reinterpret_cast<char*>(out.data()),
                        static_cast<int>(block.size()), static_cast<int>(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
  setLabel(state);
}

void BM_QuickSave(benchmark::State& state) {
  DemoMachine& machine = demo();
  for (auto _ : state) {
    std::string error;
    if (!machine.runtime().saveStateToFile(machine.statePath(), &error)) state.SkipWithError(error.c_str());
  }
}

void BM_QuickLoad(benchmark::State& state) {
  DemoMachine& machine = demo();
  machine.runtime().saveStateToFile(machine.statePath());
  for (auto _ : state) {
    std::string error;
    if (!machine.runtime().loadStateFromFile(machine.statePath(), &error)) state.SkipWithError(error.c_str());
  }
}

BENCHMARK(BM_Compress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressLiblz4)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLiblz4)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
