/*
 * Turns guest register arguments into operations on the runtime's file table and writes the
 * outcome back to a register, -1 for failure. Guest addresses are resolved to host pointers before
 * the file table sees them. On the side, successful reads feed a per-descriptor cache that starts
 * at data with a VAG signature; a successful close takes the record out and may pass it to the
 * audio player. That cache is the one piece of state kept here, guarded by its own mutex, and it
 * is saved and restored on request.
 */
#include "cdvd/calls/guest_file_calls.h"

#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <string>

#include "common/guest_address_map.h"
#include "common/host_paths.h"
#include "common/state_reader.h"
#include "common/state_writer.h"
#include "kernel/r5900_context.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr int kV0 = 2;
constexpr int kA0 = 4;

uint32_t argU32(const R5900Context* ctx, int index) { return ctx->r[kA0 + index].u32[0]; }
int32_t argS32(const R5900Context* ctx, int index) { return ctx->r[kA0 + index].s32[0]; }

// The value is sign-extended to 64 bits, so -1 fills the low half with ones, and the upper half of
// the 128-bit register is cleared.
void setResult(R5900Context* ctx, int64_t value) {
  ctx->r[kV0].s64[0] = value;
  ctx->r[kV0].u64[1] = 0;
}

// Bytes from `host` to the end of the guest region it lies in.
size_t bytesLeftInRegion(const uint8_t* rdram, const uint8_t* host) {
  const uint8_t* scratchpad = publishedScratchpad();
  // The scratchpad is tested first; a pointer outside it is taken to lie in main RAM, so callers
  // must pass only resolved pointers.
  if (scratchpad != nullptr && host >= scratchpad && host < scratchpad + guest_map::kScratchpadSize) {
    return static_cast<size_t>(scratchpad + guest_map::kScratchpadSize - host);
  }
  return static_cast<size_t>(rdram + guest_map::kMainRamSize - host);
}

std::string guestPathAt(const uint8_t* rdram, const uint8_t* host) {
  const size_t limit = bytesLeftInRegion(rdram, host);
  // The search stops at the region's end, so a path without a terminator becomes the rest of the
  // region instead of a read beyond it.
  const void* end = std::memchr(host, 0, limit);
  const size_t length = end == nullptr ? limit : static_cast<size_t>(static_cast<const uint8_t*>(end) - host);
  return std::string(reinterpret_cast<const char*>(host), length);
}

struct FioReadCacheRecord {
  std::vector<uint8_t> bytes;
  uint32_t guestAddress = 0;  // the buffer of the read that began the record, as the guest gave it
};

struct FioReadCache {
  std::mutex mutex;
  std::map<int32_t, FioReadCacheRecord> records;
};

FioReadCache readCache;

// Raise this whenever the saved layout changes: fioRestoreState accepts no other number.
constexpr uint32_t kCacheRecordVersion = 1;
constexpr uint32_t kMaxCacheRecords = 256;
constexpr size_t kMaxCachedBytes = 0x1000000;
constexpr uint32_t kMinClipBytes = 48;

// Accepts the signature in either byte order; fewer than four bytes never match, so the compare
// stays in bounds.
bool startsWithVagSignature(const uint8_t* bytes, size_t length) {
  return length >= 4 && (std::memcmp(bytes, "VAGp", 4) == 0 || std::memcmp(bytes, "pGAV", 4) == 0);
}

// A descriptor without a record gets one only when a read starts with the signature; after that,
// reads are appended in call order, whatever the file position. An append that would pass
// kMaxCachedBytes is left out whole, and the guest's own read is unaffected.
void collectRead(int32_t fd, const uint8_t* bytes, size_t n, uint32_t guestAddress) {
  std::lock_guard lock(readCache.mutex);
  const auto found = readCache.records.find(fd);
  if (found != readCache.records.end()) {
    std::vector<uint8_t>& collected = found->second.bytes;
    if (collected.size() + n <= kMaxCachedBytes) collected.insert(collected.end(), bytes, bytes + n);
    return;
  }
  if (!startsWithVagSignature(bytes, n)) return;
  FioReadCacheRecord& record = readCache.records[fd];
  record.guestAddress = guestAddress;
  if (n <= kMaxCachedBytes) record.bytes.assign(bytes, bytes + n);
}

// Called once the file table has closed the descriptor. The record goes whether or not it made a
// clip, so a later file with the same number starts afresh.
void handOverClip(int32_t fd, HostAudioPlayer& player) {
  std::lock_guard lock(readCache.mutex);
  const auto found = readCache.records.find(fd);
  if (found == readCache.records.end()) return;
  const FioReadCacheRecord& record = found->second;
  if (record.bytes.size() >= kMinClipBytes && startsWithVagSignature(record.bytes.data(), record.bytes.size())) {
    // The player gets a pointer into the record, so this must come before the erase below; the
    // lock is held throughout.
    player.cacheVagClip(record.bytes.data(), static_cast<uint32_t>(record.bytes.size()), record.guestAddress);
  }
  readCache.records.erase(found);
}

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
  const int32_t fd = argS32(ctx, 0);
  if (runtime == nullptr || runtime->vfs.close(fd) != 0) {
    setResult(ctx, -1);
    return;
  }
  handOverClip(fd, runtime->hostAudio);
  setResult(ctx, 0);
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
  // Comes after the buffer check, so a zero count with an unresolvable address still gives -1.
  if (count == 0) {
    setResult(ctx, 0);
    return;
  }
  const int64_t n = runtime->vfs.read(fd, buffer, count);
  if (n < 0) {
    setResult(ctx, -1);
    return;
  }
  collectRead(fd, buffer, static_cast<size_t>(n), argU32(ctx, 1));
  setResult(ctx, static_cast<int32_t>(static_cast<uint32_t>(n)));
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
  const int64_t position = runtime->vfs.seek(fd, argS32(ctx, 1), whence);
  if (position < 0) {
    setResult(ctx, -1);
  } else if (position > 0x7FFFFFFF) {
    // The result must fit a signed 32-bit position: 0x7FFFFFFF is the last that does, 0x80000000
    // would look negative.
    std::cerr << "fioLseek warning: New position exceeds 32-bit for fd " << fd << std::endl;
    setResult(ctx, -1);
  } else {
    setResult(ctx, position);
  }
}

// Layout: version, count, then descriptor, guest address and bytes per record; fioRestoreState
// reads in the same order.
void fioSaveState(std::vector<uint8_t>& out) {
  StateWriter writer(out);
  writer.writeValue(kCacheRecordVersion);
  std::lock_guard lock(readCache.mutex);
  writer.writeCount(readCache.records.size());
  for (const auto& [fd, record] : readCache.records) {
    writer.writeValue(fd);
    writer.writeValue(record.guestAddress);
    writer.writeByteVector(record.bytes);
  }
}

bool fioRestoreState(const uint8_t* data, size_t size, size_t& offset) {
  StateReader reader(data, size, offset);
  uint32_t version = 0;
  uint32_t count = 0;
  if (!reader.readU32(version) || version != kCacheRecordVersion || !reader.readCount(count, kMaxCacheRecords)) {
    return false;
  }
  // Records are gathered aside, so a truncated or oversized one returns with the live cache and
  // offset untouched.
  std::map<int32_t, FioReadCacheRecord> records;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t fd = 0;
    FioReadCacheRecord record;
    if (!reader.readI32(fd) || !reader.readU32(record.guestAddress) ||
        !reader.readByteVector(record.bytes, kMaxCachedBytes)) {
      return false;
    }
    // If a descriptor occurs twice, the first record stays.
    records.try_emplace(fd, std::move(record));
  }
  std::lock_guard lock(readCache.mutex);
  readCache.records = std::move(records);
  offset = reader.position;
  return true;
}
