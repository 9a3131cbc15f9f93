#pragma once
// The payload's checksums without waiting for them: the FNV-1a hash, whose
// bytes must be taken one after another, runs on a thread of its own and
// follows the writer as it assembles the payload; the CRC-32 of a large
// chunk is taken in parts on several threads and joined.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

class FollowingHasher {
 public:
  explicit FollowingHasher(const uint8_t* bytes);
  ~FollowingHasher();
  FollowingHasher(const FollowingHasher&) = delete;
  FollowingHasher& operator=(const FollowingHasher&) = delete;

  // The first count bytes are final and may be hashed.
  void publish(size_t count);
  // The hash of the first total bytes, all of them published.
  uint64_t finish(size_t total);

 private:
  void run();

  const uint8_t* bytes_;
  // Bytes published, shifted left once; the low bit says no more will come.
  std::atomic<uint64_t> progress_{0};
  uint64_t hash_ = 0;
  std::thread thread_;
};

uint32_t crc32OfBytes(const uint8_t* bytes, size_t size);
