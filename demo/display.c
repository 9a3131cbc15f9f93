/* The display registers: set once, then only the frame buffer's page moves
   when the demo shows the buffer it has just drawn. */
#include "display.h"

#include "ee_kernel.h"
#include "gs_layout.h"

typedef struct {
    u64 smode2;
    u64 dispfb1;
    u64 display1;
    u64 bgcolor;
    u64 pmode;
} GsDisplayRegisters;

void gs_set_display(const GsDisplayRegisters *registers);
void gs_set_dispfb1(u64 value);

static u64 dispfb1_of(u32 page)
{
    return page | (kScreenWidthIn64 << 9) | (kPsmct32 << 15);
}

void display_start(void)
{
    enum { kNtsc = 2, kFrameMode = 1 };
    GsDisplayRegisters registers;
    /* Interlaced, one 448-line frame read per picture. */
    registers.smode2 = 1 | (kFrameMode << 1);
    registers.dispfb1 = dispfb1_of(kFirstFramePage);
    /* 640 pixels at four video clocks each, 448 lines. */
    registers.display1 = 652 | (50 << 12) | (3 << 23) | ((u64)(kScreenWidth * 4 - 1) << 32) |
                         ((u64)(kScreenHeight - 1) << 44);
    registers.bgcolor = 0;
    /* Circuit 1 alone at full alpha; the CRT mode field is always 1. */
    registers.pmode = 1 | (1 << 2) | (1 << 5) | (0xFF << 8);
    SetGsCrt(1, kNtsc, kFrameMode);
    gs_set_display(&registers);
}

void display_show_frame(u32 page)
{
    gs_set_dispfb1(dispfb1_of(page));
}
