/*
 * Queues GIF packets from three paths and hands them to the sink in priority order. Submitting
 * copies a packet and marks DIRECTHL and PATH3 image data; flushing ranks the whole queue from
 * those marks, delivers it and pools the emptied buffers for later submits. Saved state holds the
 * packets in submission order, since delivery order is worked out only at the flush.
 */
#include "gs/gif_arbiter.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr uint32_t kRecordMagic = 0x41464947;  // "GIFA"
constexpr uint32_t kRecordVersion = 1;
constexpr uint32_t kMaxRecordPackets = 0x10000;
constexpr size_t kMaxPooledBuffers = 64;
constexpr uint32_t kQuadwordBytes = 16;

bool firstTagCarriesImage(const uint8_t* data) {
  // Only the packet's first tag is examined, so image data behind a leading PACKED tag goes
  // unmarked. The 8 bytes read here are covered by submit's quadword minimum.
  uint64_t tagLow = 0;
  std::memcpy(&tagLow, data, sizeof(tagLow));
  return ((tagLow >> 58) & 3) >= 2;
}

// Delivery rank of each packet. PATH1 goes first, then PATH2, then PATH3,
// except that when DIRECTHL data is pending, PATH3 image data queued in the
// same stretch goes ahead of it: DIRECTHL waits for PATH3 images. Each path
// stays in submission order, so the PATH3 packets that set up an image stay
// ahead of its data, and later PATH2 packets stay behind the DIRECTHL one.
std::vector<int> deliveryRanks(const std::vector<GifPacket>& packets) {
  // The packet count stands for "none found" in both indices.
  size_t firstDirectHL = packets.size();
  size_t lastPath3Image = packets.size();
  for (size_t i = 0; i < packets.size(); ++i) {
    if (packets[i].directHL != 0 && firstDirectHL == packets.size()) {
      firstDirectHL = i;
    }
    if (packets[i].path3Image != 0) {
      lastPath3Image = i;
    }
  }
  const bool imageBeforeDirectHL = firstDirectHL != packets.size() && lastPath3Image != packets.size();
  std::vector<int> ranks(packets.size());
  for (size_t i = 0; i < packets.size(); ++i) {
    const GifPacket& packet = packets[i];
    // PATH2, PATH3 setup, DIRECTHL, PATH3 image, PATH1, PATH3 rank 4, 5, 6, 5, 2, 7: PATH1 leads,
    // setup and image pass the DIRECTHL packet, and the last PATH3 packet stays behind it.
    int rank = packet.path * 2;
    if (imageBeforeDirectHL) {
      if (packet.path == 3 && i <= lastPath3Image) {
        rank = 5;
      } else if (packet.path == 2 && i >= firstDirectHL) {
        rank = 6;
      } else if (packet.path == 3) {
        rank = 7;
      }
    }
    ranks[i] = rank;
  }
  return ranks;
}

void appendU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

uint32_t readU32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

}  // namespace

std::vector<uint8_t> GifArbiter::takeBuffer(uint32_t sizeBytes) {
  if (pool_.empty()) {
    return {};
  }
  // If no pooled buffer is large enough, the last one is taken and grows when the packet is copied
  // in.
  size_t chosen = pool_.size() - 1;
  for (size_t i = pool_.size(); i-- > 0;) {
    if (pool_[i].capacity() >= sizeBytes) {
      chosen = i;
      break;
    }
  }
  std::vector<uint8_t> buffer = std::move(pool_[chosen]);
  // Filling the gap from the back avoids shifting the pool; the test prevents moving a vector onto
  // itself.
  if (chosen != pool_.size() - 1) {
    pool_[chosen] = std::move(pool_.back());
  }
  pool_.pop_back();
  return buffer;
}

void GifArbiter::submit(uint8_t path, const uint8_t* data, uint32_t sizeBytes, bool directHL) {
  if (data == nullptr || sizeBytes < kQuadwordBytes || !sink) {
    return;
  }
  GifPacket packet;
  packet.path = path;
  packet.directHL = (path == 2 && directHL) ? 1 : 0;
  packet.path3Image = (path == 3 && firstTagCarriesImage(data)) ? 1 : 0;
  packet.data = takeBuffer(sizeBytes);
  packet.data.assign(data, data + sizeBytes);
  pending_.push_back(std::move(packet));
}

void GifArbiter::flush() {
  // Packets still queued when the sink is gone are dropped, not held for a later one.
  if (!sink || pending_.empty()) {
    pending_.clear();
    return;
  }
  const std::vector<int> ranks = deliveryRanks(pending_);
  std::vector<size_t> order(pending_.size());
  for (size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  // Stability keeps packets of equal rank in submission order, which the ranks rely on.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ranks[a] < ranks[b]; });
  // The sink may submit again; deliver from a list of our own.
  std::vector<GifPacket> delivering = std::move(pending_);
  // A moved-from vector has no guaranteed contents; packets the sink submits now wait for the next
  // flush.
  pending_.clear();
  for (size_t index : order) {
    GifPacket& packet = delivering[index];
    if (!packet.data.empty()) {
      sink(packet.data.data(), static_cast<uint32_t>(packet.data.size()));
    }
    if (pool_.size() < kMaxPooledBuffers) {
      // Clearing keeps the capacity, which is what takeBuffer searches for.
      packet.data.clear();
      pool_.push_back(std::move(packet.data));
    }
  }
}

void GifArbiter::saveState(std::vector<uint8_t>& out) const {
  appendU32(out, kRecordMagic);
  appendU32(out, kRecordVersion);
  appendU32(out, static_cast<uint32_t>(pending_.size()));
  for (const GifPacket& packet : pending_) {
    out.push_back(packet.path);
    out.push_back(packet.directHL);
    out.push_back(packet.path3Image);
    // Pads the packet header to 8 bytes, with the length at offset 4.
    out.push_back(0);
    appendU32(out, static_cast<uint32_t>(packet.data.size()));
    out.insert(out.end(), packet.data.begin(), packet.data.end());
  }
}

bool GifArbiter::loadState(const uint8_t* data, uint64_t size, uint64_t& cursor) {
  // Testing the cursor first keeps the unsigned subtraction from wrapping.
  if (data == nullptr || cursor > size || size - cursor < 12) {
    return false;
  }
  uint64_t position = cursor;
  const uint32_t magic = readU32(data + position);
  const uint32_t version = readU32(data + position + 4);
  const uint32_t count = readU32(data + position + 8);
  position += 12;
  if (magic != kRecordMagic || version != kRecordVersion || count > kMaxRecordPackets) {
    return false;
  }
  // Parsing into a local list leaves the queue and the cursor untouched when a record is rejected
  // midway.
  std::vector<GifPacket> packets;
  packets.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (size - position < 8) {
      return false;
    }
    const uint8_t* header = data + position;
    const uint32_t length = readU32(header + 4);
    if (header[0] < 1 || header[0] > 3 || size - position - 8 < length) {
      return false;
    }
    GifPacket packet;
    packet.path = header[0];
    packet.directHL = header[1] != 0 ? 1 : 0;
    packet.path3Image = header[2] != 0 ? 1 : 0;
    packet.data.assign(header + 8, header + 8 + length);
    position += 8 + static_cast<uint64_t>(length);
    packets.push_back(std::move(packet));
  }
  pending_ = std::move(packets);
  cursor = position;
  return true;
}
