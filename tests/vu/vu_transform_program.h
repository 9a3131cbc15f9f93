#pragma once
// A VU1 transform loop as games run it: each vertex from data memory through
// a matrix, divided by w, converted to fixed point and stored after a GIF
// tag, and the packet kicked to PATH1 at the end.
//
// Data memory: the matrix rows in quadwords 0-3, the vertex count in VI1
// from quadword 4's x, the vertices from quadword 8, the packet (tag and
// results) from quadword 512.

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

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

// PACKED, one register (XYZF2) per vertex, end of packet.
inline std::array<uint64_t, 2> vuTransformTag(uint32_t count) {
    return {(uint64_t{count} & 0x7FFF) | (1ull << 15) | (1ull << 60), 0x4};
}

// The matrix, the count, the vertices and the packet's GIF tag (PACKED, one
// register per vertex, end of packet) written into VU1 data memory.
inline void vuWriteTransformInput(uint8_t* data, const float matrix[16], const float* vertices, uint32_t count) {
    std::memcpy(data, matrix, 64);
    std::memcpy(data + 64, &count, 4);
    std::memcpy(data + kTransformVertexQuadword * 16, vertices, count * 16);
    const std::array<uint64_t, 2> tag = vuTransformTag(count);
    std::memcpy(data + kTransformPacketQuadword * 16, tag.data(), 16);
}

namespace vu_transform_detail {
constexpr uint32_t vifCode(uint32_t command, uint32_t num, uint32_t immediate) {
    return (command << 24) | ((num & 0xFF) << 16) | immediate;
}
}  // namespace vu_transform_detail

// The VIF1 codes that feed and start a program already in micro memory: the
// matrix, the count, the packet's tag and the vertices by UNPACK V4-32, then
// MSCAL at 0.
inline std::vector<uint32_t> vuTransformStartPacket(const float matrix[16], const float* vertices, uint32_t count) {
    using vu_transform_detail::vifCode;
    const auto words = [](const void* source, uint32_t quadwords) {
        std::vector<uint32_t> out(quadwords * 4);
        std::memcpy(out.data(), source, out.size() * 4);
        return out;
    };
    std::vector<uint32_t> packet{vifCode(0x01, 0, 0x0101)};  // STCYCL: one quadword written per quadword read
    const auto unpack = [&](uint32_t address, const std::vector<uint32_t>& data) {
        packet.push_back(vifCode(0x6C, static_cast<uint32_t>(data.size() / 4), address));
        packet.insert(packet.end(), data.begin(), data.end());
    };
    const std::array<uint64_t, 2> tag = vuTransformTag(count);
    const uint32_t countQuad[4] = {count, 0, 0, 0};
    unpack(0, words(matrix, 4));
    unpack(4, words(countQuad, 1));
    unpack(kTransformPacketQuadword, words(tag.data(), 1));
    unpack(kTransformVertexQuadword, words(vertices, count));
    packet.push_back(vifCode(0x14, 0, 0));
    return packet;
}

// The same after the program itself by MPG.
inline std::vector<uint32_t> vuTransformVifPacket(const VuMicroProgram& program, const float matrix[16],
                                                  const float* vertices, uint32_t count) {
    std::vector<uint32_t> packet{vu_transform_detail::vifCode(0x4A, program.pairCount(), 0)};
    const std::vector<uint8_t> micro = program.bytes();
    const auto* microWords = reinterpret_cast<const uint32_t*>(micro.data());
    packet.insert(packet.end(), microWords, microWords + micro.size() / 4);
    const std::vector<uint32_t> start = vuTransformStartPacket(matrix, vertices, count);
    packet.insert(packet.end(), start.begin(), start.end());
    return packet;
}
