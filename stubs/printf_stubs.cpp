#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/r5900_context.h"
#include "runtime/calling_convention.h"
#include "runtime/guest_access.h"
#include "runtime/guest_c_string.h"
#include "stubs/printf_engine.h"
#include "stubs/ps2_stubs.h"

namespace ps2_stubs {

namespace {

constexpr size_t kMaxFormatLength = 1024;
constexpr size_t kMaxPrintfResult = 2048;
constexpr uint32_t kPrintfFirstSlot = 1;
constexpr uint32_t kSprintfFirstSlot = 2;

std::string formatFromGuest(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t formatAddress,
                            uint32_t firstSlot) {
  const std::string format = readGuestCString(rdram, runtime, formatAddress, kMaxFormatLength);
  GuestVarArgs args(rdram, ctx, runtime, firstSlot);
  return formatGuestPrintf(format.c_str(), args);
}

std::string printfText(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  std::string text = formatFromGuest(rdram, ctx, runtime, argU32(ctx, 0), kPrintfFirstSlot);
  if (text.size() > kMaxPrintfResult) text.resize(kMaxPrintfResult);
  return text;
}

// The destination's region bounds what sprintf may write; a result that
// does not fit there is written only as far as the region goes.
bool writeSprintfResult(uint8_t* rdram, PS2Runtime* runtime, uint32_t destination, const std::string& text) {
  const size_t total = text.size() + 1;
  const GuestLocation location = translateGuestAddress(rdram, destination);
  if (location.host == nullptr) return writeGuestBytes(rdram, runtime, destination, text.c_str(), total);
  const size_t written = std::min<size_t>(total, location.bytesLeft);
  std::memcpy(location.host, text.c_str(), written);
  return written == total;
}

}  // namespace

void printf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t formatAddress = argU32(ctx, 0);
  if (formatAddress == 0) {
    std::fprintf(stderr, "printf error: Invalid format string address provided: 0x%x\n", formatAddress);
    setResultS32(ctx, -1);
    return;
  }
  const std::string text = printfText(rdram, ctx, runtime);
  // A program's game profile leaves stdout unbuffered, so the line is out
  // before anything can kill the process.
  std::fwrite(text.data(), 1, text.size(), stdout);
  setResultU32(ctx, static_cast<uint32_t>(text.size()));
}

// The text of this printf-style function goes nowhere and v0 is kept, so
// there is nothing to format.
void discardPrintf(uint8_t*, R5900Context*, PS2Runtime*) {}

void sprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t destination = argU32(ctx, 0);
  const uint32_t formatAddress = argU32(ctx, 1);
  if (formatAddress == 0) {
    std::fprintf(stderr, "sprintf error: Invalid format address provided. Dest: 0x%x, Format: 0x0\n", destination);
    setResultS32(ctx, -1);
    return;
  }
  const std::string text = formatFromGuest(rdram, ctx, runtime, formatAddress, kSprintfFirstSlot);
  if (!writeSprintfResult(rdram, runtime, destination, text)) {
    std::fprintf(stderr, "sprintf error: Failed to write destination buffer at 0x%x\n", destination);
    setResultS32(ctx, -1);
    return;
  }
  setResultU32(ctx, static_cast<uint32_t>(text.size()));
}

}  // namespace ps2_stubs
