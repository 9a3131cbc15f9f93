/*
 * Takes values off a byte buffer one after another, moving a cursor only when a read succeeds. The
 * vector reads build on readCount, which builds on readU32, and each layer puts the cursor back if
 * its own check fails. Output arguments are written after the checks pass, so a failed read leaves
 * them as they were.
 */
#include "runtime/state_reader.h"

// A position equal to size is valid and leaves nothing to read; null data is accepted only with
// size 0.
StateReader::StateReader(const uint8_t* data, size_t size, size_t position)
    : data(data), size(size), position(position), failed(position > size || (data == nullptr && size != 0)) {}

bool StateReader::readBytes(uint8_t* destination, size_t count) {
    if (failed) {
        return false;
    }
    // An empty read succeeds even with a null destination, which is why this test precedes the
    // null check.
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

bool StateReader::readBool(bool& out) {
    uint8_t byte = 0;
    // The byte is inspected before it is consumed, so a 2 is refused with the cursor still on it.
    // A failed reader has no bytes remaining, so data is not touched.
    if (remaining() < 1 || data[position] > 1) {
        return false;
    }
    readU8(byte);
    out = byte != 0;
    return true;
}

bool StateReader::readCount(uint32_t& count, size_t maxCount) {
    uint32_t value = 0;
    const size_t start = position;
    if (!readU32(value)) {
        return false;
    }
    // readU32 has already moved past the four bytes, so a count over the limit has to rewind.
    if (value > maxCount) {
        position = start;
        return false;
    }
    count = value;
    return true;
}

bool StateReader::readByteVector(std::vector<uint8_t>& out, size_t maxLength) {
    const size_t start = position;
    uint32_t length = 0;
    if (!readCount(length, maxLength)) {
        return false;
    }
    // The length was consumed by readCount; going back to start undoes that too.
    if (remaining() < length) {
        position = start;
        return false;
    }
    out.assign(data + position, data + position + length);
    position += length;
    return true;
}

bool StateReader::readU32Vector(std::vector<uint32_t>& out, size_t maxCount) {
    const size_t start = position;
    uint32_t count = 0;
    if (!readCount(count, maxCount)) {
        return false;
    }
    // Computed in 64 bits: a count of 0x40000000 needs 0x100000000 bytes, which would be 0 in 32
    // bits and pass the check.
    const uint64_t bytes = uint64_t{count} * sizeof(uint32_t);
    if (remaining() < bytes) {
        position = start;
        return false;
    }
    out.resize(count);
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (count != 0) {
        std::memcpy(out.data(), data + position, bytes);
    }
    position += bytes;
    return true;
}
