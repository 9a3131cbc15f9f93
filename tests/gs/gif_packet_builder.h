#pragma once
// Builds GIF packets as the guest lays them out in memory.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

struct GifTagFields {
  uint32_t nloop = 1;
  bool eop = false;
  bool pre = false;
  uint32_t prim = 0;
  uint32_t flg = 0;
  uint32_t nreg = 1;
  std::initializer_list<uint8_t> registers = {14};
};

class GifPacketBuilder {
 public:
  GifPacketBuilder& tag(const GifTagFields& fields) {
    uint64_t low = (fields.nloop & 0x7FFF) | (uint64_t{fields.eop} << 15) | (uint64_t{fields.pre} << 46) |
                   (uint64_t{fields.prim & 0x7FF} << 47) | (uint64_t{fields.flg & 3} << 58) |
                   (uint64_t{fields.nreg & 0xF} << 60);
    uint64_t high = 0;
    unsigned shift = 0;
    for (uint8_t descriptor : fields.registers) {
      high |= uint64_t{descriptor} << shift;
      shift += 4;
    }
    return quadword(low, high);
  }
  GifPacketBuilder& quadword(uint64_t low, uint64_t high) { return word(low).word(high); }
  GifPacketBuilder& word(uint64_t value) {
    const size_t at = bytes_.size();
    bytes_.resize(at + 8);
    std::memcpy(bytes_.data() + at, &value, 8);
    return *this;
  }
  // One A+D quadword: register id, value.
  GifPacketBuilder& ad(uint8_t id, uint64_t value) { return quadword(value, id); }
  GifPacketBuilder& raw(std::initializer_list<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes);
    return *this;
  }

  std::vector<uint8_t>& bytes() { return bytes_; }
  const uint8_t* data() const { return bytes_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};

// XYZ2 / XYZF2 words for the general-register path.
inline uint64_t xyz2(uint32_t x16, uint32_t y16, uint32_t z) {
  return (x16 & 0xFFFF) | (uint64_t{y16 & 0xFFFF} << 16) | (uint64_t{z} << 32);
}
inline uint64_t xyzf2(uint32_t x16, uint32_t y16, uint32_t z24, uint8_t fog) {
  return (x16 & 0xFFFF) | (uint64_t{y16 & 0xFFFF} << 16) | (uint64_t{z24 & 0xFFFFFF} << 32) | (uint64_t{fog} << 56);
}
// PRIM word: type and the attribute bits IIP..FIX in order.
inline uint64_t primWord(uint32_t type, uint32_t attributeBits = 0) { return (type & 7) | (uint64_t{attributeBits} << 3); }
inline constexpr uint32_t kTme = 1u << 1;
inline constexpr uint32_t kAbe = 1u << 3;
inline constexpr uint32_t kFst = 1u << 5;
inline constexpr uint32_t kCtxt = 1u << 6;
