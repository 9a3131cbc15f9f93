#pragma once
// The Sony pad reader against scripted HID devices: pads that are plugged
// and unplugged, send reports or read errors, answer or fail feature reads
// and record every report written to them with the time it went out. The
// fake system owns the clock: time moves only while the reader waits, to
// each deadline the reader asked for, so every run takes the same steps.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "input/hid_pad_manager.h"
#include "platform/hid_devices.h"
#include "tests/platform/generous_wait.h"

using Bytes = std::vector<uint8_t>;

struct SentReport {
  int64_t atMs;
  Bytes bytes;
};

struct FakeHidPad {
  platform::HidDeviceInfo info;
  platform::HidDeviceCaps caps;
  bool openable = true;
  bool writable = true;
  bool plugged = true;
  int featureError = 0;    // errno of every feature read; 0 answers them
  int timedOutWrites = 0;  // the next ones time out
  int writeError = 0;      // errno of every write; 0 takes them
  std::deque<std::variant<Bytes, int>> input;  // reports, or an errno a read fails with
  std::vector<SentReport> writes;
  std::vector<Bytes> featureReads;  // the buffers as handed over
  int openHandles = 0;
};

// A pad of the product over the bus with the report lengths such a pad has.
inline FakeHidPad sonyPad(uint16_t productId, platform::HidBus bus, std::string path, std::string productString = "") {
  const bool bluetooth = bus == platform::HidBus::bluetooth;
  const bool dualShock4 = productId == 0x05C4 || productId == 0x09CC || productId == 0x0BA0;
  FakeHidPad pad;
  pad.info = {std::move(path), 0x054C, productId, bus, std::move(productString)};
  pad.caps = {1, 5, static_cast<uint16_t>(bluetooth ? (dualShock4 ? 547 : 78) : 64),
              static_cast<uint16_t>(bluetooth ? 78 : (dualShock4 ? 32 : 48)), 64};
  return pad;
}

class FakeHidSystem final : public platform::HidSystem {
 public:
  static inline std::atomic<int64_t> nowMs{0};
  static int64_t clock() { return nowMs.load(); }

  std::shared_ptr<FakeHidPad> plug(FakeHidPad pad) {
    auto shared = std::make_shared<FakeHidPad>(std::move(pad));
    change([&] { pads_.push_back(shared); });
    return shared;
  }

  // Changes pads under the system's lock, then lets the reader look again.
  template <typename Change>
  void change(Change&& apply) {
    {
      std::lock_guard lock(mutex_);
      apply();
    }
    changed_.notify_all();
  }

  template <typename Look>
  auto inspect(Look&& look) {
    std::lock_guard lock(mutex_);
    return look();
  }

  std::vector<SentReport> writes(const std::shared_ptr<FakeHidPad>& pad) {
    return inspect([&] { return pad->writes; });
  }

  // Until the reader waits with nothing to wake it.
  void settle() {
    std::unique_lock lock(mutex_);
    const bool settled = changed_.wait_for(lock, kGenerousWait, [&] { return inWait_ && !mustWake(); });
    ASSERT_TRUE(settled) << "the reader never came back to its wait";
  }

  // Moves the clock to targetMs, stopping at every deadline the reader set.
  void runUntil(int64_t targetMs) {
    for (;;) {
      settle();
      std::unique_lock lock(mutex_);
      const bool deadlineFirst = deadline_ && *deadline_ <= targetMs;
      nowMs = deadlineFirst ? *deadline_ : std::max<int64_t>(nowMs, targetMs);
      lock.unlock();
      changed_.notify_all();
      if (!deadlineFirst) break;
    }
    settle();
  }

  void advance(int64_t ms) { runUntil(nowMs + ms); }

  bool load() override { return loads; }

  std::vector<platform::HidDeviceInfo> enumerate(uint16_t vendorId) override {
    std::lock_guard lock(mutex_);
    std::vector<platform::HidDeviceInfo> found;
    for (const auto& pad : pads_) {
      if (pad->plugged && pad->info.vendorId == vendorId) found.push_back(pad->info);
    }
    return found;
  }

  std::unique_ptr<platform::HidDevice> open(const platform::HidDeviceInfo& info) override;

  bool wait(std::span<platform::HidDevice* const> devices, int timeoutMs, uint32_t& readyMask) override;

  void wake() override {
    change([&] { woken_ = true; });
  }

  bool loads = true;

 private:
  friend class FakeHidDevice;

  uint32_t readyMask() const {
    uint32_t mask = 0;
    for (size_t i = 0; i < waited_.size(); ++i) {
      if (!waited_[i]->plugged || !waited_[i]->input.empty()) mask |= 1u << i;
    }
    return mask;
  }
  bool mustWake() const { return woken_ || readyMask() != 0 || (deadline_ && nowMs >= *deadline_); }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<FakeHidPad>> pads_;
  std::vector<FakeHidPad*> waited_;
  std::optional<int64_t> deadline_;
  bool inWait_ = false;
  bool woken_ = false;
};

class FakeHidDevice final : public platform::HidDevice {
 public:
  FakeHidDevice(FakeHidSystem& system, std::shared_ptr<FakeHidPad> pad)
      : system_(system), pad_(std::move(pad)), writable_(pad_->writable) {
    ++pad_->openHandles;
  }
  ~FakeHidDevice() override {
    system_.change([&] { --pad_->openHandles; });
  }

  bool writable() const override { return writable_; }
  const platform::HidDeviceCaps& caps() const override { return pad_->caps; }

  platform::HidIoResult read(std::span<uint8_t> buffer) override {
    std::lock_guard lock(system_.mutex_);
    if (!pad_->plugged) return {platform::HidIoStatus::failed, 0, ENODEV};
    if (pad_->input.empty()) return {platform::HidIoStatus::wouldBlock, 0, 0};
    const std::variant<Bytes, int> next = std::move(pad_->input.front());
    pad_->input.pop_front();
    if (const int* error = std::get_if<int>(&next)) return {platform::HidIoStatus::failed, 0, *error};
    const Bytes& report = std::get<Bytes>(next);
    const size_t size = std::min(report.size(), buffer.size());
    std::copy_n(report.begin(), size, buffer.begin());
    return {platform::HidIoStatus::done, size, 0};
  }

  platform::HidIoResult write(std::span<const uint8_t> report, int) override {
    std::lock_guard lock(system_.mutex_);
    if (!pad_->plugged) return {platform::HidIoStatus::failed, 0, ENODEV};
    pad_->writes.push_back({FakeHidSystem::nowMs, Bytes(report.begin(), report.end())});
    if (pad_->timedOutWrites > 0) {
      --pad_->timedOutWrites;
      return {platform::HidIoStatus::timedOut, 0, 0};
    }
    if (pad_->writeError != 0) return {platform::HidIoStatus::failed, 0, pad_->writeError};
    return {platform::HidIoStatus::done, report.size(), 0};
  }

  platform::HidIoResult getFeature(std::span<uint8_t> buffer) override {
    std::lock_guard lock(system_.mutex_);
    pad_->featureReads.emplace_back(buffer.begin(), buffer.end());
    if (pad_->featureError != 0) return {platform::HidIoStatus::failed, 0, pad_->featureError};
    return {platform::HidIoStatus::done, buffer.size(), 0};
  }

  FakeHidPad* pad() const { return pad_.get(); }

 private:
  FakeHidSystem& system_;
  std::shared_ptr<FakeHidPad> pad_;
  const bool writable_;
};

inline std::unique_ptr<platform::HidDevice> FakeHidSystem::open(const platform::HidDeviceInfo& info) {
  std::shared_ptr<FakeHidPad> pad;
  {
    std::lock_guard lock(mutex_);
    for (const auto& candidate : pads_) {
      if (candidate->plugged && candidate->openable && candidate->info.path == info.path) pad = candidate;
    }
  }
  return pad ? std::make_unique<FakeHidDevice>(*this, pad) : nullptr;
}

inline bool FakeHidSystem::wait(std::span<platform::HidDevice* const> devices, int timeoutMs, uint32_t& ready) {
  std::unique_lock lock(mutex_);
  waited_.clear();
  for (platform::HidDevice* device : devices) waited_.push_back(static_cast<FakeHidDevice*>(device)->pad());
  deadline_ = timeoutMs < 0 ? std::nullopt : std::optional<int64_t>(nowMs + timeoutMs);
  inWait_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return mustWake(); });
  inWait_ = false;
  woken_ = false;
  ready = readyMask();
  return true;
}

// One reader on its own fake system, started at a round time.
class HidPadReaderTest : public ::testing::Test {
 protected:
  static constexpr int64_t kStartMs = 100000;

  void SetUp() override { FakeHidSystem::nowMs = kStartMs; }

  void startReader() {
    manager.start();
    system.settle();
  }

  HidPadState state(int slot) {
    HidPadState copy;
    manager.getState(slot, copy);
    return copy;
  }

  FakeHidSystem system;
  HidPadManager manager{system, FakeHidSystem::clock};
};
