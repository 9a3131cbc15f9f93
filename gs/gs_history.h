#pragma once
// The debugger's view of the GS: a ring of recent GS events and a snapshot of
// the decoded registers.

#include <cstdint>
#include <type_traits>
#include <vector>

#include "gs/gs_records.h"

enum class GSHistoryKind : uint8_t {
  GifTag = 0,
  RegisterWrite = 1,
  Draw = 2,
  Transfer = 3,
  Present = 4,
};

// One recorded event; the fields a kind does not use stay 0.
struct GSHistoryEntry {
  uint64_t sequence = 0;  // 1, 2, 3 ... since the last clear
  uint64_t tick = 0;      // the vsync count word at the push
  uint32_t frame = 0;     // advances whenever the tick changed since the previous push
  GSHistoryKind kind = GSHistoryKind::GifTag;
  uint8_t registerId = 0;
  uint64_t registerValue = 0;
  uint32_t packetSize = 0;  // bytes of the packet the GIF tag belongs to
  uint32_t nloop = 0;
  uint8_t flg = 0;
  uint8_t nreg = 0;
  GSPrimAttributes prim;
  // The context the active CTXT selects.
  GSFrame frameRegister;
  GSZbuf zbuf;
  GSTex0 tex0;
  GSScissor scissor;
  uint64_t test = 0;
  uint64_t alpha = 0;
  uint32_t vertexCount = 0;
  float minX = 0.0f;
  float maxX = 0.0f;
  float minY = 0.0f;
  float maxY = 0.0f;
  double minZ = 0.0;
  double maxZ = 0.0;
  uint8_t minA = 0;
  uint8_t maxA = 0;
  GSTransferRegs transfer;
  uint32_t transferDirection = 3;
  uint32_t transferTotal = 0;
  uint32_t displayFbp = 0;
  uint32_t sourceFbp = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t preferred = 0;
};
static_assert(std::is_trivially_copyable_v<GSHistoryEntry>);

constexpr uint32_t kGSHistoryCapacity = 512;

struct GSHistoryRing {
  static constexpr uint64_t kNoTick = ~uint64_t{0};

  std::vector<GSHistoryEntry> slots = std::vector<GSHistoryEntry>(kGSHistoryCapacity);
  uint32_t head = 0;
  uint32_t count = 0;
  uint64_t nextSequence = 1;
  uint32_t frameIndex = 0;
  uint64_t lastTick = kNoTick;

  void clear() {
    head = 0;
    count = 0;
    nextSequence = 1;
    frameIndex = 0;
    lastTick = kNoTick;
  }
};

// Everything the debugger's GS panel shows, taken at one moment.
struct GSDebugState {
  GSContext contexts[2];
  GSPrimAttributes active;
  GSTexa texa;
  GSTexClut texclut;
  uint64_t scanmsk = 0;
  uint64_t dimx = 0;
  uint64_t dthe = 0;
  uint64_t colclamp = 0;
  GSTransferRegs transfer;
  uint32_t transferDirection = 3;
  uint32_t transferX = 0;
  uint32_t transferY = 0;
  uint32_t transferTotal = 0;
  uint32_t transferCopied = 0;
  uint32_t lastDisplayBaseBytes = 0;
  GSPreferredSource preferred;
  uint32_t presentedWidth = 0;
  uint32_t presentedHeight = 0;
  uint32_t presentedDisplayFbp = 0;
  uint32_t presentedSourceFbp = 0;
  uint8_t presentedPreferred = 0;
  uint8_t hasFrame = 0;
  uint64_t localToHostPending = 0;
};
