/*
 * Gives tests a CPU backend over its own local memory, with helpers that build transfer registers
 * and move bytes in and out through the backend's transfer calls. Tests can also touch the memory
 * directly through the vector.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gs/gs_cpu_backend.h"

// A CPU backend attached to a zeroed 4 MiB local memory.
class GSCpuBackendFixture : public ::testing::Test {
 protected:
  GSCpuBackendFixture() { backend.attachVram(vram.data(), static_cast<uint32_t>(vram.size())); }

  static GSTransferRegs uploadRegs(uint8_t psm, uint32_t bp, uint8_t bw, uint16_t x, uint16_t y, uint16_t w,
                                   uint16_t h) {
    GSTransferRegs regs;
    regs.dbp = bp;
    regs.dbw = bw;
    regs.dpsm = psm;
    regs.dsax = x;
    regs.dsay = y;
    regs.rrw = w;
    regs.rrh = h;
    // TRXDIR 0 sends host data to local memory; 1, used below, reads it back.
    regs.trxdir = 0;
    return regs;
  }

  static GSTransferRegs readbackRegs(uint8_t psm, uint32_t bp, uint8_t bw, uint16_t x, uint16_t y, uint16_t w,
                                     uint16_t h) {
    GSTransferRegs regs;
    regs.sbp = bp;
    regs.sbw = bw;
    regs.spsm = psm;
    regs.ssax = x;
    regs.ssay = y;
    regs.rrw = w;
    regs.rrh = h;
    regs.trxdir = 1;
    return regs;
  }

  void upload(const GSTransferRegs& regs, const std::vector<uint8_t>& data) {
    backend.beginTransfer(regs);
    backend.writeTransfer(data.data(), static_cast<uint32_t>(data.size()));
  }

  std::vector<uint8_t> readBack(const GSTransferRegs& regs) {
    backend.beginTransfer(regs);
    // Pending is the byte count still to be read, so it sizes the buffer right after the transfer
    // begins.
    std::vector<uint8_t> out(static_cast<size_t>(backend.transferStatus().pending));
    EXPECT_EQ(backend.readTransfer(out.data(), static_cast<uint32_t>(out.size())), out.size());
    return out;
  }

  // Must stay declared before the backend, so that the buffer is destroyed after the backend that
  // points into it.
  std::vector<uint8_t> vram = std::vector<uint8_t>(kGSLocalMemoryBytes, 0);
  GSCpuBackend backend;
};
