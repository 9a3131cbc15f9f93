/*
 * Carries out the guest's memory and string calls directly on host memory. Block operations walk a
 * guest range in host runs and translate again at region boundaries, while string operations look
 * at a single region, whose end also ends the string. A bad address does not stop the program: the
 * work ends early or a message is printed, and the guest still gets a result. Searches return
 * guest addresses built from the caller's own pointer, never host ones.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/r5900_context.h"
#include "runtime/calling_convention.h"
#include "runtime/guest_access.h"
#include "stubs/ps2_stubs.h"

namespace ps2_stubs {

namespace {

constexpr uint32_t kMaxGuestMemSize = guest_map::kMainRamSize;
constexpr uint32_t kClampNotesPerName = 16;

// Guards the note counts below, which are shared by all threads that run these stubs.
std::mutex g_clampNoteMutex;
std::map<std::string, uint32_t> g_clampNoteCounts;

// A byte count above the size of main RAM is a corrupt argument; it is cut
// to 32 MiB with a note, so one bad call cannot run for minutes.
uint32_t clampGuestMemSize(uint32_t count, const char* operation) {
  if (count <= kMaxGuestMemSize) return count;
  const std::string name = operation == nullptr ? "memop" : operation;
  uint32_t notes = 0;
  {
    std::lock_guard<std::mutex> lock(g_clampNoteMutex);
    notes = ++g_clampNoteCounts[name];
  }
  // The first 16 clamps under a name are printed. Later ones still clamp but stay silent, so a
  // game that repeats the mistake does not flood the log.
  if (notes <= kClampNotesPerName) {
    std::fprintf(stderr, "[%s] size clamp from 0x%x to 0x2000000\n", name.c_str(), count);
  }
  return kMaxGuestMemSize;
}

// Calls visit(host, length) for the host runs of a guest range, translating
// again at each region boundary; stops where the range stops translating.
// Returns the bytes visited.
template <typename Visit>
uint32_t walkGuestRange(uint8_t* rdram, uint32_t address, uint32_t count, Visit visit) {
  uint32_t done = 0;
  while (done < count) {
    const GuestLocation location = translateGuestAddress(rdram, address + done);
    if (location.host == nullptr) break;
    // With 0x100 bytes left in the region and 0x180 wanted, the first run is 0x100 long and the
    // next pass translates address + 0x100 for the other 0x80.
    const uint32_t chunk = std::min(location.bytesLeft, count - done);
    // A visitor that returns false ends the walk, and its run is not counted in the result.
    if (!visit(location.host, chunk)) return done;
    done += chunk;
  }
  return done;
}

void fillGuestRange(uint8_t* rdram, uint32_t address, uint8_t value, uint32_t count) {
  walkGuestRange(rdram, address, count, [value](uint8_t* host, uint32_t length) {
    std::memset(host, value, length);
    return true;
  });
}

// A C string as far as it lies in its region; a string without a NUL before
// the region end ends there.
struct GuestString {
  uint8_t* host = nullptr;
  uint32_t length = 0;
  uint32_t capacity = 0;  // bytes from the start to the region end

  std::string_view view() const { return {reinterpret_cast<const char*>(host), length}; }
  // Reads past the end give 0, so a string cut off by its region still compares as if it were
  // terminated.
  uint8_t at(uint32_t index) const { return index < length ? host[index] : 0; }
};

// An address that does not translate leaves host null, and callers must test that. The length scan
// is bounded by the region, so a missing NUL cannot lead it outside.
GuestString guestString(uint8_t* rdram, uint32_t address) {
  GuestString text;
  const GuestLocation location = translateGuestAddress(rdram, address);
  if (location.host == nullptr) return text;
  text.host = location.host;
  text.capacity = location.bytesLeft;
  text.length = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(location.host), location.bytesLeft));
  return text;
}

void reportTwoAddresses(const char* operation, const char* first, const char* second, uint32_t firstAddress,
                        bool firstValid, uint32_t secondAddress, bool secondValid) {
  std::fprintf(stderr, "%s error: Invalid address provided. %s: 0x%x (host ptr valid: %d), %s: 0x%x (host ptr valid: %d)\n",
               operation, first, firstAddress, firstValid ? 1 : 0, second, secondAddress, secondValid ? 1 : 0);
}

// Both strings of a two-string operation, or false after the message.
bool twoStrings(uint8_t* rdram, R5900Context* ctx, const char* operation, const char* first, const char* second,
                GuestString& a, GuestString& b) {
  // Both outputs are filled before the check, because compareStrings looks at which one failed.
  a = guestString(rdram, argU32(ctx, 0));
  b = guestString(rdram, argU32(ctx, 1));
  if (a.host != nullptr && b.host != nullptr) return true;
  reportTwoAddresses(operation, first, second, argU32(ctx, 0), a.host != nullptr, argU32(ctx, 1), b.host != nullptr);
  return false;
}

// Bytes compare as unsigned, so 0x80 sorts after 0x7F. For "ab" and "abc" the bytes at index 2 are
// 0 and 'c', giving -1; with a limit of 2 the loop ends first and gives 0. A limit of 0 also gives
// 0.
int compareGuestStrings(const GuestString& a, const GuestString& b, uint32_t limit) {
  for (uint32_t i = 0; i < limit; ++i) {
    const uint8_t left = a.at(i);
    const uint8_t right = b.at(i);
    if (left != right) return left < right ? -1 : 1;
    if (left == 0) break;
  }
  return 0;
}

void compareStrings(uint8_t* rdram, R5900Context* ctx, const char* operation, uint32_t limit) {
  GuestString a;
  GuestString b;
  if (!twoStrings(rdram, ctx, operation, "Str1", "Str2", a, b)) {
    // A bad first string answers 1, even if the second is bad too; a bad second string alone
    // answers -1. Neither reads as equal.
    setResultS32(ctx, a.host == nullptr ? 1 : -1);
    return;
  }
  setResultS32(ctx, compareGuestStrings(a, b, limit));
}

// Copies a string into a destination that holds `room` bytes, adding the NUL
// when it fits; the source may overlap.
void copyString(uint8_t* destination, uint32_t room, const GuestString& source) {
  if (room == 0) return;
  // One byte is kept back for the NUL. With room for 4, "hello" is stored as "hel" and a NUL.
  const uint32_t copied = std::min(source.length, room - 1);
  std::memmove(destination, source.host, copied);
  destination[copied] = 0;
}

}  // namespace

// Just the low byte of the value is used. The destination is returned even when part of the range
// could not be filled.
void memset(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  fillGuestRange(rdram, argU32(ctx, 0), static_cast<uint8_t>(argU32(ctx, 1)), clampGuestMemSize(argU32(ctx, 2), "memset"));
  setResultFirstArg(ctx);
}

void memclr(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  fillGuestRange(rdram, argU32(ctx, 0), 0, clampGuestMemSize(argU32(ctx, 1), "memclr"));
  setResultFirstArg(ctx);
}

void memcpy(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t destination = argU32(ctx, 0);
  const uint32_t source = argU32(ctx, 1);
  const uint32_t count = clampGuestMemSize(argU32(ctx, 2), "memcpy");
  uint32_t done = 0;
  while (done < count) {
    // Both sides are translated again on each pass because their regions can end at different
    // places. With 0x40 bytes left at the destination, 0x100 at the source and 0x80 to copy, the
    // loop moves 0x40 twice.
    const GuestLocation to = translateGuestAddress(rdram, destination + done);
    const GuestLocation from = translateGuestAddress(rdram, source + done);
    if (to.host == nullptr || from.host == nullptr) break;
    const uint32_t chunk = std::min({to.bytesLeft, from.bytesLeft, count - done});
    std::memmove(to.host, from.host, chunk);
    done += chunk;
  }
  setResultFirstArg(ctx);
}

void memmove(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t count = clampGuestMemSize(argU32(ctx, 2), "memmove");
  // Every source byte is read before any destination byte is written, so
  // overlapping ranges move correctly in both directions.
  std::vector<uint8_t> buffer;
  // The size is already clamped, so this reserves at most 32 MiB.
  buffer.reserve(count);
  walkGuestRange(rdram, argU32(ctx, 1), count, [&buffer](uint8_t* host, uint32_t length) {
    buffer.insert(buffer.end(), host, host + length);
    return true;
  });
  uint32_t written = 0;
  // Uses the number of bytes actually read, not count: if the source stops translating halfway,
  // the rest of the destination stays untouched.
  walkGuestRange(rdram, argU32(ctx, 0), static_cast<uint32_t>(buffer.size()),
                 [&buffer, &written](uint8_t* host, uint32_t length) {
                   std::memcpy(host, buffer.data() + written, length);
                   written += length;
                   return true;
                 });
  setResultFirstArg(ctx);
}

// Translates byte by byte, so the two ranges may cross region boundaries independently. The result
// is the difference of the first unequal bytes: 0x41 against 0x43 gives -2, where strcmp would
// give -1.
void memcmp(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t first = argU32(ctx, 0);
  const uint32_t second = argU32(ctx, 1);
  const uint32_t count = clampGuestMemSize(argU32(ctx, 2), "memcmp");
  int32_t result = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* a = translateGuestAddress(rdram, first + i).host;
    const uint8_t* b = translateGuestAddress(rdram, second + i).host;
    if (a == nullptr || b == nullptr) {
      // An unreadable byte sorts below a readable one, and two unreadable bytes end the comparison
      // as equal.
      result = a == nullptr ? (b == nullptr ? 0 : -1) : 1;
      break;
    }
    if (*a != *b) {
      result = static_cast<int32_t>(*a) - static_cast<int32_t>(*b);
      break;
    }
  }
  setResultS32(ctx, result);
}

void memchr(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t start = argU32(ctx, 0);
  const uint8_t wanted = static_cast<uint8_t>(argU32(ctx, 1));
  uint32_t match = 0;
  uint32_t searched = 0;
  walkGuestRange(rdram, start, argU32(ctx, 2), [&](uint8_t* host, uint32_t length) {
    const void* found = std::memchr(host, wanted, length);
    if (found != nullptr) {
      // Computed on the guest address, so the caller's segment bits survive.
      match = start + searched + static_cast<uint32_t>(static_cast<const uint8_t*>(found) - host);
      return false;
    }
    // Counts the runs already passed. After a first run of 0x100 bytes, a hit at offset 5 of the
    // second becomes start + 0x105.
    searched += length;
    return true;
  });
  setResultU32(ctx, match);
}

void strlen(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const GuestString text = guestString(rdram, argU32(ctx, 0));
  if (text.host == nullptr) {
    std::fprintf(stderr, "strlen error: Invalid address provided: 0x%x\n", argU32(ctx, 0));
    setResultS32(ctx, 0);
    return;
  }
  setResultU32(ctx, text.length);
}

// If either address is bad nothing is copied, yet the destination is still returned, as strncpy
// and strcat do.
void strcpy(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  GuestString destination;
  GuestString source;
  if (twoStrings(rdram, ctx, "strcpy", "Dest", "Src", destination, source)) {
    copyString(destination.host, destination.capacity, source);
  }
  setResultFirstArg(ctx);
}

void strncpy(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  GuestString destination;
  GuestString source;
  if (twoStrings(rdram, ctx, "strncpy", "Dest", "Src", destination, source)) {
    const uint32_t count = std::min(argU32(ctx, 2), destination.capacity);
    const uint32_t copied = std::min(source.length, count);
    std::memmove(destination.host, source.host, copied);
    // The rest of the field is zero-filled: "abc" with a count of 8 gives three bytes and five
    // zeros. With a count of 2 it stores "ab" and no NUL, as C specifies.
    std::memset(destination.host + copied, 0, count - copied);
  }
  setResultFirstArg(ctx);
}

void strcat(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  GuestString destination;
  GuestString source;
  if (twoStrings(rdram, ctx, "strcat", "Dest", "Src", destination, source)) {
    // The room is what remains after the existing text. A destination without a NUL in its region
    // has length equal to capacity, so the room is 0 and nothing is appended.
    copyString(destination.host + destination.length, destination.capacity - destination.length, source);
  }
  setResultFirstArg(ctx);
}

// The limit is out of practical reach; the loop stops at the first difference or at the shared
// NUL, which at() supplies beyond the end of a string.
void strcmp(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { compareStrings(rdram, ctx, "strcmp", 0xFFFFFFFFu); }

void strncmp(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  compareStrings(rdram, ctx, "strncmp", argU32(ctx, 2));
}

void strchr(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t start = argU32(ctx, 0);
  const GuestString text = guestString(rdram, start);
  if (text.host == nullptr) {
    std::fprintf(stderr, "strchr error: Invalid address provided: 0x%x\n", start);
    setResultS32(ctx, 0);
    return;
  }
  // Searching for 0 finds the terminator: for "abc" four bytes are searched and the answer is
  // start + 3.
  const char wanted = static_cast<char>(argU32(ctx, 1));
  // The terminating NUL is part of the string (when it lies in the region).
  const uint32_t searched = std::min(text.length + 1, text.capacity);
  const void* found = std::memchr(text.host, wanted, searched);
  // The match keeps the caller's address form, as memchr's does.
  setResultU32(ctx, found == nullptr ? 0 : start + static_cast<uint32_t>(static_cast<const uint8_t*>(found) - text.host));
}

void strstr(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  GuestString haystack;
  GuestString needle;
  if (!twoStrings(rdram, ctx, "strstr", "Haystack", "Needle", haystack, needle)) {
    setResultS32(ctx, 0);
    return;
  }
  // An empty needle matches at offset 0, so the haystack address itself is returned, as in C.
  const size_t at = haystack.view().find(needle.view());
  setResultU32(ctx, at == std::string_view::npos ? 0 : argU32(ctx, 0) + static_cast<uint32_t>(at));
}

// The mask keeps 15 bits, so results run from 0 to 32767. The sequence is that of the host library
// and can differ between platforms.
void rand(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResultS32(ctx, std::rand() & 0x7FFF); }

// Seeds the one generator of the host process, so the seed also affects host code that calls
// std::rand.
void srand(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  std::srand(argU32(ctx, 0));
  setResultS32(ctx, 0);
}

// Treats each byte as one complete character: 0x41 is stored as the 32-bit value 0x41 and answers
// 1, while a NUL byte answers 0. An unreadable source answers -1, and a null destination skips the
// store.
void _mbtowc_r(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t destination = argU32(ctx, 1);
  const uint32_t source = argU32(ctx, 2);
  if (argS32(ctx, 3) <= 0 || source == 0) {
    setResultS32(ctx, 0);
    return;
  }
  const uint8_t* byte = translateGuestAddress(rdram, source).host;
  if (byte == nullptr) {
    setResultS32(ctx, -1);
    return;
  }
  const uint32_t wide = *byte;
  if (destination != 0) {
    if (uint8_t* host = guestBytes(rdram, destination, 4)) std::memcpy(host, &wide, sizeof(wide));
  }
  setResultS32(ctx, wide != 0 ? 1 : 0);
}

}  // namespace ps2_stubs
