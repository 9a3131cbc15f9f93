/*
 * Hashes a payload on a second thread while the caller is still writing it, and splits the CRC-32
 * of large inputs into four parts. The atomic progress_ carries both the published count and the
 * end mark, on which run stops.
 */
#include "persist/payload_checks.h"

#include <array>
#include <future>

#include "common/crc32.h"
#include "persist/save_state.h"

namespace {

constexpr uint64_t kFinished = 1;
constexpr size_t kParallelCrcSize = 4 << 20;
constexpr size_t kCrcParts = 4;

}  // namespace

FollowingHasher::FollowingHasher(const uint8_t* bytes) : bytes_(bytes), thread_([this] { run(); }) {}

FollowingHasher::~FollowingHasher() {
  // Without a call to finish, as when an exception unwinds the writer, the thread still has to be
  // joined; it stops at the last published count.
  if (thread_.joinable()) finish(progress_.load(std::memory_order_acquire) >> 1);
}

void FollowingHasher::publish(size_t count) {
  // The release pairs with the acquire in run, which makes the bytes visible before their count; 3
  // bytes are stored as 6, and finish(3) stores 7.
  progress_.store(uint64_t{count} << 1, std::memory_order_release);
  progress_.notify_one();
}

uint64_t FollowingHasher::finish(size_t total) {
  progress_.store(uint64_t{total} << 1 | kFinished, std::memory_order_release);
  progress_.notify_one();
  thread_.join();
  return hash_;
}

void FollowingHasher::run() {
  uint64_t hash = fnv1a64(nullptr, 0);
  size_t hashed = 0;
  for (;;) {
    const uint64_t progress = progress_.load(std::memory_order_acquire);
    const size_t ready = static_cast<size_t>(progress >> 1);
    if (ready > hashed) {
      hash = fnv1a64Update(bytes_ + hashed, ready - hashed, hash);
      hashed = ready;
    } else if ((progress & kFinished) != 0) {
      break;
    } else {
      // Returns at once if progress_ has already moved on from the value loaded above, so a
      // publish in between is not missed.
      progress_.wait(progress, std::memory_order_acquire);
    }
  }
  hash_ = hash;
}

uint32_t crc32OfBytes(const uint8_t* bytes, size_t size) {
  if (size < kParallelCrcSize) return crc32Update(bytes, size, 0);
  const size_t part = size / kCrcParts;
  std::array<std::future<uint32_t>, kCrcParts - 1> later;
  for (size_t i = 1; i < kCrcParts; ++i) {
    const size_t begin = i * part;
    // The last part takes the remainder: 4194307 bytes give three parts of 1048576 and one of
    // 1048579.
    const size_t length = i + 1 == kCrcParts ? size - begin : part;
    later[i - 1] = std::async(std::launch::async, [=] { return crc32Update(bytes + begin, length, 0); });
  }
  uint32_t crc = crc32Update(bytes, part, 0);
  for (size_t i = 1; i < kCrcParts; ++i) {
    const size_t length = i + 1 == kCrcParts ? size - i * part : part;
    crc = crc32Combine(crc, later[i - 1].get(), length);
  }
  return crc;
}
