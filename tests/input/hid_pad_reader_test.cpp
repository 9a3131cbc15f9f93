/*
 * Drives the pad reader through plugging, input, rumble, light and shutdown on scripted HID
 * devices, and checks slot states and the exact times of the reports written. The reader works on
 * its own thread while the test owns the clock, so a test changes something, calls settle() or
 * advances time, and only then looks. settle() returns once the reader is back in its wait with
 * nothing pending, which makes the recorded writes complete up to the current time. The tests that
 * build their own system and manager don't reset the clock, which is shared by all fake systems,
 * and so check no absolute times.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "input/pad_ports.h"
#include "tests/input/hid_pad_fixture.h"

namespace {

using platform::HidBus;

constexpr uint16_t kDualShock4 = 0x05C4;
constexpr uint16_t kDualSense = 0x0CE6;

// The default product string is the generic one that the reader replaces with "DualShock 4", so
// tests that need to tell pads apart pass their own.
FakeHidPad dualShock4Usb(std::string path = "/dev/hidraw0", std::string productString = "Wireless Controller") {
  return sonyPad(kDualShock4, HidBus::usb, std::move(path), std::move(productString));
}

// A DualShock 4 report 0x01 with the sticks centred.
Bytes dualShock4Report(uint8_t buttonsA, uint8_t lx = 0x80) {
  Bytes report(64, 0);
  report[0] = 0x01;
  report[1] = lx;
  report[2] = report[3] = report[4] = 0x80;
  // The low four bits are the hat, where 0 means Up and 8 means released. A caller that wants no
  // direction pressed has to pass 8 there, as in 0x28 for Cross alone.
  report[5] = buttonsA;
  return report;
}

// Motors and light of a DualShock 4 USB report, and whether it set the light.
struct DualShock4Output {
  int64_t atMs;
  int small;
  int large;
  bool setsLight;
  HidLightColor light;
};

// Reads the DualShock 4 USB layout only: motors in bytes 4 and 5, colour in 6 to 8. Byte 1 is 0x03
// when the report sets the light and 0x01 when it carries just the motors. Passing 1 for from
// skips the report every writable pad gets on opening.
std::vector<DualShock4Output> dualShock4Outputs(const std::vector<SentReport>& writes, size_t from = 0) {
  std::vector<DualShock4Output> outputs;
  for (size_t i = from; i < writes.size(); ++i) {
    const Bytes& bytes = writes[i].bytes;
    outputs.push_back({writes[i].atMs, bytes[4], bytes[5], bytes[1] == 0x03, {bytes[6], bytes[7], bytes[8]}});
  }
  return outputs;
}

// Button bits are cleared while pressed, so 0xFFFF means that nothing is held, and 0x80 is a
// centred stick.
void expectNeutral(const HidPadState& state) {
  EXPECT_EQ(state.connected, 0);
  EXPECT_EQ(state.type, 0);
  EXPECT_EQ(state.connection, 0);
  EXPECT_EQ(state.productId, 0);
  EXPECT_EQ(state.name, "");
  EXPECT_EQ(state.buttons, 0xFFFF);
  EXPECT_EQ(std::tie(state.lx, state.ly, state.rx, state.ry), std::make_tuple(0x80, 0x80, 0x80, 0x80));
  EXPECT_EQ(std::tie(state.l2, state.r2, state.psButton, state.touchpadButton), std::make_tuple(0, 0, 0, 0));
}

TEST(HidPadOpening, SonyPadsOpenWithTheirTypeConnectionAndNameAndOthersAreSkipped) {
  struct Case {
    const char* name;
    FakeHidPad pad;
    bool opens;
    uint8_t type;
    uint8_t connection;
    const char* padName;
  };
  // Each of these differs from a pad that opens in one property, so a row can fail for one reason
  // only.
  FakeHidPad mouse = dualShock4Usb();
  mouse.caps.usage = 2;
  FakeHidPad shortReports = dualShock4Usb();
  shortReports.caps.inputReportLength = 32;
  FakeHidPad foreign = sonyPad(0x1234, HidBus::usb, "/dev/hidraw0");
  FakeHidPad locked = dualShock4Usb();
  locked.openable = false;
  FakeHidPad readOnly = sonyPad(kDualSense, HidBus::usb, "/dev/hidraw0", "DualSense Wireless Controller");
  readOnly.writable = false;
  const Case cases[] = {
      {"\"Wireless Controller\" keeps the type name", dualShock4Usb(), true, kHidPadTypeDualShock4,
       kHidPadConnectionUsb, "DualShock 4"},
      {"a second-generation DualShock 4 over Bluetooth",
       sonyPad(0x09CC, HidBus::bluetooth, "/dev/hidraw0", "Wireless Controller"), true, kHidPadTypeDualShock4,
       kHidPadConnectionBluetooth, "DualShock 4"},
      {"the wireless adapter is a USB pad", sonyPad(0x0BA0, HidBus::other, "/dev/hidraw0"), true,
       kHidPadTypeDualShock4, kHidPadConnectionUsb, "DualShock 4"},
      {"a product string is trimmed and used",
       sonyPad(kDualSense, HidBus::usb, "/dev/hidraw0", "  DualSense Wireless Controller \r\n"), true,
       kHidPadTypeDualSense, kHidPadConnectionUsb, "DualSense Wireless Controller"},
      {"an empty product string", sonyPad(0x0DF2, HidBus::bluetooth, "/dev/hidraw0"), true,
       kHidPadTypeDualSenseEdge, kHidPadConnectionBluetooth, "DualSense Edge"},
      {"an unknown bus with 64-byte reports is USB", sonyPad(kDualSense, HidBus::other, "/dev/hidraw0"), true,
       kHidPadTypeDualSense, kHidPadConnectionUsb, "DualSense"},
      {"read-only pads still deliver input", readOnly, true, kHidPadTypeDualSense, kHidPadConnectionUsb,
       "DualSense Wireless Controller"},
      {"another interface of the pad", mouse, false, 0, 0, ""},
      {"reports too short for any layout", shortReports, false, 0, 0, ""},
      {"another Sony product", foreign, false, 0, 0, ""},
      {"a pad that opens neither way", locked, false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new system and manager for each row keep the pads of earlier rows out of slot 0. The
    // manager is declared last and so goes away before the system it waits on.
    FakeHidSystem system;
    HidPadManager manager(system, FakeHidSystem::clock);
    auto pad = system.plug(c.pad);
    manager.start();
    system.settle();
    HidPadState state;
    ASSERT_EQ(manager.getState(0, state), c.opens);
    if (!c.opens) {
      expectNeutral(state);
      // The reader may have to open a device before it can turn it down, so a skipped pad must
      // also have had its handle closed.
      EXPECT_EQ(system.inspect([&] { return pad->openHandles; }), 0);
      continue;
    }
    EXPECT_EQ(state.type, c.type);
    EXPECT_EQ(state.connection, c.connection);
    EXPECT_EQ(state.productId, c.pad.info.productId);
    EXPECT_EQ(state.name, c.padName);
    EXPECT_EQ(state.buttons, 0xFFFF) << "neutral until the first report";
  }
}

// The reader asks a Bluetooth pad for a feature report while opening it, and the errno decides:
// EINVAL keeps the pad, while ENODEV, EIO and EPIPE drop it. A DualSense read that fails at the
// declared 64 bytes is tried again with 41. The DualShock 4 row declares 20 bytes, yet its single
// read has 37.
TEST(HidPadOpening, ABluetoothPadWhoseFeatureReadSaysItIsGoneIsSkipped) {
  struct Case {
    const char* name;
    uint16_t productId;
    uint16_t featureReportLength;
    int featureError;
    bool opens;
    std::vector<size_t> readSizes;
  };
  const Case cases[] = {
      {"answered", kDualSense, 64, 0, true, {64}},
      {"failed, but not for a vanished pad", kDualSense, 64, EINVAL, true, {64, 41}},
      {"the pad is gone", kDualSense, 64, ENODEV, false, {64, 41}},
      {"an I/O error", kDualSense, 64, EIO, false, {64, 41}},
      {"a DualShock 4 reads its own report", kDualShock4, 20, EPIPE, false, {37}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHidSystem system;
    HidPadManager manager(system, FakeHidSystem::clock);
    FakeHidPad spec = sonyPad(c.productId, HidBus::bluetooth, "/dev/hidraw0");
    spec.caps.featureReportLength = c.featureReportLength;
    // The fake fails every feature read with this errno, so the second, shorter read fails as
    // well.
    spec.featureError = c.featureError;
    auto pad = system.plug(spec);
    manager.start();
    system.settle();
    EXPECT_EQ(manager.anyConnected(), c.opens);
    const std::vector<Bytes> reads = system.inspect([&] { return pad->featureReads; });
    ASSERT_EQ(reads.size(), c.readSizes.size());
    for (size_t i = 0; i < reads.size(); ++i) {
      EXPECT_EQ(reads[i].size(), c.readSizes[i]);
      // The first byte of the buffer handed over selects the report: 0x02 for a DualShock 4, 0x05
      // for a DualSense.
      EXPECT_EQ(reads[i][0], c.productId == kDualShock4 ? 0x02 : 0x05);
    }
  }
}

TEST_F(HidPadReaderTest, ReportsReachTheSlotAndAReadErrorLeavesItNeutralAndDisconnected) {
  auto pad = system.plug(dualShock4Usb());
  startReader();
  system.change([&] { pad->input.push_back(dualShock4Report(0x28, 0x10)); });
  system.settle();
  HidPadState slot;
  ASSERT_TRUE(manager.getState(0, slot));
  // Cross is bit 0x4000, and 0xFFFF without it is 0xBFFF.
  EXPECT_EQ(slot.buttons, 0xBFFF) << "Cross";
  EXPECT_EQ(slot.lx, 0x10);

  // An int in the input queue makes the next read fail with that errno. The pad stays plugged in,
  // but the clock stands still until the checks are done, so no later search can pick it up again.
  system.change([&] { pad->input.push_back(EIO); });
  system.settle();
  // slot still holds the Cross press from before, so this also shows that a failed getState()
  // overwrites the caller's copy with the neutral state.
  EXPECT_FALSE(manager.getState(0, slot));
  expectNeutral(slot);
  EXPECT_FALSE(manager.anyConnected());
  EXPECT_EQ(system.inspect([&] { return pad->openHandles; }), 0);
}

TEST_F(HidPadReaderTest, OnlySlotsZeroAndOneExist) {
  system.plug(dualShock4Usb());
  startReader();
  for (int slot : {2, -1}) {
    HidPadState other;
    // Set beforehand so that expectNeutral() can tell a state that was reset from one that was
    // left alone.
    other.connected = 1;
    EXPECT_FALSE(manager.getState(slot, other));
    expectNeutral(other);
    manager.setRumble(slot, 255, 255);
  }
  EXPECT_TRUE(manager.anyConnected());
}

TEST_F(HidPadReaderTest, AThirdPadWaitsUntilASlotFreesAndIsFoundWithin1200Ms) {
  auto first = system.plug(dualShock4Usb("/dev/hidraw0", "Pad A"));
  system.plug(dualShock4Usb("/dev/hidraw1", "Pad B"));
  auto third = system.plug(dualShock4Usb("/dev/hidraw2", "Pad C"));
  startReader();
  EXPECT_EQ(state(0).name, "Pad A");
  EXPECT_EQ(state(1).name, "Pad B");
  EXPECT_EQ(system.inspect([&] { return third->openHandles; }), 0) << "never opened";

  system.advance(300);
  // An unplugged pad counts as ready in the fake's wait, which wakes the reader, and its read then
  // fails with ENODEV. The slot is therefore free at 300 ms without any time passing.
  system.change([&] { first->plugged = false; });
  system.settle();
  EXPECT_EQ(state(0).connected, 0);
  // The search for new pads is timed from the start of the reader and not from the slot becoming
  // free: pad C comes in at 1200 ms, which is 900 ms after pad A left. Pad B keeps slot 1
  // throughout.
  system.runUntil(kStartMs + 1199);
  EXPECT_EQ(state(0).connected, 0);
  system.runUntil(kStartMs + 1200);
  EXPECT_EQ(state(0).name, "Pad C");
  EXPECT_EQ(state(1).name, "Pad B");
}

TEST_F(HidPadReaderTest, BluetoothDualSenseReportsStartWithTheSetupAndCountTheirSequence) {
  auto pad = system.plug(sonyPad(kDualSense, HidBus::bluetooth, "/dev/hidraw0"));
  startReader();
  // The second opening report is due 15 ms after the first. Letting it out before the rumble
  // starts keeps the colour and the motor values in separate reports.
  system.advance(15);
  // Sixteen different values, each given the 10 ms that the rate limit asks for, make one report
  // apiece. With the two opening reports that is 18, enough for the four-bit sequence number to
  // wrap.
  for (uint8_t i = 1; i <= 16; ++i) {
    manager.setRumble(0, i, 0);
    system.advance(10);
  }
  const std::vector<SentReport> writes = system.writes(pad);
  ASSERT_EQ(writes.size(), 18u);
  EXPECT_EQ(writes[0].atMs, kStartMs);
  EXPECT_EQ(std::tie(writes[0].bytes[41], writes[0].bytes[44]), std::make_tuple(2, 2)) << "the light-bar setup";
  EXPECT_EQ(writes[1].atMs, kStartMs + 15) << "then the base colour and the player lights";
  EXPECT_EQ(writes[1].bytes[4], 0x14);
  EXPECT_EQ(std::tie(writes[1].bytes[45], writes[1].bytes[46]), std::make_tuple(1, 0x04));
  EXPECT_EQ(std::tie(writes[1].bytes[47], writes[1].bytes[48], writes[1].bytes[49]), std::make_tuple(0, 0x20, 0x70));
  // The sequence number sits in the high half of byte 1: report 15 has 0xF0 and report 16 starts
  // again at 0x00.
  for (size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(writes[i].bytes[1], (i % 16) << 4) << "report " << i;
  EXPECT_EQ(writes[17].bytes[5], 16) << "the last rumble";
}

// Traced from t0: 255 goes out at 0, and 128, set at 3, waits until 10. The stop set at 13 goes
// out at once although only 3 ms have passed. The 60 and 40 set right after it wait until 23, and
// stopOutputs() at 30 again doesn't wait.
TEST_F(HidPadReaderTest, RumbleGoesOutAtMostEveryTenMillisecondsAndAStopAtOnce) {
  auto pad = system.plug(dualShock4Usb());
  startReader();
  system.advance(100);
  const int64_t t0 = FakeHidSystem::nowMs;
  manager.setRumble(0, 255, 255);
  system.advance(3);
  manager.setRumble(0, 128, 128);
  system.runUntil(t0 + 13);
  manager.setRumble(0, 0, 0);
  // Gives the reader time to send the stop. Without this the next setRumble() could replace the
  // zeros before they were written.
  system.settle();
  manager.setRumble(0, 60, 40);
  system.runUntil(t0 + 30);
  manager.stopOutputs();
  system.settle();
  std::vector<std::tuple<int64_t, int, int>> sent;
  for (const DualShock4Output& output : dualShock4Outputs(system.writes(pad), 1)) {
    sent.emplace_back(output.atMs - t0, output.small, output.large);
  }
  EXPECT_EQ(sent, (std::vector<std::tuple<int64_t, int, int>>{
                      {0, 255, 255}, {10, 128, 128}, {13, 0, 0}, {23, 60, 40}, {30, 0, 0}}));
}

TEST_F(HidPadReaderTest, TheRumbleAlreadySentIsNotSentAgain) {
  auto pad = system.plug(dualShock4Usb());
  startReader();
  manager.setRumble(0, 100, 100);
  manager.setRumble(0, 100, 100);
  system.settle();
  ASSERT_EQ(system.writes(pad).size(), 2u) << "the first report and one rumble";

  // Changed and changed back within the rate limit: nothing new to send.
  manager.setRumble(0, 50, 50);
  // The clock hasn't moved since the last rumble went out, so the rate limit holds back the 50 set
  // just before, and this call replaces it. When the 10 ms are over, the wanted value equals the
  // one last sent.
  manager.setRumble(0, 100, 100);
  system.advance(50);
  // The same value once more, this time with the rate limit long over, so that only the comparison
  // with the last sent value can hold it back.
  manager.setRumble(0, 100, 100);
  system.advance(50);
  EXPECT_EQ(system.writes(pad).size(), 2u);
}

// A flash of 1000 ms is held for 55 percent, up to 550 ms, and fades over the remaining 450. The
// fade steps are at least 33 ms apart.
TEST_F(HidPadReaderTest, AFlashHoldsItsColourForMoreThanHalfThenEasesBackToTheBase) {
  auto pad = system.plug(dualShock4Usb());
  startReader();
  system.advance(100);
  const int64_t flashAt = FakeHidSystem::nowMs;
  manager.setLightBar(224, 32, 32, 1000);
  system.runUntil(flashAt + 3000);
  const std::vector<DualShock4Output> outputs = dualShock4Outputs(system.writes(pad), 1);
  // At least the flash, two fade steps and the closing base colour, so the loop below has
  // something to compare.
  ASSERT_GE(outputs.size(), 4u);
  EXPECT_EQ(outputs[0].atMs, flashAt);
  EXPECT_EQ(outputs[0].light, (HidLightColor{224, 32, 32}));
  EXPECT_GT(outputs[1].atMs, flashAt + 550) << "held";
  // The last report is left out because it is tied to the end of the flash and may follow the step
  // before it by less than 33 ms.
  for (size_t i = 1; i + 1 < outputs.size(); ++i) {
    EXPECT_GE(outputs[i].atMs - outputs[i - 1].atMs, 33);
    EXPECT_LT(outputs[i].light.r, outputs[i - 1].light.r) << "eased towards the base";
    EXPECT_GT(outputs[i].light.b, outputs[i - 1].light.b);
  }
  EXPECT_EQ(outputs.back().atMs, flashAt + 1000);
  EXPECT_TRUE(outputs.back().setsLight);
  EXPECT_EQ(outputs.back().light, kDualShock4LightBar);
}

TEST_F(HidPadReaderTest, FlashesLastAtMostThirtySecondsAndNoTimeIsNoFlash) {
  auto pad = system.plug(dualShock4Usb());
  startReader();
  system.advance(100);
  manager.setLightBar(1, 2, 3, 0);
  manager.setLightBar(1, 2, 3, -5);
  system.advance(100);
  // Just the opening report: durations of 0 and below 0 start no flash.
  ASSERT_EQ(system.writes(pad).size(), 1u);

  const int64_t flashAt = FakeHidSystem::nowMs;
  manager.setLightBar(1, 2, 3, 45000);
  // Runs past the 45 seconds asked for, so a flash that wasn't cut to 30 would show up as a later
  // last report.
  system.runUntil(flashAt + 46000);
  const std::vector<DualShock4Output> outputs = dualShock4Outputs(system.writes(pad), 1);
  EXPECT_EQ(outputs.front().light, (HidLightColor{1, 2, 3}));
  EXPECT_EQ(outputs.back().atMs, flashAt + 30000);
  EXPECT_EQ(outputs.back().light, kDualShock4LightBar);
}

TEST_F(HidPadReaderTest, AReadOnlyPadGetsNoReports) {
  FakeHidPad spec = sonyPad(kDualSense, HidBus::usb, "/dev/hidraw0");
  spec.writable = false;
  auto pad = system.plug(spec);
  startReader();
  manager.setRumble(0, 200, 200);
  manager.setLightBar(1, 2, 3, 500);
  system.advance(1000);
  manager.stop();
  // The fake records a write even on a pad that isn't writable, so an empty list means that the
  // reader never tried, not even the motor stop in stop().
  EXPECT_TRUE(system.writes(pad).empty());
}

// Up to three writes are attempted: the opening report and two rumbles. ENODEV closes the pad
// after the first and EINVAL never does. Two timeouts are survived when the third write succeeds,
// and a third in a row closes the pad. The fake records an attempt before it fails it, so the
// counts include failed writes.
TEST(HidPadWrites, WritesThatFailForAGonePadOrTimeOutThreeTimesCloseIt) {
  struct Case {
    const char* name;
    int writeError;
    int timedOutWrites;
    size_t writes;
    bool open;
  };
  const Case cases[] = {
      {"the pad is gone", ENODEV, 0, 1, false},
      {"another error", EINVAL, 0, 3, true},
      {"two writes in a row time out", 0, 2, 3, true},
      {"the third in a row times out", 0, 3, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHidSystem caseSystem;
    HidPadManager reader(caseSystem, FakeHidSystem::clock);
    FakeHidPad spec = dualShock4Usb();
    spec.writeError = c.writeError;
    spec.timedOutWrites = c.timedOutWrites;
    auto pad = caseSystem.plug(spec);
    reader.start();
    caseSystem.settle();
    // The two values differ because a repeated one would not be sent. Only 20 ms pass in total,
    // too little for the reader to search again and reopen a pad it has closed.
    for (uint8_t motor : {10, 20}) {
      reader.setRumble(0, motor, motor);
      caseSystem.advance(10);
    }
    EXPECT_EQ(caseSystem.writes(pad).size(), c.writes);
    EXPECT_EQ(reader.anyConnected(), c.open);
  }
}

TEST_F(HidPadReaderTest, StoppingSendsMotorsOffToPadsThatRumbledAndClosesEveryPad) {
  auto rumbled = system.plug(dualShock4Usb("/dev/hidraw0"));
  auto quiet = system.plug(dualShock4Usb("/dev/hidraw1"));
  startReader();
  manager.setRumble(0, 200, 100);
  system.settle();
  ASSERT_EQ(system.writes(rumbled).size(), 2u);
  // After this the reader no longer waits, so settle() must not be called again. The checks below
  // rely on stop() returning only when the last reports are out and the pads are closed.
  manager.stop();

  const std::vector<DualShock4Output> outputs = dualShock4Outputs(system.writes(rumbled));
  ASSERT_EQ(outputs.size(), 3u);
  EXPECT_EQ(std::tie(outputs[2].small, outputs[2].large), std::make_tuple(0, 0));
  // The closing report carries the motors alone and leaves the light as it is.
  EXPECT_FALSE(outputs[2].setsLight);
  EXPECT_EQ(system.writes(quiet).size(), 1u) << "only its first report";
  EXPECT_EQ(system.inspect([&] { return rumbled->openHandles + quiet->openHandles; }), 0);
  EXPECT_FALSE(manager.anyConnected());
}

}  // namespace
