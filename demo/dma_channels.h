/* The two DMA channels the demo drives: VIF1 (1) and GIF (2). */
#ifndef DEMO_DMA_CHANNELS_H
#define DEMO_DMA_CHANNELS_H

#include "guest_kit.h"

/* A transfer is set up with plain register writes: address and count first, then CHCR with the
   start bit, since that write sets the channel running; dma_wait then polls the same CHCR. */
#define D1_CHCR (*(volatile u32 *)0x10009000)
#define D1_MADR (*(volatile u32 *)0x10009010)
#define D1_QWC (*(volatile u32 *)0x10009020)
#define D1_TADR (*(volatile u32 *)0x10009030)
#define D2_CHCR (*(volatile u32 *)0x1000A000)
#define D2_MADR (*(volatile u32 *)0x1000A010)
#define D2_QWC (*(volatile u32 *)0x1000A020)

enum {
    kChcrFromMemory = 1 << 0,
    kChcrChain = 1 << 2,
    kChcrTagTransfer = 1 << 6,
    kChcrStart = 1 << 8
};

/* Spins with no timeout until the hardware clears the start bit at the end of the transfer. */
static inline void dma_wait(volatile u32 *chcr)
{
    while (*chcr & kChcrStart) {
    }
}

#endif
