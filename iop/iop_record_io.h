#pragma once
// The two directions of an IOP save-state record behind one field list: a
// record's transfer function runs over either, so saving and loading cannot
// drift apart. Every read is bounded; a failed read leaves the cursor alone.

#include <cstdint>
#include <string>
#include <vector>

#include "common/state_reader.h"
#include "common/state_writer.h"

namespace zuno::iop {

class IopRecordWriter {
 public:
  explicit IopRecordWriter(std::vector<uint8_t>& out) : writer(out) {}

  template <typename T>
  bool field(const T& value) {
    writer.writeValue(value);
    return true;
  }
  bool flag(const bool& value) {
    writer.writeBool(value);
    return true;
  }
  // A count, written as it is; the reader bounds it.
  bool count(const uint32_t& value, size_t) { return field(value); }
  bool text(const std::string& value, size_t) {
    writer.writeText(value);
    return true;
  }

 private:
  StateWriter writer;
};

class IopRecordReader {
 public:
  IopRecordReader(const uint8_t* data, size_t size, size_t position) : reader(data, size, position) {}

  template <typename T>
  bool field(T& value) {
    return reader.readValue(value);
  }
  bool flag(bool& value) { return reader.readBool(value); }
  bool count(uint32_t& value, size_t maximum) { return reader.readCount(value, maximum); }
  bool text(std::string& value, size_t maximumLength) { return reader.readText(value, maximumLength); }
  size_t position() const { return reader.position; }
  // Continues after a sub-record read by its own owner.
  void moveTo(size_t position) { reader.position = position; }

 private:
  StateReader reader;
};

}  // namespace zuno::iop
