/*
 * Turns an instruction word into a description of its operation: kind, unit, latency, operands and
 * immediate form. Two row tables hold the descriptions, and at compile time they are turned into
 * byte indexes, one per code space, so that a lookup takes a few tests and one array read. The
 * find functions choose the index from the word's bit fields and return a pointer into the rows,
 * or null for a reserved code. The helpers at the end extract immediates, branch targets and lanes
 * from the word, since the rows hold only what is common to all words of an instruction.
 */
#include "vu/core/vu_instruction_table.h"

#include <array>
#include <cstddef>
#include <type_traits>

#include "vu/core/vu_jit_op.h"

namespace {
using namespace vu_lower_operand;
namespace lk = vu_lower_kind;
namespace uk = vu_upper_kind;

// Where an instruction sits: the opcode (bits 25-31), the function of opcode
// 0x40 (bits 0-5) or the second table of functions 0x3C-0x3F.
enum class Space : uint8_t { Opcode, Function, Second };

// The meaning of code depends on space: the same number may stand in several spaces, as 0x30 does
// for a function and, written as 48, for the second table.
struct LowerRow {
    Space space;
    uint8_t code;
    VuLowerInfo info;
};

// Builds the common kind of row, with no fixed lane mask and the field after latency left at 0.
// Rows that need either one use another helper or spell out the whole entry.
constexpr VuLowerInfo lower(uint8_t kind, VuUnit unit, uint8_t latency, uint32_t operands,
                            VuLowerImmediate immediate = VuLowerImmediate::None) {
    return {kind, unit, latency, 0, operands, 0, immediate};
}

// Adds kVu1Only to each EFU row, so a new row can't miss it. The lane mask goes with kReadFsLanes,
// for operations that read a fixed set of lanes: 0xC is x and y. Rows reading the single lane
// chosen by the word pass kReadFsFsf and leave the mask at 0.
constexpr VuLowerInfo efu(uint8_t kind, uint8_t latency, uint32_t operands, uint8_t fsLanes = 0) {
    return {kind, VuUnit::Efu, latency, 0, operands | kVu1Only, fsLanes, VuLowerImmediate::None};
}

// For the loads that also step their address register: they write both a VF register and VI is.
// These are the only rows that set the field after latency, with 1 beside the load's 4.
constexpr VuLowerInfo stepLoad(uint8_t kind) {
    return {kind, VuUnit::LoadStore, 4, 1, kReadViIs | kWriteFtDest | kWriteViIs | kViAlu, 0, VuLowerImmediate::None};
}

using U = VuUnit;
using I = VuLowerImmediate;
constexpr uint32_t kFsFtLanes = kReadFsFsf | kReadFtFtf;

// The order of rows is free, since lookups go through the indexes built below. A code listed twice
// in one space would silently take the later row, and a code left out is reserved. Latencies are
// in cycles. The kUndecodable rows are still found by a lookup and carry their unit, latency and
// reads, so they differ from reserved codes. The Second codes are written in decimal.
constexpr LowerRow kLowerRows[] = {
    {Space::Opcode, 0x00, lower(lk::kLq, U::LoadStore, 4, kReadViIs | kWriteFtDest, I::Offset11)},
    {Space::Opcode, 0x01, lower(lk::kSq, U::LoadStore, 1, kReadViIt | kReadFsDest, I::Offset11)},
    {Space::Opcode, 0x04, lower(lk::kIlw, U::LoadStore, 4, kReadViIs | kWriteViIt, I::Offset11)},
    {Space::Opcode, 0x05, lower(lk::kIsw, U::LoadStore, 1, kReadViIs | kReadViIt, I::Offset11)},
    {Space::Opcode, 0x08, lower(lk::kIaddiu, U::Ialu, 1, kReadViIs | kWriteViIt | kViAlu, I::Unsigned15)},
    {Space::Opcode, 0x09, lower(lk::kIsubiu, U::Ialu, 1, kReadViIs | kWriteViIt | kViAlu, I::Unsigned15)},
    {Space::Opcode, 0x10, lower(lk::kFceq, U::Ialu, 1, kReadClip | kWriteVi1, I::Clip24)},
    {Space::Opcode, 0x11, lower(lk::kFcset, U::Fmac, 4, kWriteClip, I::Clip24)},
    {Space::Opcode, 0x12, lower(lk::kFcand, U::Ialu, 1, kReadClip | kWriteVi1, I::Clip24)},
    {Space::Opcode, 0x13, lower(lk::kFcor, U::Ialu, 1, kReadClip | kWriteVi1, I::Clip24)},
    {Space::Opcode, 0x14, lower(lk::kFseq, U::Ialu, 1, kWriteViIt, I::Flags12)},
    {Space::Opcode, 0x15, lower(lk::kFsset, U::Fmac, 4, 0, I::Flags12)},
    {Space::Opcode, 0x16, lower(lk::kFsand, U::Ialu, 1, kWriteViIt, I::Flags12)},
    {Space::Opcode, 0x17, lower(lk::kFsor, U::Ialu, 1, kWriteViIt, I::Flags12)},
    {Space::Opcode, 0x18, lower(lk::kFmeq, U::Ialu, 1, kReadViIs | kWriteViIt)},
    {Space::Opcode, 0x1A, lower(lk::kFmand, U::Ialu, 1, kReadViIs | kWriteViIt)},
    {Space::Opcode, 0x1B, lower(lk::kFmor, U::Ialu, 1, kReadViIs | kWriteViIt)},
    {Space::Opcode, 0x1C, lower(lk::kFcget, U::Ialu, 1, kReadClip | kWriteViIt)},
    {Space::Opcode, 0x20, lower(lk::kB, U::Branch, 0, 0, I::Branch)},
    {Space::Opcode, 0x21, lower(lk::kBal, U::Branch, 1, kWriteViIt, I::Branch)},
    {Space::Opcode, 0x24, lower(lk::kJr, U::Branch, 0, kReadViIs)},
    {Space::Opcode, 0x25, lower(lk::kJalr, U::Branch, 1, kReadViIs | kWriteViIt)},
    {Space::Opcode, 0x28, lower(lk::kIbeq, U::Branch, 0, kReadViIs | kReadViIt, I::Branch)},
    {Space::Opcode, 0x29, lower(lk::kIbne, U::Branch, 0, kReadViIs | kReadViIt, I::Branch)},
    {Space::Opcode, 0x2C, lower(lk::kIbltz, U::Branch, 0, kReadViIs, I::Branch)},
    {Space::Opcode, 0x2D, lower(lk::kIbgtz, U::Branch, 0, kReadViIs, I::Branch)},
    {Space::Opcode, 0x2E, lower(lk::kIblez, U::Branch, 0, kReadViIs, I::Branch)},
    {Space::Opcode, 0x2F, lower(lk::kIbgez, U::Branch, 0, kReadViIs, I::Branch)},
    {Space::Function, 0x30, lower(lk::kIadd, U::Ialu, 1, kReadViIs | kReadViIt | kWriteViId | kViAlu)},
    {Space::Function, 0x31, lower(lk::kIsub, U::Ialu, 1, kReadViIs | kReadViIt | kWriteViId | kViAlu)},
    {Space::Function, 0x32, lower(lk::kIaddi, U::Ialu, 1, kReadViIs | kWriteViIt | kViAlu, I::Signed5)},
    {Space::Function, 0x34, lower(lk::kIand, U::Ialu, 1, kReadViIs | kReadViIt | kWriteViId | kViAlu)},
    {Space::Function, 0x35, lower(lk::kIor, U::Ialu, 1, kReadViIs | kReadViIt | kWriteViId | kViAlu)},
    {Space::Second, 48, lower(lk::kMove, U::Fmac, 4, kReadFsDest | kWriteFtDest)},
    {Space::Second, 49, {lk::kMr32, U::Fmac, 4, 0, kReadFsLanes | kWriteFtDest, kVuLanesXyzw, I::None}},
    {Space::Second, 52, stepLoad(lk::kLqi)},
    {Space::Second, 53, lower(lk::kSqi, U::LoadStore, 1, kReadFsDest | kReadViIt | kWriteViIt | kViAlu)},
    {Space::Second, 54, stepLoad(lk::kLqd)},
    {Space::Second, 55, lower(lk::kSqd, U::LoadStore, 1, kReadFsDest | kReadViIt | kWriteViIt | kViAlu)},
    {Space::Second, 56, lower(lk::kDiv, U::Fdiv, 7, kFsFtLanes)},
    {Space::Second, 57, lower(lk::kSqrt, U::Fdiv, 7, kReadFtFtf)},
    {Space::Second, 58, lower(lk::kRsqrt, U::Fdiv, 13, kFsFtLanes)},
    {Space::Second, 59, lower(lk::kWaitq, U::Fdiv, 0, kWaitQ)},
    {Space::Second, 60, lower(lk::kMtir, U::Ialu, 1, kReadFsFsf | kWriteViIt | kViAlu)},
    {Space::Second, 61, lower(lk::kMfir, U::Fmac, 4, kReadViIs | kWriteFtDest)},
    {Space::Second, 62, lower(lk::kIlwr, U::LoadStore, 4, kReadViIs | kWriteViIt)},
    {Space::Second, 63, lower(lk::kIswr, U::LoadStore, 1, kReadViIs | kReadViIt)},
    {Space::Second, 64, lower(lk::kRnext, U::Fmac, 4, kWriteFtDest)},
    {Space::Second, 65, lower(lk::kRget, U::Fmac, 4, kWriteFtDest)},
    {Space::Second, 66, lower(lk::kRinit, U::Ialu, 1, kReadFsFsf)},
    {Space::Second, 67, lower(lk::kRxor, U::Ialu, 1, kReadFsFsf)},
    {Space::Second, 100, lower(lk::kMfp, U::Fmac, 4, kWriteFtDest | kVu1Only)},
    {Space::Second, 104, lower(lk::kXtop, U::Ialu, 1, kWriteViIt)},
    {Space::Second, 105, lower(lk::kXitop, U::Ialu, 1, kWriteViIt)},
    {Space::Second, 108, lower(lk::kXgkick, U::Xgkick, 2, kReadViIs | kVu1Only)},
    {Space::Second, 112, efu(lk::kEsadd, 11, kReadFsLanes, kVuLanesXyz)},
    {Space::Second, 113, efu(lk::kErsadd, 18, kReadFsLanes, kVuLanesXyz)},
    {Space::Second, 114, efu(lk::kEleng, 18, kReadFsLanes, kVuLanesXyz)},
    {Space::Second, 115, efu(lk::kErleng, 24, kReadFsLanes, kVuLanesXyz)},
    {Space::Second, 116, efu(lk::kUndecodable, 54, kReadFsLanes, 0xC)},  // EATANxy
    {Space::Second, 117, efu(lk::kUndecodable, 54, kReadFsLanes, 0xA)},  // EATANxz
    {Space::Second, 118, efu(lk::kEsum, 12, kReadFsLanes, kVuLanesXyzw)},
    {Space::Second, 120, efu(lk::kEsqrt, 12, kReadFsFsf)},
    {Space::Second, 121, efu(lk::kErsqrt, 18, kReadFsFsf)},
    {Space::Second, 122, efu(lk::kErcpr, 12, kReadFsFsf)},
    {Space::Second, 123, efu(lk::kWaitp, 0, kWaitP)},
    {Space::Second, 124, efu(lk::kUndecodable, 29, kReadFsFsf)},  // ESIN
    {Space::Second, 125, efu(lk::kUndecodable, 54, kReadFsFsf)},  // EATAN
    {Space::Second, 126, efu(lk::kUndecodable, 44, kReadFsFsf)},  // EEXP
};

// One row covers count codes in a run that share a single description. The row doesn't say which
// code of the run was met, so the broadcast lane or conversion form has to be read from the word
// itself.
struct UpperRow {
    Space space;
    uint8_t firstCode;
    uint8_t count;  // four for the broadcast and conversion forms
    VuUpperInfo info;
};

using S = VuUpperSecond;
using T = VuUpperTarget;
using O = VuUpperOperation;
// Derives the accumulator read from the operation, so the table can't contradict itself:
// multiply-add and multiply-subtract forms read ACC, among them OPMSUB, and the others don't.
constexpr VuUpperInfo upper(uint8_t kind, O operation, S second, T target) {
    const bool readsAcc = operation == O::MultiplyAdd || operation == O::MultiplySubtract;
    return {kind, 1, second, static_cast<uint8_t>(readsAcc ? 1 : 0), target, operation};
}

// Codes without a row stay reserved, such as second-table code 0x2B, which lies between MULA and
// SUBA. The last row lets NOP cover both 0x2F and 0x30. It is written out in full because its
// values differ from what the helper fills in.
constexpr UpperRow kUpperRows[] = {
    {Space::Function, 0x00, 4, upper(uk::kAddBc, O::Add, S::Broadcast, T::Fd)},
    {Space::Function, 0x04, 4, upper(uk::kSubBc, O::Subtract, S::Broadcast, T::Fd)},
    {Space::Function, 0x08, 4, upper(uk::kMaddBc, O::MultiplyAdd, S::Broadcast, T::Fd)},
    {Space::Function, 0x0C, 4, upper(uk::kMsubBc, O::MultiplySubtract, S::Broadcast, T::Fd)},
    {Space::Function, 0x10, 4, upper(uk::kMaxBc, O::Maximum, S::Broadcast, T::Fd)},
    {Space::Function, 0x14, 4, upper(uk::kMiniBc, O::Minimum, S::Broadcast, T::Fd)},
    {Space::Function, 0x18, 4, upper(uk::kMulBc, O::Multiply, S::Broadcast, T::Fd)},
    {Space::Function, 0x1C, 1, upper(uk::kMulQ, O::Multiply, S::Q, T::Fd)},
    {Space::Function, 0x1D, 1, upper(uk::kMaxI, O::Maximum, S::I, T::Fd)},
    {Space::Function, 0x1E, 1, upper(uk::kMulI, O::Multiply, S::I, T::Fd)},
    {Space::Function, 0x1F, 1, upper(uk::kMiniI, O::Minimum, S::I, T::Fd)},
    {Space::Function, 0x20, 1, upper(uk::kAddQ, O::Add, S::Q, T::Fd)},
    {Space::Function, 0x21, 1, upper(uk::kMaddQ, O::MultiplyAdd, S::Q, T::Fd)},
    {Space::Function, 0x22, 1, upper(uk::kAddI, O::Add, S::I, T::Fd)},
    {Space::Function, 0x23, 1, upper(uk::kMaddI, O::MultiplyAdd, S::I, T::Fd)},
    {Space::Function, 0x24, 1, upper(uk::kSubQ, O::Subtract, S::Q, T::Fd)},
    {Space::Function, 0x25, 1, upper(uk::kMsubQ, O::MultiplySubtract, S::Q, T::Fd)},
    {Space::Function, 0x26, 1, upper(uk::kSubI, O::Subtract, S::I, T::Fd)},
    {Space::Function, 0x27, 1, upper(uk::kMsubI, O::MultiplySubtract, S::I, T::Fd)},
    {Space::Function, 0x28, 1, upper(uk::kAdd, O::Add, S::Ft, T::Fd)},
    {Space::Function, 0x29, 1, upper(uk::kMadd, O::MultiplyAdd, S::Ft, T::Fd)},
    {Space::Function, 0x2A, 1, upper(uk::kMul, O::Multiply, S::Ft, T::Fd)},
    {Space::Function, 0x2B, 1, upper(uk::kMax, O::Maximum, S::Ft, T::Fd)},
    {Space::Function, 0x2C, 1, upper(uk::kSub, O::Subtract, S::Ft, T::Fd)},
    {Space::Function, 0x2D, 1, upper(uk::kMsub, O::MultiplySubtract, S::Ft, T::Fd)},
    {Space::Function, 0x2E, 1, upper(uk::kOpmsub, O::MultiplySubtract, S::FtXyz, T::Fd)},
    {Space::Function, 0x2F, 1, upper(uk::kMini, O::Minimum, S::Ft, T::Fd)},
    {Space::Second, 0x00, 4, upper(uk::kAddaBc, O::Add, S::Broadcast, T::Acc)},
    {Space::Second, 0x04, 4, upper(uk::kSubaBc, O::Subtract, S::Broadcast, T::Acc)},
    {Space::Second, 0x08, 4, upper(uk::kMaddaBc, O::MultiplyAdd, S::Broadcast, T::Acc)},
    {Space::Second, 0x0C, 4, upper(uk::kMsubaBc, O::MultiplySubtract, S::Broadcast, T::Acc)},
    {Space::Second, 0x10, 4, upper(uk::kItof, O::IntegerToFloat, S::None, T::Ft)},
    {Space::Second, 0x14, 4, upper(uk::kFtoi, O::FloatToInteger, S::None, T::Ft)},
    {Space::Second, 0x18, 4, upper(uk::kMulaBc, O::Multiply, S::Broadcast, T::Acc)},
    {Space::Second, 0x1C, 1, upper(uk::kMulaQ, O::Multiply, S::Q, T::Acc)},
    {Space::Second, 0x1D, 1, upper(uk::kAbs, O::Absolute, S::None, T::Ft)},
    {Space::Second, 0x1E, 1, upper(uk::kMulaI, O::Multiply, S::I, T::Acc)},
    {Space::Second, 0x1F, 1, upper(uk::kClip, O::Clip, S::FtW, T::Clip)},
    {Space::Second, 0x20, 1, upper(uk::kAddaQ, O::Add, S::Q, T::Acc)},
    {Space::Second, 0x21, 1, upper(uk::kMaddaQ, O::MultiplyAdd, S::Q, T::Acc)},
    {Space::Second, 0x22, 1, upper(uk::kAddaI, O::Add, S::I, T::Acc)},
    {Space::Second, 0x23, 1, upper(uk::kMaddaI, O::MultiplyAdd, S::I, T::Acc)},
    {Space::Second, 0x24, 1, upper(uk::kSubaQ, O::Subtract, S::Q, T::Acc)},
    {Space::Second, 0x25, 1, upper(uk::kMsubaQ, O::MultiplySubtract, S::Q, T::Acc)},
    {Space::Second, 0x26, 1, upper(uk::kSubaI, O::Subtract, S::I, T::Acc)},
    {Space::Second, 0x27, 1, upper(uk::kMsubaI, O::MultiplySubtract, S::I, T::Acc)},
    {Space::Second, 0x28, 1, upper(uk::kAdda, O::Add, S::Ft, T::Acc)},
    {Space::Second, 0x29, 1, upper(uk::kMadda, O::MultiplyAdd, S::Ft, T::Acc)},
    {Space::Second, 0x2A, 1, upper(uk::kMula, O::Multiply, S::Ft, T::Acc)},
    {Space::Second, 0x2C, 1, upper(uk::kSuba, O::Subtract, S::Ft, T::Acc)},
    {Space::Second, 0x2D, 1, upper(uk::kMsuba, O::MultiplySubtract, S::Ft, T::Acc)},
    {Space::Second, 0x2E, 1, upper(uk::kOpmula, O::Multiply, S::FtXyz, T::Acc)},
    {Space::Second, 0x2F, 2, {uk::kNop, 0, S::None, 0, T::None, O::None}},
};

// A function is the low 6 bits of the word, hence 64 values. The second table has 128 entries, and
// that size is used for the other indexes too.
constexpr uint32_t kFunctionCount = 64;
constexpr uint32_t kSecondCount = 128;

// Row number + 1 per code; 0 marks a reserved code.
template <typename Row, std::size_t N>
constexpr std::array<uint8_t, kSecondCount> indexRows(const Row (&rows)[N], Space space) {
    // Starts with zeros, so codes that no row claims come out as reserved.
    std::array<uint8_t, kSecondCount> index{};
    for (std::size_t row = 0; row < N; ++row) {
        if (rows[row].space != space) {
            continue;
        }
        // The choice must be made at compile time, because a lower row has no firstCode or count
        // and the other branch would not compile for it. For example, the upper row at position 1
        // starts at 0x04 with count 4, so entries 4 to 7 become 2.
        if constexpr (std::is_same_v<Row, UpperRow>) {
            for (uint32_t code = 0; code < rows[row].count; ++code) {
                index[rows[row].firstCode + code] = static_cast<uint8_t>(row + 1);
            }
        } else {
            // An entry is one byte and holds the row number plus 1, so a table can have at most
            // 255 rows before the numbers wrap.
            index[rows[row].code] = static_cast<uint8_t>(row + 1);
        }
    }
    return index;
}

// The indexes are constants, so they cost nothing at startup, and a row whose code lies outside
// the array fails to compile instead of writing past it.
constexpr auto kLowerByOpcode = indexRows(kLowerRows, Space::Opcode);
constexpr auto kLowerByFunction = indexRows(kLowerRows, Space::Function);
constexpr auto kLowerBySecond = indexRows(kLowerRows, Space::Second);
constexpr auto kUpperByFunction = indexRows(kUpperRows, Space::Function);
constexpr auto kUpperBySecond = indexRows(kUpperRows, Space::Second);

constexpr uint32_t kFunctionTableOpcode = 0x40;
// Functions 0x3C to 0x3F don't name an instruction themselves; they send the lookup on to the
// second table.
constexpr uint32_t kFirstSecondFunction = 0x3C;
// Stands outside the rows because it is recognized by the whole word, not by a code. It uses no
// unit, has latency 0 and neither reads nor writes anything.
constexpr VuLowerInfo kLowerNop{lk::kNop, VuUnit::NoUnit, 0, 0, 0, 0, VuLowerImmediate::None};

template <typename Row, std::size_t N>
const auto* rowInfo(const Row (&rows)[N], uint8_t entry) {
    // Undoes the plus 1 of indexRows. The pointer leads into a constant table, so it stays valid
    // for the whole run and must not be freed; two words of the same instruction yield the same
    // pointer.
    return entry == 0 ? nullptr : &rows[entry - 1].info;
}
}  // namespace

const VuLowerInfo* findLowerInstruction(uint32_t word) {
    // This test has to come first. A zero word has opcode 0 and would otherwise be found as LQ.
    if (word == 0 || word == kVuLowerNopWord) {
        return &kLowerNop;
    }
    const uint32_t opcode = vu_field::lowerOpcode(word);
    // Opcodes below 0x40 name the instruction directly, 0x40 leads on to the function tables, and
    // those above it are reserved. The early return also keeps larger opcodes away from the array.
    if (opcode < kFunctionTableOpcode) {
        return rowInfo(kLowerRows, kLowerByOpcode[opcode]);
    }
    if (opcode > kFunctionTableOpcode) {
        return nullptr;
    }
    const uint32_t function = word & (kFunctionCount - 1);
    // For example, function 0x30 is found here as IADD, while 0x3C to 0x3F continue to the second
    // table.
    if (function < kFirstSecondFunction) {
        return rowInfo(kLowerRows, kLowerByFunction[function]);
    }
    return rowInfo(kLowerRows, kLowerBySecond[vu_field::secondTableIndex(word)]);
}

// Upper words have no opcode to test, so the function bits decide at once. Function 0x05 gives the
// same row as 0x04, the broadcast subtract. Null again means reserved, whereas NOP has a row of
// its own and is not null.
const VuUpperInfo* findUpperInstruction(uint32_t word) {
    const uint32_t function = word & (kFunctionCount - 1);
    if (function < kFirstSecondFunction) {
        return rowInfo(kUpperRows, kUpperByFunction[function]);
    }
    return rowInfo(kUpperRows, kUpperBySecond[vu_field::secondTableIndex(word)]);
}

namespace {
// Flips the sign bit and subtracts it again, which avoids shifting signed values. With 11 bits,
// 0x7FF becomes 0x3FF and then -1, while 3 becomes 0x403 and then 3 again. The value must have no
// bits set above the given width, so callers mask it first.
int32_t signExtend(uint32_t value, uint32_t bits) {
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int32_t>((value ^ sign) - sign);
}
}  // namespace

// Returns the immediate exactly as encoded, without scaling: an Offset11 counts units of the
// instruction, not bytes. The form should come from the instruction's row, as the word itself
// doesn't show which bits are an immediate.
int32_t vuLowerImmediate(VuLowerImmediate form, uint32_t word) {
    switch (form) {
        case VuLowerImmediate::Offset11:
            return signExtend(word & 0x7FF, 11);
        case VuLowerImmediate::Unsigned15:
            // The upper four bits come from bits 21-24 and the lower eleven from bits 0-10. With 1
            // in the first field and 5 in the second, the result is 0x805, or 2053. It is never
            // negative; subtracting is a separate instruction.
            return static_cast<int32_t>((((word >> 21) & 0xF) << 11) | (word & 0x7FF));
        case VuLowerImmediate::Flags12:
            // Bit 21 of the word becomes bit 11 of the result, above the eleven low bits, which
            // gives a range of 0 to 0xFFF.
            return static_cast<int32_t>((((word >> 21) & 1) << 11) | (word & 0x7FF));
        case VuLowerImmediate::Clip24:
            return static_cast<int32_t>(word & 0xFFFFFF);
        case VuLowerImmediate::Signed5:
            // The five bits lie at bits 6-10 and give -16 to 15: 0x1F is -1 and 0x0F is 15.
            return signExtend((word >> 6) & 0x1F, 5);
        // A branch needs the address of its pair as well, so it gives 0 here and its target comes
        // from vuBranchTarget.
        case VuLowerImmediate::Branch:
        case VuLowerImmediate::None:
            break;
    }
    return 0;
}

// Gives a byte address. The offset counts pairs of 8 bytes from the pair after the branch: a pair
// at 0x10 with offset -3 goes to -24 + 24 = 0. The mask wraps targets outside micro memory, so it
// should be a power-of-two size minus 1: from pair 0, offset -2 gives -8, which mask 0x3FFF turns
// into 0x3FF8.
uint32_t vuBranchTarget(uint32_t word, uint32_t pairAddress, uint32_t addressMask) {
    const int32_t offset = signExtend(word & 0x7FF, 11);
    return static_cast<uint32_t>(offset * 8 + static_cast<int32_t>(pairAddress + 8)) & addressMask;
}

// Returns the lowest lane index in the mask, where x is the highest bit: mask 0x6 holds y and z
// and gives 1.
uint8_t vuFirstLane(uint8_t laneMask) {
    for (uint8_t lane = 0; lane < 3; ++lane) {
        if ((laneMask & vuLaneMask(lane)) != 0) {
            return lane;
        }
    }
    // Only w is left, so it isn't tested. An empty mask also ends here and gives 3, so a caller
    // that must tell the two apart has to check the mask itself.
    return 3;
}
