/*
 * Drives a GS by single register writes or whole GIF packets, so tests can compare its registers
 * with what the recording backend received.
 */
#pragma once
// A GS with a recording backend in place of its renderer.

#include <gtest/gtest.h>

#include <memory>

#include "gs/gs.h"
#include "tests/gs/gif_packet_builder.h"
#include "tests/gs/recording_backend.h"

class GSFixture : public ::testing::Test {
 protected:
  GSFixture() {
    auto recording = std::make_unique<RecordingBackend>();
    // Taken before the move, which leaves recording null.
    backend = recording.get();
    std::unique_ptr<GSRasterBackend> owned = std::move(recording);
    gs.setBackend(owned);
    // Tests start without anything recorded while the backend was installed.
    backend->clear();
  }

  const GSRegisterState& regs() const { return gs.registers(); }
  void write(uint8_t id, uint64_t value) { gs.writeRegisterLocked(id, value); }
  void send(GifPacketBuilder& packet) { gs.processGifPacket(packet.data(), packet.size()); }

  GS gs;
  RecordingBackend* backend = nullptr;
};
