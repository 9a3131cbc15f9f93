// Without a window (headless runs), every drawing call is a harmless no-op and
// loaders answer empty results instead of touching OpenGL.
#include <gtest/gtest.h>

#include "rl/raylib.h"
#include "rl/rlgl.h"

namespace {

// Loads a texture and a shader with no window open, checks that both come back with id 0, then
// feeds those empty handles through three whole frames and the update and unload calls. The image
// is built on the CPU, so it does not depend on a window. The assertions cover the values
// returned; for the calls that return nothing, the check is that the run gets to the end.
TEST(RlHeadless, DrawingWithoutAWindowDoesNothing) {
    SetTraceLogLevel(LOG_NONE);
    ASSERT_FALSE(IsWindowReady());
    // A loop that runs until this is true ends at once when there is no window.
    EXPECT_TRUE(WindowShouldClose());
    Image image = GenImageColor(4, 4, WHITE);
    Texture2D texture = LoadTextureFromImage(image);
    EXPECT_EQ(texture.id, 0u);
    Shader shader = LoadShaderFromMemory(nullptr, "#version 330\nvoid main() {}\n");
    EXPECT_EQ(shader.id, 0u);
    EXPECT_EQ(GetShaderLocation(shader, "u_value"), -1);
    EXPECT_EQ(MeasureText("text", 20), 0);
    EXPECT_EQ(LoadImageFromScreen().data, nullptr);

    for (int frame = 0; frame < 3; ++frame) {
        BeginDrawing();
        ClearBackground(BLACK);
        BeginShaderMode(shader);
        BeginBlendMode(BLEND_CUSTOM);
        rlSetBlendFactors(RL_ONE, RL_ZERO, RL_FUNC_ADD);
        DrawRectangle(0, 0, 10, 10, WHITE);
        DrawRectangleLinesEx(Rectangle{0, 0, 10, 10}, 2, WHITE);
        DrawTexturePro(texture, Rectangle{0, 0, 4, 4}, Rectangle{0, 0, 8, 8}, Vector2{0, 0}, 0, WHITE);
        DrawText("text", 0, 0, 20, WHITE);
        rlEnableScissorTest();
        rlScissor(0, 0, 5, 5);
        rlDisableScissorTest();
        EndBlendMode();
        EndShaderMode();
        EndDrawing();
    }
    UpdateTexture(texture, image.data);
    SetTextureFilter(texture, TEXTURE_FILTER_BILINEAR);
    UnloadTexture(texture);
    UnloadShader(shader);
    UnloadImage(image);
    EXPECT_EQ(GetScreenWidth(), 0);
}

}  // namespace
