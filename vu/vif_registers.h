#pragma once
// The registers of one VIF unit, in their register-file order.

#include <cstdint>

struct VifRegisters {
    uint32_t stat;
    uint32_t fbrst;
    uint32_t err;
    uint32_t mark;
    uint32_t cycle;
    uint32_t mode;
    uint32_t num;
    uint32_t mask;
    uint32_t code;
    uint32_t itops;
    uint32_t base;
    uint32_t ofst;
    uint32_t tops;
    uint32_t itop;
    uint32_t top;
    uint32_t row[4];
    uint32_t col[4];
};
static_assert(sizeof(VifRegisters) == 23 * 4);
