// Lines, rectangles and textured rectangles, queued on the batch as raylib queues them.
#include <cmath>
#include <utility>

#include "rl/rl_internal.h"
#include "rl/rlgl.h"

namespace {

// Turns lines, rectangles and textured rectangles into vertices for the batch. Plain shapes are
// quads with the batch's default texture and differ only in how their corners are worked out,
// while thin lines go through the rlgl vertex calls. The rectangle functions end in
// DrawRectangleRec, and DrawTexturePro computes its own corners and texture coordinates. Corners
// and texture coordinates share one order, top-left, bottom-left, bottom-right, top-right, and
// have to stay paired.
constexpr Vector2 fullTexture[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};

// Corners in the order top-left, bottom-left, bottom-right, top-right of an unrotated quad.
void queueShapeQuad(Vector2 corners[4], Color color) {
    // Face culling is on: keep the winding that faces the viewer in y-down screen space.
    const float cross = (corners[1].x - corners[0].x) * (corners[2].y - corners[0].y) -
                        (corners[1].y - corners[0].y) * (corners[2].x - corners[0].x);
    // Corners (0,0), (0,1), (1,1) give 0*1 - 1*1 = -1 and stay as they are. Swapping the second
    // and fourth reverses the direction round the quad without changing its shape.
    if (cross > 0) std::swap(corners[1], corners[3]);
    rl_detail::batchQuad(corners, fullTexture, color, rl_detail::batchDefaultTexture());
}

void queueLine(float startX, float startY, float endX, float endY, Color color) {
    rlBegin(RL_LINES);
    rlColor4ub(color.r, color.g, color.b, color.a);
    rlVertex2f(startX, startY);
    rlVertex2f(endX, endY);
    rlEnd();
}

}  // namespace

extern "C" {

void DrawLine(int startPosX, int startPosY, int endPosX, int endPosY, Color color) {
    queueLine(static_cast<float>(startPosX), static_cast<float>(startPosY), static_cast<float>(endPosX),
              static_cast<float>(endPosY), color);
}

void DrawLineV(Vector2 startPos, Vector2 endPos, Color color) { queueLine(startPos.x, startPos.y, endPos.x, endPos.y, color); }

void DrawLineEx(Vector2 startPos, Vector2 endPos, float thick, Color color) {
    const float dx = endPos.x - startPos.x;
    const float dy = endPos.y - startPos.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A zero length would divide by zero in the next line, so such a line draws nothing.
    if (length <= 0.0f || thick <= 0.0f) return;
    const float scale = thick / (2.0f * length);
    // The line's direction turned by a right angle and scaled to half the thickness. From (0,0) to
    // (10,0) with thickness 2, scale is 0.1 and radius is (0,1), so the quad spans y from -1 to 1.
    const Vector2 radius{-scale * dy, scale * dx};
    Vector2 corners[4] = {{startPos.x - radius.x, startPos.y - radius.y},
                          {startPos.x + radius.x, startPos.y + radius.y},
                          {endPos.x + radius.x, endPos.y + radius.y},
                          {endPos.x - radius.x, endPos.y - radius.y}};
    queueShapeQuad(corners, color);
}

void DrawRectangle(int posX, int posY, int width, int height, Color color) {
    DrawRectangleRec(Rectangle{static_cast<float>(posX), static_cast<float>(posY), static_cast<float>(width),
                               static_cast<float>(height)},
                     color);
}

void DrawRectangleV(Vector2 position, Vector2 size, Color color) {
    DrawRectangleRec(Rectangle{position.x, position.y, size.x, size.y}, color);
}

void DrawRectangleRec(Rectangle rec, Color color) {
    Vector2 corners[4] = {{rec.x, rec.y},
                          {rec.x, rec.y + rec.height},
                          {rec.x + rec.width, rec.y + rec.height},
                          {rec.x + rec.width, rec.y}};
    rl_detail::batchQuad(corners, fullTexture, color, rl_detail::batchDefaultTexture());
}

void DrawRectangleLinesEx(Rectangle rec, float lineThick, Color color) {
    // A border thicker than the rectangle becomes half the short side, so the sides meet.
    if (lineThick > rec.width || lineThick > rec.height) {
        // A 10 by 4 rectangle with thickness 6 gets thickness 2: top and bottom cover it and the
        // sides have height 0.
        lineThick = rec.width >= rec.height ? rec.height / 2 : rec.width / 2;
    }
    const Rectangle top{rec.x, rec.y, rec.width, lineThick};
    const Rectangle bottom{rec.x, rec.y - lineThick + rec.height, rec.width, lineThick};
    // The sides start below the top bar and end above the bottom one, so a translucent colour is
    // not blended twice at the corners. With height 50 and thickness 5 they are 40 high.
    const Rectangle left{rec.x, rec.y + lineThick, lineThick, rec.height - lineThick * 2.0f};
    const Rectangle right{rec.x - lineThick + rec.width, rec.y + lineThick, lineThick, rec.height - lineThick * 2.0f};
    DrawRectangleRec(top, color);
    DrawRectangleRec(bottom, color);
    DrawRectangleRec(left, color);
    DrawRectangleRec(right, color);
}

void DrawTexturePro(Texture2D texture, Rectangle source, Rectangle dest, Vector2 origin, float rotation, Color tint) {
    if (texture.id == 0 || texture.width <= 0 || texture.height <= 0) return;
    const auto width = static_cast<float>(texture.width);
    const auto height = static_cast<float>(texture.height);
    bool flipX = false;
    // A negative source width asks for a mirrored image. The flip is done in the texture
    // coordinates, so the corners keep their winding.
    if (source.width < 0) {
        flipX = true;
        source.width = -source.width;
    }
    // Height stays negative, so the flip falls out of the arithmetic: y 0 and height -32 become y
    // 32, top is 32 and bottom 32 - 32 = 0, each then divided by the texture height.
    if (source.height < 0) source.y -= source.height;
    dest.width = std::fabs(dest.width);
    dest.height = std::fabs(dest.height);

    const float angle = rotation * DEG2RAD;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Rotates about origin, which is measured from the destination's top-left corner and ends up
    // at (dest.x, dest.y). With dest at (100,100) and origin (10,10), the top-left corner is at
    // (90,90) unrotated and at (110,90) after 90 degrees, clockwise on a y-down screen.
    const auto corner = [&](float localX, float localY) {
        const float x = localX - origin.x;
        const float y = localY - origin.y;
        return Vector2{dest.x + x * c - y * s, dest.y + x * s + y * c};
    };
    const Vector2 corners[4] = {corner(0, 0), corner(0, dest.height), corner(dest.width, dest.height), corner(dest.width, 0)};

    // Pixels become fractions of the texture: x 16 and width 16 in a 64 pixel wide texture give
    // 0.25 and 0.5.
    const float left = source.x / width;
    const float right = (source.x + source.width) / width;
    const float top = source.y / height;
    const float bottom = (source.y + source.height) / height;
    const float u0 = flipX ? right : left;
    const float u1 = flipX ? left : right;
    const Vector2 texcoords[4] = {{u0, top}, {u0, bottom}, {u1, bottom}, {u1, top}};
    rl_detail::batchQuad(corners, texcoords, tint, texture.id);
}

}  // extern "C"
