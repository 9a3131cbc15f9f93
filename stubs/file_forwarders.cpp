/*
 * Each handler passes guest memory, register context and runtime unchanged to the fio call it
 * wraps, so reading the arguments and setting a result are left wholly to that call.
 */
#include "cdvd/calls/guest_file_calls.h"
#include "stubs/ps2_stubs.h"

namespace ps2_stubs {

void openFileViaFio(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { fioOpen(rdram, ctx, runtime); }
void closeFileViaFio(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { fioClose(rdram, ctx, runtime); }
void readFileViaFio(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { fioRead(rdram, ctx, runtime); }
void writeFileViaFio(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { fioWrite(rdram, ctx, runtime); }
void seekFileViaFio(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { fioLseek(rdram, ctx, runtime); }

}  // namespace ps2_stubs
