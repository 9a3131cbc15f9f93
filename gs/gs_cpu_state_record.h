#pragma once
// The "GCPU" save-state record: what the CPU backend keeps outside GS local
// memory (the CLUT buffer, the CLUT base pointers and a transfer in progress).

#include <cstdint>
#include <vector>

#include "gs/gs_raster_backend.h"
#include "gs/gs_records.h"

struct GSCpuStateRecord {
  uint16_t clut[512] = {};
  uint32_t cbp0 = 0;
  uint32_t cbp1 = 0;
  GSTransferRegs transfer{.trxdir = 3};
  GSTransferStatus progress;
  std::vector<uint8_t> readback;
  uint64_t readPosition = 0;
};

// Bytes of a record with no readback data.
constexpr uint64_t kGSCpuStateRecordFixedBytes = 1109;

// The record is taken by reference only because one field list serves both directions.
void writeGSCpuStateRecord(GSCpuStateRecord& record, std::vector<uint8_t>& out);
// Parses and checks a whole record at offset without touching anything else;
// on success offset moves past it.
bool parseGSCpuStateRecord(const uint8_t* data, uint64_t size, uint64_t& offset, GSCpuStateRecord& record);

// A backend whose model of GS memory is a CPU backend carries that backend's
// record in the GS save state.
class GSCpuRecordHolder {
 public:
  virtual void saveState(std::vector<uint8_t>& out) = 0;
  // A record parseGSCpuStateRecord accepted; caches are rebuilt afterwards.
  virtual void applyState(GSCpuStateRecord record) = 0;
  // After a state load without a record: every page counts as changed.
  virtual void resetCaches() = 0;

 protected:
  ~GSCpuRecordHolder() = default;
};
