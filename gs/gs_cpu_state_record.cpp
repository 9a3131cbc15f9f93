/*
 * Saves and restores what the CPU backend keeps outside local memory, as one versioned record. A
 * single templated field list drives both the writer and the reader, so the order of the fields in
 * it is the byte layout of the record, and the two directions cannot drift apart. Saving copies
 * the live state into a record under the mutex. Loading parses into a temporary record, checks it,
 * and only then replaces the live state and resets the caches.
 */
#include "gs/gs_cpu_state_record.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "gs/gs_cpu_backend.h"
#include "gs/gs_record_io.h"

namespace {

constexpr uint32_t kRecordMagic = 0x55504347;  // "GCPU"
constexpr uint32_t kRecordVersion = 1;
constexpr uint32_t kMaxReadbackBytes = 0x4000000;
constexpr uint32_t kNoTransfer = 3;

template <typename Io>
bool transferRegisters(Io& io, GSTransferRegs& regs) {
  return io.field(regs.sbp) && io.field(regs.sbw) && io.field(regs.spsm) && io.field(regs.dbp) && io.field(regs.dbw) &&
         io.field(regs.dpsm) && io.field(regs.ssax) && io.field(regs.ssay) && io.field(regs.dsax) &&
         io.field(regs.dsay) && io.field(regs.dir) && io.field(regs.rrw) && io.field(regs.rrh) && io.field(regs.trxdir);
}

template <typename Io>
bool transferProgress(Io& io, GSTransferStatus& progress) {
  return io.field(progress.x) && io.field(progress.y) && io.field(progress.total) && io.field(progress.copied) &&
         io.field(progress.direction) && io.field(progress.pending);
}

template <typename Io>
bool transferRecord(Io& io, GSCpuStateRecord& record) {
  // When writing, these hold the values to store. When reading, the input overwrites them before
  // the comparison, so a record of another kind or version stops here.
  uint32_t magic = kRecordMagic;
  uint32_t version = kRecordVersion;
  if (!io.field(magic) || magic != kRecordMagic || !io.field(version) || version != kRecordVersion) {
    return false;
  }
  if (!io.field(record.clut) || !io.field(record.cbp0) || !io.field(record.cbp1) ||
      !transferRegisters(io, record.transfer) || !transferProgress(io, record.progress)) {
    return false;
  }
  // Taken from the vector when writing and replaced by the stored length when reading. It is
  // checked against 64 MiB before bytes() is asked for that much data.
  uint32_t length = static_cast<uint32_t>(record.readback.size());
  return io.field(length) && length <= kMaxReadbackBytes && io.field(record.readPosition) &&
         record.readPosition <= length && io.bytes(record.readback, length);
}

// Values no save can produce; an upload whose copied count passed its total
// would write past its rectangle.
bool isConsistent(const GSCpuStateRecord& record) {
  const GSTransferStatus& progress = record.progress;
  return record.transfer.trxdir <= kNoTransfer && progress.direction <= kNoTransfer &&
         (progress.direction != 0 || progress.copied <= progress.total);
}

}  // namespace

void writeGSCpuStateRecord(GSCpuStateRecord& record, std::vector<uint8_t>& out) {
  GSRecordWriter writer(out);
  transferRecord(writer, record);
}

bool parseGSCpuStateRecord(const uint8_t* data, uint64_t size, uint64_t& offset, GSCpuStateRecord& record) {
  if (data == nullptr) {
    return false;
  }
  GSRecordReader reader(data, size, offset);
  GSCpuStateRecord parsed;
  if (!transferRecord(reader, parsed) || !isConsistent(parsed)) {
    return false;
  }
  record = std::move(parsed);
  offset = reader.position();
  return true;
}

void GSCpuBackend::saveState(std::vector<uint8_t>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  GSCpuStateRecord record;
  std::copy(std::begin(clut_.entries), std::end(clut_.entries), record.clut);
  record.cbp0 = clut_.cbp0;
  record.cbp1 = clut_.cbp1;
  record.transfer = transfer_.registers();
  record.progress = transfer_.status();
  record.readback = transfer_.readback();
  record.readPosition = transfer_.readPosition();
  writeGSCpuStateRecord(record, out);
}

bool GSCpuBackend::loadState(const uint8_t* data, uint64_t size, uint64_t& offset) {
  GSCpuStateRecord record;
  uint64_t end = offset;
  if (!parseGSCpuStateRecord(data, size, end, record)) {
    return false;
  }
  // applyState takes the mutex itself and the mutex is not recursive, so this function must not
  // hold it here.
  applyState(std::move(record));
  offset = end;
  return true;
}

void GSCpuBackend::applyState(GSCpuStateRecord record) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::copy(std::begin(record.clut), std::end(record.clut), clut_.entries);
  clut_.cbp0 = record.cbp0;
  clut_.cbp1 = record.cbp1;
  transfer_.restore(record.transfer, record.progress, std::move(record.readback), record.readPosition);
  // Comes last and under the same lock, so that no texture decoded through the old CLUT outlives
  // the change.
  resetCachesUnlocked();
}
