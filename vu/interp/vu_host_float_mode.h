#pragma once
// The host control word of a VU run: rounding toward zero, and with no flag
// readable also flush-to-zero and denormals-are-zero. The caller's word comes
// back when the scope ends.

#include <xmmintrin.h>

#include <cstdint>

inline constexpr uint32_t kVuMxcsrMask = 0xE040;   // rounding, flush-to-zero, denormals-are-zero
inline constexpr uint32_t kVuMxcsrExact = 0x6000;  // round toward zero
inline constexpr uint32_t kVuMxcsrFast = 0xE040;

class VuHostFloatMode {
public:
    explicit VuHostFloatMode(bool flagsExact) : saved(_mm_getcsr()) {
        const uint32_t wanted = flagsExact ? kVuMxcsrExact : kVuMxcsrFast;
        changed = (saved & kVuMxcsrMask) != wanted;
        if (changed) {
            _mm_setcsr((saved & ~kVuMxcsrMask) | wanted);
        }
    }
    ~VuHostFloatMode() {
        if (changed) {
            _mm_setcsr(saved);
        }
    }
    uint32_t callerWord() const { return saved; }

    VuHostFloatMode(const VuHostFloatMode&) = delete;
    VuHostFloatMode& operator=(const VuHostFloatMode&) = delete;

private:
    uint32_t saved;
    bool changed;
};

// Runs work under another host control word (a run's caller's) and puts the
// current one back afterwards.
template <typename Work>
void vuWithHostFloatWord(uint32_t word, Work work) {
    const uint32_t current = _mm_getcsr();
    if (current == word) {
        work();
        return;
    }
    _mm_setcsr(word);
    work();
    _mm_setcsr(current);
}
