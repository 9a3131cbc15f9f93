/*
 * Checks the overlay's geometry and its selection movement as plain numbers, without opening a
 * window. Sizes pass through a chain: the window size gives a scale and a scaled interface size,
 * that gives a panel, and the panel's content height gives the slot rows, the states pane and the
 * picture box. A changed constant early in the chain therefore shows up in several tests.
 */
#include "host/overlay_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The expected numbers can be worked out by hand. At 1920x1200 the scale is 1.5, so the interface
// is 1280x800; twelve rows of 28 make 336 of content and 464 of panel, centred at x = (1280 - 660)
// / 2 = 310 and y = (800 - 464) / 2 = 168. The scale stays at 1 for 1000x500, where the rows
// shrink to 23 instead, and is 2 at 3840x2160, although that is three times 1280x720.
TEST(OverlayLayout, WindowSizesGiveTheScalePanelRowsAndSlotRows) {
  struct Case {
    int windowWidth;
    int windowHeight;
    float scale;
    int width;
    int height;
    int rows;  // of the tab shown
    PanelLayout panel;
    SlotRowLayout slots;
  };
  // Panels of the Display tab (12 rows); slot rows of the States tab (11).
  const std::vector<Case> cases = {
      {1280, 720, 1.0f, 1280, 720, 12, {660, 32, 28, 16, 12, 336, 310, 128, 464, 200}, {56, 61, 33}},
      {1920, 1200, 1.5f, 1280, 800, 12, {660, 32, 28, 16, 12, 336, 310, 168, 464, 240}, {56, 61, 33}},
      {1000, 500, 1.0f, 1000, 500, 12, {660, 32, 23, 14, 12, 276, 170, 48, 404, 120}, {45, 50, 22}},
      {3840, 2160, 2.0f, 1920, 1080, 12, {660, 32, 28, 16, 12, 336, 630, 308, 464, 380}, {56, 61, 33}},
  };
  for (const Case& row : cases) {
    const InterfaceScale view = interfaceScale(row.windowWidth, row.windowHeight);
    SCOPED_TRACE(testing::Message() << row.windowWidth << "x" << row.windowHeight);
    EXPECT_FLOAT_EQ(view.scale, row.scale);
    EXPECT_EQ(view.width, row.width);
    EXPECT_EQ(view.height, row.height);
    const PanelLayout panel = panelLayout(view, false, row.rows);
    const PanelLayout& want = row.panel;
    EXPECT_EQ(panel.width, want.width);
    EXPECT_EQ(panel.headerHeight, want.headerHeight);
    EXPECT_EQ(panel.rowHeight, want.rowHeight);
    EXPECT_EQ(panel.fontSize, want.fontSize);
    EXPECT_EQ(panel.contentHeight, want.contentHeight);
    EXPECT_EQ(panel.x, want.x);
    EXPECT_EQ(panel.y, want.y);
    EXPECT_EQ(panel.height, want.height);
    EXPECT_EQ(panel.firstRowY, want.firstRowY);
    // Slot rows are measured on the States tab, whatever row count the case gives. Eleven rows of
    // 28 make 308, and (308 - 28) / 5 = 56 is the slot height, with a pitch 5 larger.
    const SlotRowLayout slots = slotRowLayout(panelLayout(view, false, kStatesTabRows).contentHeight);
    EXPECT_EQ(slots.height, row.slots.height);
    EXPECT_EQ(slots.pitch, row.slots.pitch);
    EXPECT_EQ(slots.secondLineOffset, row.slots.secondLineOffset);
  }
}

TEST(OverlayLayout, NarrowAndShortInterfacesKeepTheirMinimums) {
  const PanelLayout controls = panelLayout(interfaceScale(560, 400), true, kControlsScreenRows);
  EXPECT_EQ(controls.width, 540);
  EXPECT_EQ(controls.headerHeight, 26);
  EXPECT_EQ(controls.y, 4) << "a panel taller than the window starts at the top";
  EXPECT_EQ(panelLayout(interfaceScale(1280, 720), true, kControlsScreenRows).width, 700);
  const PanelLayout states = panelLayout(interfaceScale(1280, 720), false, kStatesTabRows);
  const StatesPaneLayout pane = statesPaneLayout(states, 720);
  EXPECT_EQ(pane.listWidth, 240);
  EXPECT_EQ(pane.paneWidth, 660 - 240 - 36);
  EXPECT_EQ(pane.buttonY, states.firstRowY + states.contentHeight - 46);
  EXPECT_EQ(statesPaneLayout(panelLayout(interfaceScale(500, 500), false, kStatesTabRows), 500).listWidth, 196);
  // The extra 4 is less than one unit for each of the five rows, so the height stays 38 instead of
  // reaching 39.
  const SlotRowLayout tight = slotRowLayout(38 * 5 + 28 + 4);
  EXPECT_EQ(tight.height, 38) << "rows below 39 keep a fixed pitch";
  EXPECT_EQ(tight.pitch, 43);
}

TEST(OverlayLayout, TheSlotPictureKeepsTheRatioItIsGivenInsideItsRoom) {
  const PanelLayout panel = panelLayout(interfaceScale(1280, 720), false, kStatesTabRows);
  const StatesPaneLayout pane = statesPaneLayout(panel, 720);
  const float maxWidth = static_cast<float>(pane.paneWidth - 20);
  const float maxHeight = static_cast<float>(panel.contentHeight - 118);
  // The room is 364 by 190, a ratio of about 1.92. The first two ratios and 0.5 are therefore
  // limited by height, and 2.0 by width (364 by 182), so both limits get exercised.
  for (const float ratio : {4.0f / 3.0f, 16.0f / 9.0f, 2.0f, 0.5f}) {
    const PictureBox box = thumbnailBox(panel, pane, ratio);
    EXPECT_NEAR(box.width / box.height, ratio, 1e-4f) << ratio;
    EXPECT_TRUE(box.width <= maxWidth + 0.01f && box.height <= maxHeight + 0.01f) << ratio;
    EXPECT_TRUE(box.width >= maxWidth - 0.01f || box.height >= maxHeight - 0.01f) << ratio << ": as large as fits";
    EXPECT_NEAR(box.x + box.width / 2.0f, static_cast<float>(pane.paneX) + static_cast<float>(pane.paneWidth) / 2.0f,
                0.01f)
        << ratio;
  }
}

TEST(OverlayLayout, ControlsSelectionMovesThroughTwoColumnsAndTheButtons) {
  struct Move {
    int32_t from;
    int32_t up;
    int32_t down;
    int32_t across;
  };
  // Entries 0 to 11 form the left column, 12 to 23 the right one, and 24 and 25 are the buttons
  // beneath them. Moving up or down wraps within a column and its button (11, 24, 0), while moving
  // across shifts by 12 or swaps the two buttons.
  for (const Move& move : std::vector<Move>{{11, 10, 24, 23},
                                            {23, 22, 25, 11},
                                            {24, 11, 0, 25},
                                            {25, 23, 12, 24},
                                            {0, 24, 1, 12},
                                            {12, 25, 13, 0},
                                            {5, 4, 6, 17}}) {
    EXPECT_EQ(controlsSelectionUp(move.from), move.up) << move.from;
    EXPECT_EQ(controlsSelectionDown(move.from), move.down) << move.from;
    EXPECT_EQ(controlsSelectionAcross(move.from), move.across) << move.from;
  }
}

}  // namespace
