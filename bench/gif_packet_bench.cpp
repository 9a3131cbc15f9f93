// GIF front-end rate for PACKED triangle strips, in million vertices per
// second: the triangle-list path against one kick per vertex (history
// capture running). The backend only counts, so this measures the front end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gs/gs.h"

namespace {

// Both draw calls add to one counter, so it serves whichever path GS takes; the other methods do
// nothing or return empty results, which keeps rasterising out of the timing.
class CountingBackend : public GSRasterBackend {
 public:
  uint64_t triangles = 0;

  void attachVram(uint8_t*, uint32_t) override {}
  void reset() override {}
  void drawPrimitive(const GSPrimitive&) override { ++triangles; }
  void drawTriangleList(const GSDrawState&, const GSVertex*, uint32_t count) override { triangles += count; }
  void loadClut(const GSTex0&, const GSTexClut&) override {}
  void beginTransfer(const GSTransferRegs&) override {}
  void writeTransfer(const uint8_t*, uint32_t) override {}
  void flush() override {}
  void textureFlush() override {}
  void synchronize(GSSyncReason) override {}
  GSDisplayImage readDisplay(const GSDisplayState&) override { return {}; }
  bool fillFrame(const GSContext&, uint32_t) override { return false; }
  uint32_t readTransfer(uint8_t*, uint32_t) override { return 0; }
  uint32_t readPixel(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
  void writePixel(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void snapshotVram(std::vector<uint8_t>& out) override { out.clear(); }
  GSTransferStatus transferStatus() override { return {}; }
};

void appendQuadword(std::vector<uint8_t>& bytes, uint64_t low, uint64_t high) {
  const size_t at = bytes.size();
  bytes.resize(at + 16);
  // data() is read after the resize, which may have moved the bytes.
  std::memcpy(bytes.data() + at, &low, 8);
  std::memcpy(bytes.data() + at + 8, &high, 8);
}

// One tag of NLOOP vertices in the ST, RGBAQ, XYZ2 form, drawn as a strip.
std::vector<uint8_t> stripPacket(uint32_t vertices) {
  std::vector<uint8_t> bytes;
  // The GIFtag: NLOOP in bits 0 to 14, EOP at 15, PRE at 46, PRIM from 47 (4 is a triangle strip)
  // and NREG, here 3, from 60. FLG stays 0, which is PACKED. vertices must stay below 32768, or it
  // would run into EOP.
  const uint64_t tagLow = vertices | (uint64_t{1} << 15) | (uint64_t{1} << 46) | (uint64_t{4} << 47) |
                          (uint64_t{3} << 60);
  // REGS is read from the lowest nibble up: 2 is ST, 1 RGBAQ and 5 XYZ2, the order of the three
  // quadwords below.
  appendQuadword(bytes, tagLow, 0x512);
  for (uint32_t i = 0; i < vertices; ++i) {
    appendQuadword(bytes, 0x3F800000'3F000000ull, 0x3F800000);
    appendQuadword(bytes, 0x80 | (uint64_t{0x40} << 32), 0x20 | (uint64_t{0x80} << 32));
    // Positions have 4 fraction bits, so 160 is 10 pixels: vertex 3 lies at (30, 10). Y alternates
    // between 0 and 10, and X starts over every 64 vertices, which keeps it well within 16 bits.
    appendQuadword(bytes, ((i % 64) * 160) | (uint64_t{(i & 1) * 160} << 32), 0x1000 + i);
  }
  return bytes;
}

void stripThroughput(benchmark::State& state, bool historyCapture) {
  constexpr uint32_t kVertices = 1024;
  GS gs;
  auto counting = std::make_unique<CountingBackend>();
  // Taken before the move empties counting; the count is read through it after the loop.
  CountingBackend* backend = counting.get();
  std::unique_ptr<GSRasterBackend> owned = std::move(counting);
  gs.setBackend(owned);
  gs.setHistoryPaused(!historyCapture);
  const std::vector<uint8_t> packet = stripPacket(kVertices);
  for (auto _ : state) {
    gs.processGifPacket(packet.data(), static_cast<uint32_t>(packet.size()));
  }
  benchmark::DoNotOptimize(backend->triangles);
  // Counts vertices sent, not triangles drawn: 1000 iterations make 1.024 million.
  state.counters["Mvertices/s"] = benchmark::Counter(
      static_cast<double>(kVertices) * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_TriangleListStrip(benchmark::State& state) { stripThroughput(state, false); }
void BM_KickedStrip(benchmark::State& state) { stripThroughput(state, true); }

BENCHMARK(BM_TriangleListStrip);
BENCHMARK(BM_KickedStrip);

}  // namespace

BENCHMARK_MAIN();
