/*
 * Finds Sony pads, reads them on one thread and keeps each slot's latest decoded state for callers
 * on other threads. start() launches readerLoop(), which scans for pads, services their outputs,
 * starts reads and then waits for input, a wake or a deadline. Callers touch no device: they copy
 * states under stateMutex_, or leave rumble and light requests under outputMutex_ and wake the
 * loop. runMutex_ guards the run flags and the thread handle. The device records have no lock
 * because the reader thread alone uses them.
 */
#include "input/hid_pad_manager.h"

#include <algorithm>
#include <chrono>

#include "kernel/host_clock.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kSonyVendorId = 0x054C;
constexpr uint16_t kDualShock4WirelessAdapter = 0x0BA0;
constexpr uint16_t kPadReportMinimum = 64;
constexpr int64_t kScanIntervalMs = 1200;
constexpr int64_t kShortestScanWaitMs = 10;
constexpr int64_t kLongestWaitMs = 60000;
constexpr auto kFailedWaitPause = std::chrono::milliseconds(50);
// Reads that complete at once before the loop lets the other pad in.
constexpr int kImmediateReadsPerTurn = 17;
constexpr size_t kSmallestInputBuffer = 64;
constexpr uint32_t kLongestFlashMs = 30000;
constexpr size_t kLongestProductName = 127;

uint8_t padTypeOfProduct(uint16_t productId) {
  switch (productId) {
    case 0x05C4:
    case 0x09CC:
    case kDualShock4WirelessAdapter: return kHidPadTypeDualShock4;
    case 0x0CE6: return kHidPadTypeDualSense;
    case 0x0DF2: return kHidPadTypeDualSenseEdge;
    default: return 0;
  }
}

// The bus the system reports, else what the report length says: 64 bytes
// is a USB pad, more a Bluetooth one. 0: not a pad this reader can decode.
uint8_t padConnection(uint16_t productId, platform::HidBus bus, uint16_t inputReportLength) {
  if (inputReportLength < kPadReportMinimum) return 0;
  // The adapter counts as USB whatever bus or longer length is reported. With an unknown bus, a
  // length of 64 gives USB and 78 gives Bluetooth.
  if (productId == kDualShock4WirelessAdapter || bus == platform::HidBus::usb) return kHidPadConnectionUsb;
  if (bus == platform::HidBus::bluetooth) return kHidPadConnectionBluetooth;
  return inputReportLength == kPadReportMinimum ? kHidPadConnectionUsb : kHidPadConnectionBluetooth;
}

// The default case stands for the Edge, so the type must already be a known one; scan() skips
// products of type 0 before openPad() needs a name.
const char* padTypeName(uint8_t type) {
  switch (type) {
    case kHidPadTypeDualShock4: return "DualShock 4";
    case kHidPadTypeDualSense: return "DualSense";
    default: return "DualSense Edge";
  }
}

// At most kLongestProductName characters, never cutting one in two.
std::string limitCharacters(std::string text) {
  size_t characters = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    // In UTF-8 a byte of the form 10xxxxxx continues a character, so only the others are counted:
    // C3 A9 is one character. The cut falls on the first byte of character 128, which leaves the
    // 127th whole.
    const bool startsCharacter = (static_cast<uint8_t>(text[at]) & 0xC0) != 0x80;
    if (startsCharacter && ++characters > kLongestProductName) {
      text.resize(at);
      break;
    }
  }
  return text;
}

// The product string trimmed, unless it is empty or the generic name both
// pad families share.
std::string padName(uint8_t type, const std::string& productString) {
  std::string name = limitCharacters(productString);
  // For a text of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
  // string is erased and the type's name is used. Trimming after the limit also removes a blank
  // that the cut left at the end.
  name.erase(name.find_last_not_of(" \t\r\n") + 1);
  name.erase(0, name.find_first_not_of(" \t"));
  if (name.empty() || name == "Wireless Controller") return padTypeName(type);
  return name;
}

uint8_t clampChannel(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

HidPadManager& HidPadManager::instance() {
  static HidPadManager manager(platform::systemHid(), steadyNowMs);
  return manager;
}

HidPadManager::HidPadManager(platform::HidSystem& system, int64_t (*clockMs)()) : system_(system), clockMs_(clockMs) {}

// Destroying a std::thread that is still joinable ends the program, so the reader must be joined
// before the members go.
HidPadManager::~HidPadManager() { stop(); }

// Does nothing while the reader runs or when the HID system fails to load. Clearing stopRequested_
// lets the reader start again after stop(). The new thread's first stopRequested() waits for this
// lock, so it sees all the flags set.
void HidPadManager::start() {
  std::lock_guard lock(runMutex_);
  if (running_ || !loadApi()) return;
  stopRequested_ = false;
  running_ = true;
  outputsEnabled_ = true;
  readerThread_ = std::thread(&HidPadManager::readerLoop, this);
}

bool HidPadManager::getState(int slot, HidPadState& state) {
  if (slot < 0 || slot >= kHidPadSlotCount) {
    state = HidPadState{};
    return false;
  }
  std::lock_guard lock(stateMutex_);
  // Copied whole under the lock, so a caller does not get a mix of two reports.
  state = states_[static_cast<size_t>(slot)];
  return state.connected != 0;
}

bool HidPadManager::anyConnected() {
  std::lock_guard lock(stateMutex_);
  return std::any_of(states_.begin(), states_.end(), [](const HidPadState& state) { return state.connected != 0; });
}

void HidPadManager::setRumble(int slot, uint8_t small, uint8_t large) {
  if (slot < 0 || slot >= kHidPadSlotCount) return;
  {
    std::lock_guard lock(outputMutex_);
    HidRumbleRequest& request = rumbleRequests_[static_cast<size_t>(slot)];
    // An unchanged request neither marks the slot nor wakes the reader. A changed one overwrites a
    // request still unsent, so only the latest values go out.
    if (request.small == small && request.large == large) return;
    request.small = small;
    request.large = large;
    request.dirty = true;
    request.stop = small == 0 && large == 0;
  }
  // outputMutex_ is released by now, so it is not held while wake() takes runMutex_.
  wake();
}

void HidPadManager::setLightBar(int r, int g, int b, int durationMs) {
  if (durationMs <= 0) return;
  {
    std::lock_guard lock(runMutex_);
    if (!outputsEnabled_) return;
  }
  if (!anyConnected()) return;
  {
    std::lock_guard lock(outputMutex_);
    lightRequest_.active = true;
    lightRequest_.color = {clampChannel(r), clampChannel(g), clampChannel(b)};
    lightRequest_.startMs = clockMs_();
    // The check for a positive duration must come before this cast, which would turn a negative
    // value into a huge one. A request of 60000 ms is cut to 30000.
    lightRequest_.durationMs = std::min(static_cast<uint32_t>(durationMs), kLongestFlashMs);
    // The new number lets serviceOutputs() tell a repeated flash of the same colour from the one
    // it already sent.
    ++lightRequest_.sequence;
  }
  wake();
}

void HidPadManager::stopOutputs() {
  bool marked = false;
  {
    std::lock_guard lock(outputMutex_);
    for (size_t slot = 0; slot < rumbleRequests_.size(); ++slot) {
      HidRumbleRequest& request = rumbleRequests_[slot];
      const bool wasMoving = request.small != 0 || request.large != 0;
      request.small = request.large = 0;
      // A slot is skipped only if nothing was requested, nothing waits to be sent and the last
      // report sent left the motors off. rumbleActive_ covers motors still running although the
      // request is already zero.
      if (!wasMoving && !request.dirty && !rumbleActive_[slot]) continue;
      request.dirty = request.stop = true;
      marked = true;
    }
  }
  if (marked) wake();
}

void HidPadManager::stop() {
  std::thread reader;
  {
    std::lock_guard lock(runMutex_);
    if (!running_) return;
    running_ = false;
    outputsEnabled_ = false;
    stopRequested_ = true;
    system_.wake();
    // The thread is moved out so that the join happens without runMutex_. The reader takes that
    // mutex in stopRequested(), so joining under it would deadlock.
    reader = std::move(readerThread_);
  }
  reader.join();
}

bool HidPadManager::loadApi() {
  // The outcome is kept, failure included, so the load is tried only once per manager. start()
  // calls this with runMutex_ held.
  if (!apiLoaded_) apiLoaded_ = system_.load();
  return *apiLoaded_;
}

bool HidPadManager::stopRequested() {
  std::lock_guard lock(runMutex_);
  return stopRequested_;
}

void HidPadManager::wake() {
  std::lock_guard lock(runMutex_);
  if (running_) system_.wake();
}

int HidPadManager::openCount() const {
  return static_cast<int>(std::count_if(devices_.begin(), devices_.end(), [](const HidPadDevice& d) { return d.open; }));
}

void HidPadManager::readerLoop() {
  platform::setCurrentThreadName("HidPadReader");
  platform::useCrashStackOnThisThread();
  std::optional<int64_t> lastScanMs;
  while (!stopRequested()) {
    const int64_t now = clockMs_();
    // The empty lastScanMs makes the first pass scan at once. With both slots taken no scan is
    // made.
    if (openCount() < kHidPadSlotCount && (!lastScanMs || now - *lastScanMs >= kScanIntervalMs)) {
      scan();
      lastScanMs = now;
    }
    // Runs after the scan, so a pad just opened gets its first output in the same pass.
    std::optional<int64_t> waitMs = serviceOutputs(now);

    std::array<platform::HidDevice*, kHidPadSlotCount> waited{};
    std::array<int, kHidPadSlotCount> waitedSlot{};
    size_t waitedCount = 0;
    bool readsLeftOver = false;
    for (int slot = 0; slot < kHidPadSlotCount; ++slot) {
      HidPadDevice& device = devices_[static_cast<size_t>(slot)];
      if (!device.open) continue;
      if (!device.readPending && !startRead(slot)) {
        closeDevice(slot, false);
        continue;
      }
      // startRead() succeeded but used up its turn with no read outstanding, so there is nothing
      // to wait on. The wait is cut to 1 ms below and the next pass reads on.
      if (!device.readPending) {
        readsLeftOver = true;
        continue;
      }
      waited[waitedCount] = device.handle.get();
      // The wait list has no gaps, so its index can differ from the slot: with only slot 1 open,
      // bit 0 of ready means slot 1.
      waitedSlot[waitedCount++] = slot;
    }
    if (readsLeftOver) {
      waitMs = 1;
    } else if (openCount() < kHidPadSlotCount) {
      // lastScanMs has a value here, since the first pass starts with no open pad and therefore
      // scans. With a scan at 1000 and now at 1500 the wait is 700 ms, or less if an output is due
      // earlier; an overdue scan still waits 10 ms.
      const int64_t untilScan = std::max(kShortestScanWaitMs, *lastScanMs + kScanIntervalMs - now);
      waitMs = std::min(waitMs.value_or(untilScan), untilScan);
    }
    // -1, no deadline, remains only when both slots are taken and no output is due.
    const int timeout = waitMs ? static_cast<int>(std::clamp<int64_t>(*waitMs, 1, kLongestWaitMs)) : -1;

    uint32_t ready = 0;
    const bool waitedWell = system_.wait({waited.data(), waitedCount}, timeout, ready);
    if (stopRequested()) break;
    if (!waitedWell) {
      // Keeps a wait that fails again and again from spinning the thread.
      std::this_thread::sleep_for(kFailedWaitPause);
      continue;
    }
    for (size_t i = 0; i < waitedCount; ++i) {
      if ((ready & (1u << i)) == 0) continue;
      const int slot = waitedSlot[i];
      // The outstanding read has completed; the flag is cleared and startRead() collects its
      // report and those queued behind it.
      devices_[static_cast<size_t>(slot)].readPending = false;
      if (!startRead(slot)) closeDevice(slot, false);
    }
  }
  // Only this exit asks for a final report. The other closes follow a failed read or write.
  for (int slot = 0; slot < kHidPadSlotCount; ++slot) closeDevice(slot, true);
}

void HidPadManager::scan() {
  for (const platform::HidDeviceInfo& info : system_.enumerate(kSonyVendorId)) {
    // Checked for every entry, because openPad() may have just filled the last slot.
    if (openCount() >= kHidPadSlotCount) return;
    if (padTypeOfProduct(info.productId) == 0) continue;
    const bool alreadyOpen = std::any_of(devices_.begin(), devices_.end(),
                                         [&](const HidPadDevice& d) { return d.open && d.path == info.path; });
    if (!alreadyOpen) openPad(info);
  }
}

void HidPadManager::openPad(const platform::HidDeviceInfo& info) {
  std::unique_ptr<platform::HidDevice> handle = system_.open(info);
  if (!handle) return;
  const platform::HidDeviceCaps& caps = handle->caps();
  // Usage page 1 is the HID generic desktop page, where 4 is a joystick and 5 a game pad. Other
  // interfaces are dropped, and returning releases the handle.
  if (caps.usagePage != 1 || (caps.usage != 4 && caps.usage != 5)) return;
  const uint8_t type = padTypeOfProduct(info.productId);
  const uint8_t connection = padConnection(info.productId, info.bus, caps.inputReportLength);
  if (connection == 0) return;
  if (connection == kHidPadConnectionBluetooth && !readBluetoothFeature(*handle, type, caps.featureReportLength)) {
    return;
  }
  const auto free = std::find_if(devices_.begin(), devices_.end(), [](const HidPadDevice& d) { return !d.open; });
  if (free == devices_.end()) return;
  const int slot = static_cast<int>(free - devices_.begin());
  HidPadDevice& device = *free;
  // A fresh record keeps the previous pad's sequence number, sent motor values and write failures
  // from reaching this one.
  device = HidPadDevice{};
  device.open = true;
  device.writable = handle->writable();
  device.path = info.path;
  device.type = type;
  device.connection = connection;
  device.productId = info.productId;
  device.name = padName(type, info.productString);
  device.inputReportLength = caps.inputReportLength;
  device.outputReportLength = caps.outputReportLength;
  device.inputBuffer.assign(std::max<size_t>(kSmallestInputBuffer, caps.inputReportLength), 0);
  device.needsSetup = device.writable && isDualSensePadType(type);
  // Makes serviceOutputs() send the light bar colour once without a request. A DualSense goes
  // through its setup report first.
  device.forceOutput = device.writable;
  device.handle = std::move(handle);
  {
    std::lock_guard lock(outputMutex_);
    // Drops a rumble request left while the slot was empty, so the new pad does not start moving
    // from it.
    rumbleRequests_[static_cast<size_t>(slot)] = HidRumbleRequest{};
  }
  {
    std::lock_guard lock(stateMutex_);
    HidPadState& state = states_[static_cast<size_t>(slot)];
    state = HidPadState{};
    state.connected = 1;
    state.type = type;
    state.connection = connection;
    state.productId = info.productId;
    state.name = device.name;
  }
  if (!startRead(slot)) closeDevice(slot, false);
}

// A Bluetooth pad sends its full reports only once this feature report was
// read; a pad that is already gone fails it with a disconnect error.
bool HidPadManager::readBluetoothFeature(platform::HidDevice& device, uint8_t type, uint16_t featureReportLength) {
  const bool dualShock4 = type == kHidPadTypeDualShock4;
  const uint8_t reportId = dualShock4 ? 0x02 : 0x05;
  const size_t exactSize = dualShock4 ? 37 : 41;
  auto readFeature = [&](size_t size) {
    std::vector<uint8_t> buffer(size, 0);
    buffer[0] = reportId;
    return device.getFeature(buffer);
  };
  // The first try uses the larger of the reported and the exact size, the second the exact one. A
  // DualSense reporting 64 is asked with 64 and then 41; one reporting 41 or less is asked once.
  const size_t size = std::max<size_t>(featureReportLength, exactSize);
  platform::HidIoResult result = readFeature(size);
  if (result.status == platform::HidIoStatus::done) return true;
  if (size != exactSize) {
    result = readFeature(exactSize);
    if (result.status == platform::HidIoStatus::done) return true;
  }
  // Any error but a disconnect is tolerated and the pad is opened all the same.
  return !platform::isHidDisconnectError(result.error);
}

// False means the slot must be closed. True with readPending set means a read is outstanding; true
// without it means that 17 reads completed at once and more may be queued.
bool HidPadManager::startRead(int slot) {
  HidPadDevice& device = devices_[static_cast<size_t>(slot)];
  if (!device.open || !device.handle || device.inputBuffer.empty()) return false;
  for (int read = 0; read < kImmediateReadsPerTurn; ++read) {
    const platform::HidIoResult result = device.handle->read(device.inputBuffer);
    if (result.status == platform::HidIoStatus::wouldBlock) {
      device.readPending = true;
      return true;
    }
    if (result.status != platform::HidIoStatus::done) return false;
    HidDecodedInput decoded;
    // A report that cannot be decoded is passed over, and the slot keeps its last state.
    if (decodeHidInputReport(device.type, device.connection, device.inputBuffer.data(), result.bytes, decoded)) {
      storeState(slot, decoded);
    }
    device.readPending = false;
  }
  return true;
}

void HidPadManager::storeState(int slot, const HidDecodedInput& decoded) {
  std::lock_guard lock(stateMutex_);
  HidPadState& state = states_[static_cast<size_t>(slot)];
  // Assigns only the decoded base part, so the connection, type and name set by openPad() stay.
  if (state.connected != 0) static_cast<HidDecodedInput&>(state) = decoded;
}

void HidPadManager::closeDevice(int slot, bool sendFinalReport) {
  HidPadDevice& device = devices_[static_cast<size_t>(slot)];
  if (!device.open) return;
  // Must come before the record is reset, which gives up the handle. A pad that was never sent a
  // rumble report gets none here.
  if (sendFinalReport && device.writable && (device.rumbleSent || device.sentSmall != 0 || device.sentLarge != 0)) {
    HidOutputRequest motorsOff;
    motorsOff.playerLights = 0x04;
    sendOutput(device, motorsOff);
  }
  device = HidPadDevice{};
  {
    std::lock_guard lock(outputMutex_);
    rumbleRequests_[static_cast<size_t>(slot)] = HidRumbleRequest{};
    rumbleActive_[static_cast<size_t>(slot)] = false;
  }
  std::lock_guard lock(stateMutex_);
  states_[static_cast<size_t>(slot)] = HidPadState{};
}
