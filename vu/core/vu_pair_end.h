/*
 * Moves tpc past one pair, applies a branch that has come due and decides whether the program
 * stops there; two further steps merge finished results into the VF registers and the accumulator.
 * The pending branch, E-bit and D/T-stop fields carry a decision from one pair end to the next.
 */
#pragma once
// What every engine runs once per pair or cycle: the end of a pair and the
// landing of the fixed-latency results. Inline, so the interpreter's loop
// pays no call for them.

#include "vu/vu_core.h"

inline bool VuCore::finishPair(uint32_t microSize, uint8_t eBit, uint8_t dBit, uint8_t tBit, bool lowerBranches) {
    tpc += 8;
    if (tpc >= microSize) {
        tpc = 0;
    }
    // With branchDelay 1 this call only counts down, the next pair still runs, and its end jumps.
    if (branchPending != 0) {
        if (branchDelay == 0) {
            tpc = branchTarget & programAddressMask();
            branchPending = 0;
        } else {
            --branchDelay;
        }
    }
    const uint8_t dStop = dBit & dbitEnable;
    const uint8_t tStop = tBit & tbitEnable;
    const bool stopBit = (dStop | tStop) != 0;
    // A D or T stop on a branching pair was held back one pair, so it takes effect here with the
    // bits saved then.
    if (dtStopPending != 0) {
        dbitStopped = pendingDStop;
        tbitStopped = pendingTStop;
        return true;
    }
    if (ebitPending != 0) {
        return true;
    }
    if (stopBit && !lowerBranches) {
        dbitStopped = dStop;
        tbitStopped = tStop;
        return true;
    }
    if (eBit != 0) {
        ebitPending = 1;
    } else if (stopBit) {
        dtStopPending = 1;
        pendingDStop = dStop;
        pendingTStop = tStop;
    }
    return false;
}

inline void VuCore::retireFmacSlot(uint64_t now) {
    const auto entry = static_cast<uint32_t>(now & 7);
    VuFmacSlot& slot = fmacSlots[entry];
    lastCommitCycle = now;
    // Cycles 12 and 20 share slot 4; the readyCycle test keeps a result due at 20 from landing at
    // 12.
    if ((fmacSlotMask & (1u << entry)) == 0 || slot.readyCycle > now) {
        return;
    }
    if (slot.upperReg != 0) {
        vuMergeLanes(vf[slot.upperReg], slot.upperValue.u32, slot.upperMask);
    }
    if (slot.lowerReg != 0) {
        vuMergeLanes(vf[slot.lowerReg], slot.lowerValue.u32, slot.lowerMask);
    }
    slot.upperReg = slot.upperMask = slot.lowerReg = slot.lowerMask = 0;
    fmacSlotMask = static_cast<uint8_t>(fmacSlotMask & ~(1u << entry));
}

inline void VuCore::retirePendingAcc(uint64_t now) {
    if (pendingAccMask != 0 && now >= pendingAccReady) {
        vuMergeLanes(acc, pendingAcc.u32, pendingAccMask);
        pendingAccMask = 0;
    }
}
