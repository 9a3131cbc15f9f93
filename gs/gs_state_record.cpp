// The "GSFS" save-state payload: the decoded registers, the vertex queue and
// the display bookkeeping, followed by the active backend's own record.

#include <utility>
#include <vector>

#include "gs/gs.h"
#include "gs/gs_cpu_state_record.h"
#include "gs/gs_record_io.h"
#include "gs/gs_state_generation.h"

namespace {

constexpr uint32_t kPayloadMagic = 0x53465347;  // "GSFS"
constexpr uint32_t kPayloadVersion = 1;
constexpr uint32_t kMaxPrimType = 7;
constexpr uint32_t kQueueSlots = 6;

// Everything the payload carries besides the backend record's bytes.
struct GSPayload {
  GSRegisterState regs;
  // Travels apart from regs because it is reduced on saving and range-checked on loading; the
  // register block does not carry regs.queuedVertexCount, so loadState has to set that from here.
  uint32_t queuedCount = 0;
  uint32_t lastDisplayBaseBytes = 0;
  // 1 when the saving backend offered a CPU record, else 0 with a length of 0.
  uint8_t backendPresent = 0;
  uint32_t backendLength = 0;
};

// One field list serves both directions: saveState passes a writer and loadState a reader, so the
// two cannot drift apart. The order of the fields is the format, and a change to it needs a new
// kPayloadVersion. The chain stops at the first field that fails.
template <typename Io>
bool transferContext(Io& io, GSContext& context) {
  GSFrame& frame = context.frame;
  GSScissor& scissor = context.scissor;
  GSTex0& tex0 = context.tex0;
  return io.field(frame.fbp) && io.field(frame.fbw) && io.field(frame.psm) && io.field(frame.fbmsk) &&
         io.field(scissor.scax0) && io.field(scissor.scax1) && io.field(scissor.scay0) && io.field(scissor.scay1) &&
         io.field(tex0.tbp0) && io.field(tex0.tbw) && io.field(tex0.psm) && io.field(tex0.tw) && io.field(tex0.th) &&
         io.field(tex0.tcc) && io.field(tex0.tfx) && io.field(tex0.cbp) && io.field(tex0.cpsm) && io.field(tex0.csm) &&
         io.field(tex0.csa) && io.field(tex0.cld) && io.field(context.xyoffset.ofx) && io.field(context.xyoffset.ofy) &&
         io.field(context.zbuf.zbp) && io.field(context.zbuf.psm) && io.flag(context.zbuf.zmsk) &&
         io.field(context.tex1) && io.field(context.miptbp1) && io.field(context.miptbp2) && io.field(context.clamp) &&
         io.field(context.alpha) && io.field(context.test) && io.field(context.fba);
}

// The primitive type indexes per-type tables, so a type past 7 is refused.
template <typename Io>
bool transferAttributes(Io& io, GSPrimAttributes& attributes) {
  return io.field(attributes.type) && attributes.type <= kMaxPrimType && io.flag(attributes.iip) &&
         io.flag(attributes.tme) && io.flag(attributes.fge) && io.flag(attributes.abe) && io.flag(attributes.aa1) &&
         io.flag(attributes.fst) && io.flag(attributes.ctxt) && io.flag(attributes.fix);
}

template <typename Io>
bool transferTransferRegisters(Io& io, GSTransferRegs& transfer) {
  return io.field(transfer.sbp) && io.field(transfer.sbw) && io.field(transfer.spsm) && io.field(transfer.dbp) &&
         io.field(transfer.dbw) && io.field(transfer.dpsm) && io.field(transfer.ssax) && io.field(transfer.ssay) &&
         io.field(transfer.dsax) && io.field(transfer.dsay) && io.field(transfer.dir) && io.field(transfer.rrw) &&
         io.field(transfer.rrh) && io.field(transfer.trxdir);
}

template <typename Io>
bool transferRegisterBlock(Io& io, GSRegisterState& regs) {
  return io.flag(regs.prmodecont) && io.field(regs.r) && io.field(regs.g) && io.field(regs.b) && io.field(regs.a) &&
         io.field(regs.q) && io.field(regs.s) && io.field(regs.t) && io.field(regs.u) && io.field(regs.v) &&
         io.field(regs.fog) && io.field(regs.fogcol.fcr) && io.field(regs.fogcol.fcg) && io.field(regs.fogcol.fcb) &&
         io.flag(regs.pabe) && io.field(regs.scanmsk) && io.field(regs.dimx) && io.field(regs.dthe) &&
         io.field(regs.colclamp) && io.field(regs.texa.ta0) && io.flag(regs.texa.aem) && io.field(regs.texa.ta1) &&
         io.field(regs.texclut.cbw) && io.field(regs.texclut.cou) && io.field(regs.texclut.cov) &&
         transferTransferRegisters(io, regs.transfer);
}

template <typename Io>
bool transferVertex(Io& io, GSVertex& vertex) {
  return io.field(vertex.x) && io.field(vertex.y) && io.field(vertex.z) && io.field(vertex.r) && io.field(vertex.g) &&
         io.field(vertex.b) && io.field(vertex.a) && io.field(vertex.q) && io.field(vertex.s) && io.field(vertex.t) &&
         io.field(vertex.u) && io.field(vertex.v) && io.field(vertex.fog);
}

template <typename Io>
bool transferPreferred(Io& io, GSPreferredSource& preferred) {
  return io.field(preferred.frame.fbp) && io.field(preferred.frame.fbw) && io.field(preferred.frame.psm) &&
         io.field(preferred.frame.fbmsk) && io.field(preferred.destFbp) && io.flag(preferred.valid);
}

// Everything up to and including the backend record's length.
template <typename Io>
bool transferPayload(Io& io, GSPayload& payload) {
  uint32_t magic = kPayloadMagic;
  uint32_t version = kPayloadVersion;
  // When writing, both locals already hold the constants and compare equal. When reading, they are
  // overwritten from the data, so a different magic or version is refused before a register is
  // read.
  if (!io.field(magic) || magic != kPayloadMagic || !io.field(version) || version != kPayloadVersion) {
    return false;
  }
  GSRegisterState& regs = payload.regs;
  if (!transferContext(io, regs.contexts[0]) || !transferContext(io, regs.contexts[1]) ||
      !transferAttributes(io, regs.active) || !transferAttributes(io, regs.prim) ||
      !transferAttributes(io, regs.prmode) || !transferRegisterBlock(io, regs)) {
    return false;
  }
  for (GSVertex& vertex : regs.queue) {
    if (!transferVertex(io, vertex)) {
      return false;
    }
  }
  // The count is checked as soon as it is read, because loadState later stores it as the live
  // queue count; 0 to 6 are accepted.
  return io.field(payload.queuedCount) && payload.queuedCount <= kQueueSlots && io.field(regs.kicksSincePrim) &&
         transferPreferred(io, regs.preferred) && io.field(payload.lastDisplayBaseBytes) &&
         io.flag(payload.backendPresent) && io.field(payload.backendLength);
}

// With the reserved type the count keeps growing and only its slot matters;
// saving the slot keeps the count within what a load accepts.
uint32_t savedQueueCount(int32_t queuedVertexCount) {
  // A count of 6 stays 6, while 7 becomes 1 and 12 becomes 0, so the slot the next vertex goes to
  // is unchanged.
  const uint32_t count = static_cast<uint32_t>(queuedVertexCount);
  return count > kQueueSlots ? count % kQueueSlots : count;
}

}  // namespace

void GS::saveState(std::vector<uint8_t>& out) {
  // The state mutex is taken before the backend mutex, as in loadState; taking them in opposite
  // orders could deadlock a save against a load.
  std::lock_guard stateLock(stateMutex_);
  std::lock_guard backendLock(backendMutex_);
  std::vector<uint8_t> backendRecord;
  GSPayload payload;
  if (backend_) {
    // Both calls come before the record is taken, and they run for a backend that has no record to
    // give as well.
    backend_->flush();
    backend_->synchronize(GSSyncReason::StateSave);
    if (auto* holder = dynamic_cast<GSCpuRecordHolder*>(backend_.get())) {
      holder->saveState(backendRecord);
      payload.backendPresent = 1;
    }
  }
  payload.regs = regs_;
  payload.queuedCount = savedQueueCount(regs_.queuedVertexCount);
  payload.lastDisplayBaseBytes = lastDisplayBaseBytes_;
  // The length has to be set before transferPayload writes it, since the record's bytes follow
  // directly behind that field.
  payload.backendLength = static_cast<uint32_t>(backendRecord.size());
  GSRecordWriter writer(out);
  transferPayload(writer, payload);
  writer.bytes(backendRecord, payload.backendLength);
}

// Loads in stages: the payload goes into a local without a lock, then the backend record is parsed
// under both locks, and only then is live state replaced. A failure in either parse returns before
// regs_ is touched. The caller's cursor is set past the backend record as the last step.
bool GS::loadState(const uint8_t* data, uint64_t size, uint64_t& cursor) {
  if (data == nullptr) {
    return false;
  }
  GSRecordReader reader(data, size, cursor);
  GSPayload payload;
  if (!transferPayload(reader, payload)) {
    return false;
  }
  const uint64_t backendStart = reader.position();
  const uint64_t backendEnd = backendStart + payload.backendLength;
  // The length comes from the data itself, so the skip must succeed before backendEnd may serve as
  // the limit of the record parse below.
  if (!reader.skip(payload.backendLength)) {
    return false;
  }

  std::lock_guard stateLock(stateMutex_);
  std::lock_guard backendLock(backendMutex_);
  // The cast gives null both for an absent backend and for one that keeps no CPU record, so one
  // test covers the two cases.
  auto* holder = dynamic_cast<GSCpuRecordHolder*>(backend_.get());
  // The backend record is parsed whole before anything changes, so a record
  // that is bad or ends short of its length leaves GS and backend as they were.
  GSCpuStateRecord backendRecord;
  // A record that the current backend cannot take is passed over, and the load still succeeds with
  // the registers alone.
  const bool restoreBackend = payload.backendPresent != 0 && holder != nullptr;
  if (restoreBackend) {
    uint64_t recordEnd = backendStart;
    // The parse must use up the stated length exactly: a record of 100 bytes starting at 40 has to
    // end at 140, and one ending at 139 is refused.
    if (!parseGSCpuStateRecord(data, backendEnd, recordEnd, backendRecord) || recordEnd != backendEnd) {
      return false;
    }
    holder->applyState(std::move(backendRecord));
  }

  regs_ = payload.regs;
  // Must follow the assignment above, which overwrites regs_ whole, including a queue count that
  // the payload's register block did not fill.
  regs_.queuedVertexCount = static_cast<int32_t>(payload.queuedCount);
  lastDisplayBaseBytes_ = payload.lastDisplayBaseBytes;
  clearPresentedFrame();
  // Comes after the new registers are in place, so draw state built at the earlier count no longer
  // matches.
  bumpGSStateGeneration();
  // Without a record to apply, the backend's caches are still reset, so that nothing cached before
  // the load is reused with the new registers.
  if (!restoreBackend && holder != nullptr) {
    holder->resetCaches();
  }
  cursor = backendEnd;
  return true;
}
