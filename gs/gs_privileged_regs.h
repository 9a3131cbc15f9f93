#pragma once
// The GS privileged registers as guest memory stores them; the GS front end reads them through a pointer.

#include <atomic>
#include <cstdint>

struct GSPrivilegedRegs {
    uint64_t pmode;
    uint64_t smode1;
    uint64_t smode2;
    uint64_t srfsh;
    uint64_t synch1;
    uint64_t synch2;
    uint64_t syncv;
    uint64_t dispfb1;
    uint64_t display1;
    uint64_t dispfb2;
    uint64_t display2;
    uint64_t extbuf;
    uint64_t extdata;
    uint64_t extwrite;
    uint64_t bgcolor;
    uint64_t csr;
    uint64_t tick;
    uint64_t imr;
    uint64_t busdir;
    uint64_t siglblid;
};
static_assert(sizeof(GSPrivilegedRegs) == 20 * 8);

// The game thread stores the display registers while the host thread reads
// them to present, with no lock in common, so both sides move them whole.
inline uint64_t gsLoadPrivileged(const uint64_t& reg) {
    return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(reg)).load(std::memory_order_relaxed);
}
inline void gsStorePrivileged(uint64_t& reg, uint64_t value) {
    std::atomic_ref<uint64_t>(reg).store(value, std::memory_order_relaxed);
}

// A copy for readers on another thread, each register loaded whole.
inline GSPrivilegedRegs gsLoadPrivilegedCopy(const GSPrivilegedRegs& regs) {
    GSPrivilegedRegs copy;
    copy.pmode = gsLoadPrivileged(regs.pmode);
    copy.smode1 = gsLoadPrivileged(regs.smode1);
    copy.smode2 = gsLoadPrivileged(regs.smode2);
    copy.srfsh = gsLoadPrivileged(regs.srfsh);
    copy.synch1 = gsLoadPrivileged(regs.synch1);
    copy.synch2 = gsLoadPrivileged(regs.synch2);
    copy.syncv = gsLoadPrivileged(regs.syncv);
    copy.dispfb1 = gsLoadPrivileged(regs.dispfb1);
    copy.display1 = gsLoadPrivileged(regs.display1);
    copy.dispfb2 = gsLoadPrivileged(regs.dispfb2);
    copy.display2 = gsLoadPrivileged(regs.display2);
    copy.extbuf = gsLoadPrivileged(regs.extbuf);
    copy.extdata = gsLoadPrivileged(regs.extdata);
    copy.extwrite = gsLoadPrivileged(regs.extwrite);
    copy.bgcolor = gsLoadPrivileged(regs.bgcolor);
    copy.csr = gsLoadPrivileged(regs.csr);
    copy.tick = gsLoadPrivileged(regs.tick);
    copy.imr = gsLoadPrivileged(regs.imr);
    copy.busdir = gsLoadPrivileged(regs.busdir);
    copy.siglblid = gsLoadPrivileged(regs.siglblid);
    return copy;
}
