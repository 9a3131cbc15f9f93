/*
 * Draws small pictures through a real presenter into a 16x8 window, reads the pixels back and
 * compares them with the shader's arithmetic repeated on the CPU. The fixture gives each test a
 * new presenter and unloads the test's textures afterwards; the window and its OpenGL context are
 * shared by all tests, so a test that changes either has to restore it. Blending tests first
 * compute the flow between two frames and then draw with a blend factor. The later tests check the
 * OpenGL state around the passes, the release of resources, and a shutdown after the context is
 * gone.
 */
#include "host/frame_presenter.h"
#include "host/motion_estimation.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <type_traits>
#include <vector>

#include "host/display_switches.h"
#include "rl/raylib.h"
#include "rl/rlgl.h"
#include "tests/host/presenter_window_environment.h"

namespace {

using ps2_present::CompositeUniforms;
using ps2_present::FrameInterpPresenter;
using ps2_present::PresentParams;

// The expected values depend on this size: the frames that count as scaled up or down, the
// scanline pitch and the sampled pixels all follow from it.
constexpr int kWidth = 16;
constexpr int kHeight = 8;

// The registration runs during static initialisation, before the tests start, and googletest takes
// ownership of the environment.
const auto* const kWindow =
    ::testing::AddGlobalTestEnvironment(new PresenterWindowEnvironment(kWidth, kHeight, "Halvorsund frame presenter"));

using Rgb = std::array<float, 3>;
using Picture = std::function<Rgb(int x, int y)>;

// Colours must lie in 0 to 1, since the conversion to bytes does not clamp. The pixels are
// uploaded before the image is freed, and the caller has to unload the texture.
Texture2D makeTexture(int width, int height, const Picture& picture) {
  Image image = GenImageColor(width, height, BLANK);
  auto* pixels = static_cast<unsigned char*>(image.data);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = picture(x, y);
      unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
      for (int i = 0; i < 3; ++i) p[i] = static_cast<unsigned char>(std::lround(c[i] * 255.0f));
      p[3] = 255;
    }
  }
  Texture2D texture = LoadTextureFromImage(image);
  UnloadImage(image);
  return texture;
}

// A texel's colour after the 8-bit round trip, as the shader sees it.
Rgb stored(const Rgb& c) {
  Rgb out{};
  // Expected values must start from the stored byte: 0.5 becomes 128 and comes back as 0.50196,
  // not 0.5. The rounding is the same as in makeTexture.
  for (int i = 0; i < 3; ++i) out[i] = std::round(c[i] * 255.0f) / 255.0f;
  return out;
}

// A copy of the window as RGBA bytes with the top row first. at() drops alpha and does not check
// its coordinates.
struct Screen {
  std::vector<unsigned char> pixels;
  Rgb at(int x, int y) const {
    const unsigned char* p = pixels.data() + (static_cast<size_t>(y) * kWidth + x) * 4;
    return Rgb{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
  }
};

// gl_FragCoord of a screen pixel: rows count from the bottom.
std::array<float, 2> fragCoord(int x, int y) {
  // The half puts the position at the pixel's centre: the top left pixel of the 8 rows is at (0.5,
  // 7.5).
  return {static_cast<float>(x) + 0.5f, static_cast<float>(kHeight - 1 - y) + 0.5f};
}

void expectColour(const Rgb& actual, const Rgb& expected, const char* what) {
  // The window is 8 bits per channel: one step covers the final rounding.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1.0f / 255.0f + 1e-4f) << what << " channel " << i;
}

// The same curve as GLSL's smoothstep, because the shader formulas repeated below use it.
float smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

class FramePresenter : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so no test draws without a
    // window.
    ASSERT_TRUE(IsWindowReady()) << "no window; run under xvfb-run";
    ASSERT_TRUE(presenter.initialize());
  }
  void TearDown() override {
    // Runs before the fixture's members are destroyed, while the window is still open.
    for (Texture2D& texture : textures) UnloadTexture(texture);
  }

  // The fixture keeps the handle and unloads it, so tests must not unload what they get from here.
  Texture2D texture(const Picture& picture, int width = kWidth, int height = kHeight) {
    textures.push_back(makeTexture(width, height, picture));
    return textures.back();
  }

  // Draws the texture over the whole window and reads the window back.
  Screen present(Texture2D frame, const PresentParams& params, bool* composite = nullptr, uint32_t previous = 0) {
    BeginDrawing();
    ClearBackground(BLACK);
    const Rectangle source{0, 0, static_cast<float>(frame.width), static_cast<float>(frame.height)};
    const Rectangle dest{0, 0, static_cast<float>(kWidth), static_cast<float>(kHeight)};
    // The result tells whether the composite shader drew the frame; false also covers the plain
    // rectangle.
    const bool used = presenter.draw(frame.id, frame.width, frame.height, previous, source, dest, params);
    if (composite != nullptr) *composite = used;
    // raylib only queues the rectangle. Without this flush the read below would return the cleared
    // background.
    rlDrawRenderBatchActive();
    // Has to come before EndDrawing, which swaps the buffers and leaves the back buffer's contents
    // undefined.
    Image image = LoadImageFromScreen();
    EndDrawing();
    Screen screen;
    const auto* data = static_cast<const unsigned char*>(image.data);
    screen.pixels.assign(data, data + static_cast<size_t>(kWidth) * kHeight * 4);
    UnloadImage(image);
    return screen;
  }

  // The filter modes used in these tests are 0 for sharp bilinear, 1 for bilinear and 2 for
  // nearest.
  static PresentParams bilinear() {
    PresentParams params;
    params.filterMode = 1;
    return params;
  }

  FrameInterpPresenter presenter;
  std::vector<Texture2D> textures;
};

// Red rises with the column and green with the row, so a flipped or shifted picture shows up; blue
// repeats every three columns.
Rgb gradient(int x, int y) {
  return Rgb{static_cast<float>(x) / (kWidth - 1), static_cast<float>(y) / (kHeight - 1), 0.25f + 0.05f * (x % 3)};
}

// Works on numbers only and needs no window. A sharpness of 250 is limited to 100 and gives a
// strength of 0.5, 40 gives 0.2, and nearest filtering turns it off. Gamma is limited to 0.8 to
// 1.3. NaN and infinity fall back to 1, which means no gamma change and the current frame.
TEST(CompositeUniformValues, ClampAndMapTheDisplaySettings) {
  struct Case {
    PresentParams params;
    bool flow;
    float interpAlpha, casStrength, gamma;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  PresentParams nearestSharp;
  nearestSharp.filterMode = 2;
  nearestSharp.sharpness = 100;
  PresentParams wide;
  wide.sharpness = 250;
  wide.gamma = 2.0f;
  wide.interpAlpha = 0.4f;
  PresentParams low;
  low.sharpness = -5;
  low.gamma = 0.1f;
  low.interpAlpha = -3.0f;
  PresentParams broken;
  broken.sharpness = 40;
  broken.gamma = nan;
  broken.interpAlpha = inf;
  const Case cases[] = {
      {nearestSharp, false, 1.0f, 0.0f, 1.0f},
      {wide, true, 0.4f, 0.5f, 1.3f},
      {wide, false, 1.0f, 0.5f, 1.3f},
      {low, true, 0.0f, 0.0f, 0.8f},
      {broken, true, 1.0f, 0.2f, 1.0f},
  };
  // A negative width is raylib's way to flip a picture, so only its size may reach the shader. A
  // destination of 0.25 is raised to 1 so that dividing by it stays bounded.
  const Rectangle source{0, 0, -640, 448};
  const Rectangle dest{0, 0, 0.25f, -900};
  for (const Case& c : cases) {
    const CompositeUniforms u = ps2_present::compositeUniforms(source, dest, c.params, c.flow, true);
    EXPECT_FLOAT_EQ(u.interpAlpha, c.interpAlpha);
    EXPECT_FLOAT_EQ(u.casStrength, c.casStrength);
    EXPECT_FLOAT_EQ(u.gamma, c.gamma);
    EXPECT_EQ(u.flowValid, c.flow ? 1 : 0);
    // The guide is offered in every row, but it is of use only together with a valid flow.
    EXPECT_EQ(u.hasGuide, c.flow ? 1 : 0);
    EXPECT_FLOAT_EQ(u.texSize[0], 640.0f);
    EXPECT_FLOAT_EQ(u.dstSize[0], 1.0f);
    EXPECT_FLOAT_EQ(u.dstSize[1], 900.0f);
  }
}

// A texture id of 0, a width of 0 and a negative height are each enough to refuse the frame.
TEST_F(FramePresenter, DrawsNothingForAMissingFrame) {
  const PresentParams params = bilinear();
  EXPECT_FALSE(presenter.draw(0, kWidth, kHeight, 0, Rectangle{0, 0, 1, 1}, Rectangle{0, 0, 1, 1}, params));
  EXPECT_FALSE(presenter.draw(1, 0, kHeight, 0, Rectangle{0, 0, 1, 1}, Rectangle{0, 0, 1, 1}, params));
  EXPECT_FALSE(presenter.draw(1, kWidth, -1, 0, Rectangle{0, 0, 1, 1}, Rectangle{0, 0, 1, 1}, params));
}

// The frame has the size of the window, so each pixel falls on a texel centre and bilinear
// sampling returns the texel itself. The corners would show an offset or a flip.
TEST_F(FramePresenter, UnscaledFrameAppearsUnchangedAndGammaNearOneIsIgnored) {
  const Texture2D frame = texture(gradient);
  for (float gamma : {1.0f, 1.0005f}) {
    PresentParams params = bilinear();
    params.gamma = gamma;
    bool composite = false;
    const Screen screen = present(frame, params, &composite);
    EXPECT_TRUE(composite);
    for (auto [x, y] : {std::array{0, 0}, std::array{7, 3}, std::array{15, 7}})
      expectColour(screen.at(x, y), stored(gradient(x, y)), "unscaled");
  }
}

TEST_F(FramePresenter, GammaAndVibrantFollowTheirCurves) {
  const Texture2D frame = texture(gradient);
  struct Case {
    float gamma;
    int postFx;
  };
  for (const Case& c : {Case{1.3f, 0}, Case{2.0f, 0}, Case{0.8f, 0}, Case{1.0f, 2}, Case{1.2f, 2}}) {
    PresentParams params = bilinear();
    params.gamma = c.gamma;
    params.postFx = c.postFx;
    const Screen screen = present(frame, params);
    // A gamma of 2.0 is expected to look like 1.3, because the uniforms limit it before the shader
    // sees it.
    const float gamma = std::clamp(c.gamma, 0.8f, 1.3f);
    for (auto [x, y] : {std::array{2, 1}, std::array{9, 5}, std::array{14, 6}}) {
      Rgb colour = stored(gradient(x, y));
      if (c.postFx == 2) {
        Rgb tv{};
        // 65% of the way from the colour to its 1.08 power, which darkens the middle tones
        // slightly and leaves 0 and 1 alone.
        for (int i = 0; i < 3; ++i) tv[i] = colour[i] + (std::pow(colour[i], 1.08f) - colour[i]) * 0.65f;
        const float lum = 0.2126f * tv[0] + 0.7152f * tv[1] + 0.0722f * tv[2];
        // The saturation boost falls from 1.18 to 1.05 as the luminance goes from 0.65 to 1, so
        // bright colours are pushed less towards clipping.
        const float boost = 1.18f + (1.05f - 1.18f) * smoothstep(0.65f, 1.0f, lum);
        for (int i = 0; i < 3; ++i) colour[i] = std::clamp(lum + (tv[i] - lum) * boost, 0.0f, 1.0f);
      }
      // Gamma comes after the vibrant step; the other order gives different colours. The limit of
      // 0.001 is also what makes 1.0005 count as no gamma.
      if (std::fabs(gamma - 1.0f) > 0.001f)
        for (float& v : colour) v = std::pow(v, 1.0f / gamma);
      expectColour(screen.at(x, y), colour, "gamma/vibrant");
    }
  }
}

// The columns 0, 4, 5 and 13 cover all three grille colours, and the rows fall on both bright and
// dark lines.
TEST_F(FramePresenter, CrtMaskShadesRowsAndColumns) {
  const Texture2D frame = texture(gradient);
  PresentParams params = bilinear();
  params.postFx = 1;
  const Screen screen = present(frame, params);
  const Rgb grilles[3] = {{1.03f, 0.985f, 0.985f}, {0.985f, 1.03f, 0.985f}, {0.985f, 0.985f, 1.03f}};
  for (auto [x, y] : {std::array{0, 0}, std::array{4, 3}, std::array{5, 4}, std::array{13, 7}}) {
    const Rgb colour = stored(gradient(x, y));
    const auto frag = fragCoord(x, y);
    // With a pitch of 2 the phase is 0 or 0.5. The top screen row has fragment row 7, hence phase
    // 0.5 and the full darkening; screen row 3 has fragment row 4 and stays bright.
    const float phase = std::fmod(std::floor(frag[1]) / 2.0f, 1.0f);  // an 8-row window has pitch 2
    const float luma = 0.299f * colour[0] + 0.587f * colour[1] + 0.114f * colour[2];
    // Bright colours are darkened less: the depth goes from 0.16 for black to 0.06 for white.
    const float depth = 0.16f + (0.06f - 0.16f) * std::clamp(luma, 0.0f, 1.0f);
    const float mask = 1.0f - depth * (0.5f - 0.5f * std::cos(phase * 6.2831853f));
    const Rgb& grille = grilles[static_cast<int>(std::floor(frag[0])) % 3];
    Rgb expected{};
    for (int i = 0; i < 3; ++i) expected[i] = std::clamp(colour[i] * mask * 1.05f * grille[i], 0.0f, 1.0f);
    expectColour(screen.at(x, y), expected, "crt");
  }
}

TEST_F(FramePresenter, DitherAddsInterleavedGradientNoise) {
  const auto flat = [](int, int) { return Rgb{0.5f, 0.25f, 0.75f}; };
  const Texture2D frame = texture(flat);
  PresentParams params = bilinear();
  params.dither = 1;
  const Screen screen = present(frame, params);
  for (auto [x, y] : {std::array{0, 0}, std::array{3, 2}, std::array{11, 5}, std::array{15, 7}}) {
    const auto frag = fragCoord(x, y);
    // Worked out in double, because the next line multiplies the fraction by about 53 and any
    // rounding error with it.
    const double inner = std::fmod(frag[0] * 0.06711056 + frag[1] * 0.00583715, 1.0);
    const float noise = static_cast<float>(std::fmod(52.9829189 * inner, 1.0) - 0.5);
    Rgb expected = stored(flat(0, 0));
    // The noise lies between -0.5 and 0.5, so it moves a colour by at most half an 8-bit step.
    for (float& v : expected) v = std::clamp(v + noise / 255.0f, 0.0f, 1.0f);
    expectColour(screen.at(x, y), expected, "dither");
  }
}

// A dim field with one lit texel: sharpening pushes the lit texel against
// the mean of its neighbours, bounded by their range.
TEST_F(FramePresenter, SharpeningFollowsTheNeighbourContrastAndIsOffForNearest) {
  const auto spot = [](int x, int y) {
    if (x == 6 && y == 4) return Rgb{0.6f, 0.6f, 0.6f};
    return Rgb{0.4f + 0.02f * x, 0.4f, 0.4f};
  };
  const Texture2D frame = texture(spot);
  struct Case {
    int filter;
    int sharpness;
  };
  // Bilinear at full strength, sharp bilinear at 60, and nearest, which must ignore its 100.
  for (const Case& c : {Case{1, 100}, Case{0, 60}, Case{2, 100}}) {
    PresentParams params;
    params.filterMode = c.filter;
    params.sharpness = c.sharpness;
    const Screen screen = present(frame, params);
    for (auto [x, y] : {std::array{6, 4}, std::array{7, 4}, std::array{6, 3}}) {
      const Rgb base = stored(spot(x, y));
      Rgb expected = base;
      if (c.filter != 2) {
        const Rgb n[4] = {stored(spot(x, y - 1)), stored(spot(x, y + 1)), stored(spot(x + 1, y)),
                          stored(spot(x - 1, y))};
        Rgb mn = base, mx = base, avg{};
        for (const Rgb& v : n)
          for (int i = 0; i < 3; ++i) {
            mn[i] = std::min(mn[i], v[i]);
            mx[i] = std::max(mx[i], v[i]);
            avg[i] += v[i] / 4.0f;
          }
        const float contrast = std::max({mx[0] - mn[0], mx[1] - mn[1], mx[2] - mn[2]});
        // The contrast here is about 0.2, under 0.35, so k is 0.5 for a sharpness of 100. Above
        // the lit texel red is 0.52 and its neighbours average 0.54, which gives 0.52 - 0.02 * 0.5
        // = 0.51. The lit texel is already the maximum of its surroundings, so the clamp keeps it
        // at 0.6.
        const float k = c.sharpness * 0.005f * (1.0f - smoothstep(0.35f, 0.85f, contrast));
        for (int i = 0; i < 3; ++i) expected[i] = std::clamp(base[i] + (base[i] - avg[i]) * k, mn[i], mx[i]);
      }
      expectColour(screen.at(x, y), expected, "sharpening");
    }
  }
}

// Half as many texels as pixels: nearest repeats texels, sharp bilinear
// keeps each pixel pair on its texel except where the texels meet.
TEST_F(FramePresenter, UpscalingPicksTexelsForNearestAndSharp) {
  // Neighbouring columns differ strongly, so a wrong mix is easy to see: a quarter of the next
  // texel would turn red from 0.2 into 0.35.
  const auto stripes = [](int x, int y) { return Rgb{x % 2 == 0 ? 0.2f : 0.8f, 0.1f * y, 0.5f}; };
  const Texture2D frame = texture(stripes, kWidth / 2, kHeight / 2);
  for (int filter : {2, 0}) {
    PresentParams params;
    params.filterMode = filter;
    const Screen screen = present(frame, params);
    // Pixel 5 sits at texel coordinate 2.75, where bilinear would mix in a
    // quarter of texel 3; for sharp f = 0.25 and fw = 0.5 give g = 0.
    expectColour(screen.at(4, 2), stored(stripes(2, 1)), "left pixel of a texel");
    // Pixels 4 and 5 both belong to texel 2, and row 2 lies in texel row 1.
    expectColour(screen.at(5, 2), stored(stripes(2, 1)), "right pixel of a texel");
  }
}

TEST_F(FramePresenter, CaptureHistoryCopiesTheFrameAndInvalidationDropsIt) {
  const Texture2D frame = texture(gradient);
  EXPECT_FALSE(presenter.captureHistory(0, kWidth, kHeight));
  EXPECT_FALSE(presenter.captureHistory(frame.id, 0, kHeight));
  EXPECT_FALSE(presenter.hasHistory(kWidth, kHeight));
  ASSERT_TRUE(presenter.captureHistory(frame.id, kWidth, kHeight));
  EXPECT_TRUE(presenter.hasHistory(kWidth, kHeight));
  // History is valid only for exactly the captured size, as a blend needs both frames to match.
  EXPECT_FALSE(presenter.hasHistory(kWidth, kHeight + 1));
  const uint32_t history = presenter.historyTexture();
  ASSERT_NE(history, 0u);
  // Wraps the presenter's texture name for drawing. It is not added to the fixture's list, because
  // the presenter owns it and a second delete would hit it.
  const Texture2D historyFrame{history, kWidth, kHeight, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
  const Screen screen = present(historyFrame, bilinear());
  for (auto [x, y] : {std::array{1, 1}, std::array{12, 6}})
    expectColour(screen.at(x, y), stored(gradient(x, y)), "history");
  presenter.invalidateHistory();
  EXPECT_FALSE(presenter.hasHistory(kWidth, kHeight));
  // Invalidation also withdraws the texture name, so a caller cannot go on using the old picture
  // by accident.
  EXPECT_EQ(presenter.historyTexture(), 0u);
  presenter.releaseGpuResources();
}

TEST_F(FramePresenter, ShutdownFallsBackToThePlainRectangle) {
  const Texture2D frame = texture(gradient);
  presenter.shutdown();
  // The gamma of 1.3 should have no effect: without the shader the frame appears as stored.
  PresentParams params = bilinear();
  params.gamma = 1.3f;
  // Starts as true so that the false below has to come from the draw call.
  bool composite = true;
  const Screen screen = present(frame, params, &composite);
  EXPECT_FALSE(composite);
  expectColour(screen.at(9, 5), stored(gradient(9, 5)), "plain");
  EXPECT_TRUE(presenter.initialize());
}

// The first level is half the frame rounded up, scaled to fit 960x540 and at least 16 per side.
// Each further level halves again, rounding up, with a minimum of 4. So 4000x1000 becomes 2000x500
// and then 960x240, and a width of 641 gives 321, 161, 81 and 41.
TEST(FlowSizes, HalveTheFrameWithinTheLimits) {
  using ps2_present::LevelSize;
  struct Case {
    int32_t width, height;
    LevelSize l0, l1, l2, l3;
  };
  const Case cases[] = {
      {640, 448, {320, 224}, {160, 112}, {80, 56}, {40, 28}},
      {1920, 1080, {960, 540}, {480, 270}, {240, 135}, {120, 68}},
      {2560, 1440, {960, 540}, {480, 270}, {240, 135}, {120, 68}},
      {4000, 1000, {960, 240}, {480, 120}, {240, 60}, {120, 30}},
      {20, 20, {16, 16}, {8, 8}, {4, 4}, {4, 4}},
      {641, 1, {321, 16}, {161, 8}, {81, 4}, {41, 4}},
  };
  for (const Case& c : cases) {
    const ps2_present::FlowLevelSizes sizes = ps2_present::flowLevelSizes(c.width, c.height);
    EXPECT_EQ(sizes.levels[0], c.l0) << c.width << "x" << c.height;
    EXPECT_EQ(sizes.levels[1], c.l1) << c.width << "x" << c.height;
    EXPECT_EQ(sizes.levels[2], c.l2) << c.width << "x" << c.height;
    EXPECT_EQ(sizes.levels[3], c.l3) << c.width << "x" << c.height;
  }
  // The largest motion is 64 texels as a share of the size, kept between 0.08 and 0.10. For 16 the
  // share would be 4 and is cut to 0.10, for 1000 it would be 0.064 and is raised to 0.08, while
  // 700 gives 0.0914 unchanged.
  const ps2_present::MotionRange small = ps2_present::maxFlowMotion(LevelSize{16, 1000});
  EXPECT_FLOAT_EQ(small.x, 0.10f);
  EXPECT_FLOAT_EQ(small.y, 0.08f);
  const ps2_present::MotionRange middle = ps2_present::maxFlowMotion(LevelSize{700, 700});
  EXPECT_FLOAT_EQ(middle.x, 64.0f / 700.0f);
}

Rgb grey(float v) { return Rgb{v, v, v}; }

// A blend factor near 0 leans towards the previous frame and one near 1 towards the current one.
PresentParams interpolating(float alpha) {
  PresentParams params;
  params.filterMode = 1;
  params.interpEnabled = 1;
  params.interpAlpha = alpha;
  return params;
}

TEST_F(FramePresenter, UpdateFlowRejectsMissingFrames) {
  const Texture2D frame = texture(gradient);
  EXPECT_FALSE(presenter.updateFlow(0, frame.id, kWidth, kHeight, 0, 0));
  EXPECT_FALSE(presenter.updateFlow(frame.id, frame.id, 0, kHeight, 0, 0));
  EXPECT_FALSE(presenter.isFlowValid());
  // Available means that the passes can run; valid means that a result is there to use. A refused
  // update must not change the first.
  EXPECT_TRUE(presenter.isFlowAvailable());
}

// Two flat frames without motion: the flow is zero with full confidence, so
// the picture is the plain mix of the two at the blend factor.
TEST_F(FramePresenter, FlatFramesBlendAtTheFactorWhileTheFlowHolds) {
  // The two greys are close enough to blend; a jump such as 0.1 to 0.9 counts as a scene cut
  // further down.
  const Texture2D previous = texture([](int, int) { return grey(0.4f); });
  const Texture2D current = texture([](int, int) { return grey(0.5f); });
  ASSERT_TRUE(presenter.updateFlow(previous.id, current.id, kWidth, kHeight, 0, 0));
  EXPECT_TRUE(presenter.isFlowValid());
  EXPECT_FALSE(presenter.isGuideActive());
  const float prev = stored(grey(0.4f))[0];
  const float curr = stored(grey(0.5f))[0];
  struct Case {
    float alpha;
    bool enabled;
    int filter;
    float expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A factor within 0.001 of either end shows the current frame. For 0.0005 this means the current
  // picture and not the previous one, which the plain mix would nearly give. NaN and switched-off
  // interpolation do the same.
  const Case cases[] = {
      {0.25f, true, 1, prev + (curr - prev) * 0.25f},
      {0.75f, true, 0, prev + (curr - prev) * 0.75f},
      {0.25f, true, 2, prev + (curr - prev) * 0.25f},
      {0.0005f, true, 1, curr},
      {0.9995f, true, 1, curr},
      {nan, true, 1, curr},
      {0.25f, false, 1, curr},
  };
  for (const Case& c : cases) {
    PresentParams params = interpolating(c.alpha);
    params.interpEnabled = c.enabled ? 1 : 0;
    params.filterMode = c.filter;
    const Screen screen = present(current, params, nullptr, previous.id);
    for (auto [x, y] : {std::array{3, 2}, std::array{8, 4}}) expectColour(screen.at(x, y), grey(c.expected), "blend");
  }
  // Both textures and the factor are still passed afterwards, so the valid flow is what allows the
  // blend.
  presenter.invalidateFlow();
  EXPECT_FALSE(presenter.isFlowValid());
  const Screen screen = present(current, interpolating(0.25f), nullptr, previous.id);
  expectColour(screen.at(8, 4), grey(curr), "after invalidation");
}

// Guides without depth or overlay keep the flat blend; one guide alone is no guide.
TEST_F(FramePresenter, GuidesNeedBothTexturesAndKeepTheFlatBlend) {
  const Texture2D previous = texture([](int, int) { return grey(0.4f); });
  const Texture2D current = texture([](int, int) { return grey(0.5f); });
  const Texture2D guide = texture([](int, int) { return grey(0.0f); });
  const Texture2D otherGuide = texture([](int, int) { return grey(0.0f); });
  ASSERT_TRUE(presenter.updateFlow(previous.id, current.id, kWidth, kHeight, guide.id, 0));
  // The update succeeds with a single guide and simply runs without it, so half a pair is not
  // treated as an error.
  EXPECT_FALSE(presenter.isGuideActive());
  ASSERT_TRUE(presenter.updateFlow(previous.id, current.id, kWidth, kHeight, guide.id, otherGuide.id));
  EXPECT_TRUE(presenter.isGuideActive());
  const float prev = stored(grey(0.4f))[0];
  const float curr = stored(grey(0.5f))[0];
  const Screen screen = present(current, interpolating(0.5f), nullptr, previous.id);
  expectColour(screen.at(8, 4), grey(prev + (curr - prev) * 0.5f), "guided blend");
}

// A bar two pixels to the right: half way, a plain blend would leave two
// half-lit columns, the motion-compensated one lights the column between.
TEST_F(FramePresenter, MovingBarIsDrawnBetweenItsPositions) {
  // Makes a picture with one bright column. The column is captured by value because the returned
  // function outlives this call.
  const auto bar = [](int column) {
    return [column](int x, int) { return grey(x == column ? 0.9f : 0.3f); };
  };
  const Texture2D previous = texture(bar(6));
  const Texture2D current = texture(bar(8));
  ASSERT_TRUE(presenter.updateFlow(previous.id, current.id, kWidth, kHeight, 0, 0));
  const Screen screen = present(current, interpolating(0.5f), nullptr, previous.id);
  // The warped taps land on texel centres: the bar keeps its full contrast.
  for (int y : {2, 4}) {
    // Half of the two-column motion is one column: pixel 7 takes the bar from column 6 of the
    // previous frame and from column 8 of the current one.
    expectColour(screen.at(7, y), stored(grey(0.9f)), "bar half way");
    // A plain blend would give about 0.6 in columns 6 and 8; with the motion applied both are
    // background again.
    for (int x : {5, 6, 8, 9}) expectColour(screen.at(x, y), stored(grey(0.3f)), "beside the bar");
  }
}

// The passes sample frames linearly for their own use only: the frame
// texture keeps the display filter the loop gave it.
TEST_F(FramePresenter, FlowPassesLeaveTheFrameSamplingAsTheyFoundIt) {
  const auto stripes = [](int x, int y) { return Rgb{x % 2 == 0 ? 0.2f : 0.8f, 0.1f * y, 0.5f}; };
  const Texture2D frame = texture(stripes, kWidth / 2, kHeight / 2);
  // Set after the upload and before the passes, so that any filter change a pass leaves behind
  // shows in the draw that follows.
  SetTextureFilter(frame, TEXTURE_FILTER_POINT);
  ASSERT_TRUE(presenter.captureHistory(frame.id, frame.width, frame.height));
  ASSERT_TRUE(presenter.updateFlow(frame.id, frame.id, frame.width, frame.height, 0, 0));
  const Screen screen = present(frame, bilinear());
  // Pixel 5 lies at texel coordinate 2.75. Point sampling returns texel 2, while a linear filter
  // left on the texture would mix in a quarter of texel 3.
  expectColour(screen.at(5, 2), stored(stripes(2, 1)), "still point-sampled");
}

TEST_F(FramePresenter, SceneCutShowsTheCurrentFrame) {
  const Texture2D previous = texture([](int, int) { return grey(0.1f); });
  const Texture2D current = texture([](int, int) { return grey(0.9f); });
  ASSERT_TRUE(presenter.updateFlow(previous.id, current.id, kWidth, kHeight, 0, 0));
  const Screen screen = present(current, interpolating(0.5f), nullptr, previous.id);
  // A plain blend would give a grey of 0.5 here, so an unchanged 0.9 shows that the cut was
  // recognised.
  expectColour(screen.at(8, 4), stored(grey(0.9f)), "scene cut");
}

// A frame compared with itself finds no motion, so every blend shows it
// unchanged, whatever its structure; the history stands in for the previous frame.
TEST_F(FramePresenter, IdenticalFramesInterpolateToTheSameFrame) {
  const Texture2D frame = texture(gradient);
  ASSERT_TRUE(presenter.captureHistory(frame.id, kWidth, kHeight));
  ASSERT_TRUE(presenter.updateFlow(presenter.historyTexture(), frame.id, kWidth, kHeight, 0, 0));
  const Screen screen = present(frame, interpolating(0.5f));
  for (auto [x, y] : {std::array{1, 1}, std::array{7, 3}, std::array{14, 6}})
    expectColour(screen.at(x, y), stored(gradient(x, y)), "identical");
}

// The OpenGL state a caller may have set, read straight from the context.
struct GlState {
  GLint drawFramebuffer = 0;
  GLint readFramebuffer = 0;
  GLint viewport[4] = {};
  GLint program = 0;
  GLint vertexArray = 0;
  GLint activeUnit = 0;
  // The 2D texture bound to each of the first six units. The defaulted comparison below covers
  // these arrays element by element.
  GLint units[6] = {};
  GLboolean colorMask[4] = {};
  GLboolean blend = 0;
  GLboolean depthTest = 0;
  GLboolean scissorTest = 0;
  GLboolean cullFace = 0;
  bool operator==(const GlState&) const = default;
};

// googletest finds this function through the type's namespace and calls it when a comparison
// fails, so that the message shows values and not raw bytes.
void PrintTo(const GlState& s, std::ostream* out) {
  *out << "framebuffers " << s.drawFramebuffer << "/" << s.readFramebuffer << " viewport " << s.viewport[0] << ","
       << s.viewport[1] << "," << s.viewport[2] << "," << s.viewport[3] << " program " << s.program << " vertex array "
       << s.vertexArray << " active unit " << s.activeUnit - GL_TEXTURE0 << " units";
  for (GLint texture : s.units) *out << " " << texture;
  *out << " mask";
  // GLboolean is a character type; without the conversion the stream would print control
  // characters.
  for (GLboolean on : s.colorMask) *out << " " << int{on};
  *out << " blend " << int{s.blend} << " depth " << int{s.depthTest} << " scissor " << int{s.scissorTest} << " cull "
       << int{s.cullFace};
}

GlState readGlState() {
  GlState state;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &state.drawFramebuffer);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &state.readFramebuffer);
  glGetIntegerv(GL_VIEWPORT, state.viewport);
  glGetIntegerv(GL_CURRENT_PROGRAM, &state.program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &state.vertexArray);
  // Must be read before the loop below, which selects other units, because a texture binding can
  // only be queried for the active one.
  glGetIntegerv(GL_ACTIVE_TEXTURE, &state.activeUnit);
  for (int unit = 0; unit < 6; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &state.units[unit]);
  }
  // Puts the selected unit back, so that reading the state does not itself change it.
  glActiveTexture(static_cast<GLenum>(state.activeUnit));
  glGetBooleanv(GL_COLOR_WRITEMASK, state.colorMask);
  state.blend = glIsEnabled(GL_BLEND);
  state.depthTest = glIsEnabled(GL_DEPTH_TEST);
  state.scissorTest = glIsEnabled(GL_SCISSOR_TEST);
  state.cullFace = glIsEnabled(GL_CULL_FACE);
  return state;
}

// Leaves texture 0 bound on the active unit, so it belongs outside any section whose bindings are
// compared.
GLint minificationFilter(GLuint texture) {
  GLint filter = 0;
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
  glBindTexture(GL_TEXTURE_2D, 0);
  return filter;
}

// Framebuffers, a vertex array and six textures of the caller's, bound with
// every switch the presenter's passes turn the other way; put back to
// raylib's defaults afterwards.
class CallerGlState {
 public:
  CallerGlState() {
    // Draws that raylib still holds must go out before the state changes, or they would be drawn
    // with the settings below.
    rlDrawRenderBatchActive();
    // Six textures for the six units and a seventh as the colour attachment of both framebuffers.
    glGenTextures(7, textures_);
    for (GLuint texture : textures_) {
      glBindTexture(GL_TEXTURE_2D, texture);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    // Two different framebuffers, so that a pass which saves one binding and restores it to both
    // targets is noticed.
    glGenFramebuffers(2, framebuffers_);
    for (GLuint framebuffer : framebuffers_) {
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures_[6], 0);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers_[0]);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers_[1]);
    // A viewport unlike the window's or any full texture's, so a value left by a pass cannot match
    // it by chance.
    glViewport(1, 2, 9, 5);
    glUseProgram(rlGetShaderIdDefault());
    glGenVertexArrays(1, &vertexArray_);
    glBindVertexArray(vertexArray_);
    for (int unit = 0; unit < 6; ++unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, textures_[unit]);
    }
    // A unit other than 0, so code that simply selects unit 0 at its end is caught.
    glActiveTexture(GL_TEXTURE4);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    for (GLenum capability : {GL_BLEND, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_CULL_FACE}) glEnable(capability);
  }
  ~CallerGlState() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kWidth, kHeight);
    glUseProgram(0);
    glBindVertexArray(0);
    // Counts down so that unit 0 is the last one selected and stays active.
    for (int unit = 5; unit >= 0; --unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Blending and face culling stay on, because raylib runs with both enabled.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteFramebuffers(2, framebuffers_);
    glDeleteTextures(7, textures_);
  }
  // A copy would delete the same OpenGL names a second time.
  CallerGlState(const CallerGlState&) = delete;
  CallerGlState& operator=(const CallerGlState&) = delete;

 private:
  GLuint textures_[7] = {};
  GLuint framebuffers_[2] = {};
  GLuint vertexArray_ = 0;
};

TEST_F(FramePresenter, OwnPassesLeaveTheCallersOpenGlStateAsTheyFoundIt) {
  const Texture2D previous = texture([](int, int) { return grey(0.4f); });
  const Texture2D current = texture([](int, int) { return grey(0.5f); });
  // Gives the presenter a valid flow, so that the draw case binds its flow textures and does not
  // take the simpler path.
  ASSERT_TRUE(presenter.updateFlow(previous.id, current.id, kWidth, kHeight, 0, 0));
  PresentParams nearestWithFlow = interpolating(0.5f);
  nearestWithFlow.filterMode = 2;
  struct Case {
    const char* name;
    // Returns the success of the call, so that a pass which gave up early does not count as
    // leaving the state alone.
    std::function<bool()> run;
    bool drawsThroughRaylib;
  };
  const Case cases[] = {
      {"captureHistory", [&] { return presenter.captureHistory(current.id, kWidth, kHeight); }, false},
      {"updateFlow", [&] { return presenter.updateFlow(previous.id, current.id, kWidth, kHeight, 0, 0); }, false},
      {"draw", [&] {
         const Rectangle whole{0, 0, static_cast<float>(kWidth), static_cast<float>(kHeight)};
         const bool composite =
             presenter.draw(current.id, kWidth, kHeight, previous.id, whole, whole, nearestWithFlow);
         // The rectangle is only queued by draw(); flushing here puts the real drawing before the
         // state is read again.
         rlDrawRenderBatchActive();
         return composite;
       }, true},
  };
  for (const Case& c : cases) {
    GlState expected;
    GlState after;
    {
      CallerGlState caller;
      // Read from the context after the setup, so the comparison is between two readings and not
      // with assumed numbers.
      expected = readGlState();
      EXPECT_TRUE(c.run()) << c.name;
      after = readGlState();
    }
    if (c.drawsThroughRaylib) {
      // raylib's batch leaves its program and vertex array unbound and unit 0
      // selected, and the flow textures leave units 1 to 3 empty; unit 0 is
      // the caller's again.
      expected.program = expected.vertexArray = 0;
      expected.activeUnit = GL_TEXTURE0;
      expected.units[1] = expected.units[2] = expected.units[3] = 0;
    }
    // Compared after the caller's state is gone, so a mismatch cannot disturb the cases that
    // follow.
    EXPECT_EQ(after, expected) << c.name;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.name;
    for (const Texture2D& frame : {previous, current})
      EXPECT_EQ(minificationFilter(frame.id), GL_NEAREST) << c.name << ": the frames keep their own sampling";
  }
}

// Texel values without structure, so that every tap position counts.
Rgb noise(int x, int y) {
  Rgb c{};
  for (int i = 0; i < 3; ++i) {
    uint32_t h = static_cast<uint32_t>(x * 73856093) ^ static_cast<uint32_t>(y * 19349663) ^ (i * 83492791u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // A whole number of 255ths, so the value survives the 8-bit texture unchanged.
    c[i] = static_cast<float>(h & 0xFF) / 255.0f;
  }
  return c;
}

// A bilinear texture fetch with clamp-to-edge, as the texture unit does it.
Rgb bilinearFetch(const Picture& picture, int width, int height, float u, float v) {
  // Texel centres lie at halves, hence the 0.5. With 32 columns, u = 3.5 / 16 gives s = 6.5, half
  // way between texels 6 and 7.
  const float s = u * width - 0.5f;
  const float t = v * height - 0.5f;
  // floor and not a plain cast: at the left edge s can be -0.5, which must give -1 with a weight
  // of 0.5, and the clamp then maps -1 to texel 0.
  const int x0 = static_cast<int>(std::floor(s));
  const int y0 = static_cast<int>(std::floor(t));
  const float fx = s - x0;
  const float fy = t - y0;
  const auto texel = [&](int x, int y) {
    return stored(picture(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1)));
  };
  Rgb out{};
  const Rgb a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1), d = texel(x0 + 1, y0 + 1);
  for (int i = 0; i < 3; ++i) {
    const float top = a[i] + (b[i] - a[i]) * fx;
    const float bottom = c[i] + (d[i] - c[i]) * fx;
    out[i] = top + (bottom - top) * fy;
  }
  return out;
}

// Larger frames than the 16x8 window: each pixel is the mean of four
// bilinear taps on a rotated grid, spread only along the axes that shrink.
TEST_F(FramePresenter, DownscalingAveragesFourTapsOnARotatedGrid) {
  struct Case {
    int width, height;
  };
  // Both axes shrink, then only the width, then only the height, so the spread of each axis is
  // checked on its own.
  for (const Case& c : {Case{32, 16}, Case{32, 8}, Case{16, 16}}) {
    const Texture2D frame = texture(noise, c.width, c.height);
    // The taps lie between texels and need linear sampling from the texture itself, which a new
    // raylib texture does not have.
    applyDisplayFilter(frame, kFilterBilinear);
    const Screen screen = present(frame, bilinear());
    const float alongX = c.width > kWidth ? 1.0f : 0.0f;
    const float alongY = c.height > kHeight ? 1.0f : 0.0f;
    // The offsets are an eighth and three eighths of a window pixel. An axis that is not reduced
    // gets 0, since a spread there would only blur it.
    const std::array<float, 2> o1{0.125f / kWidth * alongX, 0.375f / kHeight * alongY};
    const std::array<float, 2> o2{0.375f / kWidth * alongX, -0.125f / kHeight * alongY};
    for (auto [x, y] : {std::array{0, 0}, std::array{3, 2}, std::array{8, 4}, std::array{11, 6}, std::array{15, 7}}) {
      const float u = (x + 0.5f) / kWidth;
      const float v = (y + 0.5f) / kHeight;
      Rgb expected{};
      for (const auto& [du, dv] : {std::pair{o1[0], o1[1]}, std::pair{-o1[0], -o1[1]}, std::pair{o2[0], o2[1]},
                                   std::pair{-o2[0], -o2[1]}}) {
        // Taps are kept inside the frame: at the outermost pixels an offset must not reach past
        // the edge.
        const Rgb tap = bilinearFetch(noise, c.width, c.height, std::clamp(u + du, 0.0f, 1.0f),
                                      std::clamp(v + dv, 0.0f, 1.0f));
        for (int i = 0; i < 3; ++i) expected[i] += tap[i] / 4.0f;
      }
      expectColour(screen.at(x, y), expected, "rotated grid");
    }
  }
}

// A render target of its own, drawn into through a 2D camera that scales the
// destination rectangle down to the window's coordinates.
class TallRenderTarget {
 public:
  // Four columns are enough, because only the row pattern is examined and one column is read back.
  static constexpr int kColumns = 4;
  explicit TallRenderTarget(int rows) : rows_(rows) {
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kColumns, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer_);
  }
  ~TallRenderTarget() {
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &texture_);
  }
  TallRenderTarget(const TallRenderTarget&) = delete;
  TallRenderTarget& operator=(const TallRenderTarget&) = delete;

  // Rows from the bottom, as the fragment coordinates count them.
  std::vector<Rgb> drawColumn(FrameInterpPresenter& presenter, Texture2D frame, const PresentParams& params,
                              int column) const {
    // Sends out raylib's queued draws while the window is still the target.
    rlDrawRenderBatchActive();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    glViewport(0, 0, kColumns, rows_);
    // For 360 rows the zoom is 8 / 360. The destination is then 360 high for the presenter, while
    // the camera shrinks it to the window's 8 units, which fill the whole viewport of 360 rows.
    const float zoom = static_cast<float>(kHeight) / static_cast<float>(rows_);
    BeginMode2D(Camera2D{Vector2{0, 0}, Vector2{0, 0}, 0.0f, zoom});
    const Rectangle source{0, 0, static_cast<float>(frame.width), static_cast<float>(frame.height)};
    const Rectangle dest{0, 0, kWidth / zoom, kHeight / zoom};
    presenter.draw(frame.id, frame.width, frame.height, 0, source, dest, params);
    // Ending the camera mode also flushes raylib's batch, so the pixels are complete before they
    // are read.
    EndMode2D();
    std::vector<unsigned char> pixels(static_cast<size_t>(rows_) * 4);
    // One pixel of four bytes per row meets the default pack alignment, so the rows lie in the
    // buffer without gaps.
    glReadPixels(column, 0, 1, rows_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Later tests draw to the window and expect its framebuffer and full viewport.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kWidth, kHeight);
    std::vector<Rgb> colours;
    for (size_t row = 0; row < pixels.size(); row += 4)
      colours.push_back(Rgb{pixels[row] / 255.0f, pixels[row + 1] / 255.0f, pixels[row + 2] / 255.0f});
    return colours;
  }

 private:
  int rows_;
  GLuint texture_ = 0;
  GLuint framebuffer_ = 0;
};

// The scanline pitch follows the destination's height: 2 rows at 360, 4 at 1440.
TEST_F(FramePresenter, CrtLinePitchGrowsWithTheDestinationHeight) {
  const Rgb flat{0.6f, 0.5f, 0.4f};
  const Texture2D frame = texture([&](int, int) { return flat; });
  PresentParams params = bilinear();
  params.postFx = 1;
  struct Case {
    int rows;
    int pitch;
  };
  for (const Case& c : {Case{360, 2}, Case{1440, 4}}) {
    const TallRenderTarget target(c.rows);
    // Column 1 has the grille with raised green, which is the one used for the expected colour
    // below.
    const int column = 1;
    const std::vector<Rgb> drawn = target.drawColumn(presenter, frame, params, column);
    const Rgb colour = stored(flat);
    const float luma = 0.299f * colour[0] + 0.587f * colour[1] + 0.114f * colour[2];
    const float depth = 0.16f + (0.06f - 0.16f) * luma;
    const Rgb grille{0.985f, 1.03f, 0.985f};
    // Eight rows hold four cycles at a pitch of 2 and two at a pitch of 4, so a wrong pitch cannot
    // match them all.
    for (int row = 0; row < 8; ++row) {
      const float phase = std::fmod(static_cast<float>(row) / static_cast<float>(c.pitch), 1.0f);
      // At a pitch of 4 the phases 0, 0.25, 0.5 and 0.75 take away none, half, all and half of the
      // depth, which is about 0.108 for this colour.
      const float mask = 1.0f - depth * (0.5f - 0.5f * std::cos(phase * 6.2831853f));
      Rgb expected{};
      for (int i = 0; i < 3; ++i) expected[i] = std::clamp(colour[i] * mask * 1.05f * grille[i], 0.0f, 1.0f);
      expectColour(drawn[static_cast<size_t>(row)], expected, c.rows == 360 ? "360 rows" : "1440 rows");
    }
  }
}

// Each release leaves nothing stale behind: a second one is harmless and
// everything is built again on demand.
TEST_F(FramePresenter, ReleaseAndShutdownTwiceThenBuildEverythingAgain) {
  const Texture2D previous = texture([](int, int) { return grey(0.4f); });
  const Texture2D current = texture([](int, int) { return grey(0.5f); });
  const float half = (stored(grey(0.4f))[0] + stored(grey(0.5f))[0]) / 2.0f;
  // The first pass ends with a release and the second with a shutdown; initialize() at the top of
  // the second also shows that it works after a mere release.
  for (const bool shutdown : {false, true}) {
    const char* name = shutdown ? "shutdown" : "releaseGpuResources";
    ASSERT_TRUE(presenter.initialize()) << name;
    ASSERT_TRUE(presenter.captureHistory(previous.id, kWidth, kHeight)) << name;
    ASSERT_TRUE(presenter.updateFlow(presenter.historyTexture(), current.id, kWidth, kHeight, 0, 0)) << name;
    bool composite = false;
    const Screen screen = present(current, interpolating(0.5f), &composite);
    EXPECT_TRUE(composite) << name;
    // A blend half way needs the shader, the history and the flow together, so the right grey
    // proves that all three were rebuilt.
    expectColour(screen.at(8, 4), grey(half), name);
    for (int call = 0; call < 2; ++call) shutdown ? presenter.shutdown() : presenter.releaseGpuResources();
    // The second call must not hand stale names back to OpenGL in a way that raises an error.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << name;
    EXPECT_FALSE(presenter.hasHistory(kWidth, kHeight)) << name;
    EXPECT_FALSE(presenter.isFlowValid()) << name;
  }
  ASSERT_TRUE(presenter.initialize());
  ASSERT_TRUE(presenter.captureHistory(previous.id, kWidth, kHeight));
  EXPECT_TRUE(presenter.updateFlow(presenter.historyTexture(), current.id, kWidth, kHeight, 0, 0));
}

// Global because the replaced entries are plain function pointers and cannot carry an object with
// them.
int glCallsMade = 0;

template <typename Function>
struct CountingEntry;
// Takes a function pointer type apart, so that the counter gets exactly the signature of the entry
// it replaces.
template <typename Result, typename... Arguments>
struct CountingEntry<Result (*)(Arguments...)> {
  static Result call(Arguments...) {
    ++glCallsMade;
    // Non-void entries return zero, which for queries such as glIsTexture means no. A void entry
    // has nothing to return.
    if constexpr (!std::is_void_v<Result>) return Result{};
  }
};

// Points every OpenGL entry the presenter and raylib's batch use at a counter
// that does nothing, and puts the real ones back on destruction.
class CountedOpenGl {
 public:
  CountedOpenGl() {
// libepoxy keeps each OpenGL function in a global pointer with this prefix. Joining the names with
// ## also stops the argument from being expanded as one of libepoxy's own macros first.
#define HALVORSUND_COUNT_GL(name) replace(epoxy_##name);
    HALVORSUND_COUNT_GL(glActiveTexture) HALVORSUND_COUNT_GL(glAttachShader) HALVORSUND_COUNT_GL(glBindBuffer)
    HALVORSUND_COUNT_GL(glBindFramebuffer) HALVORSUND_COUNT_GL(glBindTexture) HALVORSUND_COUNT_GL(glBindVertexArray)
    HALVORSUND_COUNT_GL(glBufferData) HALVORSUND_COUNT_GL(glCheckFramebufferStatus) HALVORSUND_COUNT_GL(glColorMask)
    HALVORSUND_COUNT_GL(glCompileShader) HALVORSUND_COUNT_GL(glCreateProgram) HALVORSUND_COUNT_GL(glCreateShader)
    HALVORSUND_COUNT_GL(glDeleteFramebuffers) HALVORSUND_COUNT_GL(glDeleteProgram) HALVORSUND_COUNT_GL(glDeleteShader)
    HALVORSUND_COUNT_GL(glDeleteTextures) HALVORSUND_COUNT_GL(glDeleteVertexArrays) HALVORSUND_COUNT_GL(glDetachShader)
    HALVORSUND_COUNT_GL(glDisable) HALVORSUND_COUNT_GL(glDrawArrays) HALVORSUND_COUNT_GL(glEnable)
    HALVORSUND_COUNT_GL(glFramebufferTexture2D) HALVORSUND_COUNT_GL(glGenFramebuffers) HALVORSUND_COUNT_GL(glGenTextures)
    HALVORSUND_COUNT_GL(glGenVertexArrays) HALVORSUND_COUNT_GL(glGenerateMipmap) HALVORSUND_COUNT_GL(glGetBooleanv)
    HALVORSUND_COUNT_GL(glGetError) HALVORSUND_COUNT_GL(glGetIntegerv) HALVORSUND_COUNT_GL(glGetProgramInfoLog)
    HALVORSUND_COUNT_GL(glGetProgramiv) HALVORSUND_COUNT_GL(glGetShaderInfoLog) HALVORSUND_COUNT_GL(glGetShaderiv)
    HALVORSUND_COUNT_GL(glGetTexParameteriv) HALVORSUND_COUNT_GL(glGetUniformLocation) HALVORSUND_COUNT_GL(glIsEnabled)
    HALVORSUND_COUNT_GL(glIsFramebuffer) HALVORSUND_COUNT_GL(glIsProgram) HALVORSUND_COUNT_GL(glIsTexture)
    HALVORSUND_COUNT_GL(glIsVertexArray) HALVORSUND_COUNT_GL(glLinkProgram) HALVORSUND_COUNT_GL(glShaderSource)
    HALVORSUND_COUNT_GL(glTexImage2D) HALVORSUND_COUNT_GL(glTexParameteri) HALVORSUND_COUNT_GL(glUniform1f)
    HALVORSUND_COUNT_GL(glUniform1i) HALVORSUND_COUNT_GL(glUniform2f) HALVORSUND_COUNT_GL(glUniform4f)
    HALVORSUND_COUNT_GL(glUniformMatrix4fv) HALVORSUND_COUNT_GL(glUseProgram) HALVORSUND_COUNT_GL(glViewport)
#undef HALVORSUND_COUNT_GL
  }
  // Runs also when a test leaves the scope early, so no later test draws with the counters in
  // place.
  ~CountedOpenGl() {
    for (auto& restore : restores_) restore();
  }
  // A copy would hold the same restore list and put the entries back at a second, unplanned
  // moment.
  CountedOpenGl(const CountedOpenGl&) = delete;
  CountedOpenGl& operator=(const CountedOpenGl&) = delete;

 private:
  template <typename Function>
  void replace(Function& entry) {
    const Function real = entry;
    entry = &CountingEntry<Function>::call;
    // The reference is to libepoxy's global pointer, which outlives this object, while the old
    // value is copied before it is overwritten.
    restores_.push_back([&entry, real] { entry = real; });
  }
  std::vector<std::function<void()>> restores_;
};

// The context went with the window: the presenter forgets its names.
TEST_F(FramePresenter, ShutdownAfterTheWindowClosedMakesNoOpenGlCall) {
  const Texture2D frame = texture(gradient);
  // History and flow both exist before the window closes, so the shutdown has textures and
  // framebuffers that it must forget.
  ASSERT_TRUE(presenter.captureHistory(frame.id, kWidth, kHeight));
  ASSERT_TRUE(presenter.updateFlow(frame.id, frame.id, kWidth, kHeight, 0, 0));
  // These names end with the context. Were they kept, TearDown would delete them in the new
  // window, where the same numbers may belong to other textures.
  textures.clear();
  CloseWindow();
  // Cleared just before the counters go in, so that only the two shutdown calls can raise it.
  glCallsMade = 0;
  {
    // The scope ends before the window is opened again, because InitWindow needs the real entries.
    const CountedOpenGl counted;
    presenter.shutdown();
    // The second call shows that the names were cleared and that nothing is left to release.
    presenter.shutdown();
  }
  EXPECT_EQ(glCallsMade, 0);
  EXPECT_FALSE(presenter.hasHistory(kWidth, kHeight));
  EXPECT_EQ(presenter.historyTexture(), 0u);
  EXPECT_FALSE(presenter.isFlowValid());
  // The remaining tests and the presenter's own clean-up expect an open window, so the test brings
  // one back.
  InitWindow(kWidth, kHeight, "Halvorsund frame presenter");
  ASSERT_TRUE(IsWindowReady());
  EXPECT_TRUE(presenter.initialize());
}

}  // namespace
