/*
 * Runs the host input capture with the real pad reader on top of scripted HID devices. SetUp()
 * swaps the reader in as the capture's HID source, then each test plugs a pad, polls, and moves
 * the fake clock to see what the capture reports or what reaches the pad.
 */
#include <gtest/gtest.h>

#include "tests/input/hid_pad_fixture.h"
#include "tests/input/host_input_fixture.h"

namespace {

// The host capture with the real reader on scripted devices in place of the
// fake reader.
class HidPadCaptureTest : public HostInputTest {
 protected:
  void SetUp() override {
    HostInputTest::SetUp();
    FakeHidSystem::nowMs = 500000;
    HostInputSources sources = hostInputSources();
    sources.hid = &manager;
    setHostInputSources(sources);
  }

  // Declared before the manager, which works on this system and so has to be destroyed first.
  FakeHidSystem system;
  HidPadManager manager{system, FakeHidSystem::clock};
};

TEST_F(HidPadCaptureTest, TheReadersPadIsControllerZeroAndTheWindowsCopyOfItIsSkipped) {
  auto pad = system.plug(sonyPad(0x0CE6, platform::HidBus::usb, "/dev/hidraw3", "DualSense Wireless Controller"));
  window.gamepads[0].available = true;
  window.gamepads[0].name = "DualSense Wireless Controller";
  pollHostInput();
  system.settle();
  // The 0x80 fill centres the sticks. The triggers in bytes 5 and 6 must go back to 0, or they
  // would read as half pulled, and 0x28 is Cross (0x20) with the hat at rest (8).
  Bytes cross(64, 0x80);
  cross[0] = 0x01;
  cross[5] = cross[6] = 0;
  cross[8] = 0x28;
  cross[9] = cross[10] = 0;
  system.change([&] { pad->input.push_back(cross); });
  system.settle();
  pollHostInput();

  const HostControllerState first = controller(0);
  EXPECT_EQ(first.hidSlot, 0);
  EXPECT_EQ(first.family, kPadFamilyDualSense);
  EXPECT_EQ(first.name, "DualSense Wireless Controller");
  EXPECT_TRUE(isPadButtonPressed(first.buttons, kPadCross));
  EXPECT_EQ(controller(1).connected, 0) << "the window's pad is the same pad";
}

TEST_F(HidPadCaptureTest, SaveStateFlashesLightThePadFor650Ms) {
  auto pad = system.plug(sonyPad(0x0CE6, platform::HidBus::usb, "/dev/hidraw3"));
  pollHostInput();
  system.advance(100);
  const HidLightColor base{0x00, 0x20, 0x70};
  for (const HidLightColor flash : {HidLightColor{224, 32, 32}, HidLightColor{16, 208, 64}, HidLightColor{24, 160, 240}}) {
    const size_t before = system.writes(pad).size();
    const int64_t flashAt = FakeHidSystem::nowMs;
    flashPadLightBar(flash.r, flash.g, flash.b, 650);
    // Runs 350 ms past the flash's end, so the check that the last write came at 650 ms also shows
    // that nothing followed it.
    system.runUntil(flashAt + 1000);
    const std::vector<SentReport> writes = system.writes(pad);
    ASSERT_GT(writes.size(), before + 1);
    // In a DualSense USB report the colour is in bytes 45 to 47.
    auto lightOf = [](const SentReport& sent) { return HidLightColor{sent.bytes[45], sent.bytes[46], sent.bytes[47]}; };
    EXPECT_EQ(writes[before].atMs, flashAt);
    EXPECT_EQ(lightOf(writes[before]), flash);
    EXPECT_EQ(writes.back().atMs, flashAt + 650);
    EXPECT_EQ(lightOf(writes.back()), base);
  }
}

}  // namespace
