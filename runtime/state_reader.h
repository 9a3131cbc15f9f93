#pragma once
// A bounded cursor over a save-state payload. Every read checks the bytes
// left first; a read that fails leaves the position where it was, and the
// caller abandons the whole load.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

struct StateReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    // Set when the reader is made over an impossible range; every read then fails.
    bool failed = false;

    StateReader(const uint8_t* data, size_t size, size_t position = 0);

    size_t remaining() const { return failed ? 0 : size - position; }

    bool readBytes(uint8_t* destination, size_t count);
    bool readU8(uint8_t& out) { return readValue(out); }
    bool readU32(uint32_t& out) { return readValue(out); }
    bool readI32(int32_t& out) { return readValue(out); }
    bool readU64(uint64_t& out) { return readValue(out); }
    // One byte, 0 or 1; anything else is a bad value.
    bool readBool(bool& out);
    // A u32 count that must not exceed maxCount.
    bool readCount(uint32_t& count, size_t maxCount);
    // A u32 length (at most maxLength and no more than is left), then the bytes.
    bool readByteVector(std::vector<uint8_t>& out, size_t maxLength);
    // A u32 count (at most maxCount), then that many words.
    bool readU32Vector(std::vector<uint32_t>& out, size_t maxCount);

    // A little-endian value of a plain type, copied as it lies.
    template <typename T>
    bool readValue(T& out) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (remaining() < sizeof(T)) {
            return false;
        }
        std::memcpy(&out, data + position, sizeof(T));
        position += sizeof(T);
        return true;
    }
};
