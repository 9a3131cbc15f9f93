/*
 * Lets a test call a replacement function as guest code would: arguments go into the context's
 * registers or onto the guest stack, call() runs the function on them, and results come back from
 * v0 and f0. Registers keep their values between calls, so a test need only set what changes.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "kernel/r5900_context.h"
#include "runtime/ps2_runtime.h"

// A fresh runtime with guest memory and a zeroed context per test; the
// guest stack pointer sits well inside main RAM.
class StubTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kStackPointer = 0x00180000;

  void SetUp() override {
    runtime = std::make_unique<PS2Runtime>();
    ASSERT_TRUE(runtime->memory.initialize());
    rdram = runtime->memory.rdram();
    scratchpad = runtime->memory.scratchpad();
    ctx.reset();
    ctx.r[29].u32[0] = kStackPointer;
  }

  // Sign-extends as the CPU does for 32-bit values: 0x80000000 is stored as 0xFFFFFFFF80000000.
  void setArg(uint32_t index, uint32_t value) {
    ctx.r[4 + index].u64[0] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
  }
  void setArg64(uint32_t index, uint64_t value) { ctx.r[4 + index].u64[0] = value; }
  // Float arguments start at f12; the bits are copied, not converted.
  void setFloat(uint32_t index, float value) { std::memcpy(&ctx.fpr[12 + index], &value, sizeof(value)); }

  // The guest word at sp + offset.
  void setStackWord(uint32_t offset, uint32_t value) { std::memcpy(rdram + kStackPointer + offset, &value, 4); }

  void putBytes(uint32_t offset, const void* data, size_t length) { std::memcpy(rdram + offset, data, length); }
  void putString(uint32_t offset, const std::string& text) { putBytes(offset, text.c_str(), text.size() + 1); }
  // Reads up to the first zero byte, so the guest text must be terminated.
  std::string ramString(uint32_t offset) const { return reinterpret_cast<const char*>(rdram + offset); }

  void call(void (*stub)(uint8_t*, R5900Context*, PS2Runtime*)) { stub(rdram, &ctx, runtime.get()); }

  int64_t v0() const { return ctx.r[2].s64[0]; }
  // The upper half of the 128-bit register, which v0() leaves out.
  uint64_t v0High() const { return ctx.r[2].u64[1]; }
  float f0() const {
    float value;
    std::memcpy(&value, &ctx.fpr[0], sizeof(value));
    return value;
  }

  std::unique_ptr<PS2Runtime> runtime;
  uint8_t* rdram = nullptr;
  uint8_t* scratchpad = nullptr;
  R5900Context ctx{};
};
