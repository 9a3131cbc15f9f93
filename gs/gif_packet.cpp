/*
 * Splits a GIF packet in host memory into tags and turns each payload into register writes,
 * vertices or transfer bytes for the backend. processGifPacket holds the state mutex and first
 * offers the packet to the one-step image upload; if that declines, it walks tag by tag, each
 * handler returning the position of the next tag. PACKED payloads are sorted by descriptor shape
 * and go either through a loop that kicks each vertex or through a batch that gives the backend
 * one triangle list. Both work on regs_, so the order of writes in a packet decides which
 * attributes a vertex gets.
 */
#include <algorithm>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "common/env_flags.h"
#include "gs/gs.h"
#include "gs/gs_fields.h"

// The values matter: processTriangleList uses form - 1 as an index into three vertex vectors, so
// the colour forms must stay at 1 to 3.
enum class GS::PackedForm : uint8_t {
  Registers,  // no vertex shape: every quadword by its descriptor
  FogStColourVertex,
  StColourVertex,
  ColourVertex,
  UvVertex,
};

namespace {

constexpr uint32_t kQuadwordBytes = 16;
constexpr uint8_t kFlagPacked = 0;
constexpr uint8_t kFlagRegList = 1;
constexpr uint8_t kDescriptorAd = 14;
constexpr uint8_t kDescriptorFog = 10;
constexpr uint8_t kDescriptorSt = 2;
constexpr uint8_t kDescriptorRgbaq = 1;
constexpr uint8_t kDescriptorUv = 3;
constexpr uint8_t kDescriptorXyzf2 = 4;
constexpr uint8_t kDescriptorXyz2 = 5;

// The packet pointer may have any alignment, so the bytes are copied instead of being read through
// a cast pointer.
uint64_t readU64(const uint8_t* bytes) {
  uint64_t value = 0;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

struct GifTag {
  uint32_t nloop = 0;
  bool pre = false;
  uint64_t prim = 0;
  uint8_t flg = 0;
  uint32_t nreg = 16;
  uint64_t registers = 0;

  // Wraps at nreg, so a running quadword or word number can be passed: with nreg 3, index 7 picks
  // descriptor 1, which is bits 4 to 7.
  uint8_t descriptor(uint64_t index) const { return static_cast<uint8_t>(gsField(registers, 4 * (index % nreg), 4)); }
  bool endsInVertex() const {
    const uint8_t last = descriptor(nreg - 1);
    return last == kDescriptorXyzf2 || last == kDescriptorXyz2;
  }
};

GifTag decodeTag(uint64_t low, uint64_t high) {
  GifTag tag;
  tag.nloop = static_cast<uint32_t>(gsField(low, 0, 15));
  tag.pre = gsField(low, 46, 1) != 0;
  tag.prim = gsField(low, 47, 11);
  tag.flg = static_cast<uint8_t>(gsField(low, 58, 2));
  const uint32_t nreg = static_cast<uint32_t>(gsField(low, 60, 4));
  // A count field of 0 means 16 registers; this also keeps the modulo in descriptor() from
  // dividing by zero.
  tag.nreg = nreg == 0 ? 16 : nreg;
  tag.registers = high;
  return tag;
}

GifTag decodeTagAt(const uint8_t* bytes) { return decodeTag(readU64(bytes), readU64(bytes + 8)); }

// Matches the complete list: the leading descriptors in order, then one XYZF2 or XYZ2. For ST and
// RGBAQ nreg must be 3, so a tag that packs two such groups into nreg 6 takes the register form.
bool descriptorsAre(const GifTag& tag, std::initializer_list<uint8_t> leading) {
  if (tag.nreg != leading.size() + 1 || !tag.endsInVertex()) {
    return false;
  }
  uint32_t index = 0;
  for (uint8_t descriptor : leading) {
    if (tag.descriptor(index++) != descriptor) {
      return false;
    }
  }
  return true;
}

bool profilingEnabled() {
  static const bool enabled = isProfilingEnabled();
  return enabled;
}

// Adds the packet's time to the GIF profile counters when profiling.
class GifProfileScope {
 public:
  GifProfileScope() : active_(profilingEnabled()) {
    if (active_) {
      start_ = std::chrono::steady_clock::now();
    }
  }
  ~GifProfileScope() {
    if (!active_) {
      return;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    // The division truncates per packet: one that takes 900 ns adds 0 microseconds but still
    // counts as a packet.
    const auto micros = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000;
    GSGifProfile& profile = gsGifProfile();
    profile.microseconds.fetch_add(static_cast<uint64_t>(micros), std::memory_order_relaxed);
    profile.packets.fetch_add(1, std::memory_order_relaxed);
  }
  GifProfileScope(const GifProfileScope&) = delete;
  GifProfileScope& operator=(const GifProfileScope&) = delete;

 private:
  bool active_;
  std::chrono::steady_clock::time_point start_;
};

// One vector per vertex form, kept across packets so the path stops allocating.
thread_local std::vector<GSVertex> triangleListVertices[3];

}  // namespace

GSGifProfile& gsGifProfile() {
  static GSGifProfile profile;
  return profile;
}

void GS::processGifPacket(const uint8_t* data, uint32_t sizeBytes) {
  // Declared before the lock, so the time includes waiting for the mutex, and packets refused
  // below are counted as well.
  GifProfileScope profile;
  std::lock_guard lock(stateMutex_);
  if (data == nullptr || sizeBytes < kQuadwordBytes || !backend_) {
    return;
  }
  if (tryFastImageUpload(data, sizeBytes)) {
    return;
  }
  uint64_t position = 0;
  // Every tag moves position on by at least its own 16 bytes, so the loop ends even when nloop is
  // 0. A tail shorter than a quadword is ignored.
  while (position + kQuadwordBytes <= sizeBytes) {
    position = processTag(data, sizeBytes, position);
  }
}

// Returns the position of the next tag, or sizeBytes when the packet ends.
uint64_t GS::processTag(const uint8_t* data, uint32_t sizeBytes, uint64_t position) {
  const uint64_t tagLow = readU64(data + position);
  const uint64_t tagHigh = readU64(data + position + 8);
  position += kQuadwordBytes;
  // Q starts at 1.0 for each tag, so a value left by an earlier tag does not carry over.
  regs_.q = 1.0f;
  const GifTag tag = decodeTag(tagLow, tagHigh);
  if (!historyPaused_) {
    recordGifTagHistory(sizeBytes, tag.nloop, tag.flg, tag.nreg);
  }
  // PRIM has to be written before the payload, because the vertices below are drawn with it and
  // triangleListAllowed reads the active type.
  if (tag.pre) {
    writeRegister(0x00, tag.prim);
  }
  const uint64_t remaining = sizeBytes - position;
  if (tag.flg == kFlagPacked) {
    return processPackedTag(data, sizeBytes, position, tagLow, tagHigh);
  }
  if (tag.flg == kFlagRegList) {
    // Two registers share a quadword in this format, so the count is in 8-byte words. With nreg 3
    // and nloop 1 the data takes 24 bytes and the position moves on by 32.
    const uint64_t words = static_cast<uint64_t>(tag.nreg) * tag.nloop;
    const uint64_t available = remaining / 8;
    for (uint64_t i = 0; i < words && i < available; ++i) {
      writeRegister(tag.descriptor(i), readU64(data + position + i * 8));
    }
    if (available < words) {
      return sizeBytes;
    }
    // REGLIST data is padded to whole quadwords.
    return position + words * 8 + (words % 2) * 8;
  }
  // Formats 2 and 3 both arrive here. The length is cut to what the packet still holds, so the
  // backend is not given bytes past its end.
  const uint64_t imageBytes = std::min<uint64_t>(static_cast<uint64_t>(tag.nloop) * kQuadwordBytes, remaining);
  if (imageBytes > 0 && backend_) {
    backend_->writeTransfer(data + position, static_cast<uint32_t>(imageBytes));
  }
  return position + imageBytes;
}

uint64_t GS::processPackedTag(const uint8_t* data, uint32_t sizeBytes, uint64_t position, uint64_t tagLow,
                              uint64_t tagHigh) {
  const GifTag tag = decodeTag(tagLow, tagHigh);
  const uint64_t quadwords = static_cast<uint64_t>(tag.nreg) * tag.nloop;
  const uint64_t available = (sizeBytes - position) / kQuadwordBytes;
  const uint8_t* payload = data + position;
  // A cut-off payload skips the vertex forms: the whole quadwords that did arrive are written one
  // by one, and the packet ends there.
  if (available < quadwords) {
    for (uint64_t i = 0; i < available; ++i) {
      writePackedRegister(tag.descriptor(i), readU64(payload + i * 16), readU64(payload + i * 16 + 8));
    }
    return sizeBytes;
  }
  PackedForm form = PackedForm::Registers;
  if (descriptorsAre(tag, {kDescriptorFog, kDescriptorSt, kDescriptorRgbaq})) {
    form = PackedForm::FogStColourVertex;
  } else if (descriptorsAre(tag, {kDescriptorSt, kDescriptorRgbaq})) {
    form = PackedForm::StColourVertex;
  } else if (descriptorsAre(tag, {kDescriptorRgbaq})) {
    form = PackedForm::ColourVertex;
  } else if (descriptorsAre(tag, {kDescriptorUv})) {
    form = PackedForm::UvVertex;
  }
  // Registers and UvVertex have no vector in triangleListVertices, so they must not reach
  // processTriangleList.
  const bool listForm = form == PackedForm::FogStColourVertex || form == PackedForm::StColourVertex ||
                        form == PackedForm::ColourVertex;
  if (listForm && triangleListAllowed(tag.nloop)) {
    processTriangleList(form, payload, tag.nloop, tag.nreg, tagHigh);
  } else {
    processPackedLoops(form, payload, tag.nloop, tag.nreg, tagHigh);
  }
  return position + quadwords * kQuadwordBytes;
}

// The batch bypasses vertexKick, so it is allowed only while history is paused and no preferred
// source is set. Types 3 to 5 are triangle list, strip and fan.
bool GS::triangleListAllowed(uint32_t nloop) const {
  const uint8_t type = regs_.active.type;
  return backend_ && historyPaused_ && regs_.preferred.valid == 0 && type >= 3 && type <= 5 && nloop >= 3;
}

void GS::processPackedLoops(PackedForm form, const uint8_t* data, uint32_t nloop, uint32_t nreg,
                            uint64_t descriptors) {
  // The colour forms with a fog or colour quadword keep Z exact; the others
  // round it through single precision like any PACKED vertex.
  const bool exactZ = form == PackedForm::FogStColourVertex || form == PackedForm::ColourVertex;
  // For Registers the slot equals nreg, which reg never reaches, so every quadword, vertices
  // included, goes to writePackedRegister.
  const uint32_t vertexSlot = form == PackedForm::Registers ? nreg : nreg - 1;
  for (uint64_t loop = 0; loop < nloop; ++loop) {
    for (uint32_t reg = 0; reg < nreg; ++reg) {
      const uint8_t* quadword = data + (loop * nreg + reg) * kQuadwordBytes;
      const uint64_t low = readU64(quadword);
      const uint64_t high = readU64(quadword + 8);
      const uint8_t descriptor = static_cast<uint8_t>(gsField(descriptors, 4 * reg, 4));
      if (reg != vertexSlot) {
        writePackedRegister(descriptor, low, high);
        continue;
      }
      writePackedVertex(descriptor, low, high, exactZ);
      // Bit 47 of the high half is ADC: when set, the vertex enters the queue without drawing.
      vertexKick(gsField(high, 47, 1) == 0);
    }
  }
}

void GS::processTriangleList(PackedForm form, const uint8_t* data, uint32_t nloop, uint32_t nreg,
                             uint64_t descriptors) {
  std::vector<GSVertex>& vertices = triangleListVertices[static_cast<int>(form) - 1];
  vertices.clear();
  // Each loop adds at most one triangle, so this covers the worst case and the inserts below do
  // not reallocate.
  vertices.reserve(static_cast<size_t>(nloop) * 3);
  const uint8_t type = regs_.active.type;
  GSVertex* queue = regs_.queue;
  for (uint64_t loop = 0; loop < nloop; ++loop) {
    const uint8_t* quadwords = data + loop * nreg * kQuadwordBytes;
    for (uint32_t reg = 0; reg + 1 < nreg; ++reg) {
      writePackedRegister(static_cast<uint8_t>(gsField(descriptors, 4 * reg, 4)), readU64(quadwords + reg * 16),
                          readU64(quadwords + reg * 16 + 8));
    }
    const uint8_t* vertexQuadword = quadwords + (nreg - 1) * kQuadwordBytes;
    const uint64_t high = readU64(vertexQuadword + 8);
    writePackedVertex(static_cast<uint8_t>(gsField(descriptors, 4 * (nreg - 1), 4)), readU64(vertexQuadword), high,
                      true);
    // The count is not restarted here, so vertices still queued from an earlier tag help to
    // complete the first triangle.
    countQueuedVertex();
    if (regs_.queuedVertexCount < 3) {
      continue;
    }
    // An ADC vertex adds no triangle, yet the queue still advances so that a strip keeps its
    // neighbours. Five strip vertices on an empty queue, with ADC on the fourth, give two
    // triangles.
    if (gsField(high, 47, 1) == 0) {
      vertices.insert(vertices.end(), queue, queue + 3);
    }
    advanceQueue(type);
  }
  if (vertices.empty()) {
    return;
  }
  // One draw state serves the whole batch, since fog, ST, colour and vertex quadwords change
  // neither the primitive type nor the context.
  GSPrimitive primitive;
  makeDrawState(primitive.drawState);
  backend_->drawTriangleList(primitive.drawState, vertices.data(), static_cast<uint32_t>(vertices.size() / 3));
}

// Accepts one exact shape: an A+D tag with four registers (80 bytes with its data), an image tag
// at byte 80, and pixels from byte 96 to the end. All tests come before the first write, so after
// false the normal walk can start from unchanged state.
bool GS::tryFastImageUpload(const uint8_t* data, uint32_t sizeBytes) {
  constexpr uint32_t kHeaderBytes = 96;
  if (data == nullptr || sizeBytes < kHeaderBytes) {
    return false;
  }
  const GifTag setup = decodeTagAt(data);
  if (setup.nloop != 4 || setup.flg != kFlagPacked || setup.nreg != 1 || setup.descriptor(0) != kDescriptorAd) {
    return false;
  }
  uint64_t values[4];
  for (uint32_t i = 0; i < 4; ++i) {
    const uint8_t* quadword = data + kQuadwordBytes * (i + 1);
    // Byte 8 of an A+D quadword is the register number; 0x50 to 0x53 must come in this order.
    if (quadword[8] != 0x50 + i) {
      return false;
    }
    values[i] = readU64(quadword);
  }
  const uint64_t trxreg = values[2];
  // Only direction 0, host to local, with a nonzero width and height qualifies.
  if ((values[3] & 3) != 0 || gsField(trxreg, 0, 12) == 0 || gsField(trxreg, 32, 12) == 0) {
    return false;
  }
  const GifTag image = decodeTagAt(data + 80);
  const uint64_t imageBytes = static_cast<uint64_t>(image.nloop) * kQuadwordBytes;
  // The size must match exactly: an image nloop of 4 needs 160 bytes. A further tag or a cut-off
  // image goes through the tag walk.
  if (image.flg != 2 || image.nloop == 0 || sizeBytes != kHeaderBytes + imageBytes) {
    return false;
  }
  uploadImage(values[0], values[1], values[2], values[3], data + kHeaderBytes, static_cast<uint32_t>(imageBytes));
  return true;
}

void GS::uploadImage(uint64_t bitbltbuf, uint64_t trxpos, uint64_t trxreg, uint64_t trxdir, const uint8_t* pixels,
                     uint32_t bytes) {
  // processGifPacket already holds this mutex when it gets here, which works because it is
  // recursive.
  std::lock_guard lock(stateMutex_);
  if (pixels == nullptr || bytes == 0 || !backend_) {
    return;
  }
  writeRegister(0x50, bitbltbuf);
  writeRegister(0x51, trxpos);
  writeRegister(0x52, trxreg);
  // Writing TRXDIR starts the transfer with the three values before it, so it comes last and just
  // ahead of the pixels.
  writeRegister(0x53, trxdir);
  backend_->writeTransfer(pixels, bytes);
}
