/*
 * Checks how guest strings, byte buffers, device paths, ELF programs and IOP modules are read and
 * loaded. A test puts names and images into guest RAM or a temporary host folder, calls the code
 * under test, and compares results, memory, stderr or module records. The I/O paths and the module
 * table are shared by the whole process, so the fixture installs its own paths, empties the table,
 * and puts the old paths back afterwards. Failure cases also look for half-done work: a refused
 * program must leave guest RAM as it was, and a refused module must leave no record.
 */
#include "iop/calls/sif_elf_loading.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/host_paths.h"
#include "iop/calls/sif_load_module.h"
#include "tests/platform/scoped_environment.h"
#include "tests/runtime/elf_test_image.h"
#include "tests/runtime/runtime_test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kNameAddress = 0x80000;
constexpr uint32_t kSectionAddress = 0x80400;
constexpr uint32_t kResultAddress = 0x90000;
constexpr uint32_t kImageAddress = 0xA0000;
// Two distinct values for the caller's sp and gp, so the result record shows which register a word
// was taken from.
constexpr uint32_t kCallerSp = 0x01F00000;
constexpr uint32_t kCallerGp = 0x00123450;

class SifLoadingTest : public ::testing::Test {
 protected:
  // The old paths are copied before the new ones are set, since TearDown can only put back what
  // was saved here. The context is zeroed before sp and gp are filled in; the other order would
  // wipe them.
  void SetUp() override {
    savedPaths = runtimeIoPaths();
    RuntimeIoPaths paths;
    paths.elfPath = folder / "game" / "boot.elf";
    paths.hostRoot = folder / "host";
    paths.cdRoot = folder / "disc";
    paths.mcRoot = folder / "cards" / "mc0";
    setRuntimeIoPaths(paths);
    clearModuleTable();
    runtime = makeRuntimeWithMemory();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the body can use runtime
    // without checking it.
    ASSERT_NE(runtime, nullptr);
    rdram = runtime->memory.rdram();
    std::memset(&ctx, 0, sizeof ctx);
    ctx.r[29].u32[0] = kCallerSp;
    ctx.r[28].u32[0] = kCallerGp;
  }
  void TearDown() override {
    runtimeIoPaths() = savedPaths;
    clearModuleTable();
  }

  // Resets the shared table while holding its own mutex. Ids start again at 1, so what a test sees
  // does not depend on modules recorded by the tests before it.
  static void clearModuleTable() {
    IopModuleTable& table = iopModuleTable();
    std::lock_guard<std::mutex> guard(table.mutex);
    table.byId.clear();
    table.byKey.clear();
    table.nextId = 1;
    table.loadCounter = 0;
  }

  // The length is size() + 1 so that the terminating NUL is copied too; a short name then ends
  // properly over a longer one left by an earlier row.
  void putString(uint32_t address, const std::string& text) {
    std::memcpy(rdram + address, text.c_str(), text.size() + 1);
  }

  // Assigning to the 64-bit half zero-extends the values, and registers other than a0 to a2 keep
  // what they held.
  void setArguments(uint32_t a0, uint32_t a1, uint32_t a2) {
    ctx.r[4].u64[0] = a0;
    ctx.r[5].u64[0] = a1;
    ctx.r[6].u64[0] = a2;
  }

  // Reads v0 as 64 signed bits, so a call that fails has to sign-extend its -1: 0x00000000FFFFFFFF
  // would read as 4294967295 and not match.
  int64_t result() const { return ctx.r[2].s64[0]; }

  uint32_t resultWord(int index) const {
    uint32_t value = 0;
    std::memcpy(&value, rdram + kResultAddress + 4 * index, 4);
    return value;
  }

  TemporaryFolder folder;
  RuntimeIoPaths savedPaths;
  std::unique_ptr<PS2Runtime> runtime;
  uint8_t* rdram = nullptr;
  R5900Context ctx;
};

TEST_F(SifLoadingTest, GuestStringsStopAtTheLimitAndWrapAroundMainRam) {
  // There is no NUL within the first 252 bytes, so the limit alone ends the first read. With a
  // limit of 300 the read goes on through the 'x' at offset 252 and stops at the NUL at 253.
  const std::string exact(252, 'n');
  std::memcpy(rdram + kNameAddress, exact.data(), exact.size());
  rdram[kNameAddress + 252] = 'x';
  rdram[kNameAddress + 253] = 0;
  EXPECT_EQ(readRdramCString(rdram, kNameAddress, 252), exact);
  EXPECT_EQ(readRdramCString(rdram, kNameAddress, 300), exact + "x");

  // The last two bytes of the 32 MiB of main RAM get "ab", and address 0 gets 'c' with its NUL.
  // Address 0x81FFFFFE reduces to 0x01FFFFFE, and the read must wrap from 0x01FFFFFF to 0 to find
  // the third character.
  std::memcpy(rdram + 0x01FFFFFE, "ab", 2);
  std::memcpy(rdram, "c", 2);
  EXPECT_EQ(readRdramCString(rdram, 0x81FFFFFE, 16), "abc");
  EXPECT_EQ(readRdramCString(nullptr, kNameAddress, 16), "");
  EXPECT_EQ(readRdramCString(rdram, 0, 16), "");
  EXPECT_EQ(readRdramCString(rdram, kNameAddress, 0), "");
}

TEST_F(SifLoadingTest, GuestByteCopiesAreBounded) {
  // The vector starts with an old element, so the exact comparison below also shows that a copy
  // replaces the contents and does not append.
  std::vector<uint8_t> out{1};
  std::memcpy(rdram + kImageAddress, "\x01\x02\x03", 3);
  EXPECT_TRUE(copyGuestBytes(rdram, kImageAddress, 3, 16, out));
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
  // A copy of zero bytes succeeds even at address 0 and empties the output, while the same address
  // with a length of 4 fails below. Length is therefore part of the null check.
  EXPECT_TRUE(copyGuestBytes(rdram, 0, 0, 16, out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(copyGuestBytes(rdram, kImageAddress, 17, 16, out));
  EXPECT_FALSE(copyGuestBytes(rdram, 0, 4, 16, out));
  EXPECT_FALSE(copyGuestBytes(nullptr, kImageAddress, 4, 16, out));
}

TEST_F(SifLoadingTest, DevicePathsMapInsideTheirRoots) {
  fs::create_directories(folder / "outside");
  fs::create_directories(folder / "host");
  // Seen as text, host0:link/x stays below the host root; only following the symlink shows that it
  // leaves it. The target folder must exist for this row to test that.
  fs::create_directory_symlink(folder / "outside", folder / "host" / "link");
  // Rows fall into three groups: a host path, no location without a message, and no location with
  // a message. In the row with A and two parent steps, the first step cancels A and the second
  // climbs above the disc root, so it is refused.
  const struct {
    const char* guestPath;
    fs::path expected;  // empty: no host location
    bool refused;       // refused with a message
  } cases[] = {
      {"cdrom0:\\DATA\\FILE.BIN;1", folder / "disc/DATA/FILE.BIN", false},
      {"FILE.BIN", folder / "disc/FILE.BIN", false},
      {"host0:dir/prog.elf", folder / "host/dir/prog.elf", false},
      {"host:/prog.elf", folder / "host/prog.elf", false},
      {"mc0:/SAVE/icon.sys", folder / "cards/mc0/SAVE/icon.sys", false},
      {"rom0:SIO2MAN", {}, false},
      {"mc1:/x", {}, false},
      {"", {}, false},
      {"host0:../outside/x", {}, true},
      {"cdrom0:\\A\\..\\..\\x", {}, true},
      {"host0:link/x", {}, true},
      {"c:\\windows\\x", {}, true},
  };
  // Stderr is captured per row, so a message is held against the path that caused it.
  for (const auto& row : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(resolveSifHostPath(row.guestPath), row.expected.string()) << row.guestPath;
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(!errors.empty(), row.refused) << row.guestPath << ": " << errors;
  }
}

// Builds a program whose first segment has 4 bytes in the file but 8 in memory, so the loader has
// to zero the last 4. The second goes to scratchpad through its 0xF0000000 address. The optional
// register info segment is 24 bytes long, with the gp value in its last word, at offset 20.
TestElf sifProgram(bool withRegisterInfo) {
  TestElf elf;
  elf.entry = 0x200010;
  elf.segments.push_back({.virtualAddress = 0x200000, .bytes = {1, 2, 3, 4}, .memorySize = 8});
  elf.segments.push_back({.virtualAddress = 0xF0000100, .bytes = {7, 7}, .memorySize = 2, .flags = 6});
  if (withRegisterInfo) {
    std::vector<uint8_t> info(24, 0);
    putLittleEndian(info, 20, 0x00208000, 4);
    elf.segments.push_back({.type = 0x70000000, .virtualAddress = 0, .bytes = info, .flags = 4});
  }
  return elf;
}

TEST_F(SifLoadingTest, SifLoadElfFromHostWritesSegmentsAndTheResultRecord) {
  // Without register info the loader has no gp from the file, and the record must then carry the
  // gp of the caller.
  const struct {
    bool registerInfo;
    uint32_t expectedGp;
  } cases[] = {{true, 0x00208000}, {false, kCallerGp}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.registerInfo);
    // The 0xEE fill makes both edges visible: bytes 4 to 7 must turn to zero, and byte 8, just
    // past the memory size, must stay 0xEE. Hence the comparison of 9 bytes.
    std::memset(rdram + 0x200000, 0xEE, 16);
    std::memset(rdram + kResultAddress, 0xEE, 16);
    writeFile(folder / "host" / "sub" / "prog.elf", buildElf(sifProgram(row.registerInfo)));
    putString(kNameAddress, "host0:sub\\prog.elf");
    setArguments(kNameAddress, kResultAddress, 0);
    ps2_stubs::sceSifLoadElf(rdram, &ctx, runtime.get());
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(std::memcmp(rdram + 0x200000, "\x01\x02\x03\x04\0\0\0\0\xEE", 9), 0);
    EXPECT_EQ(runtime->memory.scratchpad()[0x100], 7);
    EXPECT_EQ(resultWord(0), 0x200010u);
    EXPECT_EQ(resultWord(1), row.expectedGp);
    EXPECT_EQ(resultWord(2), kCallerSp);
    EXPECT_EQ(resultWord(3), 0u);
  }
}

// A good segment comes first: a failure must not leave it written.
TestElf afterAGoodSegment(TestSegment bad) {
  TestElf elf;
  // These bytes go to 0x300000, where the failure test puts 0xEE before a load and looks again
  // after it.
  elf.segments.push_back({.virtualAddress = 0x300000, .bytes = {9, 9, 9, 9}});
  elf.segments.push_back(std::move(bad));
  return elf;
}

TEST_F(SifLoadingTest, SifLoadElfFailuresReturnMinusOneWithTheirReason) {
  // A segment with no memory size does not count as loadable. The wrong-machine image is a copy
  // with the same empty segment, yet its own reason is expected, so the machine check has to come
  // before the segment check.
  TestElf emptyOnly;
  emptyOnly.segments.push_back({.bytes = {}, .memorySize = 0});
  TestElf notMips = emptyOnly;
  notMips.machine = 3;
  // The scratchpad rows start 0x100 bytes below the end of its 16 KiB and ask for 0x200. In the
  // wrapping row, 0x100000 + 0xFFFFFFF0 is 0xFFFF0 in 32 bits, below the start, so an end computed
  // without care would look valid.
  const struct {
    const char* name;
    std::vector<uint8_t> image;  // empty: no file
    std::string reason;
  } cases[] = {
      {"missing", {}, "failed to open ELF"},
      {"short", {0x7F, 'E', 'L', 'F'}, "failed to read ELF header"},
      {"not mips", buildElf(notMips), "not a MIPS executable ELF"},
      {"empty segment", buildElf(emptyOnly), "ELF has no loadable segments"},
      {"scratchpad end", buildElf(afterAGoodSegment({.virtualAddress = 0x70003F00, .bytes = {}, .memorySize = 0x200})),
       "ELF scratchpad segment out of range"},
      {"scratchpad mirror end",
       buildElf(afterAGoodSegment({.virtualAddress = 0xF0003F00, .bytes = {}, .memorySize = 0x200})),
       "ELF scratchpad segment out of range"},
      {"wrapping size", buildElf(afterAGoodSegment({.virtualAddress = 0x100000, .bytes = {1}, .memorySize = 0xFFFFFFF0})),
       "ELF RDRAM segment out of range"},
      {"unmapped address", buildElf(afterAGoodSegment({.virtualAddress = 0xFF4000D8, .bytes = {1}})),
       "ELF RDRAM segment out of range"},
      {"program headers that overlap",
       [] {
         std::vector<uint8_t> image = buildElf(afterAGoodSegment({.virtualAddress = 0x100000, .bytes = {1}}));
         // Offset 42 of a 32-bit ELF header holds the size of one program header entry. Zero there
         // would place the entries on top of each other.
         putLittleEndian(image, 42, 0, 2);
         return image;
       }(),
       "failed to read ELF program headers"},
      {"overlapping segments past guest memory",
       buildElf([] {
         // One such segment ends at 0x1100000 and fits in RAM. Three of them ask for 48 MiB in
         // total, more than the 32 MiB there is, and are refused although they cover the same
         // range.
         TestElf elf = afterAGoodSegment({.virtualAddress = 0x100000, .bytes = {}, .memorySize = 0x1000000});
         elf.segments.push_back({.virtualAddress = 0x100000, .bytes = {}, .memorySize = 0x1000000});
         elf.segments.push_back({.virtualAddress = 0x100000, .bytes = {}, .memorySize = 0x1000000});
         return elf;
       }()),
       "ELF RDRAM segment out of range"},
      {"payload past the file",
       buildElf(afterAGoodSegment(
           {.bytes = {}, .memorySize = 0x10, .rawOffsets = true, .offset = 0x100, .fileSize = 0x10})),
       "failed to read ELF segment payload"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const fs::path path = folder / "host" / (std::string(row.name) + ".elf");
    // The row without an image writes no file, but its path is still needed for the expected
    // message.
    if (!row.image.empty()) writeFile(path, row.image);
    const std::string guestName = "host0:" + std::string(row.name) + ".elf";
    std::memset(rdram + 0x300000, 0xEE, 4);
    putString(kNameAddress, guestName);
    putString(kSectionAddress, "");
    // The Part call takes a section name in a1, which moves the result record to a2; sceSifLoadElf
    // takes the record in a1.
    setArguments(kNameAddress, kSectionAddress, kResultAddress);
    ::testing::internal::CaptureStderr();
    ps2_stubs::sceSifLoadElfPart(rdram, &ctx, runtime.get());
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result(), -1);
    EXPECT_EQ(rdram[0x300000], 0xEE);
    // The whole of stderr is compared, so an extra line or a second report of the same failure
    // also breaks the test.
    EXPECT_EQ(errors, "[SifLoadElfPart] failed path=\"" + guestName + "\" host=\"" + path.string() +
                          "\" reason=" + row.reason + "\n");
  }
  // A rom0 name has no host location, so the load has to fail before there is a file to open.
  putString(kNameAddress, "rom0:PROG");
  setArguments(kNameAddress, kResultAddress, 0);
  ::testing::internal::CaptureStderr();
  ps2_stubs::sceSifLoadElf(rdram, &ctx, runtime.get());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(result(), -1);
}

TEST_F(SifLoadingTest, ModuleRecordsFollowIdsAndKeys) {
  // The key is what makes two spellings the same module: separators become slashes, a leading one
  // goes, letters become lower case and the version suffix is dropped.
  EXPECT_EQ(iopModuleKey("\\MODULES\\SIO2MAN.IRX;1"), "modules/sio2man.irx");
  EXPECT_EQ(recordIopModuleLoad("", 3), -1);
  EXPECT_EQ(recordIopModuleLoad("a.irx", 0), -1);
  EXPECT_EQ(recordIopModuleLoad("/", 3), -1);

  // Both spellings give the key cdrom0:/m/pad.irx, so the second load raises the count to 2, while
  // the record keeps the path as first written.
  EXPECT_EQ(recordIopModuleLoad("cdrom0:\\M\\PAD.IRX;1", 5), 5);
  EXPECT_EQ(recordIopModuleLoad("CDROM0:/m/pad.irx", 5), 5);
  IopModuleTable& table = iopModuleTable();
  EXPECT_EQ(table.byId[5].loadCount, 2);
  EXPECT_EQ(table.byId[5].path, "cdrom0:\\M\\PAD.IRX;1");

  // The same key under a new id moves to that id. The old record stays in byId, but is marked as
  // not loaded and its count returns to 0.
  EXPECT_EQ(recordIopModuleLoad("cdrom0:\\M\\PAD.IRX;1", 6), 6);
  EXPECT_EQ(table.byId[5].loaded, 0);
  EXPECT_EQ(table.byId[5].loadCount, 0);
  EXPECT_EQ(table.byKey.at("cdrom0:/m/pad.irx"), 6u);

  // Reusing id 6 for another path must also drop the key that pointed to it; otherwise a lookup of
  // the old path would find the wrong module.
  EXPECT_EQ(recordIopModuleLoad("host0:other.irx", 6), 6);
  EXPECT_FALSE(table.byKey.contains("cdrom0:/m/pad.irx"));
  EXPECT_EQ(table.byKey.at("host0:other.irx"), 6u);
  // The next free id follows the highest one recorded, 6, so an id handed out later cannot collide
  // with it.
  EXPECT_EQ(table.nextId, 7u);
}

TestElf iopModule() {
  TestElf elf;
  elf.type = 0xFF80;
  elf.entry = 0x20;
  elf.segments.push_back({.virtualAddress = 0, .bytes = {0xA1, 0xA2, 0xA3, 0xA4}, .memorySize = 0x40});
  return elf;
}

TEST_F(SifLoadingTest, ModuleLoadFromHostRecordsTheModule) {
  writeFile(folder / "host" / "MODULES" / "TEST.IRX", buildElf(iopModule()));
  putString(kNameAddress, "host0:MODULES\\TEST.IRX");
  setArguments(kNameAddress, 0, 0);
  ps2_stubs::sceSifLoadModule(rdram, &ctx, runtime.get());
  // Fatal on purpose, because the id indexes the table below and operator[] would create a record
  // for a bad one.
  ASSERT_GE(result(), 1);
  const auto id = static_cast<uint32_t>(result());
  IopModuleTable& table = iopModuleTable();
  EXPECT_EQ(table.byId[id].path, "host0:MODULES\\TEST.IRX");
  EXPECT_EQ(table.byId[id].key, "host0:modules/test.irx");
  EXPECT_EQ(table.byId[id].loaded, 1);
  EXPECT_EQ(table.loadCounter, 1u);
  uint8_t placed[4] = {};
  // The segment is linked at address 0 but is found at 0x10000 in IOP memory, so the loader chose
  // a base and added it.
  EXPECT_TRUE(runtime->readIopMemory(0x10000, placed, sizeof placed));
  EXPECT_EQ(std::memcmp(placed, "\xA1\xA2\xA3\xA4", 4), 0);

  // Besides bad paths, the rows refuse an argument block of 0x10001 bytes, one more than 64 KiB,
  // and a block of 4 bytes at address 0, both with a module that loaded above.
  const struct {
    const char* path;
    uint32_t argumentLength;
    uint32_t argumentAddress;
    const char* message;
  } failures[] = {
      {"host0:missing.irx", 0, 0, "[zunoIOP:warning] [IOP:load-failed] module='host0:missing.irx'"},
      {"host0:../escape.irx", 0, 0, "[io] refused guest path '../escape.irx'"},
      {"host0:MODULES\\TEST.IRX", 0x10001, kImageAddress, ""},
      {"host0:MODULES\\TEST.IRX", 4, 0, ""},
      {"", 0, 0, ""},
  };
  for (const auto& row : failures) {
    SCOPED_TRACE(row.path);
    putString(kNameAddress, row.path);
    setArguments(kNameAddress, row.argumentLength, row.argumentAddress);
    ::testing::internal::CaptureStderr();
    ps2_syscalls::SifLoadModule(rdram, &ctx, runtime.get());
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result(), -1);
    EXPECT_NE(errors.find(row.message), std::string::npos) << errors;
  }
  // After the failures the table still holds the one module from the first load, so a refused load
  // neither adds a record nor counts.
  EXPECT_EQ(table.byId.size(), 1u);
  EXPECT_EQ(table.loadCounter, 1u);
}

TEST_F(SifLoadingTest, ModuleLoadFromBufferIsNamedByItsBytes) {
  const std::vector<uint8_t> image = buildElf(iopModule());
  std::memcpy(rdram + kImageAddress, image.data(), image.size());
  // The argument block is copied without a NUL; its length of 4 in a1 is what bounds it.
  std::memcpy(rdram + kNameAddress, "args", 4);
  setArguments(kImageAddress, 4, kNameAddress);
  ps2_stubs::sceSifLoadModuleBuffer(rdram, &ctx, runtime.get());
  ASSERT_GE(result(), 1);
  const auto first = static_cast<uint32_t>(result());
  IopModuleTable& table = iopModuleTable();
  const std::string name = table.byId[first].path;
  EXPECT_TRUE(name.starts_with("iopbuf:fnv64:")) << name;
  EXPECT_EQ(name.size(), std::string("iopbuf:fnv64:").size() + 16);

  // The registers still hold the same arguments, so this loads the same bytes again and has to
  // arrive at the same name.
  ps2_stubs::sceSifLoadModuleBuffer(rdram, &ctx, runtime.get());
  ASSERT_GE(result(), 1);
  EXPECT_EQ(table.byId[static_cast<uint32_t>(result())].path, name);
  // Recording the name once more under its current id gives a count of 2, not 3, so the second
  // buffer load had started a fresh record at 1.
  EXPECT_EQ(recordIopModuleLoad(name, static_cast<int32_t>(result())), result());
  EXPECT_EQ(table.byId[static_cast<uint32_t>(result())].loadCount, 2);

  // The last row points 0x1000 bytes past the start of the small image, where no ELF header was
  // written.
  const struct {
    uint32_t image;
    uint32_t argumentLength;
  } failures[] = {{0, 0}, {kImageAddress, 0x10001}, {kImageAddress + 0x1000, 0}};
  for (const auto& row : failures) {
    setArguments(row.image, row.argumentLength, kNameAddress);
    ps2_stubs::sceSifLoadModuleBuffer(rdram, &ctx, runtime.get());
    EXPECT_EQ(result(), -1) << row.image;
  }
}

}  // namespace
