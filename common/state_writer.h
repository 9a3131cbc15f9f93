/*
 * Grows a byte vector owned by the caller, copying plain values as they lie in memory and putting
 * a 32-bit count before the bytes of a vector or text.
 */
#pragma once
// Appends a save-state payload; the counterpart of StateReader, so one field
// list can drive both directions.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

class StateWriter {
public:
    explicit StateWriter(std::vector<uint8_t>& out) : out(out) {}

    void writeBytes(const uint8_t* source, size_t count) {
        // An empty source may have a null data pointer, so nothing is touched for a count of 0.
        if (count != 0) {
            out.insert(out.end(), source, source + count);
        }
    }

    template <typename T>
    void writeValue(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        const size_t at = out.size();
        out.resize(at + sizeof(T));
        std::memcpy(out.data() + at, &value, sizeof(T));
    }

    void writeBool(bool value) { writeValue<uint8_t>(value ? 1 : 0); }
    // Sizes must fit in 32 bits, as the cast keeps only the low 32.
    void writeCount(size_t count) { writeValue(static_cast<uint32_t>(count)); }

    void writeByteVector(const std::vector<uint8_t>& bytes) {
        writeCount(bytes.size());
        writeBytes(bytes.data(), bytes.size());
    }

    void writeText(std::string_view text) {
        writeCount(text.size());
        writeBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }

private:
    // The vector must outlive the writer.
    std::vector<uint8_t>& out;
};
