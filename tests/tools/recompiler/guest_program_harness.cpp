/*
 * Copies an ELF's segments into guest RAM, then runs a guest function by looking up the host
 * function for the current pc, calling it and repeating until pc reaches the return sentinel.
 * Registers and RAM live as long as the harness, so later calls see what earlier ones left.
 * Failures are thrown as std::runtime_error.
 */
#include "tests/tools/recompiler/guest_program_harness.h"

#include <cstring>
#include <stdexcept>

#include "iop/calls/ee_library_calls.h"
#include "kernel/ee_scheduler.h"

namespace {

// Counts entries into generated code, not cycles, so small slices use it up sooner.
constexpr uint64_t kDispatchLimit = 50'000'000;
constexpr uint32_t kRamSize = 0x02000000;

}  // namespace

GuestProgramHarness::GuestProgramHarness(const std::string& elfPath) : runtime_(std::make_unique<PS2Runtime>()) {
  connectIopToEeLibraries(*runtime_);
  std::string error;
  std::optional<recompiler::ProgramImage> image = recompiler::loadElfImage(elfPath, &error);
  if (!image) {
    throw std::runtime_error(error);
  }
  image_ = std::move(*image);
  if (!runtime_->memory.initialize()) {
    throw std::runtime_error("guest memory did not initialise");
  }
  for (const recompiler::LoadedSegment& segment : image_.segments) {
    // The sum is made in 64 bits because 0xFFFFF000 + 0x2000 would wrap to 0x1000 in 32 and pass.
    // Addresses are not masked here, so a segment linked at 0x80100000 is rejected.
    if (uint64_t{segment.address} + segment.memorySize > kRamSize) {
      throw std::runtime_error("test ELF segment lies outside main RAM");
    }
    std::memcpy(rdram() + segment.address, segment.bytes.data(), segment.bytes.size());
  }
  context_.reset();
}

uint32_t GuestProgramHarness::symbolAddress(const std::string& name) const {
  const recompiler::ElfSymbol* symbol = image_.findSymbol(name);
  if (symbol == nullptr) {
    throw std::runtime_error("no symbol " + name);
  }
  return symbol->address;
}

uint32_t GuestProgramHarness::symbolSize(const std::string& name) const {
  const recompiler::ElfSymbol* symbol = image_.findSymbol(name);
  if (symbol == nullptr) {
    throw std::runtime_error("no symbol " + name);
  }
  return symbol->size;
}

uint64_t GuestProgramHarness::call(uint32_t address, uint32_t sliceCycles) {
  PS2Runtime& runtime = *runtime_;
  // Only ra, sp, gp and pc are set; arguments placed in the context beforehand reach the guest
  // function.
  context_.r[31].u64[0] = kReturnSentinel;
  context_.r[29].u64[0] = kStackTop;
  context_.r[28].u64[0] = image_.findSymbol("_gp") != nullptr ? symbolAddress("_gp") : 0;
  context_.pc = address;
  // A paused scheduler answers every budget check that reaches it with a
  // yield, so the slice alone decides how long generated code runs.
  runtime.scheduler()->setPaused(sliceCycles != 0);
  uint64_t dispatches = 0;
  while (context_.pc != kReturnSentinel) {
    if (++dispatches > kDispatchLimit) {
      throw std::runtime_error("guest code did not return");
    }
    // Cleared before each entry so that a yield requested during the last one does not carry over.
    runtime.yieldRequested.store(0);
    runtime.cycleBudget = sliceCycles != 0 ? sliceCycles : 0x7FFFFFFF;
    // Looked up afresh each time, since a function that yields or jumps away leaves pc where
    // execution must continue.
    GuestFunction function = runtime.resolveGuestFunction(context_.pc);
    function(rdram(), &context_, &runtime);
  }
  return dispatches;
}

std::vector<uint8_t> GuestProgramHarness::readBytes(uint32_t address, uint32_t size) const {
  // Mirrors fold onto RAM, 0x80100000 to 0x00100000, but a range may not wrap: 4 bytes at
  // 0x01FFFFFE throw.
  const uint32_t offset = address & (kRamSize - 1);
  if (uint64_t{offset} + size > kRamSize) {
    throw std::runtime_error("read outside main RAM");
  }
  const uint8_t* ram = runtime_->memory.rdram();
  return std::vector<uint8_t>(ram + offset, ram + offset + size);
}

uint32_t GuestProgramHarness::readWord(uint32_t address) const {
  const std::vector<uint8_t> bytes = readBytes(address, 4);
  uint32_t value = 0;
  std::memcpy(&value, bytes.data(), 4);
  return value;
}

void GuestProgramHarness::writeWord(uint32_t address, uint32_t value) {
  std::memcpy(rdram() + (address & (kRamSize - 1)), &value, 4);
}

std::vector<uint8_t> runMainAndReadResults(const std::string& elfPath, uint32_t sliceCycles) {
  GuestProgramHarness harness(elfPath);
  harness.call(harness.symbolAddress("main"), sliceCycles);
  // r2 carries the guest's return value; a nonzero one throws before the results are read.
  if (harness.context().r[2].u32[0] != 0) {
    throw std::runtime_error("guest main did not return 0");
  }
  return harness.readBytes(harness.symbolAddress("results"), harness.symbolSize("results"));
}
