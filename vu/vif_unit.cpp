/*
 * Counts and taps each non-empty buffer, then passes it to its unit's interpreter.
 */
#include "vu/vif_unit.h"

#include "vu/vif/vif0_interpreter.h"
#include "vu/vif/vif1_interpreter.h"

void VifUnit::receive(const uint8_t* data, uint32_t size, const VifBindings& bindings) {
    if (data == nullptr || size == 0) {
        return;
    }
    // This happens even when missing VIF1 bindings keep the buffer from being interpreted.
    bytesReceived += size;
    if (tap) {
        tap(data, size);
    }
    if (unitIndex == 0) {
        runVif0Codes(bindings, data, size);
    } else if (bindings.paths != nullptr && bindings.outlet != nullptr) {
        runVif1Codes(bindings, data, size);
    }
}
