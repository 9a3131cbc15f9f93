/*
 * Checks the demo's ELF without running it. The suite loads the image once, and every test shares
 * it: functions are found by symbol, their instruction words read and split into MIPS fields. The
 * tests cover where the program loads, how its kernel-call stubs pass their numbers, and which GS
 * privileged registers it stores to, found by scanning the code ranges.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/recompiler/elf_image.h"

namespace {

constexpr uint32_t kOpcodeLui = 0x0F;
constexpr uint32_t kOpcodeSd = 0x3F;
constexpr uint32_t kSyscall = 0x0000000C;
constexpr uint32_t kRegisterV1 = 3;
// Upper half of 0x12000000, where the GS privileged registers begin; lui puts it in a register's
// bits 16 to 31.
constexpr uint16_t kGsPrivilegedUpper = 0x1200;

// One MIPS word split into its I-type fields: 0x24030040, addiu v1, zero, 64, gives opcode 9, rs
// 0, rt 3 and immediate 0x40.
struct Instruction {
  uint32_t word;
  uint32_t opcode() const { return word >> 26; }
  uint32_t rs() const { return (word >> 21) & 31; }
  uint32_t rt() const { return (word >> 16) & 31; }
  uint16_t immediate() const { return static_cast<uint16_t>(word & 0xFFFF); }
};

class DemoProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    image_ = recompiler::loadElfImage(DEMO_ELF, &error);
    ASSERT_TRUE(image_.has_value()) << error;
  }

  // Needs a successful load, as the optional is dereferenced unchecked.
  static const recompiler::ProgramImage& image() { return *image_; }

  static uint32_t functionAddress(const std::string& name) {
    const recompiler::ElfSymbol* symbol = image().findSymbol(name);
    EXPECT_NE(symbol, nullptr) << name;
    // ASSERT needs a void function, so a missing symbol is recorded as a failure and 0 returned.
    if (symbol == nullptr) {
      return 0;
    }
    EXPECT_TRUE(symbol->isFunction) << name;
    EXPECT_TRUE(image().isCode(symbol->address)) << name;
    return symbol->address;
  }

  static std::vector<Instruction> code(uint32_t address, uint32_t count) {
    std::vector<Instruction> words;
    for (uint32_t i = 0; i < count; ++i) {
      const std::optional<uint32_t> word = image().readWord(address + 4 * i);
      EXPECT_TRUE(word.has_value()) << std::hex << address + 4 * i;
      // An unreadable word fails the test but is kept as 0, so the result still has count entries
      // to index.
      words.push_back(Instruction{word.value_or(0)});
    }
    return words;
  }

  static inline std::optional<recompiler::ProgramImage> image_;
};

TEST_F(DemoProgram, LoadsAtTheKitBaseWithMainAndAPrintfToBind) {
  EXPECT_EQ(image().entry, functionAddress("_start"));
  ASSERT_FALSE(image().segments.empty());
  EXPECT_EQ(image().segments.front().address, 0x100000u);
  functionAddress("main");
  functionAddress("printf");
}

TEST_F(DemoProgram, KernelCallsPutTheirNumberInV1BeforeTheSyscall) {
  const struct {
    const char* name;
    int32_t number;
  } calls[] = {
      {"SetGsCrt", 2},       {"AddIntcHandler", 16}, {"EnableIntc", 20}, {"CreateThread", 32},
      {"StartThread", 34},   {"ExitThread", 35},     {"CreateSema", 64}, {"SignalSema", 66},
      {"iSignalSema", -67},  {"WaitSema", 68},       {"FlushCache", 100},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.name);
    const std::vector<Instruction> words = code(functionAddress(call.name), 2);
    const Instruction load = words[0];
    // addiu v1, zero, number
    EXPECT_EQ(load.opcode(), 0x09u);
    EXPECT_EQ(load.rs(), 0u);
    EXPECT_EQ(load.rt(), kRegisterV1);
    // addiu sign-extends its immediate, so it is compared as signed: 0xFFBD is the -67 of
    // iSignalSema.
    EXPECT_EQ(static_cast<int16_t>(load.immediate()), call.number);
    EXPECT_EQ(words[1].word, kSyscall);
  }
}

// Every doubleword store through a register loaded with the GS privileged
// page, in program order.
std::vector<uint16_t> gsPrivilegedDoublewordStores(const recompiler::ProgramImage& image) {
  std::vector<uint16_t> offsets;
  for (const recompiler::AddressRange& range : image.codeRanges) {
    // Bit n stands for register n, and each code range starts with none set.
    uint32_t upperRegisters = 0;
    for (uint32_t address = range.start; address < range.end; address += 4) {
      const Instruction instruction{image.readWord(address).value_or(0)};
      if (instruction.opcode() == kOpcodeLui) {
        const uint32_t bit = 1u << instruction.rt();
        // lui of 0x1200 into register 2 sets bit 2; lui of another value there clears it.
        upperRegisters = instruction.immediate() == kGsPrivilegedUpper ? upperRegisters | bit : upperRegisters & ~bit;
      } else if (instruction.opcode() == kOpcodeSd && (upperRegisters >> instruction.rs() & 1) != 0) {
        // The base's low half counts as zero, so the immediate is the register's offset: 0x70
        // means 0x12000070.
        offsets.push_back(instruction.immediate());
      }
    }
  }
  return offsets;
}

TEST_F(DemoProgram, StoresEveryDisplayRegisterAsADoublewordAndEnablesTheCircuitLast) {
  constexpr uint16_t kPmode = 0x00;
  constexpr uint16_t kSmode2 = 0x20;
  constexpr uint16_t kDispfb1 = 0x70;
  constexpr uint16_t kDisplay1 = 0x80;
  constexpr uint16_t kBgcolor = 0xE0;
  const std::vector<uint16_t> offsets = gsPrivilegedDoublewordStores(image());
  for (const uint16_t expected : {kSmode2, kDispfb1, kDisplay1, kBgcolor, kPmode}) {
    EXPECT_NE(std::find(offsets.begin(), offsets.end(), expected), offsets.end()) << std::hex << expected;
  }
  // back() on an empty vector is undefined, so this must stop the test first.
  ASSERT_FALSE(offsets.empty());
  // Last means last in the scan's address order, not in execution.
  EXPECT_EQ(offsets.back(), kPmode);
}

}  // namespace
