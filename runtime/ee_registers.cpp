// The EE hardware register window: stored words with a few registers whose
// reads or writes act, and the GS privileged registers.

#include <atomic>

#include "runtime/ps2_memory.h"

namespace {
constexpr uint32_t kIpuCmd = 0x10002000;
constexpr uint32_t kIpuCtrl = 0x10002010;
constexpr uint32_t kIpuBp = 0x10002020;
constexpr uint32_t kIpuTop = 0x10002030;
constexpr uint32_t kIpuCtrlBusy = 1u << 31;
constexpr uint32_t kIpuCtrlReset = 1u << 30;
constexpr uint32_t kGifCtrl = 0x10003000;
constexpr uint32_t kGifMode = 0x10003010;
constexpr uint32_t kGifStat = 0x10003020;
constexpr uint32_t kVif0RegisterBase = 0x10003800;
constexpr uint32_t kVif1RegisterBase = 0x10003C00;
constexpr uint32_t kVifRegisterWindowSize = 0x200;
constexpr uint32_t kDmaChannelBase = 0x10008000;
// D_CTRL at 0x1000E000 is not a channel: its bit 8 belongs to RCYC, not STR.
constexpr uint32_t kDmaChannelEnd = 0x1000E000;
constexpr uint32_t kChcrStart = 1u << 8;
constexpr uint32_t kDmaStatus = 0x1000E010;
constexpr uint32_t kIntcStatus = 0x1000F000;
constexpr uint32_t kSifStatus = 0x1000F230;
constexpr uint32_t kSifControl = 0x1000F240;
constexpr uint32_t kCsrSlot = 15;
constexpr uint32_t kCsrWriteOneToClear = 0x3;  // SIGNAL and FINISH

bool inRange(uint32_t address, uint32_t first, uint32_t last) {
    return address >= first && address <= last;
}

// Accepts any address in the channel range whose low byte is 0: 0x1000D400 passes, while
// 0x1000D410, that channel's MADR, does not.
bool isChannelControl(uint32_t address) {
    return address >= kDmaChannelBase && address < kDmaChannelEnd && (address & 0xFF) == 0;
}

// The order is the slot number gsSlotFor returns. Slots 0 to 14 follow the address offset divided
// by 16, so inserting or moving an entry would redirect guest accesses.
constexpr uint64_t GSPrivilegedRegs::* kGsSlots[] = {
    &GSPrivilegedRegs::pmode,    &GSPrivilegedRegs::smode1,   &GSPrivilegedRegs::smode2,
    &GSPrivilegedRegs::srfsh,    &GSPrivilegedRegs::synch1,   &GSPrivilegedRegs::synch2,
    &GSPrivilegedRegs::syncv,    &GSPrivilegedRegs::dispfb1,  &GSPrivilegedRegs::display1,
    &GSPrivilegedRegs::dispfb2,  &GSPrivilegedRegs::display2, &GSPrivilegedRegs::extbuf,
    &GSPrivilegedRegs::extdata,  &GSPrivilegedRegs::extwrite, &GSPrivilegedRegs::bgcolor,
    &GSPrivilegedRegs::csr,      &GSPrivilegedRegs::tick,     &GSPrivilegedRegs::imr,
    &GSPrivilegedRegs::busdir,   &GSPrivilegedRegs::siglblid,
};
static_assert(sizeof(kGsSlots) / sizeof(kGsSlots[0]) == 20);

// Slot of a GS privileged address, or -1 when unmapped. Only the first
// 8 bytes of each 16-byte register step are mapped; slot 16 has no address.
int gsSlotFor(uint32_t address) {
    if ((address & 8) != 0) return -1;
    // Dropping the low four bits lets both 32-bit halves share a slot: offsets 0x70 and 0x74 both
    // give slot 7, dispfb1.
    const uint32_t offset = (address - guest_map::kGsPrivilegedBase) & ~0xFu;
    if (offset <= 0xE0) return static_cast<int>(offset >> 4);
    switch (offset) {
        case 0x1000: return 15;
        case 0x1010: return 17;
        case 0x1040: return 18;
        case 0x1080: return 19;
        default: return -1;
    }
}
}  // namespace

uint64_t PS2Memory::readGsPrivileged(uint32_t address, uint32_t width) const {
    const int slot = gsSlotFor(address);
    if (slot < 0) return 0;
    // std::atomic_ref needs a non-const object, hence the cast; the value is only loaded.
    uint64_t& stored = const_cast<uint64_t&>(gsPrivileged.*kGsSlots[slot]);
    const uint64_t value = slot == static_cast<int>(kCsrSlot) ? std::atomic_ref<uint64_t>(stored).load() : stored;
    if (width == 8) return value;
    // Address bits 0-2 choose the part: at +4 the shift is 32 and the upper half is returned.
    return static_cast<uint32_t>(value >> ((address & 7) * 8));
}

void PS2Memory::writeGsPrivileged(uint32_t address, uint64_t value, uint32_t width) {
    const int slot = gsSlotFor(address);
    if (slot < 0) return;
    uint64_t& stored = gsPrivileged.*kGsSlots[slot];
    const bool highHalf = width == 4 && (address & 4) != 0;
    // A 32-bit write replaces one half and keeps the other. Writing 5 at +4 keeps the low 32 bits
    // and places 5 in bits 32-63.
    const uint64_t keepMask = width == 8 ? 0 : (highHalf ? 0x00000000FFFFFFFFull : 0xFFFFFFFF00000000ull);
    const uint64_t placed = width == 8 ? value : (uint64_t{static_cast<uint32_t>(value)} << (highHalf ? 32 : 0));
    if (slot != static_cast<int>(kCsrSlot)) {
        gsStorePrivileged(stored, (stored & keepMask) | placed);
        return;
    }
    // The GS side sets SIGNAL and FINISH from other threads, so CSR changes
    // atomically; in the low half those two bits are cleared by writing 1.
    std::atomic_ref<uint64_t> csr(stored);
    uint64_t old = csr.load();
    uint64_t next = 0;
    // A failed exchange reloads old, so next is worked out again from the fresh value and a bit
    // set meanwhile by another thread survives.
    do {
        next = (old & keepMask) | placed;
        if (!highHalf) {
            // With both bits set, writing 1 leaves 2: SIGNAL is cleared and FINISH stays. A
            // high-half write skips this step, as keepMask already preserves the low bits.
            next = (next & ~uint64_t{kCsrWriteOneToClear}) | (old & ~placed & kCsrWriteOneToClear);
        }
    } while (!csr.compare_exchange_weak(old, next));
}

uint32_t PS2Memory::readHardwareRegister(uint32_t address) {
    if (isTimerRegister(address)) return readTimerRegister(address);
    // The subtraction is unsigned, so an address below the base wraps to a large number and one
    // comparison checks both ends of the window.
    if (address - guest_map::kGsPrivilegedBase < guest_map::kGsPrivilegedWindowSize) {
        return static_cast<uint32_t>(readGsPrivileged(address, 4));
    }
    return readRegisterWithEffects(address);
}

uint32_t PS2Memory::readRegisterWithEffects(uint32_t address) {
    // Has to come before the range test below, which also covers this address and would read it as
    // 0.
    if (address == kIpuCtrl) return readRegisterRaw(address) & ~kIpuCtrlBusy;
    if (inRange(address, kIpuCmd + 1, kIpuBp + 0xF) && address != kIpuBp) return 0;
    if (address == kGifStat) {
        // The low four bits are built on each read: bit 1 from the PATH3 mask, bit 3 from
        // GIF_CTRL, bits 0 and 2 from GIF_MODE. The stored part above them includes the FIFO count
        // that processPendingDma sets.
        return (readRegisterRaw(kGifStat) & 0xFFFFFFF0u) | (path3Masked ? 2u : 0u) |
               (readRegisterRaw(kGifCtrl) & 8u) | (readRegisterRaw(kGifMode) & 5u);
    }
    if (isChannelControl(address)) {
        const uint32_t stored = readRegisterRaw(address);
        // The transfer already ran inside the write, so STR reads as done.
        if (stored & kChcrStart) writeRegisterRaw(address, stored & ~kChcrStart);
        return stored & ~kChcrStart;
    }
    if (inRange(address, 0x10000200, 0x100002FF)) return 0;
    // This and the next address lie inside the range that reads as 0 below, so they must be tested
    // first.
    if (address == kSifStatus) return 0x00060000;
    if (address == kSifControl) return 0xF0000002;
    if (inRange(address, 0x1000F200, 0x1000F260)) return 0;
    return readRegisterRaw(address);
}

void PS2Memory::writeHardwareRegister(uint32_t address, uint32_t value) {
    if (isTimerRegister(address)) {
        writeTimerRegister(address, value);
        return;
    }
    if (address - guest_map::kGsPrivilegedBase < guest_map::kGsPrivilegedWindowSize) {
        // The word is kept in the plain register store as well, but reads of this window come from
        // gsPrivileged.
        writeRegisterRaw(address, value);
        writeGsPrivileged(address, value, 4);
        ++gsPrivilegedWriteCount;
        return;
    }
    applyRegisterWrite(address, value);
}

// Handles writes outside the timers and the GS window. The two status registers go to their own
// handlers and return before the plain store, so the written value does not simply replace the
// status.
void PS2Memory::applyRegisterWrite(uint32_t address, uint32_t value) {
    if (address == kIntcStatus) {
        writeInterruptStatus(value);
        return;
    }
    if (address == kDmaStatus) {
        writeDmaStatus(value);
        return;
    }
    if (address == kIpuCtrl) {
        writeRegisterRaw(address, value & ~kIpuCtrlBusy);
        if (value & kIpuCtrlReset) {
            writeRegisterRaw(kIpuCmd, 0);
            writeRegisterRaw(kIpuBp, 0);
            writeRegisterRaw(kIpuTop, 0);
        }
        return;
    }
    // Stored before startDma runs, because the transfer finishes inside that call and
    // completeDmaChannel clears STR in the stored CHCR. Storing afterwards would set STR again.
    writeRegisterRaw(address, value);
    if (isChannelControl(address)) {
        if (value & kChcrStart) startDma(address, value);
    } else if (address - kVif0RegisterBase < kVifRegisterWindowSize) {
        ++vifRegisterWriteCount;
    } else if (address - kVif1RegisterBase < kVifRegisterWindowSize) {
        ++vifRegisterWriteCount;
        writeVif1Register(address, value);
    }
}

// Mirrors a VIF1 register write into vif1Registers, trimmed to each field's width; the raw word is
// already stored. Offsets not listed change nothing here.
void PS2Memory::writeVif1Register(uint32_t address, uint32_t value) {
    VifRegisters& vif = vif1Registers;
    switch (address - kVif1RegisterBase) {
        case 0x10:  // FBRST
            if (value & 1) {
                // Remembered before the reset clears path3Masked, so that packets held behind the
                // mask are released, and only after the mask is off.
                const bool path3WasMasked = path3Masked != 0;
                vif = {};
                path2Remaining = 0;
                path2DirectHL = 0;
                path3Masked = 0;
                if (path3WasMasked) flushQueuedPath3(true);
            }
            if (value & 8) vif.stat &= ~0x3F00u;  // stall cancel
            break;
        case 0x30:
            // Writing MARK also clears bit 6 of the status.
            vif.stat &= ~(1u << 6);
            vif.mark = value & 0xFFFF;
            break;
        case 0x40: vif.cycle = value & 0xFFFF; break;
        case 0x50: vif.mode = value & 3; break;
        case 0x60: vif.num = value & 0xFF; break;
        case 0x70: vif.mask = value; break;
        case 0x80: vif.code = value; break;
        case 0x90: vif.itops = value & 0x3FF; break;
        case 0xA0: vif.base = value & 0x3FF; break;
        case 0xB0: vif.ofst = value & 0x3FF; break;
        case 0xC0: vif.tops = value & 0x3FF; break;
        case 0xD0: vif.itop = value & 0x3FF; break;
        case 0xE0: vif.top = value & 0x3FF; break;
        default: break;
    }
}
