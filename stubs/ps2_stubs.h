#pragma once
// Host replacements of the guest's C-library and Sony library functions.
// Each has the shape of a generated guest function: it reads its arguments
// from the context, works on guest memory and writes its result into v0, v1
// or f0. Binding wrappers have already set pc to the return address.

#include <cstddef>
#include <cstdint>
#include <vector>

struct R5900Context;
class PS2Runtime;

namespace ps2_stubs {

#define PS2_STUB(name) void name(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime)

// Counts a call of a function without a host implementation; the first eight
// calls per name print a warning and throw std::runtime_error, later calls
// answer -1.
void reportUnimplementedStub(const char* name, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Memory and string functions, rand and the single-byte multibyte conversion.
PS2_STUB(memset);
PS2_STUB(memclr);
PS2_STUB(memcpy);
PS2_STUB(memmove);
PS2_STUB(memcmp);
PS2_STUB(memchr);
PS2_STUB(strlen);
PS2_STUB(strcpy);
PS2_STUB(strncpy);
PS2_STUB(strcat);
PS2_STUB(strcmp);
PS2_STUB(strncmp);
PS2_STUB(strchr);
PS2_STUB(strstr);
PS2_STUB(rand);
PS2_STUB(srand);
PS2_STUB(_mbtowc_r);

// The printf family.
PS2_STUB(printf);
PS2_STUB(sprintf);
PS2_STUB(discardPrintf);

// The guest heap and math.
PS2_STUB(malloc);
PS2_STUB(_malloc_r);
PS2_STUB(_calloc_r);
PS2_STUB(free);
PS2_STUB(_free_r);
PS2_STUB(__divdi3);
PS2_STUB(__ieee754_rem_pio2f);
PS2_STUB(__kernel_cosf);
PS2_STUB(__kernel_sinf);
PS2_STUB(atan);
PS2_STUB(cos);
PS2_STUB(sin);
PS2_STUB(fabs);
PS2_STUB(floor);

// Host files of the C library's handles, and the ioctl-style request.
PS2_STUB(fflush);
PS2_STUB(fileIoctlStub);
// The host file table's sub-record of the kernel save-state chunk. A restore
// reads the whole record and reopens every file before it replaces the
// table; false leaves the table and the offset unchanged.
void saveHostFileTable(std::vector<uint8_t>& out);
bool restoreHostFileTable(const uint8_t* data, size_t size, size_t& offset);

// Library functions without a host implementation: each reports its own name.
PS2_STUB(sceSetBrokenLink);
PS2_STUB(sceSetPtm);
PS2_STUB(sceDmaPause);
PS2_STUB(sceDmaRecv);
PS2_STUB(sceDmaRecvI);
PS2_STUB(sceDmaRecvN);
PS2_STUB(sceDmaWatch);
PS2_STUB(sceRpcFreePacket);
PS2_STUB(sceRpcGetFPacket);
PS2_STUB(sceRpcGetFPacket2);
PS2_STUB(sceDeci2Close);
PS2_STUB(sceDeci2ExLock);
PS2_STUB(sceDeci2ExRecv);
PS2_STUB(sceDeci2ExReqSend);
PS2_STUB(sceDeci2ExSend);
PS2_STUB(sceDeci2ExUnLock);
PS2_STUB(sceDeci2Open);
PS2_STUB(sceDeci2Poll);
PS2_STUB(sceDeci2ReqSend);
PS2_STUB(sceTtyHandler);
PS2_STUB(sceTtyInit);
PS2_STUB(sceTtyRead);
PS2_STUB(sceTtyWrite);

#undef PS2_STUB

}  // namespace ps2_stubs
