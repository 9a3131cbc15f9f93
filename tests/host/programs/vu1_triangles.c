/* Two triangles drawn by VU1: one VIF1 DMA transfer uploads the transform
   program, unpacks its matrix, vertex count, GIF tag and vertices, sets the
   GS up through DIRECT and starts the program, whose XGKICK sends the
   vertices to the GS; the picture is then shown until the host stops. */
#include "ee_kernel.h"
#include "display.h"
#include "dma_channels.h"

extern const unsigned int vu_transform_pairs;
extern const unsigned int vu_transform_words[];

enum {
    kVertexCount = 6,
    kVertexQuadword = 8,
    kPacketQuadword = 512,
    kSetupRegisters = 8,
    kSemaLimit = 0x10000
};

static u32 vif_packet[1024] __attribute__((aligned(16)));
static u32 cursor;
static s32 vblank_signal;

static u32 vif_code(u32 command, u32 num, u32 immediate)
{
    return (command << 24) | ((num & 0xFF) << 16) | immediate;
}

static void put(u32 word)
{
    vif_packet[cursor++] = word;
}

static void put_float(float value)
{
    union {
        float f;
        u32 u;
    } bits;
    bits.f = value;
    put(bits.u);
}

static void put64(u64 value)
{
    put((u32)value);
    put((u32)(value >> 32));
}

static void unpack_start(u32 address, u32 quadwords)
{
    put(vif_code(0x6C, quadwords, address));
}

/* The screen is 640 x 448 with its centre at (320, 224); positions are pixel
   offsets from it, and the GS reads 12.4 fixed point. */
static void put_geometry(void)
{
    static const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 320, 224, 0, 1};
    static const float corners[kVertexCount][2] = {
        {-160, -112}, {160, -112}, {-160, 112}, {160, -112}, {160, 112}, {-160, 112}};
    unpack_start(0, 4);
    for (u32 n = 0; n < 16; ++n) put_float(matrix[n]);
    unpack_start(4, 1);
    put(kVertexCount);
    put(0);
    put(0);
    put(0);
    unpack_start(kPacketQuadword, 1);
    put64(kVertexCount | (1ull << 15) | (1ull << 60)); /* PACKED, end of packet, one register */
    put64(0x4);                                        /* XYZF2 */
    unpack_start(kVertexQuadword, kVertexCount);
    for (u32 n = 0; n < kVertexCount; ++n) {
        put_float(corners[n][0]);
        put_float(corners[n][1]);
        put_float(0);
        put_float(1);
    }
}

static void put_address_data(u32 gsRegister, u64 value)
{
    put64(value);
    put64(gsRegister);
}

/* The drawing context: the displayed frame, no depth writes, flat blue
   triangles. */
static void put_gs_setup(void)
{
    while (cursor % 4 != 3) put(0);
    put(vif_code(0x50, 0, kSetupRegisters + 1));
    put64(kSetupRegisters | (1ull << 15) | (1ull << 60));
    put64(0xE);
    put_address_data(0x4C, (u64)(640 / 64) << 16);                          /* FRAME_1 */
    put_address_data(0x4E, 0x70 | (0x30ull << 24) | (1ull << 32));          /* ZBUF_1, masked */
    put_address_data(0x40, (639ull << 16) | (447ull << 48));                /* SCISSOR_1 */
    put_address_data(0x18, 0);                                              /* XYOFFSET_1 */
    put_address_data(0x47, 0x30000);                                        /* TEST_1: depth always */
    put_address_data(0x1A, 1);                                              /* PRMODECONT */
    put_address_data(0x01, 0x20 | (0x90 << 8) | (0xF0 << 16) | (0x80ull << 24) | (0x3F800000ull << 32));
    put_address_data(0x00, 3);                                              /* PRIM: triangles */
}

static s32 on_vblank_start(s32 cause)
{
    (void)cause;
    iSignalSema(vblank_signal);
    return 0;
}

int main(void)
{
    put(vif_code(0x01, 0, 0x0101)); /* STCYCL 1, 1 */
    put(vif_code(0x4A, vu_transform_pairs, 0));
    for (u32 n = 0; n < vu_transform_pairs * 2; ++n) put(vu_transform_words[n]);
    put_geometry();
    put_gs_setup();
    put(vif_code(0x14, 0, 0)); /* MSCAL 0 */
    while (cursor % 4 != 0) put(0);

    display_start();
    FlushCache(0);
    D1_MADR = (u32)vif_packet;
    D1_QWC = cursor / 4;
    D1_CHCR = kChcrFromMemory | kChcrStart;
    dma_wait(&D1_CHCR);

    SemaParam param = {0};
    param.maxCount = kSemaLimit;
    vblank_signal = CreateSema(&param);
    AddIntcHandler(kIntcVblankStart, on_vblank_start, 0, 0);
    EnableIntc(kIntcVblankStart);
    for (;;) {
        WaitSema(vblank_signal);
    }
}
