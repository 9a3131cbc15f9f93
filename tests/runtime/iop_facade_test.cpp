/*
 * Tests the runtime's calls into the emulated IOP, the host adapter through which the IOP reaches
 * EE memory, files and logs, and the saved IOP state. Loading a module and calling RPC belong
 * together, as a server answers only once a module that provides it is loaded. Calls from the IOP
 * to the EE's libraries likewise need connectIopToEeLibraries first. Tests that redirect disc or
 * host folders change the settings shared through runtimeIoPaths(), so they save a copy and write
 * it back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/host_paths.h"
#include "iop/calls/ee_library_calls.h"
#include "iop/iop_system.h"
#include "runtime/ps2_iop_host_adapter.h"
#include "runtime_test_support.h"
#include "tests/platform/scoped_environment.h"

namespace {

TEST(IopFacade, IopMemoryAccessStaysInsideIopRam) {
  auto runtime = makeRuntime();
  const uint8_t pattern[4] = {1, 2, 3, 4};
  uint8_t back[4] = {};
  // The same last word of the 2 MB IOP RAM is written through 0x80000000, read at its physical
  // address and cleared through 0xA0000000, so the three views must fold to one location.
  EXPECT_TRUE(runtime->writeIopMemory(0x801FFFFC, pattern, 4));
  EXPECT_TRUE(runtime->readIopMemory(0x001FFFFC, back, 4));
  EXPECT_EQ(std::memcmp(back, pattern, 4), 0);
  EXPECT_TRUE(runtime->clearIopMemory(0xA01FFFFC, 4));
  EXPECT_TRUE(runtime->readIopMemory(0x1FFFFC, back, 4));
  EXPECT_EQ(back[0], 0);

  // Four bytes from 0x1FFFFE would end two bytes past the RAM, and the whole read is refused
  // instead of being cut short.
  EXPECT_FALSE(runtime->readIopMemory(0x1FFFFE, back, 4));
  EXPECT_FALSE(runtime->writeIopMemory(0x40000000, pattern, 1));
  EXPECT_TRUE(runtime->isIopRangeValid(0x801FFFF0, 16));
  EXPECT_FALSE(runtime->isIopRangeValid(0x801FFFF0, 17));
  // Even an empty range is invalid if it starts past the last byte.
  EXPECT_FALSE(runtime->isIopRangeValid(0x200000, 0));
}

TEST(IopFacade, HeapAllocationsFollowTheSysmemRules) {
  auto runtime = makeRuntime();
  // A request for 0 bytes still occupies a 16-byte block, as the next address shows.
  const uint32_t first = runtime->allocIopHeap(0, 0);
  const uint32_t second = runtime->allocIopHeap(1, 0);
  EXPECT_EQ(first, 0x120000u);
  EXPECT_EQ(second, first + 16);
  // The heap holds 0xD0000 bytes in total, so this size cannot fit even when nothing is allocated.
  EXPECT_EQ(runtime->allocIopHeap(0xD0001, 4), 0u);
  // An alignment that is no power of two is raised to the next one, 100 to 128.
  const uint32_t aligned = runtime->allocIopHeap(32, 100);
  EXPECT_EQ(aligned % 128, 0u);
  EXPECT_TRUE(runtime->freeIopHeap(first));
  // A second free of the same address is reported as a failure, so the result tells whether a
  // block was released.
  EXPECT_FALSE(runtime->freeIopHeap(first));
  EXPECT_EQ(runtime->allocIopHeap(16, 4), first);
  // Blocks are in use, so a request for the full heap size has to fail here, while the new runtime
  // below grants it.
  EXPECT_EQ(runtime->allocIopHeap(0xD0000, 16), 0u);

  auto fresh = makeRuntime();
  EXPECT_EQ(fresh->allocIopHeap(0xD0000, 16), 0x120000u);
  EXPECT_EQ(fresh->allocIopHeap(16, 16), 0u);
}

TEST(IopFacade, ClockAndRpcWithoutServices) {
  auto runtime = makeRuntime();
  // Eight units make one clock tick and the remainder is carried over: 15 units give one tick with
  // 7 left, and one more unit completes the second. Dropping the remainder would leave the clock
  // at 1.
  runtime->advanceIop(15);
  runtime->advanceIop(1);
  zuno::iop::IopDebugSnapshot snapshot;
  EXPECT_EQ(runtime->iopStatus(snapshot).clock, 2u);
  runtime->resetIop();
  EXPECT_EQ(runtime->iopStatus(snapshot).clock, 0u);

  zuno::iop::IopRpcRequest request;
  request.sid = 0x80000400;
  zuno::iop::IopRpcReply reply;
  // Set beforehand so that the call has to clear it when no server takes the request.
  reply.handled = 1;
  EXPECT_EQ(runtime->callIopRpc(reply, nullptr, &runtime->mainContext, request).handled, 0);
  EXPECT_FALSE(runtime->hasIopRpcServer(0x80000400));
  EXPECT_EQ(runtime->classifyIopRpc(zuno::iop::RpcArgLayoutProbe{}), 0u);
}

TEST(IopFacade, ModulesWithoutImagesLoadThroughKnownNames) {
  auto runtime = makeRuntime();
  zuno::iop::IopModuleLoadResult result;
  ::testing::internal::CaptureStderr();
  runtime->loadIopModule(result, "rom0:SIO2MAN", nullptr, 0);
  EXPECT_EQ(result.moduleId, 0x40000000);
  EXPECT_EQ(result.startResult, 0);
  // The same id comes back, so a module is recognised by its bare name, without device, folder,
  // extension or version suffix.
  runtime->loadIopModule(result, "cdrom0:\\MODULES\\SIO2MAN.IRX;1", nullptr, 0);
  EXPECT_EQ(result.moduleId, 0x40000000);
  runtime->loadIopModule(result, "cdrom0:\\MODULES\\SIO2MAN.IRX;1", nullptr, 0);
  runtime->loadIopModule(result, "rom0:PADMAN", nullptr, 0);
  EXPECT_EQ(result.moduleId, 0x40000001);
  // An empty path counts as a completed request, so ok is 1 and the -1 in the module id is what
  // shows that nothing was loaded.
  runtime->loadIopModule(result, "", nullptr, 0);
  EXPECT_EQ(result.ok, 1);
  EXPECT_EQ(result.moduleId, -1);
  EXPECT_EQ(result.startResult, -1);
  // The log holds 32 lines. The disc copy of SIO2MAN took the first, so UNKNOWN0 to UNKNOWN30 fill
  // the rest and the last two names are dropped, from stderr as well.
  for (int i = 0; i < 33; ++i) runtime->loadIopModule(result, "rom0:UNKNOWN" + std::to_string(i), nullptr, 0);
  const std::string errors = ::testing::internal::GetCapturedStderr();

  zuno::iop::IopDebugSnapshot snapshot;
  const std::vector<std::string>& messages = runtime->iopStatus(snapshot).messages;
  ASSERT_EQ(messages.size(), 32u);
  EXPECT_EQ(messages[0],
            "[IOP:HLE] fallback module='cdrom0:\\MODULES\\SIO2MAN.IRX;1' physical IRX unavailable; using "
            "registered HLE provider");
  EXPECT_EQ(messages[1],
            "[IOP:load-failed] module='rom0:UNKNOWN0' no HLE provider accepted the module; physical IRX was "
            "not loaded");
  EXPECT_NE(messages[31].find("module='rom0:UNKNOWN30'"), std::string::npos);
  EXPECT_EQ(errors.find("[zunoIOP:warning] [IOP] failed to open IRX 'cdrom0:\\MODULES\\SIO2MAN.IRX;1'"), 0u)
      << "the image is looked for first";
  EXPECT_NE(errors.find("[zunoIOP:warning] [IOP:load-failed] module='rom0:UNKNOWN0'"), std::string::npos);
  EXPECT_EQ(errors.find("UNKNOWN31"), std::string::npos);

  // A reset forgets the loaded modules and the messages, so numbering starts over and PADMAN now
  // gets the first id.
  runtime->resetIop();
  runtime->loadIopModule(result, "rom0:PADMAN", nullptr, 0);
  EXPECT_EQ(result.moduleId, 0x40000000);
  EXPECT_TRUE(runtime->iopStatus(snapshot).messages.empty());
}

TEST(IopHostAdapter, NestedBindingsUnwindInOrder) {
  auto runtime = makeRuntime();
  PS2IopHostAdapter& adapter = *runtime->iopHostAdapter;
  uint8_t outerRam[16] = {};
  EXPECT_EQ(adapter.currentGeneration(), 0u);
  {
    // The binding lasts as long as the returned scope object, which therefore has to be kept in a
    // named variable.
    const GuestBindingScope outer = adapter.bindGuest(&runtime->mainContext, outerRam);
    const uint64_t outerGeneration = adapter.currentGeneration();
    EXPECT_NE(outerGeneration, 0u);
    {
      // Binding null pointers is still a binding: it gets a higher generation of its own and hides
      // the outer context until its scope ends.
      const GuestBindingScope inner = adapter.bindGuest(nullptr, nullptr);
      EXPECT_GT(adapter.currentGeneration(), outerGeneration);
      EXPECT_EQ(adapter.currentContext(), nullptr);
    }
    EXPECT_EQ(adapter.currentGeneration(), outerGeneration);
    EXPECT_EQ(adapter.currentContext(), &runtime->mainContext);
  }
  // Generation 0 stands for no binding at all, which is why the outer one had to be non-zero.
  EXPECT_EQ(adapter.currentGeneration(), 0u);
  EXPECT_EQ(adapter.currentContext(), nullptr);
}

TEST(IopHostAdapter, EeRangesMayNotLeaveMainRam) {
  auto runtime = makeRuntimeWithMemory();
  ASSERT_NE(runtime, nullptr);
  PS2IopHostAdapter& adapter = *runtime->iopHostAdapter;
  uint8_t buffer[16] = {};
  // 0x01FFFFF8 + 16 passes the end of RAM by 8 bytes, and the adapter refuses this where the
  // wrapped RAM accessors would continue at address 0.
  EXPECT_FALSE(adapter.readEeMemory(0x01FFFFF8, buffer, 16));
  EXPECT_TRUE(adapter.readEeMemory(0x01FFFFF0, buffer, 16));
  // A null buffer is accepted for a length of zero and refused as soon as there is a byte to copy.
  EXPECT_TRUE(adapter.readEeMemory(0x00100000, nullptr, 0));
  EXPECT_FALSE(adapter.readEeMemory(0x00100000, nullptr, 4));
  EXPECT_TRUE(adapter.writeEeMemory(0x00100000, "\x05", 1));
  EXPECT_EQ(runtime->memory.rdram()[0x100000], 5);
  EXPECT_TRUE(adapter.zeroEeMemory(0x80100000, 1));
  EXPECT_EQ(runtime->memory.rdram()[0x100000], 0);
}

TEST(IopHostAdapter, AddressRules) {
  auto runtime = makeRuntime();
  PS2IopHostAdapter& adapter = *runtime->iopHostAdapter;
  // Scratchpad addresses are refused, as the result is an offset into main RAM. Addresses beyond
  // 32 MB wrap, so 0x03000010 becomes 0x01000010, and 0xC0001000 gives offset 0 instead of 0x1000.
  const struct {
    uint32_t address;
    bool ok;
    uint32_t offset;
  } eeRows[] = {
      {0x70000000, false, 0},          {0xF0003FFC, false, 0},          {0x00100000, true, 0x100000},
      {0x20100000, true, 0x100000},    {0x80100000, true, 0x100000},    {0xA0100000, true, 0x100000},
      {0x40000000, true, 0},           {0xC0001000, true, 0},           {0x03000010, true, 0x01000010},
      {0x1FC00000, true, 0x01C00000},
  };
  for (const auto& row : eeRows) {
    SCOPED_TRACE(row.address);
    // Starts at a value that no row expects, which shows that a refusal also writes the output, as
    // 0.
    uint32_t offset = 0xFFFFFFFF;
    EXPECT_EQ(adapter.translateEeAddress(row.address, &offset), row.ok);
    EXPECT_EQ(offset, row.offset);
  }
  // IOP addresses do not wrap: 0x00200000, the first byte past the 2 MB, is refused.
  const struct {
    uint32_t address;
    bool ok;
    uint32_t physical;
  } iopRows[] = {
      {0x801FFFF0, true, 0x1FFFF0}, {0xA0000010, true, 0x10}, {0x00200000, false, 0}, {0x40000010, false, 0},
  };
  for (const auto& row : iopRows) {
    SCOPED_TRACE(row.address);
    uint32_t physical = 0xFFFFFFFF;
    EXPECT_EQ(adapter.translateIopAddress(row.address, &physical), row.ok);
    EXPECT_EQ(physical, row.physical);
  }
  // The non-zero start value proves that a refused call resets the result and does not leave the
  // caller's old one in place.
  int32_t result = 7;
  EXPECT_FALSE(adapter.callEeFunction(0x100000, 1, 2, 3, 4, 5, &result));
  EXPECT_EQ(result, 0);
}

TEST(IopHostAdapter, GuestPathsStayInsideTheHostRoot) {
  auto runtime = makeRuntime();
  PS2IopHostAdapter& adapter = *runtime->iopHostAdapter;
  TemporaryFolder folder;
  // These paths are shared by the whole process, so later tests would see the temporary folder if
  // the copy were not written back. The checks in between are EXPECT, which do not leave the test
  // early.
  const RuntimeIoPaths saved = runtimeIoPaths();
  runtimeIoPaths().hostRoot = folder.path();
  ::testing::internal::CaptureStderr();
  // A path that climbs out of its root yields an empty string, which callers have to treat as a
  // refusal.
  EXPECT_EQ(adapter.resolveGuestPath("host0:../escape.bin"), "");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(adapter.resolveGuestPath("host0:module.irx"), (folder / "module.irx").string());
  runtimeIoPaths() = saved;
}

TEST(IopHostAdapter, DiscPathsFindTheirFilesInAnyCaseAfterTheEscapeCheck) {
  auto runtime = makeRuntime();
  PS2IopHostAdapter& adapter = *runtime->iopHostAdapter;
  TemporaryFolder folder;
  std::filesystem::create_directories(folder / "disc" / "modules");
  std::filesystem::create_directories(folder / "host");
  std::ofstream(folder / "disc" / "modules" / "x.irx") << "x";
  std::ofstream(folder / "host" / "y.irx") << "y";
  const RuntimeIoPaths saved = runtimeIoPaths();
  runtimeIoPaths().cdRoot = folder / "disc";
  runtimeIoPaths().hostRoot = folder / "host";
  // Backslashes become separators and the ;1 version suffix is dropped before the name is matched
  // against the lower-case file on disk.
  EXPECT_EQ(adapter.resolveGuestPath("cdrom0:\\MODULES\\X.IRX;1"), (folder / "disc" / "modules" / "x.irx").string());
  EXPECT_EQ(adapter.resolveGuestPath("host0:Y.IRX"), (folder / "host" / "Y.IRX").string()) << "host files keep their case";
  ::testing::internal::CaptureStderr();
  // Ignoring case, this path would reach host/y.irx, which exists beside the disc folder. The
  // empty result therefore comes from the escape check and not from a missing file.
  EXPECT_EQ(adapter.resolveGuestPath("cdrom0:\\..\\HOST\\Y.IRX;1"), "");
  ::testing::internal::GetCapturedStderr();
  runtimeIoPaths() = saved;
}

TEST(IopHostAdapter, HostFilesAndLogLevels) {
  auto runtime = makeRuntime();
  PS2IopHostAdapter& adapter = *runtime->iopHostAdapter;
  TemporaryFolder folder;
  std::ofstream(folder / "file.bin") << "abcdef";
  const uint64_t handle = adapter.openHostFile((folder / "file.bin").string());
  ASSERT_NE(handle, 0u);
  uint64_t size = 0;
  EXPECT_TRUE(adapter.hostFileSize(handle, &size));
  EXPECT_EQ(size, 6u);
  char bytes[8] = {};
  size_t got = 99;
  // Eight bytes are asked for from offset 2 of a 6-byte file. A short read succeeds and reports 4,
  // and the zeroed buffer supplies the NUL for the string comparison.
  EXPECT_TRUE(adapter.readHostFile(handle, 2, bytes, sizeof bytes, &got));
  EXPECT_EQ(got, 4u);
  EXPECT_STREQ(bytes, "cdef");
  // Reading from beyond the end is no error either. It succeeds with a count of 0, so callers
  // detect the end by the count.
  EXPECT_TRUE(adapter.readHostFile(handle, 100, bytes, 4, &got));
  EXPECT_EQ(got, 0u);
  adapter.closeHostFile(handle);
  EXPECT_FALSE(adapter.hostFileSize(handle, &size));
  // Handle 0 means that the file could not be opened, so a valid handle is never 0.
  EXPECT_EQ(adapter.openHostFile((folder / "missing").string()), 0u);

  // Level 1 stays silent with both variables unset, so settings from the developer's own shell
  // must not reach this check.
  ScopedEnvironment environment{"VORLANE_PROFILE", "VORLANE_VERBOSE_LOGS"};
  environment.unsetAll();
  ::testing::internal::CaptureStderr();
  adapter.log(1, "quiet");
  adapter.log(2, "loud");
  adapter.log(3, "bad");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[zunoIOP:warning] loud\n[zunoIOP:error] bad\n");
}

// The IOP0 payload of a runtime whose IOP has run and loaded modules.
std::vector<uint8_t> savedIop(PS2Runtime& runtime) {
  zuno::iop::IopModuleLoadResult result;
  runtime.loadIopModule(result, "rom0:LIBSD", nullptr, 0);
  // At eight units per tick this sets the clock to 100, so a restored clock can be told from the 0
  // of a new runtime.
  runtime.advanceIop(800);
  std::vector<uint8_t> payload;
  runtime.iop->saveState(payload);
  return payload;
}

// Builds the request that opens a session with server 0x80000400. The reply is three 32-bit words,
// hence 12 bytes, written to the EE address given in receive.
zuno::iop::IopRpcRequest mcservInit(uint32_t receive) {
  zuno::iop::IopRpcRequest request;
  request.sid = 0x80000400;
  request.rpc = 254;
  request.receiveAddress = receive;
  request.receiveSize = 12;
  return request;
}

TEST(IopFront, AnMcservImageThatIsNotAnElfFallsBackToTheCardService) {
  auto runtime = makeRuntimeWithMemory();
  ASSERT_NE(runtime, nullptr);
  connectIopToEeLibraries(*runtime);
  TemporaryFolder folder;
  std::filesystem::create_directories(folder / "disc" / "MODULES");
  // The file is found but cannot be loaded as a module, so the loader has to go on to the built-in
  // service as it does for a missing image.
  std::ofstream(folder / "disc" / "MODULES" / "MCSERV.IRX") << "not an ELF";
  const RuntimeIoPaths saved = runtimeIoPaths();
  runtimeIoPaths().cdRoot = folder / "disc";
  runtimeIoPaths().cdImage.clear();
  runtimeIoPaths().mcRoot = folder / "mc0";
  uint8_t* rdram = runtime->memory.rdram();
  zuno::iop::IopRpcReply reply;
  // Asked before the module is loaded, to show that connecting the libraries alone does not start
  // the server.
  EXPECT_EQ(runtime->callIopRpc(reply, rdram, &runtime->mainContext, mcservInit(0x1000)).handled, 0);
  EXPECT_FALSE(runtime->hasIopRpcServer(0x80000400));

  zuno::iop::IopModuleLoadResult result;
  ::testing::internal::CaptureStderr();
  runtime->loadIopModule(result, "cdrom0:\\MODULES\\MCSERV.IRX;1", nullptr, 0);
  EXPECT_GE(result.moduleId, 0x40000000);
  // Loaded a second time to show that the fallback is reported once for a path and not at each
  // load.
  runtime->loadIopModule(result, "cdrom0:\\MODULES\\MCSERV.IRX;1", nullptr, 0);
  ::testing::internal::GetCapturedStderr();
  zuno::iop::IopDebugSnapshot snapshot;
  const std::vector<std::string> messages = runtime->iopStatus(snapshot).messages;
  ASSERT_EQ(messages.size(), 1u) << "one line per path";
  EXPECT_TRUE(messages[0].starts_with("[IOP:HLE] fallback module='cdrom0:\\MODULES\\MCSERV.IRX;1'"));

  // One module brings in both server ids, 0x80000400 and 0x80000480, while an id that belongs to
  // neither stays unknown.
  EXPECT_TRUE(runtime->hasIopRpcServer(0x80000400));
  EXPECT_TRUE(runtime->hasIopRpcServer(0x80000480));
  EXPECT_FALSE(runtime->hasIopRpcServer(0x80001300));
  // Filled with a pattern so that the zero in the first word must come from the reply and not from
  // fresh memory.
  std::memset(rdram + 0x1000, 0xEE, 12);
  EXPECT_EQ(runtime->callIopRpc(reply, rdram, &runtime->mainContext, mcservInit(0x1000)).handled, 1);
  uint32_t words[3];
  std::memcpy(words, rdram + 0x1000, sizeof words);
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 0x205u);
  EXPECT_EQ(words[2], 0x206u);
  const zuno::iop::IopServiceSnapshot& mcserv = runtime->iopStatus(snapshot).services.at(0);
  EXPECT_EQ(mcserv.name, "MCSERV");
  EXPECT_TRUE(mcserv.active);
  EXPECT_FALSE(snapshot.services.at(1).active);
  runtimeIoPaths() = saved;
}

TEST(IopFront, TheIop0PayloadRoundTripsAndABadOneChangesNothing) {
  auto runtime = makeRuntime();
  const std::vector<uint8_t> payload = savedIop(*runtime);
  zuno::iop::IopDebugSnapshot snapshot;
  const uint64_t savedClock = runtime->iopStatus(snapshot).clock;

  auto restored = makeRuntime();
  size_t offset = 0;
  // The offset is where reading starts, and it moves past the consumed bytes on success, so
  // further data could follow in the same buffer.
  ASSERT_TRUE(restored->iop->loadState(payload.data(), payload.size(), offset));
  EXPECT_EQ(offset, payload.size());
  EXPECT_EQ(restored->iopStatus(snapshot).clock, savedClock);
  EXPECT_TRUE(restored->hasIopRpcServer(0x80000701)) << "the SID map follows the loaded modules";
  std::vector<uint8_t> again;
  // Saving again and comparing bytes also covers state that the individual checks do not look at.
  restored->iop->saveState(again);
  EXPECT_EQ(again, payload);

  std::vector<uint8_t> newer = payload;
  // One payload has a first byte that the loader does not accept, the other lacks its last byte.
  // The second can fail late in reading, so nothing may be applied before the whole payload has
  // been read.
  newer[0] = 2;
  std::vector<uint8_t> truncated(payload.begin(), payload.end() - 1);
  for (const std::vector<uint8_t>* bad : {&newer, &truncated}) {
    auto untouched = makeRuntime();
    // Moves the clock to 10 first, so a failed load that reset the IOP to its initial state would
    // show up in the comparison.
    untouched->advanceIop(80);
    std::vector<uint8_t> before;
    untouched->iop->saveState(before);
    offset = 0;
    EXPECT_FALSE(untouched->iop->loadState(bad->data(), bad->size(), offset));
    EXPECT_EQ(offset, 0u);
    std::vector<uint8_t> after;
    untouched->iop->saveState(after);
    EXPECT_EQ(after, before) << "registry, emulator and every record inside it stay as they were";
    EXPECT_FALSE(untouched->hasIopRpcServer(0x80000701));
  }
}

// Until the EE's libraries hand themselves in, the IOP's calls to them go
// unanswered.
TEST(IopHostAdapter, AnAdapterWithoutTheEeLibrariesAnswersNoneOfTheirCalls) {
  auto runtime = makeRuntimeWithMemory();
  ASSERT_NE(runtime, nullptr);
  PS2IopHostAdapter& adapter = *runtime->iopHostAdapter;
  // Each call has its own value for no answer: address 0, result -1 and false.
  EXPECT_EQ(adapter.allocEeScratch(1), 0u);
  const zuno::iop::MemoryCardRequest init;
  EXPECT_EQ(adapter.memoryCardCall(init), -1);
  const uint8_t packet[16] = {};
  EXPECT_FALSE(adapter.sendSifCommand(0x12, packet, sizeof packet));
}

TEST(IopHostAdapter, ScratchSlotsWrapAndCardCallsStopAt14) {
  auto runtime = makeRuntimeWithMemory();
  ASSERT_NE(runtime, nullptr);
  connectIopToEeLibraries(*runtime);
  PS2IopHostAdapter& adapter = *runtime->iopHostAdapter;
  uint8_t* rdram = runtime->memory.rdram();
  // Covers both scratch areas with a pattern, so cleared bytes stand out from untouched ones.
  std::memset(rdram + 0x1F00000, 0xEE, 0x20000);
  const uint32_t first = adapter.allocEeScratch(1);
  // 1024 slots of 64 bytes fill 0x10000 bytes, after which the oldest slot is handed out again. A
  // slot is thus valid only until 1024 more have been requested.
  for (int i = 1; i < 1024; ++i) adapter.allocEeScratch(1);
  // Dirties the first slot again, so the check on its last byte proves that a reused slot is
  // cleared too.
  std::memset(rdram + first, 0xEE, 64);
  EXPECT_EQ(adapter.allocEeScratch(1), first) << "the 1025th slot is the first again";
  EXPECT_EQ(rdram[first + 63], 0);
  EXPECT_EQ((first - 0x1F00000) % 64, 0u);
  // Kind 2 has its own area from 0x1F10000, right behind the first one, with larger slots: byte
  // 127 is cleared and byte 128 is not.
  const uint32_t server = adapter.allocEeScratch(2);
  EXPECT_GE(server, 0x1F10000u);
  EXPECT_EQ(rdram[server + 127], 0);
  EXPECT_EQ(rdram[server + 128], 0xEE);

  zuno::iop::MemoryCardRequest request;
  // The libraries are connected here, so the -1 comes from the operation number being out of
  // range.
  request.operation = 15;
  EXPECT_EQ(adapter.memoryCardCall(request), -1);
}

}  // namespace
