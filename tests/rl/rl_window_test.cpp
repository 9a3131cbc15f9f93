// Drawing through rl/ into a real window (run under Xvfb); results are read back
// with a screenshot through rl/ itself.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <string>

#include "tests/rl/rl_window_fixture.h"

namespace {

using rl_test::Pixel;
using rl_test::RlWindow;
using rl_test::windowHeight;
using rl_test::windowTitle;
using rl_test::windowWidth;

// Draws known shapes, textures, shaders and text into the shared window and compares single pixels
// of the frame with expected colours. Most tests call drawFrame, which clears, draws, flushes the
// batch and takes the screenshot before the buffers are swapped; the test then owns the returned
// image and unloads it. Since drawFrame takes a plain function pointer, the drawing lambdas cannot
// capture, and textures, shaders and the current case reach them through variables at namespace
// scope. These must be set before drawFrame is called. The main function at the end registers the
// environment that opens and closes the window.
TEST_F(RlWindow, OpensWithTheRequestedSizeAndTitle) {
    EXPECT_EQ(GetScreenWidth(), windowWidth);
    EXPECT_EQ(GetScreenHeight(), windowHeight);
    GLFWwindow* window = glfwGetCurrentContext();
    ASSERT_NE(window, nullptr);
    char* name = nullptr;
    // XFetchName returns zero on failure. On success it allocates the name, which the caller
    // releases with XFree.
    ASSERT_NE(XFetchName(glfwGetX11Display(), glfwGetX11Window(window), &name), 0);
    EXPECT_STREQ(name, windowTitle);
    XFree(name);
    EXPECT_GE(GetMonitorCount(), 1);
    // The monitor is the X screen, so the tests must run on one of 1280 by 720.
    EXPECT_EQ(GetMonitorWidth(GetCurrentMonitor()), 1280);
    EXPECT_EQ(GetMonitorHeight(GetCurrentMonitor()), 720);
}

TEST_F(RlWindow, ScreenshotHasTheWindowSizeAndTheDrawnPixels) {
    Image screen = drawFrame(Color{0, 0, 255, 255}, [] { DrawRectangle(10, 20, 30, 40, Color{255, 0, 0, 255}); });
    ASSERT_NE(screen.data, nullptr);
    EXPECT_EQ(screen.width, windowWidth);
    EXPECT_EQ(screen.height, windowHeight);
    EXPECT_EQ(screen.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    // Top-left origin: the rectangle starts 20 rows from the top, not the bottom.
    EXPECT_EQ(pixelAt(screen, 10, 20), (Pixel{255, 0, 0, 255}));
    // The rectangle covers x from 10 to 10 + 30 - 1 = 39 and y from 20 to 20 + 40 - 1 = 59. The
    // four samples are its first and last pixels and the diagonal neighbours just outside them.
    EXPECT_EQ(pixelAt(screen, 39, 59), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(screen, 40, 60), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(screen, 9, 19), (Pixel{0, 0, 255, 255}));
    UnloadImage(screen);
}

// Holds the texture for the drawing lambdas of the next test; it is valid only between that test's
// load and unload.
Texture2D testTexture;

TEST_F(RlWindow, TextureUploadUpdateAndFlippedSource) {
    // A 2x1 texture: red on the left, green on the right.
    const unsigned char pixels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    // The image borrows the stack array, so it must not go to UnloadImage, which would free it.
    // The const_cast is only there because Image::data is not const.
    Image image{const_cast<unsigned char*>(pixels), 2, 1, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
    testTexture = LoadTextureFromImage(image);
    ASSERT_NE(testTexture.id, 0u);
    ASSERT_TRUE(IsTextureValid(testTexture));

    Image screen = drawFrame(BLACK, [] {
        DrawTexturePro(testTexture, Rectangle{0, 0, 2, 1}, Rectangle{0, 0, 100, 50}, Vector2{0, 0}, 0, WHITE);
        // A source width of -2 selects the same two texels in reverse order, so green now lands on
        // the left.
        DrawTexturePro(testTexture, Rectangle{0, 0, -2, 1}, Rectangle{0, 100, 100, 50}, Vector2{0, 0}, 0, WHITE);
    });
    // Each texel is stretched over 50 pixels, with the border at x = 50. Sampling at 25 and 75
    // stays near the texel centres, away from that border.
    EXPECT_EQ(pixelAt(screen, 25, 25), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(screen, 75, 25), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(pixelAt(screen, 25, 125), (Pixel{0, 255, 0, 255})) << "negative source width mirrors";
    UnloadImage(screen);

    const unsigned char blue[8] = {0, 0, 255, 255, 0, 0, 255, 255};
    // The new data must match the texture's size and format: 2 * 1 pixels * 4 bytes = 8 bytes.
    UpdateTexture(testTexture, blue);
    screen = drawFrame(BLACK, [] {
        DrawTexturePro(testTexture, Rectangle{0, 0, 2, 1}, Rectangle{0, 0, 100, 50}, Vector2{0, 0}, 0, WHITE);
    });
    EXPECT_EQ(pixelAt(screen, 25, 25), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(screen, 75, 25), (Pixel{0, 0, 255, 255}));
    UnloadImage(screen);
    UnloadTexture(testTexture);
}

// One combination of render state, with the colours expected at x = 25 and x = 75 on row 25.
struct ImmediateCase {
    bool culling;
    bool scissor;
    Pixel left;
    Pixel right;
};

ImmediateCase currentImmediate;

TEST_F(RlWindow, ImmediateTrianglesHonourCullingAndScissor) {
    // Both triangles wind clockwise on screen, as ImGui's do: culled unless culling is off.
    const Pixel yellow{255, 255, 0, 255};
    const Pixel black{0, 0, 0, 255};
    const ImmediateCase cases[] = {
        {true, false, black, black},
        {false, false, yellow, yellow},
        {false, true, yellow, black},
    };
    for (const ImmediateCase& c : cases) {
        currentImmediate = c;
        Image screen = drawFrame(BLACK, [] {
            // Vertices are batched and take the OpenGL state in force when they are flushed, so
            // anything queued earlier is drawn before that state changes.
            rlDrawRenderBatchActive();
            if (!currentImmediate.culling) rlDisableBackfaceCulling();
            if (currentImmediate.scissor) {
                rlEnableScissorTest();
                // The lower edge is 240 - 100 = 140 rows above the bottom, so the box covers the
                // top 100 rows. Its width of 50 keeps the sample at x = 25 and cuts off the one at
                // x = 75.
                rlScissor(0, windowHeight - 100, 50, 100);  // window coordinates start at the bottom
            }
            rlBegin(RL_TRIANGLES);
            rlSetTexture(0);
            // The two triangles share a diagonal and together fill the square from (0, 0) to (100,
            // 100).
            const float corners[6][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 0}, {100, 100}, {0, 100}};
            for (const auto& corner : corners) {
                rlColor4ub(255, 255, 0, 255);
                rlTexCoord2f(0, 0);
                rlVertex2f(corner[0], corner[1]);
            }
            rlEnd();
            // Flushes while the culling and scissor settings still apply; if they were reset
            // first, the triangles would be drawn without them.
            rlDrawRenderBatchActive();
            // Both settings are put back in every case, so neither leaks into the next case or
            // test.
            rlDisableScissorTest();
            rlEnableBackfaceCulling();
        });
        EXPECT_EQ(pixelAt(screen, 25, 25), c.left) << "culling " << c.culling << " scissor " << c.scissor;
        EXPECT_EQ(pixelAt(screen, 75, 25), c.right) << "culling " << c.culling << " scissor " << c.scissor;
        UnloadImage(screen);
    }
}

Texture2D formatTexture;

TEST_F(RlWindow, TextureFormatsSampleAsRaylibDefines) {
    struct Case {
        int format;
        unsigned char pixel[4];
        Pixel expected;
    };
    // Gray is copied to red, green and blue, and formats without alpha count as opaque. In the
    // third case alpha 0 makes the texel invisible, so the blue background is expected.
    const Case cases[] = {
        {PIXELFORMAT_UNCOMPRESSED_GRAYSCALE, {128}, {128, 128, 128, 255}},
        {PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA, {200, 255}, {200, 200, 200, 255}},
        {PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA, {200, 0}, {0, 0, 255, 255}},
        {PIXELFORMAT_UNCOMPRESSED_R8G8B8, {10, 20, 30}, {10, 20, 30, 255}},
    };
    for (const Case& c : cases) {
        Image image{const_cast<unsigned char*>(c.pixel), 1, 1, 1, c.format};
        formatTexture = LoadTextureFromImage(image);
        ASSERT_NE(formatTexture.id, 0u);
        Image screen = drawFrame(Color{0, 0, 255, 255}, [] {
            DrawTexturePro(formatTexture, Rectangle{0, 0, 1, 1}, Rectangle{0, 0, 20, 20}, Vector2{0, 0}, 0, WHITE);
        });
        EXPECT_EQ(pixelAt(screen, 10, 10), c.expected) << "format " << c.format;
        UnloadImage(screen);
        UnloadTexture(formatTexture);
    }
}

// State for the shader test's drawing lambda. A location of -1 means that the uniform was not
// found.
Shader testShader;
int valueLocation = -1;
int samplerLocation = -1;
Texture2D samplerTexture;

TEST_F(RlWindow, FragmentShaderFromMemoryRunsWithTheDefaultVertexStage) {
    const char* fragment =
        "#version 330\n"
        "in vec2 fragTexCoord;\n"
        "in vec4 fragColor;\n"
        "uniform sampler2D texture0;\n"
        "uniform sampler2D u_other;\n"
        "uniform vec4 colDiffuse;\n"
        "uniform float u_value;\n"
        "out vec4 finalColor;\n"
        "void main() {\n"
        "    vec4 other = texture(u_other, fragTexCoord);\n"
        "    finalColor = vec4(u_value, other.g, fragColor.b, 1.0) * colDiffuse;\n"
        "}\n";
    // A null vertex source selects the default vertex stage, so the fragment inputs must use the
    // names that stage writes: fragTexCoord and fragColor.
    testShader = LoadShaderFromMemory(nullptr, fragment);
    ASSERT_NE(testShader.id, 0u);
    // A failed compile returns the default shader's id, which is not 0, so checking against 0
    // alone would not notice it.
    ASSERT_NE(testShader.id, rlGetShaderIdDefault());
    // Both uniforms feed finalColor. A GLSL compiler may drop an unused uniform, and its lookup
    // would then give -1.
    valueLocation = GetShaderLocation(testShader, "u_value");
    samplerLocation = GetShaderLocation(testShader, "u_other");
    ASSERT_GE(valueLocation, 0);
    ASSERT_GE(samplerLocation, 0);
    Image green = GenImageColor(4, 4, Color{0, 255, 0, 255});
    samplerTexture = LoadTextureFromImage(green);
    // The upload has copied the pixels to the texture, so the CPU image can go before the frame is
    // drawn.
    UnloadImage(green);

    Image screen = drawFrame(BLACK, [] {
        BeginShaderMode(testShader);
        const float value = 1.0f;
        SetShaderValue(testShader, valueLocation, &value, SHADER_UNIFORM_FLOAT);
        SetShaderValueTexture(testShader, samplerLocation, samplerTexture);
        DrawRectangle(0, 0, 50, 50, Color{0, 0, 255, 255});
        EndShaderMode();
        DrawRectangle(60, 0, 50, 50, Color{0, 0, 255, 255});
    });
    // Red comes from u_value = 1, green from the extra texture and blue from the vertex colour,
    // which together make white. An input that fails to arrive shows up as its own channel being
    // wrong.
    EXPECT_EQ(pixelAt(screen, 25, 25), (Pixel{255, 255, 255, 255})) << "uniform, extra sampler and vertex colour";
    EXPECT_EQ(pixelAt(screen, 85, 25), (Pixel{0, 0, 255, 255})) << "default shader after EndShaderMode";
    UnloadImage(screen);
    UnloadTexture(samplerTexture);
    UnloadShader(testShader);
}

TEST_F(RlWindow, ShaderThatFailsToCompileFallsBackToTheDefault) {
    Shader broken = LoadShaderFromMemory(nullptr, "#version 330\nvoid main() { this is not glsl }\n");
    EXPECT_EQ(broken.id, rlGetShaderIdDefault());
    EXPECT_NE(broken.locs, nullptr);
    // The handle carries the default shader's id, and the tests that follow still draw with that
    // shader.
    UnloadShader(broken);
}

// The source, destination and equation fields are read only for BLEND_CUSTOM; the other cases
// leave them at 0.
struct BlendCase {
    const char* name;
    int mode;
    int source, destination, equation;
    Pixel expected;
};

BlendCase currentBlend;

TEST_F(RlWindow, BlendModesAndCustomFactors) {
    // Half-transparent red over blue.
    const BlendCase cases[] = {
        {"alpha", BLEND_ALPHA, 0, 0, 0, {128, 0, 127, 255}},
        {"custom replace", BLEND_CUSTOM, RL_ONE, RL_ZERO, RL_FUNC_ADD, {255, 0, 0, 255}},
        {"custom keep destination", BLEND_CUSTOM, RL_ZERO, RL_ONE, RL_FUNC_ADD, {0, 0, 255, 255}},
        {"additive", BLEND_ADDITIVE, 0, 0, 0, {128, 0, 255, 255}},
    };
    // Alpha 128 / 255 is about 0.502. Alpha blending gives red 255 * 0.502 = 128 and blue 255 *
    // 0.498 = 127, while additive keeps blue at 255. The custom factors ONE and ZERO ignore alpha,
    // so one side is taken whole.
    for (const BlendCase& blend : cases) {
        currentBlend = blend;
        Image screen = drawFrame(Color{0, 0, 255, 255}, [] {
            // The factors are set first so that they are in place when BeginBlendMode switches to
            // the custom mode.
            if (currentBlend.mode == BLEND_CUSTOM) rlSetBlendFactors(currentBlend.source, currentBlend.destination, currentBlend.equation);
            BeginBlendMode(currentBlend.mode);
            DrawRectangle(0, 0, 50, 50, Color{255, 0, 0, 128});
            EndBlendMode();
        });
        const Pixel got = pixelAt(screen, 25, 25);
        // Drivers may round a blended value either way, so a difference of 1 is accepted. Alpha is
        // not compared.
        EXPECT_NEAR(got.r, blend.expected.r, 1) << blend.name;
        EXPECT_NEAR(got.g, blend.expected.g, 1) << blend.name;
        EXPECT_NEAR(got.b, blend.expected.b, 1) << blend.name;
        UnloadImage(screen);
    }
}

TEST_F(RlWindow, TextMeasureFollowsRaylibSizeRules) {
    const int hello = MeasureText("Hello", 20);
    EXPECT_GT(hello, 20);
    EXPECT_EQ(MeasureText("", 20), 0);
    EXPECT_EQ(MeasureText("Hello\nHi", 20), hello) << "widest line";
    // Size 4 is raised to 10, so both calls measure the same text size.
    EXPECT_EQ(MeasureText("Hello", 4), MeasureText("Hello", 10)) << "sizes below 10 are drawn at 10";
    EXPECT_GT(MeasureText("Hello", 40), hello);
}

TEST_F(RlWindow, TextIsDrawnInsideItsMeasuredBox) {
    const int width = MeasureText("HIH", 30);
    Image screen = drawFrame(BLACK, [] { DrawText("HIH", 40, 50, 30, WHITE); });
    int litInside = 0;
    int litOutside = 0;
    for (int y = 0; y < 140; ++y) {
        for (int x = 0; x < 200; ++x) {
            const bool lit = pixelAt(screen, x, y).r > 128;
            // The box starts at (40, 50) and is 30 rows high; its right edge has 2 pixels of slack
            // beyond the measured width.
            const bool inside = x >= 40 && x < 40 + width + 2 && y >= 50 && y < 50 + 30;
            (inside ? litInside : litOutside) += lit ? 1 : 0;
        }
    }
    // Guards against an empty drawing, which would pass the check for stray pixels below.
    EXPECT_GT(litInside, 100);
    EXPECT_EQ(litOutside, 0);
    UnloadImage(screen);
}

TEST_F(RlWindow, CameraZoomAndOutlines) {
    Image screen = drawFrame(BLACK, [] {
        BeginMode2D(Camera2D{Vector2{0, 0}, Vector2{0, 0}, 0.0f, 2.0f});
        DrawRectangle(10, 10, 10, 10, Color{255, 0, 0, 255});
        EndMode2D();
        // Drawn after EndMode2D, so the zoom does not apply. The 4-pixel border lies inside the
        // rectangle: its left side covers x = 100 to 103, and the centre stays black.
        DrawRectangleLinesEx(Rectangle{100, 100, 40, 40}, 4, Color{0, 255, 0, 255});
        // The thickness is centred on the line, so 6 pixels reach 3 above and 3 below y = 50.
        DrawLineEx(Vector2{200, 50}, Vector2{280, 50}, 6, Color{0, 0, 255, 255});
    });
    // With zero offset, target and rotation, screen position is world position times 2. The
    // rectangle from 10 to 20 lands on 20 to 40, so 21 and 38 are inside and 41 is outside.
    EXPECT_EQ(pixelAt(screen, 21, 21), (Pixel{255, 0, 0, 255})) << "zoom 2 doubles the rectangle";
    EXPECT_EQ(pixelAt(screen, 38, 38), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(screen, 41, 41), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(pixelAt(screen, 101, 120), (Pixel{0, 255, 0, 255})) << "outline side";
    EXPECT_EQ(pixelAt(screen, 120, 120), (Pixel{0, 0, 0, 255})) << "outline interior";
    EXPECT_EQ(pixelAt(screen, 240, 50), (Pixel{0, 0, 255, 255})) << "thick line";
    UnloadImage(screen);
}

TEST_F(RlWindow, ScreenshotExportsAsPngAndLoadsBack) {
    Image screen = drawFrame(Color{10, 20, 30, 255}, [] { DrawRectangle(0, 0, 16, 16, Color{200, 100, 50, 255}); });
    const std::string path = ::testing::TempDir() + "rl_window_screenshot.png";
    ASSERT_TRUE(ExportImage(screen, path.c_str()));
    Image loaded = LoadImage(path.c_str());
    ASSERT_NE(loaded.data, nullptr);
    EXPECT_EQ(loaded.width, windowWidth);
    EXPECT_EQ(loaded.height, windowHeight);
    // The square sits only in the top left corner, so an image saved upside down would fail here.
    EXPECT_EQ(pixelAt(loaded, 5, 5), (Pixel{200, 100, 50, 255}));
    EXPECT_EQ(pixelAt(loaded, 100, 100), (Pixel{10, 20, 30, 255}));
    UnloadImage(loaded);
    UnloadImage(screen);
    std::remove(path.c_str());
}

}  // namespace

// A custom main is needed to register the environment before the tests run. GoogleTest takes
// ownership of it, so it must not be deleted here; its SetUp opens the window before the first
// test and its TearDown closes it after the last.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new rl_test::WindowEnvironment);
    return RUN_ALL_TESTS();
}
