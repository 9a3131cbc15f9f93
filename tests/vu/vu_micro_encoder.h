#pragma once
// VU micro code from assembly text, for tests and demos (binutils cannot
// assemble it). A table per half maps each mnemonic to its encoding and the
// operands it takes; bad text throws std::invalid_argument naming it.
//
// Upper: "ADDx.xyz VF1, VF2, VF3", "MADDAi.xyzw ACC, VF1, I", "CLIPw.xyz VF1, VF2",
//        "ITOF4.xyzw VF1, VF2", "NOP[E]"; the flags [I] [E] [M] [D] [T] follow
//        the mnemonic, in any order ("MUL.xyz[DT] ...").
// Lower: "LQ.xyzw VF1, 2(VI3)", "SQI.xyzw VF1, (VI2++)", "LQD.x VF1, (--VI2)",
//        "IADDIU VI1, VI0, 0x7FFF", "DIV Q, VF1x, VF2y", "MTIR VI1, VF2w",
//        "RINIT R, VF1x", "ESUM P, VF1", "IBNE VI1, VI2, loop" (a label, or an
//        offset in pairs from the next pair), "NOP", and "LOI 1.5" or
//        "LOI 0x3F800000", which makes the lower word an immediate for I and
//        sets the upper word's I bit.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vu_encoder {
// One word; branch targets must be numbers here.
uint32_t upperWord(std::string_view text);
uint32_t lowerWord(std::string_view text);
// Upper word in bits 32-63, lower word in bits 0-31, as they lie in memory.
uint64_t pair(std::string_view upper, std::string_view lower = "NOP");
}  // namespace vu_encoder

class VuMicroProgram {
public:
    VuMicroProgram& pair(std::string_view upper, std::string_view lower = "NOP");
    VuMicroProgram& raw(uint32_t upper, uint32_t lower);
    // Names the next pair, for branches before or after it.
    VuMicroProgram& label(std::string_view name);

    uint32_t pairCount() const { return static_cast<uint32_t>(pairs.size()); }
    // The program from byte 0, labels resolved.
    std::vector<uint8_t> bytes() const;
    // Places the program at `address`, continuing at 0 past the end.
    void writeTo(uint8_t* microMemory, uint32_t microSize, uint32_t address = 0) const;
    // The program as C for guest builds, which cannot assemble micro code:
    // `<name>_pairs` and the words `<name>_words`, 16-byte aligned for MPG.
    std::string cSource(std::string_view name) const;
    // cSource under a comment line, written to `path`; false with a message
    // on standard error when the file cannot be written.
    bool writeCSourceFile(const std::string& path, std::string_view name, std::string_view comment) const;

private:
    struct Pair {
        uint32_t upper;
        uint32_t lower;
        std::string target;  // label of a branch, resolved by bytes()
    };
    struct Label {
        std::string name;
        uint32_t pairIndex;
    };

    std::vector<Pair> pairs;
    std::vector<Label> labels;
};
