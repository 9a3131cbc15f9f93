/*
 * Writes slot files into a temporary folder, refreshes the browser from them and checks which
 * slots get a thumbnail texture. Textures need a graphics context, so one window opens before the
 * first test and closes after the last. A thumbnail is also drawn and read back from the screen to
 * check its colour.
 */
#include "persist/machine/save_state_browser.h"

#include <gtest/gtest.h>

#include <vector>

#include "persist/save_state.h"
#include "rl/raylib.h"
#include "rl/rlgl.h"
#include "runtime/ps2_runtime.h"
#include "tests/platform/scoped_environment.h"

namespace {

class WindowEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    SetTraceLogLevel(LOG_WARNING);
    InitWindow(64, 64, "Halvorsund slot browser");
  }
  void TearDown() override { CloseWindow(); }
};
// Registration has to come before the tests run, which a global's initialiser ensures. gtest owns
// the environment and deletes it.
const auto* const kWindow = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

// A 2 x 2 thumbnail of one colour at an alpha a texture must not keep.
std::vector<uint8_t> thumbnailChunk() {
  ThumbnailImage image{2, 2, {}};
  for (int i = 0; i < 4; ++i) image.pixels.insert(image.pixels.end(), {200, 100, 50, 16});
  return encodeThumbnailChunk(image);
}

Color drawnPixel(Texture2D texture) {
  BeginDrawing();
  ClearBackground(BLACK);
  DrawTexturePro(texture, Rectangle{0, 0, 2, 2}, Rectangle{0, 0, 64, 64}, Vector2{0, 0}, 0.0f, WHITE);
  // raylib gathers draw calls in a batch, so without this flush the screen would be read before
  // the texture is on it. The read in turn comes before EndDrawing, which swaps the buffers.
  rlDrawRenderBatchActive();
  Image screen = LoadImageFromScreen();
  EndDrawing();
  const auto* pixels = static_cast<const unsigned char*>(screen.data);
  const Color pixel{pixels[0], pixels[1], pixels[2], pixels[3]};
  UnloadImage(screen);
  return pixel;
}

class SaveStateBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(IsWindowReady()) << "no window; run under xvfb-run";
    environment.set("VORLANE_SAVESTATE_DIR", folder.path().string());
    runtime.loadedImages = {LoadedImage{"GAME.ELF", 0x100000, 0x1000, 1}};
  }

  void writeSlot(int32_t slot, std::vector<uint8_t> thumbnail) {
    SaveStateFile file;
    file.setGameId("GAME.ELF");
    file.setChunk(kThumbnailChunkTag, 1, std::move(thumbnail));
    ASSERT_TRUE(writeSaveStateFile(runtime.saveStateSlotPath(slot), file));
  }

  TemporaryFolder folder;
  ScopedEnvironment environment{"VORLANE_SAVESTATE_DIR"};
  PS2Runtime runtime;
};

TEST_F(SaveStateBrowserTest, ValidSlotsGetOpaqueThumbnailsAndTheRestNone) {
  writeSlot(1, thumbnailChunk());
  // One byte short, this thumbnail makes slot 3 exist without being valid. Slot numbers start at
  // 1, so its entry is slots[2].
  std::vector<uint8_t> cut = thumbnailChunk();
  cut.pop_back();
  writeSlot(3, cut);
  SaveStateBrowser browser;
  refreshSaveStateSlots(browser, runtime);

  EXPECT_EQ(browser.refreshPending, 0);
  EXPECT_TRUE(browser.slots[0].exists && browser.slots[0].valid);
  ASSERT_NE(browser.thumbnails[0].id, 0u);
  EXPECT_EQ(browser.thumbnails[0].width, 2);
  const Color pixel = drawnPixel(browser.thumbnails[0]);
  // Over black, a kept alpha of 16 would leave about 200 * 16 / 255 = 13, so a full 200 shows that
  // the texture is opaque.
  EXPECT_EQ(pixel.r, 200);
  EXPECT_EQ(pixel.g, 100);
  EXPECT_EQ(pixel.b, 50);
  EXPECT_FALSE(browser.slots[1].exists);
  EXPECT_TRUE(browser.slots[2].exists);
  EXPECT_FALSE(browser.slots[2].valid);
  for (int i = 1; i < kBrowserSlotCount; ++i) EXPECT_EQ(browser.thumbnails[static_cast<size_t>(i)].id, 0u) << i;

  unloadSaveStateThumbnails(browser);
  for (const Texture2D& texture : browser.thumbnails) EXPECT_EQ(texture.id, 0u);
}

}  // namespace
