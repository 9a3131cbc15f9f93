#pragma once

#include <cstdint>
#include <vector>

#include "gs/gs_dirty_tracking.h"
#include "gs/gs_raster_backend.h"
#include "gs/gs_records.h"

// The transfer that BITBLTBUF, TRXPOS, TRXREG and TRXDIR describe: host to
// local in pieces, local to host into a readback buffer, local to local at once.
class GSImageTransfer {
 public:
  GSImageTransfer() { reset(); }

  void reset();
  void begin(uint8_t* vram, const GSTransferRegs& regs, GSDirtySets& dirty);
  void write(uint8_t* vram, const uint8_t* data, uint32_t size, GSDirtySets& dirty);
  uint32_t read(uint8_t* out, uint32_t maxBytes);
  GSTransferStatus status() const;

  const GSTransferRegs& registers() const { return regs_; }
  const std::vector<uint8_t>& readback() const { return readback_; }
  uint64_t readPosition() const { return readPosition_; }
  // A transfer as a save state left it; pending follows from the readback.
  void restore(const GSTransferRegs& regs, const GSTransferStatus& progress, std::vector<uint8_t> readback,
               uint64_t readPosition);

 private:
  void copyLocalToHost(const uint8_t* vram);
  void copyLocalToLocal(uint8_t* vram, GSDirtySets& dirty);

  GSTransferRegs regs_;
  GSTransferStatus progress_;
  std::vector<uint8_t> readback_;
  uint64_t readPosition_ = 0;
};
