/*
 * Moves whole reports over one hidraw descriptor. Reads and feature requests run on the calling
 * thread, while write hands a copy of its report to writerLoop and waits for the outcome until its
 * deadline. The two sides share queued_, hasQueued_, busy_, stopping_ and result_ under mutex_,
 * and changed_ announces their changes. One report is in flight at a time.
 */
#include "platform/hidraw_device.h"

#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/platform.h"

namespace platform {

namespace {

// The size field of the feature ioctl holds 14 bits.
constexpr size_t kLargestFeatureReport = (1u << 14) - 1;

HidIoResult failedWith(int error) { return {HidIoStatus::failed, 0, error}; }

}  // namespace

HidrawDevice::HidrawDevice(int descriptor, bool writable, HidDeviceCaps caps)
    : descriptor_(descriptor), writable_(writable), caps_(caps) {}

// The flag ends a writer waiting on changed_, the eventfd one waiting in poll. The join must come
// before the closes, since the writer uses both descriptors until it returns.
HidrawDevice::~HidrawDevice() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (stopSignal_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopSignal_, &one, sizeof(one));
  }
  if (writer_.joinable()) writer_.join();
  if (stopSignal_ >= 0) ::close(stopSignal_);
  ::close(descriptor_);
}

HidIoResult HidrawDevice::read(std::span<uint8_t> buffer) {
  for (;;) {
    const ssize_t count = ::read(descriptor_, buffer.data(), buffer.size());
    if (count >= 0) return {HidIoStatus::done, static_cast<size_t>(count), 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {HidIoStatus::wouldBlock, 0, 0};
    return failedWith(errno);
  }
}

HidIoResult HidrawDevice::write(std::span<const uint8_t> report, int timeoutMs) {
  if (!writable_) return failedWith(EBADF);
  std::unique_lock lock(mutex_);
  // One deadline covers both waits: with 100 ms, 30 spent on an earlier report leave 70 for this
  // one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // A report that timed out earlier may still be on its way.
  if (!changed_.wait_until(lock, deadline, [&] { return !busy_; })) return {HidIoStatus::timedOut, 0, 0};
  // The thread starts with the first write, so a device that is only read never has one.
  if (!writer_.joinable()) {
    stopSignal_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopSignal_ < 0) return failedWith(errno);
    writer_ = std::thread(&HidrawDevice::writerLoop, this);
  }
  queued_.assign(report.begin(), report.end());
  hasQueued_ = true;
  // busy_ lasts until the result is in, whereas hasQueued_ ends as soon as the writer takes the
  // report.
  busy_ = true;
  changed_.notify_all();
  if (!changed_.wait_until(lock, deadline, [&] { return !busy_; })) return {HidIoStatus::timedOut, 0, 0};
  return result_;
}

HidIoResult HidrawDevice::getFeature(std::span<uint8_t> buffer) {
  if (buffer.empty() || buffer.size() > kLargestFeatureReport) return failedWith(EINVAL);
  const int count = ::ioctl(descriptor_, HIDIOCGFEATURE(buffer.size()), buffer.data());
  if (count < 0) return failedWith(errno);
  return {HidIoStatus::done, static_cast<size_t>(count), 0};
}

void HidrawDevice::writerLoop() {
  setCurrentThreadName("HidWriter");
  useCrashStackOnThisThread();
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || hasQueued_; });
    if (stopping_) return;
    const std::vector<uint8_t> report = std::move(queued_);
    hasQueued_ = false;
    // The lock is released during the write so that a caller can time out meanwhile.
    lock.unlock();
    const HidIoResult result = writeWhole(report);
    lock.lock();
    result_ = result;
    busy_ = false;
    changed_.notify_all();
  }
}

HidIoResult HidrawDevice::writeWhole(const std::vector<uint8_t>& report) {
  for (;;) {
    const ssize_t count = ::write(descriptor_, report.data(), report.size());
    if (count == static_cast<ssize_t>(report.size())) return {HidIoStatus::done, report.size(), 0};
    // A report is one unit, so a short write is an error and the rest is not sent after it.
    if (count >= 0) return failedWith(EIO);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return failedWith(errno);
    pollfd waits[2] = {{descriptor_, POLLOUT, 0}, {stopSignal_, POLLIN, 0}};
    // An interrupted poll leaves revents at 0, so the loop just tries the write again.
    if (::poll(waits, 2, -1) < 0 && errno != EINTR) return failedWith(errno);
    if (waits[1].revents != 0) return failedWith(ECANCELED);
  }
}

}  // namespace platform
