/*
 * Appends tags and data to a byte vector through calls that chain, and packs field values into the
 * 64-bit register words that tests send in packets or write directly. After a tag the caller
 * appends the data its NLOOP, NREG and FLG call for; nothing checks the match, so tests can also
 * build packets that are cut short. Several register helpers do not mask their fields, so a value
 * that is too wide spills into the next field.
 */
#pragma once
// Builds GIF packets as the guest lays them out in memory.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

// The defaults describe a single A+D write: one loop of one packed register with descriptor 14.
struct GifTagFields {
  uint32_t nloop = 1;
  bool eop = false;
  bool pre = false;
  uint32_t prim = 0;
  uint32_t flg = 0;
  // Set apart from the length of registers; 0 stands for sixteen descriptors.
  uint32_t nreg = 1;
  // The list refers to its elements without owning them, so hand the fields to tag while they are
  // alive.
  std::initializer_list<uint8_t> registers = {14};
};

class GifPacketBuilder {
 public:
  GifPacketBuilder& tag(const GifTagFields& fields) {
    // NLOOP fills bits 0-14, EOP 15, PRE 46, PRIM 47-57, FLG 58-59 and NREG 60-63. For example,
    // NLOOP 2, PRE, PRIM 6 and NREG 1 give 0x1003400000000002.
    uint64_t low = (fields.nloop & 0x7FFF) | (uint64_t{fields.eop} << 15) | (uint64_t{fields.pre} << 46) |
                   (uint64_t{fields.prim & 0x7FF} << 47) | (uint64_t{fields.flg & 3} << 58) |
                   (uint64_t{fields.nreg & 0xF} << 60);
    uint64_t high = 0;
    unsigned shift = 0;
    // The first descriptor takes the lowest four bits, so {3, 15} gives 0xF3. More than sixteen
    // would shift past the word.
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
    // The copy goes through the offset because resize may move the storage, and it works at
    // unaligned positions after raw.
    std::memcpy(bytes_.data() + at, &value, 8);
    return *this;
  }
  // One A+D quadword: register id, value.
  GifPacketBuilder& ad(uint8_t id, uint64_t value) { return quadword(value, id); }
  // Can leave the packet off a 16-byte boundary, which is how tests make truncated data.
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
  // Z is cut to 24 bits because fog starts at bit 56.
  return (x16 & 0xFFFF) | (uint64_t{y16 & 0xFFFF} << 16) | (uint64_t{z24 & 0xFFFFFF} << 32) | (uint64_t{fog} << 56);
}
// PRIM word: type and the attribute bits IIP..FIX in order.
inline uint64_t primWord(uint32_t type, uint32_t attributeBits = 0) { return (type & 7) | (uint64_t{attributeBits} << 3); }
// These positions count from IIP as bit 0; primWord shifts them by 3, so kTme lands on PRIM bit 4.
inline constexpr uint32_t kTme = 1u << 1;
inline constexpr uint32_t kAbe = 1u << 3;
inline constexpr uint32_t kFst = 1u << 5;
inline constexpr uint32_t kCtxt = 1u << 6;

// Register words of the general-register path.
inline uint64_t frameReg(uint32_t fbp, uint32_t fbw, uint32_t psm) {
  return fbp | (uint64_t{fbw} << 16) | (uint64_t{psm} << 24);
}
inline uint64_t zbufReg(uint32_t zbp, uint32_t psm, bool masked) {
  return zbp | (uint64_t{psm & 0xF} << 24) | (uint64_t{masked ? 1u : 0u} << 32);
}
inline uint64_t scissorReg(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
  return x0 | (uint64_t{x1} << 16) | (uint64_t{y0} << 32) | (uint64_t{y1} << 48);
}
inline uint64_t rgbaq(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  // The upper half is Q, fixed at 1.0f.
  return r | (g << 8) | (b << 16) | (uint64_t{a} << 24) | (uint64_t{0x3F800000} << 32);
}
inline uint64_t tex0Reg(uint32_t tbp0, uint32_t tbw, uint32_t psm, uint32_t tw, uint32_t th, uint32_t tcc, uint32_t tfx) {
  return tbp0 | (uint64_t{tbw} << 14) | (uint64_t{psm} << 20) | (uint64_t{tw} << 26) | (uint64_t{th} << 30) |
         (uint64_t{tcc} << 34) | (uint64_t{tfx} << 35);
}
// The CLUT fields of TEX0: CBP, CPSM, CSM, CSA and CLD.
inline uint64_t tex0Clut(uint32_t cbp, uint32_t cpsm, uint32_t csm, uint32_t csa, uint32_t cld) {
  // These fields start at bit 37, just above TFX, so the result can be ORed with tex0Reg.
  return (uint64_t{cbp} << 37) | (uint64_t{cpsm} << 51) | (uint64_t{csm} << 55) | (uint64_t{csa} << 56) |
         (uint64_t{cld} << 61);
}
inline uint64_t clampReg(uint32_t wms, uint32_t wmt, uint32_t minU, uint32_t maxU, uint32_t minV, uint32_t maxV) {
  return wms | (uint64_t{wmt} << 2) | (uint64_t{minU} << 4) | (uint64_t{maxU} << 14) | (uint64_t{minV} << 24) |
         (uint64_t{maxV} << 34);
}
inline uint64_t stReg(float s, float t) {
  uint32_t sBits = 0;
  uint32_t tBits = 0;
  std::memcpy(&sBits, &s, 4);
  std::memcpy(&tBits, &t, 4);
  return sBits | (uint64_t{tBits} << 32);
}
inline uint64_t uvReg(uint32_t u16, uint32_t v16) { return u16 | (uint64_t{v16} << 16); }
// Bit 16 enables the depth test; the alpha test bits stay 0.
inline uint64_t zTest(uint32_t ztst) { return (uint64_t{1} << 16) | (uint64_t{ztst} << 17); }
inline uint64_t alphaReg(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t fix) {
  return a | (b << 2) | (c << 4) | (d << 6) | (uint64_t{fix} << 32);
}
// Whole pixels to the 12.4 vertex coordinates, with no offset.
inline uint32_t px(double pixels) { return static_cast<uint32_t>(pixels * 16.0); }
