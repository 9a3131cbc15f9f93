/*
 * Writes import and export tables into guest memory and checks what the library registry makes of
 * them. An import stub is resolved through the header of the table it lies in, which names the
 * library; a registered export table is found by name and version. The same registry is also
 * driven through loadcore's numbered exports, with arguments in the CPU's registers and the answer
 * in v0, where call() returns false for an export it leaves to others. Heaplib's allocation
 * exports and the registry's saved record follow.
 */
#include "iop/iop_library_registry.h"

#include <gtest/gtest.h>

#include <string>

#include "iop/iop_system_libraries.h"
#include "library_call.h"

namespace {

using namespace zuno::iop;

// Fills the whole 8-byte field: a shorter name is padded with zeros, one of 8 letters has no
// terminator, a longer one is cut.
void putName(IopMemory& memory, uint32_t address, const std::string& name) {
  for (uint32_t i = 0; i < 8; ++i) memory.write8(address + i, i < name.size() ? name[i] : 0);
}

// An import table at header with one stub per export number.
void placeImportTable(IopMemory& memory, uint32_t header, const std::string& name,
                      std::initializer_list<uint16_t> exports) {
  memory.write32(header, 0x41E00000);
  memory.write16(header + 8, 0x0101);
  putName(memory, header + 12, name);
  // The header takes 20 bytes, with the version at 8 and the name at 12 to 19. A header at 0x1000C
  // therefore puts its stubs at 0x10020, 0x10028 and so on.
  uint32_t stub = header + 20;
  for (const uint16_t number : exports) {
    memory.write32(stub, kImportStubReturn);
    memory.write32(stub + 4, kImportStubExport | number);
    stub += 8;
  }
}

// An export table with the given functions.
void placeExportTable(IopMemory& memory, uint32_t table, const std::string& name, uint16_t version,
                      std::initializer_list<uint32_t> functions) {
  memory.write32(table, 0x41C00000);
  memory.write16(table + 8, version);
  putName(memory, table + 12, name);
  uint32_t slot = table + 20;
  for (const uint32_t function : functions) {
    memory.write32(slot, function);
    slot += 4;
  }
  // The zero slot ends the list, so a lookup past the last function finds 0 here.
  memory.write32(slot, 0);
}

std::string resolvedName(IopLibraryRegistry& registry, IopMemory& memory, uint32_t stub) {
  IopImportRef import;
  if (!registry.resolveImportStub(stub, memory.read32(stub + 4), import)) return "none";
  return std::string(import.name) + ":" + std::to_string(import.exportNumber);
}

class LibraryRegistryTest : public ::testing::Test {
 protected:
  IopMemory memory;
  IopLibraryRegistry registry{memory};
  IopLoadcoreModule loadcore{memory, registry};
};

TEST_F(LibraryRegistryTest, StubsResolveUntilTheTableBeforeThemEnds) {
  placeImportTable(memory, 0x1000C, "thbase", {6, 33});
  EXPECT_EQ(resolvedName(registry, memory, 0x10028), "thbase:33");
  IopImportRef import;
  ASSERT_TRUE(registry.resolveImportStub(0x80010028, memory.read32(0x1002C), import));
  EXPECT_EQ(import.library, IopLibraryId::thbase);
  EXPECT_EQ(import.version, 0x0101);

  // Clears the stub for export 6 at 0x10020. The stub at 0x10028 is untouched, but between it and
  // the header there is now a zero pair.
  memory.write32(0x10020, 0);
  memory.write32(0x10024, 0);
  EXPECT_EQ(resolvedName(registry, memory, 0x10028), "none") << "a zero pair ends the table before the stub";
}

TEST_F(LibraryRegistryTest, StubsSharingACacheSlotAndRewrittenTablesAnswerAfresh) {
  placeImportTable(memory, 0x20000, "stdio", {4});
  placeImportTable(memory, 0x22000, "sysclib", {27});
  // The stubs at 0x20014 and 0x22014 replace each other in their slot, so the second round shows
  // that a replaced entry is looked up anew and not mistaken for its neighbour.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(resolvedName(registry, memory, 0x20014), "stdio:4");
    EXPECT_EQ(resolvedName(registry, memory, 0x22014), "sysclib:27");
  }
  const uint64_t generation = memory.codeGeneration();
  // The first letter of the name, at 0x20000 + 12. The stub's own words don't change, so an answer
  // cached for them would still say "stdio".
  memory.write8(0x2000C, 'S');
  EXPECT_GT(memory.codeGeneration(), generation) << "the table lies on a page marked as code";
  EXPECT_EQ(resolvedName(registry, memory, 0x20014), "Stdio:4");
  IopImportRef import;
  ASSERT_TRUE(registry.resolveImportStub(0x20014, memory.read32(0x20018), import));
  EXPECT_EQ(import.library, IopLibraryId::stdio) << "names match in any case";
}

TEST_F(LibraryRegistryTest, ExportTablesAreFoundByNameAndMajorVersion) {
  placeExportTable(memory, 0x30000, "TestLib", 0x0101, {1, 2, 3, 4, 0x30100});
  placeExportTable(memory, 0x31000, "testlib", 0x0102, {1, 2, 3, 4, 0x31100});
  ASSERT_TRUE(registry.registerLibrary(0x30000));
  ASSERT_TRUE(registry.registerLibrary(0xA0031000));
  // Both tables have major version 1 and 0x31000 wins. It was registered later and has the higher
  // minor version, so this test doesn't tell which of the two counts.
  EXPECT_EQ(registry.queryLibraryTable("TESTLIB", 0x0100 | kMatchMajorVersion), 0x31000u);
  EXPECT_EQ(registry.queryLibraryTable("testlib", 0x0200 | kMatchMajorVersion), 0u);
  EXPECT_EQ(registry.lookupExport("testlib", 4, 0x0101 | kMatchMajorVersion), 0x31100u);
  EXPECT_EQ(registry.lookupExport("testlib", 5, 0x0101 | kMatchMajorVersion), 0u) << "past the last function";
  EXPECT_EQ(registry.lookupExport("testli", 4, 0x0101 | kMatchMajorVersion), 0u) << "names match by length";

  EXPECT_TRUE(registry.releaseLibrary(0x31000));
  EXPECT_FALSE(registry.releaseLibrary(0x31000));
  EXPECT_EQ(registry.lookupExport("testlib", 4, 0x0101 | kMatchMajorVersion), 0x30100u);
}

TEST_F(LibraryRegistryTest, LoadcoreRegistersQueriesAndSetsModes) {
  placeExportTable(memory, 0x30000, "testlib", 0x0103, {1, 2});
  // The table's mode field, at offset 10. The mode row passes 0xFF, of which bits 1 and 2 are
  // taken: 0x8001 | 0x0006 = 0x8007, checked after the rows.
  memory.write16(0x3000A, 0x8001);
  memory.write32(0x30100, 0x12345678);
  placeExportTable(memory, 0x30200, "testlib", 0x0100, {});

  // The rows run in order on one registry: the query and the mode call need the table registered,
  // and the second release fails because the first worked. The query answers 0x30014, the first
  // function slot, not the table's start.
  const LibraryCallRow rows[] = {
      {"register", 6, 0x30000, 0, 0, 0},
      {"register a table without the magic", 6, 0x30100, 0, 0, 0xFFFFFFFF},
      {"query a null descriptor", 11, 0, 0, 0, 0},
      {"query the caller's descriptor", 11, 0x30200, 0, 0, 0x30014},
      {"mode bits 1 and 2 only", 27, 0x30000, 0xFF, 0, 0},
      {"mode of a null table", 27, 0, 0, 0, static_cast<uint32_t>(-214)},
      {"mode above RAM's last table", 27, 0x1FFFF8, 0, 0, static_cast<uint32_t>(-213)},
      {"mode of no library", 27, 0x30100, 0, 0, static_cast<uint32_t>(-213)},
      {"release", 7, 0x30000, 0, 0, 0},
      {"release again", 7, 0x30000, 0, 0, 0xFFFFFFFF},
      {"an export that does nothing", 3, 0, 0, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    IopCpuState cpu = libraryCall(row.a0, row.a1);
    EXPECT_TRUE(loadcore.call(row.exportNumber, cpu));
    EXPECT_EQ(cpu.gpr[kV0], row.v0);
  }
  EXPECT_EQ(memory.read16(0x3000A), 0x8007);
  IopCpuState cpu;
  EXPECT_FALSE(loadcore.call(22, cpu)) << "left to the libraries guest modules registered";
  EXPECT_FALSE(loadcore.call(28, cpu));
}

TEST_F(LibraryRegistryTest, HeaplibGoesToTheSysmemHeap) {
  IopHeaplibModule heaplib(memory);
  IopCpuState cpu;
  cpu.gpr[kA1] = 0x40;
  ASSERT_TRUE(heaplib.call(6, cpu));
  const uint32_t block = cpu.gpr[kV0];
  EXPECT_EQ(block, kIopHeapStart);
  // An address inside the block is enough to ask for its size; freeing, below, fails for one that
  // isn't the block's start.
  cpu.gpr[kA0] = block + 0x3C;
  ASSERT_TRUE(heaplib.call(15, cpu));
  EXPECT_EQ(cpu.gpr[kV0], 0x40u);
  cpu.gpr[kA1] = block + 4;
  ASSERT_TRUE(heaplib.call(7, cpu));
  EXPECT_EQ(cpu.gpr[kV0], 0xFFFFFFFFu) << "not a block start";
  cpu.gpr[kA1] = block;
  ASSERT_TRUE(heaplib.call(7, cpu));
  EXPECT_EQ(cpu.gpr[kV0], 0u);
  EXPECT_FALSE(heaplib.call(9, cpu));
}

TEST_F(LibraryRegistryTest, TheRecordRestoresLibrariesAndRefusesATruncatedOne) {
  placeExportTable(memory, 0x30000, "testlib", 0x0102, {1, 2, 3, 4, 0x30100});
  ASSERT_TRUE(registry.registerLibrary(0x30000));
  std::vector<uint8_t> saved;
  registry.saveState(saved);

  IopMemory otherMemory;
  IopLibraryRegistry restored(otherMemory);
  // One byte short: the load has to notice before it takes over a library or moves the cursor, so
  // that the same registry can load the full record next.
  std::vector<uint8_t> truncated(saved.begin(), saved.end() - 1);
  size_t cursor = 0;
  EXPECT_FALSE(restored.loadState(truncated.data(), truncated.size(), cursor));
  EXPECT_EQ(cursor, 0u);
  EXPECT_TRUE(restored.libraries().empty());
  ASSERT_TRUE(restored.loadState(saved.data(), saved.size(), cursor));
  EXPECT_EQ(cursor, saved.size());
  // otherMemory was never given the table, so the function address must come from the record.
  EXPECT_EQ(restored.lookupExport("testlib", 4, 0x0100 | kMatchMajorVersion), 0x30100u);
}

}  // namespace
