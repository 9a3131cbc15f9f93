#pragma once
// A VU1 transform loop as games run it: each vertex from data memory through
// a matrix, divided by w, converted to fixed point and stored after a GIF
// tag, and the packet kicked to PATH1 at the end.
//
// Data memory: the matrix rows in quadwords 0-3, the vertex count in VI1
// from quadword 4's x, the vertices from quadword 8, the packet (tag and
// results) from quadword 512.

#include <cstdint>
#include <cstring>

#include "tests/vu/vu_micro_encoder.h"

inline constexpr uint32_t kTransformVertexQuadword = 8;
inline constexpr uint32_t kTransformPacketQuadword = 512;

// With readsFlags the branch's delay slot reads the status flag, which keeps
// the whole program in the exact variant.
inline VuMicroProgram vuTransformProgram(bool readsFlags = false) {
    VuMicroProgram program;
    program.pair("NOP", "LQ.xyzw VF4, 0(VI0)")
        .pair("NOP", "LQ.xyzw VF5, 1(VI0)")
        .pair("NOP", "LQ.xyzw VF6, 2(VI0)")
        .pair("NOP", "LQ.xyzw VF7, 3(VI0)")
        .pair("NOP", "ILW.x VI1, 4(VI0)")
        .pair("NOP", "IADDIU VI2, VI0, 8")
        .pair("NOP", "IADDIU VI3, VI0, 513")
        .label("vertex")
        .pair("NOP", "LQI.xyzw VF8, (VI2++)")
        .pair("MULAx.xyzw ACC, VF4, VF8")
        .pair("MADDAy.xyzw ACC, VF5, VF8")
        .pair("MADDAz.xyzw ACC, VF6, VF8")
        .pair("MADDw.xyzw VF9, VF7, VF8")
        .pair("NOP", "DIV Q, VF0w, VF9w")
        .pair("NOP", "WAITQ")
        .pair("MULq.xyz VF9, VF9, Q")
        .pair("FTOI4.xyzw VF10, VF9")
        .pair("NOP", "IADDI VI1, VI1, -1")
        .pair("NOP", "SQI.xyzw VF10, (VI3++)")
        .pair("NOP", "IBNE VI1, VI0, vertex")
        .pair("NOP", readsFlags ? "FSAND VI5, 0xFFF" : "NOP")
        .pair("NOP", "IADDIU VI4, VI0, 512")
        .pair("NOP", "XGKICK VI4")
        .pair("NOP[E]")
        .pair("NOP");
    return program;
}

// The matrix, the count, the vertices and the packet's GIF tag (PACKED, one
// register per vertex, end of packet) written into VU1 data memory.
inline void vuWriteTransformInput(uint8_t* data, const float matrix[16], const float* vertices, uint32_t count) {
    std::memcpy(data, matrix, 64);
    std::memcpy(data + 64, &count, 4);
    std::memcpy(data + kTransformVertexQuadword * 16, vertices, count * 16);
    const uint64_t tag = (uint64_t{count} & 0x7FFF) | (1ull << 15) | (1ull << 60);
    const uint64_t registers = 0x4;  // XYZF2
    std::memcpy(data + kTransformPacketQuadword * 16, &tag, 8);
    std::memcpy(data + kTransformPacketQuadword * 16 + 8, &registers, 8);
}
