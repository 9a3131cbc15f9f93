/*
 * Records GS events for the debugger in a fixed-size ring and hands out copies of that ring and of
 * the current state. Each recorder builds an entry with makeHistoryEntry, adds the fields of its
 * kind and passes it to pushHistory, which numbers it and overwrites the oldest slot once the ring
 * is full. The copying and clearing methods lock stateMutex_; the recording methods take no lock
 * themselves.
 */
#include "gs/gs_history.h"

#include <algorithm>

#include "gs/gs.h"

namespace {

constexpr uint32_t kMaxRecordedNreg = 16;
constexpr int32_t kQueueSlots = 6;

}  // namespace

GSHistoryEntry GS::makeHistoryEntry(GSHistoryKind kind) const {
  GSHistoryEntry entry;
  entry.kind = kind;
  entry.prim = regs_.active;
  // Any non-zero CTXT selects context 1, which keeps the index inside the two contexts.
  const GSContext& context = regs_.contexts[regs_.active.ctxt != 0 ? 1 : 0];
  entry.frameRegister = context.frame;
  entry.zbuf = context.zbuf;
  entry.tex0 = context.tex0;
  entry.scissor = context.scissor;
  entry.test = context.test;
  entry.alpha = context.alpha;
  entry.transfer = regs_.transfer;
  if (backend_) {
    const GSTransferStatus status = backend_->transferStatus();
    entry.transferDirection = status.direction;
    entry.transferTotal = status.total;
  }
  return entry;
}

void GS::pushHistory(GSHistoryEntry& entry) {
  if (historyPaused_) {
    return;
  }
  GSHistoryRing& ring = history_;
  const uint64_t tick = privileged_ != nullptr ? gsLoadPrivileged(privileged_->tick) : 0;
  // The first push after a clear only adopts the tick, so frames start at 0. Later a changed tick
  // adds one frame however far it jumped: ticks 7, 7, 9 give frames 0, 0, 1.
  if (ring.lastTick == GSHistoryRing::kNoTick) {
    ring.lastTick = tick;
  } else if (tick != ring.lastTick) {
    ++ring.frameIndex;
    ring.lastTick = tick;
  }
  entry.sequence = ring.nextSequence++;
  entry.tick = tick;
  entry.frame = ring.frameIndex;
  ring.slots[ring.head] = entry;
  ring.head = (ring.head + 1) % kGSHistoryCapacity;
  // head is the next slot to write; count stops at the capacity while head keeps going round.
  ring.count = std::min(ring.count + 1, kGSHistoryCapacity);
}

void GS::recordGifTagHistory(uint32_t packetSize, uint32_t nloop, uint8_t flg, uint32_t nreg) {
  GSHistoryEntry entry = makeHistoryEntry(GSHistoryKind::GifTag);
  entry.packetSize = packetSize;
  entry.nloop = nloop;
  entry.flg = flg;
  // The limit also keeps the narrowing cast exact; 300 would otherwise be stored as 44.
  entry.nreg = static_cast<uint8_t>(std::min(nreg, kMaxRecordedNreg));
  pushHistory(entry);
}

void GS::recordDrawHistory(int32_t vertexCount) {
  // pushHistory tests the pause too, but testing here saves building the entry. At least one
  // vertex is required because the iterators found below are dereferenced.
  if (historyPaused_ || vertexCount < 1) {
    return;
  }
  GSHistoryEntry entry = makeHistoryEntry(GSHistoryKind::Draw);
  entry.vertexCount = static_cast<uint32_t>(vertexCount);
  const GSVertex* first = regs_.queue;
  // At most kQueueSlots vertices are scanned, while vertexCount records the full number.
  const GSVertex* last = regs_.queue + std::min(vertexCount, kQueueSlots);
  const auto [minX, maxX] = std::minmax_element(first, last, [](auto& a, auto& b) { return a.x < b.x; });
  const auto [minY, maxY] = std::minmax_element(first, last, [](auto& a, auto& b) { return a.y < b.y; });
  const auto [minZ, maxZ] = std::minmax_element(first, last, [](auto& a, auto& b) { return a.z < b.z; });
  const auto [minA, maxA] = std::minmax_element(first, last, [](auto& a, auto& b) { return a.a < b.a; });
  entry.minX = minX->x;
  entry.maxX = maxX->x;
  entry.minY = minY->y;
  entry.maxY = maxY->y;
  entry.minZ = minZ->z;
  entry.maxZ = maxZ->z;
  entry.minA = minA->a;
  entry.maxA = maxA->a;
  pushHistory(entry);
}

std::vector<GSHistoryEntry> GS::copyHistory() const {
  std::lock_guard lock(stateMutex_);
  const GSHistoryRing& ring = history_;
  std::vector<GSHistoryEntry> entries;
  entries.reserve(ring.count);
  // Adding the capacity first keeps the unsigned subtraction from wrapping. With head 5 and count
  // 5 the oldest slot is 0; with head 3 and a full ring it is 3.
  const uint32_t oldest = (ring.head + kGSHistoryCapacity - ring.count) % kGSHistoryCapacity;
  for (uint32_t i = 0; i < ring.count; ++i) {
    entries.push_back(ring.slots[(oldest + i) % kGSHistoryCapacity]);
  }
  return entries;
}

void GS::clearHistory() {
  std::lock_guard lock(stateMutex_);
  // Only the counters are reset; old entries stay in the slots, hidden by a count of 0.
  history_.clear();
}

GSDebugState GS::captureDebugState() const {
  std::lock_guard lock(stateMutex_);
  GSDebugState state;
  std::copy_n(regs_.contexts, 2, state.contexts);
  state.active = regs_.active;
  state.texa = regs_.texa;
  state.texclut = regs_.texclut;
  state.scanmsk = regs_.scanmsk;
  state.dimx = regs_.dimx;
  state.dthe = regs_.dthe;
  state.colclamp = regs_.colclamp;
  state.transfer = regs_.transfer;
  if (backend_) {
    const GSTransferStatus status = backend_->transferStatus();
    state.transferDirection = status.direction;
    state.transferX = status.x;
    state.transferY = status.y;
    state.transferTotal = status.total;
    state.transferCopied = status.copied;
    state.localToHostPending = status.pending;
  }
  state.lastDisplayBaseBytes = lastDisplayBaseBytes_;
  state.preferred = regs_.preferred;
  // Taken while stateMutex_ is still held, so both halves belong to one moment. Code that needs
  // both locks must take them in this order, or two threads can deadlock.
  std::lock_guard presentationLock(presentationMutex_);
  state.presentedWidth = presented_.width;
  state.presentedHeight = presented_.height;
  state.presentedDisplayFbp = presented_.displayFbp;
  state.presentedSourceFbp = presented_.sourceFbp;
  state.presentedPreferred = presented_.preferred;
  state.hasFrame = presented_.hasFrame;
  return state;
}
