// The kit's ELFs are R5900 executables at 0x100000 on the console's calling
// convention and carry the MMI words.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Loads a whole ELF into memory and leaves the checks to its callers: the header test and
// loadedWords pick fields out of the bytes by offset through readAt. A file that cannot be opened
// gives an empty vector instead of an error, which shows up as a failed size assertion in the
// header test and a search without a match in the MMI test.
std::vector<uint8_t> readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <typename T>
T readAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    T value{};
    // A read past the end gives zero, so an empty file has a program header count of 0 and
    // loadedWords returns no words.
    if (offset + sizeof(T) <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// The words of the first PT_LOAD segment.
std::vector<uint32_t> loadedWords(const std::vector<uint8_t>& elf)
{
    const uint32_t programHeaders = readAt<uint32_t>(elf, 0x1C);
    const uint16_t entrySize = readAt<uint16_t>(elf, 0x2A);
    const uint16_t count = readAt<uint16_t>(elf, 0x2C);
    for (uint16_t i = 0; i < count; ++i) {
        const size_t header = programHeaders + size_t(i) * entrySize;
        if (readAt<uint32_t>(elf, header) != 1)
            continue;
        // In a 32-bit program header these are p_offset and p_filesz; the file size leaves out
        // zero-filled memory such as .bss.
        const uint32_t offset = readAt<uint32_t>(elf, header + 4);
        const uint32_t fileSize = readAt<uint32_t>(elf, header + 16);
        std::vector<uint32_t> words;
        // A tail shorter than a word is dropped: a size of 10 gives the words at 0 and 4.
        for (uint32_t at = 0; at + 4 <= fileSize; at += 4)
            words.push_back(readAt<uint32_t>(elf, size_t(offset) + at));
        return words;
    }
    return {};
}

TEST(GuestKit, ElfIsLittleEndianMips32WithR5900Flags)
{
    for (const char* path : {GUEST_ARITHMETIC_ELF, GUEST_MMI_ELF}) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> elf = readFile(path);
        // 52 bytes is the 32-bit ELF header; stopping here keeps the indexing below within the
        // vector.
        ASSERT_GE(elf.size(), 52u);
        EXPECT_EQ(0, std::memcmp(elf.data(), "\x7F" "ELF", 4));
        EXPECT_EQ(1, elf[4]) << "32-bit";
        EXPECT_EQ(1, elf[5]) << "little-endian";
        EXPECT_EQ(2, readAt<uint16_t>(elf, 0x10)) << "executable";
        EXPECT_EQ(8, readAt<uint16_t>(elf, 0x12)) << "MIPS";
        const uint32_t flags = readAt<uint32_t>(elf, 0x24);
        EXPECT_EQ(0x00920000u, flags & 0x00FF0000u) << "machine R5900";
        EXPECT_EQ(0x00004000u, flags & 0x0000F000u) << "the console's convention with 64-bit registers";
        const uint32_t entry = readAt<uint32_t>(elf, 0x18);
        EXPECT_GE(entry, 0x100000u);
        EXPECT_LT(entry, 0x200000u);
    }
}

TEST(GuestKit, MmiProgramCarriesTheMultimediaWords)
{
    const std::vector<uint32_t> words = loadedWords(readFile(GUEST_MMI_ELF));
    const uint32_t expected[] = {
        0x78880000, // lq t0, 0(a0)
        0x78890010, // lq t1, 16(a0)
        0x71095008, // paddw t2, t0, t1
        0x71095B89, // pcpyld t3, t0, t1
        0x7CAA0000, // sq t2, 0(a1)
    };
    // The five words must be adjacent and in this order, so an instruction scheduled between them
    // fails the test.
    auto found = std::search(words.begin(), words.end(), std::begin(expected), std::end(expected));
    EXPECT_NE(found, words.end());
}

} // namespace
