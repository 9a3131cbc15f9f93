#pragma once
// The two directions of a GS save-state record. A record is written once, as a
// function template over one of these, so saving and loading walk the same
// fields in the same order.

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "runtime/state_writer.h"

class GSRecordWriter {
 public:
  explicit GSRecordWriter(std::vector<uint8_t>& out) : writer_(out) {}

  template <typename T>
  bool field(T& value) {
    writer_.writeValue(value);
    return true;
  }
  // A flag is stored as 0 or 1.
  bool flag(uint8_t& value) {
    writer_.writeBool(value != 0);
    return true;
  }
  bool bytes(std::vector<uint8_t>& value, uint32_t) {
    writer_.writeBytes(value.data(), value.size());
    return true;
  }

 private:
  StateWriter writer_;
};

// Every read is bounded by the size given; a field that runs past it fails.
// (The runtime's StateReader lives in a library that links this one.)
class GSRecordReader {
 public:
  GSRecordReader(const uint8_t* data, uint64_t size, uint64_t position)
      : data_(data), size_(data != nullptr && position <= size ? size : 0), position_(position) {}

  template <typename T>
  bool field(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (remaining() < sizeof(T)) {
      return false;
    }
    std::memcpy(&value, data_ + position_, sizeof(T));
    position_ += sizeof(T);
    return true;
  }
  // Any non-zero byte reads as a set flag.
  bool flag(uint8_t& value) {
    uint8_t byte = 0;
    if (!field(byte)) {
      return false;
    }
    value = byte != 0 ? 1 : 0;
    return true;
  }
  bool bytes(std::vector<uint8_t>& value, uint32_t length) {
    if (remaining() < length) {
      return false;
    }
    if (length == 0) {
      value.clear();
      return true;
    }
    value.assign(data_ + position_, data_ + position_ + length);
    position_ += length;
    return true;
  }
  bool skip(uint64_t count) {
    if (remaining() < count) {
      return false;
    }
    position_ += count;
    return true;
  }

  uint64_t position() const { return position_; }
  uint64_t remaining() const { return position_ < size_ ? size_ - position_ : 0; }

 private:
  const uint8_t* data_;
  uint64_t size_;
  uint64_t position_;
};
