/*
 * Uploads pictures with UploadFrame into real window textures and checks the outcome both in the
 * returned result and in pixels read back from the window. A global environment opens the window
 * and fills sharedRuntime before the first case, so a GL context exists for the texture calls. A
 * case puts a picture in GS memory with showPicture, then calls upload(); nextTick() has to come
 * between two uploads if the second is to see new GS content. The runtime outlives the cases, so
 * the fixture clears what an earlier one left in it.
 */
#include "host/frame_upload.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "host/frame_presenter.h"

#include "rl/raylib.h"
#include "rl/rlgl.h"
#include "tests/host/gs_test_picture.h"

namespace {

// The runtime closes the window when it goes away, so one runtime serves
// every case and is destroyed with the window.
PS2Runtime* sharedRuntime = nullptr;

class WindowEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    SetTraceLogLevel(LOG_WARNING);
    InitWindow(320, 240, "Halvorsund frame upload");
    sharedRuntime = new PS2Runtime;
    sharedRuntime->memory.initialize();
    sharedRuntime->syncCoreSubsystems();
  }
  void TearDown() override {
    delete sharedRuntime;
    sharedRuntime = nullptr;
  }
};
// Runs during static initialisation, before main; googletest takes ownership of the object and
// calls its SetUp later, ahead of the first case.
const auto* const kWindow = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

// One window pixel of a texture drawn over the whole 320x240 window.
Color drawnPixel(Texture2D texture, int x, int y) {
  BeginDrawing();
  ClearBackground(BLACK);
  DrawTexturePro(texture, Rectangle{0, 0, static_cast<float>(texture.width), static_cast<float>(texture.height)},
                 Rectangle{0, 0, 320, 240}, Vector2{0, 0}, 0.0f, WHITE);
  // raylib only queues the quad in its batch; without this flush the read-back would miss it. The
  // read also has to precede EndDrawing, which swaps the buffers.
  rlDrawRenderBatchActive();
  Image screen = LoadImageFromScreen();
  EndDrawing();
  const auto* pixels = static_cast<const unsigned char*>(screen.data);
  const size_t offset = (static_cast<size_t>(y) * 320 + static_cast<size_t>(x)) * 4;
  const Color pixel{pixels[offset], pixels[offset + 1], pixels[offset + 2], pixels[offset + 3]};
  UnloadImage(screen);
  return pixel;
}

class FrameUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(IsWindowReady()) << "no window; run under xvfb-run";
    ASSERT_NE(runtime.memory.rdram(), nullptr);
    runtime.framePacing.reset();
    // Undoes the pmode = 1 that showPicture sets, so a case that shows no picture starts with no
    // read circuit enabled.
    runtime.memory.gsPrivileged.pmode = 0;
  }
  void TearDown() override {
    // UploadFrame may swap the texture for another, so this frees whichever one the field holds at
    // the end; id 0 means there is none.
    if (texture.id != 0) UnloadTexture(texture);
  }

  Texture2D blankTexture(int width, int height) {
    Image image = GenImageColor(width, height, BLANK);
    Texture2D made = LoadTextureFromImage(image);
    UnloadImage(image);
    return made;
  }

  FrameUploadResult upload(ps2_present::FrameInterpPresenter* presenter = nullptr, bool keepHistory = false) {
    return UploadFrame(texture, runtime, kFilterSharp, presenter, keepHistory, lastHash);
  }
  // What a new guest vertical blank does to the loop's cache.
  void nextTick() { runtime.framePacing.valid = 0; }

  // Bound when googletest constructs the fixture, once per case and after the environment's SetUp,
  // so the pointer is already set.
  PS2Runtime& runtime = *sharedRuntime;
  Texture2D texture{};
  uint64_t lastHash = 0;
};

TEST_F(FrameUpload, NewPictureMakesItsTextureAndASecondCallInTheTickReusesIt) {
  texture = blankTexture(640, 448);
  showPicture(runtime, 64, 64, halfLitPicture(64, 64));
  const FrameUploadResult first = upload();
  EXPECT_EQ(first.width, 64u);
  EXPECT_EQ(first.height, 64u);
  EXPECT_TRUE(first.changed);
  EXPECT_EQ(texture.width, 64);
  const uint32_t id = texture.id;
  const uint64_t hash = lastHash;

  showPicture(runtime, 128, 64, halfLitPicture(128, 64));
  const FrameUploadResult again = upload();
  EXPECT_EQ(again.width, 64u) << "the GS is refreshed once per vertical blank";
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(texture.id, id);
  EXPECT_EQ(lastHash, hash);

  nextTick();
  const FrameUploadResult resized = upload();
  EXPECT_EQ(resized.width, 128u);
  EXPECT_TRUE(resized.changed);
  EXPECT_EQ(texture.width, 128);
}

TEST_F(FrameUpload, UnsampledChangeReplacesTheContentWithoutCountingAsNew) {
  std::vector<uint8_t> picture(size_t{64} * 64 * 4, 0);
  showPicture(runtime, 64, 64, picture);
  EXPECT_TRUE(upload().changed);
  // Texel (40, 32) lands on window pixel (202, 121).
  EXPECT_EQ(drawnPixel(texture, 202, 121).r, 0);

  // 2048 words sampled every 8th: pixels 34 to 47 of a row are never read.
  for (size_t y = 28; y < 37; ++y) {
    // A word is 8 bytes or two pixels, so the samples in a 64-pixel row are 0-1, 16-17, 32-33 and
    // 48-49. The block reaches at least four texels past (40, 32) on every side, so filtering
    // cannot mix old black into the pixel read back.
    for (size_t x = 34; x < 48; ++x) picture[(y * 64 + x) * 4] = 250;
  }
  showPicture(runtime, 64, 64, picture);
  nextTick();
  EXPECT_FALSE(upload().changed);
  EXPECT_GT(drawnPixel(texture, 202, 121).r, 200) << "the texture holds the new picture all the same";
}

TEST_F(FrameUpload, NothingPresentedShowsMagentaUnlessTheTextureIsAlreadyFullSize) {
  texture = blankTexture(512, 448);
  const FrameUploadResult none = upload();
  EXPECT_EQ(none.width, 640u);
  EXPECT_EQ(none.height, 448u);
  EXPECT_FALSE(none.changed);
  EXPECT_EQ(texture.width, 640);
  const Color shown = drawnPixel(texture, 160, 120);
  EXPECT_EQ(shown.r, 255);
  EXPECT_EQ(shown.g, 0);
  EXPECT_EQ(shown.b, 255);

  // The assignment below would lose this handle, and TearDown frees only the last texture.
  UnloadTexture(texture);
  texture = blankTexture(640, 448);
  const uint32_t id = texture.id;
  // Without a new tick the call could answer from the cache, and the unchanged id would say
  // nothing about the size.
  nextTick();
  upload();
  EXPECT_EQ(texture.id, id) << "a 640x448 texture keeps the last picture";
}

std::vector<uint8_t> redPicture(uint32_t width, uint32_t height, uint8_t red) {
  std::vector<uint8_t> pixels(size_t{width} * height * 4, 0);
  for (size_t pixel = 0; pixel < pixels.size(); pixel += 4) {
    pixels[pixel] = red;
    pixels[pixel + 3] = 0xFF;
  }
  return pixels;
}

// The presenter's history holds a green marker before the second upload: a
// changed picture with the flag on replaces it with the old picture, a new
// size drops it, and every other case leaves it alone.
TEST_F(FrameUpload, HistoryTakesTheOldPictureBeforeAChangedOneOverwritesIt) {
  enum class History { OldPicture, Marker, Dropped };
  struct Case {
    const char* name;
    bool keepHistory;
    bool nextVerticalBlank;
    uint32_t width;
    uint8_t red;
    History history;
    uint8_t textureRed;
  };
  const Case cases[] = {
      {"changed with the flag on", true, true, 64, 220, History::OldPicture, 220},
      {"changed with the flag off", false, true, 64, 220, History::Marker, 220},
      {"second call in the tick", true, false, 64, 220, History::Marker, 20},
      {"unchanged picture", true, true, 64, 20, History::Marker, 20},
      {"new size", true, true, 128, 220, History::Dropped, 220},
  };
  constexpr Color kMarker{0, 255, 0, 255};
  Texture2D marker{};
  {
    Image image = GenImageColor(64, 64, kMarker);
    marker = LoadTextureFromImage(image);
    UnloadImage(image);
  }
  for (const Case& c : cases) {
    // The texture and lastHash carry over from the previous row, so each row clears the pacing and
    // uploads red 20 as its old picture.
    runtime.framePacing.reset();
    ps2_present::FrameInterpPresenter presenter;
    showPicture(runtime, 64, 64, redPicture(64, 64, 20));
    upload();
    // Placed after the first upload, so the marker is what the second one finds. Pictures have no
    // green and the marker no red, which tells them apart when read back.
    ASSERT_TRUE(presenter.captureHistory(marker.id, 64, 64));

    showPicture(runtime, c.width, 64, redPicture(c.width, 64, c.red));
    if (c.nextVerticalBlank) nextTick();
    upload(&presenter, c.keepHistory);
    // The picture is one flat colour, so this pixel serves both widths: it falls on texel 8 of 64
    // or 16 of 128.
    const Color shown = drawnPixel(texture, 40, 120);
    EXPECT_NEAR(shown.r, c.textureRed, 2) << c.name;
    if (c.history == History::Dropped) {
      EXPECT_FALSE(presenter.hasHistory(64, 64)) << c.name;
      EXPECT_EQ(presenter.historyTexture(), 0u) << c.name;
      continue;
    }
    ASSERT_TRUE(presenter.hasHistory(64, 64)) << c.name;
    // A borrowed view of the presenter's texture, wrapped only for drawing and not unloaded here.
    const Color history = drawnPixel(Texture2D{presenter.historyTexture(), 64, 64, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8},
                                     160, 120);
    if (c.history == History::OldPicture) {
      EXPECT_NEAR(history.r, 20, 2) << c.name;
      EXPECT_EQ(history.g, 0) << c.name;
    } else {
      EXPECT_EQ(history.r, 0) << c.name;
      EXPECT_EQ(history.g, kMarker.g) << c.name;
    }
  }
  UnloadTexture(marker);
}

}  // namespace
