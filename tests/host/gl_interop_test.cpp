// The OpenGL side of the Vulkan hand-off against a recording fake table.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gs/vulkan/gs_vulkan_backend.h"
#include "host/gl_interop.h"
#include "tests/host/recording_gl_interop.h"
#include "tests/platform/scoped_environment.h"

namespace {

using Calls = std::vector<std::string>;

// Pairs a recording fake of the GL table with one interop state. initGlInterop receives the fake's
// entry points, and gl.calls then shows which GL calls the hand-off made, in order, without a real
// GL context.
class GlInteropTest : public ::testing::Test {
 protected:
  bool init(std::ostream* report = nullptr) { return initGlInterop(state, gl.entryPoints(), report); }

  ScopedEnvironment environment{"VORLANE_VK_NO_GL_INTEROP"};
  RecordingGlInterop gl;
  GlInteropState state;
};

// Unset, empty and "0" leave the hand-off on; the other values tried turn it off.
TEST_F(GlInteropTest, TheEnvironmentSwitchTurnsTheHandOffOff) {
  struct Row {
    std::optional<std::string> value;
    bool usable;
  };
  for (const Row& row : {Row{std::nullopt, true}, Row{"", true}, Row{"0", true}, Row{"1", false}, Row{"yes", false}}) {
    if (row.value) {
      environment.set("VORLANE_VK_NO_GL_INTEROP", *row.value);
    } else {
      environment.unset("VORLANE_VK_NO_GL_INTEROP");
    }
    // The probe's answer sticks to a state, so each row needs a new one. probed becomes 1 even
    // when the switch says no, which makes the refusal stick as well.
    GlInteropState fresh;
    EXPECT_EQ(initGlInterop(fresh, gl.entryPoints(), nullptr), row.usable) << row.value.value_or("unset");
    EXPECT_EQ(fresh.probed, 1);
  }
}

// The table is complete without glActiveTexture only.
TEST_F(GlInteropTest, AMissingExtensionOrEntryPointLeavesItUnavailable) {
  struct Row {
    const char* name;
    std::vector<std::string> extensions;
    void (*breakTable)(GlInteropEntryPoints&);
    bool usable;
    const char* line;
  };
  const std::vector<std::string> both{"GL_EXT_memory_object_fd", "GL_EXT_semaphore_fd"};
  // The two fd extensions are enough, and they are matched by whole name: neither the longer
  // GL_EXT_semaphore_fdx nor the shorter GL_EXT_semaphore counts. A missing required entry point
  // also refuses the hand-off but prints nothing; even without glGetStringi no extension is
  // blamed.
  const Row rows[] = {
      {"complete", both, [](GlInteropEntryPoints&) {}, true, ""},
      {"no semaphores", {"GL_EXT_memory_object", "GL_EXT_memory_object_fd"},
       [](GlInteropEntryPoints&) {}, false,
       "[gs] OpenGL lacks GL_EXT_semaphore_fd; Vulkan frames reach the window through a copy\n"},
      {"a prefix is no match", {"GL_EXT_memory_object_fd", "GL_EXT_semaphore_fdx", "GL_EXT_semaphore"},
       [](GlInteropEntryPoints&) {}, false,
       "[gs] OpenGL lacks GL_EXT_semaphore_fd; Vulkan frames reach the window through a copy\n"},
      {"neither", {}, [](GlInteropEntryPoints&) {}, false,
       "[gs] OpenGL lacks GL_EXT_memory_object_fd, GL_EXT_semaphore_fd; Vulkan frames reach the window through a "
       "copy\n"},
      {"no semaphore import", both,
       [](GlInteropEntryPoints& e) { e.functions.importSemaphoreFd = nullptr; }, false, ""},
      {"no fences", both, [](GlInteropEntryPoints& e) { e.functions.clientWaitSync = nullptr; }, false, ""},
      {"no glActiveTexture", both, [](GlInteropEntryPoints& e) { e.functions.activeTexture = nullptr; },
       true, ""},
      {"no glGetStringi", both, [](GlInteropEntryPoints& e) { e.getStringi = nullptr; }, false, ""},
  };
  for (const Row& row : rows) {
    gl.extensions = row.extensions;
    GlInteropEntryPoints entryPoints = gl.entryPoints();
    // Breaks a local copy of the table, so the next row starts from a complete one.
    row.breakTable(entryPoints);
    GlInteropState fresh;
    std::ostringstream report;
    EXPECT_EQ(initGlInterop(fresh, entryPoints, &report), row.usable) << row.name;
    EXPECT_EQ(report.str(), row.line) << row.name;
    EXPECT_EQ(isGlInteropUsable(fresh), row.usable) << row.name;
  }
}

TEST_F(GlInteropTest, ProbesOnceAndNamesTheMissingExtensionOnlyWhenAsked) {
  gl.extensions = {"GL_EXT_memory_object_fd"};
  std::ostringstream report;
  EXPECT_FALSE(init(&report));
  // Answered from the state, so the line is printed once. The stored answer also holds when the
  // extension turns up later.
  EXPECT_FALSE(init(&report));
  EXPECT_EQ(report.str(), "[gs] OpenGL lacks GL_EXT_semaphore_fd; Vulkan frames reach the window through a copy\n");
  GlInteropState silent;
  EXPECT_FALSE(initGlInterop(silent, gl.entryPoints(), nullptr));
  gl.extensions.push_back("GL_EXT_semaphore_fd");
  EXPECT_FALSE(init(&report)) << "the first answer holds for the run";
}

// Slot imports set by hand: texture, guide and both semaphores per slot.
void holdImports(GlInteropState& state, bool guides) {
  for (uint32_t slot = 0; slot < kInteropSlots; ++slot) {
    // The tens digit tells the kind and the units digit the slot, so 31 in the recorded calls is
    // slot 1's Vulkan-done semaphore. Writing the fields directly records no GL call, and 0 stands
    // for no guide.
    state.texture[slot] = 10 + slot;
    state.guideTexture[slot] = guides ? 20 + slot : 0;
    state.vulkanDoneSemaphore[slot] = 30 + slot;
    state.glDoneSemaphore[slot] = 40 + slot;
  }
  state.guideValid = guides ? 1 : 0;
}

TEST_F(GlInteropTest, WaitsAndSignalsNameTheSlotsTexturesInTheReadOnlyLayout) {
  ASSERT_TRUE(init());
  waitInteropSemaphore(state, 0);
  EXPECT_TRUE(gl.calls.empty()) << "nothing is imported";
  holdImports(state, true);
  waitInteropSemaphore(state, 1);
  signalInteropSemaphore(state, 1);
  // There are two slots, 0 and 1, so 2 is out of range and must add no call.
  waitInteropSemaphore(state, 2);
  signalInteropSemaphore(state, 2);
  holdImports(state, false);
  waitInteropSemaphore(state, 0);
  // A signal is followed by a flush, since one still sitting in GL's command queue could leave
  // Vulkan waiting. With the guides gone, the last wait names texture 10 alone.
  EXPECT_EQ(gl.calls, (Calls{"waitSemaphore 31 buffers 0 textures 11:read-only,21:read-only",
                             "signalSemaphore 41 buffers 0 textures 11:read-only,21:read-only", "flush",
                             "waitSemaphore 30 buffers 0 textures 10:read-only"}));
}

TEST_F(GlInteropTest, FencesAreReplacedAndWaitedForAtMostHalfASecond) {
  ASSERT_TRUE(init());
  insertInteropFence(state, 0);
  // Deletes F1 before creating F2, so a slot holds at most one fence.
  insertInteropFence(state, 0);
  insertInteropFence(state, 2);
  waitInteropFence(state, 0);
  // The first wait deleted the fence and nulled the slot, so this one makes no call; slot 1 never
  // had a fence. The limit of 500000000 ns keeps a stuck GPU from blocking the caller for good.
  waitInteropFence(state, 0);
  waitInteropFence(state, 1);
  EXPECT_EQ(gl.calls, (Calls{"fenceSync F1", "deleteSync F1", "fenceSync F2", "clientWaitSync F2 flush 500000000",
                             "deleteSync F2"}));
  EXPECT_EQ(state.fence[0], nullptr);
}

TEST_F(GlInteropTest, ReleaseFinishesOpenGlOnlyWhenSomethingIsImported) {
  ASSERT_TRUE(init());
  state.lastTick = 9;
  state.haveFrame = 1;
  state.forceExport = 1;
  // With no imports there is no GL object to protect, so the frame bookkeeping is reset without a
  // GL call: lastTick goes back to -1 and haveFrame to 0.
  releaseGlInteropImports(state);
  EXPECT_TRUE(gl.calls.empty());
  EXPECT_EQ(state.lastTick, -1);
  EXPECT_EQ(state.haveFrame, 0);
  EXPECT_EQ(state.forceExport, 1) << "a pending export survives";

  holdImports(state, true);
  insertInteropFence(state, 1);
  releaseGlInteropImports(state);
  // Order matters: the pending fence is waited for and GL finished before anything is deleted, as
  // the GPU may still be reading the textures. Each slot then loses its texture, guide,
  // Vulkan-done and GL-done semaphore in turn.
  EXPECT_EQ(gl.calls, (Calls{"fenceSync F1", "clientWaitSync F1 flush 500000000", "deleteSync F1", "finish",
                             "deleteTextures 10", "deleteTextures 20", "deleteSemaphores 30", "deleteSemaphores 40",
                             "deleteTextures 11", "deleteTextures 21", "deleteSemaphores 31",
                             "deleteSemaphores 41"}));
  EXPECT_FALSE(hasGlInteropImports(state));
  EXPECT_TRUE(isGlInteropUsable(state));
}

// Slot 0 at descriptors 10.. and slot 1 at 20..: memory, Vulkan-done,
// GL-done, guide memory.
GSInteropFrame importableFrame(bool guides) {
  GSInteropFrame frame;
  for (uint32_t slot = 0; slot < kInteropSlots; ++slot) {
    // Handles start at 10 because 0 marks a missing part. The sizes match four bytes per pixel: 64
    // * 32 * 4 = 8192, and 32 * 16 * 4 = 2048 for the guide.
    const uint64_t base = 10 * (slot + 1);
    frame.memHandle[slot] = base;
    frame.allocSize[slot] = 8192;
    frame.vkDoneSem[slot] = base + 1;
    frame.glDoneSem[slot] = base + 2;
    frame.guideHandle[slot] = guides ? base + 3 : 0;
    frame.guideSize[slot] = guides ? 2048 : 0;
  }
  frame.width = 64;
  frame.height = 32;
  frame.guideWidth = 32;
  frame.guideHeight = 16;
  frame.guideValid = guides ? 1 : 0;
  frame.generation = 3;
  frame.valid = 1;
  return frame;
}

// Expected calls for one image. The dedicated flag has to be set before the import, which freezes
// the memory object's parameters, and the tiling before texStorageMem2D, which fixes the texture's
// storage. The closing bind to 0 leaves no texture bound.
Calls imageImport(int memory, int texture, uint64_t size, int fd, const char* extent, const char* filter) {
  const std::string m = std::to_string(memory);
  return {"createMemoryObjects " + m,
          "memoryObjectParameteriv " + m + " dedicated 1",
          "importMemoryFd " + m + " size " + std::to_string(size) + " opaque-fd fd " + std::to_string(fd),
          "activeTexture unit0",
          "genTextures " + std::to_string(texture),
          "bindTexture 2D " + std::to_string(texture),
          "texParameteri tiling optimal",
          "texStorageMem2D levels 1 rgba8 " + std::string(extent) + " memory " + m + " offset 0",
          std::string("texParameteri min ") + filter,
          std::string("texParameteri mag ") + filter,
          "texParameteri wrapS clamp",
          "texParameteri wrapT clamp",
          "bindTexture 2D 0"};
}

TEST_F(GlInteropTest, ImportsBothSlotsAsDedicatedMemoryWithTheDisplayFilterAndNearestGuides) {
  struct Row {
    HostDisplayFilterMode filter;
    const char* textureFilter;
  };
  for (const Row& row : {Row{kFilterSharp, "linear"}, Row{kFilterBilinear, "linear"}, Row{kFilterNearest, "nearest"}}) {
    RecordingGlInterop fresh;
    GlInteropState imported;
    ASSERT_TRUE(initGlInterop(imported, fresh.entryPoints(), nullptr));
    GSInteropFrame frame = importableFrame(true);
    ASSERT_TRUE(importInteropFrame(imported, frame, row.filter));
    // The fake hands out names from one counter: slot 0 takes memory 1, texture 2, guide memory 3,
    // guide texture 4 and semaphores 5 and 6, so slot 1 begins at 7.
    Calls expected = imageImport(1, 2, 8192, 10, "64x32", row.textureFilter);
    const Calls guide = imageImport(3, 4, 2048, 13, "32x16", "nearest");
    expected.insert(expected.end(), guide.begin(), guide.end());
    expected.insert(expected.end(), {"genSemaphores 5", "importSemaphoreFd 5 opaque-fd fd 11", "genSemaphores 6",
                                     "importSemaphoreFd 6 opaque-fd fd 12"});
    const Calls slot0(fresh.calls.begin(), fresh.calls.begin() + static_cast<long>(expected.size()));
    EXPECT_EQ(slot0, expected);
    EXPECT_EQ(fresh.callsStartingWith("importMemoryFd 7 size 8192 opaque-fd fd 20").size(), 1u);
    // Guides are nearest under each filter, one per slot, which makes 2; a nearest display filter
    // adds both display textures for 4.
    EXPECT_EQ(fresh.callsStartingWith("texParameteri min nearest").size(),
              row.filter == kFilterNearest ? 4u : 2u);
    EXPECT_TRUE(hasGlInteropImports(imported));
    EXPECT_EQ(imported.guideValid, 1);
    EXPECT_EQ(imported.importedGeneration, 3u);
    EXPECT_EQ(imported.slotTexture[1].id, imported.texture[1]);
    EXPECT_EQ(imported.slotTexture[1].width, 64);
    // Importing a descriptor passes its ownership to GL, so the import zeroes the frame's handles;
    // a caller that still saw them could close descriptors it no longer owns. The OR is 0 only if
    // all four are.
    for (uint32_t slot = 0; slot < kInteropSlots; ++slot)
      EXPECT_EQ(frame.memHandle[slot] | frame.vkDoneSem[slot] | frame.glDoneSem[slot] | frame.guideHandle[slot], 0u)
          << "OpenGL owns every imported descriptor";
  }
}

TEST_F(GlInteropTest, TheDisplayFilterReachesBothImportedSlotsAndNotTheGuides) {
  ASSERT_TRUE(init());
  filterInteropSlots(state, kFilterNearest);
  EXPECT_TRUE(gl.calls.empty()) << "nothing is imported";
  holdImports(state, true);
  filterInteropSlots(state, kFilterNearest);
  filterInteropSlots(state, kFilterSharp);
  Calls expected;
  // Each filter gives 2 textures * 5 calls plus a single unbind, 11 calls; guide textures 20 and
  // 21 do not appear.
  for (const char* filter : {"nearest", "linear"}) {
    for (const char* texture : {"10", "11"}) {
      expected.insert(expected.end(), {std::string("bindTexture 2D ") + texture, std::string("texParameteri min ") + filter,
                                       std::string("texParameteri mag ") + filter, "texParameteri wrapS clamp",
                                       "texParameteri wrapT clamp"});
    }
    expected.push_back("bindTexture 2D 0");
  }
  EXPECT_EQ(gl.calls, expected);
}

TEST_F(GlInteropTest, AFrameLackingAPartIsRefusedWithoutAnyCall) {
  struct Row {
    const char* name;
    void (*spoil)(GSInteropFrame&);
  };
  const Row rows[] = {
      {"not valid", [](GSInteropFrame& f) { f.valid = 0; }},
      {"no width", [](GSInteropFrame& f) { f.width = 0; }},
      {"no memory", [](GSInteropFrame& f) { f.memHandle[1] = 0; }},
      {"no size", [](GSInteropFrame& f) { f.allocSize[0] = 0; }},
      {"no Vulkan-done semaphore", [](GSInteropFrame& f) { f.vkDoneSem[1] = 0; }},
      {"no GL-done semaphore", [](GSInteropFrame& f) { f.glDoneSem[0] = 0; }},
  };
  ASSERT_TRUE(init());
  for (const Row& row : rows) {
    GSInteropFrame frame = importableFrame(false);
    row.spoil(frame);
    EXPECT_FALSE(importInteropFrame(state, frame, kFilterSharp)) << row.name;
  }
  // The parts are checked before GL is touched, so a refusal leaves nothing half imported, and one
  // bad frame does not disable the hand-off.
  EXPECT_TRUE(gl.calls.empty());
  EXPECT_TRUE(isGlInteropUsable(state));
  // The guide is optional: with its size missing in slot 1 the frame still imports, without guides
  // in either slot. Slot 0's guide descriptor, 10 + 3 = 13, was not handed to GL, so closing it
  // remains the caller's job.
  GSInteropFrame halfGuide = importableFrame(true);
  halfGuide.guideSize[1] = 0;
  ASSERT_TRUE(importInteropFrame(state, halfGuide, kFilterSharp));
  EXPECT_EQ(state.guideValid, 0) << "a guide missing in one slot is not imported";
  EXPECT_EQ(halfGuide.guideHandle[0], 13u) << "and its descriptors stay the caller's";
}

}  // namespace
