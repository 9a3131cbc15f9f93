/*
 * Checks the report descriptor parser, the sorting of error numbers and the hidraw device without
 * any real pad. The parser gets byte arrays and its result is compared field by field. For the
 * device tests the fixture makes a socket pair, gives one end to a HidrawDevice and keeps the
 * other as the pad, so reads, a full queue and waits go through real descriptors.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hid_devices.h"
#include "platform/hidraw_device.h"

namespace {

using platform::HidDeviceCaps;
using platform::HidIoStatus;
using Bytes = std::vector<uint8_t>;

// A pad-like application collection: input report 1 of 63 bytes, output
// report 5 of 31 and feature report 2 of 36.
const Bytes kGamepadDescriptor = {
    0x05, 0x01, 0x09, 0x05, 0xA1, 0x01,        // Generic Desktop, Game Pad, Collection (Application)
    0x85, 0x01, 0x09, 0x30, 0x75, 0x08, 0x95, 0x3F, 0x81, 0x02,  // report 1: 63 input bytes
    0x85, 0x05, 0x95, 0x1F, 0x91, 0x02,                          // report 5: 31 output bytes
    0x85, 0x02, 0x95, 0x24, 0xB1, 0x02,                          // report 2: 36 feature bytes
    0xC0};

// The lengths count one byte for the report id, even where the descriptor has none: 63 input bytes
// give 64. In the row with two inputs, 4 fields of 8 bits and 3 of 1 bit make 35 bits, rounded up
// to 5 bytes, plus one is 6. In the push and pop row the size goes back from 16 to 8 bits, so two
// fields give 3 and not 5.
TEST(HidReportDescriptor, GivesTheTopCollectionAndTheLongestReportOfEachKind) {
  struct Case {
    const char* name;
    Bytes descriptor;
    HidDeviceCaps expected;
  };
  // 21 bytes end just after 0x91, the output item, whose data byte is missing. The input report
  // before it still counts; output and feature stay 0.
  Bytes truncated(kGamepadDescriptor.begin(), kGamepadDescriptor.begin() + 21);
  const Case cases[] = {
      {"a game pad with report ids", kGamepadDescriptor, {1, 5, 64, 32, 37}},
      {"a truncated item ends the walk", truncated, {1, 5, 64, 0, 0}},
      {"a four-byte usage with its own page, no report ids, two inputs added up",
       {0x0B, 0x04, 0x00, 0x01, 0x00, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02, 0x75, 0x01, 0x95, 0x03, 0x81,
        0x02, 0xC0},
       {1, 4, 6, 0, 0}},
      {"push and pop restore the report size",
       {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x75, 0x08, 0xA4, 0x75, 0x10, 0xB4, 0x95, 0x02, 0x81, 0x02, 0xC0},
       {1, 4, 3, 0, 0}},
      {"a long item is stepped over",
       {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0},
       {0x0C, 1, 2, 0, 0}},
      {"nothing", {}, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HidDeviceCaps caps = platform::parseHidReportDescriptor(c.descriptor);
    EXPECT_EQ(caps.usagePage, c.expected.usagePage);
    EXPECT_EQ(caps.usage, c.expected.usage);
    EXPECT_EQ(caps.inputReportLength, c.expected.inputReportLength);
    EXPECT_EQ(caps.outputReportLength, c.expected.outputReportLength);
    EXPECT_EQ(caps.featureReportLength, c.expected.featureReportLength);
  }
}

TEST(HidDisconnectError, CoversTheErrorsOfAVanishedDeviceOnly) {
  for (int error : {ENODEV, ENXIO, EIO, EPIPE, ESHUTDOWN, ENOENT, EBADF, ECONNRESET}) {
    EXPECT_TRUE(platform::isHidDisconnectError(error)) << error;
  }
  // These can pass or come from the call itself, so they must not make a device that is still
  // there look gone.
  for (int error : {0, EAGAIN, EINTR, EINVAL, ENOMEM, ETIMEDOUT}) {
    EXPECT_FALSE(platform::isHidDisconnectError(error)) << error;
  }
}

// A hidraw device over one end of a packet socket pair: the other end plays
// the pad.
class HidrawDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int ends[2];
    // SOCK_SEQPACKET keeps message borders, so one read gives one report, as with hidraw. Both
    // ends are non-blocking, which also lets the tests drain the pad's end without hanging.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
    device = std::make_unique<platform::HidrawDevice>(ends[0], true, HidDeviceCaps{1, 5, 64, 32, 37});
    pad = ends[1];
  }
  void TearDown() override {
    device.reset();
    ::close(pad);
  }

  std::unique_ptr<platform::HidrawDevice> device;
  int pad = -1;
};

TEST_F(HidrawDeviceTest, ReadsWholeReportsWithoutWaiting) {
  Bytes buffer(64);
  EXPECT_EQ(device->read(buffer).status, HidIoStatus::wouldBlock);
  const Bytes report = {0x01, 0x80, 0x7F};
  ASSERT_EQ(::write(pad, report.data(), report.size()), 3);
  const platform::HidIoResult result = device->read(buffer);
  EXPECT_EQ(result.status, HidIoStatus::done);
  ASSERT_EQ(result.bytes, 3u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), report);
  // The one read took the whole report; nothing of it is left for a second.
  EXPECT_EQ(device->read(buffer).status, HidIoStatus::wouldBlock);
}

TEST_F(HidrawDeviceTest, AWriteThatFindsNoRoomTimesOutAndGoesOutOnceThereIsRoom) {
  const Bytes report(32, 0x05);
  // Writes that must go out get a limit a loaded machine cannot reach; only those that cannot go out time out.
  ASSERT_EQ(device->write(report, 5000).status, HidIoStatus::done);
  Bytes received(512);
  ASSERT_EQ(::read(pad, received.data(), received.size()), 32);

  // Fill the socket until it refuses more.
  const Bytes filler(512, 0xFF);
  // Sends through the device's own descriptor, since it is that end's queue that must be full.
  // MSG_DONTWAIT turns a full queue into an error, which ends the loop.
  while (::send(device->descriptor(), filler.data(), filler.size(), MSG_DONTWAIT) > 0) {
  }
  EXPECT_EQ(device->write(report, 30).status, HidIoStatus::timedOut);
  EXPECT_EQ(device->write(report, 30).status, HidIoStatus::timedOut) << "the first is still on its way";
  // Takes out the fillers, each 512 bytes. A shorter report or an empty queue, where read gives
  // -1, ends the loop.
  while (::read(pad, received.data(), received.size()) == 512) {
  }
  EXPECT_EQ(device->write(report, 5000).status, HidIoStatus::done);
}

TEST_F(HidrawDeviceTest, TheSystemWaitEndsOnAReportOrAWakeAndTimesOutOtherwise) {
  platform::HidSystem& system = platform::systemHid();
  ASSERT_TRUE(system.load());
  platform::HidDevice* devices[] = {device.get()};
  // A value no wait here should give, so that a wait that leaves it untouched is noticed.
  uint32_t ready = 99;
  // Running out of time is no failure: wait still returns true, with nothing ready.
  ASSERT_TRUE(system.wait(devices, 1, ready));
  EXPECT_EQ(ready, 0u);

  system.wake();
  // The wake came before this wait and must be remembered, for with -1 no time limit would end it.
  // A wake does not count as a ready device.
  ASSERT_TRUE(system.wait(devices, -1, ready));
  EXPECT_EQ(ready, 0u);

  const uint8_t report[] = {0x01, 0x80};
  ASSERT_EQ(::write(pad, report, sizeof(report)), 2);
  ASSERT_TRUE(system.wait(devices, -1, ready));
  EXPECT_EQ(ready, 1u);
}

}  // namespace
