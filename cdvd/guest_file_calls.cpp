/*
 * Answers the guest's file calls by carrying values between the guest registers and the runtime's
 * vfs. Arguments come out of the context, guest addresses become host pointers where a call takes
 * one, and the vfs does the work. The outcome goes back through setResult on all paths, with -1
 * for failure, also when there is no runtime. Descriptors and file positions live in the vfs, not
 * here.
 */
#include "cdvd/guest_file_calls.h"

#include <cstring>
#include <iostream>
#include <string>

#include "common/host_paths.h"
#include "kernel/r5900_context.h"
#include "runtime/guest_address_map.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr int kV0 = 2;
constexpr int kA0 = 4;

uint32_t argU32(const R5900Context* ctx, int index) { return ctx->r[kA0 + index].u32[0]; }
int32_t argS32(const R5900Context* ctx, int index) { return ctx->r[kA0 + index].s32[0]; }

// Fills the whole 128-bit register: the low half takes the sign-extended value, so -1 is all ones
// there, and the high half is cleared so that nothing of its earlier content stays.
void setResult(R5900Context* ctx, int64_t value) {
  ctx->r[kV0].s64[0] = value;
  ctx->r[kV0].u64[1] = 0;
}

// Bytes from `host` to the end of the guest region it lies in.
size_t bytesLeftInRegion(const uint8_t* rdram, const uint8_t* host) {
  // The scratchpad is host memory of its own, so a pointer into it is measured against its own
  // end; the end of main RAM would give a length without meaning.
  const uint8_t* scratchpad = publishedScratchpad();
  if (scratchpad != nullptr && host >= scratchpad && host < scratchpad + guest_map::kScratchpadSize) {
    return static_cast<size_t>(scratchpad + guest_map::kScratchpadSize - host);
  }
  return static_cast<size_t>(rdram + guest_map::kMainRamSize - host);
}

std::string guestPathAt(const uint8_t* rdram, const uint8_t* host) {
  const size_t limit = bytesLeftInRegion(rdram, host);
  // The search for the terminator stops at the end of the region. A path without one is taken up
  // to that end.
  const void* end = std::memchr(host, 0, limit);
  const size_t length = end == nullptr ? limit : static_cast<size_t>(static_cast<const uint8_t*>(end) - host);
  return std::string(reinterpret_cast<const char*>(host), length);
}

// Built anew at each open, so changed runtime paths count from the next open on and leave open
// files alone.
VfsRoots currentRoots() {
  const RuntimeIoPaths& paths = runtimeIoPaths();
  return {paths.hostRoot, paths.cdRoot, paths.mcRoot};
}

}  // namespace

void fioOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint8_t* path = resolveGuestPointer(rdram, argU32(ctx, 0));
  if (path == nullptr) {
    std::cerr << "fioOpen error: Invalid path address" << std::endl;
    setResult(ctx, -1);
    return;
  }
  if (runtime == nullptr) {
    setResult(ctx, -1);
    return;
  }
  setResult(ctx, runtime->vfs.open(guestPathAt(rdram, path), argS32(ctx, 1), currentRoots(), runtime->romFiles));
}

void fioClose(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  setResult(ctx, runtime == nullptr ? -1 : runtime->vfs.close(argS32(ctx, 0)));
}

void fioRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const int32_t fd = argS32(ctx, 0);
  const uint32_t count = argU32(ctx, 2);
  // A buffer that would run past the end of its region is refused whole.
  uint8_t* buffer = resolveGuestPointer(rdram, argU32(ctx, 1), count);
  if (buffer == nullptr) {
    std::cerr << "fioRead error: Invalid buffer address for fd " << fd << std::endl;
    setResult(ctx, -1);
    return;
  }
  if (runtime == nullptr) {
    std::cerr << "fioRead error: Invalid file descriptor " << fd << std::endl;
    setResult(ctx, -1);
    return;
  }
  // Comes after the address check but before the descriptor is looked up: a zero count gives 0
  // even for a descriptor that is not open.
  if (count == 0) {
    setResult(ctx, 0);
    return;
  }
  const int64_t n = runtime->vfs.read(fd, buffer, count);
  setResult(ctx, n < 0 ? -1 : static_cast<int32_t>(static_cast<uint32_t>(n)));
}

void fioWrite(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t count = argU32(ctx, 2);
  const uint8_t* buffer = resolveGuestPointer(rdram, argU32(ctx, 1), count);
  if (buffer == nullptr || runtime == nullptr) {
    setResult(ctx, -1);
    return;
  }
  if (count == 0) {
    setResult(ctx, 0);
    return;
  }
  const int64_t n = runtime->vfs.write(argS32(ctx, 0), buffer, count);
  setResult(ctx, n < 0 ? -1 : static_cast<int32_t>(static_cast<uint32_t>(n)));
}

void fioLseek(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  const int32_t fd = argS32(ctx, 0);
  if (runtime == nullptr) {
    std::cerr << "fioLseek error: Invalid file descriptor " << fd << std::endl;
    setResult(ctx, -1);
    return;
  }
  const int32_t whence = argS32(ctx, 2);
  if (whence < 0 || whence > 2) {
    std::cerr << "fioLseek error: Invalid whence value " << whence << " for fd " << fd << std::endl;
    setResult(ctx, -1);
    return;
  }
  // The offset is signed, so the guest can step back from the current position or from the end.
  const int64_t position = runtime->vfs.seek(fd, argS32(ctx, 1), whence);
  if (position < 0) {
    setResult(ctx, -1);
  } else if (position > 0x7FFFFFFF) {
    std::cerr << "fioLseek warning: New position exceeds 32-bit for fd " << fd << std::endl;
    setResult(ctx, -1);
  } else {
    setResult(ctx, position);
  }
}
