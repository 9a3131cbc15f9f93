/*
 * Calls the scePad replacements the way a guest program does, with arguments in registers and
 * buffers in emulated RAM, and checks the returned value, the guest bytes and the port state. Most
 * calls need an opened port, and modes, masks and alignment last from one call to the next, so the
 * order inside a test matters. Tables whose rows must not affect each other run scePadInit first,
 * which closes the ports again. The override supplies known input where a report's content counts.
 */
#include "stubs/pad_stubs.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/guest_address_map.h"
#include "common/state_writer.h"
#include "input/input_settings.h"
#include "input/pad_ports.h"
#include "tests/input/pad_test_fixture.h"

namespace {

using Stub = void (*)(uint8_t*, R5900Context*, PS2Runtime*);
using namespace ps2_stubs;

constexpr uint32_t kReport = 0x00100000;
constexpr uint32_t kActuatorBytes = 0x00100100;
// Sixteen bytes before the end of the 32 MB main RAM, so a pad buffer starting here does not fit.
constexpr uint32_t kNearRamEnd = 0x01FFFFF0;
// The same sixteen bytes before the end of the 16 KB scratchpad at 0x70000000.
constexpr uint32_t kNearScratchpadEnd = 0x70003FF0;

class PadStubTest : public PadTest {
 protected:
  // Port and slot are signed so that a row can pass -1, which reaches the stub as 0xFFFFFFFF.
  // Arguments left out are passed as 0.
  int64_t callPad(Stub stub, int32_t port, int32_t slot = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    setArg(0, static_cast<uint32_t>(port));
    setArg(1, static_cast<uint32_t>(slot));
    setArg(2, a2);
    setArg(3, a3);
    call(stub);
    return v0();
  }
  // A failed ASSERT leaves only this helper and not the calling test, and it needs a function that
  // returns void.
  void openPort(int32_t port, uint32_t buffer = 0) { ASSERT_EQ(callPad(scePadPortOpen, port, 0, buffer), 1); }

  // Returns a copy, because reads of both ports use the same guest address and the next one
  // overwrites it.
  std::vector<uint8_t> readReport(int32_t port = 0) {
    EXPECT_EQ(callPad(scePadRead, port, 0, kReport), 1);
    return std::vector<uint8_t>(rdram + kReport, rdram + kReport + kPadReportSize);
  }

  // Shares its guest address with the alignment table, so a test calls scePadSetActAlign first.
  // From then on the port works from its own copy of the alignment.
  int64_t setActuators(std::array<uint8_t, 6> data) {
    putBytes(kActuatorBytes, data.data(), data.size());
    return callPad(scePadSetActDirect, 0, 0, kActuatorBytes);
  }
};

TEST_F(PadStubTest, ReadIsRefusedWithoutAnOpenPortOrAWholeBuffer) {
  struct Case {
    const char* name;
    int32_t port;
    int32_t slot;
    uint32_t address;
    bool openFirst;
    // How many bytes from the address on can be filled and compared without leaving the region: 16
    // for the two addresses near an end.
    size_t bytesInRegion;
  };
  const Case cases[] = {
      {"before the port is opened", 0, 0, kReport, false, 32},
      {"port 2", 2, 0, kReport, true, 32},
      {"port -1", -1, 0, kReport, true, 32},
      {"slot 1", 0, 1, kReport, true, 32},
      {"report past the end of main RAM", 0, 0, kNearRamEnd, true, 16},
      {"report past the end of the scratchpad", 0, 0, kNearScratchpadEnd, true, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Closes the port that an earlier row opened, so the row without an open really meets a closed
    // port.
    scePadInit(rdram, &ctx, runtime.get());
    if (c.openFirst) openPort(0);
    uint8_t* host = resolveGuestPointer(rdram, c.address);
    // The pattern exposes a partial write, for example the first 16 bytes of a report that does
    // not fit.
    std::memset(host, 0xAA, c.bytesInRegion);
    EXPECT_EQ(callPad(scePadRead, c.port, c.slot, c.address), 0);
    EXPECT_EQ(std::vector<uint8_t>(host, host + c.bytesInRegion), std::vector<uint8_t>(c.bytesInRegion, 0xAA));
    // A refused read must not be counted, not even when port 0 itself is open.
    EXPECT_EQ(padPorts()[0].readCount, 0u);
  }
}

TEST_F(PadStubTest, PortOpenZeroesItsWholeBuffer) {
  std::memset(rdram + kReport, 0xAA, 40);
  openPort(0, kReport);
  EXPECT_EQ(std::vector<uint8_t>(rdram + kReport, rdram + kReport + 40),
            [] {
              std::vector<uint8_t> bytes(40, 0);
              // The 8 bytes after the 32-byte buffer keep the pattern, which catches an open that
              // clears too much.
              std::fill(bytes.begin() + 32, bytes.end(), 0xAA);
              return bytes;
            }());
  EXPECT_EQ(padPorts()[0].dmaAddr, kReport);

  std::memset(rdram + kNearRamEnd, 0xAA, 16);
  // The buffer is checked before anything changes: the port stays closed and not even the part
  // that fits is cleared.
  EXPECT_EQ(callPad(scePadPortOpen, 1, 0, kNearRamEnd), 0);
  EXPECT_EQ(padPorts()[1].open, 0);
  EXPECT_EQ(rdram[kNearRamEnd], 0xAA);

  rdram[0] = 0xAA;
  openPort(1, 0);
  EXPECT_EQ(rdram[0], 0xAA) << "no buffer, nothing written";
}

TEST_F(PadStubTest, ModeIdFollowsMainAndPressureModesWithSticksInEveryMode) {
  struct Step {
    const char* name;
    Stub stub;
    uint32_t a2;
    uint8_t modeId;
  };
  // The steps build on one another. Leaving pressure mode goes back to 0x73 and not to 0x41,
  // because the main mode is still analog. The first step has no stub and checks the state right
  // after the open.
  const Step steps[] = {
      {"opened", nullptr, 0, 0x41},
      {"analog", scePadSetMainMode, 1, 0x73},
      {"pressure entered", scePadEnterPressMode, 0, 0x79},
      {"pressure left", scePadExitPressMode, 0, 0x73},
      {"digital", scePadSetMainMode, 0, 0x41},
  };
  setPadOverride(0xFFFF, 0x11, 0x22, 0x33, 0x44);
  openPort(0);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.stub != nullptr) {
      EXPECT_EQ(callPad(step.stub, 0, 0, step.a2), 1);
    }
    const std::vector<uint8_t> report = readReport();
    EXPECT_EQ(report[0], 0x00);
    EXPECT_EQ(report[1], step.modeId);
    // Four different values prove the order: the override takes left then right, the report gives
    // right then left. Digital mode passes the sticks too.
    EXPECT_EQ(std::vector<uint8_t>(report.begin() + 4, report.begin() + 8),
              (std::vector<uint8_t>{0x33, 0x44, 0x11, 0x22}));
  }
}

TEST_F(PadStubTest, EachPressureByteFollowsItsButton) {
  struct Case {
    const char* button;
    int bit;
    size_t byte;
  };
  // The byte order is not the bit order: right is bit 5 but comes first, at byte 8, and L2 is bit
  // 8 but lands at byte 17.
  const Case cases[] = {
      {"right", 5, 8},     {"left", 7, 9},     {"up", 4, 10},     {"down", 6, 11},
      {"triangle", 12, 12}, {"circle", 13, 13}, {"cross", 14, 14}, {"square", 15, 15},
      {"l1", 10, 16},      {"l2", 8, 17},      {"r1", 11, 18},    {"r2", 9, 19},
  };
  openPort(0);
  callPad(scePadSetMainMode, 0, 0, 1);
  callPad(scePadEnterPressMode, 0);
  // Without its mask bit a held button reports no pressure, so the mask is opened for all sixteen
  // bits.
  callPad(scePadSetButtonInfo, 0, 0, 0xFFFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // One clear bit is one held button: right, bit 5, gives 0xFFDF.
    const uint16_t held = static_cast<uint16_t>(~(1u << c.bit));
    setPadOverride(held, 0x80, 0x80, 0x80, 0x80);
    const std::vector<uint8_t> report = readReport();
    // The low byte comes first, so cross, bit 14, shows as 0xFF and then 0xBF.
    EXPECT_EQ(report[2] | report[3] << 8, held);
    for (size_t byte = 8; byte < kPadReportSize; ++byte) {
      EXPECT_EQ(report[byte], byte == c.byte ? 0xFF : 0x00) << "byte " << byte;
    }
  }
}

TEST_F(PadStubTest, PressureNeedsPressureModeAndTheButtonsMaskBit) {
  struct Case {
    const char* name;
    bool pressureMode;
    uint32_t mask;
    std::vector<size_t> pressedBytes;
  };
  const Case cases[] = {
      {"mask 0", true, 0x0000, {}},
      {"pressure mode off", false, 0xFFFF, {}},
      {"cross only", true, 0x4000, {14}},
  };
  // All bits clear means every button is held, so a zero pressure can only be due to the mode or
  // the mask. The override is set once because scePadInit leaves it in place.
  setPadOverride(0x0000, 0x80, 0x80, 0x80, 0x80);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scePadInit(rdram, &ctx, runtime.get());
    openPort(0);
    callPad(scePadSetMainMode, 0, 0, 1);
    if (c.pressureMode) callPad(scePadEnterPressMode, 0);
    callPad(scePadSetButtonInfo, 0, 0, c.mask);
    const std::vector<uint8_t> report = readReport();
    std::vector<uint8_t> expected(12, 0);
    // The expected bytes start at report byte 8, so cross, at byte 14, is entry 6.
    for (size_t byte : c.pressedBytes) expected[byte - 8] = 0xFF;
    EXPECT_EQ(std::vector<uint8_t>(report.begin() + 8, report.begin() + 20), expected);
  }
}

// A command leaves a pending state that a single scePadGetState call uses up: 6 before it, 5 right
// after it, then 6 again. A caller that polls until it reads 6 therefore finishes, and can also
// see that the command was taken.
TEST_F(PadStubTest, GetStateAnswersEachCommandOnceThenStable) {
  struct Case {
    const char* name;
    Stub stub;
    uint32_t a2;
  };
  const Case cases[] = {
      {"scePadSetReqState", scePadSetReqState, 1},     {"scePadSetMainMode", scePadSetMainMode, 1},
      {"scePadSetActAlign", scePadSetActAlign, kActuatorBytes}, {"scePadEnterPressMode", scePadEnterPressMode, 0},
      {"scePadExitPressMode", scePadExitPressMode, 0}, {"scePadSetButtonInfo", scePadSetButtonInfo, 0xFFFF},
  };
  const uint8_t alignment[6] = {0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
  // Only scePadSetActAlign reads these bytes, but they have to be there for it to succeed.
  putBytes(kActuatorBytes, alignment, sizeof alignment);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scePadInit(rdram, &ctx, runtime.get());
    EXPECT_EQ(callPad(scePadGetState, 0), 0) << "closed";
    openPort(0);
    EXPECT_EQ(callPad(scePadGetState, 0), 6);
    EXPECT_EQ(callPad(c.stub, 0, 0, c.a2), 1);
    EXPECT_EQ(callPad(scePadGetState, 0), 5);
    EXPECT_EQ(callPad(scePadGetState, 0), 6);
  }
  EXPECT_EQ(callPad(scePadGetReqState, 0), 0);
  // The state is kept as a flag: 7 goes in and 1 comes back.
  callPad(scePadSetReqState, 0, 0, 7);
  EXPECT_EQ(callPad(scePadGetReqState, 0), 1);
}

TEST_F(PadStubTest, StateTextIsZeroPaddedToThirtyTwoBytes) {
  struct Case {
    uint32_t state;
    std::string text;
  };
  const Case cases[] = {{6, "STABLE"}, {1, "FINDPAD"}, {5, "EXECCMD"}, {0, "DISCONNECTED"}, {7, "UNKNOWN"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::memset(rdram + kReport, 0xAA, 40);
    setArg(0, c.state);
    setArg(1, kReport);
    call(scePadStateIntToStr);
    EXPECT_EQ(v0(), 0);
    // Text, zeros up to byte 32, then the untouched pattern. Old bytes left behind a short name
    // such as STABLE would fail here.
    std::vector<uint8_t> expected(40, 0);
    std::copy(c.text.begin(), c.text.end(), expected.begin());
    std::fill(expected.begin() + 32, expected.end(), 0xAA);
    EXPECT_EQ(std::vector<uint8_t>(rdram + kReport, rdram + kReport + 40), expected);
  }

  // Only 16 bytes are left here. Even a name that would fit is refused, because the full 32 bytes
  // are what gets written.
  std::memset(rdram + kNearRamEnd, 0xAA, 16);
  setArg(1, kNearRamEnd);
  call(scePadStateIntToStr);
  EXPECT_EQ(v0(), -1);
  EXPECT_EQ(rdram[kNearRamEnd], 0xAA);
  // Called directly, since the call helper does not let a test choose the memory pointer.
  scePadStateIntToStr(nullptr, &ctx, runtime.get());
  EXPECT_EQ(v0(), -1);
}

TEST_F(PadStubTest, QueriesOnAnOpenPort) {
  struct Case {
    const char* name;
    Stub stub;
    bool analog;
    uint32_t a2;
    uint32_t a3;
    int64_t expected;
  };
  // As an index, -1 asks for the number of entries instead of one entry.
  const uint32_t minusOne = 0xFFFFFFFF;
  // Term 1 gives the current mode's id, 4 or 7, the high digit of the report's 0x41 and 0x73. Term
  // 3 gives its place in a two-entry table, and term 4 reads that table: entry 0 is 4, entry 1 is
  // 7, and past the end is 0. Actuators work alike: -1 counts 2, and index 2 is answered with 0.
  const Case cases[] = {
      {"mode term 1 digital", scePadInfoMode, false, 1, 0, 4},
      {"mode term 1 analog", scePadInfoMode, true, 1, 0, 7},
      {"mode term 2", scePadInfoMode, false, 2, 0, 7},
      {"mode term 3 digital", scePadInfoMode, false, 3, 0, 0},
      {"mode term 3 analog", scePadInfoMode, true, 3, 0, 1},
      {"mode term 4 offs -1", scePadInfoMode, false, 4, minusOne, 2},
      {"mode term 4 offs 0", scePadInfoMode, false, 4, 0, 4},
      {"mode term 4 offs 1", scePadInfoMode, false, 4, 1, 7},
      {"mode term 4 offs 2", scePadInfoMode, false, 4, 2, 0},
      {"mode term 5", scePadInfoMode, false, 5, 0, 0},
      {"actuator count", scePadInfoAct, false, minusOne, 0, 2},
      {"actuator 0", scePadInfoAct, false, 0, 0, 1},
      {"actuator 1", scePadInfoAct, false, 1, 0, 1},
      {"actuator 2", scePadInfoAct, false, 2, 0, 0},
      {"pressure mode", scePadInfoPressMode, false, 0, 0, 1},
      {"button mask", scePadGetButtonMask, false, 0, 0, 0xFFFF},
      {"dma buffer", scePadGetDmaStr, false, 0, 0, kReport},
      {"module version", scePadGetModVersion, false, 0, 0, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scePadInit(rdram, &ctx, runtime.get());
    openPort(0, kReport);
    callPad(scePadSetMainMode, 0, 0, c.analog ? 1 : 0);
    EXPECT_EQ(callPad(c.stub, 0, 0, c.a2, c.a3), c.expected);
    EXPECT_EQ(v0High(), 0u);
  }
}

// Serialises both ports into one value, so a test can show that a call changed none of the saved
// fields without naming them.
std::vector<uint8_t> savedPorts() {
  std::vector<uint8_t> bytes;
  StateWriter writer(bytes);
  padSaveState(writer);
  return bytes;
}

TEST_F(PadStubTest, RefusedPortsAnswerTheFailureValueAndChangeNothing) {
  struct Case {
    const char* name;
    Stub stub;
    int32_t port;
    int32_t slot;
    uint32_t a2;
    int64_t expected;
  };
  // Only port 0 is open, so port 1 stands for a closed port. The failure value is not 0 for all
  // calls: request state and button info still answer 1, the button mask answers 0xFFFF, and the
  // buffer query hands its own third argument back. Address 0x01FFFFFC leaves 4 bytes of RAM for
  // the 6 that the actuator calls read.
  const Case cases[] = {
      {"state of a closed port", scePadGetState, 1, 0, 0, 0},
      {"mode of a closed port", scePadInfoMode, 1, 0, 1, 0},
      {"actuators of a closed port", scePadInfoAct, 1, 0, 0xFFFFFFFF, 0},
      {"pressure mode of a closed port", scePadInfoPressMode, 1, 0, 0, 0},
      {"main mode of a closed port", scePadSetMainMode, 1, 0, 1, 0},
      {"enter pressure on a closed port", scePadEnterPressMode, 1, 0, 0, 0},
      {"leave pressure on a closed port", scePadExitPressMode, 1, 0, 0, 0},
      {"alignment of a closed port", scePadSetActAlign, 1, 0, kActuatorBytes, 0},
      {"actuators on a closed port", scePadSetActDirect, 1, 0, kActuatorBytes, 0},
      {"request state on a closed port", scePadSetReqState, 1, 0, 1, 1},
      {"button info on a closed port", scePadSetButtonInfo, 1, 0, 0, 1},
      {"alignment past the end of RAM", scePadSetActAlign, 0, 0, 0x01FFFFFC, 0},
      {"actuators past the end of RAM", scePadSetActDirect, 0, 0, 0x01FFFFFC, 0},
      {"open port 2", scePadPortOpen, 2, 0, 0, 0},
      {"open slot 1", scePadPortOpen, 0, 1, 0, 0},
      {"close port 2", scePadPortClose, 2, 0, 0, 0},
      {"request state of port -1", scePadGetReqState, -1, 0, 0, 0},
      {"button mask of port 2", scePadGetButtonMask, 2, 0, 0, 0xFFFF},
      {"dma buffer of port 2", scePadGetDmaStr, 2, 0, 0x12345678, 0x12345678},
  };
  const uint8_t data[6] = {1, 200, 0, 0, 0, 0};
  // Readable bytes at the address make sure that the closed-port rows are refused for the port and
  // not for the pointer.
  putBytes(kActuatorBytes, data, sizeof data);
  openPort(0);
  const std::vector<uint8_t> before = savedPorts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(callPad(c.stub, c.port, c.slot, c.a2), c.expected);
    EXPECT_EQ(savedPorts(), before);
    // The values sent to the motors are not in the saved bytes, so they are checked separately.
    EXPECT_EQ(padPorts()[0].sentLarge | padPorts()[1].sentLarge, 0);
  }
}

TEST_F(PadStubTest, FrameCountCountsUp) {
  // The start value is left open because the fixture does not set the counter back. What counts is
  // that each call adds one.
  const int64_t first = callPad(scePadGetFrameCount, 0);
  EXPECT_EQ(callPad(scePadGetFrameCount, 0), first + 1);
  EXPECT_EQ(callPad(scePadGetFrameCount, 0), first + 2);
}

TEST_F(PadStubTest, ActuatorDataDrivesTheMotorsAndTheSendRecord) {
  struct Step {
    const char* name;
    std::array<uint8_t, 6> data;
    bool rumble;
    uint8_t small;
    uint8_t large;
    uint16_t sentSmall;
    uint16_t sentLarge;
  };
  // The steps run on one port, so each starts from the last one's send record. With rumble off the
  // port still keeps 255 and 200, but zeros are recorded as sent. Once rumble is back on, new data
  // goes out again, 9 * 257 = 2313.
  const Step steps[] = {
      {"small on, large 200", {1, 200}, true, 255, 200, 65535, 51400},
      {"the same again", {1, 200}, true, 255, 200, 65535, 51400},
      {"the same with rumble off", {1, 200}, false, 255, 200, 0, 0},
      {"large 9 with rumble back on", {0, 9}, true, 0, 9, 0, 9 * 257},
      {"both off", {0, 0}, true, 0, 0, 0, 0},
  };
  openPort(0);
  const uint8_t alignment[6] = {0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
  putBytes(kActuatorBytes, alignment, sizeof alignment);
  ASSERT_EQ(callPad(scePadSetActAlign, 0, 0, kActuatorBytes), 1);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    setRumbleEnabled(step.rumble);
    EXPECT_EQ(setActuators(step.data), 1);
    const PadPortState& port = padPorts()[0];
    EXPECT_EQ(port.smallMotor, step.small);
    EXPECT_EQ(port.largeMotor, step.large);
    EXPECT_EQ(port.sentSmall, step.sentSmall);
    EXPECT_EQ(port.sentLarge, step.sentLarge);
    EXPECT_EQ(port.rumbleSent, 1);
  }
}

// Closing splits the state: the analog main mode survives, while pressure mode and the motors are
// cleared. rumbleSent ends at 1, so the zeros beside it stand as values that were sent.
TEST_F(PadStubTest, PortCloseStopsTheMotorsAndKeepsTheMainMode) {
  openPort(0);
  callPad(scePadSetMainMode, 0, 0, 1);
  callPad(scePadEnterPressMode, 0);
  setActuators({1, 200});
  EXPECT_EQ(callPad(scePadPortClose, 0), 1);
  const PadPortState& port = padPorts()[0];
  EXPECT_EQ(port.open, 0);
  EXPECT_EQ(port.analog, 1);
  EXPECT_EQ(port.pressureMode, 0);
  EXPECT_EQ(port.smallMotor | port.largeMotor | port.sentSmall | port.sentLarge, 0);
  EXPECT_EQ(port.rumbleSent, 1);
  EXPECT_EQ(callPad(scePadRead, 0, 0, kReport), 0);
}

TEST_F(PadStubTest, ReportsComeFromTheOverrideOnceSetAndTheDebuggerSeesThem) {
  openPort(0);
  openPort(1);
  // Only port 1 goes analog, which lets the loop below expect analog to equal the port's index.
  callPad(scePadSetMainMode, 1, 0, 1);
  const std::vector<uint8_t> neutral = readReport(0);
  EXPECT_EQ(std::vector<uint8_t>(neutral.begin() + 2, neutral.begin() + 8),
            (std::vector<uint8_t>{0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80}));
  EXPECT_EQ(padPorts()[0].sourceOverride, 0);
  EXPECT_EQ(getPadDebugSnapshot().overrideActive, 0);

  setPadOverride(0xBFFF, 10, 20, 30, 40);
  const std::vector<uint8_t> first = readReport(0);
  const std::vector<uint8_t> second = readReport(1);
  for (const std::vector<uint8_t>* report : {&first, &second}) {
    EXPECT_EQ(std::vector<uint8_t>(report->begin() + 2, report->begin() + 8),
              (std::vector<uint8_t>{0xFF, 0xBF, 30, 40, 10, 20}));
  }

  const PadDebugSnapshot snapshot = getPadDebugSnapshot();
  EXPECT_EQ(snapshot.overrideActive, 1);
  EXPECT_EQ(snapshot.overrideButtons, 0xBFFF);
  EXPECT_EQ(snapshot.overrideLx, 10);
  EXPECT_EQ(snapshot.overrideLy, 20);
  EXPECT_EQ(snapshot.overrideRx, 30);
  EXPECT_EQ(snapshot.overrideRy, 40);
  EXPECT_EQ(snapshot.readLogCount, 0);
  const std::vector<uint8_t>* reports[] = {&first, &second};
  // Port 0 was read twice, once before the override and once after it; port 1 was read once.
  const uint32_t readCounts[] = {2, 1};
  for (int32_t index = 0; index < kPadPortCount; ++index) {
    SCOPED_TRACE(index);
    const PadDebugPort& port = snapshot.ports[index];
    EXPECT_EQ(port.open, 1);
    EXPECT_EQ(port.analog, index);
    EXPECT_EQ(port.sourceOverride, 1);
    EXPECT_EQ(port.lastReadOk, 1);
    EXPECT_EQ(port.buttonsRaw, 0xBFFF);
    EXPECT_EQ(port.readCount, readCounts[index]);
    EXPECT_EQ(port.lastReadAddr, kReport);
    EXPECT_EQ(port.lx, 10);
    EXPECT_EQ(port.ry, 40);
    // The snapshot keeps each port's own last report, although both reads went to the same guest
    // address.
    EXPECT_EQ(std::vector<uint8_t>(port.lastReadBytes.begin(), port.lastReadBytes.end()), *reports[index]);
  }
}

}  // namespace
