#pragma once

#include <cstdint>

struct R5900Context;
class PS2Runtime;

// The console configuration words (language, screen, time zone) the guest
// reads and writes through four kernel calls; one set per process.
namespace ps2_syscalls {

struct OsdConfigState {
  uint8_t initialised = 0;
  uint32_t configurationWord = 0;
  uint32_t extendedWord = 0;
};

// The words as they are now, for save states; setting them replaces all three.
OsdConfigState osdConfigState();
void setOsdConfigState(const OsdConfigState& state);

// The two field rules of the configuration word.
uint32_t normalizeOsdConfigParam(uint32_t word);

void SetOsdConfigParam(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void GetOsdConfigParam(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SetOsdConfigParam2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void GetOsdConfigParam2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_syscalls
