/*
 * Assembles VU micro instructions written as text into the 32-bit words the tests run. encode
 * splits off the mnemonic, finds its table row, and lets placeOperand OR each operand into the
 * row's base word; encodePair joins an upper and a lower text and handles LOI. The vu_encoder
 * functions return words at once and therefore refuse labels. VuMicroProgram collects pairs and
 * leaves labels open until bytes() knows all positions, and its other output methods build on
 * bytes(). Bad text throws std::invalid_argument through fail.
 */
#include "tests/vu/vu_micro_encoder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <stdexcept>

namespace {
// Operand forms; each places its value into the word.
enum class Operand : uint8_t {
    // VF and VI operands share field positions: ft and it start at bit 16, fs and is at bit 11, fd
    // and id at bit 6.
    Fd, Fs, Ft, Acc, Q, I, P, R, Vi1, It, Is, Id,
    FsLane,     // VF1x: fs and fsf
    FtLane,     // VF1y: ft and ftf
    OffsetIs,   // 3(VI2)
    OffsetIt,
    PostIncIs,  // (VI2++)
    PostIncIt,
    PreDecIs,   // (--VI2)
    PreDecIt,
    IndirectIs,  // (VI2)
    Imm5, Imm12, Imm15, Imm24,
    Target,     // label or pair offset
};

// Links a word of a table pattern to its form. Each word used in a Mnemonic's operands needs an
// entry here, because operandForms uses the match directly.
struct OperandName {
    std::string_view text;
    Operand operand;
};

constexpr OperandName kOperandNames[] = {
    {"fd", Operand::Fd}, {"fs", Operand::Fs}, {"ft", Operand::Ft}, {"acc", Operand::Acc}, {"q", Operand::Q},
    {"i", Operand::I}, {"p", Operand::P}, {"r", Operand::R}, {"vi1", Operand::Vi1}, {"it", Operand::It},
    {"is", Operand::Is}, {"id", Operand::Id}, {"fsf", Operand::FsLane}, {"ftf", Operand::FtLane},
    {"imm(is)", Operand::OffsetIs}, {"imm(it)", Operand::OffsetIt}, {"(is++)", Operand::PostIncIs},
    {"(it++)", Operand::PostIncIt}, {"(--is)", Operand::PreDecIs}, {"(--it)", Operand::PreDecIt},
    {"(is)", Operand::IndirectIs}, {"imm5", Operand::Imm5}, {"imm12", Operand::Imm12}, {"imm15", Operand::Imm15},
    {"imm24", Operand::Imm24}, {"target", Operand::Target},
};

// A mnemonic ending in '?' takes the broadcast lane x, y, z or w there.
struct Mnemonic {
    // Must be in upper case, since the text is converted to upper case before the lookup.
    std::string_view name;
    uint32_t base;
    // Forms in the order they are written in the text, separated by spaces. The order differs from
    // that of the bit fields, and SQ takes its base register from it where LQ uses is.
    std::string_view operands;
};

// The index is split: its low two bits stay in bits 0-1, the rest moves to bit 6 and up, and bits
// 2-5 are all set. ABS with index 0x1D becomes 0x3C | 1 | (7 << 6) = 0x1FD.
constexpr uint32_t upperSecond(uint32_t index) { return 0x3C | (index & 3) | ((index >> 2) << 6); }
constexpr uint32_t lowerOpcode(uint32_t opcode) { return opcode << 25; }
// Bit 31 is what opcode 0x40 gives when shifted by 25, so these instructions share that opcode and
// differ in their low bits.
constexpr uint32_t lowerFunction(uint32_t function) { return 0x80000000u | function; }
constexpr uint32_t lowerSecond(uint32_t index) { return 0x80000000u | upperSecond(index); }

// Rows with '?' need a base whose low two bits are zero, because encode adds the lane index 0-3
// there: MULAz is 0x1BC + 2 = 0x1BE. CLIP and CLIPW give the same word, so the w suffix is
// optional.
constexpr Mnemonic kUpperMnemonics[] = {
    {"ADD?", 0x00, "fd fs ft"}, {"SUB?", 0x04, "fd fs ft"}, {"MADD?", 0x08, "fd fs ft"}, {"MSUB?", 0x0C, "fd fs ft"},
    {"MAX?", 0x10, "fd fs ft"}, {"MINI?", 0x14, "fd fs ft"}, {"MUL?", 0x18, "fd fs ft"},
    {"MULQ", 0x1C, "fd fs q"}, {"MAXI", 0x1D, "fd fs i"}, {"MULI", 0x1E, "fd fs i"}, {"MINII", 0x1F, "fd fs i"},
    {"ADDQ", 0x20, "fd fs q"}, {"MADDQ", 0x21, "fd fs q"}, {"ADDI", 0x22, "fd fs i"}, {"MADDI", 0x23, "fd fs i"},
    {"SUBQ", 0x24, "fd fs q"}, {"MSUBQ", 0x25, "fd fs q"}, {"SUBI", 0x26, "fd fs i"}, {"MSUBI", 0x27, "fd fs i"},
    {"ADD", 0x28, "fd fs ft"}, {"MADD", 0x29, "fd fs ft"}, {"MUL", 0x2A, "fd fs ft"}, {"MAX", 0x2B, "fd fs ft"},
    {"SUB", 0x2C, "fd fs ft"}, {"MSUB", 0x2D, "fd fs ft"}, {"OPMSUB", 0x2E, "fd fs ft"}, {"MINI", 0x2F, "fd fs ft"},
    {"ADDA?", upperSecond(0x00), "acc fs ft"}, {"SUBA?", upperSecond(0x04), "acc fs ft"},
    {"MADDA?", upperSecond(0x08), "acc fs ft"}, {"MSUBA?", upperSecond(0x0C), "acc fs ft"},
    {"ITOF0", upperSecond(0x10), "ft fs"}, {"ITOF4", upperSecond(0x11), "ft fs"},
    {"ITOF12", upperSecond(0x12), "ft fs"}, {"ITOF15", upperSecond(0x13), "ft fs"},
    {"FTOI0", upperSecond(0x14), "ft fs"}, {"FTOI4", upperSecond(0x15), "ft fs"},
    {"FTOI12", upperSecond(0x16), "ft fs"}, {"FTOI15", upperSecond(0x17), "ft fs"},
    {"MULA?", upperSecond(0x18), "acc fs ft"}, {"MULAQ", upperSecond(0x1C), "acc fs q"},
    {"ABS", upperSecond(0x1D), "ft fs"}, {"MULAI", upperSecond(0x1E), "acc fs i"},
    {"CLIPW", upperSecond(0x1F), "fs ft"}, {"CLIP", upperSecond(0x1F), "fs ft"},
    {"ADDAQ", upperSecond(0x20), "acc fs q"}, {"MADDAQ", upperSecond(0x21), "acc fs q"},
    {"ADDAI", upperSecond(0x22), "acc fs i"}, {"MADDAI", upperSecond(0x23), "acc fs i"},
    {"SUBAQ", upperSecond(0x24), "acc fs q"}, {"MSUBAQ", upperSecond(0x25), "acc fs q"},
    {"SUBAI", upperSecond(0x26), "acc fs i"}, {"MSUBAI", upperSecond(0x27), "acc fs i"},
    {"ADDA", upperSecond(0x28), "acc fs ft"}, {"MADDA", upperSecond(0x29), "acc fs ft"},
    {"MULA", upperSecond(0x2A), "acc fs ft"}, {"SUBA", upperSecond(0x2C), "acc fs ft"},
    {"MSUBA", upperSecond(0x2D), "acc fs ft"}, {"OPMULA", upperSecond(0x2E), "acc fs ft"},
    {"NOP", upperSecond(0x2F), ""},
};

// NOP has the same base as MOVE, so it is a MOVE that names no lanes and leaves all register
// fields at zero.
constexpr Mnemonic kLowerMnemonics[] = {
    {"LQ", lowerOpcode(0x00), "ft imm(is)"}, {"SQ", lowerOpcode(0x01), "fs imm(it)"},
    {"ILW", lowerOpcode(0x04), "it imm(is)"}, {"ISW", lowerOpcode(0x05), "it imm(is)"},
    {"IADDIU", lowerOpcode(0x08), "it is imm15"}, {"ISUBIU", lowerOpcode(0x09), "it is imm15"},
    {"FCEQ", lowerOpcode(0x10), "vi1 imm24"}, {"FCSET", lowerOpcode(0x11), "imm24"},
    {"FCAND", lowerOpcode(0x12), "vi1 imm24"}, {"FCOR", lowerOpcode(0x13), "vi1 imm24"},
    {"FSEQ", lowerOpcode(0x14), "it imm12"}, {"FSSET", lowerOpcode(0x15), "imm12"},
    {"FSAND", lowerOpcode(0x16), "it imm12"}, {"FSOR", lowerOpcode(0x17), "it imm12"},
    {"FMEQ", lowerOpcode(0x18), "it is"}, {"FMAND", lowerOpcode(0x1A), "it is"}, {"FMOR", lowerOpcode(0x1B), "it is"},
    {"FCGET", lowerOpcode(0x1C), "it"},
    {"B", lowerOpcode(0x20), "target"}, {"BAL", lowerOpcode(0x21), "it target"},
    {"JR", lowerOpcode(0x24), "is"}, {"JALR", lowerOpcode(0x25), "it is"},
    {"IBEQ", lowerOpcode(0x28), "it is target"}, {"IBNE", lowerOpcode(0x29), "it is target"},
    {"IBLTZ", lowerOpcode(0x2C), "is target"}, {"IBGTZ", lowerOpcode(0x2D), "is target"},
    {"IBLEZ", lowerOpcode(0x2E), "is target"}, {"IBGEZ", lowerOpcode(0x2F), "is target"},
    {"IADD", lowerFunction(0x30), "id is it"}, {"ISUB", lowerFunction(0x31), "id is it"},
    {"IADDI", lowerFunction(0x32), "it is imm5"}, {"IAND", lowerFunction(0x34), "id is it"},
    {"IOR", lowerFunction(0x35), "id is it"},
    {"MOVE", lowerSecond(48), "ft fs"}, {"MR32", lowerSecond(49), "ft fs"},
    {"LQI", lowerSecond(52), "ft (is++)"}, {"SQI", lowerSecond(53), "fs (it++)"},
    {"LQD", lowerSecond(54), "ft (--is)"}, {"SQD", lowerSecond(55), "fs (--it)"},
    {"DIV", lowerSecond(56), "q fsf ftf"}, {"SQRT", lowerSecond(57), "q ftf"},
    {"RSQRT", lowerSecond(58), "q fsf ftf"}, {"WAITQ", lowerSecond(59), ""},
    {"MTIR", lowerSecond(60), "it fsf"}, {"MFIR", lowerSecond(61), "ft is"},
    {"ILWR", lowerSecond(62), "it (is)"}, {"ISWR", lowerSecond(63), "it (is)"},
    {"RNEXT", lowerSecond(64), "ft r"}, {"RGET", lowerSecond(65), "ft r"},
    {"RINIT", lowerSecond(66), "r fsf"}, {"RXOR", lowerSecond(67), "r fsf"},
    {"MFP", lowerSecond(100), "ft p"}, {"XTOP", lowerSecond(104), "it"}, {"XITOP", lowerSecond(105), "it"},
    {"XGKICK", lowerSecond(108), "is"},
    {"ESADD", lowerSecond(112), "p fs"}, {"ERSADD", lowerSecond(113), "p fs"},
    {"ELENG", lowerSecond(114), "p fs"}, {"ERLENG", lowerSecond(115), "p fs"},
    {"EATANXY", lowerSecond(116), "p fs"}, {"EATANXZ", lowerSecond(117), "p fs"},
    {"ESUM", lowerSecond(118), "p fs"}, {"ESQRT", lowerSecond(120), "p fsf"},
    {"ERSQRT", lowerSecond(121), "p fsf"}, {"ERCPR", lowerSecond(122), "p fsf"},
    {"WAITP", lowerSecond(123), ""}, {"ESIN", lowerSecond(124), "p fsf"},
    {"EATAN", lowerSecond(125), "p fsf"}, {"EEXP", lowerSecond(126), "p fsf"},
    {"NOP", 0x8000033C, ""},
};

constexpr uint32_t kIBit = 1u << 31;

// Takes the whole source text along with the reason, so that the exception shows which instruction
// of a test was wrong.
[[noreturn]] void fail(std::string_view why, std::string_view text) {
    throw std::invalid_argument("VU encoder: " + std::string(why) + " in '" + std::string(text) + "'");
}

std::string upperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// Returns a view into the caller's characters, so the result is valid only as long as the original
// text.
std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// Blank text yields an empty list, which is what instructions without operands such as NOP and
// WAITQ need. The parts are views into the given text.
std::vector<std::string_view> splitOperands(std::string_view text) {
    std::vector<std::string_view> parts;
    text = trim(text);
    while (!text.empty()) {
        const size_t comma = text.find(',');
        parts.push_back(trim(text.substr(0, comma)));
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    return parts;
}

// Turns a pattern such as "ft imm(is)" into {Ft, OffsetIs}. The separating space stays in front
// after each cut, and the trim in the loop condition removes it.
std::vector<Operand> operandForms(std::string_view pattern) {
    std::vector<Operand> forms;
    while (!(pattern = trim(pattern)).empty()) {
        const size_t space = pattern.find(' ');
        const std::string_view token = pattern.substr(0, space);
        const auto* name = std::find_if(std::begin(kOperandNames), std::end(kOperandNames),
                                        [&](const OperandName& entry) { return entry.text == token; });
        forms.push_back(name->operand);
        pattern.remove_prefix(space == std::string_view::npos ? pattern.size() : space);
    }
    return forms;
}

// "[E]", "[DT]": bits 27-31 of the upper word.
uint32_t flagBits(std::string_view flags, std::string_view text) {
    // Letters combine by OR, so their order does not matter: "DT" and "TD" both give 0x18000000.
    // No flags give zero.
    uint32_t bits = 0;
    for (char flag : upperCase(flags)) {
        switch (flag) {
            case 'I': bits |= 1u << 31; break;
            case 'E': bits |= 1u << 30; break;
            case 'M': bits |= 1u << 29; break;
            case 'D': bits |= 1u << 28; break;
            case 'T': bits |= 1u << 27; break;
            default: fail("unknown flag", text);
        }
    }
    return bits;
}

// ".xyzw" in any order: bits 21-24.
uint32_t destBits(std::string_view lanes, std::string_view text) {
    uint32_t mask = 0;
    for (char lane : upperCase(lanes)) {
        const size_t position = std::string_view("XYZW").find(lane);
        if (position == std::string_view::npos) {
            fail("bad destination lanes", text);
        }
        // x is the highest bit of the mask and w the lowest, so ".xz" gives 8 | 2 = 0xA, shifted
        // to 0x01400000. Text without lanes leaves the mask at zero and is accepted.
        mask |= 8u >> position;
    }
    return mask << 21;
}

// Reads decimal or 0x-prefixed hex into 64 bits, wide enough for the full unsigned 32-bit range as
// well as negative offsets. The sign comes off before the prefix test, so "-0x10" is -16.
int64_t parseNumber(std::string_view token, std::string_view text) {
    const bool negative = !token.empty() && token.front() == '-';
    if (negative) token.remove_prefix(1);
    int base = 10;
    if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        base = 16;
        token.remove_prefix(2);
    }
    int64_t value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value, base);
    // from_chars stops quietly at the first character it cannot use, so the end position is
    // checked too: "12abc" would otherwise pass as 12.
    if (token.empty() || error != std::errc{} || end != token.data() + token.size()) {
        fail("bad number", text);
    }
    return negative ? -value : value;
}

// Both bounds are inclusive. A negative value comes back as 32-bit two's complement, so callers
// with signed fields must mask it to the field width.
uint32_t checkedField(int64_t value, int64_t low, int64_t high, std::string_view text) {
    if (value < low || value > high) {
        fail("value out of range", text);
    }
    return static_cast<uint32_t>(value);
}

// The prefix must be passed in upper case, while the token may use either case. count is the
// number of registers, so "VF32" fails with a count of 32.
uint32_t registerNumber(std::string_view token, std::string_view prefix, uint32_t count, std::string_view text) {
    if (upperCase(token.substr(0, prefix.size())) != prefix) {
        fail("expected a " + std::string(prefix) + " register", text);
    }
    // The prefix test above has shown that the token is at least as long as the prefix, so this
    // substr cannot throw.
    return checkedField(parseNumber(token.substr(prefix.size()), text), 0, count - 1, text);
}

// "VF3x" or "VF3.x": the register and its lane index.
std::pair<uint32_t, uint32_t> laneRegister(std::string_view token, std::string_view text) {
    if (token.empty()) fail("expected a lane", text);
    // The lane is a plain index here, x = 0 to w = 3, unlike the one-bit-per-lane mask of
    // destBits. "VF3y" gives {3, 1}.
    const size_t lane = std::string_view("xyzw").find(static_cast<char>(std::tolower(token.back())));
    if (lane == std::string_view::npos) fail("expected a lane", text);
    token.remove_suffix(1);
    if (!token.empty() && token.back() == '.') token.remove_suffix(1);
    return {registerNumber(token, "VF", 32, text), static_cast<uint32_t>(lane)};
}

// "(VI2++)", "(--VI2)", "(VI2)": the register inside the decoration.
uint32_t decoratedVi(std::string_view token, std::string_view before, std::string_view after, std::string_view text) {
    // The length is tested first, so that the two decorations cannot overlap in a short token and
    // the subtractions cannot wrap. A wrong form is caught here or by the number parser: "(VI2++)"
    // read as "(VI2)" leaves "2++".
    if (token.size() < before.size() + after.size() || token.substr(0, before.size()) != before ||
        token.substr(token.size() - after.size()) != after) {
        fail("expected " + std::string(before) + "VIn" + std::string(after), text);
    }
    return registerNumber(token.substr(before.size(), token.size() - before.size() - after.size()), "VI", 16, text);
}

void expectWord(std::string_view token, std::string_view word, std::string_view text) {
    if (upperCase(token) != word) {
        fail("expected " + std::string(word), text);
    }
}

struct Encoded {
    uint32_t word = 0;
    // Empty means the word is complete. Otherwise its branch offset field is still zero and waits
    // to be filled in.
    std::string target;  // a branch label still to resolve
};

// Adds one operand to out by OR, which works only because the base and the operands placed earlier
// leave that field at zero.
void placeOperand(Operand form, std::string_view token, std::string_view text, Encoded& out) {
    uint32_t& word = out.word;
    switch (form) {
        case Operand::Fd: word |= registerNumber(token, "VF", 32, text) << 6; break;
        case Operand::Fs: word |= registerNumber(token, "VF", 32, text) << 11; break;
        case Operand::Ft: word |= registerNumber(token, "VF", 32, text) << 16; break;
        // This name and the five below add no bits, because the opcode already implies the
        // register. The token is checked only so that a mistyped operand fails.
        case Operand::Acc: expectWord(token, "ACC", text); break;
        case Operand::Q: expectWord(token, "Q", text); break;
        case Operand::I: expectWord(token, "I", text); break;
        case Operand::P: expectWord(token, "P", text); break;
        case Operand::R: expectWord(token, "R", text); break;
        case Operand::Vi1: expectWord(token, "VI1", text); break;
        case Operand::It: word |= registerNumber(token, "VI", 16, text) << 16; break;
        case Operand::Is: word |= registerNumber(token, "VI", 16, text) << 11; break;
        case Operand::Id: word |= registerNumber(token, "VI", 16, text) << 6; break;
        // The lane index sits in bits 21-22 here and in bits 23-24 for FtLane, inside the range of
        // the destination mask. Instructions with these operands are therefore written without
        // ".lanes". For MTIR, "VF1w" adds 0x800 | 0x600000.
        case Operand::FsLane: {
            const auto [reg, lane] = laneRegister(token, text);
            word |= (reg << 11) | (lane << 21);
            break;
        }
        case Operand::FtLane: {
            const auto [reg, lane] = laneRegister(token, text);
            word |= (reg << 16) | (lane << 23);
            break;
        }
        case Operand::OffsetIs:
        case Operand::OffsetIt: {
            const size_t open = token.find('(');
            if (open == std::string_view::npos) fail("expected offset(VIn)", text);
            // Without a number in front of the parenthesis the offset is zero, so "(VI2)" is
            // accepted for "0(VI2)".
            const int64_t offset = open == 0 ? 0 : parseNumber(token.substr(0, open), text);
            // The mask keeps the low 11 bits of a signed offset, so -2 is stored as 0x7FE and does
            // not spill into the register fields.
            word |= checkedField(offset, -1024, 1023, text) & 0x7FF;
            const uint32_t reg = decoratedVi(token.substr(open), "(", ")", text);
            word |= reg << (form == Operand::OffsetIs ? 11 : 16);
            break;
        }
        case Operand::PostIncIs: word |= decoratedVi(token, "(", "++)", text) << 11; break;
        case Operand::PostIncIt: word |= decoratedVi(token, "(", "++)", text) << 16; break;
        case Operand::PreDecIs: word |= decoratedVi(token, "(--", ")", text) << 11; break;
        case Operand::PreDecIt: word |= decoratedVi(token, "(--", ")", text) << 16; break;
        case Operand::IndirectIs: word |= decoratedVi(token, "(", ")", text) << 11; break;
        // A signed five-bit value placed at bit 6, where other forms put id: -6 becomes 0x1A << 6
        // = 0x680.
        case Operand::Imm5: word |= (checkedField(parseNumber(token, text), -16, 15, text) & 0x1F) << 6; break;
        case Operand::Imm12: {
            const uint32_t value = checkedField(parseNumber(token, text), 0, 0xFFF, text);
            // The value is split because bits 11-20 belong to registers: bit 11 moves to bit 21,
            // so 0xFFF becomes 0x2007FF.
            word |= ((value >> 11) << 21) | (value & 0x7FF);
            break;
        }
        case Operand::Imm15: {
            // The field is unsigned, so a negative number is refused; ISUBIU is the way to
            // subtract. The top four bits take the place of the lane mask, and 0x7FFF becomes
            // 0x1E007FF.
            const uint32_t value = checkedField(parseNumber(token, text), 0, 0x7FFF, text);
            word |= ((value >> 11) << 21) | (value & 0x7FF);
            break;
        }
        case Operand::Imm24: word |= checkedField(parseNumber(token, text), 0, 0xFFFFFF, text); break;
        case Operand::Target:
            // A leading digit or minus sign marks a numeric offset in pairs, so a label meant as a
            // branch target must not start with either.
            if (!token.empty() && (std::isdigit(static_cast<unsigned char>(token.front())) || token.front() == '-')) {
                word |= checkedField(parseNumber(token, text), -1024, 1023, text) & 0x7FF;
            } else {
                // Copied into a string because the label is looked up much later, when the
                // caller's text may be gone.
                out.target = std::string(token);
            }
            break;
    }
}

// Mnemonic token: NAME[.lanes][[flags]].
struct MnemonicToken {
    // An upper-case copy for the lookup, while lanes and flags remain views into the instruction
    // text and are empty when absent.
    std::string name;
    std::string_view lanes;
    std::string_view flags;
};

// Flags are cut off first, so the dot is searched only in what comes before the bracket.
// "ADD.xy[E]" gives name "ADD", lanes "xy" and flags "E".
MnemonicToken splitMnemonic(std::string_view token, std::string_view text) {
    MnemonicToken parts;
    const size_t bracket = token.find('[');
    if (bracket != std::string_view::npos) {
        if (token.back() != ']') fail("unclosed flags", text);
        parts.flags = token.substr(bracket + 1, token.size() - bracket - 2);
        token = token.substr(0, bracket);
    }
    const size_t dot = token.find('.');
    if (dot != std::string_view::npos) {
        parts.lanes = token.substr(dot + 1);
        token = token.substr(0, dot);
    }
    parts.name = upperCase(token);
    return parts;
}

// Looks for the exact name first, and only then treats the last letter as a broadcast lane. The
// order matters for names that end in a lane letter, such as MAX or CLIPW. "ADDY" has no row of
// its own, so it becomes "ADD?" with broadcast 1. Otherwise broadcast keeps the caller's value,
// which must start at zero.
template <size_t N>
const Mnemonic* findMnemonic(const Mnemonic (&table)[N], const std::string& name, uint32_t& broadcast) {
    const auto byName = [&](std::string_view wanted) -> const Mnemonic* {
        const auto* found =
            std::find_if(std::begin(table), std::end(table), [&](const Mnemonic& entry) { return entry.name == wanted; });
        return found == std::end(table) ? nullptr : found;
    };
    if (const Mnemonic* exact = byName(name)) {
        return exact;
    }
    const size_t lane = name.empty() ? std::string::npos : std::string_view("XYZW").find(name.back());
    if (lane == std::string::npos) {
        return nullptr;
    }
    broadcast = static_cast<uint32_t>(lane);
    return byName(name.substr(0, name.size() - 1) + "?");
}

// Encodes one instruction against either table. "ADDy.xy VF3, VF1, VF2" adds lane 1 to base 0,
// then ORs the mask 0x1800000, fd 0xC0, fs 0x800 and ft 0x20000, giving 0x018208C1. Flags are
// returned apart from the word, because only an upper word may carry them.
template <size_t N>
Encoded encode(const Mnemonic (&table)[N], std::string_view text, uint32_t& flags) {
    text = trim(text);
    const size_t space = text.find_first_of(" \t");
    const MnemonicToken token = splitMnemonic(text.substr(0, space), text);
    uint32_t broadcast = 0;
    const Mnemonic* mnemonic = findMnemonic(table, token.name, broadcast);
    if (mnemonic == nullptr) {
        fail("unknown mnemonic", text);
    }
    flags = flagBits(token.flags, text);
    Encoded out;
    out.word = (mnemonic->base + broadcast) | destBits(token.lanes, text);
    const std::vector<Operand> forms = operandForms(mnemonic->operands);
    // Without a space there is no operand text, and substr would throw for npos.
    const std::vector<std::string_view> operands =
        splitOperands(space == std::string_view::npos ? std::string_view{} : text.substr(space));
    // This check also keeps operands[n] within bounds in the loop below.
    if (operands.size() != forms.size()) {
        fail("expected " + std::to_string(forms.size()) + " operands", text);
    }
    for (size_t n = 0; n < forms.size(); ++n) {
        placeOperand(forms[n], operands[n], text, out);
    }
    return out;
}

// "LOI 1.5" or "LOI 0x3F800000": the word for I.
bool immediateForI(std::string_view text, uint32_t& word) {
    text = trim(text);
    // The space is part of the comparison, so only the complete word LOI matches; any other text
    // is left to the lower table.
    if (upperCase(text.substr(0, 4)) != "LOI ") {
        return false;
    }
    // strtof needs a terminated string, which a view does not guarantee.
    const std::string value(trim(text.substr(4)));
    // Hex has to be handled before strtof, which would read "0x3F800000" as a hexadecimal number
    // and convert it, whereas here the digits are the bits themselves.
    if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
        word = checkedField(parseNumber(value, text), 0, 0xFFFFFFFF, text);
        return true;
    }
    char* end = nullptr;
    const float number = std::strtof(value.c_str(), &end);
    if (value.empty() || *end != '\0') {
        fail("bad float", text);
    }
    // Copies the bits of the float, so 1.5 becomes 0x3FC00000.
    std::memcpy(&word, &number, sizeof(word));
    return true;
}

// Only the lower half can carry an open label, since no upper mnemonic has a target operand.
struct EncodedPair {
    uint32_t upper;
    Encoded lower;
};

EncodedPair encodePair(std::string_view upperText, std::string_view lowerText) {
    uint32_t flags = 0;
    const Encoded upper = encode(kUpperMnemonics, upperText, flags);
    EncodedPair pair{upper.word | flags, {}};
    if (immediateForI(lowerText, pair.lower.word)) {
        pair.upper |= kIBit;
        return pair;
    }
    uint32_t lowerFlags = 0;
    pair.lower = encode(kLowerMnemonics, lowerText, lowerFlags);
    // The flag bits overlap the opcode bits of a lower word, so they are refused here instead of
    // being merged.
    if (lowerFlags != 0) {
        fail("flags belong to the upper word", lowerText);
    }
    return pair;
}
}  // namespace

namespace vu_encoder {
uint32_t upperWord(std::string_view text) {
    uint32_t flags = 0;
    return encode(kUpperMnemonics, text, flags).word | flags;
}

uint32_t lowerWord(std::string_view text) {
    const EncodedPair encoded = encodePair("NOP", text);
    if (!encoded.lower.target.empty()) {
        fail("labels need a VuMicroProgram", text);
    }
    return encoded.lower.word;
}

// The upper word goes into the high half, so storing the result on a little-endian host puts the
// lower word first, as bytes() does.
uint64_t pair(std::string_view upper, std::string_view lower) {
    const EncodedPair encoded = encodePair(upper, lower);
    if (!encoded.lower.target.empty()) {
        fail("labels need a VuMicroProgram", lower);
    }
    return (uint64_t{encoded.upper} << 32) | encoded.lower.word;
}
}  // namespace vu_encoder

// The label is kept unresolved, so a branch may name one that is defined later. Encoding happens
// before the push, so a bad instruction throws without changing the program.
VuMicroProgram& VuMicroProgram::pair(std::string_view upper, std::string_view lower) {
    EncodedPair encoded = encodePair(upper, lower);
    pairs.push_back({encoded.upper, encoded.lower.word, std::move(encoded.lower.target)});
    return *this;
}

VuMicroProgram& VuMicroProgram::raw(uint32_t upper, uint32_t lower) {
    pairs.push_back({upper, lower, {}});
    return *this;
}

// Names the pair that is added next, because the current count becomes its index. Names are
// compared exactly, including case, and duplicates are refused because bytes() would use only the
// first match.
VuMicroProgram& VuMicroProgram::label(std::string_view name) {
    const bool taken = std::any_of(labels.begin(), labels.end(), [&](const Label& label) { return label.name == name; });
    if (taken) {
        fail("label defined twice", name);
    }
    labels.push_back({std::string(name), pairCount()});
    return *this;
}

std::vector<uint8_t> VuMicroProgram::bytes() const {
    std::vector<uint8_t> out(pairs.size() * 8);
    for (size_t index = 0; index < pairs.size(); ++index) {
        // Works on a copy, so the stored pair keeps its open target and bytes() can be called
        // again after more pairs are added.
        uint32_t lower = pairs[index].lower;
        if (!pairs[index].target.empty()) {
            const auto label = std::find_if(labels.begin(), labels.end(),
                                             [&](const Label& entry) { return entry.name == pairs[index].target; });
            if (label == labels.end()) {
                fail("unknown label", pairs[index].target);
            }
            // Offsets count from the pair after the branch. A branch at index 5 to a label at 0
            // gives 0 - 5 - 1 = -6, stored as 0x7FA. Signed 64-bit arithmetic keeps backward
            // branches from wrapping.
            const int64_t offset = int64_t{label->pairIndex} - int64_t(index) - 1;
            lower |= checkedField(offset, -1024, 1023, pairs[index].target) & 0x7FF;
        }
        // Each pair takes eight bytes with the lower word first, and each word is written in the
        // host's byte order.
        std::memcpy(out.data() + index * 8, &lower, 4);
        std::memcpy(out.data() + index * 8 + 4, &pairs[index].upper, 4);
    }
    return out;
}

// Wraps at the end of micro memory: with a size of 0x4000 and address 0x3FF8, the second pair
// lands at 0. microSize must not be zero, and a program larger than the memory overwrites its own
// start.
void VuMicroProgram::writeTo(uint8_t* microMemory, uint32_t microSize, uint32_t address) const {
    const std::vector<uint8_t> image = bytes();
    for (size_t offset = 0; offset < image.size(); ++offset) {
        microMemory[(address + offset) % microSize] = image[offset];
    }
}

// Produces two C definitions whose names begin with the given name, which must therefore be usable
// in an identifier. The array holds two words per pair, lower before upper, so it has twice as
// many entries as the pair count says.
std::string VuMicroProgram::cSource(std::string_view name) const {
    const std::vector<uint8_t> image = bytes();
    const std::string prefix(name);
    std::string text = "const unsigned int " + prefix + "_pairs = " + std::to_string(pairCount()) + ";\n";
    text += "const unsigned int " + prefix + "_words[] __attribute__((aligned(16))) = {\n";
    for (size_t at = 0; at + 4 <= image.size(); at += 4) {
        uint32_t word;
        std::memcpy(&word, image.data() + at, sizeof(word));
        char line[24];
        std::snprintf(line, sizeof(line), "    0x%08X,\n", word);
        text += line;
    }
    return text + "};\n";
}

bool VuMicroProgram::writeCSourceFile(const std::string& path, std::string_view name, std::string_view comment) const {
    // The text is complete before the file is opened, so an unknown label throws without
    // truncating an existing file. The comment must not contain the sequence that ends a C
    // comment.
    const std::string text = "/* " + std::string(comment) + " */\n" + cSource(name);
    std::FILE* out = std::fopen(path.c_str(), "w");
    bool written = out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // Closing writes out buffered data and can fail even after a full fwrite, so its result counts
    // too. The file is closed after a failed write as well.
    if (out != nullptr && std::fclose(out) != 0) {
        written = false;
    }
    if (!written) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
    }
    return written;
}
