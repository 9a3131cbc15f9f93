#include "vu/vif_unit.h"

void VifUnit::receive(const uint8_t* data, uint32_t size) {
    if (data == nullptr || size == 0) {
        return;
    }
    bytesReceived += size;
    if (tap) {
        tap(data, size);
    }
}
