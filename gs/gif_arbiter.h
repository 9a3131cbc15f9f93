#pragma once
// Collects the GIF packets of the three paths during a stretch of guest
// execution and hands them to the GS ordered by path.

#include <cstdint>
#include <functional>
#include <vector>

struct GifPacket {
  uint8_t path = 0;        // 1 VU1 XGKICK, 2 VIF1 DIRECT/DIRECTHL, 3 GIF DMA
  uint8_t directHL = 0;    // a PATH2 packet sent by DIRECTHL
  uint8_t path3Image = 0;  // a PATH3 packet whose first GIFtag carries image data
  std::vector<uint8_t> data;
};

class GifArbiter {
 public:
  using Sink = std::function<void(const uint8_t* data, uint32_t sizeBytes)>;

  // Set by the owner when the GS is wired; packets are refused while empty.
  Sink sink;

  // Queues a copy; packets under 16 bytes are dropped.
  void submit(uint8_t path, const uint8_t* data, uint32_t sizeBytes, bool directHL);
  // Delivers the pending packets to the sink in path order and empties the queue.
  void flush();

  const std::vector<GifPacket>& pending() const { return pending_; }
  size_t pooledBufferCount() const { return pool_.size(); }

  // The "GIFA" record of the pending packets.
  void saveState(std::vector<uint8_t>& out) const;
  // Parses a whole record before replacing the pending packets; false (and
  // nothing changed) on a short or bad record.
  bool loadState(const uint8_t* data, uint64_t size, uint64_t& cursor);

 private:
  std::vector<uint8_t> takeBuffer(uint32_t sizeBytes);

  std::vector<GifPacket> pending_;
  std::vector<std::vector<uint8_t>> pool_;
};
