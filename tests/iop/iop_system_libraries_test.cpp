/*
 * Checks the sysmem, stdio and sysclib libraries by setting up registers as a guest caller would,
 * running an export and comparing v0, the logged lines and the bytes left in IOP memory. The
 * fixture gives each test one fresh memory shared by the modules, so what a test puts there is
 * what the library reads. Many tests are tables of export number, arguments and expected result.
 * Rows run in order on the same memory, which matters where a row relies on what earlier ones
 * left.
 */
#include "iop/iop_system_libraries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_iop_host.h"
#include "library_call.h"

namespace {

using namespace zuno::iop;

constexpr uint32_t kText = 0x1000;
constexpr uint32_t kOther = 0x2000;
constexpr uint32_t kOut = 0x3000;
constexpr uint32_t kStack = kCallerStack;
constexpr uint32_t kUnmapped = 0x10000000;

class SystemLibrariesTest : public ::testing::Test {
 protected:
  // Stores the terminating zero as well, hence size() + 1. A failed ASSERT_TRUE leaves only this
  // helper, and the calling test goes on.
  void put(uint32_t address, const std::string& text) {
    ASSERT_TRUE(memory.writeBlock(address, text.c_str(), text.size() + 1));
  }
  std::string text(uint32_t address) { return memory.readString(address, 256); }
  uint32_t sysclib(uint16_t exportNumber, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0) {
    IopCpuState cpu = libraryCall(a0, a1, a2);
    EXPECT_TRUE(sysclibModule.call(exportNumber, cpu));
    return cpu.gpr[kV0];
  }

  // host and memory stand first because members are built in declaration order and the modules
  // below are built from them.
  FakeIopHost host;
  IopMemory memory;
  IopSysmemModule sysmem{host, memory};
  IopStdioModule stdio{host, memory};
  IopSysclibModule sysclibModule{memory};
};

TEST_F(SystemLibrariesTest, SysmemAllocatesAndQueriesTheHeap) {
  // The rows are one sequence on a heap from 0x120000 to 0x1F0000, so moving one changes what
  // later rows see. With 0x100 bytes taken at 0x120000 and at 0x150000, the largest gap is
  // 0x1F0000 - 0x150100 = 0x9FF00 bytes. Once 0x150000 is freed, everything above 0x120100 is free
  // again.
  const LibraryCallRow rows[] = {
      {"fixed placement", 4, 2, 0x100, 0x150000, 0x150000},
      {"first fit", 4, 0, 0x100, 0, 0x120000},
      {"block start of an inner address", 9, 0x150080, 0, 0, 0x150000},
      {"block size of an inner address", 10, 0x1200FF, 0, 0, 0x100},
      {"block start of a free address", 9, 0x160000, 0, 0, 0},
      {"block size of a free address", 10, 0x160000, 0, 0, 0xFFFFFFFF},
      {"RAM size", 6, 0, 0, 0, 0x200000},
      {"largest free block", 7, 0, 0, 0, 0x1F0000 - 0x150100},
      {"free", 5, 0x150000, 0, 0, 0},
      {"free again", 5, 0x150000, 0, 0, 0xFFFFFFFF},
      {"total free", 8, 0, 0, 0, 0x1F0000 - 0x120100},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    IopCpuState cpu = libraryCall(row.a0, row.a1, row.a2);
    EXPECT_TRUE(sysmem.call(row.exportNumber, cpu));
    EXPECT_EQ(cpu.gpr[kV0], row.v0);
  }
  IopCpuState cpu;
  EXPECT_FALSE(sysmem.call(11, cpu));
}

TEST_F(SystemLibrariesTest, ConsoleTextIsLoggedAsItStands) {
  put(kText, "a%dz");
  // A null sysmemLibrary sends the row to stdio; Kprintf belongs to sysmem. The result is the
  // length of the text, 4, and puts returns one more. putchar takes the low byte, so 0x141 logs A
  // and returns 0x41. A null line means that nothing may be logged.
  const struct {
    const char* name;
    IopSysmemModule* sysmemLibrary;
    uint16_t exportNumber;
    uint32_t a0;
    uint32_t a1;
    uint32_t v0;
    const char* line;
  } rows[] = {
      {"printf", nullptr, 4, kText, 0, 4, "[IOP printf] a%dz"},
      {"puts", nullptr, 7, kText, 0, 5, "[IOP puts] a%dz"},
      {"putchar", nullptr, 6, 0x141, 0, 0x41, "[IOP putchar] A"},
      {"fdprintf", nullptr, 9, 1, kText, 4, "[IOP fdprintf] a%dz"},
      {"vfdprintf", nullptr, 14, 1, kText, 4, "[IOP vfdprintf] a%dz"},
      {"fdputs", nullptr, 12, kText, 0, 4, "[IOP fdputs] a%dz"},
      {"getchar", nullptr, 5, 0, 0, 0xFFFFFFFF, nullptr},
      {"Kprintf", &sysmem, 14, kText, 0, 4, "[IOP Kprintf] a%dz"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The host gathers lines over all calls, so the count checked below would otherwise include
    // earlier rows.
    host.lines.clear();
    IopCpuState cpu = libraryCall(row.a0, row.a1);
    EXPECT_TRUE(row.sysmemLibrary != nullptr ? row.sysmemLibrary->call(row.exportNumber, cpu)
                                             : stdio.call(row.exportNumber, cpu));
    EXPECT_EQ(cpu.gpr[kV0], row.v0);
    ASSERT_EQ(host.lines.size(), row.line != nullptr ? 1u : 0u);
    if (row.line != nullptr) {
      EXPECT_EQ(host.lines[0].level, 1u);
      EXPECT_EQ(host.lines[0].text, row.line);
    }
  }
}

TEST_F(SystemLibrariesTest, SysclibStringAndMemoryFunctions) {
  put(kText, "hello world");
  put(kOther, "  -12x");
  put(kOther + 0x100, "99999999999");
  put(kOther + 0x200, "-1");
  put(kOther + 0x300, "lo");
  put(kOther + 0x400, "ol");
  put(kOther + 0x500, "");
  put(kOther + 0x600, "hello world and more");
  memory.write8(kOther + 0x700, 0x01);
  memory.write8(kOther + 0x701, 0xFF);
  // memcmp and strcmp give the difference of the first unequal bytes, not just a sign: 1 - 0xFF is
  // -254, and the end of "hello world" against a space is 0 - 0x20 = -32. strcspn stops at index
  // 2, the first l, because its set is "ol".
  const LibraryCallRow rows[] = {
      {"toupper", 6, 'a', 0, 0, 'A'},
      {"tolower", 7, 'Q', 0, 0, 'q'},
      {"memchr", 10, kText, 'w', 11, kText + 6},
      {"memchr past n", 10, kText, 'w', 6, 0},
      {"memcmp on unsigned bytes", 11, kOther + 0x700, kOther + 0x701, 1, static_cast<uint32_t>(1 - 0xFF)},
      {"strchr of the terminator", 21, kText, 0, 0, kText + 11},
      {"strchr", 21, kText, 'o', 0, kText + 4},
      {"strrchr", 26, kText, 'o', 0, kText + 7},
      {"strrchr of an absent byte", 26, kText, 'q', 0, 0},
      {"strcmp", 22, kText, kOther + 0x600, 0, static_cast<uint32_t>(-' ')},
      {"strncmp within the common part", 29, kText, kOther + 0x600, 11, 0},
      {"strncmp of no bytes", 29, kText, kOther, 0, 0},
      {"strcspn", 24, kText, kOther + 0x400, 0, 2},
      {"strspn", 33, kText, kOther + 0x600, 0, 11},
      {"strpbrk", 31, kText, kOther + 0x300, 0, kText + 2},
      {"strpbrk with an empty set", 31, kText, kOther + 0x500, 0, 0},
      {"strlen", 27, kText, 0, 0, 11},
      {"strstr", 34, kText, kOther + 0x300, 0, kText + 3},
      {"strstr of an empty needle", 34, kText, kOther + 0x500, 0, kText},
      {"strstr of a longer needle", 34, kText, kOther + 0x600, 0, 0},
      {"strtol", 36, kOther, kOut, 10, static_cast<uint32_t>(-12)},
      {"strtol saturates", 36, kOther + 0x100, 0, 10, 0x7FFFFFFF},
      {"strtoul wraps a negative number", 38, kOther + 0x200, 0, 0, 0xFFFFFFFF},
      {"an export that does nothing", 35, 0, 0, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sysclib(row.exportNumber, row.a0, row.a1, row.a2), row.v0);
  }
  // Two spaces, the sign and two digits are used up, which leaves the pointer on the x. The later
  // strtol row passes 0 for this address, so kOut keeps the first result.
  EXPECT_EQ(memory.read32(kOut), kOther + 5) << "strtol's end pointer";
  IopCpuState cpu;
  EXPECT_FALSE(sysclibModule.call(39, cpu));
  EXPECT_FALSE(sysclibModule.call(44, cpu));
}

TEST_F(SystemLibrariesTest, SysclibCopiesAndFills) {
  // memcpy copies upwards byte by byte: with the target two bytes above the source it reads back
  // the a and b it has just written, giving ababab where memmove gives ababcd. bcopy takes the
  // source first. wmemcopy counts words, so 1 moves four bytes.
  const struct {
    const char* name;
    uint16_t exportNumber;
    uint32_t a0;
    uint32_t a1;
    uint32_t a2;
    uint32_t v0;
    const char* result;
  } rows[] = {
      {"memcpy runs forward over an overlap", 12, kOut + 2, kOut, 4, kOut + 2, "ababab"},
      {"memmove", 13, kOut + 2, kOut, 4, kOut + 2, "ababcd"},
      {"bcopy copies overlaps as memmove does", 16, kOut, kOut + 2, 4, 0, "ababcd"},
      {"memset", 14, kOut + 1, '*', 3, kOut + 1, "a***ef"},
      {"bzero", 17, kOut + 3, 2, 0, 0, "abc"},
      {"strcpy", 23, kOut, kText, 0, kOut, "xy"},
      {"strcat", 20, kOut, kText, 0, kOut, "abcdefxy"},
      {"strncat", 28, kOut, kText, 1, kOut, "abcdefx"},
      {"strncpy pads with zeros", 30, kOut + 1, kText, 4, kOut + 1, "axy"},
      {"wmemcopy", 40, kOut, kOut + 2, 1, kOut, "cdefef"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    put(kOut, "abcdef");
    put(kText, "xy");
    EXPECT_EQ(sysclib(row.exportNumber, row.a0, row.a1, row.a2), row.v0);
    EXPECT_EQ(text(kOut), row.result);
  }
  put(kOut, "abcdef");
  // kText still holds "xy" from the last row. The four bytes written are 78 79 00 00, which read
  // as a little-endian word give 0x00007978.
  EXPECT_EQ(sysclib(30, kOut, kText, 4), kOut);
  EXPECT_EQ(memory.read32(kOut), 0x00007978u) << "strncpy fills the rest of n with zeros";
  EXPECT_EQ(sysclib(41, kOut, 0x11223344, 2), kOut);
  EXPECT_EQ(memory.read32(kOut + 4), 0x11223344u);
  EXPECT_TRUE(memory.isWritten(kOut, 8));
}

// Lengths are bounded by IOP RAM: no call writes past it or into the store
// of unmapped registers.
TEST_F(SystemLibrariesTest, SysclibRangesOutsideRamFail) {
  put(kText, "text");
  // 0x1FFFF0 + 0x20 ends 0x10 bytes past the end of RAM at 0x200000. The wmemset count makes
  // 0x40000001 * 4 = 0x100000004 bytes, which would shrink to 4 if the product were kept in 32
  // bits.
  const struct {
    const char* name;
    uint16_t exportNumber;
    uint32_t a0;
    uint32_t a1;
    uint32_t a2;
  } rows[] = {
      {"memset of unmapped memory", 14, kUnmapped, 1, 0x100},
      {"memset across the end of RAM", 14, 0x1FFFF0, 1, 0x20},
      {"memcpy of a wrapping length", 12, kOut, kText, 0xFFFFFFFF},
      {"memmove from unmapped memory", 13, kOut, kUnmapped, 4},
      {"bzero of unmapped memory", 17, kUnmapped, 0x10, 0},
      {"wmemset of a length that overflows", 41, kOut, 1, 0x40000001},
      {"strcpy into unmapped memory", 23, kUnmapped, kText, 0},
      {"memcmp past RAM", 11, 0x1FFFFF, kText, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sysclib(row.exportNumber, row.a0, row.a1, row.a2), 0u);
  }
  EXPECT_EQ(memory.read32(kUnmapped), 0u) << "nothing was stored";
  EXPECT_EQ(memory.read32(kUnmapped + 0x10), 0u);
  // The sixteen bytes of that memset which do lie in RAM stay unwritten too: such a range is
  // refused whole, not cut short.
  EXPECT_FALSE(memory.isWritten(0x1FFFF0, 1));
  EXPECT_FALSE(memory.isWritten(kOut, 1));
}

TEST_F(SystemLibrariesTest, SprintfAndVsprintfFormatTheirArguments) {
  put(kText, "%d-%s-%x|%d:%c");
  put(kOther, "hi");
  // The first four arguments travel in a0 to a3, and the stack keeps 16 bytes for them, so the
  // fifth is at sp + 16.
  memory.write32(kStack + 16, 0xBEEF);
  memory.write32(kStack + 20, static_cast<uint32_t>(-7));
  memory.write32(kStack + 24, 'Z');
  IopCpuState cpu = libraryCall(kOut, kText, 42, kOther);
  ASSERT_TRUE(sysclibModule.call(19, cpu));
  EXPECT_EQ(text(kOut), "42-hi-beef|-7:Z");
  EXPECT_EQ(cpu.gpr[kV0], 15u);

  // A double goes on an 8-byte boundary of the va_list.
  put(kText, "%d %.2f %s");
  const uint32_t list = 0x5000;
  // After the 3 at 0x5000 the next word is at 0x5004, so the double moves up to 0x5008 and the
  // string pointer follows at 0x5010. The 0xFFFFFFFF between them is filler that must be skipped.
  memory.write32(list, 3);
  memory.write32(list + 4, 0xFFFFFFFF);
  const double value = 2.5;
  uint32_t halves[2];
  std::memcpy(halves, &value, sizeof halves);
  memory.write32(list + 8, halves[0]);
  memory.write32(list + 12, halves[1]);
  memory.write32(list + 16, kOther);
  EXPECT_EQ(sysclib(42, kOut, kText, list), 9u);
  EXPECT_EQ(text(kOut), "3 2.50 hi");
}

// setjmp keeps the registers a callee preserves; longjmp puts them back, so
// the return to ra lands after the setjmp once more.
TEST_F(SystemLibrariesTest, LongjmpRestoresWhatSetjmpKept) {
  IopCpuState cpu = libraryCall(kOut);
  for (uint32_t i = 16; i < 24; ++i) cpu.gpr[i] = i * 0x100;
  cpu.gpr[kRa] = 0x12340;
  cpu.gpr[kSp] = 0x7F00;
  cpu.gpr[30] = 0x7F80;
  cpu.gpr[kGp] = 0x9000;
  ASSERT_TRUE(sysclibModule.call(4, cpu));
  EXPECT_EQ(cpu.gpr[kV0], 0u);

  // A new register set stands for a later point in the program. Its ra differs, so finding 0x12340
  // there proves that longjmp wrote it.
  IopCpuState later = libraryCall(kOut, 0);
  later.gpr[kRa] = 0x55550;
  ASSERT_TRUE(sysclibModule.call(5, later));
  EXPECT_EQ(later.gpr[kV0], 1u) << "a longjmp value of 0 comes back as 1";
  for (const uint32_t reg : {16u, 19u, 23u, uint32_t{kRa}, uint32_t{kSp}, 30u, uint32_t{kGp}}) {
    EXPECT_EQ(later.gpr[reg], cpu.gpr[reg]) << "register " << reg;
  }
  // The buffer is not used up by the first longjmp, and a value other than 0 comes back unchanged.
  later = libraryCall(kOut, 9);
  ASSERT_TRUE(sysclibModule.call(5, later));
  EXPECT_EQ(later.gpr[kV0], 9u);
}

}  // namespace
