#pragma once
// The guest's file calls (open, close, read, write, seek), answered on the
// runtime's open-file table. Arguments in a0-a2, the result in v0.

#include <cstdint>

struct R5900Context;
class PS2Runtime;

void fioOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fioClose(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fioRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fioWrite(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void fioLseek(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
