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
// The file API forwarded unchanged to the guest file calls.
PS2_STUB(openFileViaFio);
PS2_STUB(closeFileViaFio);
PS2_STUB(readFileViaFio);
PS2_STUB(writeFileViaFio);
PS2_STUB(seekFileViaFio);
// The host file table's sub-record of the kernel save-state chunk. A restore
// reads the whole record and reopens every file before it replaces the
// table; false leaves the table and the offset unchanged.
void saveHostFileTable(std::vector<uint8_t>& out);
bool restoreHostFileTable(const uint8_t* data, size_t size, size_t& offset);

// The DMA library: channel lookup, environment, sends that finish before
// they return, and sync.
PS2_STUB(sceDmaGetChan);
PS2_STUB(sceDmaGetEnv);
PS2_STUB(sceDmaPutEnv);
PS2_STUB(sceDmaReset);
PS2_STUB(sceDmaSend);
PS2_STUB(sceDmaSendN);
PS2_STUB(sceDmaSync);
// The DMA library's sub-record of the kernel save-state chunk; a failed
// restore changes neither the stored state nor the offset.
void saveDmaStubState(std::vector<uint8_t>& out);
bool restoreDmaStubState(const uint8_t* data, size_t size, size_t& offset);

// GS environments: graphics mode, display and draw environments, the
// double-buffer record and the z-buffer page offset.
PS2_STUB(sceGsResetGraph);
PS2_STUB(sceGsGetGParam);
PS2_STUB(sceGsSetDefDispEnv);
PS2_STUB(sceGsSetDefDrawEnv);
PS2_STUB(sceGsSetDefDBuff);
PS2_STUB(sceGsPutDispEnv);
PS2_STUB(sceGsPutDrawEnv);
PS2_STUB(sceGsSwapDBuff);
PS2_STUB(gsZBufferPageOffset);
// The graphics mode bytes' sub-record of the kernel save-state chunk; a
// failed restore changes neither the bytes nor the offset.
void saveGsStubState(std::vector<uint8_t>& out);
bool restoreGsStubState(const uint8_t* data, size_t size, size_t& offset);

// Image uploads into GS local memory and the GIF-path and vertical-blank waits.
PS2_STUB(sceGsSetDefLoadImage);
PS2_STUB(sceGsExecLoadImage);
PS2_STUB(sceGsSyncPath);
PS2_STUB(sceGsSyncV);
PS2_STUB(sceGsSyncVCallback);

// IPU reset and decoder-table load.
PS2_STUB(sceIpuInit);

// VU0 vector and matrix math on guest vectors, computed on the host.
PS2_STUB(sceVu0AddVector);
PS2_STUB(sceVu0ApplyMatrix);
PS2_STUB(sceVu0CameraMatrix);
PS2_STUB(sceVu0ClampVector);
PS2_STUB(sceVu0ClipAll);
PS2_STUB(sceVu0ClipScreen);
PS2_STUB(sceVu0ClipScreen3);
PS2_STUB(sceVu0CopyMatrix);
PS2_STUB(sceVu0CopyVector);
PS2_STUB(sceVu0CopyVectorXYZ);
PS2_STUB(sceVu0DivVector);
PS2_STUB(sceVu0DivVectorXYZ);
PS2_STUB(sceVu0DropShadowMatrix);
PS2_STUB(sceVu0FTOI0Vector);
PS2_STUB(sceVu0FTOI4Vector);
PS2_STUB(sceVu0ITOF0Vector);
PS2_STUB(sceVu0ITOF4Vector);
PS2_STUB(sceVu0InnerProduct);
PS2_STUB(sceVu0InterVector);
PS2_STUB(sceVu0InterVectorXYZ);
PS2_STUB(sceVu0InversMatrix);
PS2_STUB(sceVu0LightColorMatrix);
PS2_STUB(sceVu0MulMatrix);
PS2_STUB(sceVu0MulVector);
PS2_STUB(sceVu0NormalLightMatrix);
PS2_STUB(sceVu0Normalize);
PS2_STUB(sceVu0OuterProduct);
PS2_STUB(sceVu0RotMatrix);
PS2_STUB(sceVu0RotMatrixX);
PS2_STUB(sceVu0RotMatrixY);
PS2_STUB(sceVu0RotMatrixZ);
PS2_STUB(sceVu0RotTransPers);
PS2_STUB(sceVu0RotTransPersN);
PS2_STUB(sceVu0ScaleVector);
PS2_STUB(sceVu0ScaleVectorXYZ);
PS2_STUB(sceVu0SubVector);
PS2_STUB(sceVu0TransMatrix);
PS2_STUB(sceVu0TransposeMatrix);
PS2_STUB(sceVu0UnitMatrix);
PS2_STUB(sceVu0ViewScreenMatrix);
PS2_STUB(vu0CosSin);

// VIF1 DMA chain builders; the packet record stays in guest memory.
PS2_STUB(sceVif1PkInit);
PS2_STUB(sceVif1PkReset);
PS2_STUB(sceVif1PkAddGsAD);
PS2_STUB(sceVif1PkCnt);
PS2_STUB(sceVif1PkEnd);
PS2_STUB(sceVif1PkRef);
PS2_STUB(sceVif1PkOpenGifTag);
PS2_STUB(sceVif1PkCloseGifTag);
PS2_STUB(sceVif1PkReserve);
PS2_STUB(sceVif1PkTerminate);

// The SIF calls on the IOP heap, answered by the runtime's IOP: addresses
// or 0; free answers 0 or -1. The reboot resets the IOP and answers 1.
PS2_STUB(sceSifAllocIopHeap);
PS2_STUB(sceSifAllocSysMemory);
PS2_STUB(sceSifFreeIopHeap);
PS2_STUB(sifRebootIop);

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
