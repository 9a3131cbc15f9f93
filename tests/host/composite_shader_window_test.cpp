// The composite shaders built for the settings against the whole shader,
// which tests every step per pixel: a table of settings drawn through both
// into the same window must give the same picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/composite_steps.h"
#include "host/display_switches.h"
#include "host/frame_presenter.h"
#include "rl/raylib.h"
#include "rl/rlgl.h"
#include "tests/host/presenter_window_environment.h"

namespace {

using ps2_present::FrameInterpPresenter;
using ps2_present::PresentParams;

constexpr int kWidth = 128;
constexpr int kHeight = 112;

const auto* const kWindow =
    ::testing::AddGlobalTestEnvironment(new PresenterWindowEnvironment(kWidth, kHeight, "Halvorsund composite shaders"));

// Smooth colour waves with fine grain over them: every filter, sharpening
// and colour step changes such a picture, and a small shift of it keeps
// the frames alike enough for the motion to be followed.
Texture2D pattern(int width, int height, float shift) {
  Image image = GenImageColor(width, height, BLANK);
  auto* pixels = static_cast<unsigned char*>(image.data);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float u = (static_cast<float>(x) - shift) / static_cast<float>(width);
      const float v = static_cast<float>(y) / static_cast<float>(height);
      const uint32_t grain = (static_cast<uint32_t>(x * 73856093) ^ static_cast<uint32_t>(y * 19349663)) >> 27;
      const float values[3] = {0.5f + 0.45f * std::sin(9.0f * u + 2.0f * v), 0.5f + 0.4f * std::cos(7.0f * v - 3.0f * u),
                               0.15f + 0.7f * u * v};
      unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
      for (int i = 0; i < 3; ++i) {
        const float value = std::clamp(values[i] + static_cast<float>(grain) / 255.0f, 0.0f, 1.0f);
        p[i] = static_cast<unsigned char>(std::lround(value * 255.0f));
      }
      p[3] = 255;
    }
  }
  Texture2D texture = LoadTextureFromImage(image);
  UnloadImage(image);
  return texture;
}

// Depth and overlay guides: a near square over a far field, an overlay strip.
Texture2D guide(int width, int height, int squareX) {
  Image image = GenImageColor(width, height, BLANK);
  auto* pixels = static_cast<unsigned char*>(image.data);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
      const bool square = x >= squareX && x < squareX + width / 3 && y >= height / 4 && y < height / 2;
      p[0] = square ? 200 : 40;
      p[1] = y < height / 8 ? 255 : 0;
      p[2] = 255;
      p[3] = 255;
    }
  }
  Texture2D texture = LoadTextureFromImage(image);
  UnloadImage(image);
  return texture;
}

struct Frames {
  Texture2D previous{};
  Texture2D current{};
  Texture2D previousGuide{};
  Texture2D currentGuide{};
};

struct Row {
  std::string name;
  int sourceWidth, sourceHeight;  // of the frame
  float destWidth, destHeight;    // drawn from the window's corner
  PresentParams params;
  bool interpolate = false;
  bool guided = false;
};

PresentParams settings(int filter, int sharpness, int postFx, float gamma, bool dither) {
  PresentParams params;
  params.filterMode = filter;
  params.sharpness = sharpness;
  params.postFx = postFx;
  params.gamma = gamma;
  params.dither = dither ? 1 : 0;
  return params;
}

struct Size {
  const char* name;
  int sourceWidth, sourceHeight;
  float destWidth, destHeight;
};

// Up- and down-scaling, each also on one axis alone, unscaled, and two
// scales at a threshold, where the built shader keeps the shader's own test.
constexpr Size kSizes[] = {
    {"up", 64, 56, kWidth, kHeight},
    {"down", 256, 224, kWidth, kHeight},
    {"up x only", 128, 56, kWidth, kHeight},
    {"up x, down y", 64, 224, kWidth, kHeight},
    {"unscaled", kWidth, kHeight, kWidth, kHeight},
    {"at the down-scaling bound", 100, 100, 99, 99},
    {"just under the down-scaling bound", 100, 100, 98.9995f, 98.9995f},
    {"at the up-scaling bound", 100, 100, 100.1f, 100.1f},
    {"just over the up-scaling bound", 100, 100, 100.1002f, 100.1002f},
};

constexpr int kSharpness[] = {0, 28, 100};
constexpr float kGammas[] = {1.0f, 0.8f, 1.2f};

// Every filter with every sharpness at every size; the post effect, gamma
// and dither turn through their values from row to row.
std::vector<Row> stillRows() {
  std::vector<Row> rows;
  int turn = 0;
  for (const Size& size : kSizes) {
    for (int filter = 0; filter < 3; ++filter) {
      for (int sharpness : kSharpness) {
        const int postFx = turn % 3;
        const float gamma = kGammas[(turn / 3) % 3];
        const bool dither = (turn / 2) % 2 == 1;
        ++turn;
        Row row{std::string(size.name), size.sourceWidth, size.sourceHeight, size.destWidth, size.destHeight,
                settings(filter, sharpness, postFx, gamma, dither)};
        rows.push_back(row);
      }
    }
  }
  return rows;
}

// Interpolation with a flow texture, up- and down-scaling, with and without guides.
std::vector<Row> interpolationRows() {
  std::vector<Row> rows;
  int turn = 0;
  for (const Size& size : {kSizes[0], kSizes[1]}) {
    for (int filter = 0; filter < 3; ++filter) {
      for (bool guided : {false, true}) {
        for (int sharpness : {0, 28}) {
          Row row{std::string(size.name) + " interpolated", size.sourceWidth, size.sourceHeight, size.destWidth,
                  size.destHeight,
                  settings(filter, sharpness, turn % 3, kGammas[turn % 3], turn % 2 == 0)};
          row.params.interpEnabled = 1;
          row.params.interpAlpha = turn % 2 == 0 ? 0.5f : 0.3f;
          row.interpolate = true;
          row.guided = guided;
          ++turn;
          rows.push_back(row);
        }
      }
    }
  }
  return rows;
}

std::string describe(const Row& row) {
  const PresentParams& p = row.params;
  return row.name + " filter " + std::to_string(p.filterMode) + " sharpness " + std::to_string(p.sharpness) +
         " postFx " + std::to_string(p.postFx) + " gamma " + std::to_string(p.gamma) + " dither " +
         std::to_string(p.dither) + (row.interpolate ? " alpha " + std::to_string(p.interpAlpha) : "") +
         (row.guided ? " guided" : "");
}

class CompositeShaders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(IsWindowReady()) << "no window; run under xvfb-run";
    ASSERT_TRUE(presenter.initialize());
  }
  void TearDown() override {
    for (const Frames& frames : cache)
      for (const Texture2D& texture : {frames.previous, frames.current, frames.previousGuide, frames.currentGuide})
        UnloadTexture(texture);
  }

  const Frames& frames(int width, int height) {
    for (size_t i = 0; i < sizes.size(); ++i)
      if (sizes[i].first == width && sizes[i].second == height) return cache[i];
    Frames made;
    made.previous = pattern(width, height, 0.0f);
    made.current = pattern(width, height, 2.0f);
    made.previousGuide = guide(width, height, width / 4);
    made.currentGuide = guide(width, height, width / 4 + 2);
    sizes.emplace_back(width, height);
    cache.push_back(made);
    return cache.back();
  }

  // The window after drawing the row's current frame through one kind of shader.
  std::vector<unsigned char> draw(const Row& row, const Frames& f, bool whole) {
    presenter.useWholeCompositeShader(whole);
    BeginDrawing();
    ClearBackground(BLACK);
    const Rectangle source{0, 0, static_cast<float>(row.sourceWidth), static_cast<float>(row.sourceHeight)};
    const Rectangle dest{0, 0, row.destWidth, row.destHeight};
    rlSetBlendFactors(1, 0, 0x8006);
    BeginBlendMode(BLEND_CUSTOM);
    EXPECT_TRUE(presenter.draw(f.current.id, f.current.width, f.current.height, row.interpolate ? f.previous.id : 0,
                               source, dest, row.params));
    EndBlendMode();
    rlDrawRenderBatchActive();
    Image image = LoadImageFromScreen();
    EndDrawing();
    const auto* data = static_cast<const unsigned char*>(image.data);
    std::vector<unsigned char> pixels(data, data + static_cast<size_t>(kWidth) * kHeight * 4);
    UnloadImage(image);
    return pixels;
  }

  void expectSamePicture(const Row& row) {
    const Frames& f = frames(row.sourceWidth, row.sourceHeight);
    for (const Texture2D& frame : {f.previous, f.current})
      applyDisplayFilter(frame, static_cast<HostDisplayFilterMode>(row.params.filterMode));
    if (row.interpolate) {
      ASSERT_TRUE(presenter.updateFlow(f.previous.id, f.current.id, row.sourceWidth, row.sourceHeight,
                                       row.guided ? f.previousGuide.id : 0, row.guided ? f.currentGuide.id : 0))
          << describe(row);
      ASSERT_EQ(presenter.isGuideActive(), row.guided) << describe(row);
    }
    const std::vector<unsigned char> whole = draw(row, f, true);
    const std::vector<unsigned char> built = draw(row, f, false);
    int largest = 0;
    int differing = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
      const int difference = std::abs(int{whole[i]} - int{built[i]});
      largest = std::max(largest, difference);
      if (difference != 0) ++differing;
    }
    // One step of 255 where the two compilations round differently, which
    // is rare; a step left out or run in vain (dither is one step itself)
    // changes most of the picture.
    EXPECT_LE(largest, 1) << describe(row);
    EXPECT_LE(differing, static_cast<int>(whole.size() / 100)) << describe(row) << ": " << differing << " differ";
  }

  FrameInterpPresenter presenter;
  std::vector<std::pair<int, int>> sizes;
  std::vector<Frames> cache;
};

// A built shader that did not compile would leave the draw to the whole one.
TEST_F(CompositeShaders, EveryBuiltShaderCompiles) {
  for (const std::vector<Row>& rows : {stillRows(), interpolationRows()}) {
    for (const Row& row : rows) {
      const Rectangle source{0, 0, static_cast<float>(row.sourceWidth), static_cast<float>(row.sourceHeight)};
      const Rectangle dest{0, 0, row.destWidth, row.destHeight};
      const ps2_present::CompositeSteps steps = ps2_present::compositeStepsFor(
          ps2_present::compositeUniforms(source, dest, row.params, row.interpolate, row.guided));
      ASSERT_NE(steps, ps2_present::kWholeComposite) << describe(row);
      const Shader shader = LoadShaderFromMemory(nullptr, ps2_present::compositeFragmentShader(steps).c_str());
      EXPECT_NE(shader.id, 0u) << describe(row);
      EXPECT_NE(shader.id, rlGetShaderIdDefault()) << describe(row);
      UnloadShader(shader);
    }
  }
}

TEST_F(CompositeShaders, StillFramesMatchTheWholeShader) {
  for (const Row& row : stillRows()) expectSamePicture(row);
}

TEST_F(CompositeShaders, InterpolatedFramesMatchTheWholeShader) {
  for (const Row& row : interpolationRows()) expectSamePicture(row);
}

}  // namespace
