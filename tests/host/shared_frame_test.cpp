// The host loop's road of a shared Vulkan frame, with a recording OpenGL and
// a scripted renderer handing out hand-built frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gs/gs_raster_backend.h"
#include "gs/vulkan/gs_vulkan_backend.h"
#include "host/frame_presenter.h"
#include "host/shared_frame.h"
#include "runtime/frame_pacing_state.h"
#include "tests/host/recording_gl_interop.h"

namespace {

using Calls = std::vector<std::string>;

// The list sits in a function-local static because the road takes a plain function pointer for
// closing, which cannot carry the fixture with it. It outlives a test, so the fixture's
// constructor has to empty it.
std::vector<int>& closedDescriptors() {
  static std::vector<int> closed;
  return closed;
}

void recordClose(int descriptor) { closedDescriptors().push_back(descriptor); }

// The renderer's answers in order; every call is logged beside OpenGL's.
class ScriptedFrameSource final : public SharedFrameSource {
 public:
  // The result is kept apart from the frame because a refused export still hands its frame over:
  // flags such as recreatePending and the descriptors in it matter even when result is false.
  struct Export {
    bool result = true;
    GSInteropFrame frame;
  };

  explicit ScriptedFrameSource(Calls& log) : log_(log) {}

  bool isActive() override { return active; }
  std::unique_lock<std::recursive_mutex> holdDisplay() override { return std::unique_lock(displayMutex_); }
  bool displayState(GSDisplayState&) override { return true; }
  // Logged as "export" only while the road holds the display.
  bool exportFrame(const GSDisplayState&, GSInteropFrame& frame) override {
    // The call is logged before the queue is looked at, so an export nothing was scripted for
    // still shows in the log and then fails.
    log_.push_back(displayHeld() ? "export" : "export without the display held");
    if (exports.empty()) return false;
    const Export next = exports.front();
    exports.pop_front();
    frame = next.frame;
    return next.result;
  }
  void markImportsReleased() override { log_.push_back("markImportsReleased"); }
  void markSlotConsumed(uint32_t slot) override { log_.push_back("markSlotConsumed " + std::to_string(slot)); }
  void destroyImages() override { log_.push_back("destroyImages"); }

  bool active = true;
  std::deque<Export> exports;

 private:
  // The attempt runs on a thread of its own because a recursive mutex lets its owner lock it
  // again: tried from the road's thread, it would succeed even while held. A lock that was won is
  // given back on the same thread, as the mutex requires, and the join makes the answer readable
  // afterwards.
  bool displayHeld() {
    bool held = false;
    std::thread([&] {
      held = !displayMutex_.try_lock();
      if (!held) displayMutex_.unlock();
    }).join();
    return held;
  }

  Calls& log_;
  std::recursive_mutex displayMutex_;
};

// Tests fill this by position, so the order of the fields matters: {1, 1, 0, true, true, false} is
// generation 1 in slot 1, with slot 0 as a valid previous slot, newly published and without
// guides.
struct FrameShape {
  uint64_t generation = 1;
  uint32_t slot = 0;
  uint32_t prevSlot = 1;
  bool prevValid = false;
  bool newPublication = true;
  bool guides = false;
};

class SharedFrameTest : public ::testing::Test {
 protected:
  SharedFrameTest() {
    closedDescriptors().clear();
    gl.sharedLog = &log;
    EXPECT_TRUE(initGlInterop(state, gl.entryPoints(), nullptr));
  }

  // A published frame of 64 x 32 with descriptors no other frame uses.
  GSInteropFrame frame(const FrameShape& shape) {
    GSInteropFrame built;
    // Without guides a frame uses six numbers: the first one in a test gets 100 to 102 for slot 0
    // and 103 to 105 for slot 1, and the next frame begins at 106. Guides add one number per slot.
    for (uint32_t slot = 0; slot < 2; ++slot) {
      built.memHandle[slot] = nextDescriptor++;
      built.allocSize[slot] = 8192;
      built.vkDoneSem[slot] = nextDescriptor++;
      built.glDoneSem[slot] = nextDescriptor++;
      if (shape.guides) {
        built.guideHandle[slot] = nextDescriptor++;
        built.guideSize[slot] = 2048;
      }
    }
    built.guideWidth = shape.guides ? 32 : 0;
    built.guideHeight = shape.guides ? 16 : 0;
    built.guideValid = shape.guides ? 1 : 0;
    built.slot = shape.slot;
    built.prevSlot = shape.prevSlot;
    built.prevValid = shape.prevValid ? 1 : 0;
    built.releasePrev = shape.newPublication ? 1 : 0;
    built.needsGlSignal = shape.newPublication ? 1 : 0;
    built.width = 64;
    built.height = 32;
    built.generation = shape.generation;
    built.currentGeneration = shape.generation;
    built.currentMemHandle = built.memHandle[shape.slot];
    built.valid = 1;
    for (uint64_t* descriptors : {built.memHandle, built.vkDoneSem, built.glDoneSem, built.guideHandle})
      for (uint32_t slot = 0; slot < 2; ++slot)
        if (descriptors[slot] != 0) handedOut.insert(static_cast<int>(descriptors[slot]));
    return built;
  }

  void script(const GSInteropFrame& exported, bool result = true) { source.exports.push_back({result, exported}); }

  SharedFrame take(uint64_t tick) {
    log.clear();
    return road.take(tick, kFilterSharp, pacing);
  }

  // One windowed frame after take: the presenter's draw between the wait and the hand-back.
  void present(const SharedFrame& shared, bool previousRead) {
    road.beforeSampling(shared);
    log.push_back("draw");
    road.handBack(shared, previousRead);
  }

  // The descriptors OpenGL took, by the log of its import calls.
  std::set<int> importedDescriptors() const {
    // Reads gl.calls and not log, since take empties log while imports from earlier frames still
    // count. A descriptor OpenGL refused was logged as an import as well, but stays with the
    // caller, so it is taken out again.
    std::set<int> imported;
    for (const std::string& call : gl.calls) {
      const size_t at = call.rfind(" fd ");
      if (call.rfind("import", 0) == 0 && at != std::string::npos) imported.insert(std::stoi(call.substr(at + 4)));
    }
    for (int refused : gl.failingDescriptors) imported.erase(refused);
    return imported;
  }

  // Every descriptor handed out was imported or closed, and none both or twice.
  void expectEveryDescriptorOwnedOnce() const {
    // A multiset keeps repeats: a descriptor closed twice, or both closed and imported, appears
    // two times here against once in handedOut, and a leaked one is absent.
    std::multiset<int> owned(closedDescriptors().begin(), closedDescriptors().end());
    for (int descriptor : importedDescriptors()) owned.insert(descriptor);
    EXPECT_EQ(owned, std::multiset<int>(handedOut.begin(), handedOut.end()));
  }

  std::string fenceName(uint32_t slot) const {
    return "F" + std::to_string(reinterpret_cast<uintptr_t>(state.fence[slot]));
  }

  size_t count(const std::string& prefix) const {
    return static_cast<size_t>(std::count_if(log.begin(), log.end(),
                                             [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
  }

  Calls log;
  RecordingGlInterop gl;
  ScriptedFrameSource source{log};
  GlInteropState state;
  ps2_present::FrameInterpPresenter presenter;
  SharedFrameRoad road{state, source, presenter, &recordClose};
  FramePacingState pacing;
  uint64_t nextDescriptor = 100;
  std::set<int> handedOut;
};

TEST_F(SharedFrameTest, ANewFrameIsWaitedForBeforeDrawingAndSignalledAfter) {
  script(frame({}));
  const SharedFrame shared = take(5);
  ASSERT_TRUE(shared.taken);
  EXPECT_TRUE(shared.newPicture);
  EXPECT_EQ(shared.width, 64u);
  EXPECT_EQ(pacing.tick, 5u);
  EXPECT_EQ(pacing.valid, 1);
  const SharedFrameTextures textures = road.textures(shared);
  EXPECT_EQ(textures.current, state.texture[0]);
  EXPECT_EQ(textures.previous, 0u) << "the previous slot was never published";
  log.clear();
  present(shared, false);
  // The whole log is compared because the order matters: the wait has to precede the draw that
  // samples the texture, the signal has to follow it, and the flush sends the signal on its way
  // before the renderer is told that slot 0 is consumed.
  EXPECT_EQ(log, (Calls{"waitSemaphore " + std::to_string(state.vulkanDoneSemaphore[0]) +
                            " buffers 0 textures " + std::to_string(state.texture[0]) + ":read-only",
                        "draw",
                        "signalSemaphore " + std::to_string(state.glDoneSemaphore[0]) + " buffers 0 textures " +
                            std::to_string(state.texture[0]) + ":read-only",
                        "flush", "markSlotConsumed 0"}));
  expectEveryDescriptorOwnedOnce();
}

// Within one tick the held frame is drawn again: no export, wait or signal,
// only a fence, and one on the previous slot when it was read too.
TEST_F(SharedFrameTest, AFrameShownAgainIsFencedInsteadOfSignalled) {
  script(frame({}));
  present(take(5), false);
  script(frame({1, 1, 0, true, true, false}));
  const SharedFrame second = take(6);
  ASSERT_TRUE(second.taken);
  EXPECT_TRUE(second.previousUsable);
  EXPECT_EQ(road.textures(second).previous, state.texture[0]);
  present(second, true);
  // Kept now because the next present replaces slot 0's fence. Slot 1 was signalled and not fenced
  // so far, which is why the expected log deletes one fence but creates two.
  const std::string previousFence = fenceName(0);
  const SharedFrame again = take(6);
  ASSERT_TRUE(again.taken);
  EXPECT_FALSE(again.newPicture);
  EXPECT_FALSE(again.needsGlSignal);
  EXPECT_EQ(again.slot, 1u);
  EXPECT_EQ(again.width, 64u);
  present(again, true);
  EXPECT_EQ(log, (Calls{"draw", "fenceSync " + fenceName(1), "deleteSync " + previousFence, "fenceSync " + fenceName(0)}));
  // The next export first waits for the slot the renderer will write.
  script(frame({1, 0, 1, true, true, false}));
  take(7);
  EXPECT_EQ(log.front().rfind("clientWaitSync", 0), 0u);
  EXPECT_EQ(log.at(1).rfind("deleteSync", 0), 0u);
  EXPECT_EQ(log.at(2), "export");
  EXPECT_NE(state.fence[1], nullptr) << "the slot being shown keeps its fence";
  expectEveryDescriptorOwnedOnce();
}

TEST_F(SharedFrameTest, ImportsOnlyWhenTheGenerationOrTheGuidesChange) {
  struct Row {
    const char* name;
    FrameShape shape;
    uint64_t generationField;  // the frame's first generation field
    bool imports;
  };
  // The rows build on each other, as each is judged against what the row before left imported. The
  // third has generation 0 but currentGeneration 4, which still matches. Rows two and three import
  // nothing, so their twelve descriptors have to be closed.
  const Row rows[] = {
      {"first frame", {4, 0, 1, false, true, false}, 4, true},
      {"same generation", {4, 1, 0, true, true, false}, 4, false},
      {"generation 0, matched by its copy", {4, 0, 1, true, true, false}, 0, false},
      {"guides appear", {4, 1, 0, true, true, true}, 4, true},
      {"guides go", {4, 0, 1, true, true, false}, 4, true},
      {"new generation", {5, 1, 0, true, true, false}, 5, true},
  };
  uint64_t tick = 10;
  for (const Row& row : rows) {
    GSInteropFrame exported = frame(row.shape);
    exported.generation = row.generationField;
    script(exported);
    ASSERT_TRUE(take(++tick).taken) << row.name;
    EXPECT_EQ(count("createMemoryObjects"), row.imports ? (row.shape.guides ? 4u : 2u) : 0u) << row.name;
    EXPECT_EQ(state.importedGeneration, row.shape.generation) << row.name;
    EXPECT_EQ(state.guideValid, row.shape.guides ? 1 : 0) << row.name;
  }
  expectEveryDescriptorOwnedOnce();
}

TEST_F(SharedFrameTest, AFailedImportReleasesEverythingAndLeavesTheUploadForTheRun) {
  GSInteropFrame exported = frame({});
  // The refused descriptor is 105, slot 1's glDoneSem. What OpenGL had already taken must be
  // released, and the descriptors it did not take must be closed.
  gl.failingDescriptors.insert(static_cast<int>(exported.glDoneSem[1]));
  script(exported);
  EXPECT_FALSE(take(3).taken);
  EXPECT_EQ(state.importFailed, 1);
  EXPECT_EQ(gl.liveObjects(), 0u);
  EXPECT_FALSE(isGlInteropUsable(state));
  // Checked before the next frame is built, because that one's descriptors stay in the script,
  // neither imported nor closed.
  expectEveryDescriptorOwnedOnce();
  script(frame({}));
  EXPECT_FALSE(take(4).taken);
  EXPECT_TRUE(log.empty()) << "no export once the hand-off is off";
}

TEST_F(SharedFrameTest, RecreatedImagesAreReleasedAndExportedAgainInTheSameFrame) {
  script(frame({}));
  present(take(1), false);
  // Built bare and not through frame, so it adds nothing to handedOut. The false result together
  // with recreatePending is what leads to a second export within one take.
  GSInteropFrame pending;
  pending.recreatePending = 1;
  script(pending, false);
  script(frame({2, 0, 1, false, true, false}));
  const SharedFrame shared = take(2);
  ASSERT_TRUE(shared.taken);
  const auto at = [&](const std::string& call) { return std::find(log.begin(), log.end(), call) - log.begin(); };
  EXPECT_EQ(count("export"), 2u);
  // OpenGL has to finish with the old images before the renderer hears that the imports are gone,
  // and the new export follows after that.
  EXPECT_LT(at("export"), at("finish"));
  EXPECT_LT(at("finish"), at("markImportsReleased"));
  EXPECT_EQ(log.at(static_cast<size_t>(at("markImportsReleased")) + 1), "export");
  EXPECT_EQ(state.importedGeneration, 2u);
  expectEveryDescriptorOwnedOnce();
}

TEST_F(SharedFrameTest, FailedOrInvalidExportsLeaveThePictureToTheUpload) {
  script(frame({}));
  ASSERT_TRUE(take(1).taken);
  // A refused export still handed over six descriptors, and the check further down expects them
  // closed. The frame held from tick 1 is dropped too.
  script(frame({}), false);
  EXPECT_FALSE(take(2).taken);
  EXPECT_EQ(state.haveFrame, 0);
  GSInteropFrame invalid = frame({});
  invalid.valid = 0;
  script(invalid);
  EXPECT_FALSE(take(2).taken) << "with no frame held the same tick exports again";
  EXPECT_EQ(count("export"), 1u);
  expectEveryDescriptorOwnedOnce();
  source.active = false;
  EXPECT_FALSE(take(3).taken);
  EXPECT_TRUE(log.empty());
}

TEST_F(SharedFrameTest, AForcedExportIgnoresTheUnchangedTick) {
  script(frame({}));
  ASSERT_TRUE(take(1).taken);
  // Tick 1 was taken already, so without this flag the held frame would be shown again and nothing
  // exported. The flag works once: the take clears it.
  state.forceExport = 1;
  script(frame({1, 1, 0, true, false, false}));
  const SharedFrame forced = take(1);
  EXPECT_EQ(count("export"), 1u);
  EXPECT_FALSE(forced.needsGlSignal) << "a re-export of an unchanged display";
  EXPECT_EQ(state.forceExport, 0);
}

TEST_F(SharedFrameTest, AtExitTheImportsGoBeforeTheSharedImages) {
  script(frame({}));
  present(take(1), false);
  // Cleared so that the first and last entries belong to release: finish comes first, since OpenGL
  // may still be reading the images that destroyImages ends.
  log.clear();
  road.release();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "finish");
  EXPECT_EQ(log.back(), "destroyImages");
  EXPECT_EQ(gl.liveObjects(), 0u);
}

}  // namespace
