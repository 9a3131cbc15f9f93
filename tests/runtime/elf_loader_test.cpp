/*
 * Feeds ELF images to the runtime's loader and checks guest memory, heap and stack bounds, code
 * regions and host paths. The fixture fills RAM and scratchpad with a marker before each test, so
 * bytes that were loaded, cleared or left alone can be told apart. An image is written to a
 * temporary folder and loaded from there, with stderr captured as part of the result. The path
 * tests load nothing: they check how card, disc and host folders follow from the ELF's path, the
 * environment and the folders on disk. Host paths are process-wide, so the fixture saves and
 * restores them.
 */
#include "runtime/elf_loader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/host_paths.h"
#include "elf_test_image.h"
#include "runtime_test_support.h"
#include "tests/platform/account_entries.h"
#include "tests/platform/scoped_environment.h"

namespace fs = std::filesystem;

namespace {

// Nonzero, so memory that the loader cleared differs from memory it never touched.
constexpr uint8_t kMarker = 0xA5;

class ElfLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // runtimeIoPaths() gives a reference to shared state, so the old value must be kept before the
    // reset below for TearDown to put back.
    savedPaths = runtimeIoPaths();
    runtimeIoPaths() = RuntimeIoPaths{};
    // This has to come first, or it would also remove the LOCALAPPDATA value set next.
    environment.unsetAll();
    // The memory cards a load opens live in the user's data folder.
    environment.set("LOCALAPPDATA", (folder / "data").string());
    runtime = makeRuntimeWithMemory();
    ASSERT_NE(runtime, nullptr);
    std::memset(runtime->memory.rdram(), kMarker, guest_map::kMainRamSize);
    std::memset(runtime->memory.scratchpad(), kMarker, guest_map::kScratchpadSize);
  }
  void TearDown() override { runtimeIoPaths() = savedPaths; }

  bool load(const std::vector<uint8_t>& image, std::string& errors) {
    const fs::path path = folder / "game" / "test.elf";
    writeFile(path, image);
    ::testing::internal::CaptureStderr();
    // GoogleTest allows one stderr capture at a time, so nothing between its start and its end may
    // return early.
    const bool loaded = runtime->loadELF(path.string());
    errors = ::testing::internal::GetCapturedStderr();
    return loaded;
  }

  bool load(const TestElf& elf) {
    std::string errors;
    const bool loaded = load(buildElf(elf), errors);
    // A good image must load silently; even a warning on stderr fails the test.
    EXPECT_TRUE(errors.empty()) << errors;
    return loaded;
  }

  // Members are destroyed in reverse order, so the runtime goes before the folder that holds its
  // files, and the environment goes last.
  ScopedEnvironment environment{"VORLANE_MC0_DIR", "VORLANE_ISO_PATH", "VORLANE_PROFILE", "VORLANE_VERBOSE_LOGS",
                                "LOCALAPPDATA",    "XDG_DATA_HOME",    "HOME"};
  TemporaryFolder folder;
  RuntimeIoPaths savedPaths;
  std::unique_ptr<PS2Runtime> runtime;
};

// Copies the bytes because the offset may be unaligned. The caller must make sure that four bytes
// remain from `offset`. They are taken in host order, which matches the file on a little-endian
// host.
uint32_t fileWord(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

TEST_F(ElfLoaderTest, GuestKitProgramLoadsWithItsStartingState) {
  const std::vector<uint8_t> image = readFile(GUEST_ARITHMETIC_ELF);
  ASSERT_GE(image.size(), 52u);
  // The kit links one loadable segment; find it the plain way.
  const uint32_t tableOffset = fileWord(image, 28);
  // The number of program headers is the low half of the word at 44; the cast drops the separate
  // field at 46.
  const uint16_t count = static_cast<uint16_t>(fileWord(image, 44));
  size_t loadHeader = 0;
  // Offset 0 belongs to the ELF header, so 0 can mean that no loadable program header has been
  // found yet.
  for (uint16_t i = 0; i < count && loadHeader == 0; ++i) {
    if (fileWord(image, tableOffset + i * 32u) == 1) loadHeader = tableOffset + i * 32u;
  }
  ASSERT_NE(loadHeader, 0u);
  const uint32_t offset = fileWord(image, loadHeader + 4);
  const uint32_t address = fileWord(image, loadHeader + 8);
  const uint32_t fileSize = fileWord(image, loadHeader + 16);
  const uint32_t memorySize = fileWord(image, loadHeader + 20);
  ASSERT_EQ(address, 0x100000u);

  std::string errors;
  ASSERT_TRUE(load(image, errors)) << errors;
  const uint32_t entry = fileWord(image, 24);
  EXPECT_EQ(runtime->elfEntry, entry);
  EXPECT_EQ(runtime->mainContext.pc, entry);
  EXPECT_EQ(runtime->debugPc, entry);

  const uint8_t* ram = runtime->memory.rdram();
  EXPECT_EQ(std::memcmp(ram + address, image.data() + offset, fileSize), 0);
  // The part of the segment that has no file bytes must read as zero, and the first byte after the
  // segment must still hold the marker.
  for (uint32_t i = fileSize; i < memorySize; ++i) ASSERT_EQ(ram[address + i], 0) << i;
  EXPECT_EQ(ram[address + memorySize], kMarker);

  ASSERT_EQ(runtime->memory.codeRegions.size(), 1u);
  EXPECT_EQ(runtime->memory.codeRegions[0].start, address);
  // The code region ends with the file bytes and leaves out the zero-filled tail.
  EXPECT_EQ(runtime->memory.codeRegions[0].end, address + fileSize);

  // The heap begins 4096 bytes after the segment's end, rounded up to 16. An end of 0x3A0004 gives
  // 0x3A1004 and then 0x3A1010.
  const uint32_t heapStart = (address + memorySize + 4096 + 15) & ~15u;
  EXPECT_EQ(runtime->heapBase, heapStart);
  EXPECT_EQ(runtime->heapHighWater, heapStart);
  EXPECT_EQ(runtime->heapConfiguredBase, heapStart);
  EXPECT_EQ(runtime->heapEnd, kGuestHeapLimit);
  EXPECT_EQ(runtime->stackFloor, kGuestHeapLimit);
  EXPECT_EQ(runtime->stackTop, kGuestStackTop);

  ASSERT_EQ(runtime->loadedImages.size(), 1u);
  EXPECT_EQ(runtime->loadedImages[0].name, "test.elf");
  EXPECT_EQ(runtime->loadedImages[0].base, address);
  EXPECT_EQ(runtime->loadedImages[0].span, memorySize);
  EXPECT_EQ(runtime->loadedImages[0].loaded, 1);
}

TestElf oneSegment(TestSegment segment) {
  TestElf elf;
  elf.segments.push_back(std::move(segment));
  return elf;
}

TEST_F(ElfLoaderTest, RejectedElfsPrintTheirReasonAndLoadNothing) {
  const std::vector<uint8_t> code(16, 0x11);
  TestElf good = oneSegment({.virtualAddress = 0x200000, .bytes = code});
  // The valid segment at 0x200000 comes first, so a loader that copied it before checking the
  // whole table would overwrite the marker tested below. The bad segment therefore has index 1 in
  // the messages.
  auto withGoodFirst = [&](TestSegment bad) {
    TestElf elf = good;
    elf.segments.push_back(std::move(bad));
    return buildElf(elf);
  };
  auto modified = [&](auto change) {
    TestElf elf = good;
    change(elf);
    return buildElf(elf);
  };
  std::vector<uint8_t> badMagic = buildElf(good);
  badMagic[1] = 'X';
  std::vector<uint8_t> shortEntries = buildElf(good);
  // Byte 42 is the low byte of the program-header entry size, which buildElf sets to 32.
  shortEntries[42] = 16;
  // Several rows sit on the edge of a range. In 32 bits, offset 0xFFFFFFF0 plus 0x20 wraps to
  // 0x10, and address 0x100000 plus 0xFFFFFFF0 wraps to 0xFFFF0, so both would seem to fit. A size
  // of 0x4001 is one byte more than the scratchpad holds, and 0x200 bytes from offset 0x3F00 of
  // its mirror end at 0x4100.
  const struct {
    const char* name;
    std::vector<uint8_t> image;
    std::string message;
  } cases[] = {
      {"too small", std::vector<uint8_t>(40, 0), "the file is too small for an ELF header"},
      {"not ELF", badMagic, "Invalid ELF magic number"},
      {"64-bit", modified([](TestElf& e) { e.elfClass = 2; }),
       "Unsupported ELF format (expected 32-bit little-endian)."},
      {"big-endian", modified([](TestElf& e) { e.encoding = 2; }),
       "Unsupported ELF format (expected 32-bit little-endian)."},
      {"not MIPS", modified([](TestElf& e) { e.machine = 3; }), "Not a MIPS executable ELF file"},
      {"relocatable", modified([](TestElf& e) { e.type = 1; }), "Not a MIPS executable ELF file"},
      {"short entries", shortEntries, "Unsupported ELF program-header entry size: 16"},
      {"no segments", modified([](TestElf& e) { e.segments.clear(); }), "ELF contains no loadable PT_LOAD segments."},
      {"only empty segment", modified([](TestElf& e) { e.segments[0].memorySize = 0, e.segments[0].bytes.clear(); }),
       "ELF contains no loadable PT_LOAD segments."},
      {"filesz above memsz", withGoodFirst({.bytes = code, .memorySize = 8}), "ELF segment 1 has filesz > memsz."},
      {"offset wraps",
       withGoodFirst({.bytes = {}, .memorySize = 0x100, .rawOffsets = true, .offset = 0xFFFFFFF0, .fileSize = 0x20}),
       "ELF segment 1 exceeds file bounds."},
      {"memsz wraps", withGoodFirst({.bytes = code, .memorySize = 0xFFFFFFF0}),
       "ELF segment 1 exceeds RDRAM bounds (vaddr=0x100000 memsz=0xfffffff0)."},
      {"past RAM", withGoodFirst({.virtualAddress = 0x01FFFFF0, .bytes = code, .memorySize = 0x20}),
       "ELF segment 1 exceeds RDRAM bounds (vaddr=0x1fffff0 memsz=0x20)."},
      {"past scratchpad", withGoodFirst({.virtualAddress = 0x70000000, .bytes = {}, .memorySize = 0x4001}),
       "ELF segment 1 exceeds scratchpad bounds (vaddr=0x70000000 memsz=0x4001)."},
      {"past scratchpad mirror", withGoodFirst({.virtualAddress = 0xF0003F00, .bytes = {}, .memorySize = 0x200}),
       "ELF segment 1 exceeds scratchpad bounds (vaddr=0xf0003f00 memsz=0x200)."},
      {"overlapping past guest memory", modified([](TestElf& e) {
         // Each of these fits in RAM alone, from 0x100000 to 0x1100000. With the 16 bytes of the
         // good segment, two of them add up to 0x2000010 bytes and still pass; the third brings
         // the sum to 0x3000010 and is refused.
         for (int i = 0; i < 3; ++i) e.segments.push_back({.bytes = {}, .memorySize = 0x1000000});
       }),
       "ELF segment 3 overlaps earlier segments: together they need more than guest memory."},
      {"unmapped", withGoodFirst({.virtualAddress = 0xC0000000, .bytes = code}),
       "Failed to translate ELF segment 1 virtual address 0xc0000000: TLB miss for address: 0xc0000000"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    std::string errors;
    // The rows share one runtime, so a refused load must leave no trace, or the next row would
    // start from a changed state.
    EXPECT_FALSE(load(row.image, errors));
    EXPECT_NE(errors.find(row.message), std::string::npos) << errors;
    // One newline means one reason: the loader stops at the first fault it reports.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(runtime->memory.rdram()[0x200000], kMarker);
    EXPECT_TRUE(runtime->loadedImages.empty());
    EXPECT_TRUE(runtime->memory.codeRegions.empty());
    EXPECT_EQ(runtime->elfEntry, 0u);
  }
}

TEST_F(ElfLoaderTest, ScratchpadSegmentsLoadInEveryAddressForm) {
  const std::vector<uint8_t> data{1, 2, 3, 4};
  TestElf elf = oneSegment({.virtualAddress = 0x70000000, .bytes = data, .memorySize = 0x4000, .flags = 6});
  // 0xF0001000 is offset 0x1000 in the scratchpad mirror. The zero fill of the first segment
  // covers that offset too, so these bytes survive only when segments are loaded in table order.
  elf.segments.push_back({.virtualAddress = 0xF0001000, .bytes = {9, 8}, .memorySize = 2, .flags = 6});
  ASSERT_TRUE(load(elf));
  const uint8_t* scratchpad = runtime->memory.scratchpad();
  EXPECT_EQ(std::memcmp(scratchpad, data.data(), data.size()), 0);
  EXPECT_EQ(scratchpad[0x1000], 9);
  EXPECT_EQ(scratchpad[0x1001], 8);
  EXPECT_EQ(scratchpad[0x3FFF], 0);
  // The scratchpad offset must not be used as a RAM address.
  EXPECT_EQ(runtime->memory.rdram()[0x1000], kMarker);
  // No segment lies in RAM, so the heap start is counted from 0x100000: plus 4096 gives 0x101000.
  EXPECT_EQ(runtime->heapBase, 0x101000u);
  // Flags 6 mean read and write; without the execute bit a segment adds no code region.
  EXPECT_TRUE(runtime->memory.codeRegions.empty());
}

TEST_F(ElfLoaderTest, HeapStartFollowsTheHighestRamSegment) {
  TestElf elf = oneSegment({.virtualAddress = 0x100000, .bytes = {0, 0, 0, 0}});
  elf.segments.push_back({.virtualAddress = 0x3A0000, .bytes = {1, 2, 3, 4}, .flags = 6});
  // The highest segment is not the last in the table, and this empty one must affect neither the
  // heap start nor the span.
  elf.segments.push_back({.virtualAddress = 0x300000, .bytes = {}, .memorySize = 0});
  ASSERT_TRUE(load(elf));
  EXPECT_EQ(runtime->heapBase, 0x3A1010u);
  EXPECT_EQ(runtime->stackFloor, 0x1FF8000u);
  EXPECT_EQ(runtime->loadedImages[0].base, 0x100000u);
  // The span runs from the lowest start to the highest end, gap included: 0x3A0004 - 0x100000.
  EXPECT_EQ(runtime->loadedImages[0].span, 0x2A0004u);
}

TEST_F(ElfLoaderTest, AnInitialisedHeapKeepsItsBoundsWhileTheStackAreaIsReset) {
  // A heap set up before the load must keep its bounds, while the odd stack floor below must be
  // replaced by 0x1FF8000, which is 0x8000 under the stack top.
  runtime->resetGuestHeap(0x800000, 0x900000);
  runtime->stackFloor = 0x1000;
  ASSERT_TRUE(load(oneSegment({.bytes = {0, 0, 0, 0}})));
  EXPECT_EQ(runtime->heapBase, 0x800000u);
  EXPECT_EQ(runtime->heapEnd, 0x900000u);
  EXPECT_EQ(runtime->stackFloor, 0x1FF8000u);
  EXPECT_EQ(runtime->stackTop, 0x2000000u);
}

// A user without any home folder has no data folder.
class ElfLoaderWithoutHomeTest : public WithoutHomeTest<ElfLoaderTest> {};

TEST_F(ElfLoaderWithoutHomeTest, HostPathsFollowTheElf) {
  // Without a data folder the cards stay with the game.
  const fs::path elfFolder = folder / "games" / "title";
  writeFile(elfFolder / "boot.elf", {});
  const auto configure = [&] {
    runtimeIoPaths() = RuntimeIoPaths{};
    // `sub` is never created, so the path must be reduced to the ELF's real folder without needing
    // it to exist.
    configureRuntimeIoPathsForElf((elfFolder / "sub" / ".." / "boot.elf").string());
    return runtimeIoPaths();
  };

  RuntimeIoPaths paths = configure();
  EXPECT_EQ(paths.elfPath, elfFolder / "boot.elf");
  EXPECT_EQ(paths.elfDirectory, elfFolder);
  EXPECT_EQ(paths.hostRoot, elfFolder);
  EXPECT_EQ(paths.cdRoot, elfFolder);
  EXPECT_EQ(paths.mcRoot, elfFolder / "mc0");
  EXPECT_TRUE(paths.cdImage.empty());

  // With no card or image beside the ELF, an existing mc0 one level up is used, as is an image
  // there named after the ELF's folder.
  fs::create_directories(folder / "games" / "mc0");
  writeFile(folder / "games" / "title.iso", {1});
  paths = configure();
  EXPECT_EQ(paths.mcRoot, folder / "games" / "mc0");
  EXPECT_EQ(paths.cdImage, folder / "games" / "title.iso");

  writeFile(elfFolder / "title.iso", {1});
  // The image inside the ELF's own folder comes before the one a level up.
  EXPECT_EQ(configure().cdImage, elfFolder / "title.iso");

  environment.set("VORLANE_MC0_DIR", (folder / "cards").string());
  // This names the image that the search now passes over, so the result can only come from the
  // variable.
  environment.set("VORLANE_ISO_PATH", (folder / "games" / "title.iso").string());
  paths = configure();
  EXPECT_EQ(paths.mcRoot, folder / "cards");
  EXPECT_EQ(paths.cdImage, folder / "games" / "title.iso");
}

TEST_F(ElfLoaderTest, CardsLiveInTheDataFolderPerGameUnlessAnOlderPairBesideTheElfHoldsSomething) {
  const fs::path elfFolder = folder / "build" / "game" / "title";
  writeFile(elfFolder / "KOVA.04E", {});
  // The per-game folder is the ELF's file name with its dot turned into an underscore.
  const fs::path inData = folder / "data" / "vorlane-recomp" / "memcards" / "KOVA_04E" / "mc0";
  const auto configure = [&](bool fresh) {
    // Without the reset the paths of the previous call remain, as when the same ELF is set up
    // twice.
    if (fresh) runtimeIoPaths() = RuntimeIoPaths{};
    ::testing::internal::CaptureStderr();
    configureRuntimeIoPathsForElf((elfFolder / "KOVA.04E").string());
    return ::testing::internal::GetCapturedStderr();
  };

  EXPECT_EQ(configure(true), "");
  EXPECT_EQ(runtimeIoPaths().mcRoot, inData);
  EXPECT_FALSE(fs::exists(inData)) << "nothing is created before the card is used";

  // An empty folder beside the ELF is no card; one with a save is used where it lies.
  fs::create_directories(elfFolder / "mc0");
  EXPECT_EQ(configure(true), "");
  EXPECT_EQ(runtimeIoPaths().mcRoot, inData);
  writeFile(elfFolder / "mc0" / "SAVE" / "DATA", {1});
  const std::string line = configure(true);
  EXPECT_EQ(runtimeIoPaths().mcRoot, elfFolder / "mc0");
  EXPECT_EQ(line, "[MC] Using the memory cards found beside the game in " + elfFolder.string() +
                      " (new cards are kept in " + inData.parent_path().string() + ")\n");
  EXPECT_EQ(configure(false), "") << "said once, however often the paths are set for the same ELF";
  EXPECT_TRUE(fs::exists(elfFolder / "mc0" / "SAVE" / "DATA")) << "the old card is never moved";

  // A card of its own in the data folder wins over the old one, card 1 too.
  writeFile(inData.parent_path() / "mc1" / "SAVE", {1});
  EXPECT_EQ(configure(true), "");
  // Only mc1 holds a file in the data folder, yet mc0 is taken from there too: the two cards are
  // chosen as a pair.
  EXPECT_EQ(runtimeIoPaths().mcRoot, inData);

  // The variable wins even though both the data folder and the ELF's folder now hold saves.
  environment.set("VORLANE_MC0_DIR", (folder / "cards").string());
  EXPECT_EQ(configure(true), "");
  EXPECT_EQ(runtimeIoPaths().mcRoot, folder / "cards");
}

}  // namespace
