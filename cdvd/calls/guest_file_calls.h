#pragma once
// The guest's file calls (open, close, read, write, seek), answered on the
// runtime's open-file table. Arguments in a0-a2, the result in v0. Reads of
// a file that begins with the VAG signature are collected per descriptor and
// handed to the host audio player as a clip when the descriptor closes.

#include <cstddef>
#include <cstdint>
#include <vector>

struct R5900Context;
class PS2Runtime;

void fioOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fioClose(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fioRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fioWrite(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fioLseek(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// The read cache's section of the kernel save-state record.
void fioSaveState(std::vector<uint8_t>& out);
// Replaces the cache, or changes nothing (cache and offset) and returns false.
bool fioRestoreState(const uint8_t* data, size_t size, size_t& offset);
