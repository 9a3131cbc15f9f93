#pragma once
// A bounded cursor over a save-state payload. Every read checks the bytes
// left first; a read that fails leaves the position where it was, and the
// caller abandons the whole load.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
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
    // A byte vector taken as text.
    bool readText(std::string& out, size_t maxLength);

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

inline StateReader::StateReader(const uint8_t* data, size_t size, size_t position)
    : data(data), size(size), position(position), failed(position > size || (data == nullptr && size != 0)) {}

inline bool StateReader::readBytes(uint8_t* destination, size_t count) {
    if (failed) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    if (destination == nullptr || remaining() < count) {
        return false;
    }
    std::memcpy(destination, data + position, count);
    position += count;
    return true;
}

inline bool StateReader::readBool(bool& out) {
    uint8_t byte = 0;
    if (remaining() < 1 || data[position] > 1) {
        return false;
    }
    readU8(byte);
    out = byte != 0;
    return true;
}

inline bool StateReader::readCount(uint32_t& count, size_t maxCount) {
    uint32_t value = 0;
    const size_t start = position;
    if (!readU32(value)) {
        return false;
    }
    if (value > maxCount) {
        position = start;
        return false;
    }
    count = value;
    return true;
}

inline bool StateReader::readByteVector(std::vector<uint8_t>& out, size_t maxLength) {
    const size_t start = position;
    uint32_t length = 0;
    if (!readCount(length, maxLength)) {
        return false;
    }
    if (remaining() < length) {
        position = start;
        return false;
    }
    out.assign(data + position, data + position + length);
    position += length;
    return true;
}

inline bool StateReader::readText(std::string& out, size_t maxLength) {
    std::vector<uint8_t> bytes;
    if (!readByteVector(bytes, maxLength)) {
        return false;
    }
    out.assign(bytes.begin(), bytes.end());
    return true;
}

inline bool StateReader::readU32Vector(std::vector<uint32_t>& out, size_t maxCount) {
    const size_t start = position;
    uint32_t count = 0;
    if (!readCount(count, maxCount)) {
        return false;
    }
    const uint64_t bytes = uint64_t{count} * sizeof(uint32_t);
    if (remaining() < bytes) {
        position = start;
        return false;
    }
    out.resize(count);
    if (count != 0) {
        std::memcpy(out.data(), data + position, bytes);
    }
    position += bytes;
    return true;
}
