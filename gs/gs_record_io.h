#pragma once
// The two directions of a GS save-state record. A record is written once, as a
// function template over one of these, so saving and loading walk the same
// fields in the same order.

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "common/state_reader.h"
#include "common/state_writer.h"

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
class GSRecordReader {
 public:
  GSRecordReader(const uint8_t* data, uint64_t size, uint64_t position) : reader_(data, size, position) {}

  template <typename T>
  bool field(T& value) {
    return reader_.readValue(value);
  }
  // Any non-zero byte reads as a set flag.
  bool flag(uint8_t& value) {
    uint8_t byte = 0;
    if (!reader_.readU8(byte)) {
      return false;
    }
    value = byte != 0 ? 1 : 0;
    return true;
  }
  bool bytes(std::vector<uint8_t>& value, uint32_t length) {
    if (length == 0) {
      value.clear();
      return true;
    }
    if (reader_.remaining() < length) {
      return false;
    }
    value.resize(length);
    return reader_.readBytes(value.data(), length);
  }
  bool skip(uint64_t count) {
    if (reader_.remaining() < count) {
      return false;
    }
    reader_.position += count;
    return true;
  }

  uint64_t position() const { return reader_.position; }
  uint64_t remaining() const { return reader_.remaining(); }

 private:
  StateReader reader_;
};
