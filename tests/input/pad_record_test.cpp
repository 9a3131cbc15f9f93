/*
 * Checks the binary record that carries both pad ports through a saved state. A test fills the
 * ports with recognisable values, saves them, changes the bytes or resets the ports, then loads
 * and compares a second save with the first. The ports and the frame counter are shared by the
 * whole process, so they are reset around each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "common/state_writer.h"
#include "input/pad_ports.h"

namespace {

class PadRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { resetPads(); }
  void TearDown() override { resetPads(); }
  static void resetPads() {
    std::lock_guard lock(padPortMutex());
    resetPadPorts();
    padFrameCounter().store(0);
  }

  static std::vector<uint8_t> save() {
    std::vector<uint8_t> bytes;
    StateWriter writer(bytes);
    padSaveState(writer);
    return bytes;
  }

  // Every field of both ports away from its reset value, motors running.
  static void fillPorts() {
    // The base differs per port (0x10 and 0x20), so fields swapped between ports or axes would
    // show up in a comparison.
    for (int32_t index = 0; index < kPadPortCount; ++index) {
      PadPortState& port = padPorts()[index];
      const uint8_t base = static_cast<uint8_t>(0x10 * (index + 1));
      port.open = port.analog = port.pressureMode = port.lastReadOk = port.sourceOverride = 1;
      port.buttonMask = 0x1234 + index;
      port.dmaAddr = 0x00200000 + index;
      port.reqState = 1;
      port.pendingState = 5;
      port.readCount = 9 + index;
      port.lastReadAddr = 0x00300000 + index;
      port.buttonsRaw = 0xBFFF;
      port.rx = base + 1;
      port.ry = base + 2;
      port.lx = base + 3;
      port.ly = base + 4;
      port.l2Analog = 7;
      port.triggersValid = 1;
      for (size_t byte = 0; byte < kPadReportSize; ++byte) port.lastReadBytes[byte] = static_cast<uint8_t>(base + byte);
      port.actAlign = {1, 0, 0xFF, 0xFF, 0xFF, 2};
      port.smallMotor = 255;
      port.largeMotor = 200;
      // The sent values are the motor bytes times 257: 255 gives 65535 and 200 gives 51400.
      port.sentSmall = 65535;
      port.sentLarge = 51400;
      port.rumbleSent = 1;
    }
    padFrameCounter().store(77);
  }
};

TEST_F(PadRecordTest, SaveLoadSaveKeepsEverythingButTheMotors) {
  fillPorts();
  const std::vector<uint8_t> first = save();
  ASSERT_EQ(first.size(), kPadRecordSize);
  // Sixteen header bytes: the magic, then little-endian version 1, frame count 77 (0x4D) and port
  // count 2. The literal holds zero bytes, so the compare is by length and not as a string.
  EXPECT_EQ(std::memcmp(first.data(), "PAD1\x01\0\0\0\x4D\0\0\0\x02\0\0\0", 16), 0);

  // Three filler bytes put the record at a nonzero offset, so the load has to start at the cursor
  // and not at the buffer's first byte.
  std::vector<uint8_t> stored = {0xEE, 0xEE, 0xEE};
  stored.insert(stored.end(), first.begin(), first.end());
  stored[3 + 16] = 7;  // an "open" byte other than 0 or 1
  // Clears the filled ports, so the values checked below can only come from the record.
  resetPads();
  size_t cursor = 3;
  ASSERT_TRUE(padLoadState(stored.data(), stored.size(), cursor));
  EXPECT_EQ(cursor, 3 + kPadRecordSize);
  EXPECT_EQ(padFrameCounter().load(), 77u);
  for (const PadPortState& port : padPorts()) {
    EXPECT_EQ(port.open, 1);
    EXPECT_EQ(port.smallMotor | port.largeMotor | port.sentSmall | port.sentLarge | port.rumbleSent, 0);
    // fillPorts set the first three of these, but they come back 0 and the second save still
    // matches, so they are not part of the record.
    EXPECT_EQ(port.l2Analog | port.triggersValid | port.sourceOverride | port.sourceBackend, 0);
  }

  std::vector<uint8_t> expected = first;
  // Port records start at 16 and 88, 72 bytes apart, with the two motor bytes at offset 70. Bytes
  // 86, 87, 158 and 159 are therefore zero in the second save. The open byte stored as 7 must be
  // back to 1 here.
  for (size_t motors : {16 + 70, 88 + 70}) expected[motors] = expected[motors + 1] = 0;
  EXPECT_EQ(save(), expected);
}

TEST_F(PadRecordTest, BadRecordsFailWithThePortsUnchanged) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&, size_t&)> damage;
  };
  // Each row breaks one thing in an otherwise good record. The short one loses its last byte,
  // after port 0's data is complete, so a load that applied ports as it read them would be caught.
  // With the cursor one past the end, an unsigned size minus cursor would wrap to a huge value.
  const Case cases[] = {
      {"wrong magic", [](std::vector<uint8_t>& bytes, size_t&) { bytes[3] = '2'; }},
      {"version 2", [](std::vector<uint8_t>& bytes, size_t&) { bytes[4] = 2; }},
      {"port count 1", [](std::vector<uint8_t>& bytes, size_t&) { bytes[12] = 1; }},
      {"one byte short", [](std::vector<uint8_t>& bytes, size_t&) { bytes.pop_back(); }},
      {"header only", [](std::vector<uint8_t>& bytes, size_t&) { bytes.resize(16); }},
      {"cursor past the end", [](std::vector<uint8_t>& bytes, size_t& cursor) { cursor = bytes.size() + 1; }},
  };
  fillPorts();
  const std::vector<uint8_t> good = save();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    size_t cursor = 0;
    c.damage(bytes, cursor);
    // Taken after the damage, since a row may move the cursor itself.
    const size_t before = cursor;
    EXPECT_FALSE(padLoadState(bytes.data(), bytes.size(), cursor));
    EXPECT_EQ(cursor, before);
    EXPECT_EQ(save(), good);
    // The sent values are not in the record, so comparing saves would miss a change to them.
    EXPECT_EQ(padPorts()[0].sentLarge, 51400) << "the motors keep running";
  }
  size_t cursor = 0;
  EXPECT_FALSE(padLoadState(nullptr, kPadRecordSize, cursor));
}

}  // namespace
