/*
 * Declares the disc handlers under one common signature, with arguments and results passed in the
 * guest registers of ctx. The drive and read calls and the streaming calls work on the same drive
 * position and stream end, so a search or seek affects later reads of either kind.
 */
#pragma once
// Host replacements of the guest's libcdvd drive and read calls.

#include <cstdint>

struct R5900Context;
class PS2Runtime;

namespace ps2_stubs {

void sceCdInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdDiskReady(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdGetError(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdMmode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdSearchFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Streaming through the drive's ring buffer.
void sceCdStInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdStStart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// With mode 1 in a2 this may park the guest thread until sectors are due; other modes return at
// once.
void sceCdStRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdStStat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdStSeek(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdStPause(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdStResume(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdStStop(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
