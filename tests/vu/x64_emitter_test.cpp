/*
 * Checks X64Emitter against one table of instruction forms, from two sides. The first test runs
 * each row's emit function in a fresh Emission and compares the bytes written with the row's
 * bytes; the second hands those same expected bytes to objdump and compares its reading with the
 * row's text. The row's bytes are thus the link between both checks: a wrong emitter fails the
 * first, a wrong expectation the second. Two further tests cover what the table cannot, the
 * behaviour at the end of the buffer and the patching of forward jumps.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/scoped_environment.h"
#include "vu/jit/x64_emitter.h"

namespace {
using namespace x64;

// Enough for a row, as the longest one, the far transfer, takes 12 bytes.
constexpr uint64_t kBufferSize = 64;

// A buffer of its own for one emission, starting at position 0.
struct Emission {
    // The emitter gets the raw pointer, the capacity and the start position. The 0xCC fill differs
    // from the zero fields that several forms write, so bytes that were never written stand out.
    Emission() : storage(kBufferSize, 0xCC), emitter{storage.data(), kBufferSize, 0} {}
    // Copies just what was emitted. The position must not exceed kBufferSize here, because the
    // emitter goes on counting when its buffer is full.
    std::vector<uint8_t> bytes() const { return {storage.begin(), storage.begin() + emitter.position}; }
    // The offset may lie far outside the storage. The result serves as a branch target and is
    // never read through.
    const void* at(uint64_t offset) const { return reinterpret_cast<const void*>(emitter.addressOf(offset)); }

    // Has to come before emitter, whose initializer takes storage.data(). The vector must not be
    // resized either, and a copied Emission would still write into the buffer of the one it was
    // copied from.
    std::vector<uint8_t> storage;
    X64Emitter emitter;
};

// Lowest byte first, for sizes up to 8: littleEndian(0x1234, 2) gives 34 12.
std::vector<uint8_t> littleEndian(uint64_t value, uint32_t size) {
    std::vector<uint8_t> out;
    for (uint32_t n = 0; n < size; ++n) out.push_back(static_cast<uint8_t>(value >> (8 * n)));
    return out;
}

// Turns bytes into text so that a failed comparison prints both encodings readably. Each byte is
// followed by a space, the last one too, so a literal compared with the result must end in a
// space.
std::string hexBytes(const std::vector<uint8_t>& bytes) {
    std::string text;
    // Two digits, the space and the terminating zero.
    char digits[4];
    for (const uint8_t value : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", value);
        text += digits;
    }
    return text;
}

// One form: what the emitter writes at position 0 of a fresh buffer and how
// the disassembler reads it, instructions separated by "; ". Relative
// branches read as their target's offset from the row's start.
struct EncodingRow {
    std::string name;
    std::function<void(Emission&)> emit;
    // What the emitter must produce, and also what the disassembler is given.
    std::vector<uint8_t> bytes;
    // Has to match objdump's spelling exactly, including forms such as "+0x0" and "rax*1", after
    // runs of spaces are collapsed and branch targets made relative.
    std::string disassembly;
};

// The far forms load the absolute target, so their bytes depend on the buffer.
EncodingRow farTransferRow(const std::string& name, bool call) {
    Emission probe;
    // A rel32 counts from the end of the five-byte jump or call, so its farthest forward target is
    // 5 + 0x7FFFFFFF from the start. This target lies at 5 + 0x80000000, one byte further, which
    // forces the form through a register.
    const uint64_t target = probe.emitter.addressOf(0) + 5 + (uint64_t{1} << 31);
    const uint64_t distance = target - probe.emitter.addressOf(0);
    // 48 B8 loads a 64-bit immediate into rax, and the eight bytes of the target follow. With the
    // two bytes of the indirect transfer after them the row is 12 bytes long.
    std::vector<uint8_t> bytes = {0x48, 0xB8};
    const std::vector<uint8_t> immediate = littleEndian(target, 8);
    bytes.insert(bytes.end(), immediate.begin(), immediate.end());
    bytes.push_back(0xFF);
    // Both transfers share opcode FF and differ in the ModRM byte: D0 selects call rax, E0 selects
    // jmp rax.
    bytes.push_back(call ? 0xD0 : 0xE0);
    char text[64];
    std::snprintf(text, sizeof text, "movabs rax,0x%llx; %s rax", static_cast<unsigned long long>(target),
                  call ? "call" : "jmp");
    return {name,
            [distance, call](Emission& e) {
                const void* far = e.at(distance);
                call ? e.emitter.callTo(far) : e.emitter.jumpTo(far);
            },
            bytes, text};
}

// Builds the table anew for each caller. Next to the plain forms it holds the cases where x64
// encoding changes shape, so a new emitter method needs a row of its own, plus one for each base
// register, displacement or immediate size that it treats differently. Some rows also pin a choice
// among valid encodings: andImm32 with 7 keeps a four-byte immediate, though addImm32 shortens 127
// to one byte, and the vector rows use the three-byte VEX prefix, C4, even where two bytes would
// do.
std::vector<EncodingRow> encodingRows() {
    using V = std::vector<uint8_t>;
    // The first rows pin the addressing exceptions. A base of r13 cannot go without a
    // displacement, so a zero byte is added (45 00), and a base of r12 needs a SIB byte (04 24).
    // Displacements from -128 to 127 take one byte, while 128 takes four. Among the byte
    // registers, spl and sil need a REX prefix of 0x40 even though no bit in it is set, because
    // without it the same register numbers mean ah and dh.
    std::vector<EncodingRow> rows = {
        // Building blocks and the base, displacement and REX rules.
        {"load32 r13 base", [](Emission& e) { e.emitter.load32(kRax, kR13, 0); }, V{0x41, 0x8B, 0x45, 0x00},
         "mov eax,DWORD PTR [r13+0x0]"},
        {"load32 r12 base", [](Emission& e) { e.emitter.load32(kRax, kR12, 0); }, V{0x41, 0x8B, 0x04, 0x24},
         "mov eax,DWORD PTR [r12]"},
        {"disp 127", [](Emission& e) { e.emitter.load32(kRcx, kRbx, 127); }, V{0x8B, 0x4B, 0x7F},
         "mov ecx,DWORD PTR [rbx+0x7f]"},
        {"disp 128", [](Emission& e) { e.emitter.load32(kRcx, kRbx, 128); }, V{0x8B, 0x8B, 0x80, 0x00, 0x00, 0x00},
         "mov ecx,DWORD PTR [rbx+0x80]"},
        {"disp -128", [](Emission& e) { e.emitter.load32(kRcx, kRbx, -128); }, V{0x8B, 0x4B, 0x80},
         "mov ecx,DWORD PTR [rbx-0x80]"},
        {"sib rbp base", [](Emission& e) {
             // modRmSib() adds no opcode, so it is written first. Scale 2 means a factor of 4.
             // With rbp as the base, mod 00 would mean "no base", so the zero displacement is
             // written as a byte: 44 is mod 01 with a SIB byte following, 8D is scale 4, index
             // rcx, base rbp, and 00 is the displacement.
             e.emitter.byte(0x8B);
             e.emitter.modRmSib(kRax, kRbp, kRcx, 2, 0);
         }, V{0x8B, 0x44, 0x8D, 0x00}, "mov eax,DWORD PTR [rbp+rcx*4+0x0]"},
        {"sib indirect jump", [](Emission& e) {
             // For opcode FF the register field extends the opcode, and 4 selects the indirect
             // jump. The first argument is therefore no register here. No displacement byte
             // follows, since rcx has no exception as a base.
             e.emitter.byte(0xFF);
             e.emitter.modRmSib(4, kRcx, kRax, 0, 0);
         }, V{0xFF, 0x24, 0x01}, "jmp QWORD PTR [rcx+rax*1]"},
        {"vex3 W1 map 0F38", [](Emission& e) {
             // W is what makes this the pd form and not ps. The prefix stores its register bits
             // inverted: xmm10 clears the B bit, which gives C2 for the second byte, and xmm1 as
             // second operand is stored as 1110, which with W set and prefix 66 gives F1.
             e.emitter.vex3(vex::kMap0F38, 1, vex::kPrefix66, kRax, kRcx, kR10, 0);
             e.emitter.byte(0xB8);
             // The ModRM byte by hand: mod 11 for registers, xmm0 in the register field, and 2,
             // the low three bits of xmm10, in the last. The fourth bit of xmm10 is in the VEX
             // prefix.
             e.emitter.byte(0xC2);
         }, V{0xC4, 0xC2, 0xF1, 0xB8, 0xC2}, "vfmadd231pd xmm0,xmm1,xmm10"},
        {"addImm32 imm8", [](Emission& e) { e.emitter.addImm32(kR9, 127); }, V{0x41, 0x83, 0xC1, 0x7F},
         "add r9d,0x7f"},
        {"addImm32 imm32", [](Emission& e) { e.emitter.addImm32(kR9, 128); },
         V{0x41, 0x81, 0xC1, 0x80, 0x00, 0x00, 0x00}, "add r9d,0x80"},
        {"movReg32 no REX", [](Emission& e) { e.emitter.movReg32(kRcx, kRdx); }, V{0x89, 0xD1}, "mov ecx,edx"},
        {"movReg32 REX.B", [](Emission& e) { e.emitter.movReg32(kR8, kRdx); }, V{0x41, 0x89, 0xD0}, "mov r8d,edx"},
        {"setcc spl", [](Emission& e) { e.emitter.setcc(cc::kEqual, kRsp); }, V{0x40, 0x0F, 0x94, 0xC4}, "sete spl"},
        {"setcc bl", [](Emission& e) { e.emitter.setcc(cc::kEqual, kRbx); }, V{0x0F, 0x94, 0xC3}, "sete bl"},
        {"setcc r9b", [](Emission& e) { e.emitter.setcc(cc::kBelow, kR9); }, V{0x41, 0x0F, 0x92, 0xC1}, "setb r9b"},
        {"vmovupsLoad three-byte VEX", [](Emission& e) { e.emitter.vmovupsLoad(9, kR10, 11); },
         V{0xC4, 0x41, 0x78, 0x10, 0x4A, 0x0B}, "vmovups xmm9,XMMWORD PTR [r10+0xb]"},

        // Control transfers.
        {"jccForward", [](Emission& e) { e.emitter.jccForward(cc::kNotEqual); }, V{0x0F, 0x85, 0, 0, 0, 0},
         "jne 0x6"},
        {"jumpTo rel32 limit", [](Emission& e) { e.emitter.jumpTo(e.at(5 + 0x7FFFFFFFull)); },
         V{0xE9, 0xFF, 0xFF, 0xFF, 0x7F}, "jmp 0x80000004"},
        {"jumpTo backwards", [](Emission& e) { e.emitter.jumpTo(e.at(0)); }, V{0xE9, 0xFB, 0xFF, 0xFF, 0xFF},
         "jmp 0x0"},
        {"callTo rel32", [](Emission& e) { e.emitter.callTo(e.at(0x105)); }, V{0xE8, 0x00, 0x01, 0x00, 0x00},
         "call 0x105"},
        {"jmpForward", [](Emission& e) { e.emitter.jmpForward(); }, V{0xE9, 0, 0, 0, 0}, "jmp 0x5"},
        {"jumpIndexed", [](Emission& e) { e.emitter.jumpIndexed(kRcx, kRax); }, V{0xFF, 0x24, 0xC1},
         "jmp QWORD PTR [rcx+rax*8]"},

        // Integer forms.
        {"addImm64 imm8", [](Emission& e) { e.emitter.addImm64(kRsp, -88); }, V{0x48, 0x83, 0xC4, 0xA8},
         "add rsp,0xffffffffffffffa8"},
        {"addImm64 imm32", [](Emission& e) { e.emitter.addImm64(kR13, 1000); },
         V{0x49, 0x81, 0xC5, 0xE8, 0x03, 0x00, 0x00}, "add r13,0x3e8"},
        {"andImm32", [](Emission& e) { e.emitter.andImm32(kRax, 7); }, V{0x81, 0xE0, 0x07, 0x00, 0x00, 0x00},
         "and eax,0x7"},
        {"orImm32", [](Emission& e) { e.emitter.orImm32(kR10, 0x7F7FFFFF); },
         V{0x41, 0x81, 0xCA, 0xFF, 0xFF, 0x7F, 0x7F}, "or r10d,0x7f7fffff"},
        {"cmpImm32", [](Emission& e) { e.emitter.cmpImm32(kRcx, 0x7F800000); },
         V{0x81, 0xF9, 0x00, 0x00, 0x80, 0x7F}, "cmp ecx,0x7f800000"},
        {"testImm32", [](Emission& e) { e.emitter.testImm32(kRax, 1); }, V{0xF7, 0xC0, 0x01, 0x00, 0x00, 0x00},
         "test eax,0x1"},
        {"shlImm32", [](Emission& e) { e.emitter.shlImm32(kR9, 3); }, V{0x41, 0xC1, 0xE1, 0x03}, "shl r9d,0x3"},
        {"movImm64", [](Emission& e) { e.emitter.movImm64(kR8, 0x123456789ABCDEF0); },
         V{0x49, 0xB8, 0xF0, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12}, "movabs r8,0x123456789abcdef0"},
        {"movReg64", [](Emission& e) { e.emitter.movReg64(kRsi, kRcx); }, V{0x48, 0x89, 0xCE}, "mov rsi,rcx"},
        {"movReg64 high", [](Emission& e) { e.emitter.movReg64(kR14, kR8); }, V{0x4D, 0x89, 0xC6}, "mov r14,r8"},
        {"andReg32", [](Emission& e) { e.emitter.andReg32(kRax, kR9); }, V{0x44, 0x21, 0xC8}, "and eax,r9d"},
        {"orReg32", [](Emission& e) { e.emitter.orReg32(kR10, kRdx); }, V{0x41, 0x09, 0xD2}, "or r10d,edx"},
        {"xorReg32", [](Emission& e) { e.emitter.xorReg32(kRax, kRax); }, V{0x31, 0xC0}, "xor eax,eax"},
        {"testReg32", [](Emission& e) { e.emitter.testReg32(kRcx, kR10); }, V{0x44, 0x85, 0xD1}, "test ecx,r10d"},
        {"cmpReg32", [](Emission& e) { e.emitter.cmpReg32(kRdx, kRax); }, V{0x39, 0xC2}, "cmp edx,eax"},
        {"cmpReg64", [](Emission& e) { e.emitter.cmpReg64(kR13, kR14); }, V{0x4D, 0x39, 0xF5}, "cmp r13,r14"},
        {"movsxReg16", [](Emission& e) { e.emitter.movsxReg16(kRax, kR9); }, V{0x41, 0x0F, 0xBF, 0xC1},
         "movsx eax,r9w"},
        {"movzxReg16", [](Emission& e) { e.emitter.movzxReg16(kR10, kRcx); }, V{0x44, 0x0F, 0xB7, 0xD1},
         "movzx r10d,cx"},
        {"load64", [](Emission& e) { e.emitter.load64(kR13, kRsi, 0x1234); },
         V{0x4C, 0x8B, 0xAE, 0x34, 0x12, 0x00, 0x00}, "mov r13,QWORD PTR [rsi+0x1234]"},
        {"movzxLoad8", [](Emission& e) { e.emitter.movzxLoad8(kRax, kR8, 12); }, V{0x41, 0x0F, 0xB6, 0x40, 0x0C},
         "movzx eax,BYTE PTR [r8+0xc]"},
        {"movzxLoad16", [](Emission& e) { e.emitter.movzxLoad16(kRcx, kRbp, 4); }, V{0x0F, 0xB7, 0x4D, 0x04},
         "movzx ecx,WORD PTR [rbp+0x4]"},
        {"movsxLoad16", [](Emission& e) { e.emitter.movsxLoad16(kR9, kRdi, -4); }, V{0x44, 0x0F, 0xBF, 0x4F, 0xFC},
         "movsx r9d,WORD PTR [rdi-0x4]"},
        {"movzxLoad16Sib", [](Emission& e) { e.emitter.movzxLoad16Sib(kRax, kRdi, kR10, 0, 8); },
         V{0x42, 0x0F, 0xB7, 0x44, 0x17, 0x08}, "movzx eax,WORD PTR [rdi+r10*1+0x8]"},
        {"movsxLoad16Sib", [](Emission& e) { e.emitter.movsxLoad16Sib(kRdx, kR13, kRax, 3, 0); },
         V{0x41, 0x0F, 0xBF, 0x54, 0xC5, 0x00}, "movsx edx,WORD PTR [r13+rax*8+0x0]"},
        {"lea32", [](Emission& e) { e.emitter.lea32(kRax, kR13, 21); }, V{0x41, 0x8D, 0x45, 0x15},
         "lea eax,[r13+0x15]"},
        {"lea64", [](Emission& e) { e.emitter.lea64(kRbx, kRsi, 0x10); }, V{0x48, 0x8D, 0x5E, 0x10},
         "lea rbx,[rsi+0x10]"},
        {"cmpReg64Mem", [](Emission& e) { e.emitter.cmpReg64Mem(kR13, kRcx, 0); }, V{0x4C, 0x3B, 0x29},
         "cmp r13,QWORD PTR [rcx]"},
        {"store16", [](Emission& e) { e.emitter.store16(kRbx, 0x20, kR10); }, V{0x66, 0x44, 0x89, 0x53, 0x20},
         "mov WORD PTR [rbx+0x20],r10w"},
        {"store32", [](Emission& e) { e.emitter.store32(kRbp, 0x100, kR15); },
         V{0x44, 0x89, 0xBD, 0x00, 0x01, 0x00, 0x00}, "mov DWORD PTR [rbp+0x100],r15d"},
        {"store64", [](Emission& e) { e.emitter.store64(kRsi, 0x40, kR13); }, V{0x4C, 0x89, 0x6E, 0x40},
         "mov QWORD PTR [rsi+0x40],r13"},
        {"storeImm8", [](Emission& e) { e.emitter.storeImm8(kR8, 0x14, 0); }, V{0x41, 0xC6, 0x40, 0x14, 0x00},
         "mov BYTE PTR [r8+0x14],0x0"},
        {"storeImm32", [](Emission& e) { e.emitter.storeImm32(kRsp, 64, 5); },
         V{0xC7, 0x44, 0x24, 0x40, 0x05, 0x00, 0x00, 0x00}, "mov DWORD PTR [rsp+0x40],0x5"},
        {"cmpMemImm32", [](Emission& e) { e.emitter.cmpMemImm32(kRsi, 0x80, 1); },
         V{0x81, 0xBE, 0x80, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, "cmp DWORD PTR [rsi+0x80],0x1"},
        {"cmpMemImm8", [](Emission& e) { e.emitter.cmpMemImm8(kRbp, 0x60, 0); }, V{0x80, 0x7D, 0x60, 0x00},
         "cmp BYTE PTR [rbp+0x60],0x0"},
        {"movImm32", [](Emission& e) { e.emitter.movImm32(kR9, 0x80000001u); },
         V{0x41, 0xB9, 0x01, 0x00, 0x00, 0x80}, "mov r9d,0x80000001"},
        {"xorImm32", [](Emission& e) { e.emitter.xorImm32(kRcx, 0xF); }, V{0x81, 0xF1, 0x0F, 0x00, 0x00, 0x00},
         "xor ecx,0xf"},
        {"addReg32", [](Emission& e) { e.emitter.addReg32(kRax, kRcx); }, V{0x01, 0xC8}, "add eax,ecx"},
        {"subReg32", [](Emission& e) { e.emitter.subReg32(kRax, kR9); }, V{0x44, 0x29, 0xC8}, "sub eax,r9d"},
        {"cmovReg32", [](Emission& e) { e.emitter.cmovReg32(cc::kNotEqual, kRcx, kR8); }, V{0x41, 0x0F, 0x45, 0xC8},
         "cmovne ecx,r8d"},
        {"cmovReg64Mem", [](Emission& e) { e.emitter.cmovReg64Mem(cc::kBelow, kR13, kRsi, 0x300); },
         V{0x4C, 0x0F, 0x42, 0xAE, 0x00, 0x03, 0x00, 0x00}, "cmovb r13,QWORD PTR [rsi+0x300]"},
        {"bitTest32", [](Emission& e) { e.emitter.bitTest32(kR9, kRcx); }, V{0x41, 0x0F, 0xA3, 0xC9}, "bt r9d,ecx"},
        {"bitSet32", [](Emission& e) { e.emitter.bitSet32(kR9, kRcx); }, V{0x41, 0x0F, 0xAB, 0xC9}, "bts r9d,ecx"},
        {"bitReset32", [](Emission& e) { e.emitter.bitReset32(kRcx, kRdx); }, V{0x0F, 0xB3, 0xD1}, "btr ecx,edx"},
        {"cmpReg32Mem", [](Emission& e) { e.emitter.cmpReg32Mem(kRcx, kRbp, 0x44); }, V{0x3B, 0x4D, 0x44},
         "cmp ecx,DWORD PTR [rbp+0x44]"},
        {"lea64Sib", [](Emission& e) { e.emitter.lea64Sib(kR8, kRbp, kR8, 3, 0x100); },
         V{0x4E, 0x8D, 0x84, 0xC5, 0x00, 0x01, 0x00, 0x00}, "lea r8,[rbp+r8*8+0x100]"},
        {"store8 sil", [](Emission& e) { e.emitter.store8(kRbx, 0x14, kRsi); }, V{0x40, 0x88, 0x73, 0x14},
         "mov BYTE PTR [rbx+0x14],sil"},
        {"store8 r8 base", [](Emission& e) { e.emitter.store8(kR8, 0x14, kRax); }, V{0x41, 0x88, 0x40, 0x14},
         "mov BYTE PTR [r8+0x14],al"},

        // Vector forms.
        {"vmovupsLoadIndexed", [](Emission& e) { e.emitter.vmovupsLoadIndexed(4, kRdi, kRax); },
         V{0xC4, 0xE1, 0x78, 0x10, 0x24, 0x07}, "vmovups xmm4,XMMWORD PTR [rdi+rax*1]"},
        {"vmovupsStore", [](Emission& e) { e.emitter.vmovupsStore(kRsp, 72, 6); },
         V{0xC4, 0xE1, 0x78, 0x11, 0x74, 0x24, 0x48}, "vmovups XMMWORD PTR [rsp+0x48],xmm6"},
        {"vmovupsStoreIndexed", [](Emission& e) { e.emitter.vmovupsStoreIndexed(kRdi, kR9, 1); },
         V{0xC4, 0xA1, 0x78, 0x11, 0x0C, 0x0F}, "vmovups XMMWORD PTR [rdi+r9*1],xmm1"},
        {"vmovdquLoad", [](Emission& e) { e.emitter.vmovdquLoad(0, kRbx, 0x200); },
         V{0xC4, 0xE1, 0x7A, 0x6F, 0x83, 0x00, 0x02, 0x00, 0x00}, "vmovdqu xmm0,XMMWORD PTR [rbx+0x200]"},
        {"vbroadcastssMem", [](Emission& e) { e.emitter.vbroadcastssMem(1, kRbp, 0x30); },
         V{0xC4, 0xE2, 0x79, 0x18, 0x4D, 0x30}, "vbroadcastss xmm1,DWORD PTR [rbp+0x30]"},
        {"vextractpsStore", [](Emission& e) { e.emitter.vextractpsStore(kRdi, 8, 0, 6); },
         V{0xC4, 0xE3, 0x79, 0x17, 0x47, 0x08, 0x02}, "vextractps DWORD PTR [rdi+0x8],xmm0,0x2"},
        {"vmovdFromGpr", [](Emission& e) { e.emitter.vmovdFromGpr(1, kR8); }, V{0xC4, 0xC1, 0x79, 0x6E, 0xC8},
         "vmovd xmm1,r8d"},
        {"vmovdToGpr", [](Emission& e) { e.emitter.vmovdToGpr(kRax, 4); }, V{0xC4, 0xE1, 0x79, 0x7E, 0xE0},
         "vmovd eax,xmm4"},
        {"vmovssLoad", [](Emission& e) { e.emitter.vmovssLoad(4, kRbx, 0x24); },
         V{0xC4, 0xE1, 0x7A, 0x10, 0x63, 0x24}, "vmovss xmm4,DWORD PTR [rbx+0x24]"},
        {"vmovapsReg", [](Emission& e) { e.emitter.vmovapsReg(0, 5); }, V{0xC4, 0xE1, 0x78, 0x28, 0xC5},
         "vmovaps xmm0,xmm5"},
        {"vcvtdq2ps", [](Emission& e) { e.emitter.vcvtdq2ps(0, 0); }, V{0xC4, 0xE1, 0x78, 0x5B, 0xC0},
         "vcvtdq2ps xmm0,xmm0"},
        {"vcvttps2dq", [](Emission& e) { e.emitter.vcvttps2dq(0, 1); }, V{0xC4, 0xE1, 0x7A, 0x5B, 0xC1},
         "vcvttps2dq xmm0,xmm1"},
        {"vfmadd231ps", [](Emission& e) { e.emitter.vfmadd231ps(0, 5, 1); }, V{0xC4, 0xE2, 0x51, 0xB8, 0xC1},
         "vfmadd231ps xmm0,xmm5,xmm1"},
        {"vfnmadd231ps", [](Emission& e) { e.emitter.vfnmadd231ps(0, 5, 1); }, V{0xC4, 0xE2, 0x51, 0xBC, 0xC1},
         "vfnmadd231ps xmm0,xmm5,xmm1"},
        {"vdivss", [](Emission& e) { e.emitter.vexOpSs(ops::kDivps, 4, 4, 5); }, V{0xC4, 0xE1, 0x5A, 0x5E, 0xE5},
         "vdivss xmm4,xmm4,xmm5"},
        {"vaddps", [](Emission& e) { e.emitter.vexOpPs(ops::kAddps, 0, 5, 1); }, V{0xC4, 0xE1, 0x50, 0x58, 0xC1},
         "vaddps xmm0,xmm5,xmm1"},
        {"vmovmskps", [](Emission& e) { e.emitter.vmovmskps(kRax, 3); }, V{0xC4, 0xE1, 0x78, 0x50, 0xC3},
         "vmovmskps eax,xmm3"},
        {"vpmovmskb", [](Emission& e) { e.emitter.vpmovmskb(kRcx, 12); }, V{0xC4, 0xC1, 0x79, 0xD7, 0xCC},
         "vpmovmskb ecx,xmm12"},
        {"vptest", [](Emission& e) { e.emitter.vptest(4, 4); }, V{0xC4, 0xE2, 0x79, 0x17, 0xE4},
         "vptest xmm4,xmm4"},
        {"vpermilps", [](Emission& e) { e.emitter.vpermilps(5, 5, 0xC9); }, V{0xC4, 0xE3, 0x79, 0x04, 0xED, 0xC9},
         "vpermilps xmm5,xmm5,0xc9"},
        {"vpshufd", [](Emission& e) { e.emitter.vpshufd(1, 1, 0xD2); }, V{0xC4, 0xE1, 0x79, 0x70, 0xC9, 0xD2},
         "vpshufd xmm1,xmm1,0xd2"},
        {"vblendps", [](Emission& e) { e.emitter.vblendps(0, 1, 0, 5); }, V{0xC4, 0xE3, 0x71, 0x0C, 0xC0, 0x05},
         "vblendps xmm0,xmm1,xmm0,0x5"},
        {"vblendpsMem", [](Emission& e) { e.emitter.vblendpsMem(0, 0, kRbx, 0x30, 0xA); },
         V{0xC4, 0xE3, 0x79, 0x0C, 0x43, 0x30, 0x0A}, "vblendps xmm0,xmm0,XMMWORD PTR [rbx+0x30],0xa"},
        {"vsqrtss", [](Emission& e) { e.emitter.vsqrtss(0, 0, 1); }, V{0xC4, 0xE1, 0x7A, 0x51, 0xC1},
         "vsqrtss xmm0,xmm0,xmm1"},
        {"vpcmpeqd", [](Emission& e) { e.emitter.vexOp66(op66::kPcmpeqd, 4, 4, 6); },
         V{0xC4, 0xE1, 0x59, 0x76, 0xE6}, "vpcmpeqd xmm4,xmm4,xmm6"},
        {"vpand", [](Emission& e) { e.emitter.vexOp66(op66::kPand, 0, 1, 2); }, V{0xC4, 0xE1, 0x71, 0xDB, 0xC2},
         "vpand xmm0,xmm1,xmm2"},
        {"vpandn", [](Emission& e) { e.emitter.vexOp66(op66::kPandn, 0, 4, 0); }, V{0xC4, 0xE1, 0x59, 0xDF, 0xC0},
         "vpandn xmm0,xmm4,xmm0"},
        {"vpor", [](Emission& e) { e.emitter.vexOp66(op66::kPor, 3, 3, 5); }, V{0xC4, 0xE1, 0x61, 0xEB, 0xDD},
         "vpor xmm3,xmm3,xmm5"},
        {"vpxor", [](Emission& e) { e.emitter.vexOp66(op66::kPxor, 2, 2, 2); }, V{0xC4, 0xE1, 0x69, 0xEF, 0xD2},
         "vpxor xmm2,xmm2,xmm2"},
        {"vpcmpgtd", [](Emission& e) { e.emitter.vexOp66(op66::kPcmpgtd, 3, 1, 4); },
         V{0xC4, 0xE1, 0x71, 0x66, 0xDC}, "vpcmpgtd xmm3,xmm1,xmm4"},
        {"vexOp66Mem", [](Emission& e) { e.emitter.vexOp66Mem(op66::kPand, 5, 0, kRbp, 0x40); },
         V{0xC4, 0xE1, 0x79, 0xDB, 0x6D, 0x40}, "vpand xmm5,xmm0,XMMWORD PTR [rbp+0x40]"},
        {"vandps", [](Emission& e) { e.emitter.vexOpPs(ops::kAndps, 1, 1, 2); }, V{0xC4, 0xE1, 0x70, 0x54, 0xCA},
         "vandps xmm1,xmm1,xmm2"},
        {"vxorps", [](Emission& e) { e.emitter.vexOpPs(ops::kXorps, 2, 2, 2); }, V{0xC4, 0xE1, 0x68, 0x57, 0xD2},
         "vxorps xmm2,xmm2,xmm2"},
        {"vmulps", [](Emission& e) { e.emitter.vexOpPs(ops::kMulps, 0, 5, 1); }, V{0xC4, 0xE1, 0x50, 0x59, 0xC1},
         "vmulps xmm0,xmm5,xmm1"},
        {"vsubps", [](Emission& e) { e.emitter.vexOpPs(ops::kSubps, 0, 2, 0); }, V{0xC4, 0xE1, 0x68, 0x5C, 0xC0},
         "vsubps xmm0,xmm2,xmm0"},
        {"vminps", [](Emission& e) { e.emitter.vexOpPs(ops::kMinps, 0, 0, 1); }, V{0xC4, 0xE1, 0x78, 0x5D, 0xC1},
         "vminps xmm0,xmm0,xmm1"},
        {"vmaxps", [](Emission& e) { e.emitter.vexOpPs(ops::kMaxps, 0, 0, 1); }, V{0xC4, 0xE1, 0x78, 0x5F, 0xC1},
         "vmaxps xmm0,xmm0,xmm1"},
        {"vexOpPsMem", [](Emission& e) { e.emitter.vexOpPsMem(ops::kMulps, 1, 0, kR13, 0x90); },
         V{0xC4, 0xC1, 0x78, 0x59, 0x8D, 0x90, 0x00, 0x00, 0x00}, "vmulps xmm1,xmm0,XMMWORD PTR [r13+0x90]"},
    };
    // Added outside the literal table because their bytes are computed at run time. The flag picks
    // call over jmp.
    rows.push_back(farTransferRow("jumpTo one byte past rel32", false));
    rows.push_back(farTransferRow("callTo past rel32", true));
    return rows;
}

// A fresh buffer for each row keeps every emission at position 0, which the relative branches
// count on, and keeps a failing row from disturbing the next. Comparing whole strings also catches
// surplus or missing bytes.
TEST(X64EmitterTest, EveryFormEncodesAsItsRowSays) {
    for (const EncodingRow& row : encodingRows()) {
        Emission emission;
        row.emit(emission);
        EXPECT_EQ(hexBytes(emission.bytes()), hexBytes(row.bytes)) << row.name;
    }
}

// objdump's Intel syntax, one entry per instruction start, spaces collapsed.
std::map<uint64_t, std::string> disassemble(const std::vector<uint8_t>& code) {
    TemporaryFolder folder;
    const std::filesystem::path file = folder / "code.bin";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before objdump opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(code.data()),
                                                static_cast<std::streamsize>(code.size()));
    // The bytes are raw code without headers, so the machine has to be named on the command line.
    // Addresses then begin at 0 and equal offsets into code.
    const std::string command = std::string(HALVORSUND_OBJDUMP) +
                                " -D -b binary -m i386:x86-64 -M intel --no-show-raw-insn " + file.string();
    // pclose runs on every way out, but not for a null pointer. If popen fails, the loop below is
    // skipped and the map stays empty, so the rows fail their comparison.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::map<uint64_t, std::string> instructions;
    // Takes lines such as "   5:  mov    ecx,DWORD PTR [rbx+0x7f]". The heading lines of the
    // listing do not have a colon directly after a hexadecimal number and are passed over.
    const std::regex line(R"(^\s*([0-9a-f]+):\s+(.*\S)\s*$)");
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        std::smatch match;
        const std::string text = buffer;
        if (std::regex_match(text, match, line)) {
            // The offset is hexadecimal without a 0x prefix, hence the explicit base 16.
            // Collapsing the spaces removes objdump's column padding, so "mov    eax" becomes "mov
            // eax".
            instructions[std::stoull(match[1], nullptr, 16)] = std::regex_replace(match[2].str(), std::regex(" +"), " ");
        }
    }
    return instructions;
}

// Relative branches of a row at `start` read as their target's offset from it.
std::string relativeToRow(const std::string& instruction, uint64_t start) {
    // Matches only a jump or call with a plain hexadecimal target. "jmp rax" and "jmp QWORD PTR
    // [rcx+rax*8]" do not match and come back unchanged.
    static const std::regex branch(R"(^((?:j[a-z]+|call) )0x([0-9a-f]+)$)");
    std::smatch match;
    if (!std::regex_match(instruction, match, branch)) {
        return instruction;
    }
    std::ostringstream text;
    // A jne at 0x40 with a zero displacement is listed as "jne 0x46" and becomes "jne 0x6". The
    // subtraction is unsigned, so it needs targets at or after the row's start; the backwards row
    // meets this by jumping to its own first byte.
    text << match[1] << "0x" << std::hex << std::stoull(match[2], nullptr, 16) - start;
    return text.str();
}

// All rows are laid end to end and read in one run of objdump. An expected encoding of the wrong
// length can therefore make the disassembler swallow bytes of the next row, so the first failing
// row is the one to look at.
TEST(X64EmitterTest, TheDisassemblerReadsEveryRowAsItsInstruction) {
    const std::vector<EncodingRow> rows = encodingRows();
    std::vector<uint8_t> code;
    std::vector<uint64_t> starts;
    for (const EncodingRow& row : rows) {
        // Taken before the row's bytes are appended, so it is the offset of the row's first byte.
        starts.push_back(code.size());
        code.insert(code.end(), row.bytes.begin(), row.bytes.end());
    }
    const std::map<uint64_t, std::string> instructions = disassemble(code);
    for (size_t n = 0; n < rows.size(); ++n) {
        const uint64_t end = starts[n] + rows[n].bytes.size();
        std::string read;
        // Gathers the instructions that begin inside the row. If one from the row before runs over
        // the boundary, no instruction begins at this start and the texts differ.
        for (auto it = instructions.lower_bound(starts[n]); it != instructions.end() && it->first < end; ++it) {
            // Joins several instructions as the table writes them, such as the movabs and the jmp
            // of a far transfer.
            read += (read.empty() ? "" : "; ") + relativeToRow(it->second, starts[n]);
        }
        EXPECT_EQ(read, rows[n].disassembly) << rows[n].name;
    }
}

// The storage is twice the stated capacity, so a write beyond the limit would land in bytes the
// test can inspect. The position still advances over what was dropped, so a position above the
// capacity shows that code was lost.
TEST(X64EmitterTest, NothingIsWrittenPastTheCapacity) {
    std::vector<uint8_t> storage(16, 0xCC);
    X64Emitter emitter{storage.data(), 8, 6};
    // Starts at 6: the two opcode bytes fill 6 and 7, the displacement field begins at 8, and its
    // four bytes are counted up to 12 but not written.
    const uint64_t field = emitter.jccForward(cc::kEqual);
    EXPECT_EQ(field, 8u);
    EXPECT_EQ(emitter.position, 12u);
    EXPECT_EQ(storage[6], 0x0F);
    EXPECT_EQ(storage[7], 0x84);
    for (size_t n = 8; n < storage.size(); ++n) EXPECT_EQ(storage[n], 0xCC) << n;

    // A field that only partly fits is dropped whole.
    X64Emitter partial{storage.data(), 8, 5};
    // The four bytes would cover 5 to 8 and only three of them fit. Byte 5 is still 0xCC because
    // the emitter above started at 6.
    partial.dword(0x11223344);
    EXPECT_EQ(partial.position, 9u);
    EXPECT_EQ(storage[5], 0xCC);
}

TEST(X64EmitterTest, PatchedJumpsReachTheirTarget) {
    Emission emission;
    const uint64_t field = emission.emitter.jccForward(cc::kNotEqual);
    // Stands in for 34 bytes of code between the jump and its target.
    emission.emitter.position = 40;
    // Field and target are both offsets in the buffer. The field begins at 2, after the opcode,
    // and ends at 6, where the displacement counts from: 40 - 6 = 34, or 0x22.
    emission.emitter.patchRel32(field, 40);
    EXPECT_EQ(hexBytes({emission.storage.begin(), emission.storage.begin() + 6}), "0F 85 22 00 00 00 ");
}
}  // namespace
