/*
 * Keeps one timed message and draws it, along with a pause or speed badge, as boxes sized from the
 * measured text. The caller passes the time in nanoseconds to both the storing and the drawing
 * call, so expiry is a plain comparison and no step is needed to clear an old message. The message
 * box starts at the left edge, while the badge is anchored to the right one.
 */
#include "host/osd_message.h"

#include "rl/raylib.h"

namespace {

struct BadgeColours {
  Color outline;
  Color text;
};

// The box always ends 12 units short of the right edge, and longer text grows it leftwards. With
// text 60 wide on a 640 interface the box runs from 548 to 628 and the text starts at 558, 10
// units inside.
void drawBadge(int interfaceWidth, const std::string& text, const BadgeColours& colours) {
  const int width = MeasureText(text.c_str(), 16);
  const Rectangle box{static_cast<float>(interfaceWidth - width - 32), 14.0f, static_cast<float>(width + 20), 28.0f};
  DrawRectangleRec(box, Color{12, 26, 38, 215});
  DrawRectangleLinesEx(box, 1.5f, colours.outline);
  DrawText(text.c_str(), interfaceWidth - width - 22, 20, 16, colours.text);
}

}  // namespace

void showOsdMessage(OsdMessage& message, std::string_view text, bool ok, int64_t nowNs) {
  message.text = text;
  message.ok = ok ? 1 : 0;
  message.expiryNs = nowNs + kOsdMessageLifetimeNs;
}

bool isOsdMessageShown(const OsdMessage& message, int64_t nowNs) {
  // The end is exclusive: a message stored at 1.0 s is gone at exactly 3.5 s. Both times must come
  // from the same clock.
  return !message.text.empty() && nowNs < message.expiryNs;
}

void drawOsdMessage(const OsdMessage& message, int64_t nowNs) {
  if (!isOsdMessageShown(message, nowNs)) return;
  const bool ok = message.ok != 0;
  const int width = MeasureText(message.text.c_str(), 17);
  const Rectangle box{14.0f, 14.0f, static_cast<float>(width + 24), 34.0f};
  DrawRectangleRec(box, Color{10, 24, 34, 220});
  DrawRectangleLinesEx(box, 1.5f, ok ? Color{70, 215, 230, 220} : Color{235, 110, 95, 230});
  DrawText(message.text.c_str(), 26, 22, 17, ok ? Color{205, 250, 255, 255} : Color{255, 205, 195, 255});
}

void drawStateBadge(int interfaceWidth, bool paused, bool fastForward, int32_t fastForwardSpeed) {
  // Pause wins when both flags are set, so at most one badge is drawn.
  if (paused) {
    drawBadge(interfaceWidth, "PAUSED", {Color{240, 195, 80, 225}, Color{255, 230, 150, 255}});
  } else if (fastForward) {
    drawBadge(interfaceWidth, "FF " + std::to_string(fastForwardSpeed) + "x",
              {Color{90, 235, 215, 225}, Color{165, 255, 235, 255}});
  }
}
